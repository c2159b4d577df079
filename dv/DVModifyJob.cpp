/*
 * Copies a DV AVI file block by block on a worker thread and, on the way, rewrites the packs in
 * its frames that hold time code, recording date and time, user bits and display format. The
 * settings and OpenInput come first: Start refuses without an open input, and the setters take no
 * lock against the worker. RunJob settles the rates, then copies the header, the frames as
 * RewriteFrame leaves them, and the trailer, with block sizes unchanged, so offsets found in the
 * source hold in the output too. m_phase decides between a stop request and the final commit:
 * whichever changes it first wins.
 */
#include "dv/DVModifyJob.h"

#include "core/text/StatusText.h"
#include "core/text/TimeCode.h"
#include "dv/AviVideoAspect.h"
#include "dv/DvPackRewrite.h"
#include "core/base/ReplacementFile.h"
#include "win32/Kernel.h"
#include "win32/Messages.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

namespace {

// WriteFile counts bytes in a DWORD, so RunJob refuses a largest block of this size or more before
// it creates any output.
constexpr DWORD kLargestWrite = 0xFFFFFFFFu;

// Codes 2 and 3 share one kind, and a code not listed becomes 0, which leaves the failure to its
// text and system error.
int32_t MapVideoFileError(int32_t error)
{
    switch (error) {
    case 1: return 1;
    case 2:
    case 3: return 2;
    case 4: return 4;
    case 5: return 5;
    case 7: return 7;
    default: return 0;
    }
}

// Asked before packs are added, so that a frame already carrying the id gets no second set.
bool HasPack(BYTE* frame, int sequences, unsigned areas, BYTE id)
{
    bool found = false;
    ForEachDvPack(frame, sequences, areas, [&](BYTE* p, int) { found |= p[0] == id; });
    return found;
}

// Puts the first character in the lowest byte, as RIFF stores ids, so "Tdat" gives 0x74616454 and
// compares directly with an id read from the file. The string needs at least four characters.
uint32_t FourCC(const char* s)
{
    return uint32_t(BYTE(s[0])) | uint32_t(BYTE(s[1])) << 8 | uint32_t(BYTE(s[2])) << 16 | uint32_t(BYTE(s[3])) << 24;
}

} // namespace

CDVModifyJob::CDVModifyJob() = default;

// The worker reaches this object through a raw pointer, so it must have ended before the members
// go. If the commit has already begun, the stop is refused and the wait lasts until the commit is
// done.
CDVModifyJob::~CDVModifyJob()
{
    if (m_thread) {
        RequestStop();
        WaitForSingleObject(m_thread, INFINITE);
        CloseHandle(m_thread);
    }
    m_video.Close();
}

// The values run year, month, day, hour, minute, second. In mode 2 they are offsets added to each
// frame's own date and time; in the other non-zero modes they are a start moment that advances
// with the frames.
void CDVModifyJob::SetDateTime(bool enable, int32_t mode, int32_t v1, int32_t v2, int32_t v3, int32_t v4,
                               int32_t v5, int32_t v6)
{
    m_dateChange = enable;
    m_dateMode = mode;
    const int32_t values[6] = {v1, v2, v3, v4, v5, v6};
    std::copy(values, values + 6, m_dateValues);
}

// Values above 255 are clamped, so 300 is stored as 255 instead of wrapping to 44.
void CDVModifyJob::SetUserBits(bool enable, uint32_t b1, uint32_t b2, uint32_t b3, uint32_t b4)
{
    m_userBitsChange = enable;
    const uint32_t values[4] = {b1, b2, b3, b4};
    for (int i = 0; i < 4; ++i)
        m_userBits[i] = static_cast<BYTE>(std::min<uint32_t>(values[i], 255));
}

void CDVModifyJob::SetInputFile(const char* path) { m_inputPath = path ? path : ""; }

// An empty or null path selects the in-place mode, where the result replaces the input file.
void CDVModifyJob::SetOutputFile(const char* path)
{
    m_outputPath = path ? path : "";
    m_inPlace = m_outputPath.empty();
}

// Returns a copy made under the lock, because the worker may replace the text at the same time.
std::string CDVModifyJob::GetErrorText() const
{
    std::lock_guard<std::mutex> guard(m_textLock);
    return m_errorText;
}

// Returns false so that a caller can fail and leave in one statement. The lock covers the text
// alone; RunJob also calls this with an empty text to clear the previous run's failure.
bool CDVModifyJob::Fail(const char* text, DWORD systemError, int32_t kind)
{
    {
        std::lock_guard<std::mutex> guard(m_textLock);
        m_errorText = text ? text : "";
    }
    m_systemError = systemError;
    m_errorKind = kind;
    return false;
}

// A Win32 HRESULT is unwrapped to its system code, so 0x80070020 is reported as 32; one from
// another facility gives 0.
bool CDVModifyJob::FailFromVideoFile(const char* text)
{
    const HRESULT hr = m_video.GetLastResult();
    return Fail(text, HRESULT_FACILITY(hr) == FACILITY_WIN32 ? HRESULT_CODE(hr) : 0,
                MapVideoFileError(m_video.GetLastError()));
}

bool CDVModifyJob::OpenInput()
{
    m_video.Close();
    // In place the original is only read: its new version is written beside it.
    int32_t status = 0, type = 0;
    if (!m_video.Open(m_inputPath.c_str(), false, &status, &type))
        return Fail("Failed to open input file", GetLastError(), MapVideoFileError(m_video.GetLastError()));
    // DV in MOV has no block copy: refused here rather than failing half-way.
    if (type != VideoFileDvAvi1 && type != VideoFileDvAvi2) {
        m_video.Close();
        return Fail("File type not supported", 0, 0);
    }
    if (!m_video.BuildFrameIndex()) {
        // Comes before Close because the failure's details are read from m_video.
        FailFromVideoFile("Failed to index input file");
        m_video.Close();
        return false;
    }
    m_frameCount = m_video.GetFrameCount();
    return true;
}

bool CDVModifyJob::Start()
{
    if (m_running || !m_video.GetFileHandle())
        return false;
    // A finished run clears m_running before its thread has quite ended, so the old thread is
    // waited for before its handle is closed.
    if (m_thread) {
        WaitForSingleObject(m_thread, INFINITE);
        CloseHandle(m_thread);
        m_thread = nullptr;
    }
    // The run's state is reset before the thread exists, so a stop requested right after Start
    // cannot be wiped by a late reset.
    m_running = true;
    m_stop = false;
    m_phase = PhaseRunning;
    // Created suspended so that m_thread holds the handle before the worker executes anything.
    HANDLE thread = CreateThread(nullptr, 0, ThreadProc, this, CREATE_SUSPENDED, nullptr);
    if (!thread) {
        m_running = false;
        const DWORD error = GetLastError();
        std::string text = "Failed to run";
        const std::string reason = GetLastErrorText();
        if (!reason.empty())
            text += " - " + reason;
        Fail(text.c_str(), error, 0);
        return false;
    }
    m_thread = thread;
    ResumeThread(thread);
    return true;
}

// When the exchange fails it stores the phase it found in the local variable. A repeated request
// during stopping therefore still returns true, while one made after the commit has begun returns
// false and leaves m_stop alone.
bool CDVModifyJob::RequestStop()
{
    int32_t phase = PhaseRunning;
    if (!m_phase.compare_exchange_strong(phase, PhaseStopping) && phase != PhaseStopping)
        return false;
    m_stop = true;
    return true;
}

// The worker stores its result before it ends, so the value is settled once the wait returns.
bool CDVModifyJob::Wait()
{
    if (m_thread)
        WaitForSingleObject(m_thread, INFINITE);
    return m_succeeded;
}

DWORD WINAPI CDVModifyJob::ThreadProc(LPVOID param)
{
    auto* job = static_cast<CDVModifyJob*>(param);
    const bool ok = job->RunJob();
    job->m_succeeded = ok;
    // A stop taken (in time) ends silently; one refused left the job to report its end.
    const bool stopped = job->m_phase.load() == PhaseStopping;
    // Cleared before the message is posted, so that the owner can call Start again from its
    // message handler; the result is already stored by then.
    job->m_running = false;
    if (!stopped && job->m_hOwner && job->m_uMessage)
        PostMessage(job->m_hOwner, job->m_uMessage, ok ? 0 : 1, 0);
    return ok ? 0 : 1;
}

bool CDVModifyJob::DecideRates()
{
    const uint32_t frameSize = m_video.GetFrameSize();
    m_sequences = static_cast<int32_t>(frameSize / kDifSequenceBytes);
    // Ten sequences a frame, or a multiple of ten, mean the 30 (29.97) system; twelve leave a
    // remainder of 2 and mean 25.
    m_fps = (m_sequences % 10) ? 25 : 30;
    const int32_t* v = m_timecodeValue;
    if (m_fps == 25) {
        m_sourceRateType = FrameRate25;
        m_timecodeBase = TimecodeToFrames(v[0], v[1], v[2], v[3], FrameRate25);
    } else {
        m_sourceRateType = FrameRate2997Drop;
        // Samples every fifth frame, at most 20 of them: 12 frames give (12 + 4) / 5 = 3 reads, at
        // frames 0, 5 and 10. The first readable label settles drop or non-drop; if none can be
        // read, the drop-frame default above stays.
        const int64_t reads = std::min<int64_t>(20, (m_frameCount + 4) / 5);
        for (int64_t i = 0; i < reads; ++i) {
            int32_t h = 0, m = 0, s = 0, f = 0;
            bool drop = false;
            if (m_video.ReadFrameTimecode(i * 5, &h, &m, &s, &f, &drop)) {
                m_sourceRateType = drop ? FrameRate2997Drop : FrameRate30;
                break;
            }
        }
        // Without a conversion the labels keep the source's way of counting; with one, the target
        // chosen beforehand stands.
        if (!m_dropFrameConversion) {
            m_targetRateType = m_sourceRateType;
            m_targetDropFrame = m_sourceRateType == FrameRate2997Drop;
        }
        int32_t frames = v[3], seconds = v[2];
        // A start label that drop-frame counting skips becomes the next one it counts.
        if (m_targetRateType == FrameRate2997Drop && m_timecodeMode == 1 && frames <= 1 && seconds == 0 &&
            v[1] % 10 != 0)
            frames += 2;
        // In mode 1 this is the frame number of the first label, in mode 2 the offset added to
        // each label.
        m_timecodeBase = TimecodeToFrames(v[0], v[1], seconds, frames, m_targetRateType);
    }
    const int32_t year = m_dateValues[0];
    m_start = std::tm{};
    // tm_year counts from 1900, so two-digit years split at 92: 95 stays 95 for 1995, and 5
    // becomes 105 for 2005.
    m_start.tm_year = year > 91 ? year : year + 100;
    m_start.tm_mon = m_dateValues[1] - 1;
    m_start.tm_mday = m_dateValues[2];
    m_start.tm_hour = m_dateValues[3];
    m_start.tm_min = m_dateValues[4];
    m_start.tm_sec = m_dateValues[5];
    return true;
}

// A short write may leave no system error behind, so ERROR_WRITE_FAULT stands in and the failure
// is not reported with code 0.
bool CDVModifyJob::WriteAll(HANDLE out, const BYTE* data, DWORD size)
{
    DWORD written = 0;
    if (!WriteFile(out, data, size, &written, nullptr) || written != size)
        return Fail("Failed writing to output file", GetLastError() ? GetLastError() : ERROR_WRITE_FAULT,
                    DVModifyErrorWrite);
    return true;
}

// False means either a failure or a stop; ThreadProc tells them apart by m_phase.
bool CDVModifyJob::RunJob()
{
    m_framesWritten = 0;
    Fail("", 0, 0);
    DecideRates();
    // One buffer serves the header, the frames and the trailer in turn, so it is sized for the
    // largest block.
    const int64_t bufferSize = m_video.GetLargestBlock();
    if (bufferSize <= 0)
        return Fail("Failed to get buffer size", 0, 0);
    if (bufferSize >= int64_t{kLargestWrite})
        return Fail("Failed writing to output file", ERROR_FILE_TOO_LARGE, DVModifyErrorWrite);

    CReplacementFile replacement;
    HANDLE out = nullptr;
    DWORD error = 0;
    if (m_inPlace) {
        out = replacement.Create(m_inputPath.c_str(), &error);
    } else {
        // Read access is needed as well, because RewriteTdatTexts reads the time code and chunk
        // headers back from the output.
        out = CreateFile(m_outputPath.c_str(), GENERIC_WRITE | GENERIC_READ, 0, nullptr, CREATE_ALWAYS,
                         FILE_ATTRIBUTE_NORMAL, nullptr);
        if (out == INVALID_HANDLE_VALUE) {
            error = GetLastError();
            out = nullptr;
        }
    }
    if (!out)
        return Fail("Failed to create output file", error, DVModifyErrorWrite);
    // Closes the output on every return path. In place the handle belongs to the replacement
    // object and is left to it.
    struct Closer {
        HANDLE h;
        bool own;
        ~Closer()
        {
            if (own && h)
                CloseHandle(h);
        }
    } closer{out, !m_inPlace};

    std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[static_cast<size_t>(bufferSize)]);
    if (!buffer)
        return Fail("Failed to allocate buffer", ERROR_NOT_ENOUGH_MEMORY, DVModifyErrorMemory);

    DWORD size = 0;
    if (!m_video.ReadHeaderBlock(buffer.get(), &size))
        return FailFromVideoFile("Failed to read input file");
    // Players take the aspect from the header's video properties before the frames' flag, and a
    // type 1 stream's format block copies the frames' VAUX source-control pack: both say what the
    // rewritten frames say.
    if (m_displayFlagChange) {
        SetAviVideoAspect(buffer.get(), size, m_fourByThree ? 4 : 16, m_fourByThree ? 3 : 9);
        RewriteAviDvInfoVauxControl(buffer.get(), size, [this](BYTE* pack) { RewriteDisplayFlagPack(pack); });
    }
    if (!WriteAll(out, buffer.get(), size))
        return false;

    const uint32_t frameSize = m_video.GetFrameSize();
    for (;;) {
        // False stands for the end of the frames as well as for a read error, and the last error
        // tells which.
        if (!m_video.ReadNextFrame(buffer.get(), &size)) {
            // A frame that was not read whole is never written.
            if (m_video.GetLastError() != VideoFileOk)
                return FailFromVideoFile("Failed to read input file");
            break;
        }
        if (m_stop)
            return false;
        // A block may be larger than a frame. The rewrite is limited to the whole sequences of the
        // frame, but the full block is written so that the layout stays the same.
        const DWORD frameBytes = std::min<DWORD>(size, frameSize);
        RewriteFrame(buffer.get(), static_cast<int>(frameBytes / kDifSequenceBytes));
        if (!WriteAll(out, buffer.get(), size))
            return false;
        // Counted after the rewrite, so RewriteFrame sees the number of frames before the current
        // one, 0 for the first.
        Step(++m_framesWritten);
    }
    if (m_stop)
        return false;
    if (!m_video.ReadTrailerBlock(buffer.get(), &size))
        return FailFromVideoFile("Failed to read input file");
    if (!WriteAll(out, buffer.get(), size))
        return false;
    if ((m_timecodeChange && m_timecodeMode != 0) || m_dropFrameConversion)
        if (!RewriteTdatTexts(out))
            return false;
    // Write errors held back by the system's cache surface here, while the job can still report a
    // failure.
    if (!m_inPlace && !FlushFileBuffers(out))
        return Fail("Failed writing to output file", GetLastError(), DVModifyErrorWrite);
    Step(kBeforeCommit);
    // From here a stop no longer counts: the file is (or becomes) the new version, as the end says.
    int32_t phase = PhaseRunning;
    // Fails if a stop changed the phase first; in place the input then keeps its old content,
    // because Commit is not reached.
    if (!m_phase.compare_exchange_strong(phase, PhaseCommitting))
        return false;
    if (m_inPlace) {
        // m_video holds the input open, and Commit puts the new file in its place, so it is
        // released first.
        m_video.Close();
        if (!replacement.Commit(&error))
            return Fail("Failed writing to output file", error, DVModifyErrorWrite);
    }
    Step(kAfterCommit);
    return true;
}

void CDVModifyJob::RewriteFrame(BYTE* frame, int sequences)
{
    if (sequences <= 0)
        return;
    // Skipped when mode 1 follows, since that replaces the labels anyway. Before a mode 2 offset
    // it has to run first, because RewriteTimecode reads the labels at the target rate.
    if (m_dropFrameConversion && m_fps != 25 && !(m_timecodeChange && m_timecodeMode == 1))
        ConvertDropFrame(frame, sequences);
    if (m_timecodeChange && m_timecodeMode != 0)
        RewriteTimecode(frame, sequences);
    if (m_dateChange && m_dateMode != 0)
        RewriteDateTime(frame, sequences);
    if (m_userBitsChange)
        RewriteUserBits(frame, sequences);
    if (m_displayFlagChange)
        RewriteDisplayFlag(frame, sequences);
}

void CDVModifyJob::ConvertDropFrame(BYTE* frame, int sequences)
{
    ForEachDvPack(frame, sequences, DvAreaSubcode, [&](BYTE* p, int) {
        int h, m, s, f;
        // Packs whose drop flag (0x40) already matches the target, and packs without a readable
        // time, stay as they are.
        if (p[0] != 0x13 || !ReadDvTimePack(p, h, m, s, f) || ((p[1] & 0x40) != 0) == m_targetDropFrame)
            return;
        // The label goes through a frame number, so the same frame gets its name in the other
        // counting: non-drop 00:01:00:00 is frame 1800, which drop-frame calls 00:01:00;02.
        const int64_t n = TimecodeToFrames(h, m, s, f, m_sourceRateType);
        FramesToTimecodeByFps(30, m_targetDropFrame, n, h, m, s, f);
        WriteDvTimecodePack(p, false, m_targetDropFrame, h, m, s, f);
    });
}

void CDVModifyJob::RewriteTimecode(BYTE* frame, int sequences)
{
    const bool pal = m_fps == 25;
    const int32_t rate = pal ? FrameRate25 : m_targetRateType;
    const bool drop = !pal && rate == FrameRate2997Drop;
    // A frame without any time code pack gets empty ones for the walk below to fill: two in each
    // sequence and two more in each of the first half, so 30 for ten sequences and 36 for twelve.
    if (m_timecodeMode == 1 && !HasPack(frame, sequences, DvAreaSubcode | DvAreaVaux | DvAreaAaux, 0x13)) {
        for (int s = 0; s < sequences; ++s) {
            BYTE* seq = frame + size_t(s) * kDifSequenceBytes;
            const bool firstHalf = s < sequences / 2;
            for (int b = 0; b < 2; ++b) {
                ClearDvPack(seq + SubcodePackOffset(b, 3), 0x13);
                if (firstHalf)
                    ClearDvPack(seq + SubcodePackOffset(b, 5), 0x13);
            }
        }
    }
    // For 25 frames a second and a start of 01:00:00:00 the base is 90000, so the third frame gets
    // 90002, or 01:00:00:02.
    const int64_t running = m_timecodeBase + m_framesWritten.load();
    ForEachDvPack(frame, sequences, DvAreaSubcode | DvAreaVaux | DvAreaAaux, [&](BYTE* p, int) {
        if (p[0] != 0x13)
            return;
        int64_t n = running;
        int h, m, s, f;
        // Mode 2 shifts each pack by its own label, so gaps and jumps in the recording survive.
        // With a base of 25 at 25 frames a second, 10:00:00:05 becomes 10:00:01:05.
        if (m_timecodeMode == 2) {
            if (!ReadDvTimePack(p, h, m, s, f))
                return;
            n = TimecodeToFrames(h, m, s, f, rate) + m_timecodeBase;
        }
        FramesToTimecode(rate, n, h, m, s, f);
        WriteDvTimecodePack(p, pal, drop, h, m, s, f);
    });
}

void CDVModifyJob::RewriteDateTime(BYTE* frame, int sequences)
{
    std::tm when{};
    bool haveDate = true, haveTime = true;
    if (m_dateMode == 2) {
        int year = 0, month = 0, day = 0, hour = 0, minute = 0, second = 0;
        haveDate = haveTime = false;
        ForEachDvPack(frame, sequences, DvAreaSubcode | DvAreaVaux, [&](BYTE* p, int) {
            // A low digit above 9 is not valid BCD, so the pack counts as carrying no date or time
            // and a later one may supply it.
            if ((p[4] & 0xF) > 9)
                return;
            if (p[0] == 0x62 && !haveDate) {
                // The digits are BCD, and the masks drop the flag bits beside the tens: a month
                // byte of 0x12 gives 10 * 1 + 2 = 12.
                year = 10 * (p[4] >> 4) + (p[4] & 0xF);
                month = 10 * ((p[3] >> 4) & 1) + (p[3] & 0xF);
                day = 10 * ((p[2] >> 4) & 3) + (p[2] & 0xF);
                haveDate = true;
            } else if (p[0] == 0x63 && !haveTime) {
                int f;
                ReadDvTimePack(p, hour, minute, second, f);
                haveTime = true;
            }
        });
        // Fields may leave their range here and are put right by timegm below: December plus one
        // month gives tm_mon 12, which becomes January of the next year.
        when.tm_year = (year < 92 ? year + 100 : year) + m_dateValues[0];
        when.tm_mon = month + m_dateValues[1] - 1;
        when.tm_mday = day + m_dateValues[2];
        when.tm_hour = hour + m_dateValues[3];
        when.tm_min = minute + m_dateValues[4];
        when.tm_sec = second + m_dateValues[5];
    } else {
        when = m_start;
        const int64_t n = m_framesWritten.load();
        // Elapsed time follows the true 29.97 rate, not 30: frame 30000 is 30000 * 1001 / 30000 =
        // 1001 seconds in, where a plain division by 30 would say 1000.
        when.tm_sec += static_cast<int>(m_fps == 25 ? n / 25 : n * 1001 / 30000);
    }
    // Normalises the fields as UTC, so no daylight-saving change of the local zone can shift the
    // result.
    const time_t t = timegm(&when);
    gmtime_r(&t, &when);
    const bool adding = m_dateMode == 1 || m_dateMode == 3;

    // A frame without its own date (or time) keeps its packs: an offset from nothing means nothing.
    auto rewrite = [&](BYTE videoId, BYTE audioId, size_t newVaux[2], size_t newAaux[2], auto set) {
        // Missing packs are created empty and then filled by the walk that follows. Even and odd
        // sequences use different slots, hence the index s % 2.
        if (!HasPack(frame, sequences, DvAreaSubcode | DvAreaVaux, videoId) && adding)
            for (int s = 0; s < sequences; ++s)
                ClearDvPack(frame + size_t(s) * kDifSequenceBytes + newVaux[s % 2], videoId);
        ForEachDvPack(frame, sequences, DvAreaSubcode | DvAreaVaux, [&](BYTE* p, int) {
            if (p[0] == videoId)
                set(p);
        });
        // Audio is checked apart from video, so a frame that has the video packs alone still gets
        // its audio ones.
        if (!HasPack(frame, sequences, DvAreaAaux, audioId) && adding)
            for (int s = 0; s < sequences; ++s)
                ClearDvPack(frame + size_t(s) * kDifSequenceBytes + newAaux[s % 2], audioId);
        ForEachDvPack(frame, sequences, DvAreaAaux, [&](BYTE* p, int) {
            if (p[0] == audioId)
                set(p);
        });
    };
    if (haveDate) {
        size_t vaux[2] = {VauxPackOffset(2, 11), VauxPackOffset(0, 2)};
        size_t aaux[2] = {AauxPackOffset(5), AauxPackOffset(2)};
        rewrite(0x62, 0x52, vaux, aaux,
                [&](BYTE* p) { SetDVDatePack(p, when.tm_year + 1900, when.tm_mon + 1, when.tm_mday); });
    }
    if (haveTime) {
        size_t vaux[2] = {VauxPackOffset(2, 12), VauxPackOffset(0, 3)};
        size_t aaux[2] = {AauxPackOffset(6), AauxPackOffset(3)};
        rewrite(0x63, 0x53, vaux, aaux, [&](BYTE* p) { SetDVTimePack(p, when.tm_hour, when.tm_min, when.tm_sec); });
    }
}

void CDVModifyJob::RewriteUserBits(BYTE* frame, int sequences)
{
    // The test looks for 0x14 alone, so a frame that has just 0x64 packs still gets 0x14 ones, two
    // in each sequence of the first half.
    if (!HasPack(frame, sequences, DvAreaSubcode | DvAreaVaux, 0x14))
        for (int s = 0; s < sequences / 2; ++s)
            for (int b = 0; b < 2; ++b)
                ClearDvPack(frame + size_t(s) * kDifSequenceBytes + SubcodePackOffset(b, 4), 0x14);
    ForEachDvPack(frame, sequences, DvAreaSubcode | DvAreaVaux, [&](BYTE* p, int) {
        if (p[0] != 0x14 && p[0] != 0x64)
            return;
        // The bytes go in reverse: the first value lands in the pack's last byte.
        p[4] = m_userBits[0];
        p[3] = m_userBits[1];
        p[2] = m_userBits[2];
        p[1] = m_userBits[3];
    });
}

void CDVModifyJob::RewriteDisplayFlag(BYTE* frame, int sequences)
{
    ForEachDvPack(frame, sequences, DvAreaSubcode | DvAreaVaux, [&](BYTE* p, int) {
        if (p[0] == 0x61)
            RewriteDisplayFlagPack(p);
    });
}

// Changes the low three bits of p[2] and the low two of p[3] and keeps the rest: a p[2] of 0xC8
// becomes 0xCF for wide at 25 frames a second, 0xCA for wide at 30, and stays 0xC8 for 4:3. RunJob
// applies it to the header's copy too, so m_fps must be set before that.
void CDVModifyJob::RewriteDisplayFlagPack(BYTE* p) const
{
    if (m_fourByThree) {
        p[2] &= 0xF8;
        p[3] &= 0xFC;
    } else if (m_fps == 25) {
        p[2] |= 0x07;
        p[3] = static_cast<BYTE>((p[3] & 0xFC) | 0x01);
    } else {
        p[3] &= 0xFC;
        p[2] = static_cast<BYTE>((p[2] & 0xF8) | 0x02);
    }
}

// Updates the time code texts in the "Tdat" list to match the rewritten frames, which therefore
// have to be in the output already.
bool CDVModifyJob::RewriteTdatTexts(HANDLE out)
{
    int32_t h = 0, m = 0, s = 0, f = 0;
    bool drop = false;
    char text[13] = {};
    if (m_video.ReadFrameTimecodeFromFile(out, &h, &m, &s, &f, &drop))
        std::snprintf(text, sizeof text, drop ? "%02d;%02d;%02d;%02d" : "%02d:%02d:%02d:%02d", h % 100, m % 100,
                      s % 100, f % 100);
    DWORD listSize = 0;
    // The list is located in the source, whose layout the output shares; a file without one needs
    // no change.
    if (!m_video.FindListChunk(FourCC("Tdat"), true, &listSize))
        return true;
    LARGE_INTEGER zero{}, here{};
    if (!SetFilePointerEx(m_video.GetFileHandle(), zero, &here, FILE_CURRENT))
        return true;
    int64_t position = here.QuadPart;
    // The list size includes the four bytes of the list's own type, so the count starts past them.
    uint64_t walked = 4;
    while (walked < listSize) {
        if (m_stop)
            return false;
        LARGE_INTEGER at{};
        at.QuadPart = position;
        BYTE header[8];
        DWORD got = 0;
        if (!SetFilePointerEx(out, at, nullptr, FILE_BEGIN) || !ReadFile(out, header, 8, &got, nullptr) || got != 8)
            break;
        const uint32_t id = uint32_t(header[0]) | uint32_t(header[1]) << 8 | uint32_t(header[2]) << 16 |
                            uint32_t(header[3]) << 24;
        uint32_t size = uint32_t(header[4]) | uint32_t(header[5]) << 8 | uint32_t(header[6]) << 16 |
                        uint32_t(header[7]) << 24;
        // RIFF chunks are padded to an even length, so a size of 13 advances by 14.
        size += size & 1;
        // Twelve bytes are the eleven characters of the label and its closing zero; a smaller
        // chunk is skipped, as the text would run into the next one.
        if ((id == FourCC("tc_O") || id == FourCC("tc_A")) && size >= 12) {
            DWORD put = 0;
            // Reading the eight header bytes left the file pointer at the chunk's data, so the
            // text lands there without another seek.
            if (!WriteFile(out, text, 12, &put, nullptr) || put != 12)
                return Fail("Failed writing to output file", GetLastError(), DVModifyErrorWrite);
        }
        position += 8 + int64_t{size};
        walked += 8 + uint64_t{size};
    }
    return true;
}
