#pragma once
// The burn-in settings a graph object holds for its overlay filter until it makes it: the text and
// outline grey levels (from the user's percentages), the transparency, the box, the custom text,
// the font and the custom date and time formats.

#include "core/base/BurnInSettings.h"

#include <cstdint>
#include <string>

struct OverlaySettings {
    int32_t textLevel = 188, outlineLevel = 94;
    int32_t transparency = 0;
    bool box = false;
    bool customOn = false;
    uint16_t customPosition = 0x055A;   // X in the high byte, Y in the low byte, percent
    std::string customText;
    std::string fontFace = "Courier New";
    int32_t fontSize = 50, fontStyle = 1;
    std::string dateFormat, timeFormat;
    bool dateFormatSet = false, timeFormatSet = false;

    // Each level = percent x 235 / 100, at most 235.
    void SetTextLevels(uint32_t textPercent, uint32_t outlinePercent, int32_t transparencyPercent, bool withBox);
    void SetCustomText(bool on, uint16_t position, const char* text);
    void SetFont(const char* face, int32_t size, int32_t style);
    void SetDateFormat(const char* format);
    void SetTimeFormat(const char* format);
};

// The texts' look from the burn-in settings, as every holder of an OverlaySettings takes it: the
// levels, the box, the custom text, the font and the custom date and time formats.
template <class Holder>
void TakeOverlayTexts(Holder& holder, const BurnInSettings& s)
{
    holder.SetTextLevels(static_cast<uint32_t>(s.textLevel), static_cast<uint32_t>(s.backgroundLevel), s.transparency,
                         s.backgroundMode == 1);
    holder.SetCustomText(s.customTextOn, static_cast<uint16_t>(s.customTextPosition), s.customText.c_str());
    holder.SetFont(s.fontFace.c_str(), s.fontHeight, s.fontStyle);
    if (s.customFormats & 1)
        holder.SetDateFormat(s.customDateFormat.c_str());
    if (s.customFormats & 2)
        holder.SetTimeFormat(s.customTimeFormat.c_str());
}
