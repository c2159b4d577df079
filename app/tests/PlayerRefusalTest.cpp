// What the main window does with files it cannot play: a refused file is told with the system's
// message before anything is closed, so the playing file plays on; a damaged movie is called
// damaged, as the batch calls it; a file that fails while its graph is built leaves the player
// closed and ready for the next; a file whose device goes away while it plays ends in the error
// path; a dropped folder opens nothing.

#include "PlayerSupport.h"

#include "avchd/AVCPlayGraph.h"
#include "core/graph/PlayerSettings.h"
#include "core/testsupport/HostileInputs.h"
#include "core/testsupport/UserMessageCheck.h"
#include "dv/DVPlayerGraph.h"
#include "families/FamilyTable.h"
#include "fixtures/Mp4BoxWriter.h"
#include "fixtures/Tools.h"
#include "mpegps/PSPlayGraph.h"
#include "resources/ResourceIds.h"

#include <algorithm>
#include <fstream>

namespace fs = std::filesystem;
using namespace playertest;

namespace {

// An HDV 1080 stream as the file model types it: a video packet with a sequence header, an audio
// and a camera-pack packet, then null packets up to 3.2 MB; when asked, behind 100 bytes that are
// no packet, where the HDV open routine's look for the first sync byte has given up.
fs::path HdvStream(const fs::path& path, bool late)
{
    std::string bytes(188 * 17100, '\0');
    for (size_t at = 0; at < bytes.size(); at += 188) {
        bytes[at] = 0x47;
        bytes[at + 1] = 0x1F;
        bytes[at + 2] = char(0xFF);
        bytes[at + 3] = 0x10;
    }
    const unsigned char video[] = {0x47, 0x48, 0x10, 0x10, 0, 0, 1, 0xE0, 0, 0, 0x80, 0xC0, 0x0A,
                                   0x31, 0, 1, 0, 1, 0x11, 0, 1, 0, 1, 0, 0, 1, 0xB3};
    std::copy(std::begin(video), std::end(video), bytes.begin());
    const unsigned char audio[] = {0x47, 0x08, 0x14, 0x10};
    const unsigned char packs[] = {0x47, 0x08, 0x11, 0x10};
    std::copy(std::begin(audio), std::end(audio), bytes.begin() + 188);
    std::copy(std::begin(packs), std::end(packs), bytes.begin() + 376);
    std::ofstream(path, std::ios::binary) << std::string(late ? 100 : 0, 0x11) << bytes;
    return path;
}

struct RefusedCase {
    const char* name;
    // Writes or finds the file to open (and may take a decoder choice away); the caption expected.
    std::function<fs::path(const fs::path& dir, TestMainDlg& dlg)> prepare;
    const char* caption;
};

const RefusedCase kRefused[] = {
    {"a file of no known type",
     [](const fs::path& dir, TestMainDlg&) {
         std::ofstream(dir / "notes.avi") << std::string(4096, 'x');
         return dir / "notes.avi";
     },
     "Unrecognized format"},
    {"an empty file",
     [](const fs::path& dir, TestMainDlg&) {
         std::ofstream(dir / "empty.dv");
         return dir / "empty.dv";
     },
     "Unrecognized format"},
    {"a folder", [](const fs::path& dir, TestMainDlg&) { return dir; }, "Error!"},
    {"a file that is not there", [](const fs::path& dir, TestMainDlg&) { return dir / "gone.mts"; }, "Error!"},
    {"an AVCHD clip without an AVC decoder",
     [](const fs::path&, TestMainDlg& dlg) {
         dlg.m_options.AvcVGuid = GUID_NULL;
         return *Make(Family::Avchd);
     },
     "No AVC/H.264 video decoder configured"},
    {"an AVCHD clip without an AC-3 decoder",
     [](const fs::path&, TestMainDlg& dlg) {
         dlg.m_options.Ac3AGuid = GUID_NULL;
         return *Make(Family::Avchd);
     },
     "No AC-3 audio decoder configured"},
    {"a program stream without an MPEG-2 decoder",
     [](const fs::path&, TestMainDlg& dlg) {
         dlg.m_options.Mpeg2Guid = GUID_NULL;
         return *Make(Family::MpegPs);
     },
     "No MPEG-2 video decoder configured"},
    // Typed as HDV, it is a damaged tape, not a file of another kind.
    {"an HDV stream that starts late", [](const fs::path& dir, TestMainDlg&) { return HdvStream(dir / "late.m2t", true); },
     "Error!"},
    {"an HDV stream without an MPEG-2 decoder",
     [](const fs::path& dir, TestMainDlg& dlg) {
         dlg.m_options.Mpeg2Guid = GUID_NULL;
         return HdvStream(dir / "tape.m2t", false);
     },
     "No MPEG-2 video decoder configured"},
    // The MP4/MOV file's tracks name the decoders it needs before anything is closed.
    {"an MP4 file without an H.264 decoder",
     [](const fs::path&, TestMainDlg& dlg) {
         dlg.m_options.AvcVGuid = GUID_NULL;
         return *Make(Family::Mp4);
     },
     "No AVC/H.264 video decoder configured"},
    {"an MP4 file without an AAC decoder",
     [](const fs::path&, TestMainDlg& dlg) {
         dlg.m_options.AacAGuid = GUID_NULL;
         return *Make(Family::Mp4);
     },
     "No AAC audio decoder configured"},
};

class RefusedFileUi : public PlayerWindowUi, public testing::WithParamInterface<RefusedCase> {};

void PrintTo(const RefusedCase& c, std::ostream* os) { *os << c.name; }

} // namespace

TEST_P(RefusedFileUi, IsToldAndThePlayingFilePlaysOn)
{
    const auto playing = Make(Family::DvAvi);
    ASSERT_TRUE(playing && Make(Family::Avchd) && Make(Family::MpegPs) && Make(Family::Mp4)) << "no recordings";
    const fs::path dir = fixtures::ScratchDir("player-refused");
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        OpenPath(dlg, *playing);
        ASSERT_TRUE(WaitFor([&] { return Running(dlg); }, kSettle));
        CDVPlayerGraph* const graph = PlayerAs<CDVPlayerGraph>(dlg);
        const std::string title = dlg.m_strTitle.GetString();
        KobuClearRecordedMessageBoxes();

        const fs::path refused = GetParam().prepare(dir, dlg);
        if (!fs::exists(refused) && refused.filename() != "gone.mts")
            GTEST_SKIP() << refused << " is not here";
        OpenPath(dlg, refused);

        const auto boxes = KobuRecordedMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, GetParam().caption) << boxes[0].text;
        EXPECT_EQ(testsupport::UserMessageFault(boxes[0].text), "");
        EXPECT_EQ(PlayerAs<CDVPlayerGraph>(dlg), graph);
        EXPECT_EQ(dlg.m_szFilePath, playing->string());
        EXPECT_EQ(std::string(dlg.m_strTitle.GetString()), title);
        EXPECT_NE(dlg.m_file.GetFileHandle(), nullptr) << "the playing file's model was closed";
        EXPECT_EQ(dlg.m_file.GetType(), VideoFileDvAvi2);
        EXPECT_TRUE(Running(dlg)) << "the playing file stopped";
    }));
}

INSTANTIATE_TEST_SUITE_P(Files, RefusedFileUi, testing::ValuesIn(kRefused));

namespace {

// The first 200 kB of a program stream with every pack's contents wiped after its header: typed as
// a program stream, with no stream in it to play.
fs::path WipedProgramStream(const fs::path& ps, const std::string& scratch)
{
    const fs::path damaged = fixtures::ScratchDir(scratch) / "damaged.mpg";
    std::ifstream in(ps, std::ios::binary);
    std::string bytes(200000, '\0');
    in.read(bytes.data(), std::streamsize(bytes.size()));
    for (size_t pack = 0; pack < bytes.size(); pack += 2048)
        std::fill(bytes.begin() + std::ptrdiff_t(pack + 18), bytes.begin() + std::ptrdiff_t(std::min(bytes.size(), pack + 2048)), '\0');
    std::ofstream(damaged, std::ios::binary) << bytes;
    return damaged;
}

} // namespace

TEST_F(PlayerWindowUi, AFileThatFailsWhileItsGraphIsBuiltLeavesThePlayerClosedAndUsable)
{
    const auto ps = Make(Family::MpegPs);
    const auto dv = Make(Family::DvAvi);
    ASSERT_TRUE(ps && dv);
    // Pack headers of a program stream with their contents wiped: typed as a program stream, but
    // with no stream in it to play.
    const fs::path damaged = WipedProgramStream(*ps, "player-damaged");
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        OpenPath(dlg, *dv);
        ASSERT_TRUE(WaitFor([&] { return Running(dlg); }, kSettle));
        KobuClearRecordedMessageBoxes();
        OpenPath(dlg, damaged);
        const auto boxes = KobuRecordedMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "Error Building Filter Graph") << boxes[0].text;
        EXPECT_EQ(testsupport::UserMessageFault(boxes[0].text), "");
        EXPECT_FALSE(dlg.GraphOpen());
        EXPECT_EQ(dlg.m_file.GetFileHandle(), nullptr);
        EXPECT_EQ(dlg.m_pFileFamily, nullptr);
        EXPECT_FALSE(dlg.m_bGraphReady);
        EXPECT_FALSE(dlg.m_sldSeek.IsWindowEnabled());
        EXPECT_STREQ(dlg.m_strTitle.GetString(), "KOBU Pro 7");
        EXPECT_EQ(::GetMenuState(dlg.m_menu.GetSafeHmenu(), ID_FILE_CLOSE, MF_BYCOMMAND) & MF_GRAYED, UINT(MF_GRAYED));

        OpenPath(dlg, *dv);
        EXPECT_TRUE(WaitFor([&] { return Running(dlg); }, kSettle)) << "the player is not usable again";
    }));
}

namespace {

constexpr char kBroken[] = "The file is damaged or its format is not valid.";
constexpr char kCutShort[] =
    "The file ends before its first whole frame: it may have been cut off while it was copied.";

struct DamagedCase {
    std::string name;   // the file's name
    std::vector<uint8_t> bytes;
    const char* reason;
};

// The first bytes of a recording: a copy that stopped there.
std::vector<uint8_t> Head(const std::optional<fs::path>& recording, size_t size)
{
    std::vector<uint8_t> bytes = fixtures::ReadBytes(recording.value_or(fs::path()));
    bytes.resize(std::min(bytes.size(), size));
    return bytes;
}

// Damaged recordings of known kinds: phone movies whose sample table claims more than the file
// holds (with sound, whose track the reader keeps when it drops the video's) or whose box claims more
// bytes than there are, and clips whose copy stopped after a few percent.
std::vector<DamagedCase> DamagedRecordings(std::string* error)
{
    const auto silent = testsupport::PhoneMovie(error);
    const auto sounding = testsupport::PhoneMovie(error, true);
    if (silent.empty() || sounding.empty())
        return {};
    std::vector<DamagedCase> cases;
    for (const testsupport::SampleTableCount& count : testsupport::kSampleTableCounts) {
        cases.push_back({std::string(count.name) + ".mp4", testsupport::WithHostileCount(silent, count), kBroken});
        cases.push_back({std::string(count.name) + "WithSound.mp4",
                         testsupport::WithHostileCount(sounding, count, testsupport::kLargestSignedCount), kBroken});
    }
    cases.push_back({"SampleTableSizeWithSound.mp4", testsupport::WithBadBoxSize(sounding, "stbl"), kBroken});
    cases.push_back({"AvchdCutShort.mts", Head(Make(Family::Avchd), 100 * 192), kCutShort});
    cases.push_back({"ProgramStreamCutShort.mpg", Head(Make(Family::MpegPs), 30000), kCutShort});
    return cases;
}

} // namespace

// Damaged recordings opened with Ctrl+O: the window says the file is damaged and why, as the batch
// does, not that its format is unknown.
TEST_F(PlayerWindowUi, ADamagedRecordingIsCalledDamaged)
{
    std::string error;
    const auto cases = DamagedRecordings(&error);
    ASSERT_FALSE(cases.empty()) << error;
    const fs::path dir = fixtures::ScratchDir("player-damaged-movie");
    for (const DamagedCase& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_FALSE(c.bytes.empty());
        const fs::path file = dir / c.name;
        ASSERT_TRUE(fixtures::WriteBytes(file, c.bytes));
        ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
            KobuClearUiTestRecords();
            KobuQueueFileDialogAnswer({file.string()});
            KobuTestKey(dlg.m_hWnd, 'O', true);
            ASSERT_EQ(KobuRecordedFileDialogs().size(), 1u) << "Ctrl+O shows no file dialog";
            ASSERT_TRUE(WaitFor([&] { return !KobuRecordedMessageBoxes().empty(); }, kSettle)) << "not refused";
            const auto boxes = KobuRecordedMessageBoxes();
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].caption, "Error!");
            EXPECT_EQ(boxes[0].text,
                      "Unable to read the requested file:\r\n\r\n" + file.string() + "\r\n\r\n" + c.reason);
            EXPECT_EQ(testsupport::UserMessageFault(boxes[0].text), "");
            EXPECT_FALSE(dlg.GraphOpen());
        }));
    }
}

namespace {

struct MetadataCase {
    const char* name;
    // The file to open (the option set to the source the case needs).
    std::function<std::optional<fs::path>(TestMainDlg& dlg)> prepare;
    const char* opening;   // how the warning begins
    const char* names;     // the recordings it speaks of
    bool modParagraph;
};

std::optional<fs::path> Undated()
{
    return fixtures::FfmpegClip({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=1", "-c:v", "libx264",
                                 "-pix_fmt", "yuv420p"},
                                "mp4");
}

// A copy of the program stream under the file name.
std::optional<fs::path> PsNamed(const char* name)
{
    const auto ps = Make(Family::MpegPs);
    if (!ps)
        return std::nullopt;
    const fs::path copy = fixtures::ScratchDir(std::string("player-ps-") + name) / name;
    fs::copy_file(*ps, copy, fs::copy_options::overwrite_existing);
    return copy;
}

const MetadataCase kMetadataCases[] = {
    {"Mp4WithoutAHeaderDate",
     [](TestMainDlg& dlg) {
         dlg.m_options.MsMP4 = 9;
         return Undated();
     },
     "WARNING: There is no valid date and time information in the header of this file.", "MP4 or MOV", false},
    {"Mp4WithoutASource",
     [](TestMainDlg& dlg) {
         dlg.m_options.MsMP4 = 1;
         return Make(Family::Mp4);
     },
     "WARNING: A source of metadata could not be found for this file.", "MP4 or MOV video files", false},
    {"ModInCapitalsWithoutASource",
     [](TestMainDlg& dlg) {
         dlg.m_options.MsM2PS = 1;
         return PsNamed("CLIP.MOD");
     },
     "WARNING: A source of metadata could not be found for this file.", "MPEG-2 PS video files", true},
    {"MpgWithoutASource",
     [](TestMainDlg& dlg) {
         dlg.m_options.MsM2PS = 1;
         return PsNamed("clip.mpg");
     },
     "WARNING: A source of metadata could not be found for this file.", "MPEG-2 PS video files", false},
};

void PrintTo(const MetadataCase& c, std::ostream* os) { *os << c.name; }

class MetadataWarningUi : public PlayerWindowUi, public testing::WithParamInterface<MetadataCase> {};

} // namespace

TEST_P(MetadataWarningUi, IsShownAndTheFilePlays)
{
    const MetadataCase& c = GetParam();
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        const auto path = c.prepare(dlg);
        ASSERT_TRUE(path);
        OpenPath(dlg, *path);
        const auto boxes = KobuRecordedMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "Metadata not found for this file");
        EXPECT_EQ(boxes[0].text.rfind(c.opening, 0), 0u) << boxes[0].text;
        EXPECT_NE(boxes[0].text.find(c.names), std::string::npos) << boxes[0].text;
        EXPECT_NE(boxes[0].text.find("\"Metadata\xC2\xA0Sources\""), std::string::npos) << "the no-break space";
        EXPECT_EQ(boxes[0].text.find("remember that cameras which create MOD video files") != std::string::npos,
                  c.modParagraph);
        EXPECT_EQ(boxes[0].helpId, 1005u);
        EXPECT_EQ(boxes[0].style & (MB_HELP | MB_ICONEXCLAMATION), UINT(MB_HELP | MB_ICONEXCLAMATION));
        EXPECT_TRUE(WaitFor([&] { return Running(dlg); }, kSettle)) << "the file does not play on";
    }));
}

INSTANTIATE_TEST_SUITE_P(Files, MetadataWarningUi, testing::ValuesIn(kMetadataCases),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlayerWindowUi, AnMp4BuildThatFindsADecoderMissingNamesOnlyThatDecoder)
{
    const auto mp4 = Make(Family::Mp4);
    ASSERT_TRUE(mp4);
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        dlg.m_options.AvcVGuid = GUID_NULL;
        dlg.m_szRequestedPath = mp4->string();
        dlg.m_szRequestedTitle = mp4->filename().string();
        // Stream kinds unknown before the build: the build finds the missing decoder.
        const PlayerFileFacts unknownKinds;
        EXPECT_EQ(dlg.OpenPlayer(false, FindFamily(VideoFileMp4), VideoFileMp4, 0, unknownKinds,
                                 CreatePlayer(VideoFileMp4)),
                  E_FAIL);
        const auto boxes = KobuRecordedMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "No AVC/H.264 video decoder configured") << boxes[0].text;
    }));
}

TEST_F(PlayerWindowUi, AReadErrorWhilePlayingEndsInTheErrorPath)
{
    const auto clip = Make(Family::Avchd);
    ASSERT_TRUE(clip);
    const fs::path copy = CopyOf(*clip, "vanishing");
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        OpenPath(dlg, copy);
        ASSERT_TRUE(WaitFor([&] { return Running(dlg); }, kSettle));
        KobuClearRecordedMessageBoxes();
        // The device goes away: what is left of the file ends long before its length.
        fs::resize_file(copy, fs::file_size(copy) / 3);
        ASSERT_TRUE(WaitFor([&] { return !dlg.GraphOpen(); }, kToTheEnd)) << "still open: the end was taken as finished";
        const auto boxes = KobuRecordedMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "Error!");
        EXPECT_NE(boxes[0].text.find("Failed while attempting to play AVCHD file"), std::string::npos) << boxes[0].text;
        EXPECT_FALSE(dlg.m_bGraphReady);
    }));
}

TEST_F(PlayerWindowUi, DroppedFilesOpenTheFirstAndAFolderNothing)
{
    const auto avchd = Make(Family::Avchd);
    const auto dv = Make(Family::RawDv);
    ASSERT_TRUE(avchd && dv);
    app->LoadStdProfileSettings(6);
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        KobuTestDropFiles(dlg.m_hWnd, {avchd->parent_path().string()}, POINT{50, 50});
        EXPECT_FALSE(dlg.GraphOpen());
        EXPECT_TRUE(KobuRecordedMessageBoxes().empty());
        KobuTestDropFiles(dlg.m_hWnd, {avchd->string(), dv->string()}, POINT{50, 50});
        EXPECT_NE(PlayerAs<CAVCPlayGraph>(dlg), nullptr);
        EXPECT_EQ(dlg.m_szFilePath, avchd->string());
        EXPECT_TRUE(WaitFor([&] { return Running(dlg); }, kSettle));
    }));
    // Dropped files stay out of the recent-file list.
    app->SaveStdProfileSettings();
    EXPECT_EQ(app->GetProfileString("Recent File List", "File1", "").GetLength(), 0);
}

namespace {

class NoSoundCardUi : public PlayerWindowUi {
protected:
    void SetUp() override
    {
        PlayerWindowUi::SetUp();
        KobuSetMixerDevicesForTesting(std::vector<std::shared_ptr<KobuMixerDevice>>{});
    }
};

} // namespace

TEST_F(NoSoundCardUi, TheAudioHardwareWarningComesOnlyBeforeTheFirstOpen)
{
    const auto dv = Make(Family::RawDv);
    const auto ps = Make(Family::MpegPs);
    ASSERT_TRUE(dv && ps);
    // A program stream whose packs are wiped: the open fails after the warning was shown.
    const fs::path damaged = WipedProgramStream(*ps, "no-sound-damaged");
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        OpenPath(dlg, damaged);
        OpenPath(dlg, *dv);
        OpenPath(dlg, *dv);
        const auto boxes = KobuRecordedMessageBoxes();
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[0].caption, "Audio/Sound hardware not found");
        EXPECT_EQ(boxes[1].caption, "Error Building Filter Graph");
        // What is true on this system: no output device, the files play silent, no Windows advice.
        const std::string& text = boxes[0].text;
        EXPECT_EQ(text.rfind("No audio output device was found on this computer, so video files will play without sound.", 0), 0u) << text;
        EXPECT_EQ(text.find("Windows"), std::string::npos) << text;
        EXPECT_EQ(text.find("re-start your computer"), std::string::npos) << text;
        EXPECT_NE(PlayerAs<CDVPlayerGraph>(dlg), nullptr);
    }));
}
