#include "core/ts/TsDemuxOutputPin.h"

#include "core/ts/TsDemultiplexor.h"

#include <algorithm>
#include <cstring>

namespace {

constexpr DWORD kSeekingCaps = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards |
                               AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;

bool IsMediaTime(const GUID* format) { return !format || *format == TIME_FORMAT_MEDIA_TIME; }

} // namespace

TsDemuxOutputPin::TsDemuxOutputPin(TsDemultiplexor* filter, CCritSec* lock, HRESULT* phr, LPCSTR name)
    : CBaseOutputPin("TsDemuxOutputPin", filter, lock, phr, name), m_pDemux(filter)
{
}

TsDemuxOutputPin::~TsDemuxOutputPin()
{
    DeleteOutputQueue();
    ReleasePendingSamples();
}

HRESULT TsDemuxOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IMediaSeeking)
        return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

void TsDemuxOutputPin::SetOutputType(const CMediaType& type, LONG bufferSize, LONG bufferCount)
{
    m_outputType = type;
    m_isVideo = type.majortype == MEDIATYPE_Video;
    m_bufferSize = bufferSize;
    m_bufferCount = bufferCount;
}

HRESULT TsDemuxOutputPin::CreateOutputQueue()
{
    DeleteOutputQueue();
    if (!IsConnected())
        return VFW_E_NOT_CONNECTED;
    HRESULT hr = S_OK;
    // Always a thread of its own; whole batches, or what there is when asked to send.
    auto* queue = new (std::nothrow) COutputQueue(GetConnected(), &hr, FALSE, TRUE, m_queueBatch, TRUE, m_queueBatch);
    if (!queue)
        return E_OUTOFMEMORY;
    if (FAILED(hr)) {
        delete queue;
        return hr;
    }
    m_pQueue = queue;
    return S_OK;
}

void TsDemuxOutputPin::DeleteOutputQueue()
{
    delete m_pQueue;
    m_pQueue = nullptr;
}

HRESULT TsDemuxOutputPin::CheckMediaType(const CMediaType* pmt)
{
    return pmt && *pmt == m_outputType ? S_OK : S_FALSE;
}

HRESULT TsDemuxOutputPin::GetMediaType(int iPosition, CMediaType* pmt)
{
    CheckPointer(pmt, E_POINTER);
    if (iPosition < 0)
        return E_INVALIDARG;
    if (iPosition > 0)
        return VFW_S_NO_MORE_ITEMS;
    *pmt = m_outputType;
    return S_OK;
}

HRESULT TsDemuxOutputPin::SetMediaType(const CMediaType* pmt)
{
    HRESULT hr = CBaseOutputPin::SetMediaType(pmt);
    if (FAILED(hr))
        return hr;
    return *pmt == m_outputType ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT TsDemuxOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest)
{
    CheckPointer(pAlloc, E_POINTER);
    CheckPointer(pRequest, E_POINTER);
    ALLOCATOR_PROPERTIES wanted = *pRequest;
    wanted.cBuffers = m_bufferCount;
    wanted.cbBuffer = m_bufferSize;
    ALLOCATOR_PROPERTIES actual{};
    return pAlloc->SetProperties(&wanted, &actual);
}

HRESULT TsDemuxOutputPin::CompleteConnect(IPin* pReceivePin)
{
    HRESULT hr = CBaseOutputPin::CompleteConnect(pReceivePin);
    if (SUCCEEDED(hr) && m_isVideo)
        m_pDemux->OnVideoPinConnected(this, pReceivePin);
    return hr;
}

HRESULT TsDemuxOutputPin::Active()
{
    HRESULT hr = CBaseOutputPin::Active();
    if (SUCCEEDED(hr) && IsConnected())
        CreateOutputQueue();
    return hr;
}

HRESULT TsDemuxOutputPin::Inactive()
{
    ReleasePendingSamples();
    HRESULT hr = CBaseOutputPin::Inactive();
    DeleteOutputQueue();
    return hr;
}

HRESULT TsDemuxOutputPin::DeliverBeginFlush()
{
    if (m_pQueue)
        m_pQueue->BeginFlush();
    return S_OK;
}

HRESULT TsDemuxOutputPin::DeliverEndFlush()
{
    if (m_pQueue) {
        m_pQueue->EndFlush();
        return S_OK;
    }
    if (!m_Connected)
        return VFW_E_NOT_CONNECTED;
    return m_Connected->EndFlush();
}

void TsDemuxOutputPin::SendSample(IMediaSample* sample)
{
    if (!m_pQueue) {
        sample->Release();
        return;
    }
    m_pQueue->Receive(sample);
    m_pQueue->SendAnyway();
}

IMediaSample* TsDemuxOutputPin::SplitBeforeSend(IMediaSample*) { return nullptr; }

HRESULT TsDemuxOutputPin::DeliverEndOfStream()
{
    if (m_pSample) {
        if (m_pSample->GetActualDataLength() > 0 && m_pQueue) {
            REFERENCE_TIME start = 0, stop = 0;
            if (m_lastDuration > 0 && SUCCEEDED(m_pSample->GetTime(&start, &stop))) {
                stop = start + m_lastDuration;
                m_pSample->SetTime(&start, &stop);
            }
            SendSample(m_pSample);
        } else {
            m_pSample->Release();
        }
        m_pSample = nullptr;
    }
    if (m_pQueue)
        m_pQueue->EOS();
    return S_OK;
}

void TsDemuxOutputPin::ReleasePendingSamples()
{
    if (m_pSample)
        m_pSample->Release();
    if (m_pSecond)
        m_pSecond->Release();
    m_pSample = m_pSecond = nullptr;
}

HRESULT TsDemuxOutputPin::DeliverData(const BYTE* data, LONG length, const REFERENCE_TIME* time,
                                      const REFERENCE_TIME* mediaStart, const REFERENCE_TIME* mediaStop,
                                      bool discontinuity)
{
    if (!IsConnected() || !m_pQueue || m_pDemux->StopRequested())
        return S_FALSE;
    if (time && m_pSample && m_pSample->GetActualDataLength() > 0) {
        if (!m_isVideo) {
            REFERENCE_TIME start = 0, stop = 0;
            if (SUCCEEDED(m_pSample->GetTime(&start, &stop))) {
                stop = *time;
                m_pSample->SetTime(&start, &stop);
                m_lastDuration = *time - start;
            }
            SendSample(m_pSample);
            m_pSample = nullptr;
        } else {
            IMediaSample* second = SplitBeforeSend(m_pSample);
            SendSample(m_pSample);
            m_pSample = nullptr;
            if (second)
                SendSample(second);
        }
    }
    while (length > 0) {
        if (!m_pSample) {
            HRESULT hr = GetDeliveryBuffer(&m_pSample, nullptr, nullptr, 0);
            if (FAILED(hr) || !m_pSample) {
                m_pSample = nullptr;
                return FAILED(hr) ? hr : E_UNEXPECTED;
            }
            if (m_pSample->GetSize() <= 0) {
                m_pSample->Release();
                m_pSample = nullptr;
                return E_UNEXPECTED;
            }
            m_pSample->SetActualDataLength(0);
            if (time) {
                if (mediaStart && mediaStop) {
                    LONGLONG a = *mediaStart, b = *mediaStop;
                    m_pSample->SetMediaTime(&a, &b);
                }
                REFERENCE_TIME start = SampleTime(*time), stop = start + 1;
                m_pSample->SetTime(&start, &stop);
                if (*time < 0 && m_pDemux->PrerollMarking())
                    m_pSample->SetPreroll(TRUE);
            }
            if (discontinuity) {
                m_pSample->SetDiscontinuity(TRUE);
                int64_t start = 0, stop = 0;
                double rate = 1.0;
                m_pDemux->GetTimes(&start, &stop, &rate);
                m_pQueue->NewSegment(start, stop, rate);
                discontinuity = false;
            }
            if (!m_isVideo)
                m_pSample->SetSyncPoint(TRUE);
        }
        BYTE* buffer = nullptr;
        m_pSample->GetPointer(&buffer);
        const LONG used = m_pSample->GetActualDataLength();
        const LONG take = std::min(m_pSample->GetSize() - used, length);
        std::memcpy(buffer + used, data, size_t(take));
        m_pSample->SetActualDataLength(used + take);
        data += take;
        length -= take;
        if (used + take >= m_pSample->GetSize()) {
            SendSample(m_pSample);
            m_pSample = nullptr;
        }
    }
    return S_OK;
}

// ---- IMediaSeeking

bool TsDemuxOutputPin::TakeSeeking()
{
    CAutoLock lock(m_pDemux->SeekingLock());
    TsDemuxOutputPin*& seeking = m_pDemux->SeekingPin();
    if (!seeking)
        seeking = this;
    return seeking == this;
}

HRESULT TsDemuxOutputPin::GetCapabilities(DWORD* pCapabilities)
{
    CheckPointer(pCapabilities, E_POINTER);
    *pCapabilities = kSeekingCaps;
    return S_OK;
}

HRESULT TsDemuxOutputPin::CheckCapabilities(DWORD* pCapabilities)
{
    CheckPointer(pCapabilities, E_POINTER);
    return (*pCapabilities & ~kSeekingCaps) ? S_FALSE : S_OK;
}

HRESULT TsDemuxOutputPin::IsFormatSupported(const GUID* pFormat)
{
    CheckPointer(pFormat, E_POINTER);
    return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT TsDemuxOutputPin::QueryPreferredFormat(GUID* pFormat)
{
    CheckPointer(pFormat, E_POINTER);
    *pFormat = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

HRESULT TsDemuxOutputPin::GetTimeFormat(GUID* pFormat) { return QueryPreferredFormat(pFormat); }

HRESULT TsDemuxOutputPin::IsUsingTimeFormat(const GUID* pFormat)
{
    CheckPointer(pFormat, E_POINTER);
    return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT TsDemuxOutputPin::SetTimeFormat(const GUID* pFormat)
{
    CheckPointer(pFormat, E_POINTER);
    if (*pFormat == TIME_FORMAT_MEDIA_TIME)
        return TakeSeeking() ? S_OK : E_NOTIMPL;
    if (*pFormat == TIME_FORMAT_NONE) {
        CAutoLock lock(m_pDemux->SeekingLock());
        TsDemuxOutputPin*& seeking = m_pDemux->SeekingPin();
        if (!seeking || seeking == this)
            seeking = nullptr;
        return S_OK;
    }
    return E_NOTIMPL;
}

HRESULT TsDemuxOutputPin::GetDuration(LONGLONG* pDuration)
{
    CheckPointer(pDuration, E_POINTER);
    if (!TakeSeeking())
        return E_NOTIMPL;
    *pDuration = m_pDemux->Duration();
    return S_OK;
}

HRESULT TsDemuxOutputPin::GetStopPosition(LONGLONG* pStop)
{
    CheckPointer(pStop, E_POINTER);
    if (!TakeSeeking())
        return E_NOTIMPL;
    *pStop = m_pDemux->StopPosition();
    return S_OK;
}

HRESULT TsDemuxOutputPin::GetCurrentPosition(LONGLONG*) { return E_NOTIMPL; }

HRESULT TsDemuxOutputPin::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                            const GUID* pSourceFormat)
{
    CheckPointer(pTarget, E_POINTER);
    if (!IsMediaTime(pTargetFormat) || !IsMediaTime(pSourceFormat))
        return E_INVALIDARG;
    *pTarget = Source;
    return S_OK;
}

HRESULT TsDemuxOutputPin::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags)
{
    if (!TakeSeeking())
        return S_OK;
    const DWORD currentBits = dwCurrentFlags & AM_SEEKING_PositioningBitsMask;
    const DWORD stopBits = dwStopFlags & AM_SEEKING_PositioningBitsMask;
    if ((currentBits && !pCurrent) || (stopBits && !pStop))
        return E_POINTER;
    const int64_t start = m_pDemux->StartPosition(), stop = m_pDemux->StopPosition();
    int64_t newCurrent = start;
    if (currentBits == AM_SEEKING_AbsolutePositioning || currentBits == AM_SEEKING_IncrementalPositioning)
        newCurrent = *pCurrent;
    else if (currentBits == AM_SEEKING_RelativePositioning)
        newCurrent = start + *pCurrent;
    int64_t newStop = stop;
    if (stopBits == AM_SEEKING_AbsolutePositioning)
        newStop = *pStop;
    else if (stopBits == AM_SEEKING_RelativePositioning)
        newStop = stop + *pStop;
    else if (stopBits == AM_SEEKING_IncrementalPositioning)
        newStop = newCurrent + *pStop;
    if (currentBits)
        return m_pDemux->SeekToPositions(newCurrent, newStop, m_pDemux->Rate());
    if (stopBits)
        return m_pDemux->SetStopTime(newStop);
    return S_FALSE;
}

HRESULT TsDemuxOutputPin::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop)
{
    if (!TakeSeeking())
        return E_NOTIMPL;
    if (pCurrent)
        *pCurrent = m_pDemux->StartPosition();
    if (pStop)
        *pStop = m_pDemux->StopPosition();
    return S_OK;
}

HRESULT TsDemuxOutputPin::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest)
{
    if (!TakeSeeking())
        return E_NOTIMPL;
    if (pEarliest)
        *pEarliest = 0;
    if (pLatest)
        *pLatest = m_pDemux->Duration();
    return S_OK;
}

HRESULT TsDemuxOutputPin::SetRate(double dRate)
{
    if (!TakeSeeking())
        return S_OK;
    return m_pDemux->SetRate(dRate);
}

HRESULT TsDemuxOutputPin::GetRate(double* pdRate)
{
    CheckPointer(pdRate, E_POINTER);
    if (!TakeSeeking())
        return E_NOTIMPL;
    *pdRate = m_pDemux->Rate();
    return S_OK;
}

HRESULT TsDemuxOutputPin::GetPreroll(LONGLONG* pllPreroll)
{
    CheckPointer(pllPreroll, E_POINTER);
    if (!TakeSeeking())
        return E_NOTIMPL;
    *pllPreroll = 0;
    return S_OK;
}
