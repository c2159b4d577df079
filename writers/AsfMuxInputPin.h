#pragma once
// An input pin of the WMV writer filter ("in/01" ... "in/63"): it hands its activation,
// deactivation, type check, internal connections, end of stream and samples to the filter with its
// index, and keeps what the filter records of its stream and its place in the interleaving.

#include "writers/VAsfMuxFilter.h"

#include <atomic>
#include <string>

class CAsfMuxInputPin final : public CBaseInputPin {
public:
    CAsfMuxInputPin(VAsfMuxFilter* pFilter, WORD index, HRESULT* phr);

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT Active() override;
    HRESULT Inactive() override;
    HRESULT QueryInternalConnections(IPin** apPin, ULONG* nPin) override;
    HRESULT EndOfStream() override;
    HRESULT Receive(IMediaSample* pSample) override;
    HRESULT GetAllocator(IMemAllocator** ppAllocator) override;
    // A sample may wait for the other inputs, whatever lies behind the output pin.
    HRESULT ReceiveCanBlock() override { return S_OK; }

    // The base input pin's own check of a sample.
    HRESULT BaseReceive(IMediaSample* pSample) { return CBaseInputPin::Receive(pSample); }
    WORD Index() const { return m_index; }
    const std::string& ConnectionName() const { return m_connectionName; }
    bool Ended() const { return m_ended; }

private:
    friend class CAsfMuxFilter;

    VAsfMuxFilter* m_owner;
    const WORD m_index;  // also the number of the input's stream
    bool m_passThrough = false;  // audio: stored as received
    std::atomic<bool> m_ended{false};
    std::atomic<LONGLONG> m_lastStart{0};
    LONGLONG m_lastStop = -1;
    REFERENCE_TIME m_frameDuration = 0;
    DWORD m_bytesPerSecond = 0;
    CAMEvent m_wake;
    bool m_waiting = false;        // under the filter lock
    bool m_interleaveFreed = false;  // gave up waiting on stalled inputs until it is in step again
    std::string m_connectionName;  // set once the input's stream exists
    DWORD m_writerInput = 0;
    bool m_streamSampleMode = false;
};
