// The program-stream metadata export's frames: the pictures put back into display order between
// anchors, the range, each frame's record or date, and the CSV rows and subtitle cues written.

#include "mpegps/PSMetaExport.h"

#include "core/camera/AvcDateSource.h"
#include "core/export/ExportTexts.h"
#include "core/export/MetaCsvLayout.h"
#include "core/export/SubtitleCueLayout.h"

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

// The MPEG picture start code. VideoPacket compares it only across payload borders; inside a
// payload FindPictureStartCode does the search.
constexpr BYTE kPictureStart[4] = {0, 0, 1, 0};

} // namespace

CPSMetaExport::Step CPSMetaExport::RecordPack(const BYTE* record, int64_t position)
{
    if (mode == ExportGpsTrack) {
        // A track starts up to three packs before the range, and a startPosition of 0 switches the
        // lower limit off. Track mode takes its points straight from the records and never reaches
        // the frame logic below.
        if (range.startPosition > 0 && position < range.startPosition - 3 * kPsPackSize)
            return Step::Go;
        if (position > range.endPosition)
            return Step::RangeEnd;
        TrackPoint(record);
        return WriteFailed() ? Step::Failed : Step::Go;
    }
    if (dateSource != DateSourceEmbedded)
        return Step::Go;
    // The frames before it keep the record before.
    const Step s = EmitPending();
    if (s != Step::Go)
        return s;
    std::memcpy(m_record, record, sizeof m_record);
    m_haveRecord = true;
    m_recordSinceAnchor = true;
    return Step::Go;
}

CPSMetaExport::Step CPSMetaExport::VideoPacket(const BYTE* pack, const PsPesPacket& pes, int64_t position)
{
    const BYTE* payload = pack + pes.payload;
    const int32_t length = pes.payloadLength;
    // A packet's PTS belongs to the first picture that starts in it, so the flag is cleared once
    // one picture has taken the value.
    bool ptsUnused = pes.HasPts();
    const int64_t pts = ptsUnused ? ReadPesTimestamp(pack + pes.start + kPesPtsOffset) : 0;
    Step s = Step::Go;
    // A start code split between this payload and the one before.
    if (m_tailBytes > 0 && length > 0) {
        // Room for five bytes from each side. Six bytes are needed per picture: the four of the
        // start code and two more that hold the coding type. A code starting on the last old byte,
        // at i = 4, thus ends exactly at byte 10.
        BYTE joined[10];
        std::memcpy(joined, m_tail, size_t(m_tailBytes));
        const int32_t head = std::min(length, 5);
        std::memcpy(joined + m_tailBytes, payload, size_t(head));
        // Only codes that begin in the old tail count here; later ones are left to the scan below.
        // Such a picture began in the earlier packet, so it must not take this packet's PTS.
        for (int32_t i = 0; i < m_tailBytes && i + 6 <= m_tailBytes + head && s == Step::Go; ++i)
            if (std::memcmp(joined + i, kPictureStart, 4) == 0)
                s = Picture(PictureCodingType(joined + i), pack, pes, position, false, 0);
    }
    // The scan needs six bytes as well, so a code starting in the last five is left for the next
    // call's joined check and is not counted twice.
    for (int32_t at = 0; s == Step::Go && at + 6 <= length;) {
        const int32_t found = FindPictureStartCode(payload, at, length - 6);
        if (found < 0)
            break;
        s = Picture(PictureCodingType(payload + found), pack, pes, position, ptsUnused, pts);
        ptsUnused = false;
        at = found + 4;
    }
    m_tailBytes = std::min(length, 5);
    std::memcpy(m_tail, payload + length - m_tailBytes, size_t(m_tailBytes));
    return s;
}

CPSMetaExport::Step CPSMetaExport::Picture(int32_t type, const BYTE* pack, const PsPesPacket& pes, int64_t position,
                                           bool hasPts, int64_t pts)
{
    const bool firstI = !m_seenI && type == 1;
    if (!m_seenI && !firstI)
        return Step::Go;
    if (type == 1 || type == 2) {
        if (!m_recordSinceAnchor) {
            const Step s = EmitPending();
            if (s != Step::Go)
                return s;
        }
        m_recordSinceAnchor = false;
        // Without a PTS the time is extrapolated from the previous anchor: at 900000 with 3600
        // ticks a frame and two B pictures since, the new one gets 900000 + 3600 * 3 = 910800. A
        // real PTS is unwrapped against that anchor instead, as the 33-bit counter can wrap. Both
        // need the old m_anchorPts and m_sinceAnchor, so these are replaced only afterwards.
        if (!hasPts)
            pts = m_anchorPts + m_frameTicks * (m_sinceAnchor + 1);
        else if (m_haveAnchor)
            pts = UnwrapTimestamp(pts, m_anchorPts);
        m_anchorType = type;
        if (type == 1)
            m_anchorIPosition = position;
        m_anchorPts = pts;
        m_haveAnchor = true;
        m_sinceAnchor = 0;
        // The group starts with the anchor itself.
        m_pending = 1;
        // The B pictures after an open first GOP's I picture belong to a GOP the file lacks.
        bool closed = true;
        m_skipLeading = firstI && FindClosedGop(pack, pes, &closed) && !closed;
        m_firstAnchorPending = firstI && m_fromFirstGop;
        m_seenI = true;
    } else if (type == 3) {
        // Skipped B pictures still count here, because they take up display time in the
        // extrapolation above.
        ++m_sinceAnchor;
        if (!m_skipLeading)
            ++m_pending;
    }
    return Step::Go;
}

CPSMetaExport::Step CPSMetaExport::EmitPending()
{
    const int32_t pending = m_pending;
    // Cleared first, so that a second call without new pictures writes nothing.
    m_pending = 0;
    // The B pictures a closed first GOP keeps before its I picture are that GOP's first frames, as
    // the reader counts them.
    const bool firstGop = std::exchange(m_firstAnchorPending, false) && m_anchorType == 1;
    if (firstGop) {
        m_framePosition = m_anchorIPosition;
        m_frameCount = -1;
    }
    for (int32_t k = 0; k < pending; ++k) {
        // Display order: the B pictures, then their anchor.
        if (k == pending - 1 && m_anchorType == 1 && !firstGop) {
            m_framePosition = m_anchorIPosition;
            m_frameCount = 0;
        } else {
            ++m_frameCount;
        }
        if (m_framePosition > range.endPosition)
            return Step::RangeEnd;
        const bool before = m_framePosition < range.startPosition ||
                            (m_framePosition == range.startPosition && m_frameCount < range.startFrame);
        // Frames past endFrame are skipped rather than ending the export; the end is reported once
        // a frame has a later position.
        const bool after = m_framePosition == range.endPosition && m_frameCount > range.endFrame;
        if (before || after)
            continue;
        if (dateSource == DateSourceEmbedded) {
            WriteFrameWithRecord();
        } else {
            // For a range that starts inside the file, the first frame's distance from the file's
            // first PTS is added to derived dates. With a first PTS of 90000, an anchor at 997200,
            // three pending and 3600 ticks a frame, it is (907200 - 7200) * 1000 / 9 = 100000000,
            // or 10 seconds. A negative distance becomes 0.
            if (m_exported == 0 && range.startPosition > 0 && m_haveFirstPts)
                m_timeOffset = std::max<int64_t>(
                    0, ((m_anchorPts - UnwrapTimestamp(m_firstPts, m_anchorPts)) - (pending - 1) * m_frameTicks) * 1000 / 9);
            WriteFrameWithoutRecord();
        }
        // Raised only after writing, because the write methods use m_exported as the frame's
        // zero-based index and take 0 to mean the first frame.
        ++m_exported;
        if (WriteFailed())
            return Step::Failed;
    }
    return Step::Go;
}

std::string CPSMetaExport::Progress() const
{
    return ProgressText(m_exported, progressAsFrameCount, m_rateType, dropFrameSemicolons);
}

std::string CPSMetaExport::DateText() const
{
    return m_dateValid ? ExportDateText(dateFormat, m_date.wYear, m_date.wMonth, m_date.wDay) : std::string();
}

std::string CPSMetaExport::TimeText(bool cue) const
{
    // Table rows keep the 24-hour clock.
    return m_dateValid ? ExportTimeText(m_date.wHour, m_date.wMinute, m_date.wSecond, cue && twelveHour) : std::string();
}

void CPSMetaExport::WriteFrameWithRecord()
{
    // Until a record has arrived the values are empty, which leaves the date and camera texts
    // blank while the frame is still counted.
    m_values = m_haveRecord ? DecodeAriDataRecord(m_record, adjust) : PsRecordValues{};
    m_dateValid = m_values.present;
    m_date = m_values.date;
    m_unixTime = m_values.unixTime;
    const bool first = m_exported == 0;
    const bool presenceChanged = m_values.present != m_previous.present;
    if (mode == ExportSubtitles) {
        // A cue opens on the first frame, when data appears or vanishes, and whenever the recorded
        // second changes.
        WriteCue(first || presenceChanged || (m_values.present && m_unixTime != m_previousUnixTime), true);
    } else {
        // A clock that stays or advances by one second is normal running. From 100, both 99 and
        // 102 are jumps, while 101 is not.
        const bool jump = presenceChanged || (m_values.present && (m_unixTime < m_previousUnixTime ||
                                                                   m_unixTime > m_previousUnixTime + 1));
        bool write = first || mode == ExportCsvEveryFrame;
        if (!write && mode == ExportCsvAnyChange) {
            write = jump || !m_values.SameItems(m_previous);
        } else if (!write) {
            const PsRecordValues &a = m_values, &b = m_previous;
            // In the remaining mode only the items selected in sceneMask can cause a row. Focus
            // covers both distance and mode, and ordinary ticking of the clock is not a change.
            const int32_t k = sceneMask;
            write = ((k & ExportChange::DateTime) && jump) || ((k & ExportChange::Shutter) && a.shutter != b.shutter) ||
                    ((k & ExportChange::Iris) && a.iris != b.iris) || ((k & ExportChange::Gain) && a.gain != b.gain) ||
                    ((k & ExportChange::Exposure) && a.exposure != b.exposure) ||
                    ((k & ExportChange::Stabiliser) && a.stabiliser != b.stabiliser) ||
                    ((k & ExportChange::WhiteBalance) && a.whiteBalance != b.whiteBalance) ||
                    ((k & ExportChange::Focus) && (a.focus != b.focus || a.focusMode != b.focusMode));
        }
        if (write) {
            const PsRecordTexts t = MakePsRecordTexts(m_values, *this, false);
            MetaCsvRow row;
            row.progress = Progress();
            row.date = DateText();
            row.time = TimeText(false);
            row.shutter = t.shutter;
            row.iris = t.iris;
            row.stabiliser = t.stabiliser;
            row.gain = t.gain;
            row.exposure = t.exposure;
            row.whiteBalance = t.whiteBalance;
            row.focus = t.focus;
            row.focusMode = t.focusMode;
            row.latitude = t.latitude;
            row.longitude = t.longitude;
            row.altitude = t.altitude;
            row.altitudeUnits = t.altitudeUnits;
            row.speed = t.speed;
            row.speedUnits = t.speedUnits;
            row.track = t.track;
            row.trackRef = t.trackRef;
            Write(row.Line());
        }
    }
    // Updated for every frame, with or without a row, so changes are measured against the frame
    // before and not against the last row written.
    m_previous = m_values;
    m_previousUnixTime = m_unixTime;
}

void CPSMetaExport::WriteFrameWithoutRecord()
{
    // Frame index to 100 ns units: frame 300 at 30000/1001 gives 300 * 10000000 * 1001 / 30000 =
    // 100100000, or 10.01 seconds. The product is formed in 128 bits so that it cannot overflow
    // before the division.
    const int64_t elapsed = int64_t(__int128(m_exported) * 10000000 * m_rateDen / m_rateNum) + m_timeOffset;
    m_dateValid = DerivedFrameDate(dateSource, m_baseTime, elapsed, adjust, &m_date);
    m_unixTime = m_dateValid ? UnixSecondsOf(m_date) : 0;
    const bool first = m_exported == 0;
    if (mode == ExportSubtitles) {
        // With no date source the time never changes, so one cue serves the whole export. In CSV
        // modes that look for changes, only the first row is written.
        WriteCue(first || (dateSource != DateSourceNone && m_unixTime != m_previousUnixTime), false);
    } else if (first || mode == ExportCsvEveryFrame) {
        MetaCsvRow row;
        row.progress = Progress();
        row.date = DateText();
        row.time = TimeText(false);
        if (dateSource == DateSourceThm) {
            PutThmTexts(m_thmCells, &row);
            Write(row.Line());
        } else {
            Write(row.Line(MetaCsvRow::kDateOnlyColumns));
        }
    }
    m_previousUnixTime = m_unixTime;
}

// Called for every frame, but writes only when the caller found a reason to open a cue. The
// flavour tells the layout which texts are filled; a missing record falls back to DateOnly.
void CPSMetaExport::WriteCue(bool open, bool withRecord)
{
    if (!open)
        return;
    CueTexts t;
    t.time = TimeText(true);
    t.date = DateText();
    t.progress = Progress();
    CueFlavour flavour = CueFlavour::DateOnly;
    if (withRecord && m_values.present) {
        const PsRecordTexts r = MakePsRecordTexts(m_values, *this, true);
        flavour = CueFlavour::Camera;
        t.shutter = r.shutter;
        t.gain = r.gain;
        t.whiteBalance = r.whiteBalance;
        t.iris = r.iris;
        t.focus = r.focus;
        t.stabiliser = r.stabiliser;
        t.exposure = r.exposure;
        t.focusMode = r.focusMode;
        t.latitude = r.latitude;
        t.longitude = r.longitude;
        t.altitude = r.altitude;
        t.speed = r.speed;
        t.track = r.track;
    } else if (!withRecord && dateSource == DateSourceThm) {
        flavour = CueFlavour::Thm;
        PutThmTexts(m_thmCues, &t);
    }
    // The start time comes from the exported frame's index, so cues count from the first exported
    // frame and not from the start of the source.
    const int64_t start = FrameMilliseconds(m_exported, m_rateNum, m_rateDen);
    Write(m_cues.Open(start, SubtitleCueLines(subtitleLayout, flavour, t, decimalDegrees)));
}
