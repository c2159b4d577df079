#pragma once
// The items of the AVCHD burn-in filters (the alpha overlay and the layer): the shared item table,
// places and custom texts, with each item's text: the camera items of CAvcItemTexts in the overlay
// flavour, the frame counter, the picture type and the custom date and time formats as an AVCHD
// camera's zone and date source give them.

#include "avchd/AvcItemTexts.h"
#include "core/overlay/OverlayItems.h"
#include "win32/WinTypes.h"

#include <cstdint>
#include <string>

// What one frame gives the texts.
struct AvcOverlayFrame {
    const MetaTagTable* tags = nullptr;
    const SYSTEMTIME* date = nullptr;   // null when the frame has no recording date
    int64_t pts90k = 0;
    int32_t pictureType = 0;
    int64_t counter = 0;                // frames since the first (0 the first)
    int64_t frameDuration = 0;          // 100 ns
    int32_t rateCode = 0;               // FrameRateType; 0 when the duration names none
    bool still = false;                 // a still picture: the counter shows the time stamp
};

// The FrameRateType of a frame duration (100 ns); 0 for none.
int32_t AvcRateCode(int64_t frameDuration);

class CAvcOverlayItems : public COverlayItems {
public:
    CAvcOverlayItems();

    // The layer counts frames at 29.97 when the duration names no rate; the alpha filter shows
    // the elapsed time.
    void SetCounterFallbackCode(int32_t code) { m_fallbackCode = code; }
    // A frame dated by the user's new time stamp whatever the date mode.
    void SetBaseTimeGiven(bool given) { m_baseGiven = given; }
    AvcTextSettings& Settings() { return m_camera.Settings(); }
    const AvcTextSettings& Settings() const { return m_camera.Settings(); }

    // The text of item (an index into the table).
    std::string Text(int item, const AvcOverlayFrame& frame);

private:
    std::string Counter(const AvcOverlayFrame& f) const;
    std::string AvcCustomDateTime(bool time, const AvcOverlayFrame& f);

    CAvcItemTexts m_camera;
    int32_t m_fallbackCode = 0;
    bool m_baseGiven = false;
};
