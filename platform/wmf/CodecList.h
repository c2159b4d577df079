#pragma once
// The codecs the writer encodes with, as the codec information lists them: for video, Windows
// Media Video 8 ("WMV2" formats) when libavcodec has its encoder and it is not hidden; no VC-1 and
// no audio codec.

#include "wmf/StreamConfig.h"

#include <string>
#include <vector>

struct KobuCodec {
    std::string name;
    std::vector<KobuStreamSettings> formats;
};

std::vector<KobuCodec> KobuWindowsMediaCodecs(const GUID& majorType);
// Whether the writer can encode video of that subtype.
bool KobuCanEncodeVideo(const GUID& subtype);
