#pragma once
// CKobuAudioDecoder: the installed audio decoders over libavcodec (AAC, AC-3 and E-AC-3, MPEG
// audio, and DVD/HDMV LPCM), delivering interleaved 16-bit PCM (24-bit LPCM stays 24-bit) at the
// stream's rate and channel layout, or mixed down to stereo when the downstream filter takes the
// stereo type instead.

#include "codecs/DecodeSession.h"
#include "codecs/PcmConverter.h"
#include "dshow/base/Transform.h"

#include <atomic>
#include <vector>

struct KobuAudioDecoderSetup {
    const char* name;
    const CLSID* clsid;
    const KobuCodecFormat* formats;
    size_t formatCount;
};

class CKobuAudioDecoder : public CTransformFilter {
public:
    CKobuAudioDecoder(const KobuAudioDecoderSetup& setup, LPUNKNOWN pUnk, HRESULT* phr);
    ~CKobuAudioDecoder() override;

    static const KobuAudioDecoderSetup kAac;
    static const KobuAudioDecoderSetup kAc3;
    static const KobuAudioDecoderSetup kDtvDvd;    // AAC, AC-3, MPEG audio, LPCM
    static const KobuAudioDecoderSetup kMpegAudio; // the platform's MPEG audio decoder

    static CUnknown* CreateAac(LPUNKNOWN pUnk, HRESULT* phr);
    static CUnknown* CreateAc3(LPUNKNOWN pUnk, HRESULT* phr);
    static CUnknown* CreateDtvDvd(LPUNKNOWN pUnk, HRESULT* phr);
    static CUnknown* CreateMpegAudio(LPUNKNOWN pUnk, HRESULT* phr);

    HRESULT CheckInputType(const CMediaType* mtIn) override;
    HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT StartStreaming() override;
    HRESULT StopStreaming() override;

    HRESULT Receive(IMediaSample* pSample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

private:
    struct Output {
        int channels = 0;
        int rate = 0;
        int bits = 16;
    };
    bool OutputOf(const AM_MEDIA_TYPE& mt, Output* out) const;
    HRESULT DeliverFrame(AVFrame* frame);
    HRESULT DeliverLpcm(const BYTE* data, LONG length, int64_t time);
    // Delivers interleaved PCM in as many buffers as it takes; the first carries the time.
    HRESULT DeliverPcm(const uint8_t* data, size_t bytes, int64_t start);
    void ResetTimes();

    KobuAudioDecoderSetup m_setup;
    KobuCodecInput m_input;
    Output m_output;
    KobuDecodeSession m_session;
    KobuPcmConverter m_converter;
    std::vector<uint8_t> m_pcm;
    std::vector<uint8_t> m_carry;  // LPCM bytes short of a whole sample frame
    std::atomic<bool> m_flushing{false};
    bool m_discontinuity = true;
    int64_t m_nextTime = KobuDecodeSession::kNoTime;
};
