/*
 * Each metadata sample goes through one locked pass in Transform: its header and tags are read,
 * the date is decoded, its byte position is filed under its start time, then the panel is drawn
 * and the GPS feed handled. The setters only store what that pass reads later. New segments,
 * flushes and stops set the sample count back to zero, so the next accepted sample counts as the
 * first and renews the snapshot. Position and snapshot queries take the same table lock as the
 * pass.
 */
#include "avchd/AVCVideoMetaTrans.h"

#include "dshow/base/Errors.h"
#include "dshow/base/Guids.h"
#include "win32/Kernel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

CAVCVideoMetaTrans::CAVCVideoMetaTrans() : CPanelTransformFilter(CLSID_AVCVideoMetaTrans, 400, 800, 4)
{
    m_tags.Clear();
    m_snapshot.tags.Clear();
    m_texts.Settings().dateMode = 0;
    m_texts.Settings().dateValid = false;
    SetPanelLayout();
}

CAVCVideoMetaTrans::~CAVCVideoMetaTrans()
{
    SetNotifyWindow(nullptr);
}

// ---- Settings

void CAVCVideoMetaTrans::SetVideoFormat(int32_t, int32_t height, int32_t rateNum, int32_t rateDen)
{
    // Frame duration in 100 ns units, truncated: 30000/1001 gives 333666 and 25/1 gives 400000.
    // The tests below also accept the rounded-up NTSC values. A zero rate is divided by 1 instead.
    const int64_t d = int64_t(rateDen) * 10000000 / (rateNum == 0 ? 1 : rateNum);
    AvcTextSettings& s = m_texts.Settings();
    s.ntsc = d == 166833 || d == 166834 || d == 333666 || d == 333667;
    s.rateKind = d == 400000 || d == 200000 ? 2 : 4;
    s.linePeriod = AvcLinePeriod(d, height > 700);
}

void CAVCVideoMetaTrans::SetDateSource(int32_t mode, bool valid, int64_t baseTime)
{
    m_texts.Settings().dateMode = mode;
    m_texts.Settings().dateValid = valid;
    m_dateSettings.base = baseTime;
}

void CAVCVideoMetaTrans::SetTimeOffset(bool enable, int32_t years, int32_t months, int32_t days, int32_t hours,
                                       int32_t minutes, int32_t seconds)
{
    const int32_t amounts[6] = {years, months, days, hours, minutes, seconds};
    m_dateSettings.SetAdjustment(enable, amounts);
}

void CAVCVideoMetaTrans::SetDateTimeFormat(int32_t dateOrder, int32_t timeFormat)
{
    m_texts.Settings().dateOrder = dateOrder;
    m_texts.Settings().twelveHour = timeFormat == 2;
    SetPanelLayout();
}

// ---- Streaming

HRESULT CAVCVideoMetaTrans::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    {
        CAutoLock lock(&m_tableLock);
        m_samples = 0;
        // The stored times belong to the old segment and would match wrong positions in the new
        // one.
        m_timeMap.Clear();
    }
    return CTransformFilter::NewSegment(tStart, tStop, dRate);
}

HRESULT CAVCVideoMetaTrans::EndFlush()
{
    {
        CAutoLock lock(&m_tableLock);
        // Only the count restarts here; the time map stays until NewSegment clears it.
        m_samples = 0;
    }
    return CTransformFilter::EndFlush();
}

HRESULT CAVCVideoMetaTrans::StopStreaming()
{
    CAutoLock lock(&m_tableLock);
    m_samples = 0;
    // The snapshot and time map are kept, but GetGpsPositionText now sees an empty table.
    m_tags.Clear();
    return S_OK;
}

void CAVCVideoMetaTrans::DecodeDate()
{
    // Mode and validity live in the text settings, base and adjustment in m_dateSettings, so a
    // merged copy is decoded.
    AvcDateSettings date = m_dateSettings;
    date.mode = m_texts.Settings().dateMode;
    date.sourceValid = m_texts.Settings().dateValid;
    m_dateValid = AvcRecordingDate(date, m_pts90k, m_tags, &m_date);
}

AvcTextFrame CAVCVideoMetaTrans::Frame() const
{
    // Time stamps run modulo 2^33; a frame shown before the origin reads 0.
    constexpr int64_t kWrap = int64_t(1) << 33;
    // The remainder can be negative, hence the added wrap: origin 8589934000 and stamp 408 give
    // 1000. A frame 3003 ticks before the origin lands in the upper half and becomes 0.
    int64_t shown = ((m_pts90k - m_timeOrigin) % kWrap + kWrap) % kWrap;
    if (shown >= kWrap / 2)
        shown = 0;
    return AvcTextFrame{&m_tags, m_dateValid ? &m_date : nullptr, shown, m_pictureType};
}

HRESULT CAVCVideoMetaTrans::Transform(IMediaSample* pIn, IMediaSample* pOut)
{
    CAutoLock lock(&m_tableLock);
    BYTE* in = nullptr;
    pIn->GetPointer(&in);
    const int32_t length = pIn->GetActualDataLength();
    FollowOutputType(pOut);
    REFERENCE_TIME start = 0, stop = 0;
    // S_FALSE keeps the sample from being delivered. Returning before the count rises means
    // preroll never becomes the snapshot.
    if (FAILED(pIn->GetTime(&start, &stop)) || start < 0 || pIn->IsPreroll() == S_OK)
        return S_FALSE;
    if (!in || length < kAvcMetaHeaderBytes)
        return S_FALSE;

    ++m_samples;
    AvcMetaSample head;
    std::memcpy(&head, in, size_t(kAvcMetaHeaderBytes));
    m_pts90k = head.rawPts;
    m_pictureType = head.pictureType;
    ReadAvcSampleTags(in, length, &m_tags);
    DecodeDate();
    if (m_samples == 1) {
        m_snapshot.tags = m_tags;
        m_snapshot.pts90k = m_pts90k;
        m_snapshot.pictureType = m_pictureType;
        // An all-zero date marks a frame whose date could not be decoded.
        m_snapshot.date = m_dateValid ? m_date : SYSTEMTIME{};
    }
    m_timeMap.Add(start, head.position);

    // Taken while m_tableLock is held; code that needs both locks must keep this order to avoid a
    // deadlock.
    CAutoLock notify(&m_notifyLock);
    if (PrepareSurface()) {
        m_gps.Begin();
        DrawPanel();
    }
    DeliverSurface(pOut);
    m_gps.PostOrDrop(m_State, m_samples == 1);
    return S_OK;
}

// ---- Positions

HRESULT CAVCVideoMetaTrans::GetFrameTime(int64_t* position)
{
    CheckPointer(position, E_POINTER);
    CAutoLock lock(&m_tableLock);
    if (m_State != State_Running) {
        *position = m_lastFrameTime;
        return S_OK;
    }
    CRefTime now;
    if (FAILED(StreamTime(now)) || !m_timeMap.TakeAt(now.m_time, position, 10000000)) {
        m_lastFrameTime = *position;
        return S_FALSE;
    }
    m_lastFrameTime = *position;
    return S_OK;
}

// Unlike GetFrameTime, this answers in any filter state and leaves m_lastFrameTime alone.
bool CAVCVideoMetaTrans::AlignToFrameTime(REFERENCE_TIME time, int64_t* position)
{
    CAutoLock lock(&m_tableLock);
    return m_timeMap.At(time, position);
}

size_t CAVCVideoMetaTrans::TimeMapSize()
{
    CAutoLock lock(&m_tableLock);
    return m_timeMap.Size();
}

AvcMetaSnapshot CAVCVideoMetaTrans::Snapshot()
{
    CAutoLock lock(&m_tableLock);
    return m_snapshot;
}

bool CAVCVideoMetaTrans::GetGpsPositionText(std::string* text)
{
    CAutoLock lock(&m_tableLock);
    return text && MdpmPositionText(m_tags, text);
}
