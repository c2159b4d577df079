#pragma once
// The input types the multiplexer recognises beyond those of the media-graph layer.

#include "dshow/base/Guids.h"

namespace Mpeg4MuxNamespace {

constexpr GUID FourccSubtype(char a, char b, char c, char d)
{
    return KobuFourccGuid(MAKEFOURCC(a, b, c, d));
}

// H.264 in the form some encoders announce it, and the USB video class H.264 format block.
KOBU_DEFINE_GUID(MEDIASUBTYPE_H264_Encoder, 0x8D2D71CB, 0x243F, 0x45E3, 0xB2, 0xD8, 0x5F, 0xD7, 0x96, 0x7E, 0xC0, 0x9B);
KOBU_DEFINE_GUID(FORMAT_UVCH264Video, 0x2017BE05, 0x6629, 0x4248, 0xAA, 0xED, 0x7E, 0x1A, 0x47, 0xBC, 0x9B, 0x9C);

// Wave format tags the audio handlers take.
constexpr WORD kWaveFormatAacVendor = 0x1234;
constexpr WORD kWaveFormatDolbyAc3 = 0x2000;
constexpr WORD kWaveFormatALaw = 0x0006;
constexpr WORD kWaveFormatMuLaw = 0x0007;

} // namespace Mpeg4MuxNamespace
