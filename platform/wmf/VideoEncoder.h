#pragma once
// Encodes the pictures of one writer input: converted (and scaled to the stream's size) through
// libswscale into 4:2:0, deinterlaced first when asked (one field kept, or both fields blended),
// then coded by libavcodec's WMV2 encoder at a constant quantiser that the stream's quality
// (1 to 100) chooses, with a key frame at the stream's key-frame spacing. The codec's pictures have
// even sizes: an odd width or height is written one smaller.

#include "wmf/WmsdkTypes.h"

#include "dshow/base/MediaType.h"
#include "dshow/base/VideoFormats.h"

#include <vector>

struct AVBufferPool;
struct AVCodecContext;
struct AVCodecParameters;
struct AVFrame;
struct AVPacket;

class KobuWmvEncoder {
public:
    struct Settings {
        CMediaType input;  // an uncompressed picture type the writer accepts
        LONG width = 0;    // of the stream
        LONG height = 0;
        REFERENCE_TIME frameDuration = 0;
        DWORD quality = 0;
        LONGLONG keyFrameSpacing = 0;
        DWORD deinterlaceMode = 0;  // 0 none, 1 blend both fields, 2 keep one field
    };

    KobuWmvEncoder() = default;
    KobuWmvEncoder(const KobuWmvEncoder&) = delete;
    KobuWmvEncoder& operator=(const KobuWmvEncoder&) = delete;
    ~KobuWmvEncoder();

    // NS_E_INVALID_INPUT_FORMAT for a picture type it cannot take, NS_E_VIDEO_CODEC_NOT_INSTALLED
    // without the encoder, NS_E_VIDEO_CODEC_ERROR when it does not open.
    HRESULT Open(const Settings& settings);
    // The stream's codec parameters (after Open).
    HRESULT FillParameters(AVCodecParameters* parameters) const;
    // One picture of the input type converted into frame (filled anew, its memory from a pool);
    // NS_E_INVALID_INPUT_FORMAT when the sample is shorter than a picture. Converting and encoding
    // may run on two threads, each stage on one at a time.
    HRESULT Convert(const BYTE* data, DWORD length, AVFrame* frame);
    // A converted picture coded into packet (whose flags say whether it is a key frame).
    HRESULT Encode(AVFrame* frame, AVPacket* packet);

    // The constant quantiser of a quality: 2 (best) for 100, 31 for 1 and below.
    static int Quantiser(DWORD quality);

private:
    // The picture's rows in display order, deinterlaced as set.
    void Rows(const BYTE* data, KobuPictureLayout* layout, const uint8_t** first, int* step);

    Settings m_settings;
    KobuPictureLayout m_layout;
    KobuPictureConverter m_converter;
    std::vector<BYTE> m_blended;
    AVCodecContext* m_context = nullptr;
    AVBufferPool* m_pictures = nullptr;
    int64_t m_frames = 0;
};
