#pragma once
// CMFTAudioDecoderFilter ("MFT Trans"): the system's own transform filter that decodes AC-3 into
// 16-bit PCM through the platform's Media Foundation Dolby Digital decoder. The streaming thread
// queues the compressed samples, the decoder thread of the wrapper decodes them, and the output
// pin's delivery thread sends the PCM downstream, so that neither side waits for the other.

#include "core/codecs/AudioDecoderThread.h"
#include "core/codecs/MFTAudioDecoderWrapper.h"
#include "dshow/base/Transform.h"

KOBU_DEFINE_GUID(CLSID_MFTAudioDecoderFilter, 0x6F93C50B, 0xDA55, 0x4175, 0xAD, 0x98, 0x6B, 0xCC, 0xA4, 0xAD, 0x5B, 0x3E);

class CMFTAudioDecoderFilter;

class CMFTAudioDecoderFilterInputPin : public CTransformInputPin {
public:
    CMFTAudioDecoderFilterInputPin(CMFTAudioDecoderFilter* pFilter, HRESULT* phr);

    HRESULT ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) override;
    // No change of type while connected.
    HRESULT QueryAccept(const AM_MEDIA_TYPE* pmt) override;
    HRESULT NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;
};

class CMFTAudioDecoderFilterOutputPin : public CTransformOutputPin, public audio_decoder_thread {
public:
    CMFTAudioDecoderFilterOutputPin(CMFTAudioDecoderFilter* pFilter, HRESULT* phr);
    ~CMFTAudioDecoderFilterOutputPin() override;

    HRESULT Active() override;
    HRESULT Inactive() override;
    DWORD ThreadMain() override;

private:
    // Delivers one decoded sample in as many buffers as it takes; false ends the thread.
    bool DeliverSample(IMFSample* sample, REFERENCE_TIME start, REFERENCE_TIME stop);

    CMFTAudioDecoderFilter* m_pDecoder;
};

class CMFTAudioDecoderFilter : public CTransformFilter {
public:
    // *phr: the failure of Media Foundation's start-up or of finding the decoder (VFW_E_NOT_FOUND);
    // the filter then refuses every connection.
    explicit CMFTAudioDecoderFilter(HRESULT* phr);
    ~CMFTAudioDecoderFilter() override;

    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    CBasePin* GetPin(int n) override;

    HRESULT CheckInputType(const CMediaType* mtIn) override;
    HRESULT CheckTransform(const CMediaType*, const CMediaType*) override { return S_OK; }
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT StartStreaming() override;
    HRESULT StopStreaming() override;
    HRESULT BreakConnect(PIN_DIRECTION) override { return S_OK; }
    HRESULT CompleteConnect(PIN_DIRECTION direction, IPin* pReceivePin) override;
    HRESULT Receive(IMediaSample* pSample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT Stop() override;

    // Stereo output whatever the stream's channels; called before the input connects.
    void SetForceStereo();

private:
    friend class CMFTAudioDecoderFilterOutputPin;

    CMFTAudioDecoderWrapper* m_pWrapper = nullptr;  // one reference, released with the filter
    bool m_started = false;                          // MFStartup succeeded
    CCritSec m_flushLock;
    std::atomic<bool> m_flushing{false};
    HANDLE m_hDeliveryDone = nullptr;  // manual reset
};
