/*
 * Turns the metadata packs inside DV frames into time codes, recording dates, camera settings and
 * audio properties. Frame-by-frame processing goes through shared state: GatherPacks fills
 * m_packs, then DecodePacks settles the frame rate and writes the decoded fields to m_current. The
 * one-off readers load a single frame into a buffer of their own and search its bytes directly
 * instead. They call BuildFrameIndex first, because the buffer is sized by m_frameSize and the
 * frame is located through the index.
 */
#include "core/videofile/VideoFile.h"

#include "core/camera/DvCameraCells.h"

#include "core/base/DateAdjust.h"
#include "core/base/UtcFields.h"
#include "core/text/TimeCode.h"
#include "core/videofile/VideoFileInternal.h"

#include <algorithm>
#include <memory>
#include <new>

using namespace videofile;

namespace {

// A units digit above 9 in the hours byte marks a pack without data: 0xFF gives 15 and is refused,
// 0x12 gives 2 and passes.
bool ValidTimecodePack(const BYTE* p) { return p[0] == DvPackTimecode && (p[4] & 0x0F) < 10; }

// Packed decimal bytes run from frames in p[1] up to hours in p[4]. The tens digit has two bits
// for frames and hours (3) and three for minutes and seconds (7), which keeps flags such as the
// drop-frame bit 0x40 of p[1] out of the number. Null outputs are skipped.
void DecodeTimecodePack(const BYTE* p, int32_t* hours, int32_t* minutes, int32_t* seconds, int32_t* frames)
{
    if (hours)
        *hours = DvBcd(p[4], 3);
    if (minutes)
        *minutes = DvBcd(p[3], 7);
    if (seconds)
        *seconds = DvBcd(p[2], 7);
    if (frames)
        *frames = DvBcd(p[1], 3);
}

// 50 or 60 from the frame's first VAUX source pack; 0 when it has none.
int32_t FieldRateOfFrame(const BYTE* frame, size_t frameSize)
{
    const int sequences = static_cast<int>(frameSize / kDifSequenceSize);
    for (int s = 0; s < sequences; ++s)
        for (int i = 0; i < kDvVauxPacksPerSequence; ++i) {
            const BYTE* p = frame + s * kDifSequenceSize + DvVauxPackOffset(i);
            if (p[0] == DvPackVauxSource)
                return (p[3] & 0x20) ? 50 : 60;
        }
    return 0;
}

// The frame's first valid time-code pack; drop-frame counting only at 60 fields.
bool DecodeFrameTimecode(const BYTE* frame, size_t frameSize, int32_t fieldRate, int32_t* hours, int32_t* minutes,
                         int32_t* seconds, int32_t* frames, bool* dropFrame)
{
    const int sequences = static_cast<int>(frameSize / kDifSequenceSize);
    for (int s = 0; s < sequences; ++s)
        for (int i = 0; i < kDvSubcodePacksPerSequence; ++i) {
            const BYTE* p = frame + s * kDifSequenceSize + DvSubcodePackOffset(i);
            if (ValidTimecodePack(p)) {
                DecodeTimecodePack(p, hours, minutes, seconds, frames);
                // Bit 0x40 counts as the drop-frame flag at 60 fields alone; at 50 fields the
                // result is false even when the bit is set.
                if (dropFrame)
                    *dropFrame = fieldRate == 60 && (p[1] & 0x40) != 0;
                return true;
            }
        }
    return false;
}

} // namespace

// The camera's clock fields are counted as if they were UTC, so differences between two instants
// are free of daylight-saving jumps.
int64_t DvRecordingInstant(int32_t year, int32_t month, int32_t day, int32_t hour, int32_t minute, int32_t second)
{
    return UtcFieldsToUnixSeconds(year, month, day, hour, minute, second);
}

void CVideoFile::SetTimeShift(bool on, int32_t years, int32_t months, int32_t days, int32_t hours, int32_t minutes,
                              int32_t seconds)
{
    m_timeShift = on;
    const int32_t values[6] = {years, months, days, hours, minutes, seconds};
    for (int i = 0; i < 6; ++i)
        m_shift[i] = values[i];
}

void CVideoFile::GatherPacks(const BYTE* frame, size_t size)
{
    // A zero m_frameSize means the size is not known yet and the caller's size counts; otherwise
    // bytes past one frame are ignored.
    const size_t limit = m_frameSize ? std::min<size_t>(size, m_frameSize) : size;
    GatherDvPacks(m_packs, frame, limit, static_cast<int>(limit / kDifSequenceSize));
}

void CVideoFile::DecideRate(const DvPackTable& packs)
{
    // The field rate is taken from the first VAUX source pack met and then kept, even if later
    // frames differ.
    if (m_fieldRate == 0) {
        if (const BYTE* p = packs.Find(DvPackVauxSource)) {
            const bool fifty = (p[3] & 0x20) != 0;
            m_fieldRate = fifty ? 50 : 60;
            m_frameRate = fifty ? 25 : 30;
        }
    }
    if (m_rateDecided)
        return;
    // Decided by the first frame that tells the field rate (and, at 60 fields, whether the time
    // code drops frames); until then the frame size stands in.
    int32_t fields = m_fieldRate;
    if (fields == 0)
        fields = (m_frameSize == kDvFrameSize525 || m_frameSize == 2 * kDvFrameSize525) ? 60 : 50;
    if (fields == 50) {
        m_rateCode = FrameRate25;
        m_rateDecided = m_fieldRate != 0;
    } else if (const BYTE* tc = packs.Find(DvPackTimecode)) {
        m_rateCode = (tc[1] & 0x40) ? FrameRate2997Drop : FrameRate30;
        m_rateDecided = m_fieldRate != 0;
    } else {
        // Without a time code the drop flag is unknown: non-drop is assumed and m_rateDecided
        // stays false, so a later frame with 0x40 set in tc[1] can switch to FrameRate2997Drop.
        m_rateCode = FrameRate30;
    }
}

// Expects m_packs to hold the packs of one frame. A missing pack yields a marker value (-1, 7, 15
// or 0xFFFF) rather than an error, so CompareRecords sees a pack appearing or vanishing as a
// change.
void CVideoFile::DecodePacks()
{
    DvFrameRecord& r = m_current;
    const DvPackTable& t = m_packs;
    DecideRate(t);

    if (const BYTE* p = t.Find(DvPackTimecode); p && (p[4] & 0x0F) < 10) {
        DecodeTimecodePack(p, &r.tcHours, &r.tcMinutes, &r.tcSeconds, &r.tcFrames);
    } else {
        r.tcHours = r.tcMinutes = r.tcSeconds = r.tcFrames = -1;
    }

    if (const BYTE* p = t.Find(DvPackRecDate); p && (p[4] & 0x0F) <= 9) {
        const int32_t yy = (p[4] >> 4) * 10 + (p[4] & 0x0F);
        // Two-digit years below the pivot belong to the 2000s: with a pivot of 50, 0x07 becomes
        // 2007 and 0x97 becomes 1997.
        r.year = yy + (yy < m_centuryPivot ? 2000 : 1900);
        r.month = DvBcd(p[3], 1);
        r.day = DvBcd(p[2], 3);
    } else {
        // m_current is reused from frame to frame; month and day keep older values here, so the
        // negative year alone tells that they do not count.
        r.year = -1;
    }
    if (const BYTE* p = t.Find(DvPackRecTime); p && (p[4] & 0x0F) <= 9) {
        r.hour = DvBcd(p[4], 3);
        r.minute = DvBcd(p[3], 7);
        r.second = DvBcd(p[2], 7);
    } else {
        r.hour = -1;
    }
    r.instant = kNoRecordingInstant;
    if (r.HasDateTime()) {
        // The shift is applied before the instant is computed, so both the fields and the instant
        // carry it.
        if (m_timeShift)
            AdjustDateTimeFields(r.year, r.month, r.day, r.hour, r.minute, r.second, m_shift[0], m_shift[1],
                                 m_shift[2], m_shift[3], m_shift[4], m_shift[5]);
        r.instant = DvRecordingInstant(r.year, r.month, r.day, r.hour, r.minute, r.second);
    }

    const DvCameraCodes camera = DvCameraCodesOf(t);
    r.iris = camera.iris;
    r.gain = camera.gain;
    r.exposure = camera.exposure;
    r.whiteBalance = camera.whiteBalance;
    r.focus = camera.focus;
    r.shutter = camera.shutter;
    r.stabiliser = camera.stabiliser;

    const BYTE* aaux = t.Find(DvPackAauxSource);
    r.audioUnlocked = aaux ? (aaux[1] >> 7) : 15;
    if (aaux) {
        const int32_t smp = (aaux[4] >> 3) & 7;
        r.audioSampling = smp > 2 ? 7 : smp;
    } else {
        r.audioSampling = 7;
    }
    const BYTE* bg = t.Find(DvPackBinaryGroup);
    r.binaryGroup = bg ? Le32(bg + 1) : 0xFFFF;
    const BYTE* control = t.Find(DvPackVauxSourceControl);
    // A clear top bit gives 0, which CompareRecords takes as a recording start; 15 means no
    // control pack.
    r.recStart = control ? (control[2] >> 7) : 15;
    r.decoded = true;
}

void CVideoFile::IncrementTimecode(int32_t& hours, int32_t& minutes, int32_t& seconds, int32_t& frames) const
{
    int32_t rate = m_frameRate;
    if (rate == 0)
        rate = m_rateCode == FrameRate25 ? 25 : 30;
    IncrementTimecodeOfFile(rate, m_rateCode, hours, minutes, seconds, frames);
}

void CVideoFile::FramesToTimecode(int64_t count, int32_t& hours, int32_t& minutes, int32_t& seconds,
                                  int32_t& frames) const
{
    FramesToTimecodeOfFile(m_rateCode, count, hours, minutes, seconds, frames);
}

bool CVideoFile::ReadFrameTimecode(int64_t n, int32_t* hours, int32_t* minutes, int32_t* seconds, int32_t* frames,
                                   bool* dropFrame)
{
    ClearFailure();
    if (!BuildFrameIndex())
        return false;
    std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[m_frameSize]);
    if (!buffer) {
        Fail(VideoFileOutOfMemory, "allocating a frame");
        return false;
    }
    if (!ReadFrame(n, buffer.get()))
        return false;
    // Whether bit 0x40 means drop-frame depends on the field rate, so a frame with no source pack
    // fails here unless the rate is already known. The rate found is kept in the members.
    if (m_fieldRate == 0) {
        m_fieldRate = FieldRateOfFrame(buffer.get(), m_frameSize);
        if (m_fieldRate == 0)
            return false;
        m_frameRate = m_fieldRate / 2;
    }
    return DecodeFrameTimecode(buffer.get(), m_frameSize, m_fieldRate, hours, minutes, seconds, frames, dropFrame);
}

// Reads through the caller's handle but at an offset from this object's index, so both must share
// the same layout. A field rate found here stays local, unlike in ReadFrameTimecode.
bool CVideoFile::ReadFrameTimecodeFromFile(HANDLE file, int32_t* hours, int32_t* minutes, int32_t* seconds,
                                           int32_t* frames, bool* dropFrame)
{
    ClearFailure();
    if (!file || !BuildFrameIndex())
        return false;
    int64_t offset = -1;
    for (int64_t e : m_index)
        if (e >= 0) {
            offset = e;
            break;
        }
    std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[m_frameSize]);
    if (!buffer) {
        Fail(VideoFileOutOfMemory, "allocating a frame");
        return false;
    }
    if (offset < 0 || !SeekTo(file, offset) || !ReadExact(file, buffer.get(), m_frameSize)) {
        Fail(VideoFileReadFailed, "reading the first frame");
        return false;
    }
    const int32_t fieldRate = m_fieldRate ? m_fieldRate : FieldRateOfFrame(buffer.get(), m_frameSize);
    if (fieldRate == 0)
        return false;
    return DecodeFrameTimecode(buffer.get(), m_frameSize, fieldRate, hours, minutes, seconds, frames, dropFrame);
}

// Reports the camera's own date and time from frame 0, without the shift set by SetTimeShift. The
// outputs are written after both packs have been found, so a false result leaves them unchanged.
bool CVideoFile::ReadFirstFrameMetadata(int32_t* year, int32_t* month, int32_t* day, int32_t* hour, int32_t* minute,
                                        int32_t* second, BYTE* timeZone)
{
    ClearFailure();
    if (!BuildFrameIndex())
        return false;
    std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[m_frameSize]);
    if (!buffer) {
        Fail(VideoFileOutOfMemory, "allocating a frame");
        return false;
    }
    if (!ReadFrame(0, buffer.get()))
        return false;
    const BYTE* date = nullptr;
    const BYTE* time = nullptr;
    // Keeps the first usable pack of each sort. The digit checks refuse filler such as 0xFF, and
    // the search moves on to later copies.
    auto look = [&](const BYTE* p) {
        if (!date && p[0] == DvPackRecDate && (p[4] >> 4) < 10 && (p[4] & 0x0F) < 10 && (p[3] & 0x0F) < 10 &&
            (p[2] & 0x0F) < 10)
            date = p;
        if (!time && p[0] == DvPackRecTime && (p[4] & 0x0F) < 10 && (p[3] & 0x0F) < 10 && (p[2] & 0x0F) < 10)
            time = p;
    };
    const int sequences = static_cast<int>(m_frameSize / kDifSequenceSize);
    for (int s = 0; s < sequences && !(date && time); ++s) {
        const BYTE* seq = buffer.get() + s * kDifSequenceSize;
        for (int i = 0; i < kDvSubcodePacksPerSequence; ++i)
            look(seq + DvSubcodePackOffset(i));
        for (int i = 0; i < kDvVauxPacksPerSequence; ++i)
            look(seq + DvVauxPackOffset(i));
    }
    if (!date || !time)
        return false;
    const int32_t yy = (date[4] >> 4) * 10 + (date[4] & 0x0F);
    if (year)
        *year = yy + (yy < m_centuryPivot ? 2000 : 1900);
    if (month)
        *month = DvBcd(date[3], 1);
    if (day)
        *day = DvBcd(date[2], 3);
    if (hour)
        *hour = DvBcd(time[4], 3);
    if (minute)
        *minute = DvBcd(time[3], 7);
    if (second)
        *second = DvBcd(time[2], 7);
    if (timeZone)
        *timeZone = date[1];
    return true;
}

// No date is read here: the results are the wide flag, the sampling rate in hundreds of hertz (480
// is 48 kHz), the sample size and the lock state, each -1 when not found.
bool CVideoFile::ReadFrameDate(int64_t n, int32_t* wide, int32_t* samplingRate, int32_t* bitsPerSample,
                                 int32_t* locked)
{
    ClearFailure();
    int32_t w = -1, rate = -1, bits = -1, lock = -1;
    auto report = [&] {
        if (wide)
            *wide = w;
        if (samplingRate)
            *samplingRate = rate;
        if (bitsPerSample)
            *bitsPerSample = bits;
        if (locked)
            *locked = lock;
    };
    // Written once up front so that a failure below leaves -1 in the outputs instead of old
    // values.
    report();
    if (!BuildFrameIndex())
        return false;
    std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[m_frameSize]);
    if (!buffer) {
        Fail(VideoFileOutOfMemory, "allocating a frame");
        return false;
    }
    if (!ReadFrame(n, buffer.get()))
        return false;
    const int sequences = static_cast<int>(m_frameSize / kDifSequenceSize);
    for (int s = 0; s < sequences; ++s) {
        const BYTE* seq = buffer.get() + s * kDifSequenceSize;
        const BYTE* control = nullptr;
        for (int i = 0; i < kDvSubcodePacksPerSequence && !control; ++i)
            if (seq[DvSubcodePackOffset(i)] == DvPackVauxSourceControl)
                control = seq + DvSubcodePackOffset(i);
        for (int i = 0; i < kDvVauxPacksPerSequence && !control; ++i)
            if (seq[DvVauxPackOffset(i)] == DvPackVauxSourceControl)
                control = seq + DvVauxPackOffset(i);
        if (control)
            w = (control[2] & 7) != 0 ? 1 : 0;
        for (int k = 0; k < kDvAauxPacksPerSequence; ++k) {
            const BYTE* p = seq + DvAauxPackOffset(k);
            if (p[0] != DvPackAauxSource)
                continue;
            // Inverted against audioUnlocked in DecodePacks: here 1 means locked.
            lock = 1 - (p[1] >> 7);
            switch ((p[4] >> 3) & 7) {
            case 0: rate = 480; break;
            case 1: rate = 441; break;
            case 2: rate = 320; break;
            default: break;
            }
            // Quantisation codes of the AAUX source pack: 16-bit linear, 12-bit non-linear, 20-bit.
            switch (p[4] & 7) {
            case 0: bits = 16; break;
            case 1: bits = 12; break;
            case 2: bits = 20; break;
            default: break;
            }
            report();
            return true;
        }
    }
    // A frame without an audio source pack still succeeds, with the audio values left at -1.
    report();
    return true;
}
