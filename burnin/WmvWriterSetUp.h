#pragma once
// How the output chain sets up the WMV writer of output type 1: the writers' filter, configured
// through its interface in slot order before any pin connects.

#include "writers/AsfMuxInterfaces.h"

// NS_E_VIDEO_CODEC_NOT_INSTALLED: the writer has no VC-1 encoder for the video.
inline constexpr HRESULT kWmvVideoCodecMissing = static_cast<HRESULT>(0xC00D0BC4);
