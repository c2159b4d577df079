#pragma once
// CM2TLayerGraph: burns the overlay into one picture of an HDV 1080 file, for the still-image
// commands: the frame the player shows, with the packs and the date the player's panel kept for
// it, gets the burn-in items, the custom text and the logo drawn in place by a CM2TLayerTrans made
// for the call. No graph is run.

#include "core/camera/DvPackTable.h"
#include "core/graph/GraphHolder.h"
#include "core/overlay/OverlayLogo.h"
#include "core/overlay/OverlaySettings.h"
#include "hdv/M2TMetaSample.h"
#include "win32/WinTypes.h"

#include <cstdint>
#include <string>

class CM2TLayerGraph : public CGraphHolder {
public:
    CM2TLayerGraph();
    ~CM2TLayerGraph();

    // Settings, written or set before CreateLayer.
    // Text and background percentages (grey level = percent x 235 / 100, at most 235), text
    // transparency percent, box flag.
    void SetTextLevels(uint32_t textPercent, uint32_t backgroundPercent, int32_t transparency, bool box)
    {
        m_overlay.SetTextLevels(textPercent, backgroundPercent, transparency, box);
    }
    void SetCustomText(bool enabled, uint16_t position, const char* text)
    {
        m_overlay.SetCustomText(enabled, position, text);
    }
    void SetFont(const char* face, int32_t size, int32_t style) { m_overlay.SetFont(face, size, style); }
    void SetDateFormat(const char* format) { m_overlay.SetDateFormat(format); }
    void SetTimeFormat(const char* format) { m_overlay.SetTimeFormat(format); }
    // Releases any logo; loads the file when the path is set and enabled; 0 or the system error.
    DWORD LoadLogoImage(const char* path, bool enabled, uint16_t position, int32_t size, int32_t transparency);

    // Display duration (on, count, unit: 0 seconds, 1 frames): no effect on one picture.
    uint32_t m_displayOn = 0, m_displayCount = 5, m_displayInFrames = 0;
    // Layout mode (0 user positions, 1 fixed 80 %, 2 fixed 90 %), position table, 4:3 flag.
    int32_t m_layoutMode = 2;
    BYTE m_positions[64] = {};
    bool m_positionsSet = false;
    bool m_fourThree = false;
    // 2 turns 90, 3 180 and 4 270 degrees; any other value leaves the picture upright.
    int32_t m_rotationCode = 0;
    uint32_t m_itemMask = 0;
    bool m_progressAsFrames = false;
    // Date format code, two-digit-year pivot, time format (2: the 12-hour clock), drop-frame
    // notation, date source.
    int32_t m_dateFormat = 1, m_centuryPivot = 90, m_timeFormat = 1, m_dropNotation = 0;
    int32_t m_dateMode = 2;
    LCID m_locale = 0;
    bool m_localeSet = false;

    // Draws onto the picture (bits per pixel 24 or 32, rows bottom-up or top-down for a negative
    // height) the items of the frame's sample header and pack tables with its date and time
    // (adjusted already): 0 when drawn; E_FAIL with LastError() when the layer could not be made
    // or laid out.
    HRESULT CreateLayer(const char* clipPath, bool shortPayload, int32_t rateType, BYTE* pixels, int32_t width,
                        int32_t height, int32_t bitsPerPixel, const M2TMetaHeader& header, const DvPackTable& main,
                        const DvPackTable& frame, const SYSTEMTIME& dateTime);

    const std::string& LastError() const { return m_lastError; }
    int32_t RotationDegrees() const;

private:
    OverlaySettings m_overlay;
    COverlayLogo m_logo;
    bool m_logoOn = false;
    uint16_t m_logoPosition = 0x0A0A;
    int32_t m_logoSize = 0, m_logoTransparency = 0;
    std::string m_lastError;
};
