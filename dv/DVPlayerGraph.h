#pragma once
// CDVPlayerGraph: the graph object with which the main window plays a DV recording (DV AVI type 1
// or 2, raw DV, DV in MOV): the DV video decoded into the renderer of the video area, the DV sound
// rendered by the graph, and the camera data of each frame through the panel filter to a second
// renderer of the same kind in the panel area. Once built it runs, pauses, steps and seeks on
// whole frames, drains the graph's events for its owner, places both pictures, grabs the current
// picture and replaces the video renderer after a display change. Every failure leaves the text
// of its step in LastError().

#include "core/camera/DvPackTable.h"
#include "core/graph/FramePlayGraph.h"
#include "core/graph/RendererSetup.h"

#include <cstdint>
#include <string>

class CDvMetaTrans;

class CDVPlayerGraph : public CFramePlayGraph {
public:
    CDVPlayerGraph();

    void SetTimeSource(int32_t mode);
    void GetTimeSource(int32_t* mode, bool* available, int64_t* baseTime) const;
    void SetDateTimeAdjust(bool enable, int32_t years, int32_t months, int32_t days, int32_t hours, int32_t minutes,
                           int32_t seconds);

    HRESULT Build(const char* path, int32_t sourceType, int32_t rendererKind, int32_t decoderResolution,
                  int32_t dateOrder, int32_t timeFormat, int32_t centuryPivot, int32_t dropSeparatorStyle,
                  bool frameNumberMode, int32_t panelWidth, int32_t panelHeight);

    // The owner's opening and options (DVPlayerGraphOpening.cpp): the panel's size by the decoder's
    // resolution; the forced aspect, the date source and the offset, taken before the build only
    // (the player is built anew for changed options).
    void ChoosePanelSize(const PlayerSettings& settings, int32_t* width, int32_t* height) override;
    void TakeDisplaySettings(const PlayerSettings& settings) override;
    HRESULT BuildFile(const char* path, int32_t type, const PlayerSettings& settings, int32_t panelWidth,
                      int32_t panelHeight, int32_t* missing) override;

    // Transport and frames.
    HRESULT Run() override;
    HRESULT Pause() override;
    HRESULT Stop() override;
    // Every DV file seeks to any frame.
    HRESULT GetCapabilities(DWORD* capabilities) override;
    // Pauses whatever the state was.
    HRESULT PauseForDrag(bool running, int64_t position) override;
    HRESULT GetCurrentFrame(int64_t* frame);
    HRESULT GetFramePosition(int64_t* frame) override { return GetCurrentFrame(frame); }
    HRESULT GetFrameCount(int64_t* count) override;
    HRESULT StepFrames(int64_t delta) override;
    HRESULT StepSeconds(int64_t seconds) override;
    HRESULT SeekFrame(int64_t frame);
    HRESULT SeekToFrame(int64_t frame) override { return SeekFrame(frame); }
    HRESULT SeekTime(int64_t position);
    HRESULT RefreshFrame() override;
    int32_t GetNotifyEvent(LONG* code, LONG_PTR* parameter) { return GetGraphEvent(code, parameter) ? 1 : 0; }

    // Display.
    void SetVideoPosition(const RECT& source, RECT& destination) { SetVideoWindowRect(source, destination); }
    void SetMetaPosition(const RECT& source, RECT& destination, int32_t yOffset)
    {
        SetMetaWindowRect(source, destination, yOffset);
    }
    HRESULT GetDisplaySize(LONG* width, LONG* height) override;
    HRESULT ReconnectRenderers() { return ResetVideoRenderer(); }
    // The renderers reconnected, paused again on the frame it stood at.
    HRESULT RecoverFromDisplayChange() override;
    bool GetMetaSnapshot(int64_t* frame, SYSTEMTIME* time, BYTE packs[sizeof(DvPackTable)]);

    int64_t StopPosition() const { return m_stopPosition; }
    int32_t RendererKindInUse() const { return m_rendererKind; }
    int32_t RateType() const { return m_rateType; }
    CDvMetaTrans* MetaFilter() const { return m_pMetaFilter; }
    IBaseFilter* MetaRenderer() const { return m_pPanelRenderer; }

    // The helpers Build and the renderer reset share.
    HRESULT AddRenderer(IBaseFilter** filter, int32_t kind) { return CreateVideoRenderer(filter, kind); }
    void ResolveTimeSource();

private:
    // The last error keeps 127 characters.
    HRESULT Fail(HRESULT hr, const char* text);
    void PushTimeSource();
    HRESULT AddDvDecoder(IBaseFilter** decoder, int32_t resolution);
    HRESULT AddSplitter(IBaseFilter** splitter);
    HRESULT RenderFreeOutput(IBaseFilter* filter, const char* text);
    // Tee, splitter and decoder behind the reader, the decoder connected to the video renderer.
    HRESULT BuildTeeChain(IBaseFilter* reader, int32_t resolution, const char* fromText, IPin** meta,
                          IBaseFilter** decoder);
    HRESULT BuildRawBranch(int32_t resolution, IPin** meta);
    HRESULT BuildMovBranch(int32_t resolution, IPin** meta);
    HRESULT BuildAviBranch(int32_t resolution, IPin** meta);
    // Frame arithmetic of the source type.
    int64_t FrameOfPosition(int64_t position) const;

    std::string m_path;
    IBaseFilter* m_pMovDemux = nullptr;       // held by the graph
    CDvMetaTrans* m_pMetaFilter = nullptr;    // held by the graph
    int32_t m_rateType = 0;
    int64_t m_stopPosition = 0;
    int32_t m_sourceType = 0;
    int32_t m_dateSourceMode = 2;
    bool m_dateSourceAvailable = true;
    int64_t m_baseTime = 0;
    bool m_adjustEnabled = false;
    int32_t m_adjustment[6] = {};
    int64_t m_movSampleDuration = 0;
    int64_t m_movSampleCount = 0;
};

// True when the pin offers no PCM type or at least one whose block alignment and byte rate agree
// with its channels, bits and sample rate. Takes over the pin's reference.
bool CheckPcmAudioHeader(IPin* pin);
