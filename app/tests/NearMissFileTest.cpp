// A file that looks like a recording of a family but is not one the player can play: wrong stream
// ids, a missing stream, the other packet size, a file cut before its first picture, a folder.
// Each is either played or answered with a message box; none leaves a silent, empty window.

#include "PlayerSupport.h"

#include "fixtures/PsWriter.h"
#include "fixtures/Tools.h"

#include <fstream>

namespace fs = std::filesystem;
using namespace playertest;

namespace {

// The first bytes of a recording, under the name.
std::optional<fs::path> Head(const std::optional<fs::path>& recording, size_t bytes, const std::string& name)
{
    // A recording that could not be made passes through as nullopt, so the failure surfaces at the
    // test's ASSERT_TRUE(path) instead of here.
    if (!recording)
        return std::nullopt;
    auto data = fixtures::LoadBytes(*recording);
    // std::min leaves a short recording at its own length, because a growing resize would pad it
    // with zeros. A request for 188 * 300 keeps 56400 bytes, which is 300 whole transport packets.
    data.resize(std::min(data.size(), bytes));
    const fs::path path = fixtures::ScratchDir("near-miss") / name;
    return fixtures::SaveBytes(path, data) ? std::optional<fs::path>(path) : std::nullopt;
}

// Makes a clip with ffmpeg and copies it under the given name, so the player meets the extension
// the case is about. A failed run records ffmpeg's message and returns nullopt.
std::optional<fs::path> Ffmpeg(const std::vector<std::string>& args, const std::string& name)
{
    std::string error;
    const auto made = fixtures::FfmpegClip(args, "ts", &error);
    EXPECT_TRUE(made) << error;
    if (!made)
        return std::nullopt;
    const fs::path path = fixtures::ScratchDir("near-miss") / name;
    // Without overwrite_existing a copy left under the same name would make copy_file throw.
    fs::copy_file(*made, path, fs::copy_options::overwrite_existing);
    return path;
}

const std::vector<std::string> kHdvPicture = {"-f", "lavfi", "-i", "testsrc2=size=1440x1080:rate=25:duration=1"};
const std::vector<std::string> kMpeg2 = {"-c:v", "mpeg2video", "-aspect", "16:9", "-g", "12"};
const std::vector<std::string> kSound = {"-f", "lavfi", "-i", "sine=sample_rate=48000:duration=1"};

// Concatenates argument groups in the order given. Order matters because ffmpeg applies options to
// the input or output that follows them: inputs come first, then the codecs, then the output
// format.
std::vector<std::string> Join(std::initializer_list<std::vector<std::string>> parts)
{
    std::vector<std::string> all;
    for (const auto& p : parts)
        all.insert(all.end(), p.begin(), p.end());
    return all;
}

// The name becomes part of the test's name, so it must be unique and hold just letters, digits or
// underscores. The file is made when the test body calls make, not when the table is built.
struct NearMiss {
    const char* name;
    std::function<std::optional<fs::path>()> make;
};

const NearMiss kNearMisses[] = {
    {"HdvWithFfmpegsStreamIds",
     [] { return Ffmpeg(Join({kHdvPicture, kSound, kMpeg2, {"-c:a", "mp2", "-f", "mpegts"}}), "ffmpeg.m2t"); }},
    {"HdvWithoutSound", [] { return Ffmpeg(Join({kHdvPicture, kMpeg2, {"-an", "-f", "mpegts"}}), "silent.m2t"); }},
    {"HdvIn192BytePackets",
     [] {
         // The m2ts mode puts four extra bytes before each 188-byte packet, giving 192-byte
         // packets under an .m2t name.
         return Ffmpeg(Join({kHdvPicture, kSound, kMpeg2, {"-c:a", "mp2", "-f", "mpegts", "-mpegts_m2ts_mode", "1"}}),
                       "m2ts-mode.m2t");
     }},
    {"HdvCutBeforeTheFirstGop", [] { return Head(Make(Family::Hdv1080), 188 * 300, "cut.m2t"); }},
    {"AvchdWithFfmpegsStreamIds",
     [] {
         return Ffmpeg({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25:duration=1", "-f", "lavfi", "-i",
                        "sine=sample_rate=48000:duration=1", "-c:v", "libx264", "-preset", "veryfast", "-pix_fmt",
                        "yuv420p", "-c:a", "ac3", "-f", "mpegts", "-mpegts_m2ts_mode", "1"},
                       "00009.MTS");
     }},
    {"AvchdCutBeforeTheFirstGop", [] { return Head(Make(Family::Avchd), 192 * 300, "00008.MTS"); }},
    {"PsWithoutPicture",
     [] {
         std::string error;
         const auto made = fixtures::FfmpegClip(Join({kSound, {"-c:a", "mp2", "-f", "mpeg"}}), "mpg", &error);
         return made;
     }},
    {"Mp4WithoutPicture",
     [] {
         std::string error;
         return fixtures::FfmpegClip(Join({kSound, {"-c:a", "aac"}}), "mp4", &error);
     }},
    {"Mp4CutBeforeItsIndex", [] { return Head(Make(Family::Mp4), 20000, "cut.mp4"); }},
    {"DvAviCutInItsHeader", [] { return Head(Make(Family::DvAvi), 4096, "cut.avi"); }},
    {"AFolder",
     [] {
         // The dot gives the folder a name that looks like a file with an extension.
         const fs::path dir = fixtures::ScratchDir("near-miss") / "AVCHD.folder";
         fs::create_directories(dir);
         return std::optional<fs::path>(dir);
     }},
};

// GoogleTest finds this by argument lookup and prints the case name instead of the raw bytes of
// the struct.
void PrintTo(const NearMiss& c, std::ostream* os) { *os << c.name; }

class NearMissUi : public PlayerWindowUi, public testing::WithParamInterface<NearMiss> {};

} // namespace

TEST_P(NearMissUi, IsPlayedOrToldAbout)
{
    const auto path = GetParam().make();
    ASSERT_TRUE(path) << "the file could not be made";
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        KobuClearRecordedMessageBoxes();
        OpenPath(dlg, *path);
        // Either outcome ends the wait; a timeout means the window stayed silent.
        ASSERT_TRUE(WaitFor([&] { return !KobuRecordedMessageBoxes().empty() || Running(dlg); }, kSettle))
            << "neither played nor told";
        const auto boxes = KobuRecordedMessageBoxes();
        // With no box recorded, the wait can only have ended because the player was running, so
        // the refusal checks below do not apply.
        if (boxes.empty())
            return;
        EXPECT_FALSE(dlg.GraphOpen()) << "a refused file left a player open";
        EXPECT_NE(boxes[0].style & MB_ICONERROR, 0u) << boxes[0].text;
        EXPECT_EQ(boxes[0].text.find("Access is denied"), std::string::npos) << boxes[0].text;
        if (fs::is_directory(*path)) {
            EXPECT_NE(boxes[0].text.find("This is a folder"), std::string::npos) << boxes[0].text;
        }
    }));
}

// The generator puts the case name at the end, as in Files/NearMissUi.IsPlayedOrToldAbout/AFolder.
INSTANTIATE_TEST_SUITE_P(Files, NearMissUi, testing::ValuesIn(kNearMisses),
                         [](const testing::TestParamInfo<NearMiss>& info) { return std::string(info.param.name); });
