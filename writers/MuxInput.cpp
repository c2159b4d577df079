/*
 * Takes samples from one upstream filter and feeds them to a track of the movie. Active fetches
 * the track and Inactive takes it away, so samples are accepted between those two. Receive drops
 * preroll and whatever stream control discards, copies the sample into a ring if upstream has few
 * buffers, and adds it to the track under the filter lock. Separate locks guard the track pointer,
 * the suballocator and the stream control state, as these are reached from both streaming and
 * application threads.
 */
#include "writers/MuxInput.h"

#include "writers/Mpeg4Mux.h"
#include "writers/MuxAllocator.h"
#include "writers/Suballocator.h"
#include "writers/TypeHandlerFactory.h"

namespace Mpeg4MuxNamespace {

MuxInput::MuxInput(Mpeg4Mux* filter, CCritSec* lock, HRESULT* phr, int number, const char* name)
    : CBaseInputPin("MP4 mux input", filter, lock, phr, name), m_mux(filter), m_number(number),
      m_ring(std::make_shared<CopyRing>())
{
}

MuxInput::~MuxInput()
{
    ReleaseSuballocator();
    // This is the pin's own reference, taken in GetAllocator. Others that still hold the allocator
    // keep it alive.
    if (m_muxAllocator)
        m_muxAllocator->Release();
}

HRESULT MuxInput::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IAMStreamControl)
        return GetInterface(static_cast<IAMStreamControl*>(this), ppv);
    if (riid == IID_IMuxInputPin)
        return GetInterface(static_cast<IMuxInputPin*>(this), ppv);
    return CBaseInputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT MuxInput::CheckMediaType(const CMediaType* pmt)
{
    return TypeHandlerAccepts(*pmt) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// The pin proposes no types of its own; upstream has to offer one that CheckMediaType accepts.
HRESULT MuxInput::GetMediaType(int, CMediaType*) { return VFW_S_NO_MORE_ITEMS; }

HRESULT MuxInput::CompleteConnect(IPin* pReceivePin)
{
    HRESULT hr = CBaseInputPin::CompleteConnect(pReceivePin);
    // Reported only once the base class has accepted the connection, since the filter answers by
    // adding another spare pin.
    if (SUCCEEDED(hr))
        m_mux->OnInputConnected(this);
    return hr;
}

HRESULT MuxInput::BreakConnect()
{
    // The filter is told before the base class breaks the connection. The test leaves out calls
    // for a connection that was never made.
    if (IsConnected())
        m_mux->OnInputDisconnected(this);
    return CBaseInputPin::BreakConnect();
}

// Returns a counted copy, so a builder in use on the streaming thread survives when Inactive
// clears the member.
std::shared_ptr<TrackBuilder> MuxInput::Track()
{
    CAutoLock lock(&m_trackLock);
    return m_track;
}

HRESULT MuxInput::Active()
{
    HRESULT hr = CBaseInputPin::Active();
    if (FAILED(hr))
        return hr;
    // Undoes the Abort from the previous Inactive, so the ring is usable before samples arrive.
    m_ring->Resume();
    // Made before m_trackLock is taken, so that lock is held just for the assignment. The track
    // may be null if there is no movie, and Receive then fails.
    std::shared_ptr<TrackBuilder> track = m_mux->MakeTrack(m_mt);
    CAutoLock lock(&m_trackLock);
    m_track = std::move(track);
    return S_OK;
}

HRESULT MuxInput::Inactive()
{
    std::shared_ptr<TrackBuilder> track;
    {
        CAutoLock lock(&m_trackLock);
        // Taking the track out first makes later Receive calls fail at once. GoInactive then runs
        // outside m_trackLock, so a thread calling Track is not held up by it.
        track = std::move(m_track);
        m_track.reset();
    }
    if (track)
        track->GoInactive();
    track.reset();
    HRESULT hr = CBaseInputPin::Inactive();
    bool copying;
    {
        CAutoLock lock(&m_copyLock);
        copying = m_suballocator != nullptr;
    }
    if (copying)
        m_ring->Abort();
    return hr;
}

HRESULT MuxInput::GetAllocator(IMemAllocator** ppAllocator)
{
    CheckPointer(ppAllocator, E_POINTER);
    CAutoLock lock(m_pLock);
    *ppAllocator = nullptr;
    // Created on the first request and reused afterwards, so its frame size comes from the media
    // type of that time.
    if (!m_muxAllocator) {
        LONG minimumFrameSize = 0;
        if (std::unique_ptr<TypeHandler> handler = MakeTypeHandler(m_mt); handler && handler->IsVisual()) {
            // Computed in 64 bits because the product can exceed a LONG: 1920 x 1080 gives
            // 8294400, while 30000 x 30000 gives 3600000000 and becomes 0, which the allocator
            // treats as no size limit.
            const int64_t size = int64_t(handler->FrameWidth()) * handler->FrameHeight() * 4;
            minimumFrameSize = size > 0 && size <= 0x7FFFFFFF ? LONG(size) : 0;
        }
        HRESULT hr = S_OK;
        auto* allocator = new (std::nothrow) MuxAllocator(m_mt, minimumFrameSize, &hr);
        if (!allocator)
            return E_OUTOFMEMORY;
        if (FAILED(hr)) {
            // The new object has no references yet, so it is deleted directly instead of released.
            delete allocator;
            return hr;
        }
        m_muxAllocator = allocator;
        m_muxAllocator->AddRef();
    }
    *ppAllocator = m_muxAllocator;
    // A second reference for the caller, besides the one the pin keeps.
    m_muxAllocator->AddRef();
    return S_OK;
}

void MuxInput::ReleaseSuballocator()
{
    CAutoLock lock(&m_copyLock);
    if (m_suballocator) {
        m_suballocator->Release();
        m_suballocator = nullptr;
    }
}

HRESULT MuxInput::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly)
{
    CheckPointer(pAllocator, E_POINTER);
    ALLOCATOR_PROPERTIES props{};
    pAllocator->GetProperties(&props);
    // The old suballocator goes first, so the pin stops copying if the new allocator has enough
    // buffers or no ring can be set up.
    ReleaseSuballocator();
    // The multiplexer holds samples for a while, and an upstream filter with few buffers could run
    // out of them. Copying lets its buffers go back at once.
    if (props.cBuffers < kFewBuffers) {
        // Room for 100 buffers: 4000 bytes each give 400000. That is raised to the minimum for
        // video or audio if it falls short.
        uint64_t size = uint64_t(props.cbBuffer > 0 ? props.cbBuffer : 0) * 100;
        if (m_mt.majortype == MEDIATYPE_Video && size < kVideoRingMinimum)
            size = kVideoRingMinimum;
        else if (m_mt.majortype == MEDIATYPE_Audio && size < kAudioRingMinimum)
            size = kAudioRingMinimum;
        // The limit is applied last and so wins over the minimums. A limit of zero or less gives
        // size 0, which turns copying off. Being an int, it also keeps the size within 32 bits.
        if (size > uint64_t(m_copyBufferLimit > 0 ? m_copyBufferLimit : 0))
            size = uint64_t(m_copyBufferLimit > 0 ? m_copyBufferLimit : 0);
        // A ring that still holds copies keeps its size, and the pin does not copy.
        if (size && m_ring->Reallocate(uint32_t(size))) {
            HRESULT hr = S_OK;
            auto* sub = new (std::nothrow) Suballocator(m_ring, &hr);
            if (sub && SUCCEEDED(hr)) {
                sub->AddRef();
                CAutoLock lock(&m_copyLock);
                m_suballocator = sub;
            } else {
                delete sub;
            }
        }
    }
    return CBaseInputPin::NotifyAllocator(pAllocator, bReadOnly);
}

bool MuxInput::Copying()
{
    CAutoLock lock(&m_copyLock);
    return m_suballocator != nullptr;
}

// Returns a sample the caller must release, or null if the pin is not copying or the copy could
// not be made.
IMediaSample* MuxInput::CopySample(IMediaSample* sample)
{
    Suballocator* sub;
    {
        CAutoLock lock(&m_copyLock);
        sub = m_suballocator;
        if (!sub)
            return nullptr;
        // The extra reference keeps the suballocator alive should NotifyAllocator replace it
        // during the copy.
        sub->AddRef();
    }
    IMediaSample* copy = nullptr;
    BYTE* data = nullptr;
    sample->GetPointer(&data);
    const LONG length = sample->GetActualDataLength();
    if (data && length >= 0) {
        BYTE* at = m_ring->CopyIn(data, uint32_t(length));
        if (at) {
            m_ring->Hold(at, uint32_t(length));
            m_ring->Consume(at, uint32_t(length));
            copy = sub->MakeSample(at, length);
            if (!copy) {
                // With no sample to own the block, it has to be given back here or its space would
                // stay taken.
                m_ring->Release(at, uint32_t(length));
            } else {
                REFERENCE_TIME start = 0, stop = 0;
                const HRESULT times = sample->GetTime(&start, &stop);
                // S_OK means both times are valid. Another success code means there is a start but
                // no stop time, and on failure the copy stays without times.
                if (times == S_OK)
                    copy->SetTime(&start, &stop);
                else if (SUCCEEDED(times))
                    copy->SetTime(&start, nullptr);
                LONGLONG mediaStart = 0, mediaStop = 0;
                if (sample->GetMediaTime(&mediaStart, &mediaStop) == S_OK)
                    copy->SetMediaTime(&mediaStart, &mediaStop);
                copy->SetSyncPoint(sample->IsSyncPoint() == S_OK);
                copy->SetPreroll(sample->IsPreroll() == S_OK);
                copy->SetDiscontinuity(sample->IsDiscontinuity() == S_OK);
            }
        }
    }
    sub->Release();
    return copy;
}

// Applies the StartAt and StopAt requests to a sample and tells whether to drop it. A sample
// without usable times changes nothing and follows the current state.
bool MuxInput::Discards(IMediaSample* sample, const std::shared_ptr<TrackBuilder>& track)
{
    LONG event = 0;
    DWORD cookie = 0;
    bool discard;
    {
        CAutoLock lock(&m_controlLock);
        REFERENCE_TIME start, stop;
        if (SampleTimes(sample, start, stop)) {
            // The stop looks at the sample's start: with a stop at 10 s, one from 9.9 to 10.1 s is
            // kept whole and one starting at 10 s is dropped. Clearing the flag makes the stop
            // take effect once.
            if (!(m_controlFlags & AM_STREAM_INFO_DISCARDING) && (m_controlFlags & AM_STREAM_INFO_STOP_DEFINED) &&
                start >= m_controlStop) {
                m_controlFlags |= AM_STREAM_INFO_DISCARDING;
                m_controlFlags &= ~DWORD(AM_STREAM_INFO_STOP_DEFINED);
                if (m_stopCookie) {
                    event = EC_STREAM_CONTROL_STOPPED;
                    cookie = m_stopCookie;
                    m_stopCookie = 0;
                }
            }
            // The start looks at the sample's end: with a start at 5 s, one from 4.9 to 5.1 s is
            // let through, and its first 0.1 s is trimmed if the handler can do so. This test
            // follows the stop test, so a sample can end one section and open the next.
            if ((m_controlFlags & AM_STREAM_INFO_DISCARDING) && (m_controlFlags & AM_STREAM_INFO_START_DEFINED) &&
                stop > m_controlStart) {
                m_controlFlags &= ~DWORD(AM_STREAM_INFO_DISCARDING | AM_STREAM_INFO_START_DEFINED);
                event = EC_STREAM_CONTROL_STARTED;
                cookie = m_startCookie;
                m_startCookie = 0;
                if (start < m_controlStart && track->Handler()->CanTrimStart())
                    track->Handler()->TrimStart(sample, m_controlStart);
            }
        }
        discard = (m_controlFlags & AM_STREAM_INFO_DISCARDING) != 0;
    }
    // Sent after m_controlLock is released, so the lock is not held while the event is handled.
    if (event)
        m_mux->NotifyEvent(event, LONG_PTR(static_cast<IPin*>(this)), LONG_PTR(cookie));
    return discard;
}

HRESULT MuxInput::Receive(IMediaSample* pSample)
{
    CheckPointer(pSample, E_POINTER);
    if (pSample->IsPreroll() == S_OK)
        return S_OK;
    HRESULT hr = CBaseInputPin::Receive(pSample);
    // Not just errors end here: S_FALSE from the base class, as during a flush, also means the
    // sample must not be used.
    if (hr != S_OK)
        return hr;
    std::shared_ptr<TrackBuilder> track = Track();
    if (!track)
        return E_FAIL;
    if (Discards(pSample, track))
        return S_OK;
    IMediaSample* copy = nullptr;
    if (Copying()) {
        // Copied before the filter lock is taken, so other pins are not held up by it. A failed
        // copy is an error; the original is not used in its place.
        copy = CopySample(pSample);
        if (!copy)
            return E_FAIL;
    }
    {
        CAutoLock lock(m_mux->FilterLock());
        // The run may have ended while this sample waited.
        track = Track();
        hr = track ? track->AddSample(copy ? copy : pSample) : E_FAIL;
    }
    // Drops the reference from CopySample, whatever AddSample returned.
    if (copy)
        copy->Release();
    return hr;
}

HRESULT MuxInput::EndOfStream()
{
    CAutoLock lock(m_mux->FilterLock());
    std::shared_ptr<TrackBuilder> track = Track();
    // The track's answer decides whether the end goes downstream. The filter lock is taken again
    // inside the call, which is allowed on the same thread.
    if (track && track->EndOfStream())
        m_mux->DeliverEndOfStreamOnce();
    return S_OK;
}

// The flush ends at this pin's track: nothing is passed to the output, and the track discards
// until EndFlush.
HRESULT MuxInput::BeginFlush()
{
    if (std::shared_ptr<TrackBuilder> track = Track())
        track->Discard();
    return S_OK;
}

HRESULT MuxInput::EndFlush()
{
    if (std::shared_ptr<TrackBuilder> track = Track())
        track->EndDiscard();
    return S_OK;
}

HRESULT MuxInput::StartAt(const REFERENCE_TIME* ptStart, DWORD dwCookie)
{
    bool running;
    {
        CAutoLock lock(m_mux->FilterLock());
        // Read under the filter lock, which is released before m_controlLock is taken, so the two
        // are not held together here.
        running = m_mux->IsActive() != FALSE;
    }
    CAutoLock lock(&m_controlLock);
    // Null means start now. MAX_TIME cancels a pending start. Any other time discards samples
    // until one ends after it.
    if (!ptStart) {
        m_controlFlags &= ~DWORD(AM_STREAM_INFO_DISCARDING);
    } else if (*ptStart == MAX_TIME) {
        m_controlFlags &= ~DWORD(AM_STREAM_INFO_START_DEFINED);
        if (running && (m_controlFlags & AM_STREAM_INFO_STOP_DEFINED))
            m_controlFlags &= ~DWORD(AM_STREAM_INFO_DISCARDING);
    } else {
        m_controlFlags |= AM_STREAM_INFO_START_DEFINED | AM_STREAM_INFO_DISCARDING;
        m_controlStart = *ptStart;
        m_startCookie = dwCookie;
        if (std::shared_ptr<TrackBuilder> track = Track())
            track->SetStreamControlStart(*ptStart);
    }
    return S_OK;
}

HRESULT MuxInput::StopAt(const REFERENCE_TIME* ptStop, BOOL bSendExtra, DWORD dwCookie)
{
    CAutoLock lock(&m_controlLock);
    // Null discards from now on, MAX_TIME cancels a pending stop, and any other time waits for a
    // sample that starts at or after it.
    if (!ptStop) {
        m_controlFlags |= AM_STREAM_INFO_DISCARDING;
    } else if (*ptStop == MAX_TIME) {
        m_controlFlags &= ~DWORD(AM_STREAM_INFO_STOP_DEFINED);
    } else {
        m_controlFlags |= AM_STREAM_INFO_STOP_DEFINED;
        if (bSendExtra)
            m_controlFlags |= AM_STREAM_INFO_STOP_SEND_EXTRA;
        m_controlStop = *ptStop;
        m_stopCookie = dwCookie;
    }
    return S_OK;
}

HRESULT MuxInput::GetInfo(AM_STREAM_INFO* pInfo)
{
    CheckPointer(pInfo, E_POINTER);
    // One lock for the five fields, so that times, cookies and flags belong together.
    CAutoLock lock(&m_controlLock);
    pInfo->tStart = m_controlStart;
    pInfo->tStop = m_controlStop;
    pInfo->dwStartCookie = m_startCookie;
    pInfo->dwStopCookie = m_stopCookie;
    pInfo->dwFlags = m_controlFlags;
    return S_OK;
}

HRESULT MuxInput::GetAllocators(IMemAllocator** allocator, IMemAllocator** suballocator)
{
    CheckPointer(allocator, E_POINTER);
    CheckPointer(suballocator, E_POINTER);
    CAutoLock lock(m_pLock);
    // Both arguments are in and out: a pointer passed in is released and replaced, so it must be
    // null or a counted reference. The second comes back null when the pin is not copying.
    if (*allocator)
        (*allocator)->Release();
    *allocator = m_pAllocator;
    if (*allocator)
        (*allocator)->AddRef();
    if (*suballocator)
        (*suballocator)->Release();
    CAutoLock copyLock(&m_copyLock);
    *suballocator = m_suballocator;
    if (*suballocator)
        (*suballocator)->AddRef();
    return S_OK;
}

HRESULT MuxInput::SetCopyBufferLimit(int bytes)
{
    CAutoLock lock(m_pLock);
    // Takes effect at the next NotifyAllocator; a ring already set up keeps its size.
    m_copyBufferLimit = bytes;
    return S_OK;
}

} // namespace Mpeg4MuxNamespace
