#pragma once
// "DV Video Decoder" (CLSID_DVVideoCodec): dvsd video frames to RGB32, RGB24 or YUY2 pictures at
// the resolution IIPDVDec chooses (full, half, quarter or DC), over libavcodec's DV decoder and
// libswscale. Every input frame gives a picture: a frame that does not decode repeats the last
// good picture (black before the first), so that frame counts downstream stay true.

#include "dshow/DvInterfaces.h"
#include "dshow/Transform.h"
#include "dshow/VideoFormats.h"

#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

class CDVVideoDecoder : public CTransformFilter, public IIPDVDec {
public:
    CDVVideoDecoder(LPUNKNOWN pUnk, HRESULT* phr);
    ~CDVVideoDecoder() override;
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IIPDVDec
    HRESULT get_IPDisplay(int* displayPix) override;
    HRESULT put_IPDisplay(int displayPix) override;

    HRESULT CheckInputType(const CMediaType* mtIn) override;
    HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) override;
    HRESULT StartStreaming() override;
    HRESULT StopStreaming() override;
    HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut) override;

private:
    // Picture size at the chosen resolution for a 625- or 525-line frame.
    void OutputSize(bool pal, LONG* width, LONG* height) const;
    bool InputIsPal() const;
    REFERENCE_TIME InputFrameTime() const;
    HRESULT OpenDecoder();
    void CloseDecoder();
    // Converts the decoded picture into the output buffer laid out as the output type says.
    HRESULT Convert(const AVFrame* frame, BYTE* pOut, const CMediaType& mt);
    void FillBlack(BYTE* pOut, const CMediaType& mt);

    int m_resolution = DVRESOLUTION_FULL;
    AVCodecContext* m_pCodec = nullptr;
    AVFrame* m_pFrame = nullptr;    // the last good picture
    AVFrame* m_pDecoded = nullptr;
    AVPacket* m_pPacket = nullptr;
    KobuPictureConverter m_converter;
    std::vector<BYTE> m_input;  // the frame with the decoder's padding
    bool m_haveLast = false;
};
