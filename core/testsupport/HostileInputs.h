#pragma once
// Hostile files for every reader that takes a user's file: one table of readers (a row each: how
// to make a small valid file of its kind, where its size field lies, and how the system reads it)
// crossed with the damage an attacker or a broken card gives. Every read runs in a child process
// that must end within a few seconds and a bounded memory, with an error or a sane result.
//
// A family adds its reader in its own tests folder: a function returning its rows and
//
//     KOBU_HOSTILE_INPUT_TESTS(AvchdHostileInputs, AvchdReaders)
//
// (core/videofile/tests/HostileInputsTest.cpp holds the media core's rows).

#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

namespace testsupport {

// How long one read may run before it counts as one that never ends: a sanitized build reads
// several times slower, and on a busy machine a sound read of a damaged file nears ten seconds there.
#if defined(KOBU_SANITIZED)
inline constexpr unsigned kHostileSecondsAllowed = 60;
#else
inline constexpr unsigned kHostileSecondsAllowed = 10;
#endif

struct HostileReader {
    std::string name;      // letters and digits: part of the test names
    std::string fileName;  // what the file is called (readers that go by the name: extension, log names)
    // Writes a small valid file of the reader's kind.
    std::function<bool(const std::filesystem::path& path)> makeValid;
    // Sets one size or count field of the valid file to its largest value (none: no such case).
    std::function<void(std::vector<uint8_t>& file)> maximizeSizeField;
    // Reads the file as the system does: true for a result, false for an error. Anything but
    // ending (a crash, a hang, memory without bound) fails the test, and so does Insane().
    std::function<bool(const std::filesystem::path& path)> read;
};

// Called by a reader row on a result no file can give (a block larger than the file ...): ends
// the read as a failure that names it.
[[noreturn]] void Insane(const std::string& what);
// Sets the field of width bytes at the given distance from the start of the first occurrence of
// tag (negative: before it) to all ones; nothing when the tag is absent.
void MaximizeFieldAfter(std::vector<uint8_t>& file, const std::string& tag, std::ptrdiff_t distance, size_t width);

// Sets that field to zeros instead (a size of 0 where a reader divides or steps by it).
void ClearFieldAfter(std::vector<uint8_t>& file, const std::string& tag, std::ptrdiff_t distance, size_t width);
// Writes a 32-bit big-endian value there: a count that a small file cannot hold, yet small enough
// that a careless reader's allocation for it succeeds and grows (2^28 - 1 entries is gigabytes).
inline constexpr uint32_t kHostileCount = 0x0FFFFFFF;
void PutBigEndian32After(std::vector<uint8_t>& file, const std::string& tag, std::ptrdiff_t distance, uint32_t value);
// The entry counts of an MP4/MOV sample table: the box and how far from the start of its type
// the count lies.
struct SampleTableCount {
    const char* name;
    const char* box;
    int distance;
};
inline constexpr SampleTableCount kSampleTableCounts[] = {
    {"SampleSizeCount", "stsz", 12},
    {"ChunkOffsetCount", "stco", 8},
    {"TimeToSampleCount", "stts", 8},
    {"SampleToChunkCount", "stsc", 8},
};
// The largest count a reader that counts in signed 32 bits can hold.
inline constexpr uint32_t kLargestSignedCount = 0x7FFFFFFF;
// A copy of a valid movie whose count is set to the value; empty when the movie has no such box.
std::vector<uint8_t> WithHostileCount(const std::vector<uint8_t>& movie, const SampleTableCount& count,
                                      uint32_t value = kHostileCount);
// A copy of a valid movie whose first box of the type claims more bytes than the file holds; empty
// when the movie has no such box.
std::vector<uint8_t> WithBadBoxSize(const std::vector<uint8_t>& movie, const char* box);
// The valid movie the commands' count tests damage: a phone's short H.264 MP4 (with AAC sound when
// asked: then a track the reader drops leaves another), made by ffmpeg. Empty, with ffmpeg's error in
// *error, when it could not be made.
std::vector<uint8_t> PhoneMovie(std::string* error, bool withSound = false);

// The read, which must also end within megabytes of memory at its peak (a count that a file cannot
// hold must not size an allocation); the sanitizers' own memory keeps the table's bound.
std::function<bool(const std::filesystem::path& path)>
WithinMemory(long megabytes, std::function<bool(const std::filesystem::path& path)> read);

enum class HostileDamage {
    Valid,
    Empty,
    OneByte,
    Cut,               // cut at a random point (variant seeds it)
    ByteFlips,         // a few random bytes flipped (variant seeds it)
    Sparse4GiB,        // the valid file, then zeros to past 4 GiB without using the disk
    SizeFieldAtMaximum,
    Directory,
    NoReadPermission,
    Fifo,
};

struct HostileCase {
    std::shared_ptr<const HostileReader> reader;
    HostileDamage damage = HostileDamage::Valid;
    int variant = 0;
    std::string Name() const;
};
void PrintTo(const HostileCase& c, std::ostream* os);

// Every damage (cuts and flips several times) for every reader.
std::vector<HostileCase> HostileCases(const std::vector<HostileReader>& readers);

// Makes the damaged file in a fresh folder and reads it in a child; empty when the reader ended
// well, else what went wrong.
std::string RunHostileCase(const HostileCase& c);

} // namespace testsupport

#define KOBU_HOSTILE_INPUT_TESTS(Suite, readers)                                                          \
    class Suite : public testing::TestWithParam<testsupport::HostileCase> {};                             \
    TEST_P(Suite, EndsWithAnErrorOrASaneResult)                                                           \
    {                                                                                                     \
        const std::string failure = testsupport::RunHostileCase(GetParam());                              \
        EXPECT_TRUE(failure.empty()) << failure;                                                          \
    }                                                                                                     \
    INSTANTIATE_TEST_SUITE_P(Hostile, Suite, testing::ValuesIn(testsupport::HostileCases(readers())),     \
                             [](const testing::TestParamInfo<testsupport::HostileCase>& info) {           \
                                 return info.param.Name();                                                \
                             })
