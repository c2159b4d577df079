/*
 * Carries audio from a DirectShow input pin through a Media Foundation transform to the output
 * pin. Receive copies incoming samples into Media Foundation samples and pushes them to the
 * wrapper; a worker thread of the output pin pops the results from the wrapper's queue and copies
 * them into downstream buffers. The two sides meet in m_hDeliveryDone, which the worker sets when
 * its loop ends and EndOfStream waits for, and in m_flushing, which turns input away and keeps
 * failures caused by a flush from being reported. Stopping and flushing first stop the wrapper and
 * then the worker; starting again goes the other way round.
 */
#include "core/codecs/MFTAudioTransformFilter.h"

#include "win32/Kernel.h"

#include <algorithm>
#include <cstring>

namespace {

// An attribute that is absent makes GetUINT32 fail and so counts as false.
bool Flag(IMFSample* sample, REFGUID key)
{
    UINT32 v = 0;
    return SUCCEEDED(sample->GetUINT32(key, &v)) && v;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Input pin

CMFTAudioTransformInputPin::CMFTAudioTransformInputPin(CMFTAudioTransformFilter* pFilter, HRESULT* phr)
    : CTransformInputPin("MFT input pin", pFilter, phr, "In")
{
}

HRESULT CMFTAudioTransformInputPin::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt)
{
    if (!pConnector || !pmt)
        return E_POINTER;
    // The state lock is held across the whole of the base's connection work.
    CAutoLock lock(m_pTransformFilter->pStateLock());
    return CTransformInputPin::ReceiveConnection(pConnector, pmt);
}

HRESULT CMFTAudioTransformInputPin::QueryAccept(const AM_MEDIA_TYPE* pmt)
{
    // No type is accepted here, so an upstream filter that asks before changing its format in
    // mid-stream is told no.
    return pmt ? E_FAIL : E_POINTER;
}

HRESULT CMFTAudioTransformInputPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly)
{
    if (!pAllocator)
        return E_POINTER;
    ALLOCATOR_PROPERTIES props{};
    // The properties themselves are not used; an allocator that cannot report them is refused.
    HRESULT hr = pAllocator->GetProperties(&props);
    if (FAILED(hr))
        return hr;
    return CTransformInputPin::NotifyAllocator(pAllocator, bReadOnly);
}

// ---------------------------------------------------------------------------------------------
// Output pin

CMFTAudioTransformOutputPin::CMFTAudioTransformOutputPin(CMFTAudioTransformFilter* pFilter, HRESULT* phr)
    : CTransformOutputPin("MFT output pin", pFilter, phr, "Out"), m_pOwner(pFilter)
{
}

CMFTAudioTransformOutputPin::~CMFTAudioTransformOutputPin()
{
    // The worker uses m_pOwner and this pin's own members, so it is stopped before they go.
    Stop();
}

HRESULT CMFTAudioTransformOutputPin::Active()
{
    HRESULT hr = CTransformOutputPin::Active();
    if (SUCCEEDED(hr) && IsConnected() && m_pOwner->m_pWrapper) {
        // The wrapper is restarted before the worker starts, since ThreadMain leaves as soon as it
        // finds the queue's consumer disabled.
        m_pOwner->m_pWrapper->Restart();
        StartIfStopped();
    }
    return hr;
}

HRESULT CMFTAudioTransformOutputPin::Inactive()
{
    HRESULT hr = CTransformOutputPin::Inactive();
    // The worker looks at m_hStopEvent before and after Pop but not while it waits inside, so the
    // wrapper is stopped first and Stop second.
    if (m_pOwner->m_pWrapper)
        m_pOwner->m_pWrapper->StopDecoding();
    Stop();
    return hr;
}

// Tells a failure that a stop, an abort or a flush brought about from a real one; DeliverSample
// reports only the latter.
bool CMFTAudioTransformOutputPin::Stopping()
{
    return WaitForSingleObject(m_hStopEvent, 0) == WAIT_OBJECT_0 || m_pOwner->m_pWrapper->IsAborted() ||
           m_pOwner->m_flushing;
}

// Copies the sample's buffers into as many downstream buffers as they need; false makes ThreadMain
// leave its loop. With 10000 bytes and downstream buffers of 4096 the pieces are 4096, 4096 and
// 1808 bytes.
bool CMFTAudioTransformOutputPin::DeliverSample(IMFSample* sample, REFERENCE_TIME start, REFERENCE_TIME stop)
{
    DWORD count = 0;
    sample->GetBufferCount(&count);
    for (DWORD i = 0; i < count; ++i) {
        IMFMediaBuffer* buffer = nullptr;
        if (FAILED(sample->GetBufferByIndex(i, &buffer)))
            continue;
        BYTE* data = nullptr;
        DWORD length = 0;
        if (FAILED(buffer->Lock(&data, nullptr, &length)) || length == 0) {
            buffer->Unlock();
            buffer->Release();
            continue;
        }
        const bool lastBuffer = i + 1 == count;
        DWORD done = 0;
        bool ok = true;
        while (ok && done < length) {
            IMediaSample* out = nullptr;
            const HRESULT got = GetDeliveryBuffer(&out, nullptr, nullptr, 0);
            // GetDeliveryBuffer can wait for a free buffer, so the stop event is looked at again
            // afterwards; a buffer may then be in hand and has to be given back.
            if (FAILED(got) || WaitForSingleObject(m_hStopEvent, 0) == WAIT_OBJECT_0) {
                if (out)
                    out->Release();
                if (FAILED(got) && !Stopping())
                    m_pOwner->ReportFailure(got);
                ok = false;
                break;
            }
            BYTE* p = nullptr;
            // A buffer that holds nothing would never finish the piece.
            if (FAILED(out->GetPointer(&p)) || out->GetSize() <= 0) {
                out->Release();
                ok = false;
                break;
            }
            const DWORD n = std::min<DWORD>(DWORD(out->GetSize()), length - done);
            std::memcpy(p, data + done, n);
            out->SetActualDataLength(LONG(n));
            done += n;
            // Times and flags go on the piece that completes the buffer; the pieces before it are
            // sent without them.
            if (done == length) {
                out->SetTime(&start, &stop);
                out->SetSyncPoint(Flag(sample, MFSampleExtension_CleanPoint) ? TRUE : FALSE);
                out->SetDiscontinuity(Flag(sample, MFSampleExtension_Discontinuity) ? TRUE : FALSE);
            }
            const HRESULT hr = Deliver(out);
            out->Release();
            // S_FALSE from downstream means that it takes no more data: delivery ends as on an
            // error, but nothing is reported.
            if (hr != S_OK) {
                if (FAILED(hr) && !Stopping())
                    m_pOwner->ReportFailure(hr);
                ok = false;
            }
        }
        buffer->Unlock();
        buffer->Release();
        if (!ok)
            return false;
        (void)lastBuffer;
    }
    return true;
}

DWORD CMFTAudioTransformOutputPin::ThreadMain()
{
    if (!IsConnected())
        return 0;
    CMFTAudioTransformWrapper* wrapper = m_pOwner->m_pWrapper;
    // The event is manual-reset, so from here until the loop ends EndOfStream has something to
    // wait for. A worker that finds the pin unconnected leaves before this and does not touch the
    // event.
    ResetEvent(m_pOwner->m_hDeliveryDone);
    const bool com = SUCCEEDED(CoInitializeEx(nullptr, COINIT_MULTITHREADED));
    REFERENCE_TIME previousStart = 0, previousStop = 0, remembered = 0;
    uint64_t samples = 0;
    SemaphoreQueue& queue = wrapper->OutputQueue();
    while (WaitForSingleObject(m_hStopEvent, 0) != WAIT_OBJECT_0) {
        if (!queue.IsConsumerEnabled())
            break;
        // The popped sample's reference belongs to this loop, which releases it on both ways out
        // and after delivery.
        auto* sample = static_cast<IMFSample*>(queue.Pop());
        if (!sample)
            break;  // the end mark, or the queue was flushed
        if (WaitForSingleObject(m_hStopEvent, 0) == WAIT_OBJECT_0) {
            sample->Release();
            break;
        }
        ++samples;
        LONGLONG t = 0, d = 0;
        sample->GetSampleTime(&t);
        REFERENCE_TIME stop = 0;
        if (SUCCEEDED(sample->GetSampleDuration(&d)) && d > 0) {
            remembered = d;
            // Stop times are inclusive: a start of 1000 with a duration of 320000 ends at 320999.
            stop = t + d - 1;
        } else {
            // Without a duration the last known one is used, and a start that has not moved on is
            // placed right after the previous sample. After 1000 to 320999, a sample with time 0
            // becomes 321000 to 640999.
            if (t <= previousStart)
                t = previousStop + 1;
            stop = t + remembered - 1;
        }
        // The corrected times are kept, so a run of samples without times continues from one to
        // the next.
        previousStart = t;
        previousStop = stop;
        const bool ok = DeliverSample(sample, t, stop);
        sample->Release();
        if (!ok)
            break;
    }
    (void)samples;
    // Reached by all ways out of the loop, so EndOfStream is also woken when the worker ends
    // early.
    SetEvent(m_pOwner->m_hDeliveryDone);
    // CoUninitialize may only balance a CoInitializeEx that succeeded.
    if (com)
        CoUninitialize();
    return 0;
}

// ---------------------------------------------------------------------------------------------
// Filter

CMFTAudioTransformFilter::CMFTAudioTransformFilter(REFCLSID clsid, const MFTAudioFilterTimes& times)
    : CTransformFilter("MFT Trans", nullptr, clsid), m_times(times)
{
}

HRESULT CMFTAudioTransformFilter::Start(const std::function<CMFTAudioTransformWrapper*(HRESULT*)>& makeWrapper)
{
    HRESULT hr = MFStartup(MF_VERSION, MFSTARTUP_FULL);
    // Remembered so that the destructor calls MFShutdown only after a start-up that succeeded.
    m_started = SUCCEEDED(hr);
    if (SUCCEEDED(hr)) {
        m_pWrapper = makeWrapper(&hr);
        // A null wrapper means that the allocation failed. One that was made but reports a failure
        // is released, and the null m_pWrapper then makes CheckInputType refuse all types.
        if (!m_pWrapper)
            hr = E_OUTOFMEMORY;
        else if (FAILED(hr)) {
            m_pWrapper->Release();
            m_pWrapper = nullptr;
        }
    }
    if (SUCCEEDED(hr)) {
        // Manual-reset and unset at first: once set, it stays so until the next worker resets it.
        m_hDeliveryDone = CreateEvent(nullptr, TRUE, FALSE, nullptr);
        if (!m_hDeliveryDone)
            hr = HRESULT_FROM_WIN32(GetLastError());
    }
    return hr;
}

void CMFTAudioTransformFilter::ReportFailures()
{
    // Without this call ReportFailure does nothing. With it, the wrapper's failures pass through
    // the same gate as those of the delivery.
    m_reportFailures = true;
    if (m_pWrapper)
        m_pWrapper->SetFailureHandler([this](HRESULT hr) { ReportFailure(hr); });
}

void CMFTAudioTransformFilter::ReportFailure(HRESULT hr)
{
    // The exchange lets one thread through when several fail together, so the graph gets a single
    // abort event until StartStreaming clears the flag.
    if (m_reportFailures && !m_failureReported.exchange(true))
        NotifyEvent(EC_ERRORABORT, hr, 0);
}

CMFTAudioTransformFilter::~CMFTAudioTransformFilter()
{
    // The pins' threads go before what they use.
    if (m_pOutput)
        static_cast<CMFTAudioTransformOutputPin*>(m_pOutput)->Stop();
    if (m_pWrapper)
        m_pWrapper->ShutDown();
    if (m_hDeliveryDone)
        CloseHandle(m_hDeliveryDone);
    // A pending event request of an asynchronous transform keeps the wrapper until it returns.
    if (m_pWrapper)
        m_pWrapper->Release();
    // Comes last, after the filter has given up its reference to the wrapper.
    if (m_started)
        MFShutdown();
}

CBasePin* CMFTAudioTransformFilter::GetPin(int n)
{
    return PinsMadeTogether(
        n, [this](HRESULT* hr) { return new (std::nothrow) CMFTAudioTransformInputPin(this, hr); },
        [this](HRESULT* hr) { return new (std::nothrow) CMFTAudioTransformOutputPin(this, hr); });
}

HRESULT CMFTAudioTransformFilter::CheckInputType(const CMediaType* mtIn)
{
    if (!mtIn || !m_pWrapper)
        return E_POINTER;
    IMFMediaType* type = nullptr;
    HRESULT hr = MFCreateMediaType(&type);
    if (FAILED(hr))
        return hr;
    if (FAILED(MFInitMediaTypeFromAMMediaType(type, mtIn))) {
        type->Release();
        return E_FAIL;
    }
    // The check is made by setting the types on the wrapper, so asking changes its state;
    // GetMediaType later reads the output type from there.
    hr = m_pWrapper->SetTypes(type);
    type->Release();
    return hr;
}

HRESULT CMFTAudioTransformFilter::GetMediaType(int iPosition, CMediaType* pMediaType)
{
    if (!m_pInput || !m_pWrapper || !pMediaType)
        return E_POINTER;
    // The output type follows from the input type, so there is nothing to offer before the input
    // is connected.
    if (!m_pInput->IsConnected())
        return E_UNEXPECTED;
    if (iPosition < 0)
        return E_FAIL;
    // A single type is offered, at position 0.
    if (iPosition >= 1)
        return VFW_S_NO_MORE_ITEMS;
    IMFMediaType* type = nullptr;
    HRESULT hr = m_pWrapper->GetCurrentOutputType(&type);
    if (hr == MF_E_NO_MORE_TYPES || hr == MF_E_TRANSFORM_TYPE_NOT_SET)
        return VFW_S_NO_MORE_ITEMS;
    if (FAILED(hr))
        return hr;
    AM_MEDIA_TYPE* mt = nullptr;
    hr = MFCreateAMMediaTypeFromMFMediaType(type, FORMAT_WaveFormatEx, &mt);
    type->Release();
    if (FAILED(hr))
        return hr;
    *pMediaType = *mt;
    // The assignment to a CMediaType has copied the format block, so the original can be freed.
    DeleteMediaType(mt);
    if (*pMediaType->Subtype() == MEDIASUBTYPE_PCM && *pMediaType->FormatType() == FORMAT_WaveFormatEx &&
        pMediaType->FormatLength() >= sizeof(WAVEFORMATEX)) {
        auto* w = reinterpret_cast<WAVEFORMATEX*>(pMediaType->Format());
        pMediaType->bFixedSizeSamples = TRUE;
        pMediaType->bTemporalCompression = FALSE;
        // The frame size is filled in first because the byte rate is built on it: 16 bits by 6
        // channels give 12 bytes, and 48000 frames a second give 576000.
        if (w->nBlockAlign == 0)
            w->nBlockAlign = WORD(w->wBitsPerSample * w->nChannels / 8);
        if (w->nAvgBytesPerSec == 0)
            w->nAvgBytesPerSec = DWORD(w->nBlockAlign) * w->nSamplesPerSec;
        pMediaType->lSampleSize = w->nBlockAlign;
    }
    return S_OK;
}

HRESULT CMFTAudioTransformFilter::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp)
{
    if (!pAlloc || !pProp || !m_pWrapper)
        return E_POINTER;
    AM_MEDIA_TYPE connection{};
    // The copy of the connection type owns a format block; no return may come between here and
    // FreeMediaType.
    HRESULT hr = m_pOutput->ConnectionMediaType(&connection);
    if (FAILED(hr))
        return hr;
    MFT_OUTPUT_STREAM_INFO info{};
    if (SUCCEEDED(m_pWrapper->GetOutputStreamInfo(&info))) {
        const bool provides = info.dwFlags & (MFT_OUTPUT_STREAM_PROVIDES_SAMPLES | MFT_OUTPUT_STREAM_CAN_PROVIDE_SAMPLES);
        // A transform that brings no samples of its own states the size it needs, and that
        // replaces what downstream asked for.
        if (!provides && info.cbSize > 0) {
            pProp->cbBuffer = LONG(info.cbSize);
            pProp->cbAlign = LONG(info.cbAlignment);
        }
    }
    if (pProp->cbAlign == 0)
        pProp->cbAlign = 1;
    if (pProp->cBuffers == 0)
        pProp->cBuffers = m_times.buffers;
    // The delivery copies in pieces of the buffer size: a buffer that holds nothing is no choice.
    // Without a size from the decoder or downstream, a tenth of a second of the output is asked.
    if (pProp->cbBuffer <= 0 && connection.pbFormat && connection.cbFormat >= sizeof(WAVEFORMATEX)) {
        const auto* w = reinterpret_cast<const WAVEFORMATEX*>(connection.pbFormat);
        // Stereo of 16 bits at 48000 Hz has 192000 bytes a second and gets 19200; the lower bound
        // keeps room for at least one frame.
        pProp->cbBuffer = LONG(std::max<DWORD>(w->nAvgBytesPerSec / 10, w->nBlockAlign));
    }
    FreeMediaType(connection);
    if (pProp->cbBuffer <= 0)
        return E_FAIL;
    ALLOCATOR_PROPERTIES actual{};
    hr = pAlloc->SetProperties(pProp, &actual);
    if (FAILED(hr))
        return hr;
    // An allocator may succeed and still grant less than was asked, so the actual values decide.
    if (actual.cBuffers < pProp->cBuffers || actual.cbBuffer < pProp->cbBuffer || actual.cbBuffer <= 0)
        return E_FAIL;
    return S_OK;
}

HRESULT CMFTAudioTransformFilter::CompleteConnect(PIN_DIRECTION direction, IPin* pReceivePin)
{
    HRESULT hr = CTransformFilter::CompleteConnect(direction, pReceivePin);
    if (FAILED(hr))
        return hr;
    // A new input type can change the output type, so an output that is already connected is
    // connected again through the graph.
    if (direction == PINDIR_INPUT && m_pOutput && m_pOutput->IsConnected() && m_pGraph)
        return m_pGraph->Reconnect(m_pOutput);
    return hr;
}

HRESULT CMFTAudioTransformFilter::StartStreaming()
{
    if (!m_pWrapper)
        return E_POINTER;
    // Each run may report one failure again.
    m_failureReported = false;
    HRESULT hr = m_pWrapper->BeginStreaming();
    if (FAILED(hr))
        return hr;
    return CTransformFilter::StartStreaming();
}

HRESULT CMFTAudioTransformFilter::StopStreaming()
{
    if (m_pWrapper)
        m_pWrapper->EndStreaming();
    return CTransformFilter::StopStreaming();
}

HRESULT CMFTAudioTransformFilter::Receive(IMediaSample* pSample)
{
    // S_FALSE tells the upstream filter to send no more for now.
    if (m_flushing)
        return S_FALSE;
    if (!pSample || !m_pWrapper)
        return E_POINTER;
    BYTE* data = nullptr;
    HRESULT hr = pSample->GetPointer(&data);
    if (FAILED(hr))
        return hr;
    // A negative length is treated as empty, since it would become a huge size in the copy below.
    const LONG length = std::max<LONG>(pSample->GetActualDataLength(), 0);
    const bool discontinuity = pSample->IsDiscontinuity() == S_OK;
    const bool syncPoint = pSample->IsSyncPoint() == S_OK;
    REFERENCE_TIME start = 0, stop = 0;
    const bool timed = SUCCEEDED(pSample->GetTime(&start, &stop));
    IMFMediaBuffer* buffer = nullptr;
    IMFSample* sample = nullptr;
    // Without memory for the copy the sample is dropped, as a decoder drops what it cannot use.
    if (FAILED(MFCreateMemoryBuffer(DWORD(length), &buffer)))
        return S_OK;
    BYTE* p = nullptr;
    buffer->Lock(&p, nullptr, nullptr);
    std::memcpy(p, data, size_t(length));
    buffer->Unlock();
    // A new memory buffer has a current length of 0; without this the transform would see it as
    // empty.
    buffer->SetCurrentLength(DWORD(length));
    if (FAILED(MFCreateSample(&sample))) {
        buffer->Release();
        return S_OK;
    }
    sample->AddBuffer(buffer);
    // The sample holds its own reference to the buffer.
    buffer->Release();
    if (timed) {
        sample->SetSampleDuration(stop - start);
        sample->SetSampleTime(start);
        sample->SetUINT32(MFSampleExtension_CleanPoint, syncPoint ? TRUE : FALSE);
        sample->SetUINT32(MFSampleExtension_Discontinuity, discontinuity ? TRUE : FALSE);
    }
    // A sample that was taken belongs to the wrapper; a refused one is released here, and S_OK
    // still goes back so that upstream carries on.
    if (!m_pWrapper->PushInput(sample))
        sample->Release();
    return S_OK;
}

HRESULT CMFTAudioTransformFilter::EndOfStream()
{
    {
        // The lock is held through the drain and the wait, which keeps EndFlush from restarting
        // the worker meanwhile. BeginFlush does not take it, so it can set the event and end the
        // wait.
        CAutoLock lock(&m_flushLock);
        if (!m_flushing && m_pWrapper) {
            m_pWrapper->EndOfStream(m_times.drain);
            // The wait is bounded and its result is not looked at: after the time-out the end of
            // stream is passed on all the same.
            WaitForSingleObject(m_hDeliveryDone, m_times.delivery);
        }
    }
    return CTransformFilter::EndOfStream();
}

HRESULT CMFTAudioTransformFilter::BeginFlush()
{
    // Set before anything is stopped, so that Receive turns samples away and the worker's failing
    // deliveries are not reported.
    m_flushing = true;
    // Frees an EndOfStream that is waiting for the worker.
    if (m_hDeliveryDone)
        SetEvent(m_hDeliveryDone);
    if (m_pWrapper)
        m_pWrapper->StopDecoding();
    // The base passes the flush downstream, which frees a worker held there in a delivery;
    // stopping the worker before that could wait on it.
    HRESULT hr = CTransformFilter::BeginFlush();
    static_cast<CMFTAudioTransformOutputPin*>(m_pOutput)->Stop();
    return hr;
}

HRESULT CMFTAudioTransformFilter::EndFlush()
{
    // Waits until an EndOfStream in progress has left its guarded part.
    CAutoLock lock(&m_flushLock);
    HRESULT hr = CTransformFilter::EndFlush();
    if (m_pWrapper)
        m_pWrapper->Restart();
    static_cast<CMFTAudioTransformOutputPin*>(m_pOutput)->StartIfStopped();
    // Cleared last, so Receive takes no sample until the wrapper and the worker have been started
    // again.
    m_flushing = false;
    return hr;
}

HRESULT CMFTAudioTransformFilter::Stop()
{
    // Abort and the event come before any lock, so that a streaming thread waiting in EndOfStream
    // is let go before the base's Stop needs it out of the way.
    if (m_pWrapper)
        m_pWrapper->Abort();
    if (m_hDeliveryDone)
        SetEvent(m_hDeliveryDone);
    {
        // The lock covers just the look at m_State and is released before the base's Stop. A
        // filter that is already stopped has still had its wrapper aborted.
        CAutoLock lock(&m_csFilter);
        if (m_State == State_Stopped)
            return S_OK;
    }
    return CTransformFilter::Stop();
}
