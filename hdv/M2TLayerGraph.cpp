/*
 * Draws the overlay into a single picture by making a layer filter for the call, giving it the
 * base's settings and letting it draw in place. DrawFrame unpacks the player's still frame and
 * passes its parts to CreateLayer, which does the work.
 */
#include "hdv/M2TLayerGraph.h"

#include "com/ComPtr.h"
#include "hdv/HdvStillFrame.h"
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
    // This reference keeps the layer alive while it is set up and draws, and releases it on every
    // return below.
    CComPtr<IBaseFilter> hold(made);
    CM2TLayerTrans& layer = *made;
    SetUpLayer(layer, RotationDegrees());
    SetUpTexts(layer, clipPath);
    SetUpItems(layer);
    layer.m_referenceWidth = width;
    // The sign of the height only tells the row order; the reference size needs the plain number,
    // so -1080 becomes 1080.
    layer.m_referenceHeight = height < 0 ? -height : height;
    layer.SetDateSource(m_dateMode, false, 0);
    if (FAILED(layer.DrawStill(pixels, width, height, bitsPerPixel, shortPayload, rateType, dateTime, header, main,
                               frame)))
        return Fail("Could not draw the M2T layer");
    return 0;
}

HRESULT CM2TLayerGraph::DrawFrame(const char* path, const CStillFrame& frame, BYTE* pixels, int32_t width,
                                  int32_t height, int32_t bitsPerPixel, int32_t /*clipRotation*/)
{
    // A still frame of another kind is refused, because the packs and header exist only in
    // HdvStillFrame.
    const auto* f = dynamic_cast<const HdvStillFrame*>(&frame);
    if (!f)
        return Fail("Could not draw the M2T layer");
    // Set before CreateLayer, which hands m_dateMode to the layer.
    m_dateMode = f->dateMode;
    return CreateLayer(path, f->shortPayload, f->rateType, pixels, width, height, bitsPerPixel, f->header, f->main,
                       f->frame, f->date);
}
