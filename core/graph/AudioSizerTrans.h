#pragma once
// CAudioSizerTrans ("Audio Sizer"): turns the audio samples of a demultiplexer into samples with
// contiguous times (each one stops one unit before the next starts), optionally byte-swapping
// 16-bit words and gathering samples into large blocks.

#include "dshow/base/Streams.h"

KOBU_DEFINE_GUID(CLSID_AudioSizerTrans, 0xCAA4C114, 0xC6FF, 0x11DE, 0x89, 0x9A, 0x90, 0x4D, 0x56, 0xD8, 0x95, 0x93);

class CAudioSizerTrans;

class CAudioSizerTransInputPin : public CTransformInputPin {
public:
    CAudioSizerTransInputPin(CAudioSizerTrans* pFilter, HRESULT* phr);
    HRESULT ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt) override;
    // The filter takes the receive lock itself.
    HRESULT EndOfStream() override;
};

class CAudioSizerTrans : public CTransformFilter {
public:
    CAudioSizerTrans(LPUNKNOWN pUnk, HRESULT* phr);
    ~CAudioSizerTrans() override;

    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    CBasePin* GetPin(int n) override;
    HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut) override;
    HRESULT CheckInputType(const CMediaType* mtIn) override;
    HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProperties) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT EndOfStream() override;

    // Settings, written before the filter is connected.
    BYTE m_bByteSwap = 0;    // big-endian 16-bit input; 16-bit DVD LPCM then leaves as PCM
    BYTE m_bLargeBlock = 0;  // gather into blocks of 30 x 48 KB buffers

    ULONG Capacity() const { return m_cbCapacity; }

private:
    // Bytes the block may hold: the capacity, but never more than was allocated.
    ULONG Room() const;
    void Append(const BYTE* p, LONG length);

    ULONG m_cbCapacity = 0;
    BYTE m_bStarted = 0;
    BYTE* m_pBlock = nullptr;
    ULONG m_cbAllocated = 0;
    ULONG m_cbBlock = 0;
    REFERENCE_TIME m_rtBlockStart = 0;
    REFERENCE_TIME m_rtBlockStop = 0;
    BOOL m_bBlockDiscontinuity = FALSE;
    BOOL m_bBlockSyncPoint = FALSE;
    double m_dTimePerByte = 1.0;
    CCritSec m_csBlock;
};
