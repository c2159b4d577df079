/*
 * Copies incoming data into one buffer and tracks which parts are still needed, all under m_lock.
 * Copied bytes join a single contiguous pending run, which Consume shortens from the front; Hold
 * lists regions that must not be overwritten until Release. Hold a region before consuming it,
 * because afterwards only the held list protects it. CopyIn blocks while held regions are in its
 * way, and Release or Abort wakes it.
 */
#include "writers/CopyRing.h"

#include <cstring>
#include <new>

namespace Mpeg4MuxNamespace {

CopyRing::CopyRing() = default;
CopyRing::~CopyRing() = default;

bool CopyRing::Reallocate(uint32_t size)
{
    CAutoLock lock(&m_lock);
    // Replacing the buffer would leave pointers into pending or held bytes dangling.
    if (m_pendingLength || !m_held.empty())
        return false;
    if (size == m_size && m_buffer)
        return true;
    // The old buffer goes first, so a failed allocation leaves size 0 and CopyIn returns null.
    m_buffer.reset();
    m_size = 0;
    m_pendingOffset = 0;
    std::unique_ptr<BYTE[]> buffer(new (std::nothrow) BYTE[size]);
    if (!buffer)
        return false;
    m_buffer = std::move(buffer);
    m_size = size;
    return true;
}

bool CopyRing::InUse()
{
    CAutoLock lock(&m_lock);
    return m_pendingLength || !m_held.empty();
}

uint32_t CopyRing::Size()
{
    CAutoLock lock(&m_lock);
    return m_size;
}

size_t CopyRing::HeldRegions()
{
    CAutoLock lock(&m_lock);
    return m_held.size();
}

bool CopyRing::OverlapsHeld(uint32_t start, uint32_t end) const
{
    // Ranges are half-open: 0 to 100 and 100 to 200 do not overlap.
    for (const Region& r : m_held)
        if (start < r.end && r.start < end)
            return true;
    return false;
}

bool CopyRing::Contains(const BYTE* p, uint32_t length) const
{
    return m_buffer && p >= m_buffer.get() && p + length <= m_buffer.get() + m_size && p + length >= p;
}

BYTE* CopyRing::CopyIn(const BYTE* data, uint32_t length)
{
    for (;;) {
        {
            CAutoLock lock(&m_lock);
            if (m_abort)
                return nullptr;
            // Reset under the lock before the state is examined. A Release that comes after the
            // lock is dropped sets the event again, so its wake-up is not lost.
            m_event.Reset();
            if (m_size < length || !m_buffer)
                return nullptr;
            uint32_t candidate = m_pendingOffset + m_pendingLength;
            // With size 1000, 200 bytes pending at 700 and 150 to add, only 100 remain after 900,
            // so the start of the buffer is tried.
            if (m_size - candidate < length)
                candidate = 0;
            bool blocked = OverlapsHeld(candidate, candidate + length);
            if (!blocked && candidate == 0 && m_pendingOffset != 0) {
                if (m_pendingLength == 0) {
                    m_pendingOffset = 0;
                } else if (!OverlapsHeld(0, m_pendingLength)) {
                    // Pending data must stay one run, so it moves to the front before anything is
                    // added behind it. Consume then expects the buffer's start as its address.
                    std::memmove(m_buffer.get(), m_buffer.get() + m_pendingOffset, m_pendingLength);
                    m_pendingOffset = 0;
                    continue;
                } else {
                    blocked = true;
                }
            }
            if (!blocked) {
                BYTE* at = m_buffer.get() + m_pendingOffset + m_pendingLength;
                std::memcpy(at, data, length);
                m_pendingLength += length;
                return at;
            }
        }
        // Waits with the lock released, since Release and Abort need it to set the event.
        m_event.Wait(kWaitMs);
        m_event.Check();
    }
}

HRESULT CopyRing::Hold(const BYTE* start, uint32_t length)
{
    CAutoLock lock(&m_lock);
    if (!Contains(start, length))
        return E_INVALIDARG;
    const uint32_t offset = uint32_t(start - m_buffer.get());
    m_held.push_back({offset, offset + length});
    return S_OK;
}

HRESULT CopyRing::Consume(const BYTE* address, uint32_t length)
{
    CAutoLock lock(&m_lock);
    // Only the front of the pending run can be consumed.
    if (!m_buffer || address != m_buffer.get() + m_pendingOffset)
        return E_INVALIDARG;
    const bool all = length >= m_pendingLength;
    m_pendingOffset += length;
    m_pendingLength = all ? 0 : m_pendingLength - length;
    // With nothing held the whole buffer is free again, so the next copy starts at the front.
    if (all && m_held.empty())
        m_pendingOffset = m_pendingLength = 0;
    return S_OK;
}

HRESULT CopyRing::Release(const BYTE* start, uint32_t length)
{
    CAutoLock lock(&m_lock);
    if (!Contains(start, length))
        return E_INVALIDARG;
    const uint32_t offset = uint32_t(start - m_buffer.get());
    for (auto it = m_held.begin(); it != m_held.end(); ++it) {
        // The range must match one given to Hold exactly; a range held twice needs two releases.
        if (it->start == offset && it->end == offset + length) {
            m_held.erase(it);
            m_event.Set();
            return S_OK;
        }
    }
    return E_INVALIDARG;
}

void CopyRing::Abort()
{
    CAutoLock lock(&m_lock);
    // Stays set until Resume, so later CopyIn calls return null at once too.
    m_abort = true;
    m_event.Set();
}

void CopyRing::Resume()
{
    CAutoLock lock(&m_lock);
    m_abort = false;
}

} // namespace Mpeg4MuxNamespace
