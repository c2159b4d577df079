/*
 * Sets up a temporary CPSLayerTrans with the graph's settings and lets it draw straight into the
 * caller's pixels. DrawFrame unpacks the player's frame and passes its parts to CreateLayer, which
 * does the work.
 */
#include "mpegps/PSLayerGraph.h"

#include "com/ComPtr.h"
#include "mpegps/PSLayerTrans.h"
#include "mpegps/PsStillFrame.h"

#include <new>

CPSLayerGraph::CPSLayerGraph() { m_dateMode = 4; }
CPSLayerGraph::~CPSLayerGraph() = default;

HRESULT CPSLayerGraph::CreateLayer(const char* filePath, BYTE* pixels, int32_t width, int32_t height,
                                   int32_t bitsPerPixel, const BYTE* header, const BYTE* record,
                                   const JpegExifValues* thm, const SYSTEMTIME& date)
{
    auto* made = new (std::nothrow) CPSLayerTrans();
    if (!made)
        return Fail("Could not create the PS layer");
    // Owns the layer for the rest of the call, so the early return on failure releases it too; the
    // reference below is valid only as long as this is.
    CComPtr<IBaseFilter> hold(made);
    CPSLayerTrans& layer = *made;
    SetUpLayer(layer, RotationDegrees());
    SetUpTexts(layer, filePath);
    SetUpItems(layer);
    layer.SetDateSource(m_dateMode, 0, false, thm);
    // Only the calendar fields count: a time of day with year, month and day all zero is still no
    // date.
    const bool dated = date.wYear != 0 || date.wMonth != 0 || date.wDay != 0;
    // A picture saved without the items it was asked for would pass for a stamped one.
    if (FAILED(layer.DrawStill(pixels, width, height, bitsPerPixel, header, record, dated ? &date : nullptr)))
        return Fail("Could not draw the PS layer");
    return S_OK;
}

HRESULT CPSLayerGraph::DrawFrame(const char* path, const CStillFrame& frame, BYTE* pixels, int32_t width,
                                 int32_t height, int32_t bitsPerPixel, int32_t /*clipRotation*/)
{
    const auto* f = dynamic_cast<const PsStillFrame*>(&frame);
    if (!f)
        return Fail("Could not draw the PS layer");
    // Replaces the mode set before, since CreateLayer reads m_dateMode for the layer's date
    // source.
    m_dateMode = f->dateMode;
    return CreateLayer(path, pixels, width, height, bitsPerPixel, f->header, f->record.get(), &f->thm, f->date);
}
