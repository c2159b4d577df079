#pragma once
// What a family burner tells its layer alike, whatever the family: the display limit, the rate, the
// hand-over store, levels, custom text, font, geometry, locale and formats, the date correction, the
// logo, the picture type it draws on and the items' text formats. ConfigureLayer adds the item
// layout and the items, which every layer takes through the layers' base; the family its date
// source.

#include "burnin/Burner.h"

#include "core/base/ValueHelpers.h"

#include "dshow/base/Guids.h"

#include <algorithm>
#include <new>
#include <numeric>

template <class Layer, class Store>
void CBurner::ApplyLayerSettings(Layer& l, Store* store)
{
    l.SetDisplayDuration(m_bDisplayDuration ? 1 : 0, uint32_t(std::max(m_nDisplayCount, 0)), m_bDisplayInFrames ? 1 : 0);
    l.SetFrameRate(m_nRateNumerator, m_nRateDenominator, m_bDecimate);
    l.m_metaMap = store;
    l.SetTextLevels(m_nTextLevel, m_nBackgroundLevel, m_nTransparency, m_bBackgroundBox);
    l.SetCustomText(m_request.inputPath.c_str(), m_bCustomText, uint16_t(m_nCustomTextPosition), m_customText.c_str());
    l.SetFont(m_fontFace.c_str(), m_nFontHeight, m_nFontStyle);
    l.m_aspectX = m_nPixelAspectX;
    l.m_aspectY = m_nPixelAspectY;
    l.m_rotation = m_nRotationDegrees;
    // The source's display aspect, which the encoders and the MP4 mux take from the picture's
    // media type; a demultiplexer's type may carry a fixed 16:9 whatever the stream says.
    if (m_nRotationDegrees % 180 == 0 && m_nSourceWidth > 0 && m_nSourceHeight > 0) {
        int64_t x = int64_t(m_nSourceWidth) * std::max(m_nPixelAspectX, 1);
        int64_t y = int64_t(m_nSourceHeight) * std::max(m_nPixelAspectY, 1);
        const int64_t divisor = std::gcd(x, y);
        x /= divisor;
        y /= divisor;
        ScaleDown64(x, y);
        l.m_displayAspectX = int32_t(x);
        l.m_displayAspectY = int32_t(y);
    }
    l.m_referenceWidth = m_nSourceWidth;
    l.m_referenceHeight = m_nSourceHeight;
    if (m_bLcidSet)
        l.SetLocale(m_lcid);
    if (m_bCustomDateFormat)
        l.SetDateFormat(m_customDateFormat.c_str());
    if (m_bCustomTimeFormat)
        l.SetTimeFormat(m_customTimeFormat.c_str());
    l.SetTimeOffset(m_bAdjust, m_adjust);
    l.SetLogo(m_pLogo, uint16_t(m_nLogoPosition), m_nLogoSize, m_nLogoTransparency);
    l.m_inputSubtype = OverlayTakesRgb32() ? MEDIASUBTYPE_RGB32 : MEDIASUBTYPE_RGB24;
    l.m_videoInfoOnly = OverlayTakesVideoInfoOnly();
    // The converter hands the maker encoders their rows top first.
    l.m_topDown = OutputTypeRow().sourceRowOrder;
    l.SetTextFormats(LayerFormats());
}

template <class Layer, class Store>
Layer* CBurner::NewLayer(Store* store)
{
    auto* layer = new (std::nothrow) Layer();
    if (layer)
        ApplyLayerSettings(*layer, store);
    return layer;
}

inline LayerTextFormats CBurner::LayerFormats() const
{
    LayerTextFormats f;
    f.dateFormat = m_nDateFormat;
    f.centuryPivot = m_nCenturyThreshold;
    f.twelveHour = m_nTimeFormat == 2;
    f.dropNotation = m_nTimeCodeNotation;
    f.decimalDegrees = m_bGpsFormat;
    f.imperialUnits = m_bGpsUnits;
    return f;
}
