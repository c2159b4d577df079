#pragma once
// Frames of a file read through a window of several frames: one large read at an aligned offset
// serves every frame that lies in it. The pack scan visits each frame once, in file order, where a
// seek and a read per frame cost more than the packs themselves. A megabyte stays in the
// processor's cache while the packs are picked out; much larger windows are slower.

#include "win32/WinTypes.h"

#include <cstdint>
#include <memory>

class CFrameWindow {
public:
    static constexpr size_t kDefaultCapacity = size_t{1} << 20;
    explicit CFrameWindow(size_t capacity = kDefaultCapacity);

    // The bytes [offset, offset + size) of the file, from the window, which moves forward to the
    // aligned offset below them when they are not in it. Null when they do not fit in the window,
    // lie past the end of the file, or the read fails: the caller then reads them itself.
    const BYTE* Get(HANDLE file, int64_t offset, size_t size);

private:
    std::unique_ptr<BYTE[]> m_buffer;
    size_t m_capacity = 0;
    int64_t m_start = -1;
    size_t m_length = 0;
};
