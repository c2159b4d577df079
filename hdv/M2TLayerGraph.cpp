#include "hdv/M2TLayerGraph.h"

#include "com/ComPtr.h"
#include "hdv/M2TLayerTrans.h"

#include <algorithm>
#include <new>

CM2TLayerGraph::CM2TLayerGraph() = default;
CM2TLayerGraph::~CM2TLayerGraph() = default;

DWORD CM2TLayerGraph::LoadLogoImage(const char* path, bool enabled, uint16_t position, int32_t size,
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

int32_t CM2TLayerGraph::RotationDegrees() const
{
    return m_rotationCode == 2 ? 90 : m_rotationCode == 3 ? 180 : m_rotationCode == 4 ? 270 : 0;
}

HRESULT CM2TLayerGraph::CreateLayer(const char* clipPath, bool shortPayload, int32_t rateType, BYTE* pixels,
                                    int32_t width, int32_t height, int32_t bitsPerPixel, const M2TMetaHeader& header,
                                    const DvPackTable& main, const DvPackTable& frame, const SYSTEMTIME& dateTime)
{
    HRESULT hr = E_FAIL;
    auto* made = new (std::nothrow) CM2TLayerTrans(&hr);
    if (!made || FAILED(hr)) {
        delete made;
        m_lastError = "Could not create the M2T layer";
        return E_FAIL;
    }
    CComPtr<IBaseFilter> hold(made);
    CM2TLayerTrans& layer = *made;
    layer.SetDisplayDuration(std::min(m_displayOn, 1u), std::min(m_displayCount, 999u),
                             std::min(m_displayInFrames, 1u));
    const OverlaySettings& o = m_overlay;
    layer.SetTextLevels(std::min(o.textLevel, 235), std::min(o.outlineLevel, 235), o.transparency, o.box);
    layer.SetLayout(m_layoutMode, m_positionsSet ? m_positions : nullptr, m_fourThree);
    layer.SetDisplayItems(m_itemMask, m_progressAsFrames);
    layer.SetCustomText(clipPath, o.customOn, o.customPosition, o.customText.c_str());
    layer.SetFont(o.fontFace.c_str(), o.fontSize, o.fontStyle);
    // The grab is the displayed picture: its pixels are square.
    layer.m_aspectX = layer.m_aspectY = 1;
    layer.m_rotation = RotationDegrees();
    layer.m_nativeWidth = width;
    layer.m_nativeHeight = height < 0 ? -height : height;
    layer.SetDateTimeFormat(m_dateFormat, m_centuryPivot, m_timeFormat == 2);
    layer.SetDropFrameNotation(m_dropNotation);
    if (m_localeSet)
        layer.SetLocale(m_locale);
    if (o.dateFormatSet)
        layer.SetDateFormat(o.dateFormat.c_str());
    if (o.timeFormatSet)
        layer.SetTimeFormat(o.timeFormat.c_str());
    layer.SetDateSource(m_dateMode, false, 0);
    if (m_logoOn)
        layer.SetLogo(m_logo.Image(), m_logoPosition, m_logoSize, m_logoTransparency);
    if (FAILED(layer.DrawStill(pixels, width, height, bitsPerPixel, shortPayload, rateType, dateTime, header, main,
                               frame))) {
        m_lastError = "Could not draw the M2T layer";
        return E_FAIL;
    }
    return 0;
}
