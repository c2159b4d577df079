#pragma once
// The video encoders of the maker's libraries: the Intel encoders (libkobu3-32 MPEG-2,
// libkobu4-32 AVC, libkobu6-32 either, chosen by the control interface's mode) and the Cineform
// encoder (libkobu5-32). They take the burn-in chain's RGB32, NV12 or YUY2 pictures and encode
// them over libavcodec (libx264, MPEG-2, CineForm HD) on as many threads as the process may use.
// The Intel encoders use QuickSync's encoder where the probe finds hardware and it opens, and
// otherwise encode in software, which their information value (1, answered with S_FALSE) and text
// tell. They read RGB rows top row first whatever the header's sign, as the chain writes them.
// Pictures are encoded on a thread of their own, a few behind the one that delivers them, so that
// the chain makes the next picture while this one is encoded.

#include "codecs/VideoOutput.h"
#include "core/codecs/MakerCodecInterfaces.h"
#include "dshow/base/Transform.h"
#include "dshow/filters/FrameWorkers.h"

#include <atomic>

#include <string>
#include <vector>

extern "C" {
#include <libavutil/rational.h>
}

struct AVCodecContext;
struct AVFrame;
struct AVPacket;
struct SwsContext;
struct IDeferredRgbRows;

struct MakerEncoderSetup {
    const char* name;
    const CLSID* clsid;
    int mode;           // 0 AVC, 1 MPEG-2 (Intel encoders); the quality (Cineform)
    bool cineform;
    uint32_t facility;  // of the status codes it reports
};

class CMakerVideoEncoder : public CTransformFilter, public IMakerEncoderControl, public IMakerEncoderControl2 {
public:
    CMakerVideoEncoder(const MakerEncoderSetup& setup, LPUNKNOWN pUnk, HRESULT* phr);
    ~CMakerVideoEncoder() override;
    static CUnknown* CreateMpeg2(LPUNKNOWN pUnk, HRESULT* phr);
    static CUnknown* CreateAvc(LPUNKNOWN pUnk, HRESULT* phr);
    static CUnknown* CreateIntel(LPUNKNOWN pUnk, HRESULT* phr);
    static CUnknown* CreateCineform(LPUNKNOWN pUnk, HRESULT* phr);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IMakerEncoderControl
    HRESULT SetCodec(LONG codec) override;
    HRESULT SetEncodedSize(LONG width, LONG height) override;
    HRESULT SetBitrate(WORD kbitPerSecond) override;
    HRESULT Reserved4() override { return E_NOTIMPL; }
    // Both interfaces: the QuickSync implementation that encodes; 1, answered with S_FALSE, for
    // the software encoder. The Cineform encoder answers 0.
    HRESULT GetInfoValue(LONG* value) override;
    HRESULT GetInfoText(LPWSTR text, DWORD size) override;
    // IMakerEncoderControl2
    HRESULT Reserved1() override { return E_NOTIMPL; }
    HRESULT Reserved2() override { return E_NOTIMPL; }
    HRESULT SetEncodedSize(WORD width, WORD height) override;
    HRESULT SetBitrate(LONG kbitPerSecond) override;
    HRESULT Reserved5() override { return E_NOTIMPL; }

    HRESULT CheckInputType(const CMediaType* mtIn) override;
    HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT Stop() override;
    HRESULT StartStreaming() override;
    HRESULT StopStreaming() override;
    HRESULT Receive(IMediaSample* pSample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

private:
    // The encoded picture size: the one set, else the input's.
    void EncodedSize(int* width, int* height) const;
    GUID OutputSubtype() const;
    int CodecId() const;
    // The hardware encoder of the mode where the probe finds hardware and it opens, else the
    // software one.
    HRESULT OpenEncoder();
    HRESULT OpenCodec(const char* name, bool hardware);
    // RGB32 or NV12 of the encoded size goes straight into an NV12 frame, without the scaler.
    bool ConvertsDirectly() const;
    // deferred: the picture's rows not made yet come from its YUY2 picture (null: all are made).
    void ConvertToFrame(const BYTE* data, IDeferredRgbRows* deferred);
    // Where the probe finds hardware: its implementation code, else 0.
    static DWORD HardwareImplementation();
    void CloseEncoder();
    HRESULT DeliverPackets();
    // The encoder thread: one picture into the encoder and what it gives out downstream.
    HRESULT EncodeSample(IMediaSample* pSample);
    bool StartEncoderThread();

    MakerEncoderSetup m_setup;
    int m_mode;
    int m_width = 0;   // 0: the input's
    int m_height = 0;
    DWORD m_kbps = 0;  // 0: the encoder's choice
    AVCodecContext* m_pCodec = nullptr;
    AVFrame* m_pFrame = nullptr;
    AVPacket* m_pPacket = nullptr;
    SwsContext* m_pScaler = nullptr;
    KobuVideoOutputLayout m_inputLayout;
    REFERENCE_TIME m_frameTime = 400000;
    AVRational m_timeBase{1, 25};  // the encoder's: one frame
    std::atomic<uint64_t> m_frames{0};
    std::string m_encoderName;
    bool m_hardware = false;  // the open encoder is QuickSync's
    KobuFrameWorkers m_encoderThread;
};
