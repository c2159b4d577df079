#pragma once
// CPlayGraph: what the main window does to the player of any open recording, whatever its family:
// transport, positions and steps in the family's unit (frames for DV and MP4/MOV, stream bytes for
// the others), the two rectangles, the renderer reset after a display change and the change of
// the rendering option, the graph's next event, the picture on screen and the last failure's text.
// Where the families' transport differs in the owner's hands, the difference is a trait or a hook
// of this interface.
//
// It also holds what every player has: the graph's interfaces, the video and panel renderers of
// one kind, the graph's state waits and event drain, the steps that make and set up renderers, and
// the fitting and grab of the picture (PlayGraphRenderers.cpp). CPanelPlayGraph builds on it for
// the players that position by bytes, CFramePlayGraph for those that position by frames.

#include "core/graph/GraphHolder.h"
#include "core/graph/PlayerSettings.h"
#include "core/graph/StillFrame.h"

#include <cstdint>
#include <memory>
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

// Which event of a drain a family reports.
struct PlayGraphEventRule {
    // Of several error aborts, the last one is reported (else the first).
    bool lastErrorWins;
    // A display change of another renderer still leaves its code in the outputs.
    bool foreignDisplayChangeWritten;
};

class CPlayGraph : public CGraphHolder {
public:
    CPlayGraph(const PlayGraphTraits& traits, const PlayGraphEventRule& eventRule);
    virtual ~CPlayGraph();

    // Settings the owner writes before building.
    HWND m_hNotifyWnd = nullptr;   // receives m_notifyMessage for the graph's events
    UINT m_notifyMessage = 0;
    LONG_PTR m_notifyInstance = 0;   // the message's lParam, which tells this player's from a released one's
    bool m_forceAspect = false;    // the picture is shown at the forced aspect
    int32_t m_aspectCode = 1;      // 1 4:3, any other 16:9

    const PlayGraphTraits& Traits() const { return m_traits; }
    const std::string& LastError() const { return m_lastError; }
    IGraphBuilder* Graph() const { return m_pGraph; }
    IMediaControl* MediaControl() const { return m_pControl; }
    IMediaSeeking* Seeking() const { return m_pSeeking; }
    IBaseFilter* VideoRenderer() const { return m_pVideoRenderer; }
    // The input pin of the video renderer.
    IPin* VideoRendererPin() const { return m_pRendererIn; }
    const RECT& LastVideoDestination() const { return m_videoDestination; }
    const RECT& LastPanelDestination() const { return m_panelDestination; }

    // ---- Transport

    virtual HRESULT Run() = 0;
    virtual HRESULT Pause() = 0;
    virtual HRESULT Stop() = 0;
    // The graph's state after a wait of at most 500 ms.
    HRESULT GetState(OAFilterState* state);
    virtual HRESULT GetCapabilities(DWORD* capabilities);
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
    int32_t VideoRendererKind() const { return m_rendererKind; }
    // The picture's display size.
    virtual HRESULT GetDisplaySize(LONG* width, LONG* height) { return CGraphHolder::GetDisplaySize(width, height); }
    // Fits the picture into destination: letterboxed by the player where the renderer does not
    // keep the aspect itself (a windowed renderer, a forced aspect); destination is adjusted.
    virtual HRESULT SetVideoWindowRect(const RECT& source, RECT& destination);
    // Places the panel into its area, offset down by offset; destination is adjusted.
    virtual HRESULT SetMetaWindowRect(const RECT& source, RECT& destination, int32_t offset);
    // Whether the video and panel windows show this player's renderers.
    virtual bool ShowsVideo() const { return true; }
    virtual bool ShowsPanel() const { return true; }
    // The picture is shown turned a quarter, standing.
    virtual bool TurnedSideways() const { return false; }
    // The picture on screen (the EVR's alone, without the bars around it).
    virtual HRESULT GetCurrentImage(BITMAPINFOHEADER* header, BYTE** image);
    // The camera data of the frame on screen, for a still with the burn-in items drawn by the
    // family's still layer; null where the player keeps none.
    virtual std::unique_ptr<CStillFrame> TakeStillFrame() { return nullptr; }

    // ---- Events

    // Drains the graph's events; true with the one for the owner: an end, an error (31 for a
    // removed device) or a display change of the player's own renderer.
    virtual bool GetGraphEvent(LONG* code, LONG_PTR* parameter);

    // ---- Opening, the options and the map

    // Looks at the file before the owner commits it.
    virtual HRESULT ProbeFile(const char* path, PlayerFileFacts* facts);
    // The panel size the player is built with: 700 x 100 unless the family says otherwise.
    virtual void ChoosePanelSize(const PlayerSettings& settings, int32_t* width, int32_t* height);
    // The display values, the forced aspect, the date source and the date/time offset, before the
    // build and (unless it is rebuilt for changed options) while open.
    virtual void TakeDisplaySettings(const PlayerSettings& settings);
    // Builds the graph of the file; *missing names a decoder the options lack (MissingDecoderKind).
    virtual HRESULT BuildFile(const char* path, int32_t type, const PlayerSettings& settings, int32_t panelWidth,
                              int32_t panelHeight, int32_t* missing) = 0;
    // The date-source mode in force when it found no recording date, else -1.
    virtual int32_t UndatedMode() const { return -1; }
    // A still of the picture is refused: the date source in force holds no metadata.
    virtual bool StillMetadataMissing() const { return false; }
    // The panel feeds GPS fixes to a map window (null: it stops), and tells the position on screen.
    virtual bool FeedsGps() const { return false; }
    virtual void SetGpsWindow(HWND) {}
    virtual bool GetGpsPositionText(std::string*) { return false; }
    // The picture may be turned by the user; the turn, and what of it a grabbed still still needs.
    virtual bool TurnsPicture() const { return false; }
    virtual bool RotateVideo(int32_t) { return false; }
    virtual int32_t StillRotation() const { return 0; }

protected:
    HRESULT Fail(HRESULT hr, const std::string& text);

    // The filter graph manager and its control, event and seeking interfaces.
    HRESULT CreateGraph(const char* seekingText);
    // The sound renderer (DirectSound's, else waveOut's); its clock runs the graph.
    HRESULT CreateAudioRenderer(IBaseFilter** renderer);
    HRESULT UseAudioClock(IBaseFilter* renderer);
    // Up to tries waits for the graph's state while its answer (first the given one) is neither
    // S_OK nor settled; the last answer.
    HRESULT WaitState(HRESULT first, int tries, DWORD timeout, HRESULT settled, OAFilterState* state);
    // Up to tries waits while the graph is between two states.
    void WaitWhileIntermediate(int tries, DWORD timeout);

    // A renderer of the kind, added to the graph under its name.
    HRESULT CreateVideoRenderer(IBaseFilter** renderer, int32_t kind);
    // Puts a renderer of the kind into the video (panel false) or panel area's mode.
    HRESULT ConfigureRenderer(int32_t kind, IBaseFilter* renderer, bool panel);
    // A windowed renderer's window, owned by the notification window.
    HRESULT SetUpWindowed(IBaseFilter* renderer, bool panel);
    // Letterbox for the panel and for the video unless the aspect is forced.
    HRESULT SetAspectMode(bool panel);
    void ReleaseRendererControls(bool panel);
    // The kind of the panel renderer (madVR's panel is an EVR).
    virtual int32_t PanelRendererKind() const { return m_rendererKind; }
    // The panel renderer of the panel kind, the panel filter connected to it through a colour
    // converter when the two need one; on failure the text names the step.
    HRESULT ConnectPanelRenderer(IBaseFilter* panelFilter, const char* addText, const char* connectText);
    // Letterbox modes, the notification window, the display changes left to the owner.
    HRESULT FinishBuild();
    // The decoder's output connected directly to the video renderer, whose input pin is kept; the
    // texts tell a decoder and a renderer that find no common type.
    HRESULT ConnectDecoderToRenderer(IPin* decoderOut);
    // Takes the video renderer out of the graph; *peer receives the pin that fed it.
    virtual HRESULT RemoveVideoRenderer(IPin** peer);
    // After a display change: the panel renderer's input connected again, the video renderer made
    // anew of its kind and connected to the pin that fed the old one. The EVR follows display
    // changes itself.
    HRESULT ResetVideoRenderer();
    // Stops the graph before a renderer is rebuilt.
    virtual void StopForRebuild();
    // The renderer pin whose display changes are the player's.
    virtual IPin* WatchedRendererPin() const { return m_pRendererIn; }

    // The picture's width at the forced aspect for its height (1088 lines count as 1080, and 2176
    // as 2160 where m_normalise2176).
    LONG ForcedWidth(LONG height) const;
    // Letterboxes destination for a picture of width × height where the player fits it itself,
    // moves the picture there and keeps both rectangles.
    HRESULT PlaceVideo(const RECT& source, RECT& destination, LONG width, LONG height);

    CComPtr<IGraphBuilder> m_pGraph;
    CComPtr<IMediaControl> m_pControl;
    CComPtr<IMediaEventEx> m_pEvents;
    CComPtr<IMediaSeeking> m_pSeeking;
    CComPtr<IBaseFilter> m_pVideoRenderer;
    CComPtr<IBaseFilter> m_pPanelRenderer;
    CComPtr<IPin> m_pRendererIn;   // the video renderer's input
    int32_t m_rendererKind = 0;
    bool m_normalise2176 = true;
    // The panel renderer does not deinterlace: the panel is text.
    bool m_panelProgressive = true;
    RECT m_videoDestination{}, m_panelDestination{}, m_videoSource{};
    std::string m_lastError;

private:
    const PlayGraphTraits m_traits;
    const PlayGraphEventRule m_eventRule;
};
