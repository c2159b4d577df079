#include "hdv/M2TLayerGraph.h"

#include "com/ComPtr.h"
#include "hdv/M2TLayerTrans.h"

#include <new>

CM2TLayerGraph::CM2TLayerGraph() { m_itemMask = 0; }
CM2TLayerGraph::~CM2TLayerGraph() = default;

HRESULT CM2TLayerGraph::CreateLayer(const char* clipPath, bool shortPayload, int32_t rateType, BYTE* pixels,
                                    int32_t width, int32_t height, int32_t bitsPerPixel, const M2TMetaHeader& header,
                                    const DvPackTable& main, const DvPackTable& frame, const SYSTEMTIME& dateTime)
{
    auto* made = new (std::nothrow) CM2TLayerTrans();
    if (!made)
        return Fail("Could not create the M2T layer");
    CComPtr<IBaseFilter> hold(made);
    CM2TLayerTrans& layer = *made;
    SetUpLayer(layer, RotationDegrees());
    SetUpTexts(layer, clipPath);
    layer.SetLayout(m_layoutMode, Positions(), m_fourThree);
    layer.SetDisplayItems(m_itemMask, m_progressAsFrames);
    layer.m_nativeWidth = width;
    layer.m_nativeHeight = height < 0 ? -height : height;
    layer.SetDateTimeFormat(m_dateFormat, m_centuryPivot, m_timeFormat == 2);
    layer.SetDropFrameNotation(m_dropNotation);
    if (m_localeSet)
        layer.SetLocale(m_locale);
    layer.SetDateSource(m_dateMode, false, 0);
    if (FAILED(layer.DrawStill(pixels, width, height, bitsPerPixel, shortPayload, rateType, dateTime, header, main,
                               frame)))
        return Fail("Could not draw the M2T layer");
    return 0;
}
