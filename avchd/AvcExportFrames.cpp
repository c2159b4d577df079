// The AVCHD metadata export's frames: the pending access units put into presentation order, the
// range, each frame's recording date, and the CSV rows and subtitle cues written for it.

#include "avchd/AVCMetaExport.h"

#include "avchd/AvcItemTexts.h"
#include "core/base/DateAdjust.h"
#include "core/camera/AvcDateSource.h"
#include "core/export/ExportTexts.h"
#include "core/export/MetaCsvLayout.h"
#include "core/export/SubtitleCueLayout.h"
#include "core/ts/TsPacket.h"

#include <algorithm>

namespace {

// The camera date of a table when both its tags are there with digits the camera can write.
bool CameraDate(const MetaTagTable& tags, SYSTEMTIME* date)
{
    const MetaTagEntry* d = tags.Find(MdpmTag::DateZone);
    const MetaTagEntry* t = tags.Find(MdpmTag::Time);
    return d && t && (d->data[3] & 0x0F) <= 9 && (t->data[3] & 0x0F) <= 9 && DecodeMdpmDate(tags, date);
}

} // namespace

// Walks the pending records in their stored order and writes those in range. m_lastGop and
// m_framesSince carry over between calls, so one GOP may span several flushes.
CAVCMetaExport::Step CAVCMetaExport::Flush()
{
    Step result = Step::Go;
    for (const auto& [key, record] : m_pending) {
        // A GOP's frames count from its first: its I picture, or the leading pictures that show
        // before the clip's first I picture.
        if (record.gopPosition >= 0 && record.gopPosition != m_lastGop) {
            // The first record naming a new GOP is its frame 0; those after it with the same
            // position, or a negative one, count 1, 2 and so on.
            m_lastGop = record.gopPosition;
            m_framesSince = 0;
        } else {
            ++m_framesSince;
        }
        // Only a GOP beyond the end GOP stops the export; frames after endFrame inside the end GOP
        // are skipped below and the walk goes on.
        if (m_lastGop > range.endPosition) {
            result = Step::RangeEnd;
            break;
        }
        // Both ends are inclusive: with start and end in the same GOP, startFrame 3 and endFrame 5
        // write frames 3, 4 and 5.
        const bool afterStart = m_lastGop > range.startPosition ||
                                (m_lastGop == range.startPosition && m_framesSince >= range.startFrame);
        const bool beforeEnd =
            m_lastGop < range.endPosition || (m_lastGop == range.endPosition && m_framesSince <= range.endFrame);
        if (!afterStart || !beforeEnd)
            continue;
        // FrameDate fills the items and date that WriteFrame prints. Both use m_framesWritten as
        // this frame's index from 0, so it is raised only after them.
        FrameDate(key, record);
        WriteFrame();
        ++m_framesWritten;
        if (WriteFailed()) {
            result = Step::Failed;
            break;
        }
    }
    m_pending.clear();
    return result;
}

void CAVCMetaExport::FrameDate(int64_t key, const Pending& record)
{
    if (dateSource == DateSourceEmbedded) {
        m_items = ReadAvcExportItems(record.tags);
        m_dateValid = CameraDate(record.tags, &m_date);
        if (m_dateValid && adjust.Active())
            AdjustSystemTime(m_date, adjust.years, adjust.months, adjust.days, adjust.hours, adjust.minutes,
                             adjust.seconds);
    } else {
        // On the start frame of a range that begins later in the clip, the distance from the first
        // PTS is kept for the frames that follow. 90000 ticks become 90000 * 1000 / 9 = 10000000
        // units of 100 ns, one second; a negative distance becomes 0.
        if (m_haveFirstPts && range.startPosition > 0 && m_lastGop == range.startPosition &&
            m_framesSince == range.startFrame)
            m_timeOffset = std::max<int64_t>(0, (key - UnwrapTimestamp(m_firstPts, key)) * 1000 / 9);
        // Worked out from the frame count each time, so rounding does not build up. At 30000/1001,
        // frame 30 gives 30 * 1001 * 10000000 / 30000 = 10010000, or 1.001 s. The product is taken
        // in 128 bits against overflow.
        const int64_t elapsed =
            int64_t(__int128(m_framesWritten) * m_rateDen * 10000000 / m_rateNum) + m_timeOffset;
        m_dateValid = DerivedFrameDate(dateSource, m_baseTime, elapsed, adjust, &m_date);
    }
    m_unixTime = m_dateValid ? UnixSecondsOf(m_date) : 0;
}

void CAVCMetaExport::WriteFrame()
{
    if (mode == ExportSubtitles) {
        if (dateSource == DateSourceEmbedded)
            WriteSrtFrameEmbedded();
        else
            WriteSrtFrameDerived();
    } else if (dateSource == DateSourceEmbedded) {
        WriteCsvFrame();
    } else if (mode == ExportCsvEveryFrame || m_framesWritten == 0) {
        // With a derived date the row holds only progress, date and time, so outside every-frame
        // mode the first frame's row is enough.
        WriteCsvDateLine();
    }
    // Copied only after the writers have compared against it, and also for frames that wrote
    // nothing: changes are judged against the frame before, not the last row.
    m_previous = m_items;
    m_previousDateValid = m_dateValid;
    m_previousUnixTime = m_unixTime;
    m_firstFrame = false;
}

std::string CAVCMetaExport::Progress() const
{
    return ProgressText(m_framesWritten, progressAsFrameCount, m_rateType, dropFrameSemicolons);
}

std::string CAVCMetaExport::DateText() const
{
    return m_dateValid ? ExportDateText(dateFormat, m_date.wYear, m_date.wMonth, m_date.wDay) : std::string();
}

std::string CAVCMetaExport::TimeText() const
{
    return m_dateValid ? ExportTimeText(m_date.wHour, m_date.wMinute, m_date.wSecond, twelveHour) : std::string();
}

// Frames share a second, so an unchanged time or one second more is normal: after 1000, both 1000
// and 1001 pass, while 999 and 1002 are jumps. Gaining or losing the date is also a jump.
bool CAVCMetaExport::DateJumped() const
{
    if (m_dateValid != m_previousDateValid)
        return true;
    return m_dateValid && m_unixTime != m_previousUnixTime && m_unixTime != m_previousUnixTime + 1;
}

// Steps a time code by one frame in place, wrapping at 24 hours. At 30 frames with drop-frame and
// rate type 4, 01:00:59:29 becomes 01:01:00:02, but 01:09:59:29 becomes 01:10:00:00.
void CAVCMetaExport::NextTimecode(int32_t* h, int32_t* m, int32_t* s, int32_t* f) const
{
    if (++*f < m_timeCodeRate)
        return;
    *f = 0;
    if (++*s < 60)
        return;
    *s = 0;
    *h = (*h + (++*m) / 60) % 24;
    *m %= 60;
    // Drop-frame counting skips the first labels of every minute but each tenth.
    if (m_dropFrame && *m % 10 != 0)
        *f = m_rateType == 8 ? 4 : m_rateType == 4 ? 2 : 0;
}

// Compares the time code with the successor of the one before. A repeated label is thus a break,
// as is a code that appears or vanishes; two frames without one are not.
bool CAVCMetaExport::TimeCodeBroke() const
{
    if (m_items.timeCodeValid != m_previous.timeCodeValid)
        return true;
    if (!m_items.timeCodeValid)
        return false;
    int32_t h, m, s, f, ch, cm, cs, cf;
    AvcTimeCodeFields(m_previous, &h, &m, &s, &f);
    NextTimecode(&h, &m, &s, &f);
    AvcTimeCodeFields(m_items, &ch, &cm, &cs, &cf);
    return h != ch || m != cm || s != cs || f != cf;
}

void CAVCMetaExport::WriteCsvFrame()
{
    bool write = mode == ExportCsvEveryFrame || m_framesWritten == 0;
    if (!write && mode == ExportCsvAnyChange) {
        write = DateJumped() || TimeCodeBroke() || !m_items.SameCameraItems(m_previous) || !m_items.SameGps(m_previous);
    } else if (!write) {
        const AvcExportItems &a = m_items, &b = m_previous;
        const int32_t k = sceneMask;
        // GPS has no bit here, so in this mode a new position alone writes no row. The iris needs
        // three comparisons because code 63 leaves the F-number to irisValue.
        write = ((k & ExportChange::DateTime) && DateJumped()) || ((k & ExportChange::TimeCode) && TimeCodeBroke()) ||
                ((k & ExportChange::Shutter) && a.shutter != b.shutter) ||
                ((k & ExportChange::Iris) &&
                 (a.iris != b.iris || a.irisValueValid != b.irisValueValid || a.irisValue != b.irisValue)) ||
                ((k & ExportChange::Gain) && a.gain != b.gain) ||
                ((k & ExportChange::Exposure) && a.exposure != b.exposure) ||
                ((k & ExportChange::Stabiliser) && a.stabiliser != b.stabiliser) ||
                ((k & ExportChange::WhiteBalance) && a.whiteBalance != b.whiteBalance) ||
                ((k & ExportChange::Focus) && a.focus != b.focus) ||
                ((k & ExportChange::UserBits) &&
                 (a.userBitsValid != b.userBitsValid || !std::equal(a.userBits, a.userBits + 4, b.userBits)));
    }
    if (write)
        Write(FormatCsvLine());
}

std::string CAVCMetaExport::FormatCsvLine() const
{
    const AvcItemCells c = AvcItemTexts(m_items, m_texts, false);
    MetaCsvRow row;
    row.progress = Progress();
    row.timeCode = c.timeCode;
    row.userBits = c.userBits;
    row.date = DateText();
    row.time = TimeText();
    row.shutter = c.shutter;
    row.iris = c.iris;
    row.stabiliser = c.stabiliser;
    row.gain = c.gain;
    row.exposure = c.exposure;
    row.whiteBalance = c.whiteBalance;
    row.focus = c.focus;
    row.focusMode = c.focusMode;
    row.latitude = c.latitude;
    row.longitude = c.longitude;
    row.altitude = c.altitude;
    row.altitudeUnits = c.altitudeUnits;
    row.speed = c.speed;
    row.speedUnits = c.speedUnits;
    row.track = c.track;
    row.trackRef = c.trackRef;
    return row.Line();
}

void CAVCMetaExport::WriteCsvDateLine()
{
    MetaCsvRow row;
    row.progress = Progress();
    row.date = DateText();
    row.time = TimeText();
    Write(row.Line(MetaCsvRow::kDateOnlyColumns));
}

void CAVCMetaExport::WriteSrtFrameEmbedded()
{
    // A new cue opens only when the second changes, so a camera setting that changes within a
    // second waits for the next cue.
    if (!m_firstFrame && m_dateValid == m_previousDateValid && m_unixTime == m_previousUnixTime)
        return;
    const AvcItemCells c = AvcItemTexts(m_items, m_texts, true);
    CueTexts t;
    t.timeCode = c.timeCode;
    t.userBits = c.userBits;
    t.time = TimeText();
    t.date = DateText();
    t.progress = Progress();
    t.shutter = c.shutter;
    t.gain = c.gain;
    t.whiteBalance = c.whiteBalance;
    t.iris = c.iris;
    t.focus = c.focus;
    t.stabiliser = c.stabiliser;
    t.exposure = c.exposure;
    t.focusMode = c.focusMode;
    t.latitude = c.latitude;
    t.longitude = c.longitude;
    t.altitude = c.altitude;
    t.speed = c.speed;
    t.track = c.track;
    // Counted in written frames, so cue times begin at 0 with the first exported frame.
    const int64_t start = FrameMilliseconds(m_framesWritten, m_rateNum, m_rateDen);
    Write(m_cues.Open(start, SubtitleCueLines(subtitleLayout, CueFlavour::Camera, t, decimalDegrees)));
}

void CAVCMetaExport::WriteSrtFrameDerived()
{
    // With DateSourceNone only the first frame opens a cue.
    if (!m_firstFrame && (dateSource == DateSourceNone || m_unixTime == m_previousUnixTime))
        return;
    CueTexts t;
    t.time = TimeText();
    t.date = DateText();
    t.progress = Progress();
    const int64_t start = FrameMilliseconds(m_framesWritten, m_rateNum, m_rateDen);
    Write(m_cues.Open(start, SubtitleCueLines(subtitleLayout, CueFlavour::DateOnly, t, decimalDegrees)));
}
