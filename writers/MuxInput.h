#pragma once
// An input pin of the MP4 multiplexer: it accepts the types a stream handler takes, offers its own
// allocator with many buffers (or copies samples into a ring when the upstream allocator has few),
// applies stream control and hands each sample to its track.

#include "dshow/base/BaseFilter.h"
#include "writers/CopyRing.h"
#include "writers/MuxInterfaces.h"
#include "writers/TrackBuilder.h"

#include <memory>

namespace Mpeg4MuxNamespace {

class Mpeg4Mux;
class MuxAllocator;
class Suballocator;

class MuxInput : public CBaseInputPin, public IAMStreamControl, public IMuxInputPin {
public:
    static constexpr int kDefaultCopyBufferLimit = 0x0C800000;
    static constexpr LONG kFewBuffers = 20;
    static constexpr uint64_t kVideoRingMinimum = 0x1900000;
    static constexpr uint64_t kAudioRingMinimum = 0x100000;

    MuxInput(Mpeg4Mux* filter, CCritSec* lock, HRESULT* phr, int number, const char* name);
    ~MuxInput() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    int Number() const { return m_number; }

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT BreakConnect() override;
    HRESULT Active() override;
    HRESULT Inactive() override;

    HRESULT GetAllocator(IMemAllocator** ppAllocator) override;
    HRESULT NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;
    HRESULT Receive(IMediaSample* pSample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

    // IAMStreamControl
    HRESULT StartAt(const REFERENCE_TIME* ptStart, DWORD dwCookie) override;
    HRESULT StopAt(const REFERENCE_TIME* ptStop, BOOL bSendExtra, DWORD dwCookie) override;
    HRESULT GetInfo(AM_STREAM_INFO* pInfo) override;

    // IMuxInputPin
    HRESULT GetAllocators(IMemAllocator** allocator, IMemAllocator** suballocator) override;
    HRESULT SetCopyBufferLimit(int bytes) override;

    bool Copying();
    uint32_t CopyRingSize() { return m_ring->Size(); }
    std::shared_ptr<TrackBuilder> Track();

private:
    // true when the sample is to be dropped.
    bool Discards(IMediaSample* sample, const std::shared_ptr<TrackBuilder>& track);
    IMediaSample* CopySample(IMediaSample* sample);
    void ReleaseSuballocator();

    Mpeg4Mux* m_mux;
    int m_number;
    int m_copyBufferLimit = kDefaultCopyBufferLimit;

    CCritSec m_trackLock;  // guards m_track for readers outside the filter lock
    std::shared_ptr<TrackBuilder> m_track;

    std::shared_ptr<CopyRing> m_ring;
    CCritSec m_copyLock;
    Suballocator* m_suballocator = nullptr;
    MuxAllocator* m_muxAllocator = nullptr;

    CCritSec m_controlLock;
    DWORD m_controlFlags = 0;
    REFERENCE_TIME m_controlStart = 0;
    REFERENCE_TIME m_controlStop = 0;
    DWORD m_startCookie = 0;
    DWORD m_stopCookie = 0;
};

} // namespace Mpeg4MuxNamespace
