#pragma once
// CPSLayerGraph: burns the overlay into one picture of a program stream, for the still-image
// commands: the frame the player shows, with the player's sample of it (the MetaSample307 header
// and the camera record) and its date, gets the burn-in items, the custom text and the logo drawn
// in place by a CPSLayerTrans made for the call. No graph is run.

#include "core/camera/JpegExif.h"
#include "core/graph/GraphHolder.h"
#include "core/overlay/OverlayLogo.h"
#include "core/overlay/OverlaySettings.h"
#include "mpegps/PSMetaMap.h"
#include "win32/WinTypes.h"

#include <cstdint>
#include <string>

class CPSLayerGraph : public CGraphHolder {
public:
    CPSLayerGraph();
    ~CPSLayerGraph();

    // Settings, written or set before CreateLayer.
    // Text and outline percentages (grey level = percent x 235 / 100, at most 235), transparency
    // percent of the texts, box flag.
    void SetTextLevels(uint32_t textPercent, uint32_t outlinePercent, int32_t transparency, bool box)
    {
        m_overlay.SetTextLevels(textPercent, outlinePercent, transparency, box);
    }
    void SetCustomText(bool enabled, uint16_t position, const char* text)
    {
        m_overlay.SetCustomText(enabled, position, text);
    }
    void SetFont(const char* face, int32_t height, int32_t style) { m_overlay.SetFont(face, height, style); }
    void SetDateFormat(const char* format) { m_overlay.SetDateFormat(format); }
    void SetTimeFormat(const char* format) { m_overlay.SetTimeFormat(format); }
    // Releases any logo; loads the file when the path is set and enabled; 0 or the system error.
    DWORD LoadLogoImage(const char* path, bool enabled, uint16_t position, int32_t height, int32_t transparency);

    // Display duration (on, count, unit: 0 seconds, 1 frames).
    uint32_t m_displayOn = 0, m_displayCount = 5, m_displayInFrames = 0;
    // Layout mode (0 user positions, 1 grid 80 %, 2 grid 90 %), position table, 4:3 flag.
    int32_t m_layoutMode = 2;
    BYTE m_positions[64] = {};
    bool m_positionsSet = false;
    bool m_fourThree = false;
    // 2 turns 90, 3 180 and 4 270 degrees; any other value leaves the picture upright.
    int32_t m_rotationCode = 0;
    uint32_t m_itemMask = 0x77FF;
    bool m_counterAsNumber = false;
    int32_t m_dateOrder = 1, m_timeFormat = 1, m_dropNotation = 0;
    LCID m_locale = 0;
    bool m_localeSet = false;
    bool m_decimalDegrees = false, m_imperialUnits = false;
    // The file's date source as the player reports it (DateSourceMode).
    int32_t m_dateMode = 4;

    // Draws onto the picture (bits per pixel 24 or 32, rows bottom-up or top-down for a negative
    // height) with the frame's 60-byte MetaSample307 header, its camera record (null for none), the
    // ".THM" values (mode 6; null for none) and the date the player shows (all zero: none): S_OK
    // when drawn; E_FAIL with LastError() when the layer could not be made or laid out.
    HRESULT CreateLayer(const char* filePath, BYTE* pixels, int32_t width, int32_t height, int32_t bitsPerPixel,
                        const BYTE* header, const BYTE* record, const JpegExifValues* thm, const SYSTEMTIME& date);

    const std::string& LastError() const { return m_lastError; }
    int32_t RotationDegrees() const;

private:
    OverlaySettings m_overlay;
    COverlayLogo m_logo;
    bool m_logoOn = false;
    uint16_t m_logoPosition = 0x0A0A;
    int32_t m_logoSize = 100, m_logoTransparency = 0;
    CPSMetaMap m_store;
    std::string m_lastError;
};
