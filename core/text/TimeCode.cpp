/*
 * Converts between frame counts, seconds and hour-minute-second-frame labels, keyed by frame-rate
 * code. Codes with a plain rate need only multiplication or division. Counts at the two drop-frame
 * codes first pass through DropToPlain, which adds the skipped labels back so that SplitPlain can
 * divide them like any other. FramesToTimecode wraps the count into one day first, while
 * FramesToTimecodeOfFile splits it as given.
 */
#include "core/text/TimeCode.h"

namespace {

// The plain rate of a code, 0 for the drop-frame codes and unknown codes.
int32_t PlainRate(int32_t code)
{
    switch (code) {
    case FrameRate24: return 24;
    case FrameRate25: return 25;
    case FrameRate30: return 30;
    case FrameRate48: return 48;
    case FrameRate50: return 50;
    case FrameRate60: return 60;
    default: return 0;
    }
}

// Callers hand in values from files; the sums wrap as 32-bit values instead of overflowing.
int32_t Wrap32(int64_t v) { return static_cast<int32_t>(static_cast<uint32_t>(static_cast<uint64_t>(v))); }

// Turns a drop-frame count into the plain count at 30 (code 8: 60) frames per second.
int64_t DropToPlain(int32_t code, int64_t n)
{
    if (code == FrameRate5994Drop) {
        // Ten minutes hold 36000 - 36 = 35964 frames here, as nine of the ten minutes skip four
        // labels.
        const int64_t d = n / 35964, r = n % 35964;
        return n + 36 * d + 4 * ((r - 4) / 3596);
    }
    // Each full block of ten minutes gets its 18 skipped labels back. Its first minute has 1800
    // frames and the others 1798, hence r - 2: frame 1799 stays 1799 (00:00:59:29), while 1800
    // becomes 1802 (00:01:00:02). For r of 0 or 1 the division truncates to zero.
    const int64_t d = n / 17982, r = n % 17982;
    return n + 18 * d + 2 * ((r - 2) / 1798);
}

void SplitPlain(int64_t n, int32_t rate, int32_t& hours, int32_t& minutes, int32_t& seconds, int32_t& frames)
{
    const int64_t s = n / rate;
    frames = static_cast<int32_t>(n % rate);
    seconds = static_cast<int32_t>(s % 60);
    minutes = static_cast<int32_t>((s / 60) % 60);
    hours = static_cast<int32_t>((s / 3600) % 24);
}

} // namespace

int64_t FramesPerDay(int32_t code)
{
    if (const int32_t rate = PlainRate(code))
        return int64_t{rate} * 86400;
    // A drop-frame day is 144 blocks of ten minutes: 144 * 17982 = 2589408.
    return code == FrameRate5994Drop ? 5178816 : 2589408;
}

int64_t TimecodeToFrames(int32_t hours, int32_t minutes, int32_t seconds, int32_t frames, int32_t code)
{
    const int32_t m = Wrap32(60LL * hours + minutes);
    const int32_t s = Wrap32(60LL * m + seconds);
    if (const int32_t rate = PlainRate(code))
        return Wrap32(int64_t{rate} * s + frames);
    if (code == FrameRate5994Drop)
        return Wrap32(3596LL * m + 4LL * (m / 10) + 60LL * seconds + frames);
    // The minutes are already in m, so seconds is added and not s. 00:01:00:02 gives 1798 + 2 =
    // 1800, the reverse of DropToPlain.
    return Wrap32(1798LL * m + 2LL * (m / 10) + 30LL * seconds + frames);
}

int64_t SecondsToFrames(int32_t seconds, int32_t code)
{
    if (const int32_t rate = PlainRate(code))
        return Wrap32(int64_t{rate} * seconds);
    // Counts the minutes that skip labels, which leaves out every tenth: 600 seconds give 10 - 1 =
    // 9, so 18000 - 18 = 17982 frames.
    const int64_t dropped = seconds / 60 - seconds / 600;
    if (code == FrameRate5994Drop)
        return Wrap32(60LL * seconds - 4 * dropped);
    return Wrap32(30LL * seconds - 2 * dropped);
}

int64_t FramesToSeconds(int32_t code, int64_t count)
{
    if (const int32_t rate = PlainRate(code))
        return count / rate;
    if (code == FrameRate2997Drop)
        return DropToPlain(code, count) / 30;
    if (code == FrameRate5994Drop)
        return DropToPlain(code, count) / 60;
    // An unknown code gives 0 here, whereas SecondsToFrames counts it as 29.97 drop-frame.
    return 0;
}

void FramesToTimecode(int32_t code, int64_t count, int32_t& hours, int32_t& minutes, int32_t& seconds,
                      int32_t& frames)
{
    // Any count lands inside the day, also one more than a day before the start.
    const int64_t day = FramesPerDay(code);
    // The remainder takes the sign of the count, so a negative one needs a day added: at code 4,
    // -1 becomes 2589407, which reads 23:59:59:29.
    int64_t n = count % day;
    if (n < 0)
        n += day;
    int32_t rate = PlainRate(code);
    if (!rate) {
        n = DropToPlain(code, n);
        rate = code == FrameRate5994Drop ? 60 : 30;
    }
    SplitPlain(n, rate, hours, minutes, seconds, frames);
}

void FramesToTimecodeByFps(int32_t fps, bool drop, int64_t count, int32_t& hours, int32_t& minutes,
                           int32_t& seconds, int32_t& frames)
{
    int32_t code;
    switch (fps) {
    case 24: code = FrameRate24; break;
    case 25: code = FrameRate25; break;
    case 48: code = FrameRate48; break;
    case 50: code = FrameRate50; break;
    case 60: code = drop ? FrameRate5994Drop : FrameRate60; break;
    // Any fps not listed above is treated as 30; drop has no effect at 24, 25, 48 and 50.
    default: code = drop ? FrameRate2997Drop : FrameRate30; break;
    }
    FramesToTimecode(code, count, hours, minutes, seconds, frames);
}

void FramesToTimecodeOfFile(int32_t code, int64_t count, int32_t& hours, int32_t& minutes, int32_t& seconds,
                            int32_t& frames)
{
    switch (code) {
    case FrameRate24:
    case FrameRate25:
    case FrameRate30: SplitPlain(count, PlainRate(code), hours, minutes, seconds, frames); break;
    case FrameRate2997Drop: SplitPlain(DropToPlain(code, count), 30, hours, minutes, seconds, frames); break;
    default: break;
    }
}

void IncrementTimecodeOfFile(int32_t frameRate, int32_t code, int32_t& hours, int32_t& minutes,
                             int32_t& seconds, int32_t& frames)
{
    if (++frames >= frameRate) {
        frames = 0;
        ++seconds;
    }
    if (seconds > 59) {
        seconds = 0;
        ++minutes;
    }
    if (minutes > 59) {
        minutes = 0;
        ++hours;
    }
    if (hours > 23)
        hours = 0;
    // Tested after the carries, so it sees the new minute: 00:00:59:29 moves on to 00:01:00:02,
    // but 00:09:59:29 to 00:10:00:00.
    if (frames == 0 && seconds == 0 && minutes % 10 != 0 && code == FrameRate2997Drop)
        frames = 2;
}
