// The output pins of AVIDemultiplexor: their types and buffers, their delivery threads, and the
// seeking through whichever pin claimed it first.

#include "dv/AVIDemultiplexor.h"
#include "dv/AviTimes.h"
#include "dv/DvMetaSample.h"

#include "win32/Kernel.h"

#include <iterator>

// The pin shares the filter's own m_lock as its pin lock, the lock that Seek holds while it stops
// and restarts the threads. The kind is fixed here and picks the delivery loop in ThreadMain.
AVIDemuxOutputPin::AVIDemuxOutputPin(AVIDemultiplexor* pFilter, HRESULT* phr, LPCSTR pName, Kind kind)
    : CBaseOutputPin("AVIDemuxOutputPin", pFilter, &pFilter->m_lock, phr, pName), m_pDemux(pFilter), m_kind(kind)
{
}

// The delivery thread works on this object's members, so it has to be stopped before they are
// destroyed.
AVIDemuxOutputPin::~AVIDemuxOutputPin() { thread::Stop(); }

HRESULT AVIDemuxOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    // The base class does not hand out IMediaSeeking, so the pin answers for it here. Pins of
    // every kind do so; which of them may actually seek is settled later by HoldsSeeking.
    if (riid == IID_IMediaSeeking)
        return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT AVIDemuxOutputPin::Active()
{
    // The base class commits the allocator. That has to come before the thread starts, because the
    // thread asks for delivery buffers and would fail on an uncommitted allocator.
    HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr))
        return hr;
    // A thread that is already running is left alone, so a second activation cannot start another
    // one on the same pin.
    if (IsConnected() && !m_hThread && !Start())
        return E_FAIL;
    return S_OK;
}

HRESULT AVIDemuxOutputPin::Inactive()
{
    // The order matters: the base class decommits the allocator, which makes a GetDeliveryBuffer
    // that is waiting for a free buffer fail. Stopping the thread first could wait on a thread
    // that is itself stuck there.
    HRESULT hr = CBaseOutputPin::Inactive();
    thread::Stop();
    return hr;
}

HRESULT AVIDemuxOutputPin::CheckMediaType(const CMediaType* pmt)
{
    CheckPointer(pmt, E_POINTER);
    // The pin accepts just the one type it offers, format block included. Base class callers take
    // S_FALSE as a refusal, since they test for S_OK.
    return *pmt == m_mtPin ? S_OK : S_FALSE;
}

HRESULT AVIDemuxOutputPin::SetMediaType(const CMediaType* pmt)
{
    HRESULT hr = CBaseOutputPin::SetMediaType(pmt);
    if (FAILED(hr))
        return hr;
    return *pmt == m_mtPin ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT AVIDemuxOutputPin::GetMediaType(int iPosition, CMediaType* pMediaType)
{
    CheckPointer(pMediaType, E_POINTER);
    if (iPosition < 0)
        return E_INVALIDARG;
    // There is a single type at position 0; any higher position ends the enumeration with a
    // success code, not an error.
    if (iPosition > 0)
        return VFW_S_NO_MORE_ITEMS;
    *pMediaType = m_mtPin;
    return S_OK;
}

HRESULT AVIDemuxOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest)
{
    CheckPointer(pAlloc, E_POINTER);
    CheckPointer(pRequest, E_POINTER);
    // Whatever the downstream pin put into the request is overwritten. The size a sample really
    // has is read again in DeliverStream and passed to ReadChunk with the size of the chunk.
    pRequest->cBuffers = 6;
    pRequest->cbBuffer = m_lBufferSize;
    pRequest->cbAlign = 1;
    pRequest->cbPrefix = 0;
    ALLOCATOR_PROPERTIES actual{};
    return pAlloc->SetProperties(pRequest, &actual);
}

// ---------------------------------------------------------------------------------------------
// Delivery

DWORD AVIDemuxOutputPin::ThreadMain()
{
    if (!IsConnected())
        return 0;
    // Video and audio read chunks through the index, while the meta pin has no index of its own
    // and lives on the records that the video thread queues.
    return m_kind == MetaPin ? DeliverMeta() : DeliverStream();
}

// Runs one segment from its starting entry to the stop time or the stop event. The entry is found
// first, then each pass sends one index entry, with times counted from the segment start.
DWORD AVIDemuxOutputPin::DeliverStream()
{
    AVIDemultiplexor* const f = m_pDemux;
    // The segment is copied once. A stop time or rate set while this loop runs does not reach it
    // and counts from the next start of the thread.
    const AVIDemultiplexor::Segment seg = f->GetSegment();
    DeliverNewSegment(seg.current, seg.stop, seg.rate);

    const bool video = m_kind == VideoPin;
    const AviStreamIndex& stream = f->m_streams[video ? 0 : 1];
    const auto& map = stream.map;
    // Records are built only if the meta pin is connected when the run begins; otherwise nobody
    // would take them from the queue.
    const bool meta = video && f->m_pMetaPin && f->m_pMetaPin->IsConnected();
    bool lastQueued = false;
    // Each way out from here on returns through this lambda, so the end of stream is delivered for
    // an empty index, a start past the end, a failure or a stop request alike.
    auto finish = [&] {
        // The "Meta" pin learns that the run is over even when no frame said so.
        if (meta && !lastQueued) {
            auto* end = new (std::nothrow) DvMetaRecord;
            if (end) {
                end->endOnly = true;
                // The queue owns a record once Push succeeds; after a failed Push it still belongs
                // to the caller and must be deleted here.
                if (!f->m_metaQueue.Push(end))
                    delete end;
            }
        }
        DeliverEndOfStream();
        return DWORD(0);
    };
    if (map.empty())
        return finish();

    // The starting entry and the time of its first sample relative to the segment start.
    int64_t t = seg.current;
    auto it = map.end();
    int64_t d = 0;
    DWORD phase = 0;
    if (video) {
        // The lookup is exact, so the current position must be the time of an index entry. Seek
        // sees to that by moving it to a frame start; a time between two frames would end the run
        // with no sample.
        it = t >= stream.duration ? std::prev(map.end()) : map.find(t);
        if (it == map.end())
            return finish();
    } else {
        // Audio index times count from the start of the stream, not of the file. With an audio
        // start of 400000 and a segment at 0, t becomes -400000, the first entry is taken and its
        // d of 400000 delays the sample by that much.
        if (f->m_rtAudioStart > 0)
            t -= f->m_rtAudioStart;
        if (t >= stream.duration)
            return finish();
        // This finds the last entry at or before t, or the first entry if t lies before them all.
        it = map.upper_bound(t);
        if (it != map.begin())
            --it;
        d = it->first - t;
        if (d < 0) {
            // Entry times are rounded to 100 ns: a whole number of samples may come out a hair short.
            const double sample = 10000000.0 / f->m_audioRate;
            // The run begins inside a chunk, so whole samples are skipped. At 48000 Hz with 4-byte
            // blocks and d = -1000, 1000 / 208.33 is 4.8, so k is 4, 16 bytes are skipped and d
            // becomes -1000 + 833 = -167.
            const int64_t k = TruncTime(double(-d) / sample + 0.01);
            const int64_t skip = k * f->AudioBlockAlign();
            phase = skip > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<DWORD>(skip);
            d += TruncTime(double(k) * 10000000.0 / f->m_audioRate);
        }
    }
    // A run cannot open on a dropped entry, so it goes back to the nearest one with data. For
    // video at 25 fps with the frame at 800000 dropped, the frame at 400000 is sent first, stamped
    // -400000 to 0. If nothing earlier has data, the first entry is taken and the loop moves
    // forward from it.
    if (it->second.offset < 0) {
        auto back = it;
        while (back != map.begin() && back->second.offset < 0)
            --back;
        d += back->first - t;
        it = back;
    }

    bool first = true;
    // The event is polled without waiting, so a stop request is noticed between two samples.
    while (WaitForSingleObject(m_hStopEvent, 0) != WAIT_OBJECT_0) {
        const auto next = std::next(it);
        const int64_t dNext = (next == map.end() ? stream.duration : next->first) - t;
        // The stop time is exclusive and checked against the next entry, so the current one is
        // still sent whole. A stop at or before the start therefore still gives one entry.
        const bool ended = next == map.end() || next->first >= seg.stop;
        if (it->second.offset < 0) {
            // A dropped frame gives no sample; the next one keeps its own time.
            it = next;
            d = dNext;
            if (ended)
                break;
            continue;
        }
        IMediaSample* pSample = nullptr;
        if (FAILED(GetDeliveryBuffer(&pSample, nullptr, nullptr, 0)))
            break;
        BYTE* data = nullptr;
        pSample->GetPointer(&data);
        const DWORD got = f->ReadChunk(it->second.offset, phase, data, static_cast<DWORD>(pSample->GetSize()),
                                       static_cast<DWORD>(it->second.size));
        // Turns the rounded entry time back into a frame number: at 25 fps, 800000 gives 2. For
        // audio it is the number of the video frame at that time.
        const LONGLONG frame = RoundTime(double(it->first) * f->m_frameRate / 10000000.0);
        f->CountChunk(video, frame, got != 0);
        if (got == 0) {
            // A chunk whose data is not there is left out as a dropped one is; its owner is told.
            pSample->Release();
            it = next;
            d = dNext;
            phase = 0;
            if (ended)
                break;
            continue;
        }
        pSample->SetActualDataLength(static_cast<LONG>(got));
        // Each DV frame decodes without its neighbours, and so does each block of audio, so a
        // decoder may start at any sample.
        pSample->SetSyncPoint(TRUE);
        if (first)
            pSample->SetDiscontinuity(TRUE);
        first = false;
        if (video) {
            LONGLONG mediaStart = frame, frameEnd = frame + 1;
            pSample->SetMediaTime(&mediaStart, &frameEnd);
        }
        // Times are scaled by the rate: at rate 2 the span 400000 to 800000 is stamped 200000 to
        // 400000. The start is the previous entry's dNext, so consecutive entries join without
        // gaps.
        REFERENCE_TIME start = TruncTime(double(d) / seg.rate), stop = TruncTime(double(dNext) / seg.rate);
        pSample->SetTime(&start, &stop);
        if (meta) {
            // The record is made from the sample's data, so this has to happen before the sample
            // is delivered and released, after which its buffer may be reused.
            DvMetaRecord* record = BuildDvMetaRecord(pSample, ended);
            if (record && !f->m_metaQueue.Push(record))
                delete record;
            else if (record && ended)
                lastQueued = true;
        }
        const HRESULT hr = Deliver(pSample);
        pSample->Release();
        // S_FALSE, by which the downstream pin asks for no more data, ends the video run just as
        // an error does. The audio loop does not look at the result.
        if (video && hr != S_OK)
            break;
        d = dNext;
        phase = 0;
        it = next;
        if (ended)
            break;
    }
    return finish();
}

// Turns queued records into samples until one marks the end. Each record taken from the queue
// belongs to this loop, which deletes it on every path.
DWORD AVIDemuxOutputPin::DeliverMeta()
{
    AVIDemultiplexor* const f = m_pDemux;
    const AVIDemultiplexor::Segment seg = f->GetSegment();
    DeliverNewSegment(seg.current, seg.stop, seg.rate);
    while (WaitForSingleObject(m_hStopEvent, 0) != WAIT_OBJECT_0) {
        auto* record = static_cast<DvMetaRecord*>(f->m_metaQueue.Pop());
        // This exit alone sends no end of stream, because the run was interrupted and has not
        // ended.
        if (!record)
            return 0;   // flushed: a seek or a stop follows
        if (record->endOnly) {
            delete record;
            break;
        }
        IMediaSample* pSample = nullptr;
        if (FAILED(GetDeliveryBuffer(&pSample, nullptr, nullptr, 0))) {
            delete record;
            break;
        }
        FillDvMetaSample(pSample, *record);
        // The flag is copied because the record is gone by the time the delivery result is known.
        const bool last = record->lastFrame != 0;
        delete record;
        const HRESULT hr = Deliver(pSample);
        pSample->Release();
        if (hr != S_OK || last)
            break;
    }
    DeliverEndOfStream();
    return 0;
}

// ---------------------------------------------------------------------------------------------
// IMediaSeeking

namespace {
constexpr DWORD kCapabilities = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards |
                                AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;
} // namespace

// Asking is also claiming: the first pin to call any method that checks this becomes the seeking
// pin, even through a mere GetDuration. On the other pins the getters then give E_NOTIMPL, while
// SetPositions and SetRate report success and do nothing, so a seek sent to all pins is carried
// out once.
bool AVIDemuxOutputPin::HoldsSeeking() { return m_pDemux->ClaimSeeking(this); }

HRESULT AVIDemuxOutputPin::GetCapabilities(DWORD* pCapabilities)
{
    CheckPointer(pCapabilities, E_POINTER);
    *pCapabilities = kCapabilities;
    return S_OK;
}

HRESULT AVIDemuxOutputPin::CheckCapabilities(DWORD* pCapabilities)
{
    CheckPointer(pCapabilities, E_POINTER);
    return (*pCapabilities & ~kCapabilities) == 0 ? S_OK : S_FALSE;
}

HRESULT AVIDemuxOutputPin::IsFormatSupported(const GUID* pFormat)
{
    CheckPointer(pFormat, E_POINTER);
    return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT AVIDemuxOutputPin::QueryPreferredFormat(GUID* pFormat)
{
    CheckPointer(pFormat, E_POINTER);
    *pFormat = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

HRESULT AVIDemuxOutputPin::GetTimeFormat(GUID* pFormat)
{
    CheckPointer(pFormat, E_POINTER);
    *pFormat = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

HRESULT AVIDemuxOutputPin::IsUsingTimeFormat(const GUID* pFormat)
{
    CheckPointer(pFormat, E_POINTER);
    return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT AVIDemuxOutputPin::SetTimeFormat(const GUID* pFormat)
{
    CheckPointer(pFormat, E_POINTER);
    // This must come before HoldsSeeking, which would claim seeking for a pin that only wants to
    // give it up.
    if (*pFormat == TIME_FORMAT_NONE) {
        m_pDemux->ReleaseSeeking(this);
        return S_OK;
    }
    if (!HoldsSeeking())
        return E_NOTIMPL;
    return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : E_NOTIMPL;
}

HRESULT AVIDemuxOutputPin::GetDuration(LONGLONG* pDuration)
{
    CheckPointer(pDuration, E_POINTER);
    if (!HoldsSeeking())
        return E_NOTIMPL;
    *pDuration = m_pDemux->GetSegment().duration;
    return S_OK;
}

HRESULT AVIDemuxOutputPin::GetStopPosition(LONGLONG* pStop)
{
    CheckPointer(pStop, E_POINTER);
    if (!HoldsSeeking())
        return E_NOTIMPL;
    *pStop = m_pDemux->GetSegment().stop;
    return S_OK;
}

HRESULT AVIDemuxOutputPin::GetCurrentPosition(LONGLONG*) { return E_NOTIMPL; }

HRESULT AVIDemuxOutputPin::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                             const GUID* pSourceFormat)
{
    CheckPointer(pTarget, E_POINTER);
    // A null format stands for the current one, which can only be media time, so the conversion is
    // a plain copy.
    const bool target = !pTargetFormat || *pTargetFormat == TIME_FORMAT_MEDIA_TIME;
    const bool source = !pSourceFormat || *pSourceFormat == TIME_FORMAT_MEDIA_TIME;
    if (!target || !source)
        return E_INVALIDARG;
    *pTarget = Source;
    return S_OK;
}

HRESULT AVIDemuxOutputPin::SetPositions(LONGLONG* pCurrent, DWORD CurrentFlags, LONGLONG* pStop, DWORD StopFlags)
{
    if (!HoldsSeeking())
        return S_OK;
    // The mask strips modifier flags and leaves the positioning mode. With no mode set, the
    // matching pointer is not read and may be null.
    const DWORD currentBits = CurrentFlags & AM_SEEKING_PositioningBitsMask;
    const DWORD stopBits = StopFlags & AM_SEEKING_PositioningBitsMask;
    if (currentBits)
        CheckPointer(pCurrent, E_POINTER);
    if (stopBits)
        CheckPointer(pStop, E_POINTER);
    const AVIDemultiplexor::Segment seg = m_pDemux->GetSegment();
    LONGLONG current = seg.current;
    if (currentBits & AM_SEEKING_AbsolutePositioning)
        current = *pCurrent;
    else if (currentBits & AM_SEEKING_RelativePositioning)
        current = seg.current + *pCurrent;
    LONGLONG stop = seg.stop;
    if (stopBits & AM_SEEKING_AbsolutePositioning)
        stop = *pStop;
    else if (stopBits & AM_SEEKING_RelativePositioning)
        stop = current + *pStop;
    // A new current position needs the full flush and restart in Seek, which takes the stop time
    // along. A stop time alone is merely stored, without touching the running threads.
    if (currentBits)
        return m_pDemux->Seek(current, stop);
    if (stopBits) {
        m_pDemux->SetStop(stop);
        return S_OK;
    }
    return S_FALSE;
}

HRESULT AVIDemuxOutputPin::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop)
{
    if (!HoldsSeeking())
        return E_NOTIMPL;
    const AVIDemultiplexor::Segment seg = m_pDemux->GetSegment();
    if (pCurrent)
        *pCurrent = seg.current;
    if (pStop)
        *pStop = seg.stop;
    return S_OK;
}

HRESULT AVIDemuxOutputPin::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest)
{
    if (!HoldsSeeking())
        return E_NOTIMPL;
    if (pEarliest)
        *pEarliest = 0;
    if (pLatest)
        *pLatest = m_pDemux->GetSegment().duration;
    return S_OK;
}

HRESULT AVIDemuxOutputPin::SetRate(double dRate)
{
    if (!HoldsSeeking())
        return S_OK;
    // Time stamps are divided by the rate.
    if (!(dRate > 0))
        return E_INVALIDARG;
    m_pDemux->SetRate(dRate);
    return S_OK;
}

HRESULT AVIDemuxOutputPin::GetRate(double* pdRate)
{
    CheckPointer(pdRate, E_POINTER);
    if (!HoldsSeeking())
        return E_NOTIMPL;
    *pdRate = m_pDemux->GetSegment().rate;
    return S_OK;
}

HRESULT AVIDemuxOutputPin::GetPreroll(LONGLONG* pllPreroll)
{
    CheckPointer(pllPreroll, E_POINTER);
    if (!HoldsSeeking())
        return E_NOTIMPL;
    *pllPreroll = 0;
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// The filter's side of seeking

AVIDemultiplexor::Segment AVIDemultiplexor::GetSegment()
{
    // The four values are read under one lock, so a run cannot pair the start of one seek with the
    // stop of another.
    CAutoLock lock(&m_segmentLock);
    return Segment{m_rtCurrent, m_rtStop, m_dRate, m_rtDuration};
}

bool AVIDemultiplexor::ClaimSeeking(AVIDemuxOutputPin* pPin)
{
    CAutoLock lock(&m_seekingLock);
    if (!m_pSeekingPin)
        m_pSeekingPin = pPin;
    return m_pSeekingPin == pPin;
}

void AVIDemultiplexor::ReleaseSeeking(AVIDemuxOutputPin* pPin)
{
    CAutoLock lock(&m_seekingLock);
    // A pin that does not hold the claim changes nothing here.
    if (m_pSeekingPin == pPin)
        m_pSeekingPin = nullptr;
}

void AVIDemultiplexor::SetStop(REFERENCE_TIME stop)
{
    CAutoLock lock(&m_segmentLock);
    m_rtStop = stop;
}

void AVIDemultiplexor::SetRate(double rate)
{
    CAutoLock lock(&m_segmentLock);
    m_dRate = rate;
}

// Stops all delivery, moves the segment to a frame start and starts the threads again if the
// filter was active. On a stopped filter only the segment changes, and the threads pick it up when
// the pins become active.
HRESULT AVIDemultiplexor::Seek(REFERENCE_TIME position, REFERENCE_TIME stop)
{
    // Serialised with the state changes, which take the same lock.
    CAutoLock lock(&m_lock);
    AVIDemuxOutputPin* const order[3] = {m_pVideoPin, m_pAudioPin, m_pMetaPin};
    std::vector<AVIDemuxOutputPin*> connected;
    for (AVIDemuxOutputPin* pPin : order)
        if (pPin && pPin->IsConnected())
            connected.push_back(pPin);
    const bool active = m_State != State_Stopped;
    if (active) {
        // The flush frees threads blocked in a downstream Deliver, and flushing the queue frees
        // the meta thread. Only then can the threads be stopped without a deadlock.
        for (AVIDemuxOutputPin* pPin : connected)
            pPin->DeliverBeginFlush();
        m_metaQueue.Flush();
        for (AVIDemuxOutputPin* pPin : connected)
            pPin->thread::Stop();
        // With no thread left to push or pop, the old records can be deleted and the queue
        // reopened. Ending the flush comes last, so that no sample of the old position gets
        // through after it.
        DeleteQueuedRecords();
        m_metaQueue.Reset();
        for (AVIDemuxOutputPin* pPin : connected)
            pPin->DeliverEndFlush();
    }
    {
        // Taken only now because a starting thread needs this lock in GetSegment; holding it while
        // stopping the threads could block both sides.
        CAutoLock segment(&m_segmentLock);
        const auto& map = m_streams[0].map;
        position = std::min(position, m_rtDuration);
        if (!map.empty()) {
            if (position < m_streams[0].duration) {
                // Moves back to the start of the frame that contains the position: at 25 fps,
                // 1000000 becomes 800000. A negative position gives the first frame.
                auto it = map.upper_bound(position);
                if (it != map.begin())
                    --it;
                m_rtCurrent = it->first;
            } else {
                // At or past the end: the last frame, not wherever the last run began.
                m_rtCurrent = std::prev(map.end())->first;
            }
            m_rtStop = stop;
        }
    }
    if (active) {
        for (AVIDemuxOutputPin* pPin : {m_pAudioPin, m_pVideoPin, m_pMetaPin})
            if (pPin && pPin->IsConnected())
                pPin->Start();
    }
    return S_OK;
}
