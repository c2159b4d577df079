#pragma once
// CKobuVideoCompressor: the installed video compressors over libavcodec, listed in the device
// enumerator's video compressor category so that whatever writes video into an AVI file (the AVI
// compressor choice, the overlay burn-in) finds them there: FFV1 (lossless, keeps the alpha of
// ARGB32 pictures) and Motion JPEG (refuses ARGB32, whose alpha it would drop). Each takes RGB24,
// RGB32 (or ARGB32) pictures of any size and puts out one key frame per picture, in a
// VIDEOINFOHEADER with the compressor's four-character code (and the codec's configuration bytes
// after the bitmap header, where it has any).

#include "dshow/base/Transform.h"
#include "dshow/base/VideoFormats.h"
#include "vfw/PictureEncoder.h"

class CKobuVideoCompressor : public CTransformFilter {
public:
    CKobuVideoCompressor(const KobuCompressorSetup& setup, LPUNKNOWN pUnk, HRESULT* phr);
    ~CKobuVideoCompressor() override;

    static const KobuCompressorSetup kFfv1;
    static const KobuCompressorSetup kMjpeg;
    static CUnknown* CreateFfv1(LPUNKNOWN pUnk, HRESULT* phr);
    static CUnknown* CreateMjpeg(LPUNKNOWN pUnk, HRESULT* phr);

    HRESULT CheckInputType(const CMediaType* mtIn) override;
    HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT StartStreaming() override;
    HRESULT StopStreaming() override;
    HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut) override;

private:
    KobuCompressorSetup m_setup;
    CKobuPictureEncoder m_encoder;
};

KOBU_DEFINE_GUID(CLSID_KobuFfv1Compressor, 0x8C4B21E7, 0x3D5A, 0x4F60, 0x9B, 0x2E, 0x51, 0x7A, 0x0C, 0x93, 0xD4, 0x61);
KOBU_DEFINE_GUID(CLSID_KobuMjpegCompressor, 0x8C4B21E8, 0x3D5A, 0x4F60, 0x9B, 0x2E, 0x51, 0x7A, 0x0C, 0x93, 0xD4, 0x61);
