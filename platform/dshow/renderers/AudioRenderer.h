#pragma once
// The audio renderer ("Default DirectSound Device", CLSID_DSoundRender; also made as
// CLSID_AudioRender): plays PCM and float audio through ALSA's default device (or the device that
// KOBU_AUDIO_DEVICE names; "none" for silence) and offers the graph its reference clock. Where no
// device can be opened it keeps time silently, presenting each sample at its time on the clock,
// so graphs run the same on machines without sound. IBasicAudio sets volume and balance.

#include "dshow/base/RefClock.h"
#include "dshow/base/Renderer.h"
#include "dshow/base/RendererControls.h"

#include <vector>

struct _snd_pcm;

class CAudioRenderer : public CBaseRenderer, public IBasicAudio, public IAMFilterMiscFlags {
public:
    CAudioRenderer(REFCLSID clsid, LPUNKNOWN pUnk, HRESULT* phr);
    ~CAudioRenderer() override;
    static CUnknown* CreateDirectSound(LPUNKNOWN pUnk, HRESULT* phr);
    static CUnknown* CreateWaveOut(LPUNKNOWN pUnk, HRESULT* phr);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    ULONG GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

    // IBasicAudio: volume in hundredths of a decibel (-10000 to 0), balance -10000 (left only)
    // to 10000 (right only).
    HRESULT put_Volume(LONG lVolume) override;
    HRESULT get_Volume(LONG* plVolume) override;
    HRESULT put_Balance(LONG lBalance) override;
    HRESULT get_Balance(LONG* plBalance) override;

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT SetMediaType(const CMediaType* pmt) override;
    HRESULT DoRenderSample(IMediaSample* pMediaSample) override;
    HRESULT ShouldDrawSampleNow(IMediaSample* pMediaSample, REFERENCE_TIME* ptrStart, REFERENCE_TIME* ptrEnd) override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME tStart) override;
    HRESULT Stop() override;
    HRESULT BeginFlush() override;

    // True while a sound device plays the stream.
    bool HasDevice() const { return m_pcm != nullptr; }

private:
    bool OpenDevice();
    void CloseDevice();
    void ApplyVolume(BYTE* data, LONG length);

    CBaseReferenceClock* m_pRefClock = nullptr;
    CCritSec m_deviceLock;
    _snd_pcm* m_pcm = nullptr;
    CMediaType m_format;
    int m_bytesPerFrame = 0;
    LONG m_volume = 0;
    LONG m_balance = 0;
    std::vector<BYTE> m_buffer;
};
