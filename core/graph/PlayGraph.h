#pragma once
// CPlayGraph: what the main window does to the player of any open recording, whatever its family:
// transport, positions and steps in the family's unit (frames for DV and MP4/MOV, stream bytes for
// the others), the two rectangles, the renderer reset after a display change and the change of
// the rendering option, the graph's next event, the picture on screen and the last failure's text.
// Where the families' transport differs in the owner's hands, the difference is a trait or a hook
// of this interface.

#include "core/graph/GraphHolder.h"

#include <cstdint>
#include <string>

// How the owner drives a family's player.
struct PlayGraphTraits {
    // Positions, the slider and steps count frames (DV, MP4/MOV): a position read fails only when
    // it is negative. Otherwise they are stream bytes, read only when the panel has shown a frame
    // (S_OK; S_FALSE before).
    bool countsFrames;
    // The DV player: the owner's pause, stop and steps act on it whatever its state (its steps pause
    // it themselves), it starts through the owner's play when opened, and at the end it stays on the
    // frame it stopped at. The others are paused with the panel in step when running, and a step of
    // a running one pauses it instead.
    bool directTransport;
    // The DV player is built anew for changed options; the others take them while open.
    bool rebuiltForOptions;
    // The seek timer of a slider drag: its first period (ms) and for how many ticks it keeps it.
    UINT dragSeekPeriod;
    int dragSeekTicks;
};

class CPlayGraph : public CGraphHolder {
public:
    explicit CPlayGraph(const PlayGraphTraits& traits) : m_traits(traits) {}
    virtual ~CPlayGraph() = default;

    // Settings the owner writes before building.
    HWND m_hNotifyWnd = nullptr;   // receives m_notifyMessage for the graph's events
    UINT m_notifyMessage = 0;
    bool m_forceAspect = false;    // the picture is shown at the forced aspect
    int32_t m_aspectCode = 1;      // 1 4:3, any other 16:9

    const PlayGraphTraits& Traits() const { return m_traits; }
    virtual const std::string& LastError() const = 0;

    // ---- Transport

    virtual HRESULT Run() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Stop() = 0;
    // The graph's state after a wait of at most 500 ms.
    virtual HRESULT GetState(OAFilterState* state) = 0;
    virtual HRESULT GetCapabilities(DWORD* capabilities) = 0;
    // Pauses so that the panel shows the frame of the picture.
    virtual HRESULT PauseAndSyncMeta() { return Pause(); }
    // Pauses a graph that ran (running) when the slider's drag began at the position.
    virtual HRESULT PauseForDrag(bool running, int64_t position);
    // Pauses at the end of the file on its last frame (a player of direct transport is paused by
    // the owner instead).
    virtual HRESULT PauseAtEnd();
    // Shows the frame the graph stands at again.
    virtual HRESULT RefreshFrame() { return S_OK; }
    // Shows the current frame again with changed display settings (a player built anew for
    // changed options does not take them).
    virtual HRESULT Recue();

    // ---- Positions in the family's unit

    // The position of the frame on screen.
    virtual HRESULT GetShownPosition(int64_t* position) = 0;
    // Where the reader stands after a pause, a step or a seek.
    virtual HRESULT GetReaderPosition(int64_t* position) = 0;
    // The slider's length: the last frame, or the stream's length.
    virtual HRESULT GetLength(int64_t* length) = 0;
    virtual HRESULT SeekToPosition(int64_t position) = 0;
    // Frame steps; the stream players step one frame, and one group of pictures for any number of
    // seconds, the count's way.
    virtual HRESULT StepFrames(int64_t count) = 0;
    virtual HRESULT StepSeconds(int64_t seconds) = 0;
    // Where a stream player's reader starts from (byte position and frame index), kept across a
    // renderer change; the frame players keep their position themselves.
    virtual HRESULT GetStartPosition(int64_t* position, int32_t* frameIndex);
    virtual HRESULT SetStartPosition(int64_t position, int32_t frameIndex);
    // The position of the frame on screen when it can be read, by the family's rule.
    bool ReadShownPosition(int64_t* position);

    // ---- Renderers and pictures

    // Rebuilds the renderers after a display change and leaves the graph paused where it was.
    virtual HRESULT RecoverFromDisplayChange() = 0;
    // Puts a renderer of the kind in place of the video renderer; S_FALSE when the decoder could
    // not feed it and the previous one stayed. rotationRenderer: madVR for turned MP4/MOV pictures.
    // A player built anew for changed options does not take it.
    virtual HRESULT ChangeRenderer(int32_t kind, bool rotationRenderer);
    // Pauses after a renderer change, with the panel in step when the graph ran; the position.
    virtual HRESULT PauseAfterRendererChange(bool running, int64_t* position);
    virtual int32_t VideoRendererKind() const = 0;
    // The picture's display size.
    virtual HRESULT GetDisplaySize(LONG* width, LONG* height) { return CGraphHolder::GetDisplaySize(width, height); }
    // Fits the picture into destination (adjusted where the player fits it itself) and the panel
    // into its area, offset down by offset.
    virtual HRESULT SetVideoWindowRect(const RECT& source, RECT& destination) = 0;
    virtual HRESULT SetMetaWindowRect(const RECT& source, RECT& destination, int32_t offset) = 0;
    // Whether the video and panel windows show this player's renderers.
    virtual bool ShowsVideo() const { return true; }
    virtual bool ShowsPanel() const { return true; }
    // The picture is shown turned a quarter, standing.
    virtual bool TurnedSideways() const { return false; }
    virtual HRESULT GetCurrentImage(BITMAPINFOHEADER* header, BYTE** image) = 0;

    // ---- Events

    // Drains the graph's events; true with the one for the owner.
    virtual bool GetGraphEvent(LONG* code, LONG_PTR* parameter) = 0;

private:
    const PlayGraphTraits m_traits;
};
