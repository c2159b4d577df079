/*
 * Feeds one output file's graph from the frame queue on the stream's worker thread. For each frame
 * FillBuffer pops the queue and stamps the sample, then Deliver sends either that sample or a lent
 * one wrapping the queue's own memory. SetQueue must come before streaming, since FillBuffer fails
 * without a queue. Active creates the lender and Inactive takes it down.
 */
#include "capture/split/PushSourceSplitter.h"

#include "capture/split/DVFrameQueue.h"
#include "dshow/filters/DvDif.h"

#include <cstring>
#include <new>
#include <utility>

namespace {

constexpr LONG kBufferBytes = CDVFrameQueue::kBufferBytes;

bool AudioModeUnknown(const DVINFO& info) { return dvdif::AudioMode(info.dwDVAAuxSrc) == 0x0F; }

} // namespace

CPushPinSplitter::CPushPinSplitter(HRESULT* phr, CPushSourceSplitter* pFilter)
    : CSourceStream("Push Source Pin", phr, pFilter, "Out")
{
    // All bits set makes the audio mode read 0xF, which AudioModeUnknown takes as not learned yet.
    std::memset(&m_learned, 0xFF, sizeof m_learned);
}

// The pin keeps a bare pointer and never deletes the queue, so the queue must outlive the
// streaming.
void CPushPinSplitter::SetQueue(CDVFrameQueue* queue, const DVINFO& info)
{
    CAutoLock lock(&m_pinLock);
    m_pQueue = queue;
    m_dvInfo = info;
}

CPushPinSplitter::~CPushPinSplitter()
{
    if (m_pHeld)
        m_pHeld->Release();
}

DVINFO CPushPinSplitter::GetLearnedDvInfo()
{
    CAutoLock lock(&m_pinLock);
    return m_learned;
}

HRESULT CPushPinSplitter::GetMediaType(CMediaType* pMediaType)
{
    CheckPointer(pMediaType, E_POINTER);
    CAutoLock lock(&m_pinLock);
    pMediaType->InitMediaType();
    pMediaType->SetType(&MEDIATYPE_Interleaved);
    pMediaType->SetSubtype(&MEDIASUBTYPE_dvsd);
    pMediaType->SetFormatType(&FORMAT_DvInfo);
    pMediaType->SetTemporalCompression(FALSE);
    pMediaType->SetSampleSize(1);
    if (!pMediaType->SetFormat(reinterpret_cast<BYTE*>(&m_dvInfo), sizeof m_dvInfo))
        return E_OUTOFMEMORY;
    return S_OK;
}

HRESULT CPushPinSplitter::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest)
{
    CheckPointer(pAlloc, E_POINTER);
    CheckPointer(pRequest, E_POINTER);
    // A buffer count asked for downstream is kept; only the size is forced, and an allocator
    // granting less is refused.
    if (pRequest->cBuffers == 0)
        pRequest->cBuffers = 2;
    pRequest->cbBuffer = kBufferBytes;
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = pAlloc->SetProperties(pRequest, &actual);
    if (FAILED(hr))
        return hr;
    return actual.cbBuffer < kBufferBytes ? E_FAIL : S_OK;
}

HRESULT CPushPinSplitter::FillBuffer(IMediaSample* pSample)
{
    CheckPointer(pSample, E_POINTER);
    CAutoLock lock(&m_pinLock);
    if (!m_pQueue)
        return E_FAIL;
    if (!m_bStarted) {
        m_bStarted = true;
        m_frameSize = m_pQueue->FrameSize();
        m_frameDuration = m_pQueue->FrameDuration();
    }
    // Peeked before Pop takes the frame out of the queue, and repeated for each frame until the
    // audio mode is known.
    if (AudioModeUnknown(m_learned))
        m_pQueue->PeekDvInfo(&m_learned);
    BYTE* data = nullptr;
    pSample->GetPointer(&data);
    if (!data || pSample->GetSize() < m_frameSize)
        return E_FAIL;
    IMediaSample* held = nullptr;
    const int kind = m_pQueue->Pop(data, m_pLender ? &held : nullptr);
    // A sample still held from an earlier call was not delivered; its reference is dropped before
    // the pointer is replaced.
    if (held) {
        if (m_pHeld)
            m_pHeld->Release();
        m_pHeld = held;
    }
    if (kind == DVQueueFrame) {
        // With a duration of 400000, the third frame (m_samples 2) runs from 800000 to 1200000.
        REFERENCE_TIME start = m_samples * m_frameDuration;
        REFERENCE_TIME stop = start + m_frameDuration;
        ++m_samples;
        pSample->SetTime(&start, &stop);
        pSample->SetActualDataLength(m_frameSize);
        pSample->SetSyncPoint(TRUE);
        return S_OK;
    }
    // S_FALSE makes the base class loop send end of stream; the E_FAIL below ends it as an error.
    if (kind == DVQueueNewFileMarker || kind == DVQueueEnd)
        return S_FALSE;
    return E_FAIL;
}

// Takes over the reference FillBuffer left in m_pHeld and gives it up whether or not Lend
// succeeds. The lent sample needs the times copied over, because FillBuffer stamped only pSample.
HRESULT CPushPinSplitter::Deliver(IMediaSample* pSample)
{
    IMediaSample* held = std::exchange(m_pHeld, nullptr);
    if (!held)
        return CSourceStream::Deliver(pSample);
    BYTE* data = nullptr;
    held->GetPointer(&data);
    IMediaSample* pLent = nullptr;
    HRESULT hr = m_pLender->Lend(held, data, held->GetActualDataLength(), &pLent);
    held->Release();
    if (FAILED(hr))
        return hr;
    REFERENCE_TIME start = 0, stop = 0;
    pSample->GetTime(&start, &stop);
    pLent->SetTime(&start, &stop);
    pLent->SetSyncPoint(TRUE);
    hr = CSourceStream::Deliver(pLent);
    pLent->Release();
    return hr;
}

HRESULT CPushPinSplitter::Active()
{
    // As many lent frames out at once as the buffers downstream asked for.
    ALLOCATOR_PROPERTIES props{};
    // Failure here is not fatal: without a lender, FillBuffer offers Pop no place for a held
    // sample and the frame goes out in pSample.
    if (m_pAllocator && SUCCEEDED(m_pAllocator->GetProperties(&props)) && props.cBuffers > 0) {
        HRESULT made = S_OK;
        m_pLender = new (std::nothrow) CSampleLender(props.cBuffers, &made);
        if (m_pLender && (FAILED(made) || FAILED(m_pLender->Commit())))
            m_pLender.Release();
    }
    return CSourceStream::Active();
}

HRESULT CPushPinSplitter::Inactive()
{
    // A delivery waiting for a lent frame to come back is let go.
    if (m_pLender)
        m_pLender->Decommit();
    // The base call waits for the worker thread to end, so the lender and the held sample must be
    // released only after it.
    const HRESULT hr = CSourceStream::Inactive();
    m_pLender.Release();
    if (m_pHeld) {
        m_pHeld->Release();
        m_pHeld = nullptr;
    }
    return hr;
}

CPushSourceSplitter::CPushSourceSplitter(HRESULT* phr)
    : CSource("Push Source", nullptr, CLSID_PushSourceSplitter)
{
    HRESULT hr = S_OK;
    // The base constructor adds the pin to the filter, whose destructor deletes it.
    m_pPin = new (std::nothrow) CPushPinSplitter(&hr, this);
    if (phr)
        *phr = !m_pPin ? E_OUTOFMEMORY : hr;
}
