/*
 * Scans a DV file frame by frame, compares each decoded record with the one before and collects
 * the frame numbers where something changed, in one set per kind of change. The same pass can
 * write CSV lines, so SetCsvExport has to come before Scan, which returns at once when a scan has
 * already finished. MergeChangeSets then builds the scene set from the kinds in m_sceneMask, and
 * the scene lookups search it. ProcessFrameInMemory runs the same comparison on frames handed in
 * by a caller.
 */
#include "core/videofile/VideoFile.h"

#include "core/base/DateAdjust.h"
#include "core/base/ValueHelpers.h"
#include "core/camera/DvCameraCells.h"
#include "core/text/NumericDate.h"
#include "core/text/Printf.h"
#include "core/videofile/FrameWindow.h"
#include "core/videofile/VideoFileInternal.h"
#include "win32/MessageBox.h"

#include <cstdio>
#include <ctime>
#include <iterator>
#include <memory>
#include <new>

using namespace videofile;

namespace {

// The kinds a CSV selection follows: all but the recording start and missing frames.
constexpr uint32_t kCsvKinds = DvChangeTimecode | DvChangeBinaryGroup | DvChangeRecDateTime | DvChangeShutter |
                               DvChangeIris | DvChangeStabiliser | DvChangeGain | DvChangeExposure |
                               DvChangeWhiteBalance | DvChangeFocus | DvChangeAudioSampling | DvChangeAudioLock;

// The position found also indexes m_changes, which is kept in the order of kDvChangeKinds. A value
// not in the table gives -1.
int KindIndex(uint32_t kind)
{
    for (int i = 0; i < kDvChangeKindCount; ++i)
        if (kDvChangeKinds[i] == kind)
            return i;
    return -1;
}

int64_t FileTimeToUnix(const FILETIME& ft)
{
    const int64_t ticks = static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
    // FILETIME counts 100 ns ticks from 1601, Unix time seconds from 1970; 11644473600 seconds lie
    // between, so 116444736000000000 ticks give 0.
    return ticks / 10000000 - 11644473600LL;
}

} // namespace

const std::set<int64_t>& CVideoFile::GetChangeSet(uint32_t kind) const
{
    static const std::set<int64_t> none;
    const int i = KindIndex(kind);
    return i < 0 ? none : m_changes[i];
}

void CVideoFile::ClearMetadataMaps()
{
    for (auto& set : m_changes)
        set.clear();
    m_allChanges.clear();
    m_sceneSet.clear();
    m_scanDone = false;
}

// Rebuilds both unions from the per-kind sets, so it can be run again after m_sceneMask changes.
// Recording starts and missing frames stay out of m_allChanges but enter the scene set when the
// mask asks for them.
void CVideoFile::MergeChangeSets()
{
    m_allChanges.clear();
    m_sceneSet.clear();
    for (int i = 0; i < kDvChangeKindCount; ++i) {
        const uint32_t kind = kDvChangeKinds[i];
        if (kind != DvChangeRecStart && kind != DvChangeMissingFrame)
            m_allChanges.insert(m_changes[i].begin(), m_changes[i].end());
        if (m_sceneMask & kind)
            m_sceneSet.insert(m_changes[i].begin(), m_changes[i].end());
    }
}

uint32_t CVideoFile::CompareRecords(bool* timecodeJump) const
{
    const DvFrameRecord& a = m_previous;
    const DvFrameRecord& b = m_current;
    uint32_t changes = 0;
    if (a.HasTimecode() != b.HasTimecode()) {
        changes |= DvChangeTimecode;
    } else if (a.HasTimecode()) {
        int32_t h = a.tcHours, m = a.tcMinutes, s = a.tcSeconds, f = a.tcFrames;
        // The expected value is the previous time code plus one frame, so a repeated code counts
        // as a change as much as a jump. At 25 frames, 01:00:00:24 followed by 01:00:01:00 is no
        // change.
        IncrementTimecode(h, m, s, f);
        if (h != b.tcHours || m != b.tcMinutes || s != b.tcSeconds || f != b.tcFrames)
            changes |= DvChangeTimecode;
    }
    if (timecodeJump)
        *timecodeJump = (changes & DvChangeTimecode) != 0;
    if (a.binaryGroup != b.binaryGroup)
        changes |= DvChangeBinaryGroup;
    if (a.HasDateTime() != b.HasDateTime()) {
        changes |= DvChangeRecDateTime;
    } else if (a.HasDateTime()) {
        // Many frames share one second, so a step of 0 or 1 is continuous; a step back or of 2 and
        // more marks a change.
        const int64_t step = b.instant - a.instant;
        if (step < 0 || step > 1)
            changes |= DvChangeRecDateTime;
    }
    if (a.shutter != b.shutter)
        changes |= DvChangeShutter;
    if (a.iris != b.iris)
        changes |= DvChangeIris;
    if (a.stabiliser != b.stabiliser)
        changes |= DvChangeStabiliser;
    if (a.gain != b.gain)
        changes |= DvChangeGain;
    if (a.exposure != b.exposure)
        changes |= DvChangeExposure;
    if (a.whiteBalance != b.whiteBalance)
        changes |= DvChangeWhiteBalance;
    if (a.focus != b.focus)
        changes |= DvChangeFocus;
    if (a.audioSampling != b.audioSampling)
        changes |= DvChangeAudioSampling;
    if (a.audioUnlocked != b.audioUnlocked)
        changes |= DvChangeAudioLock;
    // Only the passage to 0 counts, so a run of frames with recStart 0 yields one start, at its
    // first frame.
    if (b.recStart == 0 && a.recStart != 0)
        changes |= DvChangeRecStart;
    return changes;
}

void CVideoFile::RecordChanges(int64_t n, uint32_t changes)
{
    for (int i = 0; i < kDvChangeKindCount; ++i)
        if (changes & kDvChangeKinds[i])
            m_changes[i].insert(n);
}

// Frames must be passed in order, because m_previous holds the last one passed. Changes go
// straight into the scene set here, while m_allChanges is filled by MergeChangeSets.
bool CVideoFile::ProcessFrameInMemory(int64_t n, const BYTE* frame, size_t size, int* sceneFlag)
{
    if (sceneFlag)
        *sceneFlag = 0;
    if (!m_file)
        return false;
    m_packs.Reset();
    GatherPacks(frame, size);
    DecodePacks();
    // Frames come in order; the first one seen has nothing to be compared with.
    const uint32_t changes = (n > 0 && m_previous.decoded) ? CompareRecords(nullptr) : 0;
    RecordChanges(n, changes);
    if (changes & m_sceneMask) {
        m_sceneSet.insert(n);
        if (sceneFlag)
            *sceneFlag = 1;
    }
    m_previous = m_current;
    return true;
}

// Reads the whole file once. On a failure or cancellation midway the sets per kind may be partly
// filled, while the merged sets stay empty and m_scanDone stays false, so a later call starts
// over.
bool CVideoFile::Scan(ScanProgress* progress)
{
    ClearFailure();
    if (m_scanDone)
        return true;
    if (!m_file || !BuildFrameIndex())
        return false;
    for (auto& set : m_changes)
        set.clear();
    m_allChanges.clear();
    m_sceneSet.clear();
    // Time sources 7 and 8 take the file's creation and last-write time as the base. If it cannot
    // be read, source 1 is used, which leaves date and time blank.
    if (CsvExportOn() && (m_csvTimeSource == 7 || m_csvTimeSource == 8)) {
        FILETIME created{}, written{};
        if (GetFileTime(m_file, &created, nullptr, &written))
            m_csvTimeBase = FileTimeToUnix(m_csvTimeSource == 7 ? created : written);
        else
            m_csvTimeSource = 1;
    }
    SetGeometryFromFrameSize();
    std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[m_frameSize]);
    if (!buffer) {
        Fail(VideoFileOutOfMemory, "allocating a frame");
        return false;
    }
    m_previous = DvFrameRecord{};
    const int64_t count = m_frameCount;
    int lastPercent = -1;
    CFrameWindow window;
    for (int64_t n = 0; n < count; ++n) {
        bool missing = false;
        const int64_t offset = m_index[static_cast<size_t>(n)];
        const BYTE* frame = window.Get(m_file, offset, m_frameSize);
        // When the window has no frame, the ordinary seek and read is tried. SeekToFrame tells a
        // frame without data, which the scan passes over, from a failure, which ends it.
        if (!frame && SeekToFrame(n, &missing)) {
            if (!ReadExact(m_file, buffer.get(), m_frameSize)) {
                Fail(VideoFileReadFailed, "reading a frame");
                return false;
            }
            frame = buffer.get();
        }
        if (frame) {
            m_packs.Reset();
            GatherDvPacks(m_packs, frame, m_frameSize);
            DecodePacks();
            const uint32_t changes = (n > 0 && m_previous.decoded) ? CompareRecords(nullptr) : 0;
            RecordChanges(n, changes);
            if (CsvExportOn() && !WriteCsvLines(n, changes)) {
                Fail(VideoFileWriteFailed, "writing the CSV lines");
                return false;
            }
            // After a missing frame m_previous is still the last one present: with 10 missing,
            // frame 11 is compared with 9 and its time code is one too far, so the gap also shows
            // as a time code change.
            m_previous = m_current;
        } else if (missing) {
            m_changes[KindIndex(DvChangeMissingFrame)].insert(n);
        } else {
            return false;
        }
        if (progress) {
            progress->FrameDone(n);
            // A one-frame file is done at its only frame.
            const int percent = count > 1 ? static_cast<int>(n * 100 / (count - 1)) : 100;
            if (percent > lastPercent) {
                lastPercent = percent;
                progress->SetPos(percent);
            }
            if (n % progress->CheckEvery() == 0 && progress->PumpAndCheckCancelled()) {
                if (!progress->Quiet())
                    MessageBox(nullptr, "Operation Cancelled", "Cancelled", MB_OK | MB_ICONSTOP);
                Fail(VideoFileCancelled, "scanning, cancelled by the user");
                return false;
            }
        }
    }
    m_scanDone = true;
    MergeChangeSets();
    return true;
}

// Searches strictly after n and falls back to the last frame: with scenes at 100 and 250, n = 100
// gives 250 and n = 250 gives m_frameCount - 1.
bool CVideoFile::GetNextSceneStart(int64_t n, int64_t* frame)
{
    if (!m_file)
        return false;
    BuildFrameIndex();
    const auto next = m_sceneSet.upper_bound(n);
    const int64_t result = next != m_sceneSet.end() ? *next : m_frameCount - 1;
    if (frame)
        *frame = result;
    return true;
}

// Searches strictly before n and falls back to frame 0: with scenes at 100 and 250, n = 250 gives
// 100 and n = 100 gives 0.
bool CVideoFile::GetPrevSceneStart(int64_t n, int64_t* frame)
{
    if (!m_file)
        return false;
    const auto below = m_sceneSet.lower_bound(n);
    const int64_t result = below != m_sceneSet.begin() ? *std::prev(below) : 0;
    if (frame)
        *frame = result;
    return true;
}

void CVideoFile::SetCsvExport(HANDLE file, int32_t timeSource, int32_t selectionMode, int64_t rangeStart,
                              int64_t rangeEnd, int32_t dateOrder, int32_t dropSeparatorStyle, bool frameNumbers)
{
    m_csvFile = file;
    m_csvSink = nullptr;
    m_csvTimeSource = timeSource;
    m_csvSelection = selectionMode;
    m_csvRangeStart = rangeStart;
    m_csvRangeEnd = rangeEnd;
    m_csvDateOrder = dateOrder;
    m_csvDropStyle = dropSeparatorStyle;
    m_csvFrameNumbers = frameNumbers;
    m_csvTimeBase = 0;
}

void CVideoFile::SetCsvExport(std::function<bool(std::string_view)> sink, int32_t timeSource, int32_t selectionMode,
                              int64_t rangeStart, int64_t rangeEnd, int32_t dateOrder, int32_t dropSeparatorStyle,
                              bool frameNumbers)
{
    SetCsvExport(static_cast<HANDLE>(nullptr), timeSource, selectionMode, rangeStart, rangeEnd, dateOrder, dropSeparatorStyle,
                 frameNumbers);
    // Has to follow the call above, which clears the sink.
    m_csvSink = std::move(sink);
}

// Runs Scan with an adapter that asks stop after each frame and suppresses the message box. The
// adapter holds references to both functions, which is enough because Scan returns before they go
// away. Either function may be empty.
bool CVideoFile::ScanQuietly(const std::function<void(int64_t)>& frameDone, const std::function<bool()>& stop)
{
    struct QuietProgress final : ScanProgress {
        const std::function<void(int64_t)>& done;
        const std::function<bool()>& stop;
        QuietProgress(const std::function<void(int64_t)>& d, const std::function<bool()>& s) : done(d), stop(s) {}
        void SetPos(int) override {}
        bool PumpAndCheckCancelled() override { return stop && stop(); }
        void FrameDone(int64_t n) override
        {
            if (done)
                done(n);
        }
        bool Quiet() const override { return true; }
        int64_t CheckEvery() const override { return 1; }
    } quiet(frameDone, stop);
    return Scan(&quiet);
}

bool CVideoFile::WriteCsvLines(int64_t n, uint32_t changes)
{
    // Frames before the range start would be written with a negative frame value.
    const bool inRange = n >= m_csvRangeStart && n <= m_csvRangeEnd;
    if (!inRange)
        return true;
    const bool atStart = n == m_csvRangeStart;
    std::string line;
    if (m_csvTimeSource == 2) {
        // Selection 0 writes each frame in the range, 2 the changes in the scene mask, others any
        // CSV kind. The kCsvKinds mask keeps recording starts out even when the scene mask
        // includes them.
        bool write;
        if (m_csvSelection == 0)
            write = true;
        else if (m_csvSelection == 2)
            write = atStart || (changes & m_sceneMask & kCsvKinds);
        else
            write = atStart || (changes & kCsvKinds);
        if (!write)
            return true;
        line = CsvFrameLine(n);
    } else {
        if (m_csvSelection != 0 && !atStart)
            return true;
        const std::string frameText = CsvFrameField(n);
        std::string date, time;
        if (m_csvTimeSource != 1) {
            // A rate of 30 stands for 30000/1001 frames a second: n = 1800 gives 60060 ms, while
            // at 25 it gives 72000. Multiplying first keeps the fraction.
            const int64_t millis = m_frameRate == 30 ? n * 1001 * 1000 / 30000
                                                     : n * 1000 / (m_frameRate ? m_frameRate : 25);
            const time_t utcSeconds = static_cast<time_t>(m_csvTimeBase + millis / 1000);
            std::tm utc{};
            gmtime_r(&utcSeconds, &utc);
            SYSTEMTIME st{static_cast<WORD>(utc.tm_year + 1900), static_cast<WORD>(utc.tm_mon + 1),
                          static_cast<WORD>(utc.tm_wday), static_cast<WORD>(utc.tm_mday),
                          static_cast<WORD>(utc.tm_hour), static_cast<WORD>(utc.tm_min),
                          static_cast<WORD>(utc.tm_sec), 0};
            SYSTEMTIME local{};
            SystemTimeToLocal(st, local);
            if (m_timeShift)
                AdjustSystemTime(local, m_shift[0], m_shift[1], m_shift[2], m_shift[3], m_shift[4], m_shift[5]);
            date = NumericDateText(m_csvDateOrder, local.wYear, local.wMonth, local.wDay);
            time = Printf("%02d:%02d:%02d", local.wHour, local.wMinute, local.wSecond);
        }
        // The empty fields keep the 15 columns of CsvFrameLine, with the date in the fourth and
        // the time in the fifth.
        line = frameText + ",,," + date + "," + time + ",,,,,,,,,,\r\n";
    }
    if (m_csvSink)
        return m_csvSink(line);
    return WriteExact(m_csvFile, line.data(), static_cast<DWORD>(line.size()));
}

// Counts from the range start, so n must not lie before it; WriteCsvLines has checked that. The
// drop-frame flag comes from the pack table of the current frame.
std::string CVideoFile::CsvFrameField(int64_t n) const
{
    const BYTE* tc = m_packs.Find(DvPackTimecode);
    const bool drop = m_fieldRate == 60 && tc && (tc[1] & 0x40);
    const int64_t value = n - m_csvRangeStart;
    if (m_csvFrameNumbers)
        return Printf("%llu", static_cast<unsigned long long>(value));
    int32_t h = 0, m = 0, s = 0, f = 0;
    FramesToTimecode(value, h, m, s, f);
    if (drop)
        return Printf(m_csvDropStyle == 1 ? "%02d;%02d;%02d;%02d" : "%02d:%02d:%02d;%02d", h, m, s, f);
    return Printf("%02d:%02d:%02d:%02d", h, m, s, f);
}

// Takes its values from m_packs and m_current, not from n, so it must run after DecodePacks for
// this frame and before the next Reset.
std::string CVideoFile::CsvFrameLine(int64_t n) const
{
    const DvFrameRecord& r = m_current;
    const DvPackTable& t = m_packs;
    const BYTE* tc = t.Find(DvPackTimecode);
    const bool drop = m_fieldRate == 60 && tc && (tc[1] & 0x40);
    const std::string frame = CsvFrameField(n);
    const std::string recorded = DvTimecodeCell(tc, drop, m_csvDropStyle == 1);
    const std::string group = DvUserBitsCell(t.Find(DvPackBinaryGroup));

    std::string date;
    // DecodePacks checks the units digit of the year alone; a day byte without data, such as 0xFF,
    // leaves the cell blank here.
    if (const BYTE* p = t.Find(DvPackRecDate); p && (p[2] & 0x0F) <= 9 && r.year >= 0)
        date = NumericDateText(m_csvDateOrder, r.year, r.month, r.day);
    std::string time;
    if (t.Has(DvPackRecTime) && r.hour >= 0)
        time = Printf("%02d:%02d:%02d", r.hour, r.minute, r.second);

    DvCameraCodes codes;
    codes.iris = r.iris;
    codes.shutter = r.shutter;
    codes.gain = r.gain;
    codes.exposure = r.exposure;
    codes.stabiliser = r.stabiliser;
    codes.whiteBalance = r.whiteBalance;
    codes.focus = r.focus;
    const DvCameraCells c = DvCameraCellTexts(codes, m_rateCode, m_linePeriod);

    static const char* const kSampling[] = {"48", "44.1", "32"};
    // The codes 7 and 15, set when no usable audio pack was found, give empty cells.
    const char* sampling = r.audioSampling >= 0 && r.audioSampling <= 2 ? kSampling[r.audioSampling] : "";
    const char* lock = r.audioUnlocked == 0 ? "LOCKED" : r.audioUnlocked == 1 ? "UNLOCKED" : "";

    return frame + "," + recorded + "," + group + "," + date + "," + time + "," + c.shutter + "," + c.iris + "," +
           c.stabiliser + "," + c.gain + "," + c.exposure + "," + c.whiteBalance + "," + c.focus + "," + c.focusMode +
           "," + sampling + "," + lock + "\r\n";
}
