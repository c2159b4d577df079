#pragma once
// The platform's MPEG-2 encoder and program-stream multiplexer (CLSID_Mpeg2EncoderMux): 4:2:0 or
// 4:2:2 YUV pictures on its video input and 48 kHz stereo 16-bit PCM on its audio input become an
// MPEG-2 program stream of 2048-byte packs (MP2 sound, or AC-3 for DVD-Video) on its output,
// whose sample times are byte positions for the file writer. Its settings come through ICodecAPI.

#include "dshow/base/BaseFilter.h"
#include "dshow/base/CodecApi.h"
#include "dshow/base/Mpeg2EncoderSettings.h"
#include "dshow/base/VideoFormats.h"
#include "dshow/filters/ProgramStreamEncoder.h"

#include <atomic>
#include <string>
#include <vector>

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
