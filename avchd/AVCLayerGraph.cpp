/*
 * Draws the overlay into a single picture with a layer filter that is made for the call and used
 * outside a graph. DrawFrame checks that the frame comes from the AVC player, takes over its date
 * mode and passes its values to CreateLayer. CreateLayer sets up the layer from the base's
 * settings and draws into the caller's pixels.
 */
#include "avchd/AVCLayerGraph.h"

#include "avchd/AVCLayerTrans.h"
#include "avchd/AvcStillFrame.h"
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
    // From here on the layer's lifetime belongs to hold, which releases it on each return below;
    // it must not be deleted directly.
    CComPtr<IBaseFilter> hold(made);
    CAVCLayerTrans& layer = *made;
    SetUpLayer(layer, RotationDegrees());
    layer.SetFrameRate(rateNum, rateDen);
    SetUpTexts(layer, clipPath);
    SetUpItems(layer);
    layer.m_referenceWidth = width;
    // The sign of the height gives the row order, so the reference size takes the magnitude: -1080
    // becomes 1080.
    layer.m_referenceHeight = height < 0 ? -height : height;
    layer.SetDateSource(m_dateMode, m_baseGiven, m_baseTime);
    // The snapshot's date is final: source and adjustment were applied by the panel. An empty one
    // means the frame had none.
    const bool dated = date.wYear != 0 || date.wMonth != 0 || date.wDay != 0;
    if (FAILED(layer.DrawStill(pixels, width, height, bitsPerPixel, videoHeight, pts90k, pictureType,
                               dated ? &date : nullptr, tags)))
        return Fail("Could not draw the AVC layer");
    return 0;
}

HRESULT CAVCLayerGraph::DrawFrame(const char* path, const CStillFrame& frame, BYTE* pixels, int32_t width,
                                  int32_t height, int32_t bitsPerPixel, int32_t /*clipRotation*/)
{
    // A frame of another camera family fails the cast and is reported as a drawing failure.
    const auto* f = dynamic_cast<const AvcStillFrame*>(&frame);
    if (!f)
        return Fail("Could not draw the AVC layer");
    // The snapshot's mode replaces the one set before, because CreateLayer reads it from the
    // member.
    m_dateMode = f->dateMode;
    return CreateLayer(path, f->rateNum, f->rateDen, f->videoHeight, pixels, width, height, bitsPerPixel, f->pts90k,
                       f->pictureType, f->tags, f->date);
}
