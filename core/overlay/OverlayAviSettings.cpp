/*
 * Brings an overlay job's settings into range as they are stored, without reporting what was
 * changed.
 */
#include "core/overlay/OverlayAviSettings.h"

#include <algorithm>

void COverlayAviSettings::SetOutputSize(bool resize, int32_t width, int32_t height)
{
    // Both sides have to reach 16, or the size is stored as given; 1918 x 1078 becomes 1916 x
    // 1076.
    m_resize = resize && width >= 16 && height >= 16;
    m_outputWidth = m_resize ? width / 4 * 4 : width;
    m_outputHeight = m_resize ? height / 4 * 4 : height;
}

void COverlayAviSettings::SetOptions(uint32_t displayOn, uint32_t count, uint32_t countInFrames)
{
    // Larger values are cut, not refused: a count of 5000 becomes 999.
    m_displayOn = std::min(displayOn, 1u);
    m_displayCount = std::min(count, 999u);
    m_displayInFrames = std::min(countInFrames, 1u);
}

void COverlayAviSettings::SetTimeOffset(bool enable, int32_t years, int32_t months, int32_t days, int32_t hours,
                                        int32_t minutes, int32_t seconds)
{
    const int32_t amounts[6] = {years, months, days, hours, minutes, seconds};
    std::copy(amounts, amounts + 6, m_adjustment);
    m_adjust = enable;
}
