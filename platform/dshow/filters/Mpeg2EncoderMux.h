#pragma once
// The platform's MPEG-2 encoder and program-stream multiplexer (CLSID_Mpeg2EncoderMux): 4:2:0 or
// 4:2:2 YUV pictures on its video input and 48 kHz stereo 16-bit PCM on its audio input become an
// MPEG-2 program stream of 2048-byte packs (MP2 sound, or AC-3 for DVD-Video) on its output,
// whose sample times are byte positions for the file writer. Its settings come through ICodecAPI.

#include "dshow/base/BaseFilter.h"
#include "dshow/base/CodecApi.h"
#include "dshow/base/VideoFormats.h"
#include "dshow/filters/ProgramStreamEncoder.h"

#include <atomic>
#include <string>
#include <vector>

KOBU_DEFINE_GUID(CLSID_Mpeg2EncoderMux, 0x5F5AFF4A, 0x2F7F, 0x4279, 0x88, 0xC2, 0xCD, 0x88, 0xEB, 0x39, 0xD1, 0x44);

// Its settings: the stream format (a string value; kMpeg2FormatDvd for DVD-Video), the pixel aspect
// (X × 65536 + Y), the scan (1 interlaced, 2 progressive), the mean video bit rate (its range
// answered), the highest video bit rate, the audio bit rate, and whether the rate may vary.
KOBU_DEFINE_GUID(CODECAPI_Mpeg2StreamFormat, 0x57CBB9B8, 0x116F, 0x4951, 0xB4, 0x0C, 0xC2, 0xA0, 0x35, 0xED, 0x8F, 0x17);
KOBU_DEFINE_GUID(CODECAPI_Mpeg2PixelAspect, 0x3CDC718F, 0xB3E9, 0x4EB6, 0xA5, 0x7F, 0xCF, 0x1F, 0x1B, 0x32, 0x1B, 0x87);
KOBU_DEFINE_GUID(CODECAPI_Mpeg2ScanType, 0x1EF2065F, 0x058A, 0x4765, 0xA4, 0xFC, 0x8A, 0x86, 0x4C, 0x10, 0x30, 0x12);
KOBU_DEFINE_GUID(CODECAPI_Mpeg2MeanBitRate, 0xF7222374, 0x2144, 0x4815, 0xB5, 0x50, 0xA3, 0x7F, 0x8E, 0x12, 0xEE, 0x52);
KOBU_DEFINE_GUID(CODECAPI_Mpeg2MaxBitRate, 0x9651EAE4, 0x39B9, 0x4EBF, 0x85, 0xEF, 0xD7, 0xF4, 0x44, 0xEC, 0x74, 0x65);
KOBU_DEFINE_GUID(CODECAPI_Mpeg2AudioBitRate, 0x921295BB, 0x4FCA, 0x4679, 0xAA, 0xB8, 0x9E, 0x2A, 0x1D, 0x75, 0x33, 0x84);
KOBU_DEFINE_GUID(CODECAPI_Mpeg2VariableRate, 0x6437AA6F, 0x5A3C, 0x4DE9, 0x8A, 0x16, 0x53, 0xD9, 0xC4, 0xAD, 0x32, 0x6F);
inline constexpr char kMpeg2FormatDvd[] = "{CC9598C4-E7FE-451D-B1CA-761BC840B7F3}";

class CMpeg2EncoderMux;

class CMpeg2EncoderMuxInputPin : public CBaseInputPin {
public:
    CMpeg2EncoderMuxInputPin(CMpeg2EncoderMux* pFilter, HRESULT* phr, bool video);

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT Receive(IMediaSample* pSample) override;
    HRESULT EndOfStream() override;
    HRESULT ReceiveCanBlock() override { return S_FALSE; }

    bool IsVideo() const { return m_video; }
    std::atomic<bool> m_ended{false};

private:
    CMpeg2EncoderMux* m_pMux;
    bool m_video;
};

class CMpeg2EncoderMuxOutputPin : public CBaseOutputPin {
public:
    CMpeg2EncoderMuxOutputPin(CMpeg2EncoderMux* pFilter, HRESULT* phr);

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override;
};

class CMpeg2EncoderMux : public CBaseFilter, public ICodecAPI {
public:
    CMpeg2EncoderMux(LPUNKNOWN pUnk, HRESULT* phr);
    ~CMpeg2EncoderMux() override;
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    int GetPinCount() override { return 3; }
    CBasePin* GetPin(int n) override;
    HRESULT Pause() override;
    HRESULT Stop() override;

    // ICodecAPI
    HRESULT IsSupported(const GUID* Api) override;
    HRESULT IsModifiable(const GUID* Api) override { return IsSupported(Api); }
    HRESULT GetParameterRange(const GUID* Api, VARIANT* ValueMin, VARIANT* ValueMax, VARIANT* SteppingDelta) override;
    HRESULT GetParameterValues(const GUID*, VARIANT**, ULONG*) override { return E_NOTIMPL; }
    HRESULT GetDefaultValue(const GUID*, VARIANT*) override { return E_NOTIMPL; }
    HRESULT GetValue(const GUID* Api, VARIANT* Value) override;
    HRESULT SetValue(const GUID* Api, VARIANT* Value) override;

    // The bit rates the video may have: DVD-Video's limit in DVD mode.
    static constexpr uint32_t kMinBitRate = 1000000;
    static constexpr uint32_t kMaxBitRate = 40000000;
    static constexpr uint32_t kMaxDvdBitRate = 9800000;

private:
    friend class CMpeg2EncoderMuxInputPin;
    friend class CMpeg2EncoderMuxOutputPin;

    HRESULT ReceiveVideo(IMediaSample* pSample);
    HRESULT ReceiveAudio(IMediaSample* pSample);
    HRESULT InputEnded();
    // Whole packs downstream, their times the byte positions.
    HRESULT DeliverBytes(const uint8_t* data, size_t length);
    void Fail(HRESULT hr);

    CCritSec m_lock;
    CCritSec m_endLock;
    CCritSec m_videoReceive;
    CCritSec m_audioReceive;
    CMpeg2EncoderMuxInputPin* m_pVideoPin = nullptr;
    CMpeg2EncoderMuxInputPin* m_pAudioPin = nullptr;
    CMpeg2EncoderMuxOutputPin* m_pOutput = nullptr;

    bool m_dvd = false;
    uint32_t m_pixelAspect = 0x00010001;
    uint32_t m_scanType = 2;
    uint32_t m_meanBitRate = 9300000;
    uint32_t m_maxBitRate = 9300000;
    uint32_t m_audioBitRate = 224000;
    bool m_variableRate = true;

    KobuProgramStreamEncoder m_encoder;
    KobuPictureConverter m_converter;
    std::vector<uint8_t> m_picture;  // 4:2:0 planes of a converted picture
    LONGLONG m_position = 0;
    bool m_finished = false;
    std::atomic<bool> m_failed{false};
};
