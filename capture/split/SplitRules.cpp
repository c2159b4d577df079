/*
 * Compares each frame's values with those of the frame before and says whether a new file begins.
 * StartRun clears the state; then, for each frame, the caller fills Current, sets the rate, calls
 * Decide, calls OnSplit if it split, asks WritesFrame and finishes with EndFrame. That order
 * matters, because the time-code rule relies on the rate, the previous values and the count of
 * frames in the file.
 */
#include "capture/split/SplitRules.h"

#include <cstring>

void CSplitRules::SetTrigger(int32_t trigger, int32_t threshold, int32_t preRollSeconds)
{
    // An unknown trigger falls back to time code, and its threshold is then stored as frames.
    m_trigger = trigger >= SplitOnTimecode && trigger <= SplitOnTapeIndex ? trigger : SplitOnTimecode;
    if (m_trigger == SplitOnTimecode)
        m_frameThreshold = threshold;
    else if (m_trigger == SplitOnDateTime)
        m_secondThreshold = threshold;
    m_preRollSeconds = preRollSeconds;
}

void CSplitRules::StartRun(REFERENCE_TIME frameDuration)
{
    m_runStarted = true;
    m_first = true;
    m_framesProcessed = 0;
    m_framesInFile = 0;
    m_repeat = false;
    // Durations are in units of 100 ns: 2 seconds at 400000 per frame give 20000000 / 400000 = 50
    // frames. The product is 64-bit, and a duration of zero means no pre-roll instead of a
    // division by zero.
    m_preRollFrames = frameDuration > 0 ? int64_t(m_preRollSeconds) * 10000000 / frameDuration : 0;
    m_preRollCountdown = m_preRollFrames;
    m_current = SceneValues{};
    m_previous = SceneValues{};
}

void CSplitRules::SetRateFromFrame(int sequences)
{
    // Twelve sequences mean a 625/50 frame. Otherwise the drop bit decides, and a frame without
    // time code keeps the earlier 525/60 rate, replacing only a leftover rate of 25.
    if (sequences >= 12)
        m_rateCode = FrameRate25;
    else if (m_current.HasTimecode())
        m_rateCode = m_current.tcDropBit ? FrameRate2997Drop : FrameRate30;
    else if (m_rateCode == FrameRate25)
        m_rateCode = FrameRate30;
}

bool CSplitRules::TimecodeBreak(bool* reelChange)
{
    *reelChange = false;
    const bool hasP = m_previous.HasTimecode(), hasC = m_current.HasTimecode();
    if (hasP != hasC) {
        m_repeat = false;
        return true;
    }
    if (!hasP) {
        m_repeat = false;
        return false;
    }
    const int64_t P = TimecodeToFrames(m_previous.tcHours, m_previous.tcMinutes, m_previous.tcSeconds,
                                       m_previous.tcFrames, m_rateCode);
    const int64_t C =
        TimecodeToFrames(m_current.tcHours, m_current.tcMinutes, m_current.tcSeconds, m_current.tcFrames, m_rateCode);
    // C - P - 1 is the number of missing frames. With a threshold of 1, 100 to 101 goes on and 100
    // to 102 splits. Leaving a run of repeated time codes splits whatever the gap.
    if (C >= P + 1) {
        const bool wasRepeat = m_repeat;
        m_repeat = false;
        return wasRepeat || C - P - 1 >= m_frameThreshold;
    }
    if (C == P) {
        // Only the first repeat can split, and not when the file holds just one frame. Later
        // repeats stay in the same file.
        if (m_repeat)
            return false;
        m_repeat = true;
        return m_framesInFile != 1;
    }
    m_repeat = false;
    *reelChange = true;
    // Going back counts one more than the difference: with a threshold of 5, 100 to 97 gives 4 and
    // goes on, 100 to 96 gives 5 and splits. The reel change is reported either way.
    return P + 1 - C >= m_frameThreshold;
}

bool CSplitRules::DateTimeBreak() const
{
    if (m_previous.recordingValid != m_current.recordingValid)
        return true;
    if (!m_current.recordingValid)
        return false;
    const int64_t d = m_current.recordingTime - m_previous.recordingTime;
    // Forward, one second more is allowed than backward. With a threshold of 1, one second later
    // goes on, while two later or one earlier splits.
    return -d >= m_secondThreshold || d >= int64_t(m_secondThreshold) + 1;
}

bool CSplitRules::UserBitsChanged() const
{
    if (m_previous.userBitsFound != m_current.userBitsFound)
        return true;
    return m_current.userBitsFound && std::memcmp(m_previous.userBits, m_current.userBits, 4) != 0;
}

bool CSplitRules::TapeIndexMarked() const { return m_current.tapeIndex && !m_previous.tapeIndex; }

bool CSplitRules::AudioFormatChanged() const
{
    const BYTE* a = m_previous.audioSource;
    const BYTE* b = m_current.audioSource;
    return ((a[1] ^ b[1]) & 0x80) || ((a[2] ^ b[2]) & 0xF0) || ((a[4] ^ b[4]) & 0x1F);
}

CSplitRules::Decision CSplitRules::Decide(const CaptureGates* capture)
{
    Decision d;
    ++m_framesProcessed;
    if (m_first) {
        m_first = false;
        return d;
    }
    bool reelChange = false;
    // Runs for every trigger, since it also keeps the repeat flag and finds the reel change for
    // the marker.
    const bool timecodeBreak = TimecodeBreak(&reelChange);
    d.markerFlag = reelChange ? 1 : 0;
    if (capture) {
        if (capture->queueNearlyFull)
            return d;
        d.decided = true;
        if (capture->splitNow) {
            d.split = true;
            return d;
        }
    }
    // Stands before the splitEnabled test and the trigger, so a changed audio format splits even
    // when capture has splitting turned off.
    if (AudioFormatChanged()) {
        d.split = true;
        return d;
    }
    if (capture && !capture->splitEnabled)
        return d;
    switch (m_trigger) {
    case SplitOnTimecode: d.split = timecodeBreak; break;
    case SplitOnDateTime: d.split = DateTimeBreak(); break;
    case SplitOnUserBits: d.split = UserBitsChanged(); break;
    case SplitOnTapeIndex: d.split = TapeIndexMarked(); break;
    default: break;
    }
    return d;
}

void CSplitRules::OnSplit()
{
    m_framesInFile = 0;
    m_preRollCountdown = m_preRollFrames;
}

void CSplitRules::EndFrame()
{
    m_previous = m_current;
    // The frame that caused a split is itself part of the pre-roll: with 50 frames, that one and
    // the next 49 are not written.
    if (m_preRollCountdown > 0)
        --m_preRollCountdown;
    ++m_framesInFile;
}
