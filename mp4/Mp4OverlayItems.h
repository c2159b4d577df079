#pragma once
// The items of the MP4/MOV burn-in filters: the shared item table, places and custom texts, with
// each item's text from the frame's Mp4MetaSample in the burn-in flavour of the panel's texts (an
// item without a value draws nothing): the frame counter as a time code or number, the picture
// type, the date and time (custom formats in the user's positions), the clip's exposure values and
// the frame's GPS values.

#include "core/overlay/OverlayItems.h"
#include "mp4/Mp4ItemTexts.h"
#include "mp4/Mp4MetaSample.h"

#include <cstdint>
#include <string>

// What one frame gives the texts.
struct Mp4OverlayFrame {
    const Mp4MetaSample* sample = nullptr;
    const SYSTEMTIME* date = nullptr;   // null when the frame has no date
    int64_t counter = 0;                // frames since the first (0 the first)
    int64_t frameDuration = 0;          // 100 ns
    int32_t rateCode = 0;               // FrameRateType; 0: the counter shows elapsed time
    bool wideNumber = false;            // the counter as a number eleven characters wide
};

class CMp4OverlayItems : public COverlayItems {
public:
    CMp4OverlayItems();

    Mp4TextSettings& Settings() { return m_texts.Settings(); }
    const Mp4TextSettings& Settings() const { return m_texts.Settings(); }

    // The text of item (an index into the table).
    std::string Text(int item, const Mp4OverlayFrame& frame);

private:
    std::string Counter(const Mp4OverlayFrame& f) const;

    CMp4ItemTexts m_texts;
};

// The date and time of a 100-ns count since 1601.
SYSTEMTIME Mp4SystemTimeOf(int64_t fileTime);
