#pragma once
// CWavDestFilter ("Wav Dest"): passes audio on to the file writer with byte positions as sample
// times, leaving room for the RIFF/WAVE header, and writes the header through the file writer's
// IStream when streaming stops.

#include "dshow/base/Streams.h"

KOBU_DEFINE_GUID(CLSID_WavDest, 0x3C78B8E2, 0x6C4D, 0x11D1, 0xAD, 0xE2, 0x00, 0x00, 0xF8, 0x75, 0x4B, 0x99);

class CWavDestOutputPin : public CTransformOutputPin {
public:
    CWavDestOutputPin(CTransformFilter* pFilter, HRESULT* phr);
    ~CWavDestOutputPin() override;
    HRESULT EnumMediaTypes(IEnumMediaTypes** ppEnum) override;
    HRESULT CheckMediaType(const CMediaType* pmt) override;
};

class CWavDestFilter : public CTransformFilter {
public:
    CWavDestFilter(LPUNKNOWN pUnk, HRESULT* phr);
    ~CWavDestFilter() override;

    HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut) override;
    HRESULT CheckInputType(const CMediaType* mtIn) override;
    HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProperties) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT StartStreaming() override;
    HRESULT StopStreaming() override;
    HRESULT Receive(IMediaSample* pSample) override;

    // Bytes of audio passed on since streaming started: the owners' progress.
    ULONG m_cbWavData = 0;
    ULONG m_cbHeader = 0;
    // The wave format tag the input must carry (0 accepts any).
    WORD m_wAcceptedTag = WAVE_FORMAT_PCM;
    REFERENCE_TIME m_rtLastStart = 0;
};
