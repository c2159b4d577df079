#pragma once
// The texts the program-stream burn-in draws for one picture: the frame counter (time code or
// number), the picture type, the recording date and time (built-in or the user's formats, with the
// record's time zone) and the camera and GPS items of the record, or of the ".THM" picture when the
// date comes from it. An item without a value draws nothing.

#include "core/overlay/OverlayItems.h"
#include "mpegps/PsItemTexts.h"

#include <cstdint>
#include <string>

struct PsOverlayFrame {
    const BYTE* record = nullptr;       // the picture's camera record, null when it has none
    const SYSTEMTIME* date = nullptr;   // null when the picture has no date
    int32_t frameType = 0;              // 1 I, 2 P, 3 B
    int64_t counter = 0;                // pictures since the first (0 the first)
    int32_t rateCode = 4;               // FrameRateType of the frame duration
    bool still = false;                 // a still picture: the time code is its presentation time
    int64_t pts90k = 0;
};

class CPsOverlayTexts {
public:
    CPsOverlayTexts();

    COverlayItems& Items() { return m_items; }
    const COverlayItems& Items() const { return m_items; }
    // Date source, date order, 12-hour clock, GPS formats, ".THM" values.
    PsTextSettings& Settings() { return m_texts.Settings(); }
    const PsTextSettings& Settings() const { return m_texts.Settings(); }
    // 1: drop-frame time codes with semicolons only.
    int32_t dropNotation = 0;
    // Every picture is dated from the base (a start time the user gave).
    bool baseGiven = false;

    // The text of item (an index into kOverlayItemTable).
    std::string Text(int item, const PsOverlayFrame& frame);

private:
    std::string CustomDateTime(bool time, const PsOverlayFrame& f);

    COverlayItems m_items;
    CPsItemTexts m_texts;
};

// A still picture's presentation time (90 kHz, its lowest 33 bits) as "hh:mm:ss.mmm".
std::string PsStillTimeText(int64_t pts90k);

// The camera's FrameRateType for a frame duration in 100 ns (29.97 drop-frame when it names none).
int32_t PsRateCode(int64_t frameDuration);
