#pragma once
// CKobuVideoDecoder: the installed video decoders over libavcodec (H.264, HEVC, MPEG-1/2 and
// MPEG-4 Part 2, and the platform components that decode the same streams). Decoding runs on
// libavcodec's frame and slice threads, as many as the processors this process may use; the
// streaming thread only feeds the decoder and copies finished pictures into NV12, YV12, YUY2 or
// RGB32 buffers, whichever the downstream filter took.

#include "codecs/DecodeSession.h"
#include "codecs/VideoOutput.h"
#include "dshow/base/Transform.h"

#include <atomic>
#include <set>

struct KobuVideoDecoderSetup {
    const char* name;
    const CLSID* clsid;
    const KobuCodecFormat* formats;
    size_t formatCount;
};

class CKobuVideoDecoder : public CTransformFilter {
public:
    CKobuVideoDecoder(const KobuVideoDecoderSetup& setup, LPUNKNOWN pUnk, HRESULT* phr);
    ~CKobuVideoDecoder() override;

    static const KobuVideoDecoderSetup kH264;
    static const KobuVideoDecoderSetup kHevc;
    static const KobuVideoDecoderSetup kMpeg2;
    static const KobuVideoDecoderSetup kMpeg4;
    static const KobuVideoDecoderSetup kDtvDvd;   // MPEG-2 and H.264
    static const KobuVideoDecoderSetup kMpeg4s;   // the platform's MPEG-4 Part 2 decoder

    static CUnknown* CreateH264(LPUNKNOWN pUnk, HRESULT* phr);
    static CUnknown* CreateHevc(LPUNKNOWN pUnk, HRESULT* phr);
    static CUnknown* CreateMpeg2(LPUNKNOWN pUnk, HRESULT* phr);
    static CUnknown* CreateMpeg4(LPUNKNOWN pUnk, HRESULT* phr);
    static CUnknown* CreateDtvDvd(LPUNKNOWN pUnk, HRESULT* phr);
    static CUnknown* CreateMpeg4s(LPUNKNOWN pUnk, HRESULT* phr);

    HRESULT CheckInputType(const CMediaType* mtIn) override;
    HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) override;
    HRESULT StartStreaming() override;
    HRESULT StopStreaming() override;

    HRESULT Receive(IMediaSample* pSample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

    // Decoding threads this decoder runs with.
    int ThreadCount() const { return m_threads; }

protected:
    // A decoder that depends on something outside (hardware) says here whether it can start.
    virtual HRESULT CanStart() { return S_OK; }

private:
    HRESULT DeliverFrame(AVFrame* frame);
    // Attaches the frame to the YUY2 sample unmade, for a downstream pin that takes that; false when
    // the frame is to be written out.
    bool DeferYuy2(const AVFrame* frame, IMediaSample* pOut, BYTE* pData, const KobuVideoOutputLayout& layout);

    KobuVideoDecoderSetup m_setup;
    KobuCodecInput m_input;
    KobuDecodeSession m_session;
    KobuVideoFrameWriter m_writer;
    int m_threads = 1;
    std::atomic<bool> m_flushing{false};
    bool m_discontinuity = true;
    int64_t m_nextTime = KobuDecodeSession::kNoTime;
    std::set<int64_t> m_prerollTimes;  // pictures decoded only to start the stream, not shown
    bool m_bDeferYuy2 = false;          // the downstream pin takes YUY2 pictures unmade
};
