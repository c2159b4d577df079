/*
 * Draws the overlay into a single picture in memory with a CMP4LayerTrans that lives for one call.
 * DrawFrame unpacks the player's frame record and passes it to CreateLayer, which copies the
 * settings into the new layer before letting it draw, since DrawStill lays out and paints with
 * what is set by then.
 */
#include "mp4/MP4LayerGraph.h"

#include "com/ComPtr.h"
#include "mp4/MP4LayerTrans.h"
#include "mp4/Mp4StillFrame.h"

#include <new>

CMP4LayerGraph::CMP4LayerGraph() { m_dateMode = 6; }
CMP4LayerGraph::~CMP4LayerGraph() = default;

int32_t CMP4LayerGraph::RotationDegrees(int32_t clipRotation) const
{
    if (m_rotationCode == 1)
        return 0;
    if (m_rotationCode >= 2 && m_rotationCode <= 4)
        return CStillLayerGraph::RotationDegrees();
    // The double remainder brings negative angles into 0 to 359: -90 becomes 270, and 450 becomes
    // 90.
    return ((clipRotation % 360) + 360) % 360;
}

HRESULT CMP4LayerGraph::CreateLayer(const char* clipPath, int64_t frameDuration, int32_t clipRotation, BYTE* pixels,
                                    int32_t width, int32_t height, int32_t bitsPerPixel, const Mp4MetaSample& sample,
                                    bool cameraValues, const Mp4ExposureValues& values, const SYSTEMTIME& date)
{
    auto* made = new (std::nothrow) CMP4LayerTrans();
    if (!made)
        return Fail("Could not create the MP4 layer");
    // Holds the layer for the length of the call, so it is released on the failure return as well
    // as on success.
    CComPtr<IBaseFilter> hold(made);
    CMP4LayerTrans& layer = *made;
    SetUpLayer(layer, RotationDegrees(clipRotation));
    layer.m_frameDuration = frameDuration;
    SetUpTexts(layer, clipPath);
    SetUpItems(layer);
    layer.SetDateSource(m_dateMode, m_useBase, m_timeScaled, m_timeScale, cameraValues, values);
    // The player's date is final (source and correction applied); an empty one: the frame had none.
    const bool dated = date.wYear != 0;
    if (FAILED(layer.DrawStill(pixels, width, height, bitsPerPixel, sample, dated ? &date : nullptr)))
        return Fail("Could not create the MP4 layer");
    return S_OK;
}

HRESULT CMP4LayerGraph::DrawFrame(const char* path, const CStillFrame& frame, BYTE* pixels, int32_t width,
                                  int32_t height, int32_t bitsPerPixel, int32_t clipRotation)
{
    const auto* f = dynamic_cast<const Mp4StillFrame*>(&frame);
    if (!f)
        return Fail("Could not draw the MP4 layer");
    // The frame's own date mode replaces the one set before and stays in force for later
    // CreateLayer calls.
    m_dateMode = f->dateMode;
    return CreateLayer(path, f->frameDuration, clipRotation, pixels, width, height, bitsPerPixel, f->sample,
                       f->exposurePresent, f->exposure, f->date);
}
