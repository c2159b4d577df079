#include "mp4/MP4LayerGraph.h"

#include "com/ComPtr.h"
#include "mp4/MP4LayerTrans.h"

#include <algorithm>

CMP4LayerGraph::CMP4LayerGraph() = default;
CMP4LayerGraph::~CMP4LayerGraph() = default;

DWORD CMP4LayerGraph::SetLogo(const char* path, bool enabled, uint16_t position, int32_t height, int32_t transparency)
{
    m_logo.Clear();
    m_logoOn = false;
    if (!path || !*path || !enabled)
        return 0;
    if (const DWORD error = m_logo.Load(path))
        return error;
    m_logoOn = true;
    m_logoPosition = position;
    m_logoSize = height;
    m_logoTransparency = transparency;
    return 0;
}

int32_t CMP4LayerGraph::RotationDegrees(int32_t clipRotation) const
{
    switch (m_rotationCode) {
    case 1: return 0;
    case 2: return 90;
    case 3: return 180;
    case 4: return 270;
    default: return ((clipRotation % 360) + 360) % 360;
    }
}

HRESULT CMP4LayerGraph::CreateLayer(const char* clipPath, int64_t frameDuration, int32_t clipRotation, BYTE* pixels,
                                    int32_t width, int32_t height, int32_t bitsPerPixel, const Mp4MetaSample& sample,
                                    bool cameraValues, const Mp4ExposureValues& values, const SYSTEMTIME& date)
{
    auto* made = new (std::nothrow) CMP4LayerTrans();
    if (!made) {
        m_lastError = "Could not create the MP4 layer";
        return E_FAIL;
    }
    CComPtr<IBaseFilter> hold(made);
    CMP4LayerTrans& layer = *made;
    layer.SetDisplayDuration(std::min(m_displayOn, 1u), std::min(m_displayCount, 999u),
                             std::min(m_displayInFrames, 1u));
    layer.m_frameDuration = frameDuration;
    const OverlaySettings& o = m_overlay;
    layer.SetTextLevels(o.textLevel, o.outlineLevel, o.transparency, o.box);
    layer.SetTextLayout(m_layoutMode, m_positionsSet ? m_positions : nullptr, m_fourThree);
    layer.SetDisplayItems(m_itemMask, m_counterAsNumber);
    layer.SetCustomText(clipPath, o.customOn, o.customPosition, o.customText.c_str());
    layer.SetFont(o.fontFace.c_str(), o.fontSize, o.fontStyle);
    if (o.dateFormatSet)
        layer.SetDateFormat(o.dateFormat.c_str());
    if (o.timeFormatSet)
        layer.SetTimeFormat(o.timeFormat.c_str());
    layer.m_rotation = RotationDegrees(clipRotation);
    Mp4TextSettings& s = layer.TextSettings();
    s.dateFormat = m_dateOrder;
    s.twelveHour = m_timeFormat == 2;
    s.dropNotation = m_dropNotation;
    s.imperialUnits = m_imperialUnits;
    layer.SetDecimalDegrees(m_decimalDegrees);
    if (m_localeSet)
        layer.SetLocale(m_locale);
    layer.SetDateSource(m_dateMode, m_useBase, m_timeScaled, m_timeScale, cameraValues, values);
    if (m_logoOn)
        layer.SetLogo(m_logo.Image(), m_logoPosition, m_logoSize, m_logoTransparency);
    // The player's date is final (source and correction applied); an empty one: the frame had none.
    const bool dated = date.wYear != 0;
    if (FAILED(layer.DrawStill(pixels, width, height, bitsPerPixel, sample, dated ? &date : nullptr))) {
        m_lastError = "Could not create the MP4 layer";
        return E_FAIL;
    }
    return S_OK;
}
