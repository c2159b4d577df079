#include "mpegps/PSLayerGraph.h"

#include "com/ComPtr.h"
#include "mpegps/PSLayerTrans.h"

#include <algorithm>
#include <new>

CPSLayerGraph::CPSLayerGraph() = default;
CPSLayerGraph::~CPSLayerGraph() = default;

DWORD CPSLayerGraph::LoadLogoImage(const char* path, bool enabled, uint16_t position, int32_t height,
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
    m_logoSize = height;
    m_logoTransparency = transparency;
    return 0;
}

int32_t CPSLayerGraph::RotationDegrees() const
{
    return m_rotationCode == 2 ? 90 : m_rotationCode == 3 ? 180 : m_rotationCode == 4 ? 270 : 0;
}

HRESULT CPSLayerGraph::CreateLayer(const char* filePath, BYTE* pixels, int32_t width, int32_t height,
                                   int32_t bitsPerPixel, const BYTE* header, const BYTE* record,
                                   const JpegExifValues* thm, const SYSTEMTIME& date)
{
    auto* made = new (std::nothrow) CPSLayerTrans();
    if (!made) {
        m_lastError = "Could not create the PS layer";
        return E_FAIL;
    }
    CComPtr<IBaseFilter> hold(made);
    CPSLayerTrans& layer = *made;
    layer.SetDisplayDuration(std::min(m_displayOn, 1u), std::min(m_displayCount, 999u),
                             std::min(m_displayInFrames, 1u));
    const OverlaySettings& o = m_overlay;
    layer.SetTextLevels(std::min(o.textLevel, 235), std::min(o.outlineLevel, 235), o.transparency, o.box);
    layer.SetTextLayout(m_layoutMode, m_positionsSet ? m_positions : nullptr, m_fourThree);
    layer.SetItems(m_itemMask, m_counterAsNumber);
    layer.SetCustomText(filePath, o.customOn, o.customPosition, o.customText.c_str());
    layer.SetFont(o.fontFace.c_str(), o.fontSize, o.fontStyle);
    layer.m_aspectX = layer.m_aspectY = 1;
    layer.m_rotation = RotationDegrees();
    PsTextSettings& s = layer.TextSettings();
    s.dateOrder = m_dateOrder;
    s.twelveHour = m_timeFormat == 2;
    layer.Texts().dropNotation = m_dropNotation;
    if (m_localeSet)
        layer.SetLocale(m_locale);
    if (o.dateFormatSet)
        layer.SetDateFormat(o.dateFormat.c_str());
    if (o.timeFormatSet)
        layer.SetTimeFormat(o.timeFormat.c_str());
    s.decimalDegrees = m_decimalDegrees;
    s.imperialUnits = m_imperialUnits;
    layer.SetDateSource(m_dateMode, 0, false, thm);
    if (m_logoOn)
        layer.SetLogo(m_logo.Image(), m_logoPosition, m_logoSize, m_logoTransparency);
    const bool dated = date.wYear != 0 || date.wMonth != 0 || date.wDay != 0;
    const HRESULT hr = layer.DrawStill(pixels, width, height, bitsPerPixel, header, record, dated ? &date : nullptr);
    if (FAILED(hr)) {
        // A picture saved without the items it was asked for would pass for a stamped one.
        m_lastError = "Could not draw the PS layer";
        return E_FAIL;
    }
    return S_OK;
}
