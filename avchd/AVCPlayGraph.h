#pragma once
// CAVCPlayGraph: the graph object with which the main window plays one AVCHD clip: the demultiplexer
// ("AVC Reader"), the H.264 decoder the options name, the video renderer of the rendering option in
// the video area, the AC-3 or LPCM audio path, and the "Meta" pin through the panel filter to a
// second renderer of the same kind in the panel area. It resolves where the recording date comes
// from, and offers transport, positions, steps, frame grabs, events and the two run-time renderer
// rebuilds. Every failure leaves its text in LastError().

#include "avchd/AVCVideoMetaTrans.h"
#include "core/graph/GraphHolder.h"
#include "core/graph/RendererSetup.h"

#include <cstdint>
#include <string>

class AVCDemultiplexor;

class CAVCPlayGraph : public CGraphHolder {
public:
    CAVCPlayGraph();
    ~CAVCPlayGraph();

    // Settings written by the main window before Build (and pushed into the panel by it after).
    bool m_frameProgress = false;
    int32_t m_dateFormat = 1, m_timeFormat = 1;
    int32_t m_dropNotation = 0;
    bool m_decimalDegrees = false, m_imperialUnits = false;
    int32_t m_panelMode = 0;
    bool m_forceAspect = false;
    int32_t m_aspectCode = 1;          // 1 4:3, any other 16:9
    HWND m_hNotifyWnd = nullptr;
    UINT m_notifyMessage = 0;
    bool m_wantVideo = true, m_wantAudio = true, m_wantPanel = true;

    HRESULT SetDateSource(int32_t mode);
    void GetDateSource(int32_t* mode, bool* valid, int64_t* date) const;
    HRESULT SetTimeOffset(bool enable, int32_t years, int32_t months, int32_t days, int32_t hours, int32_t minutes,
                          int32_t seconds);

    HRESULT Build(const char* path, int32_t rendererType, const CLSID& videoDecoder, const char* videoDecoderName,
                  const CLSID& audioDecoder, const char* audioDecoderName, int32_t panelWidth, int32_t panelHeight);
    HRESULT CreateVideoRenderer(IBaseFilter** renderer, int32_t type);

    // Transport and positions (byte positions of the demultiplexer).
    HRESULT GetState(OAFilterState* state);
    HRESULT Run();
    HRESULT Pause();
    HRESULT PauseAndSyncMeta();
    HRESULT PauseAndRefresh();
    HRESULT Stop();
    HRESULT SetPosition(int64_t position);
    HRESULT SeekToTime(int64_t position);
    HRESULT StepGop(bool forward);
    HRESULT StepFrame(bool forward);
    HRESULT Recue();
    HRESULT GetStartPosition(int64_t* position, int32_t* frameIndex);
    HRESULT SetStartPosition(int64_t position, int32_t frameIndex);
    HRESULT GetCurrentPosition(int64_t* position);
    HRESULT GetFrameTime(int64_t* position);
    HRESULT GetCapabilities(DWORD* capabilities);
    // The panel's snapshot: the 90 kHz time, picture type, date and the 1280-byte tag table.
    bool GetCurrentMetadata(int64_t* time, int32_t* pictureType, SYSTEMTIME* date, MetaTagTable* tags);
    bool ProcessEvents(LONG* code, LONG_PTR* parameter);

    // Renderers.
    HRESULT ResetMetaRenderer();
    HRESULT ChangeRenderer(int32_t type);
    HRESULT SetVideoWindowRect(const RECT& source, RECT& destination);
    HRESULT SetMetaWindowRect(const RECT& source, RECT& destination, int32_t offset);
    HRESULT GetCurrentImage(BITMAPINFOHEADER* header, BYTE** image);

    const std::string& LastError() const { return m_lastError; }
    int64_t Duration() const { return m_duration; }
    int32_t RendererType() const { return m_rendererType; }
    AVCDemultiplexor* Demultiplexer() const { return m_pDemux; }
    CAVCVideoMetaTrans* Panel() const { return m_pPanel; }
    IGraphBuilder* Graph() const { return m_pGraph; }
    IMediaControl* MediaControl() const { return m_pControl; }
    int64_t SourceDate() const { return m_sourceDate; }
    int64_t DateBase() const { return m_dateBase; }
    const RECT& LastVideoDestination() const { return m_videoDestination; }
    const RECT& LastPanelDestination() const { return m_panelDestination; }
    bool QuickSync() const { return m_quickSync; }
    bool AudioEnabled() const { return m_wantAudio; }

private:
    HRESULT Fail(HRESULT hr, const std::string& text);
    // Puts a renderer of the type into the video (panel false) or panel area's mode.
    HRESULT ConfigureRenderer(int32_t type, IBaseFilter* renderer, bool panel);
    // The windowed renderer's IVideoWindow and IBasicVideo, owned by the notify window.
    HRESULT SetUpWindowed(IBaseFilter* renderer, bool panel);
    HRESULT SetAspectMode(bool panel);
    HRESULT CreateVideoDecoder(const CLSID& clsid, const char* name);
    HRESULT CreateAudioRenderer(IBaseFilter** renderer);
    HRESULT BuildAudio(IBaseFilter* renderer, const CLSID& clsid, const char* name);
    HRESULT BuildPanel(int32_t panelWidth, int32_t panelHeight);
    // Creates the panel renderer of the current type and connects the panel filter to it.
    HRESULT ConnectPanelRenderer(const char* addText);
    // Hands a windowed renderer's window back and releases the controls of one area.
    void ReleaseRendererControls(bool panel);
    HRESULT RemoveVideoRenderer(IPin** peer);
    HRESULT WaitPaused();
    // Pause, the pause wait and a check that the graph is paused.
    HRESULT PauseAndConfirm();
    // A GOP or frame step, through a stopped graph with the VMR-7.
    HRESULT Step(bool gop, bool forward);
    void ResolveDateSource();
    void PushDateSource();

    std::string m_path;
    int32_t m_dateSourceMode = 9;
    bool m_dateValid = true;
    int64_t m_sourceDate = 0;
    int64_t m_dateBase = 0;
    int64_t m_firstPts = 0;
    int64_t m_ptsSpan = 0;
    bool m_adjust = false;
    int32_t m_adjustment[6] = {};
    bool m_endOfRecording = true;

    IGraphBuilder* m_pGraph = nullptr;
    IMediaControl* m_pControl = nullptr;
    IMediaEventEx* m_pEvents = nullptr;
    IMediaSeeking* m_pSeeking = nullptr;
    IBaseFilter* m_pVideoRenderer = nullptr;
    IBaseFilter* m_pPanelRenderer = nullptr;
    IBaseFilter* m_pPanelFilter = nullptr;
    int32_t m_rendererType = 0;
    IBaseFilter* m_pDecoder = nullptr;
    IPin* m_pRendererIn = nullptr;
    IPin* m_pDecoderOut = nullptr;
    AVCDemultiplexor* m_pDemux = nullptr;
    CAVCVideoMetaTrans* m_pPanel = nullptr;
    bool m_quickSync = false;

    RECT m_videoDestination{}, m_panelDestination{}, m_videoSource{};
    int64_t m_duration = 0;
    int32_t m_width = 0, m_height = 0, m_rateNum = 0, m_rateDen = 1;
    std::string m_lastError;
};
