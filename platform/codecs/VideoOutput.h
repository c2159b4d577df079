#pragma once
// The uncompressed pictures the video decoders deliver: NV12, YV12, YUY2 and RGB32, each in a
// VIDEOINFOHEADER2 (with the display aspect and interlacing) and in a VIDEOINFOHEADER, where they
// lie in a buffer (planar types included), and the writing of a decoded frame into such a buffer.

#include "codecs/CodecInput.h"

#include <cstdint>

struct AVFrame;
struct SwsContext;

struct KobuVideoOutputLayout {
    GUID subtype{};
    int width = 0;    // the picture
    int height = 0;
    int stride = 0;   // bytes per row of the first plane
    int rows = 0;     // rows of the bitmap (the planes follow its whole height)
    bool bottomUp = false;
    int pixelFormat = -1;  // AVPixelFormat
    bool swapChroma = false;  // YV12: V before U
    int64_t size = 0;      // bytes of a whole picture
};

// How many output types the decoders offer, and the one at a position (false past the end).
int KobuVideoOutputTypeCount();
bool KobuFillVideoOutputType(int position, const KobuCodecInput& input, CMediaType* pmt);
// False for a type that is not one of those subtypes or not laid out as a decoder can fill it.
bool KobuGetVideoOutputLayout(const AM_MEDIA_TYPE& mt, KobuVideoOutputLayout* layout);

// Converts decoded frames (any libav format and size) into output buffers, keeping the
// conversion context while formats stay; colours follow the frame's matrix and range.
class KobuVideoFrameWriter {
public:
    KobuVideoFrameWriter() = default;
    KobuVideoFrameWriter(const KobuVideoFrameWriter&) = delete;
    KobuVideoFrameWriter& operator=(const KobuVideoFrameWriter&) = delete;
    ~KobuVideoFrameWriter();

    bool Write(const AVFrame* frame, BYTE* buffer, const KobuVideoOutputLayout& layout);

private:
    SwsContext* m_pContext = nullptr;
    int m_key[8] = {-1, -1, -1, -1, -1, -1, -1, -1};
};
