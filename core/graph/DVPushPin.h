#pragma once
// CDVPushPin: what the DV file sources' output pins share (DV AVI, raw DV, DV in MOV): a push pin
// with its own worker (CSourceStream) and time-format seeking (CSourceSeeking) under the pin's
// seeking lock, the restart of the worker around a flush after a seek, and rates above 0.

#include "dshow/base/Streams.h"

class CDVPushPin : public CSourceStream, public CSourceSeeking {
public:
    CDVPushPin(LPCTSTR pObjectName, HRESULT* phr, CSource* pFilter);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IMediaSeeking: any positive rate (1.0 restores normal speed); time stamps are divided by it.
    HRESULT SetRate(double dRate) override;

    LONGLONG GetFrameDuration() const { return m_rtFrameDuration; }

protected:
    // Marks the next sample as a discontinuity and starts the segment.
    HRESULT OnThreadStartPlay() override;
    // The worker and every new start deliver from the start position, stamped from 0; a stop
    // moved before the position restarts the worker, so that it ends there.
    HRESULT OnThreadCreate() override;
    HRESULT ChangeStart() override;
    HRESULT ChangeStop() override;
    HRESULT ChangeRate() override { return S_OK; }
    // Called by ChangeStart under the seeking lock after the positions were reset.
    virtual void Repositioned() {}
    // Stops and starts the worker around a flush, so that it delivers from the positions now set.
    void Restart();
    // A start inside a frame (or before the file) counts from that frame's own start, so that
    // the frames that follow are whole steps from it and frame 0 comes once.
    LONGLONG FrameStart(LONGLONG position) const
    {
        return position > 0 ? (position / m_rtFrameDuration) * m_rtFrameDuration : 0;
    }

    // Buffers of size bytes, count of them unless the downstream pin asked for a number; E_FAIL
    // when the allocator grants less.
    static HRESULT SetBuffers(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest, LONG size, long count);
    // Seek and read of size bytes at offset under the lock (when there is one); the system error,
    // or 0 for a short read, when it fails.
    static bool ReadAt(HANDLE file, CRITICAL_SECTION* lock, int64_t offset, BYTE* buffer, DWORD size, DWORD* error);

    CCritSec m_seekingLock;
    bool m_bDiscontinuityPending = false;
    LONGLONG m_rtFrameDuration = 400000;
    LONGLONG m_rtStreamTime = 0;   // of the next sample
    LONGLONG m_rtPosition = 0;     // media position of the next frame
};

// A source filter whose one pin of that kind its constructor makes (the filter's pin list owns it).
template <class TPin>
class CDVPinSource : public CSource {
public:
    CDVPinSource(LPCTSTR pName, REFCLSID clsid, HRESULT* phr) : CSource(pName, nullptr, clsid)
    {
        HRESULT hr = S_OK;
        m_pPin = new (std::nothrow) TPin(&hr, this);
        if (phr)
            *phr = m_pPin ? S_OK : E_OUTOFMEMORY;
    }
    TPin* Pin() const { return m_pPin; }

private:
    TPin* m_pPin = nullptr;
};
