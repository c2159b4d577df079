#pragma once
// Elementary streams for the multiplexer's graph tests: the packets of one stream of a clip that
// ffmpeg made, read with libavformat, as samples for a scripted source, and the media types a
// DirectShow encoder would announce for them.

#include "MuxTestSupport.h"

#include "dshow/testsupport/ScriptedFilters.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace muxtest {

struct Packet {
    Bytes data;
    REFERENCE_TIME start = 0;  // presentation time
    REFERENCE_TIME stop = 0;
    REFERENCE_TIME decode = 0;
    bool sync = false;
};

struct StreamPackets {
    std::string codec;  // ffmpeg's codec name
    bool video = false;
    Bytes extradata;
    int width = 0, height = 0;
    int sarNum = 0, sarDen = 0;
    REFERENCE_TIME frameDuration = 0;
    int sampleRate = 0, channels = 0, bitsPerSample = 0, blockAlign = 0;
    std::vector<Packet> packets;
};

// The packets of the first video (or audio) stream of a file; nullopt when it has none.
std::optional<StreamPackets> ReadPackets(const std::filesystem::path& file, bool video);

enum class Times { Both, StartOnly, None };

// Script samples: one per packet, or PCM cut into pieces of piece bytes.
std::vector<scripted::Sample> Script(const StreamPackets& s, Times times = Times::Both);

// Parameter sets of an avcC record, each behind a 16-bit length, as MPEG2VIDEOINFO carries them.
Bytes SequenceHeaderFromAvcC(const Bytes& avcC);

} // namespace muxtest
