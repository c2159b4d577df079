#pragma once
// CPSLayerGraph: burns the overlay into one picture of a program stream, for the still-image
// commands: the frame the player shows, with the player's sample of it (the MetaSample307 header
// and the camera record) and its date, gets the burn-in items, the custom text and the logo drawn
// in place by a CPSLayerTrans made for the call. No graph is run.

#include "core/camera/JpegExif.h"
#include "core/graph/StillLayerGraph.h"

#include <cstdint>

class CPSLayerGraph : public CStillLayerGraph {
public:
    CPSLayerGraph();
    ~CPSLayerGraph();

    // The base's settings are written before CreateLayer; its date source starts as the file's here.

    // Draws onto the picture (bits per pixel 24 or 32, rows bottom-up or top-down for a negative
    // height) with the frame's 60-byte MetaSample307 header, its camera record (null for none), the
    // ".THM" values (mode 6; null for none) and the date the player shows (all zero: none): S_OK
    // when drawn; E_FAIL with LastError() when the layer could not be made or laid out.
    HRESULT CreateLayer(const char* filePath, BYTE* pixels, int32_t width, int32_t height, int32_t bitsPerPixel,
                        const BYTE* header, const BYTE* record, const JpegExifValues* thm, const SYSTEMTIME& date);
    // The same with the player's PsStillFrame and its date source.
    HRESULT DrawFrame(const char* path, const CStillFrame& frame, BYTE* pixels, int32_t width, int32_t height,
                      int32_t bitsPerPixel, int32_t clipRotation) override;
};
