/*
 * Serves byte ranges of a file out of one buffered block, refilled by a single large read when a
 * range falls outside it. A returned pointer holds only until the next refill overwrites the
 * buffer.
 */
#include "core/videofile/FrameWindow.h"

#include "core/videofile/VideoFileInternal.h"

#include <new>

namespace {

constexpr int64_t kAlignment = 4096;

} // namespace

CFrameWindow::CFrameWindow(size_t capacity)
    : m_buffer(new (std::nothrow) BYTE[capacity]), m_capacity(m_buffer ? capacity : 0)
{
}

const BYTE* CFrameWindow::Get(HANDLE file, int64_t offset, size_t size)
{
    if (offset < 0 || size == 0)
        return nullptr;
    const auto inWindow = [&] {
        return m_start >= 0 && offset >= m_start && uint64_t(offset - m_start) + size <= m_length;
    };
    if (inWindow())
        return m_buffer.get() + (offset - m_start);
    // Offset 5000 starts the window at 4096, so the 904 bytes before it also count against the
    // capacity.
    const int64_t start = offset - offset % kAlignment;
    if (uint64_t(offset - start) + size > m_capacity)
        return nullptr;
    // Emptied before the read, so a failure cannot leave old bounds over overwritten bytes.
    m_start = -1;
    m_length = 0;
    bool failed = false;
    DWORD got = 0;
    if (!videofile::SeekTo(file, start))
        return nullptr;
    videofile::ReadExact(file, m_buffer.get(), DWORD(m_capacity), &failed, &got);
    if (failed)
        return nullptr;
    m_start = start;
    m_length = got;
    return inWindow() ? m_buffer.get() + (offset - m_start) : nullptr;
}
