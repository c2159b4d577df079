/*
 * Keeps the burn-in settings for a still and copies them into a layer filter on request.
 * TakeSettings and LoadLogo fill the fields, and SetUpLayer and SetUpItems later pass them on
 * without changing them. The logo is loaded apart from the other settings because its file can
 * fail to open.
 */
#include "core/graph/StillLayerGraph.h"

#include "core/base/BurnInSettings.h"
#include "core/graph/LayerOverlayTrans.h"

#include <algorithm>
#include <cstring>

CStillLayerGraph::CStillLayerGraph() = default;
CStillLayerGraph::~CStillLayerGraph() = default;

void CStillLayerGraph::TakeSettings(const BurnInSettings& s)
{
    m_displayOn = static_cast<uint32_t>(s.displayMode);
    m_displayCount = static_cast<uint32_t>(s.displayCount);
    m_displayInFrames = static_cast<uint32_t>(s.displayInFrames);
    TakeOverlayTexts(*this, s);
    m_layoutMode = s.layout;
    // Copies exactly 64 bytes, so the settings' table must hold at least that many.
    std::memcpy(m_positions, s.positions.data(), sizeof m_positions);
    // From here Positions() returns the table in place of null.
    m_positionsSet = true;
    m_fourThree = s.fourThree;
    m_itemMask = s.items;
    m_frameProgress = s.framePosition;
    m_dateFormat = s.dateFormat;
    m_centuryPivot = s.centuryPivot;
    m_timeFormat = s.timeFormat;
    m_dropNotation = s.dropNotation;
    m_locale = s.locale;
    m_localeSet = true;
    m_decimalDegrees = s.gpsDecimal;
    m_imperialUnits = s.gpsImperial;
    m_rotationCode = s.rotation;
}

DWORD CStillLayerGraph::LoadLogo(const BurnInSettings& s)
{
    return LoadLogoImage(s.logoPath.c_str(), s.logoOn, static_cast<uint16_t>(s.logoPosition), s.logoHeight,
                         s.logoTransparency);
}

DWORD CStillLayerGraph::LoadLogoImage(const char* path, bool enabled, uint16_t position, int32_t size,
                                      int32_t transparency)
{
    // The old logo goes first, so a disabled, empty or failed load leaves none to draw.
    m_logo.Clear();
    m_logoOn = false;
    if (!path || !*path || !enabled)
        return 0;
    if (const DWORD error = m_logo.Load(path))
        return error;
    // Set only after a successful load; SetUpLayer tests this flag before it touches the image.
    m_logoOn = true;
    m_logoPosition = position;
    m_logoSize = size;
    m_logoTransparency = transparency;
    return 0;
}

int32_t CStillLayerGraph::RotationDegrees() const
{
    return m_rotationCode == 2 ? 90 : m_rotationCode == 3 ? 180 : m_rotationCode == 4 ? 270 : 0;
}

void CStillLayerGraph::SetUpLayer(CLayerOverlayTrans& layer, int32_t rotation) const
{
    // Flags are capped at 1 and the count at 999: a count of 1200 is passed on as 999.
    layer.SetDisplayDuration(std::min(m_displayOn, 1u), std::min(m_displayCount, 999u),
                             std::min(m_displayInFrames, 1u));
    layer.m_aspectX = layer.m_aspectY = 1;
    layer.m_rotation = rotation;
    if (m_logoOn)
        layer.SetLogo(m_logo.Image(), m_logoPosition, m_logoSize, m_logoTransparency);
}

void CStillLayerGraph::SetUpItems(CLayerOverlayTrans& layer) const
{
    layer.SetTextLayout(m_layoutMode, Positions(), m_fourThree);
    layer.SetDisplayItems(m_itemMask, m_frameProgress);
    LayerTextFormats formats;
    formats.dateFormat = m_dateFormat;
    formats.centuryPivot = m_centuryPivot;
    // Time format 2 alone selects the 12-hour clock; other codes give 24 hours.
    formats.twelveHour = m_timeFormat == 2;
    formats.dropNotation = m_dropNotation;
    formats.decimalDegrees = m_decimalDegrees;
    formats.imperialUnits = m_imperialUnits;
    layer.SetTextFormats(formats);
}

HRESULT CStillLayerGraph::Fail(const char* message)
{
    m_lastError = message;
    return E_FAIL;
}
