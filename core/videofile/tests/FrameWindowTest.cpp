/*
 * Checks a window that serves ranges of a file from a buffer of fixed size, moving over the file
 * as requests need it. A pattern file gives each offset a predictable byte, so a range served from
 * the wrong place shows up. Requests that cannot be met in full must give null.
 */
#include "core/videofile/FrameWindow.h"

#include "fixtures/Tools.h"
#include "win32/Kernel.h"

#include <gtest/gtest.h>

#include <fstream>
#include <vector>

namespace {

// A file of 20,000 bytes whose byte at i is i % 251, opened for reading.
struct PatternFile {
    PatternFile()
    {
        const auto path = fixtures::ScratchDir("frame-window") / "pattern.bin";
        std::vector<char> bytes(kSize);
        for (size_t i = 0; i < bytes.size(); ++i)
            bytes[i] = char(i % 251);
        // The temporary stream closes at the end of this statement, so the bytes are written out
        // before the file is opened for reading.
        std::ofstream(path, std::ios::binary).write(bytes.data(), std::streamsize(bytes.size()));
        handle = CreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    }
    ~PatternFile()
    {
        if (handle != INVALID_HANDLE_VALUE)
            CloseHandle(handle);
    }
    static constexpr size_t kSize = 20000;
    HANDLE handle = INVALID_HANDLE_VALUE;
};

// Works out each expected byte from its file offset. As 251 does not divide the usual block sizes,
// a shift is noticed: 8192 % 251 is 160, so data 8192 bytes off does not match.
bool HoldsPattern(const BYTE* p, int64_t offset, size_t size)
{
    for (size_t i = 0; i < size; ++i)
        if (p[i] != BYTE((uint64_t(offset) + i) % 251))
            return false;
    return true;
}

TEST(FrameWindow, GivesTheBytesOfEachRange)
{
    PatternFile file;
    ASSERT_NE(file.handle, INVALID_HANDLE_VALUE);
    CFrameWindow window(8192);
    // The cases share one window and run in order, so each starts from the position the earlier
    // ones left. The range at 5000 ends at 5000 + 7288 = 12288, which fits 8192 bytes only if the
    // window starts at 4096.
    const struct {
        const char* name;
        int64_t offset;
        size_t size;
        bool served;
    } kCases[] = {
        {"at the start", 0, 1000, true},
        {"inside the same window", 3000, 4000, true},
        {"moves the window forward", 9000, 3000, true},
        {"moves it back", 100, 1000, true},
        {"unaligned, ending at the window's end", 5000, 8192 - 904, true},
        {"larger than the window", 0, 9000, false},
        {"across the end of the file", 19500, 1000, false},
        {"up to the end of the file", 19000, 1000, true},
        {"past the end of the file", 30000, 100, false},
        {"a negative offset", -1, 100, false},
    };
    for (const auto& c : kCases) {
        SCOPED_TRACE(c.name);
        const BYTE* p = window.Get(file.handle, c.offset, c.size);
        EXPECT_EQ(p != nullptr, c.served);
        if (p) {
            EXPECT_TRUE(HoldsPattern(p, c.offset, c.size));
        }
    }
}

TEST(FrameWindow, AFailedReadServesNothing)
{
    CFrameWindow window(8192);
    EXPECT_EQ(window.Get(INVALID_HANDLE_VALUE, 0, 100), nullptr);
}

} // namespace
