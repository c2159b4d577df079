#pragma once
// The platform's AAC encoder transform (CLSID_AACMFTEncoder): 16-bit PCM at 44.1 or 48 kHz in
// one, two or six channels to raw AAC-LC frames over libavcodec's encoder. Its output type may be
// set before its input type; the current output type carries the AudioSpecificConfig behind the
// HEAACWAVEINFO fields in MF_MT_USER_DATA.

#include "mf/AudioTransform.h"

#include <vector>

struct AVAudioFifo;
struct AVCodecContext;
struct AVFrame;
struct AVPacket;

class CKobuAacEncoderTransform : public CKobuAudioTransform {
public:
    static HRESULT Create(REFIID riid, void** ppv);

    // The AudioSpecificConfig of AAC-LC at that rate and channel count (empty when there is none).
    static std::vector<BYTE> AudioSpecificConfig(UINT32 rate, UINT32 channels);

protected:
    ~CKobuAacEncoderTransform() override;

    HRESULT InputAvailable(DWORD index, IMFMediaType* type) override;
    HRESULT OutputAvailable(DWORD index, IMFMediaType* type) override;
    HRESULT CheckInput(IMFMediaType* type) override;
    HRESULT CheckOutput(IMFMediaType* type) override;
    bool OutputFirst() const override { return true; }
    void CompleteOutput(IMFMediaType* type) override;
    DWORD OutputSize() override;
    HRESULT Open() override;
    void Close() override;
    HRESULT Consume(const BYTE* data, DWORD size, bool timed, LONGLONG time) override;
    HRESULT Finish() override;
    void Forget() override;

private:
    HRESULT EncodeFrames(bool last);
    HRESULT TakePackets();

    AVCodecContext* m_pCodec = nullptr;
    AVAudioFifo* m_pFifo = nullptr;
    AVFrame* m_pFrame = nullptr;
    AVPacket* m_pPacket = nullptr;
    int m_channels = 2;
    int m_rate = 48000;
    bool m_haveOrigin = false;
    LONGLONG m_origin = 0;       // time of the first input sample, 100 ns
    int64_t m_samplesIn = 0;     // samples handed to the encoder so far
    std::vector<float> m_planar;
};
