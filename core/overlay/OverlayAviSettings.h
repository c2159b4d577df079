#pragma once
// What every family's overlay-AVI job takes from its owner before Build beside the drawing's own
// settings: the output size, the display window and the date adjustment.

#include <cstdint>

class COverlayAviSettings {
public:
    // Width or height below 16 switches resizing off; both are rounded down to multiples of 4.
    void SetOutputSize(bool resize, int32_t width, int32_t height);
    void SetOptions(uint32_t displayOn, uint32_t count, uint32_t countInFrames);
    void SetTimeOffset(bool enable, int32_t years, int32_t months, int32_t days, int32_t hours, int32_t minutes,
                       int32_t seconds);

protected:
    bool m_adjust = false;
    int32_t m_adjustment[6] = {};   // years, months, days, hours, minutes, seconds
    bool m_resize = false;
    int32_t m_outputWidth = 0, m_outputHeight = 0;
    uint32_t m_displayOn = 0, m_displayCount = 5, m_displayInFrames = 0;
};
