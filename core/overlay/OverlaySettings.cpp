/*
 * Keeps a burn-in overlay's settings as they are handed over, turning percentages into grey levels
 * and null strings into empty ones.
 */
#include "core/overlay/OverlaySettings.h"

#include <algorithm>

void OverlaySettings::SetTextLevels(uint32_t textPercent, uint32_t outlinePercent, int32_t transparencyPercent,
                                    bool withBox)
{
    // 80 percent gives 80 * 235 / 100 = 188; 120 percent gives 282 and is held at 235.
    textLevel = int32_t(std::min(textPercent * 235u / 100u, 235u));
    outlineLevel = int32_t(std::min(outlinePercent * 235u / 100u, 235u));
    transparency = transparencyPercent;
    box = withBox;
}

void OverlaySettings::SetCustomText(bool on, uint16_t position, const char* text)
{
    customOn = on;
    customPosition = position;
    customText = text ? text : "";
}

void OverlaySettings::SetFont(const char* face, int32_t size, int32_t style)
{
    fontFace = face ? face : "";
    fontSize = size;
    fontStyle = style;
}

void OverlaySettings::SetDateFormat(const char* format)
{
    // The flag is set for a null or empty format too, which tells it apart from no call at all.
    dateFormat = format ? format : "";
    dateFormatSet = true;
}

void OverlaySettings::SetTimeFormat(const char* format)
{
    timeFormat = format ? format : "";
    timeFormatSet = true;
}
