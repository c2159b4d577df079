#pragma once
// What a decoder needs to know of a compressed stream from its DirectShow media type: the libav
// codec, its configuration bytes, whether the samples must be cut into frames first, and the
// picture or sound that the stream describes. Length-prefixed H.264 and HEVC (MP4 style) are
// turned into start-code form, sample by sample, so that one decoder path serves both forms.

#include "dshow/base/MediaType.h"

#include <cstdint>
#include <vector>

// One accepted subtype and the libav codec that decodes it.
struct KobuCodecFormat {
    const GUID* subtype;
    int codecId;  // AVCodecID
};

struct KobuCodecInput {
    int codecId = 0;
    std::vector<uint8_t> extradata;
    // Samples are pieces of a byte stream (transport or program streams), not whole frames.
    bool needsParser = false;
    // Samples are NAL units behind big-endian lengths of this many bytes (0: start codes).
    int nalLengthSize = 0;

    // Video.
    int width = 0;
    int height = 0;
    int aspectX = 0;  // display aspect, 0 when the type gives none
    int aspectY = 0;
    int64_t frameTime = 0;  // 100 ns, 0 when unknown
    DWORD interlaceFlags = 0;

    // Audio.
    int sampleRate = 0;
    int channels = 0;
    int bitsPerSample = 0;
    bool lpcm = false;  // big-endian linear PCM, swapped here rather than decoded
};

// False when the type is not one of the formats or lacks what decoding needs (a picture size,
// a sound layout).
bool KobuDescribeVideoInput(const AM_MEDIA_TYPE& mt, const KobuCodecFormat* formats, size_t count,
                            KobuCodecInput* input);
bool KobuDescribeAudioInput(const AM_MEDIA_TYPE& mt, const KobuCodecFormat* formats, size_t count,
                            KobuCodecInput* input);

// Writes a length-prefixed sample in start-code form into out (replacing what it held). False when
// a length runs past the sample; what came before is kept.
bool KobuLengthPrefixedToAnnexB(const uint8_t* data, size_t size, int lengthSize, std::vector<uint8_t>* out);
