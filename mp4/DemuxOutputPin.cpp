// The MP4/MOV demultiplexer's output pins: media types, allocators, the thread's lifecycle and
// IMediaSeeking. The push loops are in Mp4PushLoop.cpp and Mp4FrameRecords.cpp.

#include "mp4/Mpeg4Demultiplexor.h"

#include "core/mp4/Mp4FormatHandler.h"
#include "dshow/base/Errors.h"
#include "dshow/base/Guids.h"
#include "win32/Kernel.h"

#include <algorithm>
#include <cstring>

namespace Mpeg4DemuxNamespace {

namespace {

constexpr DWORD kSeekingCaps = AM_SEEKING_CanSeekAbsolute | AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards |
                               AM_SEEKING_CanGetCurrentPos | AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration;
// DecideBufferSize asks for these counts: the first for pins with a track, the second for the pin
// without one.
constexpr int32_t kTrackBuffers = 100;
constexpr int32_t kMetaBuffers = 30;

// A null format stands for the one in use, which here can only be media time.
bool IsMediaTime(const GUID* format) { return !format || *format == TIME_FORMAT_MEDIA_TIME; }

// A PCM WAVEFORMATEX of at least 18 bytes with one 16-bit channel.
WAVEFORMATEX* MonoPcm16(const AM_MEDIA_TYPE& mt)
{
    if (mt.formattype != FORMAT_WaveFormatEx || mt.cbFormat < 18 || !mt.pbFormat)
        return nullptr;
    // Points into mt's own format block, so MakeStereo changes the type in place.
    auto* w = reinterpret_cast<WAVEFORMATEX*>(mt.pbFormat);
    return w->wFormatTag == 1 && w->nChannels == 1 && w->wBitsPerSample == 16 ? w : nullptr;
}

// Two channels of 2 bytes make a block of 4, so 48000 Hz gives 192000 bytes per second.
// SetMediaType does the reverse for the track.
void MakeStereo(WAVEFORMATEX* w)
{
    w->nChannels = 2;
    w->nBlockAlign = 4;
    w->nAvgBytesPerSec = w->nSamplesPerSec * 4;
}

} // namespace

// A null track makes this the metadata pin, and most methods branch on that. The shift from the
// edit list is worked out once here.
DemuxOutputPin::DemuxOutputPin(Mpeg4Demultiplexor* filter, CCritSec* lock, HRESULT* phr, Mp4Track* track,
                               const char* name)
    : CBaseOutputPin("DemuxOutputPin", filter, lock, phr, name), m_demux(filter), m_track(track),
      m_shift(track ? Mp4EditMediaShift(track) : 0)
{
}

// The thread must end first, since it may still be using the held-back samples that are then
// released.
DemuxOutputPin::~DemuxOutputPin()
{
    StopThread();
    ReleaseHeldBack();
}

HRESULT DemuxOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IMediaSeeking)
        return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    return CBaseOutputPin::NonDelegatingQueryInterface(riid, ppv);
}

bool DemuxOutputPin::IsVideo() const { return m_track && m_track->IsVideo(); }

// Makes this pin deliver two mono PCM tracks as one stereo stream, with the second as the right
// channel. It must happen before types and buffers are agreed, because TrackType and
// DecideBufferSize depend on it. The caller must pass a valid second track: only the first one's
// kind is tested here.
bool DemuxOutputPin::JoinSecondTrack(Mp4Track* second)
{
    if (!m_track || m_second || m_track->GetKind() != Mp4KindPcm)
        return false;
    // Both conversion buffers take the larger size, so either track's biggest sample fits. With
    // 4096 and 4000 bytes each gets 4096, and the merged sample may take 8192.
    const int32_t largest = std::max(m_track->Index()->largestSampleSize, second->Index()->largestSampleSize);
    if (largest <= 0)
        return false;
    m_second = second;
    m_convert[0].assign(size_t(largest), 0);
    m_convert[1].assign(size_t(largest), 0);
    m_mergedSize = 2 * largest;
    return true;
}

// Gives the track's type at the index, changed to stereo when a second track is joined.
// GetMediaType and CheckMediaType both use it, so what is offered and what is accepted can't
// differ.
bool DemuxOutputPin::TrackType(int index, CMediaType* pmt) const
{
    AM_MEDIA_TYPE mt{};
    if (!m_track->Format()->GetOutputMediaType(&mt, index))
        return false;
    if (m_second)
        if (WAVEFORMATEX* w = MonoPcm16(mt))
            MakeStereo(w);
    *pmt = mt;
    // The assignment above copied the format block, so the track's copy is freed here.
    FreeMediaType(mt);
    return true;
}

HRESULT DemuxOutputPin::GetMediaType(int iPosition, CMediaType* pmt)
{
    CheckPointer(pmt, E_POINTER);
    if (iPosition < 0)
        return E_INVALIDARG;
    // The metadata pin offers a single type, a plain stream without a format block.
    if (!m_track) {
        if (iPosition > 0)
            return VFW_S_NO_MORE_ITEMS;
        pmt->InitMediaType();
        pmt->SetType(&MEDIATYPE_Stream);
        pmt->SetSubtype(&MEDIASUBTYPE_None);
        pmt->SetFormatType(&FORMAT_None);
        return S_OK;
    }
    return TrackType(iPosition, pmt) ? S_OK : VFW_S_NO_MORE_ITEMS;
}

// Accepts only a type equal to one the pin offers, format block included. The loop ends when
// TrackType has no more; the metadata pin takes whatever it is given.
HRESULT DemuxOutputPin::CheckMediaType(const CMediaType* pmt)
{
    if (!m_track)
        return S_OK;
    if (!pmt)
        return S_FALSE;
    CMediaType offered;
    for (int i = 0; TrackType(i, &offered); ++i)
        if (offered == *pmt)
            return S_OK;
    return S_FALSE;
}

// The base class keeps the agreed type, stereo if joined, while the track's handler is set to the
// mono form it can read.
HRESULT DemuxOutputPin::SetMediaType(const CMediaType* pmt)
{
    HRESULT hr = CBaseOutputPin::SetMediaType(pmt);
    if (FAILED(hr) || !m_track)
        return hr;
    // The track itself knows only its mono type.
    CMediaType own(*pmt);
    // Works on the copy, so the caller's type stays stereo. At 48000 Hz, 4 bytes a block and
    // 192000 a second become 2 and 96000.
    if (m_second && own.formattype == FORMAT_WaveFormatEx && own.cbFormat >= 18) {
        auto* w = reinterpret_cast<WAVEFORMATEX*>(own.pbFormat);
        if (w->wFormatTag == 1 && w->nChannels == 2 && w->wBitsPerSample == 16) {
            w->nChannels = 1;
            w->nBlockAlign = 2;
            w->nAvgBytesPerSec = w->nSamplesPerSec * 2;
        }
    }
    if (!m_track->Format()->SetOutputMediaType(own))
        return VFW_E_TYPE_NOT_ACCEPTED;
    if (m_second) {
        // The right channel's track reads through a handler of its own type.
        AM_MEDIA_TYPE other{};
        if (m_second->Format()->GetOutputMediaType(&other, 0)) {
            m_second->Format()->SetOutputMediaType(other);
            FreeMediaType(other);
        }
    }
    // For AVC1 the dwFlags field holds the size in bytes of the length in front of each NAL unit.
    // The format size is checked first because the block is read as MPEG2VIDEOINFO.
    if (pmt->majortype == MEDIATYPE_Video && pmt->subtype == MEDIASUBTYPE_AVC1 &&
        pmt->formattype == FORMAT_MPEG2Video && pmt->cbFormat >= sizeof(MPEG2VIDEOINFO))
        m_nalLengthSize = int32_t(reinterpret_cast<const MPEG2VIDEOINFO*>(pmt->pbFormat)->dwFlags);
    return S_OK;
}

HRESULT DemuxOutputPin::CompleteConnect(IPin* pReceivePin)
{
    HRESULT hr = CBaseOutputPin::CompleteConnect(pReceivePin);
    // The filter is told only after the base class has completed the connection.
    if (SUCCEEDED(hr))
        m_demux->OnOutputConnected(this, pReceivePin);
    return hr;
}

HRESULT DemuxOutputPin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest)
{
    CheckPointer(pAlloc, E_POINTER);
    CheckPointer(pRequest, E_POINTER);
    // Starts from the downstream pin's request, but buffer count and size are replaced below; its
    // alignment is kept, raised to 1 if it is 0.
    ALLOCATOR_PROPERTIES wanted = *pRequest;
    if (m_track) {
        FormatHandler* handler = m_track->Format()->Handler();
        if (!handler)
            return VFW_E_TYPE_NOT_ACCEPTED;
        wanted.cBuffers = kTrackBuffers;
        // A joined pin needs room for both channels. Otherwise the handler says how large its
        // output can get from the track's largest sample, which may differ from the stored size.
        wanted.cbBuffer = m_second ? m_mergedSize : handler->MaxOutputSize(m_track->Index()->largestSampleSize);
    } else {
        wanted.cBuffers = kMetaBuffers;
        wanted.cbBuffer = kMp4MetaSampleBytes;
    }
    wanted.cbAlign = std::max<LONG>(wanted.cbAlign, 1);
    ALLOCATOR_PROPERTIES actual{};
    return pAlloc->SetProperties(&wanted, &actual);
}

// Does nothing on an unconnected pin or when a thread exists, so repeated calls don't start a
// second one.
void DemuxOutputPin::StartThread()
{
    if (IsConnected() && !m_hThread)
        Start();
}

void DemuxOutputPin::StopThread()
{
    if (m_hThread)
        Stop();
}

HRESULT DemuxOutputPin::Active()
{
    HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr))
        return hr;
    // Comes after the base class has committed the allocator, because the thread needs buffers
    // from it.
    StartThread();
    return hr;
}

// The order lets the thread finish: first the throttle is opened, then the allocator is
// decommitted, and only then is the thread stopped. Stopping it first could leave it waiting in
// one of the two.
HRESULT DemuxOutputPin::Inactive()
{
    if (m_demux->ThrottleMeta) {
        // The flag belongs to the filter, so the first pin to go inactive clears it for the others
        // too. It is cleared before the throttle opens.
        m_demux->ThrottleMeta = false;
        m_demux->OpenThrottle();
    }
    // The allocator's decommit wakes a thread that waits for a buffer.
    HRESULT hr = CBaseOutputPin::Inactive();
    StopThread();
    return hr;
}

HRESULT DemuxOutputPin::Notify(IBaseFilter*, Quality q)
{
    // Quality messages come from downstream on another thread, so the value is stored under the
    // pin's lock.
    CAutoLock lock(&m_pinLock);
    m_lateness = q.Late;
    return S_OK;
}

// Each entry in m_heldBack owns one reference, dropped here without delivering the sample.
void DemuxOutputPin::ReleaseHeldBack()
{
    for (IMediaSample* s : m_heldBack)
        s->Release();
    m_heldBack.clear();
}

// Delivers held-back samples in order until one still has a metadata record pending. With starts
// 0, 400000 and 800000 and the second pending, only the first goes out; the third waits even if
// its record is done, as order must hold. A result other than S_OK also ends the loop and is
// returned, with the remaining samples kept.
HRESULT DemuxOutputPin::DeliverRecordedPictures()
{
    HRESULT hr = S_OK;
    while (hr == S_OK && !m_heldBack.empty()) {
        IMediaSample* s = m_heldBack.front();
        REFERENCE_TIME start = 0, stop = 0;
        s->GetTime(&start, &stop);
        if (m_demux->MetaRecordPending(start))
            break;
        // Taken off the queue before delivery, so the reference is released once whatever Deliver
        // returns.
        m_heldBack.pop_front();
        hr = Deliver(s);
        s->Release();
    }
    return hr;
}

// Empties the queue without asking about pending records and carries on whatever Deliver returns.
void DemuxOutputPin::DeliverHeldBack()
{
    while (!m_heldBack.empty()) {
        IMediaSample* s = m_heldBack.front();
        m_heldBack.pop_front();
        Deliver(s);
        s->Release();
    }
}

// ---- IMediaSeeking

HRESULT DemuxOutputPin::GetCapabilities(DWORD* pCapabilities)
{
    CheckPointer(pCapabilities, E_POINTER);
    *pCapabilities = kSeekingCaps;
    return S_OK;
}

HRESULT DemuxOutputPin::CheckCapabilities(DWORD* pCapabilities)
{
    CheckPointer(pCapabilities, E_POINTER);
    return (*pCapabilities & ~kSeekingCaps) == 0 ? S_OK : S_FALSE;
}

HRESULT DemuxOutputPin::IsFormatSupported(const GUID* pFormat)
{
    // Unlike in ConvertTimeFormat, a null format is not accepted here.
    return pFormat && *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT DemuxOutputPin::QueryPreferredFormat(GUID* pFormat)
{
    CheckPointer(pFormat, E_POINTER);
    *pFormat = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

HRESULT DemuxOutputPin::GetTimeFormat(GUID* pFormat) { return QueryPreferredFormat(pFormat); }

HRESULT DemuxOutputPin::IsUsingTimeFormat(const GUID* pFormat)
{
    return pFormat && *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

// Choosing media time asks the filter for the seeking role and fails if this pin can't have it;
// TIME_FORMAT_NONE hands the role back.
HRESULT DemuxOutputPin::SetTimeFormat(const GUID* pFormat)
{
    CheckPointer(pFormat, E_POINTER);
    if (*pFormat == TIME_FORMAT_MEDIA_TIME)
        return m_demux->TakeSeeking(this) ? S_OK : E_NOTIMPL;
    if (*pFormat == TIME_FORMAT_NONE) {
        m_demux->GiveUpSeeking(this);
        return S_OK;
    }
    return E_NOTIMPL;
}

HRESULT DemuxOutputPin::GetDuration(LONGLONG* pDuration)
{
    CheckPointer(pDuration, E_POINTER);
    *pDuration = m_demux->MovieDuration();
    return S_OK;
}

HRESULT DemuxOutputPin::GetStopPosition(LONGLONG* pStop)
{
    CheckPointer(pStop, E_POINTER);
    int64_t stop = 0;
    m_demux->GetSegment(nullptr, &stop, nullptr);
    *pStop = stop;
    return S_OK;
}

HRESULT DemuxOutputPin::GetCurrentPosition(LONGLONG*) { return E_NOTIMPL; }

HRESULT DemuxOutputPin::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                          const GUID* pSourceFormat)
{
    CheckPointer(pTarget, E_POINTER);
    if (!IsMediaTime(pTargetFormat) || !IsMediaTime(pSourceFormat))
        return E_INVALIDARG;
    *pTarget = Source;
    return S_OK;
}

// Turns the caller's flags into a new start and stop, counted from the current segment, and passes
// them to the filter with the rate unchanged.
HRESULT DemuxOutputPin::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags)
{
    // A graph may send the same seek up through each of its streams. A pin without the seeking
    // role reports success and does nothing, so the filter isn't moved once per pin.
    if (!m_demux->TakeSeeking(this))
        return S_OK;
    int64_t start = 0, stop = 0;
    double rate = 1.0;
    m_demux->GetSegment(&start, &stop, &rate);
    int64_t newStart = start;
    if ((dwCurrentFlags & AM_SEEKING_PositioningBitsMask) == AM_SEEKING_AbsolutePositioning)
        newStart = pCurrent ? *pCurrent : start;
    else if ((dwCurrentFlags & AM_SEEKING_RelativePositioning) && pCurrent)
        newStart = start + *pCurrent;
    int64_t newStop = stop;
    const LONGLONG stopValue = pStop ? *pStop : 0;
    switch (dwStopFlags & AM_SEEKING_PositioningBitsMask) {
    case AM_SEEKING_AbsolutePositioning: newStop = stopValue; break;
    case AM_SEEKING_RelativePositioning: newStop = stop + stopValue; break;
    // Incremental counts from the new start, so it must be worked out after it: a start of 10 s
    // and an increment of 5 s stop at 15 s. Relative counts from the old stop instead.
    case AM_SEEKING_IncrementalPositioning: newStop = newStart + stopValue; break;
    default: break;
    }
    // A new start needs a full seek, which carries the stop along. A change of the stop alone goes
    // to SetStop, and with neither requested the result is S_FALSE.
    if (dwCurrentFlags & AM_SEEKING_PositioningBitsMask)
        return m_demux->Seek(newStart, newStop, rate);
    if (dwStopFlags & AM_SEEKING_PositioningBitsMask)
        return m_demux->SetStop(newStop);
    return S_FALSE;
}

HRESULT DemuxOutputPin::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop)
{
    int64_t start = 0, stop = 0;
    m_demux->GetSegment(&start, &stop, nullptr);
    // The current position given is the segment's start; either pointer may be null.
    if (pCurrent)
        *pCurrent = start;
    if (pStop)
        *pStop = stop;
    return S_OK;
}

HRESULT DemuxOutputPin::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest)
{
    if (pEarliest)
        *pEarliest = 0;
    if (pLatest)
        *pLatest = m_demux->MovieDuration();
    return S_OK;
}

HRESULT DemuxOutputPin::SetRate(double dRate)
{
    // Without the seeking role the rate is ignored, yet the call succeeds.
    if (m_demux->TakeSeeking(this)) {
        int64_t start = 0, stop = 0;
        m_demux->GetSegment(&start, &stop, nullptr);
        m_demux->StoreRate(dRate);
    }
    return S_OK;
}

HRESULT DemuxOutputPin::GetRate(double* pdRate)
{
    CheckPointer(pdRate, E_POINTER);
    m_demux->GetSegment(nullptr, nullptr, pdRate);
    return S_OK;
}

HRESULT DemuxOutputPin::GetPreroll(LONGLONG* pllPreroll)
{
    CheckPointer(pllPreroll, E_POINTER);
    *pllPreroll = 0;
    return S_OK;
}

} // namespace Mpeg4DemuxNamespace

// Finds how far into its media a track starts, in units of 100 ns, from the first edit that shows
// media. Without an edit list, a readable payload or a positive time scale the shift is 0.
int64_t Mp4EditMediaShift(Mp4Track* track)
{
    using namespace Mpeg4DemuxNamespace;
    Atom* box = track && track->TrackBox() ? track->TrackBox()->FindPath({Mp4FourCC("edts"), Mp4FourCC("elst")}) : nullptr;
    // Holds the payload for the whole function, since the range below reads from it.
    AtomPayloadHold elst;
    if (!box || !elst.Hold(box) || track->TimeScale() <= 0)
        return 0;
    const ByteRange el = elst.Payload();
    const uint8_t version = el.U8(0);
    // Version 1 entries have 8-byte duration and media time, version 0 entries 4-byte ones; both
    // add 4 bytes for the rate. Entries begin at byte 8, after version, flags and count.
    const int64_t entry = version == 1 ? 20 : 12;
    const uint32_t count = el.BE32(4);
    // The Fits test ends the loop at the payload's end, even if the count claims more entries.
    for (uint32_t i = 0; i < count && el.Fits(8 + i * entry, entry); ++i) {
        const int64_t at = 8 + i * entry;
        // The 32-bit value is made signed before it is widened; otherwise 0xFFFFFFFF would be
        // 4294967295 and not -1.
        const int64_t media = version == 1 ? int64_t(el.BE64(at + 8)) : int64_t(int32_t(el.BE32(at + 4)));
        // A media time of -1 marks an empty edit, which shows no media, so the next entry decides.
        if (media == -1)
            continue;
        // A media time of 1024 at 12800 ticks per second gives 800000, or 80 ms. Later edits are
        // not looked at.
        return media > 0 ? MulDiv64(media, 10000000, track->TimeScale()) : 0;
    }
    return 0;
}
