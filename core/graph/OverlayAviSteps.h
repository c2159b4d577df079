#pragma once
// The build steps the overlay-AVI graphs of the families share: the user's compressor between the
// alpha overlay and "AVI Mux" (none for "Uncompressed"; one that cannot keep the alpha channel is
// named in the text that tells the user to choose another), the multiplexer's full interleaving of
// sound and pictures, the "INFO/KoBu" placeholder that the finished file is patched in, and the
// check that the output is not the source itself. Each failure leaves its text in *failure.

#include "dshow/base/DShow.h"

#include <string>

// Connects the overlay filter to the multiplexer through the compressor of that friendly name (its
// output straight into the multiplexer for an empty name or "Uncompressed"), adding the compressor
// to the graph as "Compressor".
HRESULT ConnectOverlayCompressor(IGraphBuilder* graph, IBaseFilter* overlay, IBaseFilter* mux,
                                 const std::string& compressorName, std::string* failure);

// Full interleaving every 100 ms, or every 50 ms for more than 45 frames a second; no preroll.
HRESULT InterleaveOverlayAvi(IBaseFilter* mux, REFERENCE_TIME frameDuration);

// The 87-asterisk text as the property "INFO/KoBu" in the multiplexer's property bag.
HRESULT WriteKobuInfoPlaceholder(IBaseFilter* mux, std::string* failure);

// The audio sizer that passes the sound as stored in whole frames, swapping the bytes of
// big-endian PCM when asked.
HRESULT CreateOverlayAudioSizer(bool byteSwap, IBaseFilter** sizer);

// Whether two paths name the same file (the same path, or one file through a link).
bool IsSameFile(const std::string& a, const std::string& b);
