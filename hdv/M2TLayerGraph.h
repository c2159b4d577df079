#pragma once
// CM2TLayerGraph: burns the overlay into one picture of an HDV 1080 file, for the still-image
// commands: the frame the player shows, with the packs and the date the player's panel kept for
// it, gets the burn-in items, the custom text and the logo drawn in place by a CM2TLayerTrans made
// for the call. No graph is run.

#include "core/camera/DvPackTable.h"
#include "core/graph/StillLayerGraph.h"
#include "hdv/M2TMetaSample.h"

#include <cstdint>

class CM2TLayerGraph : public CStillLayerGraph {
public:
    CM2TLayerGraph();
    ~CM2TLayerGraph();

    // The base's settings are written before CreateLayer; its item mask starts empty here.

    // Draws onto the picture (bits per pixel 24 or 32, rows bottom-up or top-down for a negative
    // height) the items of the frame's sample header and pack tables with its date and time
    // (adjusted already): 0 when drawn; E_FAIL with LastError() when the layer could not be made
    // or laid out.
    HRESULT CreateLayer(const char* clipPath, bool shortPayload, int32_t rateType, BYTE* pixels, int32_t width,
                        int32_t height, int32_t bitsPerPixel, const M2TMetaHeader& header, const DvPackTable& main,
                        const DvPackTable& frame, const SYSTEMTIME& dateTime);
    // The same with the player's HdvStillFrame and its date source.
    HRESULT DrawFrame(const char* path, const CStillFrame& frame, BYTE* pixels, int32_t width, int32_t height,
                      int32_t bitsPerPixel, int32_t clipRotation) override;
};
