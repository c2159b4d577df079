#pragma once
// CPanelPlayGraph: the base of the players whose demultiplexer positions by bytes and whose camera
// data goes through a panel filter (the AVCHD and HDV players): a filter graph with the video
// decoder the options name, a video renderer of the rendering option in the player's video area
// and a second renderer of the same kind in the panel area. It holds the graph's interfaces, builds
// the parts every such player has, and offers transport, seeks and steps, events, picture and panel
// fitting, frame grabs and the two run-time renderer rebuilds. The family builds its
// demultiplexer, sound and panel filter, and answers for its reader and its panel. Every failure
// leaves its text in LastError().

#include "core/graph/PlayGraph.h"
#include "core/graph/RendererSetup.h"

#include <cstdint>
#include <string>

// What the failure texts and the graph call the family's video decoder.
struct PlayGraphVideoCodec {
    const CLSID* quickSync;   // the maker library's QuickSync decoder of the format
    const char* kind;         // "AVC", "MPEG-2"
    const char* filterName;   // "AVC Decoder", "MPEG Decoder"
};

class CPanelPlayGraph : public CPlayGraph {
public:
    explicit CPanelPlayGraph(const PlayGraphVideoCodec& codec);
    ~CPanelPlayGraph() override;

    // Settings the owner writes before building.
    bool m_wantVideo = true, m_wantAudio = true, m_wantPanel = true;

    // A renderer of the type added to the graph under its name.
    HRESULT CreateVideoRenderer(IBaseFilter** renderer, int32_t type);

    // Transport and positions (byte positions of the demultiplexer).
    HRESULT GetState(OAFilterState* state) override;
    HRESULT Run() override;
    HRESULT Pause() override;
    // Pauses so that the panel and the picture show the same frame.
    HRESULT PauseAndSyncMeta() override;
    // Pauses at the end of the file with the reader on its last frame.
    HRESULT PauseAndRefresh();
    HRESULT PauseAtEnd() override { return PauseAndRefresh(); }
    HRESULT Stop() override;
    // An absolute seek, through a stopped graph with the VMR-7.
    HRESULT SetPosition(int64_t position);
    HRESULT SeekToTime(int64_t position);
    HRESULT StepGop(bool forward);
    HRESULT StepFrame(bool forward);
    HRESULT Recue() override;
    HRESULT GetCapabilities(DWORD* capabilities) override;
    // Drains the graph's events; whether there is one for the owner to handle.
    bool ProcessEvents(LONG* code, LONG_PTR* parameter);
    bool GetGraphEvent(LONG* code, LONG_PTR* parameter) override { return ProcessEvents(code, parameter); }

    // The family's positions: the panel's of the frame on screen, and the reader's.
    virtual HRESULT GetFrameTime(int64_t* position) = 0;
    virtual HRESULT GetCurrentPosition(int64_t* position) = 0;
    HRESULT GetShownPosition(int64_t* position) override { return GetFrameTime(position); }
    HRESULT GetReaderPosition(int64_t* position) override { return GetCurrentPosition(position); }
    HRESULT GetLength(int64_t* length) override;
    HRESULT SeekToPosition(int64_t position) override { return SetPosition(position); }
    HRESULT StepFrames(int64_t count) override { return StepFrame(count >= 0); }
    HRESULT StepSeconds(int64_t seconds) override { return StepGop(seconds >= 0); }

    // Renderers.
    HRESULT ResetMetaRenderer();
    HRESULT RecoverFromDisplayChange() override;
    // 1 when the decoder could not feed the new type and the previous renderer stayed.
    HRESULT ChangeRenderer(int32_t type);
    HRESULT ChangeRenderer(int32_t type, bool) override { return ChangeRenderer(type); }
    int32_t VideoRendererKind() const override { return m_rendererType; }
    HRESULT SetVideoWindowRect(const RECT& source, RECT& destination) override;
    HRESULT SetMetaWindowRect(const RECT& source, RECT& destination, int32_t offset) override;
    bool ShowsVideo() const override { return m_wantVideo; }
    bool ShowsPanel() const override { return m_wantPanel; }
    HRESULT GetCurrentImage(BITMAPINFOHEADER* header, BYTE** image) override;

    const std::string& LastError() const override { return m_lastError; }
    int64_t Duration() const { return m_duration; }
    int32_t RendererType() const { return m_rendererType; }
    IGraphBuilder* Graph() const { return m_pGraph; }
    IMediaControl* MediaControl() const { return m_pControl; }
    const RECT& LastVideoDestination() const { return m_videoDestination; }
    const RECT& LastPanelDestination() const { return m_panelDestination; }
    bool QuickSync() const { return m_quickSync; }
    bool AudioEnabled() const { return m_wantAudio; }

protected:
    // The family's reader: a GOP or frame step, the start again at its own start position and
    // frame, the start on its last frame.
    virtual HRESULT StepReader(bool gop, bool forward) = 0;
    virtual HRESULT RecueReader() = 0;
    virtual HRESULT PlaceReaderOnLastFrame() = 0;
    // The family's panel: the position of the frame it shows, and (for the EVR) of the frame of a
    // renderer time; false where it has none.
    virtual bool PanelFramePosition(int64_t* position) = 0;
    virtual bool PanelPositionAt(REFERENCE_TIME time, int64_t* position) = 0;
    // The text left when the renderers do not complete a pause.
    virtual std::string PauseFailureText();

    // Build steps, each leaving its text on failure.
    HRESULT Fail(HRESULT hr, const std::string& text);
    HRESULT CreateGraph(const char* seekingText);
    HRESULT AddVideoRenderer(int32_t type);
    HRESULT CreateAudioRenderer(IBaseFilter** renderer);
    HRESULT UseAudioClock(IBaseFilter* renderer);
    HRESULT AddVideoDecoder(const CLSID& clsid, const char* name);
    HRESULT ConnectVideoChain(IBaseFilter* reader, const CLSID& clsid, const char* name);
    // The duration, then the windowed video renderer's window.
    HRESULT ReadDuration();
    // The panel renderer of the current type, the panel filter connected to it.
    HRESULT ConnectPanelRenderer(const char* addText);
    // Aspect-ratio modes, the notify window, the display changes left to the owner.
    HRESULT FinishBuild();

    // Puts a renderer of the type into the video (panel false) or panel area's mode.
    HRESULT ConfigureRenderer(int32_t type, IBaseFilter* renderer, bool panel);
    HRESULT SetUpWindowed(IBaseFilter* renderer, bool panel);
    HRESULT SetAspectMode(bool panel);
    void ReleaseRendererControls(bool panel);
    HRESULT RemoveVideoRenderer(IPin** peer);
    HRESULT WaitPaused();
    HRESULT PauseAndConfirm();
    HRESULT Step(bool gop, bool forward);

    const PlayGraphVideoCodec m_codec;
    bool m_normalise2176 = true;   // forced aspect counts 2176 lines as 2160

    IGraphBuilder* m_pGraph = nullptr;
    IMediaControl* m_pControl = nullptr;
    IMediaEventEx* m_pEvents = nullptr;
    IMediaSeeking* m_pSeeking = nullptr;
    IBaseFilter* m_pVideoRenderer = nullptr;
    IBaseFilter* m_pPanelRenderer = nullptr;
    IBaseFilter* m_pPanelFilter = nullptr;
    IBaseFilter* m_pAudioRenderer = nullptr;   // when the family keeps one
    int32_t m_rendererType = 0;
    IBaseFilter* m_pDecoder = nullptr;
    IPin* m_pRendererIn = nullptr;
    IPin* m_pDecoderOut = nullptr;
    bool m_quickSync = false;

    RECT m_videoDestination{}, m_panelDestination{}, m_videoSource{};
    int64_t m_duration = 0;
    std::string m_lastError;
};
