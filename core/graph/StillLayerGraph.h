#pragma once
// CStillLayerGraph: the base of the objects that burn the overlay into one picture for the
// still-image commands: the frame the player shows gets the burn-in items, the custom text and the
// logo drawn in place by a layer filter made for the call. It holds the settings every family's
// still takes alike and hands the layer the display limit, the rotation, the logo, the items and
// their texts' formats; the family adds its date rules and draws the frame its player kept. No
// graph is run.

#include "core/graph/GraphHolder.h"
#include "core/graph/LayerTextFormats.h"
#include "core/overlay/OverlayLogo.h"
#include "core/overlay/OverlaySettings.h"
#include "win32/WinTypes.h"

#include <cstdint>
#include <string>

class CLayerOverlayTrans;
class CStillFrame;
struct BurnInSettings;

class CStillLayerGraph : public CGraphHolder {
public:
    virtual ~CStillLayerGraph();

    // Settings, written or set before CreateLayer.
    // Text and outline (or background) percentages (grey level = percent x 235 / 100, at most 235),
    // transparency percent of the texts, box flag.
    void SetTextLevels(uint32_t textPercent, uint32_t outlinePercent, int32_t transparency, bool box)
    {
        m_overlay.SetTextLevels(textPercent, outlinePercent, transparency, box);
    }
    void SetCustomText(bool enabled, uint16_t position, const char* text)
    {
        m_overlay.SetCustomText(enabled, position, text);
    }
    void SetFont(const char* face, int32_t size, int32_t style) { m_overlay.SetFont(face, size, style); }
    void SetDateFormat(const char* format) { m_overlay.SetDateFormat(format); }
    void SetTimeFormat(const char* format) { m_overlay.SetTimeFormat(format); }
    // Releases any logo; loads the file when the path is set and enabled (its height in thousandths
    // of the picture, 0: its own); 0 or the system error.
    DWORD LoadLogoImage(const char* path, bool enabled, uint16_t position, int32_t size, int32_t transparency);
    // Every setting but the date mode from the burn-in settings, and their logo (0 or the error).
    void TakeSettings(const BurnInSettings& settings);
    DWORD LoadLogo(const BurnInSettings& settings);

    // Display duration (on, count, unit: 0 seconds, 1 frames): no effect on one picture.
    uint32_t m_displayOn = 0, m_displayCount = 5, m_displayInFrames = 0;
    // Layout mode (0 user positions, 1 grid 80 %, 2 grid 90 %), position table, 4:3 flag.
    int32_t m_layoutMode = 2;
    BYTE m_positions[64] = {};
    bool m_positionsSet = false;
    bool m_fourThree = false;
    // 2 turns 90, 3 180 and 4 270 degrees; any other value leaves the picture upright.
    int32_t m_rotationCode = 0;
    uint32_t m_itemMask = 0x77FF;
    // The file progress as frame numbers.
    bool m_frameProgress = false;
    // Date format code, two-digit-year pivot, time format (2: the 12-hour clock), drop-frame
    // notation, and the GPS position's notation; a family uses those its recordings carry.
    int32_t m_dateFormat = 1, m_centuryPivot = 90;
    int32_t m_timeFormat = 1, m_dropNotation = 0;
    bool m_decimalDegrees = false, m_imperialUnits = false;
    LCID m_locale = 0;
    bool m_localeSet = false;
    // The file's date source as the player reports it (DateSourceMode).
    int32_t m_dateMode = 2;

    // Draws the items of the frame the player kept (its family's, from CPlayGraph::TakeStillFrame)
    // onto the picture of it (bits per pixel 24 or 32, rows bottom-up or top-down for a negative
    // height) of the file at path, whose clip is turned by clipRotation degrees: S_OK when drawn;
    // E_FAIL with LastError() when the layer could not be made or laid out.
    virtual HRESULT DrawFrame(const char* path, const CStillFrame& frame, BYTE* pixels, int32_t width,
                              int32_t height, int32_t bitsPerPixel, int32_t clipRotation) = 0;

    const std::string& LastError() const { return m_lastError; }
    int32_t RotationDegrees() const;

protected:
    CStillLayerGraph();

    // The position table when the owner set one; null keeps the defaults.
    const BYTE* Positions() const { return m_positionsSet ? m_positions : nullptr; }
    // What every layer takes alike from a still: the display limit, square pixels (the grab is the
    // displayed picture), the rotation in degrees and the logo.
    void SetUpLayer(CLayerOverlayTrans& layer, int32_t rotation) const;
    // The item layout, the items and their texts' formats.
    void SetUpItems(CLayerOverlayTrans& layer) const;
    // The text levels, the custom text of the file, the font, the custom formats and the locale.
    template <class Layer>
    void SetUpTexts(Layer& layer, const char* path) const
    {
        const OverlaySettings& o = m_overlay;
        layer.SetTextLevels(o.textLevel, o.outlineLevel, o.transparency, o.box);
        layer.SetCustomText(path, o.customOn, o.customPosition, o.customText.c_str());
        layer.SetFont(o.fontFace.c_str(), o.fontSize, o.fontStyle);
        if (o.dateFormatSet)
            layer.SetDateFormat(o.dateFormat.c_str());
        if (o.timeFormatSet)
            layer.SetTimeFormat(o.timeFormat.c_str());
        if (m_localeSet)
            layer.SetLocale(m_locale);
    }
    // Ends a call that could not draw: E_FAIL with the message as LastError().
    HRESULT Fail(const char* message);

private:
    OverlaySettings m_overlay;
    COverlayLogo m_logo;
    bool m_logoOn = false;
    uint16_t m_logoPosition = 0x0A0A;
    int32_t m_logoSize = 100, m_logoTransparency = 0;
    std::string m_lastError;
};
