/*
 * Renders one picture of text for each timed metadata sample it accepts. Transform is the centre:
 * under m_streamLock it notes the position, counts the picture, has ReadMetaSample unpack the
 * sample and DecodeDate choose the date, then draws and delivers the surface. The order matters,
 * because DecodeDate uses the record and the m_pts90k set just before it, and the snapshot is
 * taken while the counter stands at 1. The position and snapshot queries take the same lock and
 * read what Transform left behind. Resetting the counter makes the next accepted picture the first
 * one again.
 */
#include "mpegps/PSVideoMetaTrans.h"

#include "core/base/DateAdjust.h"
#include "core/base/ValueHelpers.h"
#include "dshow/base/Errors.h"
#include "dshow/base/Guids.h"
#include "mpegps/AriDataRecord.h"
#include "win32/Kernel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

// Durations are in 100 ns units: code 3 gives 400000, which is 40 ms or 25 pictures a second. Code
// 4 and unknown codes share the default, so the result is never zero.
int64_t FrameDurationOf(int32_t frameRateCode)
{
    switch (frameRateCode) {
    case 1: return 417083;
    case 2: return 416666;
    case 3: return 400000;
    case 5: return 333333;
    case 6: return 200000;
    case 7: return 166833;
    case 8: return 166666;
    default: return 333666;
    }
}

} // namespace

CPSVideoMetaTrans::CPSVideoMetaTrans() : CPanelTransformFilter(CLSID_PSVideoMetaTrans, 384, 768, 12)
{
    m_texts.Settings().dateSource = PsDateCamera;
    UpdatePanelLayout();
}

CPSVideoMetaTrans::~CPSVideoMetaTrans()
{
    SetNotifyWindow(nullptr);
}

// ---- Media types

HRESULT CPSVideoMetaTrans::CheckInputType(const CMediaType* mtIn)
{
    return mtIn && *mtIn->Type() == MEDIATYPE_Stream ? S_OK : E_FAIL;
}

HRESULT CPSVideoMetaTrans::CheckTransform(const CMediaType*, const CMediaType* mtOut)
{
    if (!mtOut || *mtOut->Type() != MEDIATYPE_Video || *mtOut->Subtype() != MEDIASUBTYPE_RGB32)
        return VFW_E_TYPE_NOT_ACCEPTED;
    const BITMAPINFOHEADER* bmi = VideoBitmapHeader(*mtOut);
    // The bitmap may be wider than the panel but not narrower, while the height must match
    // exactly. Comparing magnitudes accepts bottom-up (positive) and top-down (negative) bitmaps
    // alike.
    if (!bmi || bmi->biWidth < m_panelWidth || std::abs(bmi->biHeight) != std::abs(m_panelHeight))
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

// ---- Settings

void CPSVideoMetaTrans::SetDateSource(int32_t mode, bool valid, int64_t baseTime, const JpegExifValues* thm)
{
    PsTextSettings& s = m_texts.Settings();
    s.dateSource = mode;
    s.dateSourceValid = valid;
    m_baseTime = baseTime;
    // The THM values are replaced only for that source; otherwise those of an earlier call stay in
    // the settings.
    if (mode == PsDateThm && thm)
        s.thm = *thm;
}

void CPSVideoMetaTrans::SetTimeOffset(bool enable, int32_t years, int32_t months, int32_t days, int32_t hours,
                                      int32_t minutes, int32_t seconds)
{
    const int32_t amounts[6] = {years, months, days, hours, minutes, seconds};
    std::copy(amounts, amounts + 6, m_adjustment);
    // An enabled offset of six zeros counts as none, so DecodeDate skips the date arithmetic.
    m_adjust = enable && std::any_of(amounts, amounts + 6, [](int32_t v) { return v != 0; });
}

void CPSVideoMetaTrans::SetDateTimeFormat(int32_t dateOrder, int32_t clockMode)
{
    m_texts.Settings().dateOrder = dateOrder;
    m_texts.Settings().twelveHour = clockMode == 2;
    UpdatePanelLayout();
}

void CPSVideoMetaTrans::SetPanelMode(int32_t mode)
{
    m_panelMode = mode;
    UpdatePanelLayout();
}

// ---- Streaming

void CPSVideoMetaTrans::ResetFrameCounter() { m_frameCounter = 0; }

HRESULT CPSVideoMetaTrans::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    {
        // The map goes together with the counter, since its times belong to the segment being
        // left. The inner block releases the lock before the base class is called.
        CAutoLock lock(&m_streamLock);
        ResetFrameCounter();
        m_presentation.Clear();
    }
    return CTransformFilter::NewSegment(tStart, tStop, dRate);
}

HRESULT CPSVideoMetaTrans::EndFlush()
{
    {
        CAutoLock lock(&m_streamLock);
        ResetFrameCounter();
    }
    return CTransformFilter::EndFlush();
}

HRESULT CPSVideoMetaTrans::StopStreaming()
{
    CAutoLock lock(&m_streamLock);
    ResetFrameCounter();
    return S_OK;
}

void CPSVideoMetaTrans::ReadMetaSample(const BYTE* data, int32_t length)
{
    MetaSample307 m;
    // The copy is capped at MetaField::Size, so a longer sample cannot overrun m. Transform has
    // already refused samples shorter than the header.
    std::memcpy(m.bytes, data, size_t(std::min<int32_t>(length, MetaField::Size)));
    m_frameDuration = FrameDurationOf(m.Get<int32_t>(MetaField::FrameRateCode));
    m_pictureType = m.Get<int32_t>(MetaField::PictureType);
    // A record only when the sample holds all of it.
    const int32_t recordLength = m.RecordLength();
    if (recordLength > 0 && length >= MetaField::Header + recordLength && recordLength <= kAriRecordSize)
        m_record.assign(data + MetaField::Header, data + MetaField::Header + recordLength);
    else
        m_record.clear();
    // Transform raises the counter before calling this, so 1 means the first picture since a
    // reset. An empty record is copied too, which drops the snapshot record of the run before.
    if (m_frameCounter == 1) {
        std::memcpy(m_snapshotHeader, m.bytes, MetaField::Header);
        m_snapshotRecord = m_record;
    }
}

void CPSVideoMetaTrans::DecodeDate()
{
    const PsTextSettings& s = m_texts.Settings();
    // When no source yields a date, m_date keeps its earlier value; this flag tells whether it
    // belongs to the current picture.
    m_dateDecoded = false;
    switch (s.dateSource) {
    case PsDateMoi:
    case PsDateThm:
    case PsDateCreation:
    case PsDateLastWrite: {
        if (!s.dateSourceValid)
            break;
        const FILETIME at = [&] {
            // Turns 90 kHz ticks into 100 ns units: 90000 ticks * 1000 / 9 = 10000000, one second.
            // Multiplying first keeps the precision that an integer 1000 / 9 would lose.
            const uint64_t v = uint64_t(m_baseTime) + uint64_t(m_pts90k) * 1000 / 9;
            FILETIME t;
            t.dwLowDateTime = DWORD(v);
            t.dwHighDateTime = DWORD(v >> 32);
            return t;
        }();
        SYSTEMTIME t;
        if (!FileTimeToSystemTime(&at, &t))
            break;
        // File times are UTC and are converted to local time; the MOI and THM dates are used as
        // they stand.
        if (s.dateSource == PsDateCreation || s.dateSource == PsDateLastWrite)
            SystemTimeToLocal(t, m_date);
        else
            m_date = t;
        m_dateDecoded = true;
        break;
    }
    default:
        // ReadMetaSample also keeps records shorter than kAriRecordSize, so the full size is
        // checked before decoding.
        if (m_record.size() >= size_t(kAriRecordSize)) {
            AriRecord::DateTime(m_record.data(), &m_date);
            m_dateDecoded = true;
        }
        break;
    }
    if (m_dateDecoded && m_adjust)
        AdjustSystemTime(m_date, m_adjustment[0], m_adjustment[1], m_adjustment[2], m_adjustment[3], m_adjustment[4],
                         m_adjustment[5]);
}

HRESULT CPSVideoMetaTrans::Transform(IMediaSample* pIn, IMediaSample* pOut)
{
    CAutoLock lock(&m_streamLock);
    BYTE* in = nullptr;
    pIn->GetPointer(&in);
    FollowOutputType(pOut);
    const int32_t length = pIn->GetActualDataLength();
    if (!in || length < MetaField::Header)
        return S_FALSE;
    int64_t position;
    // Copied bytewise because the field need not be aligned in the buffer. The position is stored
    // before the time checks below, so an untimed or preroll sample still moves m_lastPosition.
    std::memcpy(&position, in + MetaField::Position, sizeof position);
    m_position = position;
    m_lastPosition = position;

    REFERENCE_TIME start = 0, stop = 0;
    // S_FALSE makes the base class drop the output sample. Such input is not counted, so it cannot
    // become the first-picture snapshot.
    if (FAILED(pIn->GetTime(&start, &stop)) || start < 0 || pIn->IsPreroll() == S_OK)
        return S_FALSE;
    ++m_frameCounter;
    std::memcpy(&m_pts90k, in + MetaField::StreamPts, sizeof m_pts90k);
    ReadMetaSample(in, length);
    DecodeDate();
    if (m_frameCounter == 1)
        m_snapshotDate = m_date;

    m_presentation.Add(start, m_position);
    REFERENCE_TIME outStop = start + m_frameDuration;
    pOut->SetTime(&start, &outStop);

    // Taken while m_streamLock is held; code that needs both locks must keep this order or risk a
    // deadlock.
    CAutoLock notify(&m_notifyLock);
    m_gps.Begin();
    if (PrepareSurface())
        DrawPanel();
    DeliverSurface(pOut);
    m_gps.PostOrDrop(m_State, m_frameCounter == 1);
    return S_OK;
}

// ---- Positions

HRESULT CPSVideoMetaTrans::GetFrameTime(int64_t* position)
{
    CheckPointer(position, E_POINTER);
    CAutoLock lock(&m_streamLock);
    // Without a running clock the last position stored is the answer. While running, the stream
    // time is looked up in the map instead, because Transform works ahead of the picture on
    // screen.
    if (m_State != State_Running) {
        *position = m_lastPosition;
        return S_OK;
    }
    CRefTime now;
    int64_t found = 0;
    if (FAILED(StreamTime(now)) || !m_presentation.TakeAt(now.m_time, &found, 10000000))
        return S_FALSE;
    *position = m_lastPosition = found;
    return S_OK;
}

bool CPSVideoMetaTrans::FindPositionAt(REFERENCE_TIME time, int64_t* position)
{
    CAutoLock lock(&m_streamLock);
    return m_presentation.At(time, position);
}

void CPSVideoMetaTrans::GetFirstFrameSnapshot(BYTE header[MetaField::Header], BYTE** record, SYSTEMTIME* date)
{
    CAutoLock lock(&m_streamLock);
    if (header)
        std::memcpy(header, m_snapshotHeader, MetaField::Header);
    if (record) {
        *record = nullptr;
        // The copy stays null when the allocation fails as well, so a null record does not prove
        // that the picture had none.
        if (!m_snapshotRecord.empty()) {
            *record = static_cast<BYTE*>(std::malloc(m_snapshotRecord.size()));
            if (*record)
                std::memcpy(*record, m_snapshotRecord.data(), m_snapshotRecord.size());
        }
    }
    if (date)
        *date = m_snapshotDate;
}

bool CPSVideoMetaTrans::GetGpsPositionText(std::string* text)
{
    CAutoLock lock(&m_streamLock);
    return m_record.size() >= size_t(kAriRecordSize) && AriRecord::PositionText(m_record.data(), text);
}
