/*
 * Builds DV test files from frames made in memory and reads back what a test needs to judge them.
 * Frames go from Recording, with the container and index chosen by Options, into Write, which
 * gives the path to pass on. From there the file can be compared byte by byte or measured by the
 * external exiftool and ffprobe programs. FakeProgress stands apart from the files: it holds the
 * positions, pump count and cancel flag of one run, so each run needs a fresh one.
 */
#pragma once
// Small helpers shared by the DV file-model tests.

#include "core/videofile/VideoFile.h"
#include "fixtures/DvFileWriter.h"
#include "fixtures/FileContents.h"
#include "fixtures/Tools.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace dvtest {

namespace fs = std::filesystem;
using Frames = std::vector<std::vector<uint8_t>>;

inline std::vector<uint8_t> FileBytes(const fs::path& path)
{
    return fixtures::FileContents<std::vector<uint8_t>>(path);
}

inline void WriteBytes(const fs::path& path, const std::vector<uint8_t>& bytes)
{
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
}

inline fixtures::DvFileOptions Options(fixtures::DvContainer container,
                                       fixtures::DvAviIndex index = fixtures::DvAviIndex::Idx1)
{
    fixtures::DvFileOptions o;
    o.container = container;
    o.index = index;
    return o;
}

// Four blank PAL frames in the container and index given: the small valid file of the hostile-input
// tables' DV readers.
inline bool WriteBlankDv(const fs::path& path, fixtures::DvContainer container, fixtures::DvAviIndex index)
{
    const auto blank = fixtures::MakeBlankDvFrame(fixtures::DvSystem::Pal);
    // The callback ignores the frame number and hands out the same blank picture four times.
    return fixtures::WriteDvFile(path, fixtures::DvSystem::Pal, 4,
                                 [&](int64_t, std::vector<uint8_t>& frame) { frame = blank; },
                                 Options(container, index));
}

// Frames of one recording starting at 10:00:00:00 on 2004-07-01 12:00:00.
inline Frames Recording(fixtures::DvSystem system, int count, int first = 0)
{
    Frames frames;
    // Numbering starts at first, so a later call can continue the same recording: count 10 with
    // first 10 gives frames 10 to 19, still counted from the one start time.
    for (int n = first; n < first + count; ++n)
        frames.push_back(fixtures::MakeDvFrame(
            fixtures::RecordingFrame(system, n, {10, 0, 0, 0, system == fixtures::DvSystem::Ntsc}, 2004, 7, 1, 12, 0, 0)));
    return frames;
}

inline fs::path Write(const fs::path& dir, const std::string& name, fixtures::DvSystem system, const Frames& frames,
                      const fixtures::DvFileOptions& options)
{
    const fs::path path = dir / name;
    std::string error;
    // A failed write is reported but does not stop the test; the path comes back either way.
    EXPECT_TRUE(fixtures::WriteDvFile(path, system, frames, options, &error)) << error;
    return path;
}

// Stands in for the progress window: records positions, cancels when told.
struct FakeProgress {
    std::vector<int> positions;
    int pumps = 0;
    // Any negative value means the run is never cancelled.
    int cancelAfterPumps = -1;
    int m_bCancelled = 0;

    int SetPos(int position)
    {
        positions.push_back(position);
        return position;
    }
    void PeekAndPump()
    {
        // Counted before the test, so a limit of 2 lets two pumps pass and cancels on the third,
        // and 0 cancels on the first.
        ++pumps;
        if (cancelAfterPumps >= 0 && pumps > cancelAfterPumps)
            m_bCancelled = 1;
    }
};

inline std::string Exiftool(const fs::path& file, const std::string& tag)
{
    auto r = fixtures::RunProgram({"exiftool", "-s3", "-" + tag, file.string()});
    // Keeps the first line only; without a newline, find gives npos and the whole output is
    // returned.
    return r.out.substr(0, r.out.find('\n'));
}

inline int64_t FfprobeFrames(const fs::path& file)
{
    auto r = fixtures::RunProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0", "-show_entries",
                                   "stream=nb_read_frames", "-of", "csv=p=0", file.string()});
    // stoll stops at the first character that is no digit, so the newline after the count does no
    // harm.
    return r.exitCode == 0 ? std::stoll(r.out) : -1;
}

} // namespace dvtest
