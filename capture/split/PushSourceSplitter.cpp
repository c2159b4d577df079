#include "capture/split/PushSourceSplitter.h"

#include "capture/split/DVFrameQueue.h"
#include "dshow/filters/DvDif.h"

#include <cstring>

namespace {

constexpr LONG kBufferBytes = CDVFrameQueue::kBufferBytes;

bool AudioModeUnknown(const DVINFO& info) { return dvdif::AudioMode(info.dwDVAAuxSrc) == 0x0F; }

} // namespace

CPushPinSplitter::CPushPinSplitter(HRESULT* phr, CPushSourceSplitter* pFilter)
    : CSourceStream("Push Source Pin", phr, pFilter, "Out")
{
    std::memset(&m_learned, 0xFF, sizeof m_learned);
}

void CPushPinSplitter::SetQueue(CDVFrameQueue* queue, const DVINFO& info)
{
    CAutoLock lock(&m_pinLock);
    m_pQueue = queue;
    m_dvInfo = info;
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
    if (AudioModeUnknown(m_learned))
        m_pQueue->PeekDvInfo(&m_learned);
    BYTE* data = nullptr;
    pSample->GetPointer(&data);
    if (!data || pSample->GetSize() < m_frameSize)
        return E_FAIL;
    const int kind = m_pQueue->Pop(data);
    if (kind == DVQueueFrame) {
        REFERENCE_TIME start = m_samples * m_frameDuration;
        REFERENCE_TIME stop = start + m_frameDuration;
        ++m_samples;
        pSample->SetTime(&start, &stop);
        pSample->SetActualDataLength(m_frameSize);
        pSample->SetSyncPoint(TRUE);
        return S_OK;
    }
    if (kind == DVQueueNewFileMarker || kind == DVQueueEnd)
        return S_FALSE;
    return E_FAIL;
}

CPushSourceSplitter::CPushSourceSplitter(HRESULT* phr)
    : CSource("Push Source", nullptr, CLSID_PushSourceSplitter)
{
    HRESULT hr = S_OK;
    m_pPin = new (std::nothrow) CPushPinSplitter(&hr, this);
    if (phr)
        *phr = !m_pPin ? E_OUTOFMEMORY : hr;
}
