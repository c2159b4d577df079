#pragma once
// A ring buffer that an input pin copies samples into when its upstream allocator has too few
// buffers for the multiplexer to hold them until their chunk is written. Each copy stays a held
// region until the sample made over it is released; a copy that finds no room waits for one.

#include "dshow/base/WxUtil.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace Mpeg4MuxNamespace {

class CopyRing {
public:
    static constexpr DWORD kWaitMs = 2000;

    CopyRing();
    ~CopyRing();
    CopyRing(const CopyRing&) = delete;
    CopyRing& operator=(const CopyRing&) = delete;

    // A new size, only while nothing is pending or held; false otherwise or without memory.
    bool Reallocate(uint32_t size);
    bool InUse();
    uint32_t Size();
    BYTE* Buffer() { return m_buffer.get(); }

    // Copies at the end of the pending data, waiting while held regions are in the way; null when
    // the ring is too small or aborted.
    BYTE* CopyIn(const BYTE* data, uint32_t length);
    HRESULT Hold(const BYTE* start, uint32_t length);
    // The pending data from its start, once its copy is registered.
    HRESULT Consume(const BYTE* address, uint32_t length);
    HRESULT Release(const BYTE* start, uint32_t length);
    // A copy waiting for space fails at once; later copies fail until Resume.
    void Abort();
    void Resume();

    size_t HeldRegions();

private:
    struct Region {
        uint32_t start;
        uint32_t end;
    };
    bool OverlapsHeld(uint32_t start, uint32_t end) const;
    bool Contains(const BYTE* p, uint32_t length) const;

    CCritSec m_lock;
    CAMEvent m_event{TRUE};
    std::vector<Region> m_held;
    bool m_abort = false;
    uint32_t m_pendingOffset = 0;
    uint32_t m_pendingLength = 0;
    uint32_t m_size = 0;
    std::unique_ptr<BYTE[]> m_buffer;
};

} // namespace Mpeg4MuxNamespace
