// The DV frames of raw DV and DV AVI files as the virtual camera plays them: every whole frame, in
// order, byte for byte, and nothing of a frame the file cut off; files that are no DV are refused.

#include "platform/capture/DvFileFrames.h"

#include "dshow/testsupport/DvTestFiles.h"
#include "fixtures/FileContents.h"

#include <gtest/gtest.h>

#include <fstream>

namespace {

// The process id in the directory name keeps test processes running side by side apart. The
// directory is made on each call, so a caller can write to the returned path at once.
std::filesystem::path Scratch(const std::string& name)
{
    const auto dir = std::filesystem::temp_directory_path() / ("kobu-dvfileframes-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    return dir / name;
}

// A frame that fails to read is reported but still appended, so the result has Count() entries and
// later frames keep their index.
std::vector<dvtest::Frame> AllFrames(const DvFileFrames& file)
{
    std::vector<dvtest::Frame> frames;
    for (LONGLONG n = 0; n < file.Count(); ++n) {
        dvtest::Frame frame;
        EXPECT_TRUE(file.Read(n, &frame));
        frames.push_back(frame);
    }
    return frames;
}

} // namespace

TEST(DvFileFrames, ReadsEveryFrameOfRawAndAviFilesOfBothSystems)
{
    struct Case {
        const char* kind;
        bool pal;
        std::filesystem::path (*make)(bool, int);
    };
    // The captureless lambdas convert to the plain function pointer that make is.
    const Case cases[] = {
        {"raw", true, [](bool pal, int n) { return dvtest::RawDvClip(pal, n); }},
        {"raw", false, [](bool pal, int n) { return dvtest::RawDvClip(pal, n); }},
        {"type 1", true, dvtest::Type1AviClip},
        {"type 2", true, dvtest::Type2AviClip},
        {"type 2", false, dvtest::Type2AviClip},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.kind) + (c.pal ? " PAL" : " NTSC"));
        const std::filesystem::path path = c.make(c.pal, 12);
        ASSERT_FALSE(path.empty());
        // The test tree's own reader says what the file holds.
        std::vector<dvtest::Frame> expected = dvtest::ReadRawFrames(path);
        dvtest::AviFile avi;
        // The raw reading stands for the raw clips; when the file parses as AVI, the chunks of its
        // first stream replace it.
        if (dvtest::ReadAvi(path, &avi))
            expected = dvtest::StreamChunks(avi.streams[0]);
        ASSERT_EQ(expected.size(), 12u);
        DvFileFrames file;
        std::string error;
        ASSERT_TRUE(file.Open(path, &error)) << error;
        EXPECT_EQ(file.Pal(), c.pal);
        EXPECT_TRUE(AllFrames(file) == expected);
        // Twelve frames have the indices 0 to 11, so 12 and -1 are the nearest ones outside and
        // must both fail.
        dvtest::Frame none;
        EXPECT_FALSE(file.Read(12, &none));
        EXPECT_FALSE(file.Read(-1, &none));
    }
}

TEST(DvFileFrames, LeavesOutAFrameTheFileCutsOffAndRefusesWhatIsNoDv)
{
    const std::filesystem::path avi = dvtest::Type2AviClip(true, 6);
    dvtest::AviFile whole;
    ASSERT_TRUE(dvtest::ReadAvi(avi, &whole));
    const std::vector<dvtest::Frame> frames = dvtest::StreamChunks(whole.streams[0]);
    std::vector<char> bytes = fixtures::FileContents<std::vector<char>>(avi);
    // Cut inside the fourth frame's chunk (found by its picture: the header blocks are alike).
    const std::string needle(reinterpret_cast<const char*>(frames[3].data()) + 20000, 80);
    // Searches for 80 bytes of picture data taken 20000 bytes into the fourth frame, which gives
    // that frame's place in the file without parsing the AVI again.
    const auto at = std::search(bytes.begin(), bytes.end(), needle.begin(), needle.end());
    ASSERT_NE(at, bytes.end());
    const auto write = [](const std::filesystem::path& path, const char* data, size_t size) {
        // The temporary stream closes at the end of this statement, so the file is complete before
        // its path is handed back.
        std::ofstream(path, std::ios::binary).write(data, std::streamsize(size));
        return path;
    };
    // The match lies 20000 bytes into the fourth frame; ending the file 10000 bytes before it
    // leaves three whole frames and the first 10000 bytes of the fourth.
    const auto cut = write(Scratch("cut.avi"), bytes.data(), size_t(at - bytes.begin()) - 10000);
    DvFileFrames file;
    std::string error;
    ASSERT_TRUE(file.Open(cut, &error)) << error;
    EXPECT_EQ(file.Count(), 3);
    EXPECT_TRUE(AllFrames(file) == std::vector<dvtest::Frame>(frames.begin(), frames.begin() + 3));

    // 300000 zero bytes are longer than two PAL DV frames of 144000 bytes, so length alone must
    // not make a file pass as DV.
    const std::vector<char> zeros(300000, 0);
    const std::string riff = "RIFF\xff\xff\xff\x7f" "AVI LIST\x04\0\0\0movi";
    for (const auto& [name, data, size] :
         {std::tuple{"empty", zeros.data(), size_t(0)}, std::tuple{"zeros", zeros.data(), zeros.size()},
          std::tuple{"riff only", riff.data(), riff.size()}}) {
        SCOPED_TRACE(name);
        DvFileFrames bad;
        EXPECT_FALSE(bad.Open(write(Scratch("bad.dv"), data, size), &error));
        EXPECT_FALSE(error.empty());
    }
    DvFileFrames missing;
    EXPECT_FALSE(missing.Open(Scratch("missing.dv"), &error));
    // Scratch("") ends in a separator, so its parent path is the scratch directory itself, which
    // goes with all the files in it.
    std::filesystem::remove_all(Scratch("").parent_path());
}
