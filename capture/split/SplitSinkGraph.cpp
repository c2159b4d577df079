/*
 * Builds the reading graph and runs the split rules on each frame that reaches the grabber.
 * BuildSteps joins either kind of input into one DV Mux in front of the grabber and a null
 * renderer. On the streaming thread, ProducerCallback finds the graph through the global pointer,
 * and OnSample checks the frame, asks the rules and pushes markers and frames to the queue. The
 * run lock guards the rules against SetTrigger, and once the end is pushed further samples are
 * ignored.
 */
#include "capture/split/SplitSinkGraph.h"

#include "capture/split/DVFrameQueue.h"
#include "capture/split/DvFramePacks.h"
#include "capture/split/SplitOwner.h"
#include "core/graph/GraphPins.h"
#include "dv/AVIDemultiplexor.h"
#include "dv/SampleGrabber.h"

#include <atomic>
#include <cstdio>

namespace {

// Holds the graph created last. It is atomic because the callback reads it on a streaming thread
// while another thread may create or destroy a graph.
std::atomic<CSplitSinkGraph*> g_pSinkGraph{nullptr};

} // namespace

CSplitSinkGraph::CSplitSinkGraph()
{
    SetControlTexts({"Could not run sink graph", "Could not stop sink graph", true});
    g_pSinkGraph = this;
}

CSplitSinkGraph::~CSplitSinkGraph()
{
    if (m_pEvents)
        m_pEvents->SetNotifyWindow(0, 0, 0);
    // Comes before Stop: a callback held back by a full queue has to return first, because
    // stopping waits for the streaming thread.
    if (m_pQueue)
        m_pQueue->AbortPush();
    if (m_pControl)
        CDVConvertGraphBase::Stop();
    if (m_pGrabber) {
        // The callback is removed only after the graph has stopped, and before the reference to
        // the grabber is given up.
        m_pGrabber->SetCallback(nullptr);
        ReleaseInterface(m_pGrabber);
    }
    CSplitSinkGraph* self = this;
    // Clears the pointer only if it still names this graph, so a graph created later stays
    // registered.
    g_pSinkGraph.compare_exchange_strong(self, nullptr);
}

void CSplitSinkGraph::SetTrigger(int32_t trigger, int32_t threshold, int32_t preRollSeconds)
{
    CAutoLock lock(&m_runLock);
    m_rules.SetTrigger(trigger, threshold, preRollSeconds);
}

// Returns the code unchanged, so that it can wrap a return statement. Success leaves the owner's
// text alone.
HRESULT CSplitSinkGraph::Report(HRESULT hr)
{
    if (FAILED(hr) && m_pOwner)
        m_pOwner->SetErrorText(GetErrorText() + " (sink)");
    return hr;
}

HRESULT CSplitSinkGraph::Build(const char* inputPath, CDVFrameQueue* queue)
{
    m_inputPath = inputPath ? inputPath : "";
    HRESULT hr = BuildSteps(m_inputPath.c_str());
    if (FAILED(hr))
        return Report(hr);
    // Set only after a successful build. Until then OnSample returns at once and PushEnd has
    // nowhere to push.
    m_pQueue = queue;
    m_bBuilt = true;
    return hr;
}

HRESULT CSplitSinkGraph::BuildSteps(const char* inputPath)
{
    HRESULT hr = CreateGraph();
    if (FAILED(hr))
        return hr;

    CComPtr<IBaseFilter> demux;
    AVIDemultiplexor* pDemux = nullptr;
    if (FAILED(hr = AddAviSource(inputPath, demux, &pDemux)))
        return hr;
    m_totalFrames = pDemux->GetTotalFrameCount();
    m_headerFrames = pDemux->GetHeaderFrameCount();
    if (m_totalFrames <= 0)
        return Fail(E_FAIL, "Could not get total frames");
    // Frames of 50 Mbit/s and more do not fit the queue's buffers.
    const int32_t largest = pDemux->GetStreamIndex(0).largest;
    // Tested on the largest chunk of the stream, so an unsuitable file is turned down before any
    // frame is read.
    if (largest > kDvFrameBytes625) {
        char text[80];
        std::snprintf(text, sizeof text, "Unsupported DV frame size (%d bytes)", static_cast<int>(largest));
        return Fail(VFW_E_UNSUPPORTED_VIDEO, text);
    }
    // The header may count the first RIFF only: the index says how many frames there are.
    m_frameLimit = m_totalFrames;

    HRESULT created = S_OK;
    // The filter reports trouble through created, while a null pointer means that memory ran out.
    // The return below tells the two apart.
    CComPtr<IBaseFilter> grabber(new (std::nothrow) CSampleGrabber(nullptr, &created));
    if (!grabber || FAILED(created))
        return Fail(grabber ? created : E_OUTOFMEMORY, "Could not create producer");
    if (FAILED(hr = AddFilter(grabber, "Producer Grabber", "Could not add producer")))
        return hr;
    CComPtr<IBaseFilter> nullRenderer;
    if (FAILED(hr = AddSystemFilter(CLSID_NullRenderer, "Null Renderer", "Could not create null renderer",
                                    "Could not add null renderer", &nullRenderer)))
        return hr;
    if (FAILED(hr = grabber->QueryInterface(IID_PPV_ARGS(&m_pGrabber))))
        return Fail(hr, "Could not query producer grabber");
    CMediaType accepted;
    // The accepted type is set before any pin is connected, because connecting is when the media
    // type is agreed.
    accepted.SetType(&MEDIATYPE_Interleaved);
    accepted.SetSubtype(&MEDIASUBTYPE_dvsd);
    m_pGrabber->SetAcceptedMediaType(&accepted);
    m_pGrabber->SetCallback(&CSplitSinkGraph::ProducerCallback);

    CComPtr<IBaseFilter> splitter;
    CComPtr<IPin> splitterInput;
    if (FAILED(hr = AddDvSplitter(splitter, splitterInput)))
        return hr;

    CComPtr<IPin> video;
    if (FAILED(hr = FindFilterPin(demux, PINDIR_OUTPUT, &video)))
        return Fail(hr, "Could not get output pin of AVI Demux");
    AM_MEDIA_TYPE* first = nullptr;
    if (FAILED(hr = GetPinFirstMediaType(video, &first)))
        return Fail(hr, "Could not get output type from AVI Demux");
    // The major type tells the two file kinds apart. It is copied into a bool first, because the
    // next line frees the structure.
    const bool interleaved = first->majortype == MEDIATYPE_Interleaved;
    DeleteMediaType(first);

    CComPtr<IBaseFilter> dvMux;
    if (interleaved) {
        if (FAILED(hr = ConnectInterleaved(video, splitter, splitterInput, dvMux)))
            return hr;
        m_inputDvType = 1;
    } else {
        // A file with separate streams has no use for the DV splitter, which was added before the
        // kind was known.
        m_pGraph->RemoveFilter(splitter);
        if (FAILED(hr = CheckSecondSoundPair(pDemux)))
            return hr;
        if (FAILED(hr = ConnectSeparate(demux, video, dvMux)))
            return hr;
        m_inputDvType = 2;
    }

    if (FAILED(hr = ConnectFilters(m_pGraph, dvMux, grabber)))
        return Fail(hr, "Could not connect DV Mux to producer");
    if (FAILED(hr = ConnectFilters(m_pGraph, grabber, nullRenderer)))
        return Fail(hr, "Could not connect producer to null renderer");
    return SetNotifyAndNoClock(1);
}

HRESULT CSplitSinkGraph::ConnectInterleaved(IPin* pVideo, IBaseFilter* pSplitter, IPin* pSplitterInput,
                                            CComPtr<IBaseFilter>& dvMux)
{
    // The order is fixed by dvMux: the video step creates the mux and fills the reference, and the
    // audio step then connects to it.
    HRESULT hr = ConnectPinToFilter(m_pGraph, pVideo, pSplitter);
    if (FAILED(hr))
        return Fail(hr, "Could not connect to DV splitter");
    if (FAILED(hr = RouteThroughTypeConnector(pSplitter, pSplitterInput)))
        return hr;
    CComPtr<IPin> splitterVideo;
    if (FAILED(hr = FindFilterPin(pSplitter, PINDIR_OUTPUT, &splitterVideo)))
        return Fail(hr, "Could not connect DV Splitter to DV TS");
    if (FAILED(hr = AddTimestampFixAndDvMux(splitterVideo, "Could not connect DV Splitter to DV TS", dvMux,
                                             "Could not connect DV splitter video to DV Mux")))
        return hr;
    return ConnectSplitterAudio(pSplitter, dvMux, "Could not connect DV splitter to Audio trans");
}

HRESULT CSplitSinkGraph::ConnectSeparate(IBaseFilter* pDemux, IPin* pVideo, CComPtr<IBaseFilter>& dvMux)
{
    HRESULT hr = AddTimestampFixAndDvMux(pVideo, "Could not connect Avi demux to DV TS", dvMux,
                                         "Could not connect AVI splitter video to DV Mux");
    if (FAILED(hr))
        return hr;
    CComPtr<IPin> audio;
    // A file without an audio stream is no error; the mux then gets video alone.
    if (SUCCEEDED(GetOutputPinByMajorType(pDemux, MEDIATYPE_Audio, &audio)) && audio)
        return AddAudioTrans(audio, dvMux, "Could not connect AVI demux to Audio trans");
    return S_OK;
}

HRESULT CSplitSinkGraph::Run()
{
    HRESULT hr = CDVConvertGraphBase::Run();
    if (FAILED(hr))
        return Report(hr);
    OAFilterState state = 0;
    // Each call waits up to 5 seconds. An intermediate state starts another wait, so a slow start
    // is not taken for a failure.
    while ((hr = m_pControl->GetState(5000, &state)) == VFW_S_STATE_INTERMEDIATE) {
    }
    if (FAILED(hr)) {
        // GetState sets no text of its own, so one is stored before Report passes it to the owner.
        Fail(hr, "Could not run sink graph");
        return Report(hr);
    }
    return S_OK;
}

HRESULT CSplitSinkGraph::Stop()
{
    // As in the destructor, the waiting push is released before the graph is stopped.
    if (m_pQueue)
        m_pQueue->AbortPush();
    return Report(CDVConvertGraphBase::Stop());
}

void CSplitSinkGraph::PushEnd()
{
    if (m_pQueue)
        m_pQueue->Push(nullptr, 0, DVQueueEnd);
    // Set even without a queue, and from then on OnSample drops what still arrives.
    m_bEndPushed = true;
}

AviReadLosses CSplitSinkGraph::GetReadLosses() const
{
    return m_pAviSource ? m_pAviSource->GetReadLosses() : AviReadLosses{};
}

bool CSplitSinkGraph::HasFinished(LONG* code, LONG_PTR* param) { return CheckCompletion(code, param) != 0; }

HRESULT CSplitSinkGraph::ProducerCallback(IMediaSample* pSample, REFERENCE_TIME*, REFERENCE_TIME*, BOOL)
{
    // Read once into a local, so that the test and the call use the same pointer.
    CSplitSinkGraph* graph = g_pSinkGraph;
    return graph ? graph->OnSample(pSample) : S_OK;
}

HRESULT CSplitSinkGraph::OnSample(IMediaSample* pSample)
{
    CAutoLock lock(&m_runLock);
    // Samples are ignored with S_OK, so the graph itself sees no error.
    if (!m_pQueue || m_bEndPushed)
        return S_OK;
    BYTE* data = nullptr;
    pSample->GetPointer(&data);
    const long length = pSample->GetActualDataLength();
    LONGLONG mediaStart = -1, mediaStop = -1;
    const bool hasMedia = pSample->GetMediaTime(&mediaStart, &mediaStop) == S_OK;
    REFERENCE_TIME start = 0, stop = 0;
    pSample->GetTime(&start, &stop);
    // Media time carries the frame number, counted from 0: with a limit of 100, frame 99 is the
    // last. A sample without media time cannot trigger the end here.
    const bool last = hasMedia && mediaStart + 1 >= m_frameLimit;
    if (hasMedia)
        m_framesRead = mediaStart + 1;
    const int sequences = length / kDvSequenceBytes;

    // A sample without a VAUX source pack is passed over without a report and does not count as
    // seen.
    if (data && sequences > 0 && HasVauxSourcePack(data, sequences)) {
        // The first whole frame fixes the size for the run, and later ones must match it exactly.
        const bool whole = IsWholeDvFrameSize(static_cast<size_t>(length)) &&
                           (!m_rules.RunStarted() || length == m_frameSize);
        if (!whole) {
            // A cut chunk or a frame of the other system is left out whole.
            if (m_pOwner)
                m_pOwner->OnFrameRefused(hasMedia ? mediaStart : -1, length, m_frameSize ? m_frameSize : length);
        } else {
            // Runs once, on the first accepted frame, whose duration sets the queue's format and
            // the pre-roll length. The queue knows the format before anything is pushed.
            if (!m_rules.RunStarted()) {
                m_frameSize = length;
                m_pQueue->SetFormat(length, stop - start);
                m_rules.StartRun(stop - start);
            }
            SceneValues& current = m_rules.Current();
            // Extract has to come first, because the rate depends on the drop bit it reads, and
            // Decide turns time codes into frame numbers with that rate.
            current.Extract(data, sequences);
            m_rules.SetRateFromFrame(sequences);
            const CSplitRules::Decision d = m_rules.Decide();
            // Decide does not split on the first frame, so the first scene is opened here.
            if (m_framesSeen == 0)
                m_scenes.Open(0);
            if (d.split) {
                m_scenes.Open(m_framesSeen);
                // The marker goes in ahead of the frame, which thus becomes the first of the new
                // file. OnSplit then restarts the pre-roll before WritesFrame is asked.
                m_pQueue->Push(nullptr, 0, DVQueueNewFileMarker, d.markerFlag);
                m_rules.OnSplit();
            }
            // A scene records only frames the queue accepted; frames in the pre-roll or refused by
            // Push are left out.
            if (m_rules.WritesFrame() && m_pQueue->Push(pSample))
                m_scenes.FrameWritten({current.tcHours, current.tcMinutes, current.tcSeconds, current.tcFrames,
                                       m_rules.RateCode() == FrameRate2997Drop});
            // Also runs for frames that were not written, so the next comparison is with the true
            // neighbour.
            m_rules.EndFrame();
            ++m_framesSeen;
        }
    }
    // Stands outside the frame checks, so the end is pushed even when the last sample was refused.
    if (last)
        PushEnd();
    return S_OK;
}
