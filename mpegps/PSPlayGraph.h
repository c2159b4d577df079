#pragma once
// CPSPlayGraph: the graph object with which the main window plays an MPEG-2 program stream: the
// reader ("PS Reader"), the MPEG-2 video decoder the options name, the video renderer of the
// rendering option in the video area, the audio path of the stream's audio kind, and the reader's
// "Meta" pin through the panel filter to a second renderer in the panel area. It resolves where the
// recording date comes from, and offers transport, positions, steps, frame grabs, events and the
// two run-time renderer rebuilds. Every failure leaves its text in LastError().

#include "core/camera/JpegExif.h"
#include "core/graph/MissingDecoderKind.h"
#include "core/graph/PlayGraph.h"
#include "core/graph/RendererSetup.h"
#include "mpegps/MetaSample307.h"

#include <cstdint>
#include <string>

class PSDemultiplexor;
class CPSVideoMetaTrans;

class CPSPlayGraph : public CPlayGraph {
public:
    CPSPlayGraph();
    ~CPSPlayGraph() override;

    // Settings written by the main window before Build.
    bool m_wantVideo = true, m_wantAudio = true, m_wantPanel = true;
    bool m_decimalDegrees = false, m_imperialUnits = false;
    int32_t m_panelMode = 0;
    bool m_subtractDuration = true;    // date source 8

    HRESULT SetDateSource(int32_t mode);
    void GetDateSource(int32_t* mode, bool* valid, int64_t* date) const;
    HRESULT SetTimeOffset(bool enable, int32_t years, int32_t months, int32_t days, int32_t hours, int32_t minutes,
                          int32_t seconds);
    HRESULT SetDateTimeFormat(int32_t dateOrder, int32_t clockMode);

    HRESULT Build(const char* path, int32_t rendererKind, const CLSID& videoDecoder, const char* videoDecoderName,
                  const CLSID& audioDecoder, const char* audioDecoderName, int32_t panelWidth, int32_t panelHeight,
                  int32_t* missing);

    // The window's rectangle is given as it is: the player keeps it and fits the picture itself.
    HRESULT SetVideoWindowRect(const RECT& native, const RECT& window);
    HRESULT SetMetaWindowRect(const RECT& native, const RECT& window, int32_t verticalOffset);
    HRESULT SetVideoWindowRect(const RECT& native, RECT& window) override
    {
        return SetVideoWindowRect(native, static_cast<const RECT&>(window));
    }
    HRESULT SetMetaWindowRect(const RECT& native, RECT& window, int32_t verticalOffset) override
    {
        return SetMetaWindowRect(native, static_cast<const RECT&>(window), verticalOffset);
    }
    HRESULT GetCapabilities(DWORD* flags) override;
    HRESULT GetFrameTime(int64_t* position);
    HRESULT GetCurrentPosition(int64_t* position);
    HRESULT GetShownPosition(int64_t* position) override { return GetFrameTime(position); }
    HRESULT GetReaderPosition(int64_t* position) override { return GetCurrentPosition(position); }
    HRESULT GetLength(int64_t* length) override;
    HRESULT GetStartPosition(int64_t* position, int32_t* frameIndex) override;
    int64_t GetStreamTime();
    HRESULT SetStartPosition(int64_t position, int32_t frameIndex) override;
    bool GetCurrentMetadata(BYTE header[MetaField::Header], BYTE** record, SYSTEMTIME* date, JpegExifValues* thm);
    HRESULT GetState(OAFilterState* state) override;
    HRESULT Run() override;
    HRESULT Pause() override;
    HRESULT PauseAndSyncMeta() override;
    HRESULT PauseAndRefresh();
    HRESULT PauseAtEnd() override { return PauseAndRefresh(); }
    HRESULT Stop() override;
    HRESULT Recue() override;
    HRESULT StepGop(bool forward);
    HRESULT StepFrame(bool forward);
    HRESULT StepFrames(int64_t count) override { return StepFrame(count >= 0); }
    HRESULT StepSeconds(int64_t seconds) override { return StepGop(seconds >= 0); }
    HRESULT SeekTo(int64_t position);
    HRESULT SetPosition(int64_t position);
    HRESULT SeekToPosition(int64_t position) override { return SetPosition(position); }
    bool ProcessEvents(LONG* code, LONG_PTR* parameter);
    bool GetGraphEvent(LONG* code, LONG_PTR* parameter) override { return ProcessEvents(code, parameter); }
    HRESULT ResetMetaRenderer();
    HRESULT RecoverFromDisplayChange() override;
    HRESULT ChangeRenderer(int32_t kind);
    HRESULT ChangeRenderer(int32_t kind, bool) override { return ChangeRenderer(kind); }
    int32_t VideoRendererKind() const override { return m_rendererKind; }
    bool ShowsVideo() const override { return m_wantVideo; }
    bool ShowsPanel() const override { return m_wantPanel; }
    HRESULT GetCurrentImage(BITMAPINFOHEADER* header, BYTE** image) override;

    const std::string& LastError() const override { return m_lastError; }
    int64_t Duration() const { return m_duration; }
    int32_t RendererKindInUse() const { return m_rendererKind; }
    PSDemultiplexor* Reader() const { return m_pReader; }
    CPSVideoMetaTrans* Panel() const { return m_pPanel; }
    IFilterGraph2* Graph() const { return m_pGraph; }

private:
    HRESULT Fail(HRESULT hr, const std::string& text);
    HRESULT CreateVideoRenderer(int32_t kind, IBaseFilter** renderer);
    // Puts a renderer of the kind into the video (panel false) or panel area's mode.
    HRESULT SetUpRenderer(int32_t kind, IBaseFilter* renderer, bool panel);
    // The windowed renderer's IVideoWindow and IBasicVideo, owned by the notification window.
    HRESULT SetUpWindowed(IBaseFilter* renderer, bool panel);
    HRESULT SetAspectMode(bool panel);
    HRESULT CreateVideoDecoder(const CLSID& clsid, const char* name, IBaseFilter** decoder);
    HRESULT BuildAudio(const CLSID& clsid, const char* name);
    HRESULT BuildPanelRenderer();
    // Sets the panel renderer up and connects the panel filter to it, through a converter if needed.
    HRESULT ConnectPanelRenderer();
    // Hands a windowed renderer's window back and releases the controls of one area.
    void ReleaseRendererControls(bool panel);
    HRESULT RemoveVideoRenderer(IPin** upstream);
    HRESULT PauseGraph();
    HRESULT WaitState(HRESULT first, bool acceptCantCue);

    void ResolveDateSource();
    void PushDateSource();
    bool ReadThmDate(const char* path);
    bool ReadMoiDate(const char* path);
    bool ReadCreationTime(const char* path);
    bool ReadLastWriteTime(const char* path);

    // Settings.
    int32_t m_dateOrder = 1, m_clockMode = 1;
    int32_t m_dateSourceMode = 9;
    bool m_adjust = false;
    int32_t m_adjustment[6] = {};

    // Graph.
    IFilterGraph2* m_pGraph = nullptr;
    IMediaControl* m_pControl = nullptr;
    IMediaEventEx* m_pEvents = nullptr;
    IMediaSeeking* m_pSeeking = nullptr;
    PSDemultiplexor* m_pReader = nullptr;
    IBaseFilter* m_pDecoder = nullptr;
    IPin* m_pDecoderOut = nullptr;
    IBaseFilter* m_pVideoRenderer = nullptr;
    IPin* m_pRendererIn = nullptr;
    CPSVideoMetaTrans* m_pPanel = nullptr;
    IBaseFilter* m_pPanelRenderer = nullptr;
    int32_t m_rendererKind = 0;
    bool m_quickSync = false;
    CLSID m_videoDecoder{};

    // Stream facts.
    int64_t m_firstPts = 0;
    int64_t m_length = 0;     // 90 kHz
    int64_t m_duration = 0;   // the reader's byte units

    // Date source.
    int32_t m_resolvedMode = 9;
    bool m_dateValid = false;
    int64_t m_sourceDate = 0;
    int64_t m_baseTime = 0;
    std::string m_path;
    JpegExifValues m_thm;

    RECT m_videoNative{}, m_videoWindow{}, m_panelWindow{};
    std::string m_lastError;
};
