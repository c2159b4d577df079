#pragma once
// CSplitRules: the per-frame decision whether a new file begins, shared by the splitter's reading
// graph and the capture device's graph: the trigger and its threshold, pre-roll, the time-code
// rule's repeat and reel-change flags, and the frames counted in the run and in the current file.
// The reading side extracts the frame's values into Current(), asks Decide, pushes what it says,
// and ends every frame with EndFrame.

#include "capture/split/SceneValues.h"
#include "core/text/TimeCode.h"
#include "dshow/base/MediaTypes.h"

#include <cstdint>

enum SplitTrigger : int32_t {
    SplitOnTimecode = 1,
    SplitOnDateTime = 2,
    SplitOnUserBits = 3,
    SplitOnTapeIndex = 4,
};

class CSplitRules {
public:
    // The threshold is frames for trigger 1 and seconds for trigger 2 (the other keeps its value);
    // pre-roll in seconds.
    void SetTrigger(int32_t trigger, int32_t threshold, int32_t preRollSeconds);
    int32_t Trigger() const { return m_trigger; }
    int32_t PreRollSeconds() const { return m_preRollSeconds; }

    // The first counted frame of a run: the pre-roll length from its duration, counters cleared.
    void StartRun(REFERENCE_TIME frameDuration);
    bool RunStarted() const { return m_runStarted; }
    void EndRun() { m_runStarted = false; }

    // The rate code from the frame's size and, for 525/60, its time code's drop bit.
    void SetRateFromFrame(int sequences);
    int32_t RateCode() const { return m_rateCode; }
    int64_t PreRollFrames() const { return m_preRollFrames; }

    SceneValues& Current() { return m_current; }
    const SceneValues& Previous() const { return m_previous; }

    // What capture adds to the decision; null for the splitter.
    struct CaptureGates {
        bool queueNearlyFull = false;   // nothing is decided (a Split Now stays pending)
        bool splitNow = false;
        bool splitEnabled = true;
    };
    struct Decision {
        bool split = false;
        bool decided = false;      // capture: a pending Split Now is cleared
        BYTE markerFlag = 0;       // 1 when the time code went back
    };
    // Decides on the current frame; the first frame of a run only sets the previous values.
    Decision Decide(const CaptureGates* capture = nullptr);
    // A split was pushed: the file count restarts and so does the pre-roll.
    void OnSplit();
    // While the pre-roll runs down, frames are not written.
    bool WritesFrame() const { return m_preRollCountdown == 0; }
    // Current values become previous ones, the pre-roll counts down, the file counts the frame.
    void EndFrame();

    int64_t FramesInFile() const { return m_framesInFile; }
    int64_t FramesProcessed() const { return m_framesProcessed; }

private:
    bool TimecodeBreak(bool* reelChange);
    bool DateTimeBreak() const;
    bool UserBitsChanged() const;
    bool TapeIndexMarked() const;
    bool AudioFormatChanged() const;

    int32_t m_trigger = SplitOnTimecode;
    int32_t m_frameThreshold = 1;
    int32_t m_secondThreshold = 1;
    int32_t m_preRollSeconds = 0;

    bool m_runStarted = false;
    bool m_first = true;
    int32_t m_rateCode = FrameRate25;
    int64_t m_framesProcessed = 0;
    int64_t m_framesInFile = 0;
    int64_t m_preRollFrames = 0;
    int64_t m_preRollCountdown = 0;
    bool m_repeat = false;
    SceneValues m_current;
    SceneValues m_previous;
};
