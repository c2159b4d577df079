#include "avchd/AVCLayerGraph.h"

#include "avchd/AVCLayerTrans.h"
#include "com/ComPtr.h"

#include <algorithm>

CAVCLayerGraph::CAVCLayerGraph() = default;
CAVCLayerGraph::~CAVCLayerGraph() = default;

DWORD CAVCLayerGraph::LoadLogoImage(const char* path, bool enabled, uint16_t position, int32_t size,
                                    int32_t transparency)
{
    m_logo.Clear();
    m_logoOn = false;
    if (!path || !*path || !enabled)
        return 0;
    if (const DWORD error = m_logo.Load(path))
        return error;
    m_logoOn = true;
    m_logoPosition = position;
    m_logoSize = size;
    m_logoTransparency = transparency;
    return 0;
}

int32_t CAVCLayerGraph::RotationDegrees() const
{
    return m_rotationCode == 2 ? 90 : m_rotationCode == 3 ? 180 : m_rotationCode == 4 ? 270 : 0;
}

HRESULT CAVCLayerGraph::CreateLayer(const char* clipPath, int32_t rateNum, int32_t rateDen, int32_t videoHeight,
                                    BYTE* pixels, int32_t width, int32_t height, int32_t bitsPerPixel,
                                    int64_t pts90k, int32_t pictureType, const MetaTagTable& tags,
                                    const SYSTEMTIME& date)
{
    auto* made = new (std::nothrow) CAVCLayerTrans();
    if (!made) {
        m_lastError = "Could not create the AVC layer";
        return E_FAIL;
    }
    CComPtr<IBaseFilter> hold(made);
    CAVCLayerTrans& layer = *made;
    layer.SetDisplayDuration(std::min(m_displayOn, 1u), std::min(m_displayCount, 999u),
                             std::min(m_displayInFrames, 1u));
    layer.SetFrameRate(rateNum, rateDen);
    const OverlaySettings& o = m_overlay;
    layer.SetTextLevels(std::min(o.textLevel, 235), std::min(o.outlineLevel, 235), o.transparency, o.box);
    layer.SetTextMode(m_layoutMode, m_positionsSet ? m_positions : nullptr, m_fourThree);
    layer.SetDisplayItems(m_itemMask, m_counterAsNumber);
    layer.ApplyOverlaySettings(o, clipPath);
    layer.m_aspectX = layer.m_aspectY = 1;
    layer.m_rotation = RotationDegrees();
    layer.m_referenceWidth = width;
    layer.m_referenceHeight = height < 0 ? -height : height;
    AvcTextSettings& s = layer.TextSettings();
    s.dateOrder = m_dateOrder;
    s.twelveHour = m_timeFormat == 2;
    s.dropNotation = m_dropNotation;
    if (m_localeSet)
        layer.SetLocale(m_locale);
    s.decimalDegrees = m_decimalDegrees;
    s.imperialUnits = m_imperialUnits;
    layer.SetDateSource(m_dateMode, m_baseGiven, m_baseTime);
    if (m_logoOn)
        layer.SetLogo(m_logo.Image(), m_logoPosition, m_logoSize, m_logoTransparency);
    // The snapshot's date is final: source and adjustment were applied by the panel. An empty one
    // means the frame had none.
    const bool dated = date.wYear != 0 || date.wMonth != 0 || date.wDay != 0;
    const HRESULT hr = layer.DrawStill(pixels, width, height, bitsPerPixel, videoHeight, pts90k, pictureType,
                                       dated ? &date : nullptr, tags);
    if (FAILED(hr)) {
        m_lastError = "Could not draw the AVC layer";
        return E_FAIL;
    }
    return 0;
}
