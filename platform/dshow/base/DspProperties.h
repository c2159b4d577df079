#pragma once
// The platform's signal-processing media objects the burn-in graphs use (video resizer, audio
// resampler, colour converter, frame-rate converter), their class ids, settings interfaces and
// property keys.

#include "com/PropIdl.h"
#include "com/Unknwn.h"

KOBU_DEFINE_GUID(CLSID_CResizerDMO, 0x1EA1EA14, 0x48F4, 0x4054, 0xAD, 0x1A, 0xE8, 0xAE, 0xE1, 0x0A, 0xC8, 0x05);
KOBU_DEFINE_GUID(CLSID_CResamplerMediaObject, 0xF447B69E, 0x1884, 0x4A7E, 0x80, 0x55, 0x34, 0x6F, 0x74, 0xD6, 0xED, 0xB3);
KOBU_DEFINE_GUID(CLSID_CColorConvertDMO, 0x98230571, 0x0087, 0x4204, 0xB0, 0x20, 0x32, 0x82, 0x53, 0x8E, 0x57, 0xD3);
KOBU_DEFINE_GUID(CLSID_CFrameRateConvertDmo, 0x01F36CE2, 0x0907, 0x4D8B, 0x97, 0x9D, 0xF1, 0x51, 0xBE, 0x91, 0xC8, 0x83);

// The video resizer: the rectangle of the source taken and where it goes in the output.
struct IWMResizerProps : IUnknown {
    virtual HRESULT SetResizerQuality(LONG lquality) = 0;
    virtual HRESULT SetInterlaceMode(LONG lmode) = 0;
    virtual HRESULT SetClipRegion(LONG lClipOriXSrc, LONG lClipOriYSrc, LONG lClipWidthSrc, LONG lClipHeightSrc) = 0;
    virtual HRESULT SetFullCropRegion(LONG lClipOriXSrc, LONG lClipOriYSrc, LONG lClipWidthSrc, LONG lClipHeightSrc,
                                      LONG lClipOriXDst, LONG lClipOriYDst, LONG lClipWidthDst, LONG lClipHeightDst) = 0;
    virtual HRESULT GetFullCropRegion(LONG* lClipOriXSrc, LONG* lClipOriYSrc, LONG* lClipWidthSrc,
                                      LONG* lClipHeightSrc, LONG* lClipOriXDst, LONG* lClipOriYDst,
                                      LONG* lClipWidthDst, LONG* lClipHeightDst) = 0;
};
KOBU_INTERFACE_ID(IWMResizerProps, 0x57665D4C, 0x0414, 0x4FAA, 0x90, 0x5B, 0x10, 0xE5, 0x46, 0xF8, 0x1C, 0x33);

// The audio resampler: the length of its filter and a channel matrix of the user's.
struct IWMResamplerProps : IUnknown {
    virtual HRESULT SetHalfFilterLength(LONG lhalfFilterLen) = 0;
    virtual HRESULT SetUserChannelMtx(float* userChannelMtx) = 0;
};
KOBU_INTERFACE_ID(IWMResamplerProps, 0xE7E9984F, 0xF09F, 0x4DA4, 0x90, 0x3F, 0x6E, 0x2E, 0x0E, 0xFE, 0x56, 0xB5);

// The colour converter: the mode (2: interlaced, each field converted apart) and a crop.
struct IWMColorConvProps : IUnknown {
    virtual HRESULT SetMode(LONG lMode) = 0;
    virtual HRESULT SetFullCroppingParam(LONG lSrcCropLeft, LONG lSrcCropTop, LONG lDstCropLeft, LONG lDstCropTop,
                                         LONG lCropWidth, LONG lCropHeight) = 0;
};
KOBU_INTERFACE_ID(IWMColorConvProps, 0xE6A49E22, 0xC099, 0x421D, 0xAA, 0xD3, 0xC0, 0x61, 0xFB, 0x4A, 0xE8, 0x5B);

// The resizer's destination rectangle in its output picture (32-bit integers).
KOBU_DEFINE_GUID(kResizerPropertyFormat, 0x6612A6BC, 0xE57D, 0x407D, 0xA9, 0x58, 0x28, 0x5D, 0xF0, 0xD9, 0xB4, 0x00);
inline constexpr PROPERTYKEY MFPKEY_RESIZE_DST_LEFT{kResizerPropertyFormat, 19};
inline constexpr PROPERTYKEY MFPKEY_RESIZE_DST_TOP{kResizerPropertyFormat, 20};
inline constexpr PROPERTYKEY MFPKEY_RESIZE_DST_WIDTH{kResizerPropertyFormat, 21};
inline constexpr PROPERTYKEY MFPKEY_RESIZE_DST_HEIGHT{kResizerPropertyFormat, 22};

// The frame-rate converter's output rate: numerator in the high 32 bits, denominator in the low
// (a 64-bit unsigned value).
KOBU_DEFINE_GUID(kFrameRatePropertyFormat, 0x52F8D29B, 0x2E76, 0x43F7, 0xA4, 0xF6, 0x17, 0x17, 0x90, 0x4E, 0x35, 0xDF);
inline constexpr PROPERTYKEY MFPKEY_CONV_OUTPUTFRAMERATE{kFrameRatePropertyFormat, 0};
