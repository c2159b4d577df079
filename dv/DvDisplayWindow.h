#pragma once
// Which frames of a burn-in get the overlay when it is shown only for a while after each recording
// start: the frames from a start up to count frames (or seconds) after it.

#include <cstdint>

class CDvDisplayWindow {
public:
    // count is clamped to 999; seconds become frames at the frame rate.
    void Set(bool enable, int count, bool countIsFrames)
    {
        m_enabled = enable;
        m_count = count < 0 ? 0 : (count > 999 ? 999 : count);
        m_countIsFrames = countIsFrames;
    }
    void Start(int framesPerSecond)
    {
        m_frames = m_countIsFrames ? m_count : int64_t{m_count} * framesPerSecond;
        m_currentStart = 0;
    }
    bool Enabled() const { return m_enabled; }
    int64_t Frames() const { return m_frames; }
    // Called for each frame in order; isStart marks the first frame of a recording.
    bool Draw(int64_t frame, bool isStart)
    {
        if (!m_enabled)
            return true;
        if (isStart)
            m_currentStart = frame;
        return frame < m_currentStart + m_frames;
    }

private:
    bool m_enabled = false;
    bool m_countIsFrames = false;
    int m_count = 0;
    int64_t m_frames = 0;
    int64_t m_currentStart = 0;
};
