#pragma once
// CAVCLayerGraph: burns the overlay into one picture, for the still-image commands: the frame the
// player shows, with the player's snapshot of its camera data, gets the burn-in items, the custom
// text and the logo drawn in place by a CAVCLayerTrans made for the call. No graph is run.

#include "avchd/AvcMetaSample.h"
#include "core/graph/StillLayerGraph.h"

#include <cstdint>

class CAVCLayerGraph : public CStillLayerGraph {
public:
    CAVCLayerGraph();
    ~CAVCLayerGraph();

    // Settings besides the base's, written before CreateLayer.
    bool m_baseGiven = false;
    int64_t m_baseTime = 0;

    // Draws onto the picture (bits per pixel 24 or 32, rows bottom-up or top-down for a negative
    // height): 0 when drawn; E_FAIL with LastError() when the layer could not be made or laid out.
    HRESULT CreateLayer(const char* clipPath, int32_t rateNum, int32_t rateDen, int32_t videoHeight, BYTE* pixels,
                        int32_t width, int32_t height, int32_t bitsPerPixel, int64_t pts90k, int32_t pictureType,
                        const MetaTagTable& tags, const SYSTEMTIME& date);
    // The same with the player's AvcStillFrame and its date source.
    HRESULT DrawFrame(const char* path, const CStillFrame& frame, BYTE* pixels, int32_t width, int32_t height,
                      int32_t bitsPerPixel, int32_t clipRotation) override;
};
