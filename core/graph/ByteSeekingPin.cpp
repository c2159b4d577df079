/*
 * Delivers finished samples downstream through a COutputQueue with a thread of its own, and
 * answers IMediaSeeking from the positions the demultiplexer holds. SetOutputType must come before
 * connecting, because type checks and the allocator request read what it stores. The queue is made
 * when a connected pin becomes active and deleted when it goes inactive; flushes and new segments
 * travel through it. Seeking calls that touch positions or rate first go through TakeSeeking,
 * which claims one slot shared by the filter's pins. The accepted format is media time, yet the
 * numbers carried are byte offsets.
 */
#include "core/graph/ByteSeekingPin.h"

#include "core/graph/ByteDemultiplexor.h"

namespace {

constexpr DWORD kSeekingCaps = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards |
                               AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;

// By IMediaSeeking convention a null format means the current one, which here can only be media
// time, so null passes.
bool IsMediaTime(const GUID* format) { return !format || *format == TIME_FORMAT_MEDIA_TIME; }

} // namespace

CByteSeekingOutputPin::CByteSeekingOutputPin(CByteDemultiplexor* filter, CCritSec* lock, HRESULT* phr, LPCSTR name)
    : CBaseOutputPin("CByteSeekingOutputPin", filter, lock, phr, name), m_pDemux(filter)
{
}

CByteSeekingOutputPin::~CByteSeekingOutputPin()
{
    // Deleting the queue ends its thread before the pin's own members go.
    DeleteOutputQueue();
    // Released directly, since a virtual ReleasePendingSamples called here would no longer reach a
    // derived pin's override.
    if (m_pSample)
        m_pSample->Release();
}

void CByteSeekingOutputPin::ReleasePendingSamples()
{
    if (m_pSample)
        m_pSample->Release();
    // Cleared so that a second call, or the destructor, does not release the same reference again.
    m_pSample = nullptr;
}

HRESULT CByteSeekingOutputPin::DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    // Sent through the queue so that the segment keeps its place among the samples already
    // waiting; without a queue it is dropped and still reported as success.
    if (m_pQueue)
        m_pQueue->NewSegment(tStart, tStop, dRate);
    return S_OK;
}

HRESULT CByteSeekingOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IMediaSeeking)
        return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

void CByteSeekingOutputPin::SetOutputType(const CMediaType& type, LONG bufferSize, LONG bufferCount)
{
    m_outputType = type;
    // Decides whether CompleteConnect tells the demultiplexer about the connection.
    m_isVideo = type.majortype == MEDIATYPE_Video;
    m_bufferSize = bufferSize;
    m_bufferCount = bufferCount;
}

HRESULT CByteSeekingOutputPin::CreateOutputQueue()
{
    // Any earlier queue goes first, so a repeated call leaves one queue and one thread.
    DeleteOutputQueue();
    if (!IsConnected())
        return VFW_E_NOT_CONNECTED;
    HRESULT hr = S_OK;
    // Always a thread of its own; whole batches, or what there is when asked to send.
    auto* queue = new (std::nothrow) COutputQueue(GetConnected(), &hr, FALSE, TRUE, m_queueBatch, TRUE, m_queueBatch);
    if (!queue)
        return E_OUTOFMEMORY;
    // The constructor reports failure only through hr; the half-made queue is deleted and m_pQueue
    // stays null, so HasQueue remains false.
    if (FAILED(hr)) {
        delete queue;
        return hr;
    }
    m_pQueue = queue;
    return S_OK;
}

void CByteSeekingOutputPin::DeleteOutputQueue()
{
    delete m_pQueue;
    m_pQueue = nullptr;
}

HRESULT CByteSeekingOutputPin::CheckMediaType(const CMediaType* pmt)
{
    // Anything but S_OK refuses the type. The comparison includes the format block, so the same
    // subtype with other format data is refused too.
    return pmt && *pmt == m_outputType ? S_OK : S_FALSE;
}

HRESULT CByteSeekingOutputPin::GetMediaType(int iPosition, CMediaType* pmt)
{
    CheckPointer(pmt, E_POINTER);
    // Index 0 is the single type; a higher index ends the enumeration, a negative one is an error.
    if (iPosition < 0)
        return E_INVALIDARG;
    if (iPosition > 0)
        return VFW_S_NO_MORE_ITEMS;
    *pmt = m_outputType;
    return S_OK;
}

HRESULT CByteSeekingOutputPin::SetMediaType(const CMediaType* pmt)
{
    HRESULT hr = CBaseOutputPin::SetMediaType(pmt);
    if (FAILED(hr))
        return hr;
    return *pmt == m_outputType ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CByteSeekingOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest)
{
    CheckPointer(pAlloc, E_POINTER);
    CheckPointer(pRequest, E_POINTER);
    // Copied from the downstream request so that its alignment and prefix survive; count and size
    // are replaced by the pin's own.
    ALLOCATOR_PROPERTIES wanted = *pRequest;
    wanted.cBuffers = m_bufferCount;
    wanted.cbBuffer = m_bufferSize;
    ALLOCATOR_PROPERTIES actual{};
    return pAlloc->SetProperties(&wanted, &actual);
}

HRESULT CByteSeekingOutputPin::CompleteConnect(IPin* pReceivePin)
{
    // The base settles the allocator here, so the demultiplexer hears of the video connection only
    // once it has fully succeeded.
    HRESULT hr = CBaseOutputPin::CompleteConnect(pReceivePin);
    if (SUCCEEDED(hr) && m_isVideo)
        m_pDemux->OnVideoPinConnected(this, pReceivePin);
    return hr;
}

HRESULT CByteSeekingOutputPin::Active()
{
    HRESULT hr = CBaseOutputPin::Active();
    // The queue needs the connected pin as its target, so an unconnected pin gets none.
    if (SUCCEEDED(hr) && IsConnected())
        hr = CreateOutputQueue();
    return hr;
}

HRESULT CByteSeekingOutputPin::Inactive()
{
    // The sample being filled is returned first, so that it does not hold a buffer while the base
    // decommits the allocator.
    ReleasePendingSamples();
    HRESULT hr = CBaseOutputPin::Inactive();
    DeleteOutputQueue();
    return hr;
}

HRESULT CByteSeekingOutputPin::DeliverBeginFlush()
{
    // The queue throws away what is waiting and passes the flush on to the connected pin.
    if (m_pQueue)
        m_pQueue->BeginFlush();
    return S_OK;
}

HRESULT CByteSeekingOutputPin::DeliverEndFlush()
{
    if (m_pQueue) {
        m_pQueue->EndFlush();
        return S_OK;
    }
    // When the queue was deleted after the flush began, the end still has to reach the connected
    // pin, or it would go on refusing samples.
    if (!m_Connected)
        return VFW_E_NOT_CONNECTED;
    return m_Connected->EndFlush();
}

void CByteSeekingOutputPin::SendSample(IMediaSample* sample)
{
    // The caller has given up its reference, so without a queue the sample must be released here
    // or its buffer would be lost to the allocator.
    if (!m_pQueue) {
        sample->Release();
        return;
    }
    m_pQueue->Receive(sample);
    // Receive alone waits for a whole batch; with the default of 10, a single sample would sit
    // until nine more came.
    m_pQueue->SendAnyway();
}

bool CByteSeekingOutputPin::TakeSeeking()
{
    // Test and claim happen under one lock, so two pins cannot both find the slot empty. The
    // reference is to the filter's own pointer, so assigning it claims seeking for the whole
    // filter.
    CAutoLock lock(m_pDemux->SeekingLock());
    CByteSeekingOutputPin*& seeking = m_pDemux->SeekingPin();
    if (!seeking)
        seeking = this;
    return seeking == this;
}

HRESULT CByteSeekingOutputPin::GetCapabilities(DWORD* pCapabilities)
{
    CheckPointer(pCapabilities, E_POINTER);
    *pCapabilities = kSeekingCaps;
    return S_OK;
}

HRESULT CByteSeekingOutputPin::CheckCapabilities(DWORD* pCapabilities)
{
    CheckPointer(pCapabilities, E_POINTER);
    // One unsupported bit is enough for S_FALSE.
    return (*pCapabilities & ~kSeekingCaps) ? S_FALSE : S_OK;
}

HRESULT CByteSeekingOutputPin::IsFormatSupported(const GUID* pFormat)
{
    CheckPointer(pFormat, E_POINTER);
    return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT CByteSeekingOutputPin::QueryPreferredFormat(GUID* pFormat)
{
    CheckPointer(pFormat, E_POINTER);
    *pFormat = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

HRESULT CByteSeekingOutputPin::GetTimeFormat(GUID* pFormat) { return QueryPreferredFormat(pFormat); }

HRESULT CByteSeekingOutputPin::IsUsingTimeFormat(const GUID* pFormat)
{
    CheckPointer(pFormat, E_POINTER);
    return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT CByteSeekingOutputPin::SetTimeFormat(const GUID* pFormat)
{
    CheckPointer(pFormat, E_POINTER);
    // Choosing media time claims the slot, and fails when another pin already holds it.
    if (*pFormat == TIME_FORMAT_MEDIA_TIME)
        return TakeSeeking() ? S_OK : E_NOTIMPL;
    if (*pFormat == TIME_FORMAT_NONE) {
        CAutoLock lock(m_pDemux->SeekingLock());
        CByteSeekingOutputPin*& seeking = m_pDemux->SeekingPin();
        // Only the holder gives the slot up, after which the next pin to ask can take it; for
        // other pins the call changes nothing.
        if (!seeking || seeking == this)
            seeking = nullptr;
        return S_OK;
    }
    return E_NOTIMPL;
}

HRESULT CByteSeekingOutputPin::GetDuration(LONGLONG* pDuration)
{
    CheckPointer(pDuration, E_POINTER);
    // Even a query claims a free slot; pins that come later are turned away.
    if (!TakeSeeking())
        return E_NOTIMPL;
    *pDuration = m_pDemux->Duration();
    return S_OK;
}

HRESULT CByteSeekingOutputPin::GetStopPosition(LONGLONG* pStop)
{
    CheckPointer(pStop, E_POINTER);
    if (!TakeSeeking())
        return E_NOTIMPL;
    *pStop = m_pDemux->StopPosition();
    return S_OK;
}

HRESULT CByteSeekingOutputPin::GetCurrentPosition(LONGLONG*) { return E_NOTIMPL; }

HRESULT CByteSeekingOutputPin::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                            const GUID* pSourceFormat)
{
    CheckPointer(pTarget, E_POINTER);
    // With one format on both sides the conversion is the identity.
    if (!IsMediaTime(pTargetFormat) || !IsMediaTime(pSourceFormat))
        return E_INVALIDARG;
    *pTarget = Source;
    return S_OK;
}

HRESULT CByteSeekingOutputPin::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags)
{
    // The graph passes a seek up each stream, so the other pins report success without acting; the
    // file is repositioned once and the seek as a whole does not fail.
    if (!TakeSeeking())
        return S_OK;
    const DWORD currentBits = dwCurrentFlags & AM_SEEKING_PositioningBitsMask;
    const DWORD stopBits = dwStopFlags & AM_SEEKING_PositioningBitsMask;
    // A pointer is required only when its positioning bits ask for a change.
    if ((currentBits && !pCurrent) || (stopBits && !pStop))
        return E_POINTER;
    // Relative moves count from the start last set, not from where the reader has got to.
    const int64_t start = m_pDemux->StartPosition(), stop = m_pDemux->StopPosition();
    int64_t newCurrent = start;
    if (currentBits == AM_SEEKING_AbsolutePositioning || currentBits == AM_SEEKING_IncrementalPositioning)
        newCurrent = *pCurrent;
    else if (currentBits == AM_SEEKING_RelativePositioning)
        newCurrent = start + *pCurrent;
    // An incremental stop counts from the new start, a relative one from the old stop. With start
    // 1000 and stop 5000, a current of +200 relative gives 1200; a stop of 300 incremental then
    // gives 1500, and -500 relative gives 4500.
    int64_t newStop = stop;
    if (stopBits == AM_SEEKING_AbsolutePositioning)
        newStop = *pStop;
    else if (stopBits == AM_SEEKING_RelativePositioning)
        newStop = stop + *pStop;
    else if (stopBits == AM_SEEKING_IncrementalPositioning)
        newStop = newCurrent + *pStop;
    // A new start goes through a full seek that carries the stop along; a stop alone is merely
    // set, and S_FALSE says that nothing changed.
    if (currentBits)
        return m_pDemux->SeekToPositions(newCurrent, newStop, m_pDemux->Rate());
    if (stopBits)
        return m_pDemux->SetStopTime(newStop);
    return S_FALSE;
}

HRESULT CByteSeekingOutputPin::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop)
{
    if (!TakeSeeking())
        return E_NOTIMPL;
    if (pCurrent)
        *pCurrent = m_pDemux->StartPosition();
    if (pStop)
        *pStop = m_pDemux->StopPosition();
    return S_OK;
}

HRESULT CByteSeekingOutputPin::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest)
{
    if (!TakeSeeking())
        return E_NOTIMPL;
    if (pEarliest)
        *pEarliest = 0;
    if (pLatest)
        *pLatest = m_pDemux->Duration();
    return S_OK;
}

HRESULT CByteSeekingOutputPin::SetRate(double dRate)
{
    // Success without effect, for the same reason as in SetPositions.
    if (!TakeSeeking())
        return S_OK;
    return m_pDemux->SetRate(dRate);
}

HRESULT CByteSeekingOutputPin::GetRate(double* pdRate)
{
    CheckPointer(pdRate, E_POINTER);
    if (!TakeSeeking())
        return E_NOTIMPL;
    *pdRate = m_pDemux->Rate();
    return S_OK;
}

HRESULT CByteSeekingOutputPin::GetPreroll(LONGLONG* pllPreroll)
{
    CheckPointer(pllPreroll, E_POINTER);
    if (!TakeSeeking())
        return E_NOTIMPL;
    *pllPreroll = 0;
    return S_OK;
}
