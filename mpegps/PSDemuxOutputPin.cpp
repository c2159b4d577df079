#include "mpegps/PSDemuxOutputPin.h"

#include "dshow/Errors.h"
#include "dshow/Guids.h"
#include "mpegps/PSDemultiplexor.h"

#include <algorithm>
#include <cstring>

namespace {

// {212690FB-83E5-4526-8FD7-74478B7939CD}: the platform's DTV-DVD video decoder, which shows samples
// with negative start times unless they are marked preroll.
KOBU_DEFINE_GUID(kDtvDvdVideoDecoder, 0x212690FB, 0x83E5, 0x4526, 0x8F, 0xD7, 0x74, 0x47, 0x8B, 0x79, 0x39, 0xCD);

constexpr DWORD kCapabilities = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards |
                                AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanGetCurrentPos |
                                AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;
static_assert(kCapabilities == 0x3F);

bool IsMediaTime(const GUID* format) { return format && *format == TIME_FORMAT_MEDIA_TIME; }

} // namespace

PSDemuxOutputPin::PSDemuxOutputPin(PSDemultiplexor* filter, CCritSec* lock, HRESULT* phr, LPCSTR name)
    : CBaseOutputPin(name, filter, lock, phr, name), m_pDemux(filter)
{
}

PSDemuxOutputPin::~PSDemuxOutputPin()
{
    DeleteOutputQueue();
    DropPendingSample();
}

HRESULT PSDemuxOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IMediaSeeking)
        return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

void PSDemuxOutputPin::SetOutputType(const CMediaType& type, LONG bufferCount, LONG bufferSize)
{
    m_type = type;
    m_bufferCount = bufferCount;
    m_bufferSize = bufferSize;
}

HRESULT PSDemuxOutputPin::CheckMediaType(const CMediaType* pmt)
{
    return pmt && *pmt == m_type ? S_OK : S_FALSE;
}

HRESULT PSDemuxOutputPin::GetMediaType(int iPosition, CMediaType* pmt)
{
    CheckPointer(pmt, E_POINTER);
    if (iPosition < 0)
        return E_INVALIDARG;
    if (iPosition > 0)
        return VFW_S_NO_MORE_ITEMS;
    *pmt = m_type;
    return S_OK;
}

HRESULT PSDemuxOutputPin::SetMediaType(const CMediaType* pmt)
{
    const HRESULT hr = CBaseOutputPin::SetMediaType(pmt);
    if (FAILED(hr))
        return hr;
    return *pmt == m_type ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT PSDemuxOutputPin::CompleteConnect(IPin* pReceivePin)
{
    const HRESULT hr = CBaseOutputPin::CompleteConnect(pReceivePin);
    if (FAILED(hr) || this != m_pDemux->Pin(PSDemultiplexor::VideoPin))
        return hr;
    PIN_INFO info{};
    if (SUCCEEDED(pReceivePin->QueryPinInfo(&info)) && info.pFilter) {
        CLSID clsid;
        if (SUCCEEDED(info.pFilter->GetClassID(&clsid)))
            m_pDemux->SetNegativeTimePreroll(clsid == kDtvDvdVideoDecoder);
        info.pFilter->Release();
    }
    CAutoLock lock(m_pDemux->SeekingLock());
    m_pDemux->SeekingOwner() = nullptr;
    return hr;
}

HRESULT PSDemuxOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest)
{
    CheckPointer(pAlloc, E_POINTER);
    CheckPointer(pRequest, E_POINTER);
    pRequest->cBuffers = m_bufferCount;
    pRequest->cbBuffer = m_bufferSize;
    ALLOCATOR_PROPERTIES actual{};
    return pAlloc->SetProperties(pRequest, &actual);
}

HRESULT PSDemuxOutputPin::CreateOutputQueue()
{
    if (m_pQueue || !IsConnected())
        return S_OK;
    HRESULT hr = S_OK;
    m_pQueue = new (std::nothrow) COutputQueue(GetConnected(), &hr, FALSE, TRUE, 10, TRUE, 10);
    if (!m_pQueue)
        return E_OUTOFMEMORY;
    if (FAILED(hr)) {
        delete m_pQueue;
        m_pQueue = nullptr;
    }
    return hr;
}

void PSDemuxOutputPin::DeleteOutputQueue()
{
    delete m_pQueue;
    m_pQueue = nullptr;
}

void PSDemuxOutputPin::DropPendingSample()
{
    if (m_pSample) {
        m_pSample->Release();
        m_pSample = nullptr;
    }
}

HRESULT PSDemuxOutputPin::Active()
{
    HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr) || !IsConnected())
        return hr;
    return CreateOutputQueue();
}

HRESULT PSDemuxOutputPin::Inactive()
{
    const HRESULT hr = CBaseOutputPin::Inactive();
    DeleteOutputQueue();
    DropPendingSample();
    return hr;
}

void PSDemuxOutputPin::SendPending()
{
    IMediaSample* sample = m_pSample;
    m_pSample = nullptr;
    if (!sample)
        return;
    if (!m_pQueue) {
        sample->Release();
        return;
    }
    m_pQueue->Receive(sample);
    m_pQueue->SendAnyway();
}

HRESULT PSDemuxOutputPin::DeliverPayload(const BYTE* data, LONG length, const REFERENCE_TIME* time,
                                         bool discontinuity)
{
    if (!IsConnected() || !m_pQueue || m_pDemux->StopRequested())
        return S_FALSE;
    if (time && m_pSample && m_pSample->GetActualDataLength() > 0)
        SendPending();
    bool timePending = time != nullptr;
    while (length > 0) {
        if (!m_pSample) {
            IMediaSample* sample = nullptr;
            const HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
            if (FAILED(hr) || !sample)
                return FAILED(hr) ? hr : E_FAIL;
            sample->SetActualDataLength(0);
            if (timePending) {
                REFERENCE_TIME start = *time, stop = start + 1;
                sample->SetTime(&start, &stop);
                if (start < 0 && m_pDemux->NegativeTimePreroll())
                    sample->SetPreroll(TRUE);
                if (discontinuity) {
                    sample->SetDiscontinuity(TRUE);
                    int64_t segmentStart = 0, segmentStop = 0;
                    double rate = 1.0;
                    m_pDemux->GetTimes(&segmentStart, &segmentStop, &rate);
                    m_pQueue->NewSegment(segmentStart, segmentStop, rate);
                    discontinuity = false;
                }
                timePending = false;
            }
            m_pSample = sample;
        }
        BYTE* buffer = nullptr;
        m_pSample->GetPointer(&buffer);
        const LONG used = m_pSample->GetActualDataLength();
        const LONG room = m_pSample->GetSize() - used;
        const LONG take = std::min(room, length);
        if (take > 0) {
            std::memcpy(buffer + used, data, size_t(take));
            m_pSample->SetActualDataLength(used + take);
            data += take;
            length -= take;
        }
        if (m_pSample->GetActualDataLength() >= m_pSample->GetSize())
            SendPending();
    }
    return S_OK;
}

HRESULT PSDemuxOutputPin::DeliverEndOfStream()
{
    if (m_pSample && m_pSample->GetActualDataLength() > 0)
        SendPending();
    else
        DropPendingSample();
    if (!m_pQueue)
        return S_FALSE;
    m_pQueue->EOS();
    return S_OK;
}

HRESULT PSDemuxOutputPin::DeliverBeginFlush()
{
    if (m_pQueue)
        m_pQueue->BeginFlush();
    return S_OK;
}

HRESULT PSDemuxOutputPin::DeliverEndFlush()
{
    if (m_pQueue) {
        m_pQueue->EndFlush();
        return S_OK;
    }
    IPin* peer = GetConnected();
    return peer ? peer->EndFlush() : VFW_E_NOT_CONNECTED;
}

HRESULT PSDemuxOutputPin::DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    if (m_pQueue)
        m_pQueue->NewSegment(tStart, tStop, dRate);
    return S_OK;
}

// ---- IMediaSeeking: only the owner answers.

bool PSDemuxOutputPin::OwnsSeeking()
{
    CAutoLock lock(m_pDemux->SeekingLock());
    PSDemuxOutputPin*& owner = m_pDemux->SeekingOwner();
    if (!owner)
        owner = this;
    return owner == this;
}

HRESULT PSDemuxOutputPin::GetCapabilities(DWORD* pCapabilities)
{
    CheckPointer(pCapabilities, E_POINTER);
    *pCapabilities = kCapabilities;
    return S_OK;
}

HRESULT PSDemuxOutputPin::CheckCapabilities(DWORD* pCapabilities)
{
    CheckPointer(pCapabilities, E_POINTER);
    return (*pCapabilities & ~kCapabilities) == 0 ? S_OK : S_FALSE;
}

HRESULT PSDemuxOutputPin::IsFormatSupported(const GUID* pFormat) { return IsMediaTime(pFormat) ? S_OK : S_FALSE; }

HRESULT PSDemuxOutputPin::QueryPreferredFormat(GUID* pFormat)
{
    CheckPointer(pFormat, E_POINTER);
    *pFormat = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

HRESULT PSDemuxOutputPin::GetTimeFormat(GUID* pFormat) { return QueryPreferredFormat(pFormat); }

HRESULT PSDemuxOutputPin::IsUsingTimeFormat(const GUID* pFormat) { return IsMediaTime(pFormat) ? S_OK : S_FALSE; }

HRESULT PSDemuxOutputPin::SetTimeFormat(const GUID* pFormat)
{
    CheckPointer(pFormat, E_POINTER);
    if (*pFormat == TIME_FORMAT_MEDIA_TIME)
        return OwnsSeeking() ? S_OK : E_NOTIMPL;
    if (*pFormat == TIME_FORMAT_NONE) {
        CAutoLock lock(m_pDemux->SeekingLock());
        if (m_pDemux->SeekingOwner() == this)
            m_pDemux->SeekingOwner() = nullptr;
        return S_OK;
    }
    return E_NOTIMPL;
}

HRESULT PSDemuxOutputPin::GetDuration(LONGLONG* pDuration)
{
    CheckPointer(pDuration, E_POINTER);
    if (!OwnsSeeking())
        return E_NOTIMPL;
    *pDuration = m_pDemux->FileSize();
    return S_OK;
}

HRESULT PSDemuxOutputPin::GetStopPosition(LONGLONG* pStop)
{
    CheckPointer(pStop, E_POINTER);
    if (!OwnsSeeking())
        return E_NOTIMPL;
    CAutoLock lock(m_pDemux->SeekingLock());
    *pStop = m_pDemux->StopPosition();
    return S_OK;
}

HRESULT PSDemuxOutputPin::GetCurrentPosition(LONGLONG*) { return E_NOTIMPL; }

HRESULT PSDemuxOutputPin::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                            const GUID* pSourceFormat)
{
    CheckPointer(pTarget, E_POINTER);
    if ((pTargetFormat && !IsMediaTime(pTargetFormat)) || (pSourceFormat && !IsMediaTime(pSourceFormat)))
        return E_INVALIDARG;
    *pTarget = Source;
    return S_OK;
}

HRESULT PSDemuxOutputPin::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags)
{
    if (!OwnsSeeking())
        return S_OK;
    const DWORD currentBits = dwCurrentFlags & AM_SEEKING_PositioningBitsMask;
    const DWORD stopBits = dwStopFlags & AM_SEEKING_PositioningBitsMask;
    const int64_t startNow = m_pDemux->StartPosition();
    const int64_t stopNow = m_pDemux->StopPosition();
    int64_t start = startNow;
    if (currentBits == AM_SEEKING_AbsolutePositioning || currentBits == AM_SEEKING_IncrementalPositioning)
        start = pCurrent ? *pCurrent : startNow;
    else if (currentBits == AM_SEEKING_RelativePositioning)
        start = startNow + (pCurrent ? *pCurrent : 0);
    int64_t stop = stopNow;
    if (stopBits == AM_SEEKING_AbsolutePositioning)
        stop = pStop ? *pStop : stopNow;
    else if (stopBits == AM_SEEKING_RelativePositioning)
        stop = stopNow + (pStop ? *pStop : 0);
    else if (stopBits == AM_SEEKING_IncrementalPositioning)
        stop = start + (pStop ? *pStop : 0);
    if (currentBits)
        return m_pDemux->Reposition(start, stop);
    if (stopBits)
        return m_pDemux->SetStopTime(stop);
    return S_FALSE;
}

HRESULT PSDemuxOutputPin::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop)
{
    if (!OwnsSeeking())
        return E_NOTIMPL;
    if (pCurrent)
        *pCurrent = m_pDemux->StartPosition();
    if (pStop)
        *pStop = m_pDemux->StopPosition();
    return S_OK;
}

HRESULT PSDemuxOutputPin::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest)
{
    if (!OwnsSeeking())
        return E_NOTIMPL;
    if (pEarliest)
        *pEarliest = 0;
    if (pLatest)
        *pLatest = m_pDemux->FileSize();
    return S_OK;
}

HRESULT PSDemuxOutputPin::SetRate(double dRate)
{
    if (OwnsSeeking()) {
        CAutoLock lock(m_pDemux->SeekingLock());
        m_pDemux->SetRate(dRate);
    }
    return S_OK;
}

HRESULT PSDemuxOutputPin::GetRate(double* pdRate)
{
    CheckPointer(pdRate, E_POINTER);
    if (!OwnsSeeking())
        return E_NOTIMPL;
    *pdRate = m_pDemux->Rate();
    return S_OK;
}

HRESULT PSDemuxOutputPin::GetPreroll(LONGLONG* pllPreroll)
{
    CheckPointer(pllPreroll, E_POINTER);
    if (!OwnsSeeking())
        return E_NOTIMPL;
    *pllPreroll = 0;
    return S_OK;
}
