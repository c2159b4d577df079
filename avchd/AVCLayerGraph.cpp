#include "avchd/AVCLayerGraph.h"

#include "avchd/AVCLayerTrans.h"
#include "com/ComPtr.h"

#include <new>

CAVCLayerGraph::CAVCLayerGraph() = default;
CAVCLayerGraph::~CAVCLayerGraph() = default;

HRESULT CAVCLayerGraph::CreateLayer(const char* clipPath, int32_t rateNum, int32_t rateDen, int32_t videoHeight,
                                    BYTE* pixels, int32_t width, int32_t height, int32_t bitsPerPixel,
                                    int64_t pts90k, int32_t pictureType, const MetaTagTable& tags,
                                    const SYSTEMTIME& date)
{
    auto* made = new (std::nothrow) CAVCLayerTrans();
    if (!made)
        return Fail("Could not create the AVC layer");
    CComPtr<IBaseFilter> hold(made);
    CAVCLayerTrans& layer = *made;
    SetUpLayer(layer, RotationDegrees());
    layer.SetFrameRate(rateNum, rateDen);
    SetUpTexts(layer, clipPath);
    layer.SetTextMode(m_layoutMode, Positions(), m_fourThree);
    layer.SetDisplayItems(m_itemMask, m_counterAsNumber);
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
    // The snapshot's date is final: source and adjustment were applied by the panel. An empty one
    // means the frame had none.
    const bool dated = date.wYear != 0 || date.wMonth != 0 || date.wDay != 0;
    if (FAILED(layer.DrawStill(pixels, width, height, bitsPerPixel, videoHeight, pts90k, pictureType,
                               dated ? &date : nullptr, tags)))
        return Fail("Could not draw the AVC layer");
    return 0;
}
