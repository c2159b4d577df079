#pragma once
// The platform's Dolby Digital decoder transform (CLSID_CMSDolbyDigitalDecMFT): AC-3 and E-AC-3
// to 16-bit or float PCM over libavcodec, in the stream's channel layout or mixed down to fewer
// channels when the output type asks for them. Its output type can only be set after its input
// type.

#include "codecs/DecodeSession.h"
#include "codecs/PcmConverter.h"
#include "mf/AudioTransform.h"

class CKobuAc3DecoderTransform : public CKobuAudioTransform {
public:
    static HRESULT Create(REFIID riid, void** ppv);

protected:
    HRESULT InputAvailable(DWORD index, IMFMediaType* type) override;
    HRESULT OutputAvailable(DWORD index, IMFMediaType* type) override;
    HRESULT CheckInput(IMFMediaType* type) override;
    HRESULT CheckOutput(IMFMediaType* type) override;
    bool OutputFirst() const override { return false; }
    DWORD OutputSize() override;
    HRESULT Open() override;
    void Close() override;
    HRESULT Consume(const BYTE* data, DWORD size, bool timed, LONGLONG time) override;
    HRESULT Finish() override;
    void Forget() override;

private:
    HRESULT TakeFrame(AVFrame* frame);

    KobuDecodeSession m_session;
    KobuPcmConverter m_converter;
    int m_channels = 2;
    int m_rate = 48000;
    int m_sampleFormat = 0;
    int m_blockAlign = 4;
    LONGLONG m_nextTime = KobuDecodeSession::kNoTime;
};
