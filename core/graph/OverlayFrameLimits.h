#pragma once
// When the burn-in overlays stop drawing: at the end of the chosen range (the first key picture at
// or past the range's end position, then a number of frames more), and after the display duration
// (the items show only on the first frames).

#include <cstdint>

class COverlayRangeEnd {
public:
    // A negative position: no end. endAtFirstFrame: the range starts in the group of pictures its
    // end lies in, so the first frame counts as the one that reached the end.
    void Set(int64_t position, int64_t extraFrames, bool endAtFirstFrame)
    {
        m_position = position;
        m_extra = extraFrames < 0 ? 0 : extraFrames;
        m_drawn = 0;
        m_seen = false;
        m_atFirst = position >= 0 && endAtFirstFrame;
    }
    int64_t Position() const { return m_position; }
    // Whether the frame at the position (a key picture or not) is still drawn; false once the end
    // and the frames after it have passed.
    bool Admit(int64_t framePosition, bool keyPicture)
    {
        if (m_position < 0)
            return true;
        if (m_seen) {
            if (m_drawn >= m_extra)
                return false;
            ++m_drawn;
        } else if (m_atFirst || (framePosition >= m_position && keyPicture)) {
            m_seen = true;
        }
        return true;
    }

private:
    int64_t m_position = -1;
    int64_t m_extra = 0;
    int64_t m_drawn = 0;
    bool m_seen = false;
    bool m_atFirst = false;
};

class COverlayDisplayLimit {
public:
    // count: 0..999 frames, or seconds until the frame rate is known.
    void Set(bool enable, int32_t count, bool inFrames)
    {
        m_on = enable;
        m_count = count < 0 ? 0 : count > 999 ? 999 : count;
        m_inFrames = inFrames;
    }
    void SetFrameRate(int64_t numerator, int64_t denominator)
    {
        if (!m_inFrames && numerator > 0 && denominator > 0) {
            m_count = m_count * numerator / denominator;
            m_inFrames = true;
        }
    }
    // Seconds become frames of the duration (100 ns), rounded to the nearest.
    void SetFrameDuration(int64_t duration)
    {
        if (!m_inFrames && duration > 0) {
            m_count = (m_count * 10000000 + duration / 2) / duration;
            m_inFrames = true;
        }
    }
    // Whether frame n (0 the first) is past the limit.
    bool Passed(int64_t frame) const { return m_on && frame >= m_count; }
    int64_t Frames() const { return m_on ? m_count : -1; }

private:
    bool m_on = false;
    int64_t m_count = 5;
    bool m_inFrames = false;
};
