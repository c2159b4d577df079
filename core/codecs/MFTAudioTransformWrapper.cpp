/*
 * Runs a Media Foundation audio transform on a worker thread between two sample queues. Once the
 * transform is found and its types are set, BeginStreaming and Restart ready a run; the worker
 * then pops input samples, feeds them and queues what the transform makes. A synchronous transform
 * is polled for output, while an asynchronous one is driven by events that Invoke hands to the
 * worker. A null item in either queue marks the end of the stream, and EndOfStream waits on the
 * drained event between the two marks.
 */
#include "core/codecs/MFTAudioTransformWrapper.h"

#include "win32/Kernel.h"

namespace {

UINT32 Get32(IMFMediaType* type, REFGUID key, UINT32 otherwise)
{
    UINT32 v = otherwise;
    if (!type || FAILED(type->GetUINT32(key, &v)))
        return otherwise;
    return v;
}

} // namespace

CMFTAudioTransformWrapper::CMFTAudioTransformWrapper() = default;

// An enumeration error, an empty list and a list without the class id all give notFound, while an
// activation error is returned as it is. The m_async found here decides which loop the worker
// runs.
HRESULT CMFTAudioTransformWrapper::Find(const MFTAudioTransformSearch& search)
{
    HRESULT hr = S_OK;
    IMFActivate** activates = nullptr;
    UINT32 count = 0;
    hr = MFTEnumEx(search.category,
                   MFT_ENUM_FLAG_SYNCMFT | MFT_ENUM_FLAG_ASYNCMFT | MFT_ENUM_FLAG_HARDWARE |
                       MFT_ENUM_FLAG_TRANSCODE_ONLY,
                   search.typeIsInput ? &search.type : nullptr, search.typeIsInput ? nullptr : &search.type,
                   &activates, &count);
    if (FAILED(hr) || count == 0)
        hr = search.notFound;
    IMFActivate* chosen = nullptr;
    for (UINT32 i = 0; i < count; ++i) {
        CLSID clsid{};
        if (SUCCEEDED(activates[i]->GetGUID(MFT_TRANSFORM_CLSID_Attribute, &clsid)) && clsid == search.clsid) {
            // A later match replaces the earlier one: with matches at index 1 and 3, the transform
            // at 3 is activated.
            if (chosen)
                chosen->Release();
            chosen = activates[i];
            chosen->AddRef();
        }
        activates[i]->Release();
    }
    CoTaskMemFree(activates);
    if (SUCCEEDED(hr) && !chosen)
        hr = search.notFound;
    if (chosen) {
        hr = chosen->ActivateObject(IID_PPV_ARGS(&m_pTransform));
        chosen->Release();
    }
    if (SUCCEEDED(hr)) {
        m_pTransform->QueryInterface(IID_PPV_ARGS(&m_pCodecApi));
        m_async = SUCCEEDED(m_pTransform->QueryInterface(IID_PPV_ARGS(&m_pEvents))) && m_pEvents;
        IMFAttributes* attributes = nullptr;
        if (m_async && SUCCEEDED(m_pTransform->GetAttributes(&attributes)) && attributes) {
            UINT32 async = 0;
            // An asynchronous transform refuses most calls with MF_E_TRANSFORM_ASYNC_LOCKED until
            // it is unlocked, so this must come before any type is set.
            if (SUCCEEDED(attributes->GetUINT32(MF_TRANSFORM_ASYNC, &async)) && async == 1)
                attributes->SetUINT32(MF_TRANSFORM_ASYNC_UNLOCK, 1);
            attributes->Release();
        }
        if (FAILED(m_pTransform->GetStreamIDs(1, &m_inputId, 1, &m_outputId)))
            m_inputId = m_outputId = 0;
        m_hDrained = CreateEvent(nullptr, TRUE, FALSE, nullptr);
        m_hDecoderEvent = CreateEvent(nullptr, FALSE, FALSE, nullptr);
        if (!m_hDrained || !m_hDecoderEvent)
            hr = HRESULT_FROM_WIN32(GetLastError());
    }
    return hr;
}

void CMFTAudioTransformWrapper::ShutDown()
{
    StopDecoding();
    if (m_pTransform) {
        IMFShutdown* shutdown = nullptr;
        if (SUCCEEDED(m_pTransform->QueryInterface(IID_PPV_ARGS(&shutdown)))) {
            shutdown->Shutdown();
            shutdown->Release();
        }
    }
}

CMFTAudioTransformWrapper::~CMFTAudioTransformWrapper()
{
    ShutDown();
    ReleaseQueued(m_input);
    ReleaseQueued(m_output);
    for (IUnknown* p : {static_cast<IUnknown*>(m_pCurrentOutput), static_cast<IUnknown*>(m_pInputType),
                        static_cast<IUnknown*>(m_pOutputType), static_cast<IUnknown*>(m_pEvents),
                        static_cast<IUnknown*>(m_pCodecApi), static_cast<IUnknown*>(m_pTransform)})
        if (p)
            p->Release();
    if (m_hDrained)
        CloseHandle(m_hDrained);
    if (m_hDecoderEvent)
        CloseHandle(m_hDecoderEvent);
}

void CMFTAudioTransformWrapper::ReleaseQueued(SemaphoreQueue& queue)
{
    // Both threads are stopped here.
    for (void* item : queue.TakeItems())
        if (item)
            static_cast<IMFSample*>(item)->Release();
    queue.Reset();
}

// The stored pair is replaced only after the transform took both types, so a refusal leaves the
// earlier pair for BeginStreaming to use.
HRESULT CMFTAudioTransformWrapper::SetTypes(IMFMediaType* pInput)
{
    if (!m_pTransform || !pInput)
        return E_POINTER;
    IMFMediaType* output = nullptr;
    HRESULT hr = MakeOutputType(pInput, &output);
    if (FAILED(hr))
        return hr;
    std::atomic<bool>& outputFirst = OutputTypeFirst();
    if (outputFirst) {
        hr = m_pTransform->SetOutputType(m_outputId, output, 0);
        // The transform wants its input type first. The flag is cleared for the whole process;
        // this call has then tried output, input, output, and later ones start with the input.
        if (hr == MF_E_TRANSFORM_TYPE_NOT_SET) {
            outputFirst = false;
            hr = S_OK;
        }
    }
    if (SUCCEEDED(hr) && FAILED(m_pTransform->SetInputType(m_inputId, pInput, 0)))
        hr = E_FAIL;
    if (SUCCEEDED(hr) && !outputFirst && FAILED(m_pTransform->SetOutputType(m_outputId, output, 0)))
        hr = E_FAIL;
    if (SUCCEEDED(hr)) {
        // The new references are taken before the old ones go, since pInput may be the type
        // already stored.
        pInput->AddRef();
        output->AddRef();
        if (m_pInputType)
            m_pInputType->Release();
        if (m_pOutputType)
            m_pOutputType->Release();
        m_pInputType = pInput;
        m_pOutputType = output;
    }
    output->Release();
    return hr;
}

HRESULT CMFTAudioTransformWrapper::GetCurrentOutputType(IMFMediaType** ppType)
{
    if (!m_pTransform)
        return E_POINTER;
    return m_pTransform->GetOutputCurrentType(m_outputId, ppType);
}

HRESULT CMFTAudioTransformWrapper::GetOutputStreamInfo(MFT_OUTPUT_STREAM_INFO* pInfo)
{
    if (!m_pTransform)
        return E_POINTER;
    return m_pTransform->GetOutputStreamInfo(m_outputId, pInfo);
}

// A transform that can supply its own samples gets none from OutputStep, hence size 0. If the
// query fails, the earlier values stay.
void CMFTAudioTransformWrapper::ReadOutputStreamInfo()
{
    MFT_OUTPUT_STREAM_INFO info{};
    if (SUCCEEDED(m_pTransform->GetOutputStreamInfo(m_outputId, &info))) {
        m_providesSamples = (info.dwFlags & (MFT_OUTPUT_STREAM_PROVIDES_SAMPLES | MFT_OUTPUT_STREAM_CAN_PROVIDE_SAMPLES)) != 0;
        m_outputBufferSize = m_providesSamples ? 0 : info.cbSize;
    }
}

HRESULT CMFTAudioTransformWrapper::BeginStreaming()
{
    if (!m_pTransform)
        return E_POINTER;
    // A new run after a stop needs the types the stop cleared.
    IMFMediaType* current = nullptr;
    // A failing query is the sign that EndStreaming cleared the types. Right after SetTypes it
    // succeeds, and the stored pair need not be set again.
    if (m_pInputType && FAILED(m_pTransform->GetInputCurrentType(m_inputId, &current))) {
        const bool outputFirst = OutputTypeFirst();
        HRESULT hr = outputFirst ? m_pTransform->SetOutputType(m_outputId, m_pOutputType, 0) : S_OK;
        if (SUCCEEDED(hr))
            hr = m_pTransform->SetInputType(m_inputId, m_pInputType, 0);
        if (SUCCEEDED(hr) && !outputFirst)
            hr = m_pTransform->SetOutputType(m_outputId, m_pOutputType, 0);
        if (FAILED(hr))
            return hr;
    }
    if (current)
        current->Release();
    MFT_INPUT_STREAM_INFO inputInfo{};
    m_pTransform->GetInputStreamInfo(m_inputId, &inputInfo);
    ReadOutputStreamInfo();
    m_draining = false;
    m_inputCount = 0;
    m_outputCount = 0;
    m_pTransform->ProcessMessage(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, 0);
    m_pTransform->ProcessMessage(MFT_MESSAGE_NOTIFY_START_OF_STREAM, 0);
    return S_OK;
}

void CMFTAudioTransformWrapper::EndStreaming()
{
    if (!m_pTransform)
        return;
    // The transform stays alive for the next run; only its types go.
    m_pTransform->SetInputType(m_inputId, nullptr, 0);
    m_pTransform->SetOutputType(m_outputId, nullptr, 0);
}

// Each request yields one call of Invoke, so events flow only while someone asks again: Restart
// makes the first request, Invoke or the worker the following ones. A synchronous transform has no
// generator.
void CMFTAudioTransformWrapper::RequestEvent()
{
    if (m_pEvents)
        m_pEvents->BeginGetEvent(this, nullptr);
}

// m_stop must be cleared before the worker starts, or it would leave its loop at once. The event
// request sets an asynchronous transform's worker going.
void CMFTAudioTransformWrapper::Restart()
{
    ReleaseQueued(m_input);
    ReleaseQueued(m_output);
    m_stop = false;
    // A stopped run does not keep a new run from ending its stream.
    m_aborted = false;
    if (m_pTransform)
        StartIfStopped();
    if (m_async)
        RequestEvent();
}

// The flag is set before the worker is woken, so that it sees the stop as soon as its wait for an
// event or a sample returns.
void CMFTAudioTransformWrapper::StopDecoding()
{
    m_stop = true;
    if (m_hDecoderEvent)
        SetEvent(m_hDecoderEvent);
    m_input.Flush();
    m_output.Flush();
    Stop();
}

// Unlike StopDecoding, this does not call Stop on the thread. m_aborted stays set until Restart
// and keeps EndOfStream from passing on an end mark.
void CMFTAudioTransformWrapper::Abort()
{
    m_aborted = true;
    m_input.Flush();
    m_output.Flush();
    m_stop = true;
    if (m_hDecoderEvent)
        SetEvent(m_hDecoderEvent);
}

void CMFTAudioTransformWrapper::EndOfStream(DWORD drainWait)
{
    if (m_aborted)
        return;
    m_input.Push(nullptr);
    // After a timeout the end mark is sent just as after a finished drain. An abort can arrive
    // during the wait, hence the second test.
    WaitForSingleObject(m_hDrained, drainWait);
    if (!m_aborted)
        m_output.Push(nullptr);
}

// True tells the worker to end. During a stop, or without a handler, the error is not reported and
// the worker is not ended by it.
bool CMFTAudioTransformWrapper::Failed(HRESULT hr)
{
    if (!m_onFailure || m_stop)
        return false;
    // The streaming thread must not wait on a full queue for a worker that is gone.
    m_input.Flush();
    m_onFailure(hr);
    return true;
}

// The queue's reference is given up whether or not the transform took the sample. The count rises
// on a failure too; SynchronousMain uses it only to avoid asking for output before the first
// input.
bool CMFTAudioTransformWrapper::FeedInput(IMFSample* sample)
{
    const HRESULT hr = m_pTransform->ProcessInput(m_inputId, sample, 0);
    sample->Release();
    ++m_inputCount;
    return SUCCEEDED(hr) || !Failed(hr);
}

// Takes the first offered type that the transform accepts and that has the current subtype, rate
// and channel count. For 48000 Hz stereo, an offer of 48000 Hz with 6 channels is passed over. If
// none is accepted, the current type is set once more.
void CMFTAudioTransformWrapper::Renegotiate()
{
    const UINT32 rate = Get32(m_pCurrentOutput, MF_MT_AUDIO_SAMPLES_PER_SECOND, 0);
    const UINT32 channels = Get32(m_pCurrentOutput, MF_MT_AUDIO_NUM_CHANNELS, 0);
    GUID subtype{};
    if (m_pCurrentOutput)
        m_pCurrentOutput->GetGUID(MF_MT_SUBTYPE, &subtype);
    for (DWORD i = 0;; ++i) {
        IMFMediaType* type = nullptr;
        if (FAILED(m_pTransform->GetOutputAvailableType(m_outputId, i, &type)))
            break;
        GUID s{};
        type->GetGUID(MF_MT_SUBTYPE, &s);
        if (s == subtype && Get32(type, MF_MT_AUDIO_SAMPLES_PER_SECOND, 0) == rate &&
            Get32(type, MF_MT_AUDIO_NUM_CHANNELS, 0) == channels) {
            if (SUCCEEDED(m_pTransform->SetOutputType(m_outputId, type, 0))) {
                if (m_pCurrentOutput)
                    m_pCurrentOutput->Release();
                // The reference from the enumeration moves into m_pCurrentOutput, so this path
                // returns before the Release below. The new type may need another buffer size.
                m_pCurrentOutput = type;
                ReadOutputStreamInfo();
                return;
            }
        }
        type->Release();
    }
    if (m_pCurrentOutput)
        m_pTransform->SetOutputType(m_outputId, m_pCurrentOutput, 0);
}

// made carries an unfilled sample from one call to the next, so an answer that more input is
// needed does not cost a new buffer each time. The worker releases a leftover one when it ends.
CMFTAudioTransformWrapper::Step CMFTAudioTransformWrapper::OutputStep(IMFSample** made)
{
    if (!m_providesSamples && !*made) {
        IMFMediaBuffer* buffer = nullptr;
        // Without a sample to fill there is nothing to ask for now.
        if (FAILED(MFCreateMemoryBuffer(m_outputBufferSize, &buffer)))
            return Step::NeedInput;
        if (FAILED(MFCreateSample(made))) {
            buffer->Release();
            return Step::NeedInput;
        }
        (*made)->AddBuffer(buffer);
        buffer->Release();
    }
    MFT_OUTPUT_DATA_BUFFER out{m_outputId, *made, 0, nullptr};
    DWORD status = 0;
    const HRESULT hr = m_pTransform->ProcessOutput(0, 1, &out, &status);
    if (SUCCEEDED(hr)) {
        if (out.pEvents)
            reinterpret_cast<IUnknown*>(out.pEvents)->Release();
        // This is either the sample passed in or one from the transform. Its reference goes to the
        // output queue or is released here, so made must no longer point to it.
        if (out.pSample) {
            if (!m_output.Push(out.pSample))
                out.pSample->Release();
            *made = nullptr;
            ++m_outputCount;
        }
        return m_stop ? Step::End : Step::Again;
    }
    if (hr == MF_E_TRANSFORM_STREAM_CHANGE) {
        // The type is renegotiated only while this run has no output yet. The unfilled sample is
        // dropped because its buffer was sized for the earlier type.
        if ((out.dwStatus & MFT_OUTPUT_DATA_BUFFER_FORMAT_CHANGE) && m_outputCount == 0) {
            Renegotiate();
            if (*made) {
                (*made)->Release();
                *made = nullptr;
            }
        }
        return m_stop ? Step::End : Step::Again;
    }
    if (hr != MF_E_TRANSFORM_NEED_MORE_INPUT && Failed(hr))
        return Step::End;
    // Need of input, or a failure that asking again at once would only repeat.
    return m_stop ? Step::End : Step::NeedInput;
}

// Takes the output that is ready before popping the next sample. For a sample that yields two
// outputs, the steps are feed, Again, Again, NeedInput, then a Pop that may block.
DWORD CMFTAudioTransformWrapper::SynchronousMain()
{
    // The previous worker left the event set when it ended; without the reset, EndOfStream would
    // not wait for this run's drain.
    ResetEvent(m_hDrained);
    if (FAILED(m_pTransform->ProcessMessage(MFT_MESSAGE_NOTIFY_BEGIN_STREAMING, 0)))
        return 0;
    IMFSample* made = nullptr;
    while (WaitForSingleObject(m_hStopEvent, 0) != WAIT_OBJECT_0) {
        if (m_inputCount > 0) {
            const Step step = OutputStep(&made);
            if (step == Step::End)
                break;
            if (step == Step::Again)
                continue;
        }
        // Reached when the transform has nothing more to give after the drain, or directly when
        // the stream ended without a single sample.
        if (m_draining)
            break;
        auto* sample = static_cast<IMFSample*>(m_input.Pop());
        if (m_stop) {
            if (sample)
                sample->Release();
            break;
        }
        if (!sample) {
            // A closed queue gives null just as the end mark does, but then the worker leaves
            // without draining.
            if (!m_input.IsConsumerEnabled())
                break;
            m_draining = true;
            m_pTransform->ProcessMessage(MFT_MESSAGE_NOTIFY_END_OF_STREAM, 0);
            m_pTransform->ProcessMessage(MFT_MESSAGE_COMMAND_DRAIN, 0);
            continue;
        }
        if (WaitForSingleObject(m_hStopEvent, 0) == WAIT_OBJECT_0) {
            sample->Release();
            break;
        }
        if (!FeedInput(sample))
            break;
    }
    if (made)
        made->Release();
    return 0;
}

// Handles one event per pass, feeding one sample or taking one output. A finished drain is noticed
// by Invoke, so after the end mark this loop goes on collecting output.
DWORD CMFTAudioTransformWrapper::AsynchronousMain()
{
    ResetEvent(m_hDrained);
    IMFSample* made = nullptr;
    while (WaitForSingleObject(m_hStopEvent, 0) != WAIT_OBJECT_0) {
        // Ten seconds without an event end the worker, and ThreadMain then sets the drained event
        // that EndOfStream may be waiting for.
        if (WaitForSingleObject(m_hDecoderEvent, 10000) != WAIT_OBJECT_0)
            break;
        if (m_stop || WaitForSingleObject(m_hStopEvent, 0) == WAIT_OBJECT_0)
            break;
        const DWORD event = m_lastEvent;
        if (event == METransformNeedInput) {
            if (m_draining)
                continue;
            auto* sample = static_cast<IMFSample*>(m_input.Pop());
            if (m_stop) {
                if (sample)
                    sample->Release();
                break;
            }
            if (sample) {
                if (!FeedInput(sample))
                    break;
            } else if (!m_input.IsConsumerEnabled()) {
                break;
            } else {
                m_draining = true;
                m_pTransform->ProcessMessage(MFT_MESSAGE_COMMAND_DRAIN, 0);
            }
        } else if (event == METransformHaveOutput) {
            if (OutputStep(&made) == Step::End)
                break;
        } else {
            continue;
        }
        // The next event is requested only now, so that m_lastEvent is not overwritten while its
        // event is being handled.
        RequestEvent();
    }
    if (made)
        made->Release();
    return 0;
}

// Restart can start a worker without BeginStreaming, so the counts and the drain flag are cleared
// here too.
DWORD CMFTAudioTransformWrapper::ThreadMain()
{
    m_draining = false;
    m_inputCount = 0;
    m_outputCount = 0;
    const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    if (m_pCurrentOutput) {
        m_pCurrentOutput->Release();
        m_pCurrentOutput = nullptr;
    }
    m_pTransform->GetOutputCurrentType(m_outputId, &m_pCurrentOutput);
    const DWORD result = m_async ? AsynchronousMain() : SynchronousMain();
    // A worker that ended has nothing more to drain: the end of the stream need not wait for it.
    SetEvent(m_hDrained);
    m_pTransform->ProcessMessage(MFT_MESSAGE_NOTIFY_END_STREAMING, 0);
    m_pTransform->ProcessMessage(MFT_MESSAGE_COMMAND_FLUSH, 0);
    if (com)
        CoUninitialize();
    return result;
}

// Media Foundation calls this on a thread of its own, so feeding and taking output are left to the
// worker. A failed event is dropped and the next one requested.
HRESULT CMFTAudioTransformWrapper::Invoke(IMFAsyncResult* pResult)
{
    IMFMediaEvent* event = nullptr;
    MediaEventType type = 0;
    HRESULT status = S_OK;
    if (!m_pEvents || FAILED(m_pEvents->EndGetEvent(pResult, &event)) || !event || FAILED(event->GetType(&type)) ||
        FAILED(event->GetStatus(&status)) || FAILED(status)) {
        if (event)
            event->Release();
        RequestEvent();
        return S_OK;
    }
    event->Release();
    if (type == METransformNeedInput || type == METransformHaveOutput) {
        m_lastEvent = type;
        SetEvent(m_hDecoderEvent);
    } else if (type == METransformDrainComplete) {
        // The worker asked for this event only after handling the one before, so the flush comes
        // after the last output was taken. Setting the drained event then lets EndOfStream queue
        // its mark behind that output.
        m_pTransform->ProcessMessage(MFT_MESSAGE_COMMAND_FLUSH, 0);
        m_pTransform->ProcessMessage(MFT_MESSAGE_NOTIFY_END_OF_STREAM, 0);
        m_pTransform->ProcessMessage(MFT_MESSAGE_NOTIFY_END_STREAMING, 0);
        SetEvent(m_hDrained);
        RequestEvent();
    } else if (type != 106) {
        RequestEvent();
    }
    return S_OK;
}
