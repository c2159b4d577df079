#pragma once
// "DV Video Encoder" (CLSID_DVVideoEnc): RGB24 (or RGB32, YUY2, UYVY) pictures of 720 × 576 or
// 720 × 480 to dvsd frames of 144000 or 120000 bytes over libavcodec's DV encoder. The frames
// have the fixed DIF layout of the format (header, subcode, VAUX, audio and video blocks at
// their places), so the video blocks of one frame can be copied into another at fixed offsets.
// IDVEnc chooses PAL or NTSC; without a choice the input's height decides.

#include "dshow/DvInterfaces.h"
#include "dshow/Transform.h"
#include "dshow/VideoFormats.h"

#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

class CDVVideoEncoder : public CTransformFilter, public IDVEnc {
public:
    CDVVideoEncoder(LPUNKNOWN pUnk, HRESULT* phr);
    ~CDVVideoEncoder() override;
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IDVEnc: video format 2000 (NTSC) or 2001 (PAL), DV format 2007 (dvsd), full resolution
    // (720 × 480/576, which the value 1000 also names).
    HRESULT get_IFormatResolution(int* VideoFormat, int* DVFormat, int* Resolution, BYTE fDVInfo,
                                  DVINFO* sDVInfo) override;
    HRESULT put_IFormatResolution(int VideoFormat, int DVFormat, int Resolution, BYTE fDVInfo,
                                  DVINFO* sDVInfo) override;

    HRESULT CheckInputType(const CMediaType* mtIn) override;
    HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT StartStreaming() override;
    HRESULT StopStreaming() override;
    HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut) override;

private:
    bool IsPal() const;
    HRESULT OpenEncoder(bool pal);
    void CloseEncoder();

    int m_videoFormat = 0;  // 0 until chosen
    int m_dvFormat = DVENCODERFORMAT_DVSD;
    int m_resolution = DVENCODERRESOLUTION_720x480;
    DVINFO m_dvInfo{};
    bool m_haveDvInfo = false;
    AVCodecContext* m_pCodec = nullptr;
    AVFrame* m_pFrame = nullptr;
    AVPacket* m_pPacket = nullptr;
    bool m_pal = true;
    LONGLONG m_frames = 0;
    std::vector<BYTE> m_last;  // the last frame encoded, repeated if a picture cannot be
    KobuPictureConverter m_converter;
};
