#pragma once
// CSplitSinkGraph: reads a DV AVI file as fast as it is taken, turns it into one interleaved DV
// stream ("AVI Demux", then "DV Splitter", "DV TS" and "DV Mux", or for a type-2 file "DV TS" and
// "DV Mux" over its two streams) and hands every frame to its producer callback through the
// "Producer Grabber". The callback applies the split rules and pushes frames, new-file markers
// and the end of the input into the frame queue; a full queue holds the reading back.
//
// One at a time: the grabber's callback finds it through one global pointer.

#include "capture/split/SceneRecords.h"
#include "capture/split/SplitRules.h"
#include "dv/AviReadLosses.h"
#include "dv/DVConvertGraphBase.h"

#include "com/ComPtr.h"

#include <atomic>
#include <cstdint>
#include <string>

class CDVFrameQueue;
class CSplitOwner;
struct IKobuGrabberSample;

class CSplitSinkGraph : public CDVConvertGraphBase {
public:
    CSplitSinkGraph();
    ~CSplitSinkGraph();

    // Failures go to the owner's error text with " (sink)" behind them.
    void SetOwner(CSplitOwner* pOwner) { m_pOwner = pOwner; }
    void SetTrigger(int32_t trigger, int32_t threshold, int32_t preRollSeconds);
    HRESULT Build(const char* inputPath, CDVFrameQueue* queue);
    HRESULT Run();
    HRESULT Stop();
    void PushEnd();
    bool IsEndPushed() const { return m_bEndPushed; }
    // True once the graph completed, was aborted or failed (the code, when asked).
    bool HasFinished(LONG* code = nullptr, LONG_PTR* param = nullptr);
    int64_t GetTotalFrames() const { return m_totalFrames; }
    // The frames the file's main header counts (an OpenDML file's may count its first RIFF only).
    int64_t GetHeaderFrames() const { return m_headerFrames; }
    // 1 for an interleaved input (DV AVI type 1), 2 for separate streams; 0 before Build.
    int32_t GetInputDvType() const { return m_inputDvType; }
    // A record per scene of the input, taken by the writing side.
    CSceneRecords& Scenes() { return m_scenes; }
    // What the reading left out of the input because it could not read it.
    AviReadLosses GetReadLosses() const;
    // The frames of the input read so far (the number of the last one read, plus one).
    int64_t GetFramesRead() const { return m_framesRead.load(); }

private:
    static HRESULT ProducerCallback(IMediaSample* pSample, REFERENCE_TIME* start, REFERENCE_TIME* stop, BOOL changed);
    HRESULT OnSample(IMediaSample* pSample);
    HRESULT BuildSteps(const char* inputPath);
    HRESULT ConnectInterleaved(IPin* pVideo, IBaseFilter* pSplitter, IPin* pSplitterInput, CComPtr<IBaseFilter>& dvMux);
    HRESULT ConnectSeparate(IBaseFilter* pDemux, IPin* pVideo, CComPtr<IBaseFilter>& dvMux);
    HRESULT Report(HRESULT hr);

    CSplitOwner* m_pOwner = nullptr;
    CDVFrameQueue* m_pQueue = nullptr;
    IKobuGrabberSample* m_pGrabber = nullptr;
    CCritSec m_runLock;
    CSplitRules m_rules;
    CSceneRecords m_scenes;
    int64_t m_framesSeen = 0;
    int32_t m_inputDvType = 0;
    int64_t m_totalFrames = 0;
    int64_t m_headerFrames = 0;
    int64_t m_frameLimit = 0;
    long m_frameSize = 0;
    bool m_bEndPushed = false;
    std::atomic<int64_t> m_framesRead{0};
    std::string m_inputPath;
};
