#pragma once
// CMP4LayerGraph: burns the overlay into one picture of an MP4/MOV clip, for the still-image
// commands: the frame the player shows, with the player's record of it, gets the burn-in items,
// the custom text and the logo drawn in place by a CMP4LayerTrans made for the call. No graph is
// run. The picture is turned as the clip is unless the rotation code says otherwise.

#include "core/graph/StillLayerGraph.h"
#include "mp4/Mp4ItemTexts.h"
#include "mp4/Mp4MetaSample.h"

#include <cstdint>

class CMP4LayerGraph : public CStillLayerGraph {
public:
    CMP4LayerGraph();
    ~CMP4LayerGraph();

    // Settings besides the base's, written before CreateLayer. The rotation code: 1 upright, 2
    // turned 90, 3 180 and 4 270 degrees; any other value: as the clip is turned. The date source
    // starts as the clip's (3 the clip's own date).
    bool m_useBase = false;
    bool m_timeScaled = false;
    double m_timeScale = 1.0;

    // Draws onto the picture (bits per pixel 24 or 32, rows bottom-up or top-down for a negative
    // height) with the frame's record and its date as the player shows it (all zero: none): S_OK
    // when drawn; E_FAIL with LastError() when the layer could not be made or laid out.
    HRESULT CreateLayer(const char* clipPath, int64_t frameDuration, int32_t clipRotation, BYTE* pixels, int32_t width,
                        int32_t height, int32_t bitsPerPixel, const Mp4MetaSample& sample, bool cameraValues,
                        const Mp4ExposureValues& values, const SYSTEMTIME& date);
    // The same with the player's Mp4StillFrame and its date source.
    HRESULT DrawFrame(const char* path, const CStillFrame& frame, BYTE* pixels, int32_t width, int32_t height,
                      int32_t bitsPerPixel, int32_t clipRotation) override;

    // The rotation the picture is drawn at for a clip turned by clipRotation degrees.
    int32_t RotationDegrees(int32_t clipRotation) const;
};
