#pragma once
// CKobuPictureEncoder: the libavcodec side of the installed video compressors, kept apart from any
// filter so that every way of reaching a compressor (the video compressor filters, a Video for
// Windows driver) encodes alike: one key frame per RGB24, RGB32 or ARGB32 picture, FFV1 keeping the
// alpha of ARGB32 pictures, Motion JPEG in full-range 4:2:0, DV of 720 x 576 (4:2:0, 25 frames a
// second) or 720 x 480 (4:1:1, 29.97) pictures.

#include "dshow/base/VideoFormats.h"

#include <cstdint>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

struct KobuCompressorSetup {
    const char* name;
    const CLSID* clsid;
    int codecId;
    DWORD fourcc;
    bool keepsAlpha;   // ARGB32 pictures are compressed with their alpha
};

class CKobuPictureEncoder {
public:
    explicit CKobuPictureEncoder(const KobuCompressorSetup& setup) : m_setup(setup) {}
    ~CKobuPictureEncoder();
    CKobuPictureEncoder(const CKobuPictureEncoder&) = delete;
    CKobuPictureEncoder& operator=(const CKobuPictureEncoder&) = delete;

    // Whether pictures of the subtype can be compressed: RGB24 and RGB32 always, ARGB32 only by a
    // compressor that keeps the alpha (the others would lose it without a word).
    bool TakesSubtype(const GUID& subtype) const;
    // The bits per pixel of the compressed pictures' bitmap header.
    int BitCount(const GUID& inputSubtype) const;
    // Room for one compressed picture.
    static LONG BufferSize(LONG width, LONG height);
    // Whether the codec takes pictures of that size (DV: 720 x 576 and 720 x 480 only).
    bool TakesSize(LONG width, LONG height) const;
    // Motion JPEG's quantiser scale for the next Open (2 best ... 31), 3 unless set.
    void SetQualityScale(int scale) { m_qualityScale = scale; }

    // Opens the codec for pictures of the layout and subtype, frameTime 100 ns a picture.
    HRESULT Open(const KobuPictureLayout& layout, const GUID& subtype, REFERENCE_TIME frameTime);
    void Close();
    bool IsOpen() const { return m_pCodec != nullptr; }
    // The codec's configuration bytes (after the bitmap header).
    std::vector<BYTE> ExtraData() const;
    // Compresses one picture laid out as opened into out (room bytes); *written gets its size.
    // S_FALSE when the codec held the picture back.
    HRESULT Encode(BYTE* picture, const KobuPictureLayout& layout, BYTE* out, LONG room, LONG* written);

private:
    int EncoderFormat(const GUID& subtype, LONG height) const;
    bool BorrowsPicture(const KobuPictureLayout& layout) const;

    KobuCompressorSetup m_setup;
    AVCodecContext* m_pCodec = nullptr;
    AVFrame* m_pFrame = nullptr;     // the converted picture
    AVFrame* m_pSpare = nullptr;     // its turn comes while the codec keeps the other
    AVFrame* m_pBorrowed = nullptr;  // the caller's picture, when already in the codec's format
    AVPacket* m_pPacket = nullptr;
    int64_t m_pictures = 0;
    // Whether the codec handed back the first picture's packet, made from a copy of it, within
    // Encode: only then may it be given the caller's rows.
    bool m_tried = false;
    bool m_atOnce = false;
    int m_qualityScale = 3;
    KobuPictureConverter m_converter;
};
