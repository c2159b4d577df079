// The pieces of the open road: the decoder-configured checks, the HDV transport-stream look, and
// the menus, buttons and title each family's file gets.

#include "PlayerSupport.h"

#include "avchd/AVCPlayGraph.h"
#include "dv/DVPlayerGraph.h"
#include "families/FamilyTable.h"
#include "fixtures/Mp4BoxWriter.h"
#include "fixtures/Tools.h"
#include "hdv/TsPacketSizeProbe.h"
#include "mp4/MP4PlayGraph.h"
#include "resources/ResourceIds.h"

#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace fs = std::filesystem;
using namespace playertest;

namespace {

// One row drives one decoder check. The option field and the dialog's method are held as pointers
// to members, so a single test body serves every codec and a further codec needs only a row.
struct CheckCase {
    const char* name;
    GUID COptionValues::*choice;
    bool (CKOBUDlg::*check)(HWND);
    const char* caption;
    // The test compares only the beginning of the box text with single or batch, but the whole
    // caption.
    const char* single;
    const char* batch;
    DWORD helpId;
};

// The video rows expect help id 1007 and the audio rows 1006. The first column becomes part of the
// test's name, so it must be unique and hold only letters, digits or underscores.
const CheckCase kChecks[] = {
    {"Mpeg2", &COptionValues::Mpeg2Guid, &CKOBUDlg::CheckMpeg2DecoderSelected, "No MPEG-2 video decoder configured",
     "The file contains video in MPEG-2 format.", "At least one of the input files contains video in MPEG-2 format.",
     1007},
    {"Avc", &COptionValues::AvcVGuid, &CKOBUDlg::CheckAvcDecoderSelected, "No AVC/H.264 video decoder configured",
     "The file contains video in AVC/H.264 format.",
     "At least one of the input files contains video in AVC/H.264 format.", 1007},
    {"Hevc", &COptionValues::HevcVGuid, &CKOBUDlg::CheckHevcDecoderSelected, "No HEVC/H.265 video decoder configured",
     "The file contains video in HEVC/H.265 format.",
     "At least one of the input files contains video in HEVC/H.265 format.", 1007},
    {"Mpeg4", &COptionValues::Mpeg4VGuid, &CKOBUDlg::CheckMpeg4DecoderSelected,
     "No MPEG-4 Part 2 video decoder configured", "The file contains video in \"MPEG-4 Part 2\" format.",
     "At least one of the input files contains video in \"MPEG-4 Part 2\" format.", 1007},
    {"Ac3", &COptionValues::Ac3AGuid, &CKOBUDlg::CheckAc3DecoderSelected, "No AC-3 audio decoder configured",
     "The file contains audio in AC-3 format.", "At least one of the input files contains audio in AC-3 format.", 1006},
    {"Aac", &COptionValues::AacAGuid, &CKOBUDlg::CheckAacDecoderSelected, "No AAC audio decoder configured",
     "The file contains audio in AAC format.", "At least one of the input files contains audio in AAC format.", 1006},
};

// MainWindowTest supplies the fixture, so the parameter comes in through WithParamInterface;
// TestWithParam would bring a second testing::Test base.
class DecoderCheckUi : public MainWindowTest, public testing::WithParamInterface<CheckCase> {};

} // namespace

// Runs one check in four situations: a choice is set, then none is set with no batch window, with
// the batch window asking, and with the main window asking while the batch window is open. The
// boxes are recorded instead of read at once, and their order is compared at the end.
TEST_P(DecoderCheckUi, PassesAnyChoiceAndOtherwiseSaysWhereToChooseOne)
{
    const CheckCase& c = GetParam();
    // An ASSERT inside the lambda leaves only the lambda, so the rest of this body is skipped but
    // Run still returns to the test.
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        GUID one{};
        // Index 15 is the last of the GUID's 16 bytes. A check that compared only the leading
        // Data1 with zero would take this value for no choice and fail here.
        reinterpret_cast<BYTE*>(&one)[15] = 1;   // any non-zero byte, installed or not
        dlg.m_options.*c.choice = one;
        // Boxes left from opening the dialog would spoil both the empty check below and the count
        // of three at the end.
        KobuClearRecordedMessageBoxes();
        EXPECT_TRUE((dlg.*c.check)(nullptr));
        EXPECT_TRUE(KobuRecordedMessageBoxes().empty());

        dlg.m_options.*c.choice = GUID_NULL;
        EXPECT_FALSE((dlg.*c.check)(nullptr));
        // A batch window that asks with its own window hears of "the input files".
        CWnd batchWindow;
        ASSERT_TRUE(batchWindow.CreateEx(0, nullptr, "batch", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr));
        // Kept aside because DestroyWindow clears m_hWnd, while the owner of the second box is
        // compared only after that.
        const HWND batchHandle = batchWindow.m_hWnd;
        // The object behind the pointer is a plain CWnd, so whatever runs until the pointer is
        // reset may use it only as a window.
        dlg.m_pBatchDlg = reinterpret_cast<CBatchDialog*>(&batchWindow);
        EXPECT_FALSE((dlg.*c.check)(batchWindow.m_hWnd));
        // Asked for the main window while the batch window is open: the single file's sentence.
        EXPECT_FALSE((dlg.*c.check)(nullptr));
        // Reset before the window goes, so that the dialog does not keep a pointer to a local
        // object that ends with this lambda.
        dlg.m_pBatchDlg = nullptr;
        batchWindow.DestroyWindow();

        // Three boxes from the three refused calls, in call order. The ASSERT on the count guards
        // the indexing below.
        const auto boxes = KobuRecordedMessageBoxes();
        ASSERT_EQ(boxes.size(), 3u);
        const char* firsts[] = {c.single, c.batch, c.single};
        for (size_t i = 0; i < 3; ++i) {
            SCOPED_TRACE(i);
            EXPECT_EQ(boxes[i].caption, c.caption);
            // rfind with position 0 can match only at index 0, so this asks whether the text
            // starts with the sentence.
            EXPECT_EQ(boxes[i].text.rfind(firsts[i], 0), 0u) << boxes[i].text;
            EXPECT_NE(boxes[i].text.find("\r\n\r\nKOBU Pro is not yet configured with "), std::string::npos);
            EXPECT_EQ(boxes[i].helpId, c.helpId);
            EXPECT_TRUE(boxes[i].style & MB_ICONERROR);
            EXPECT_TRUE(boxes[i].style & MB_HELP);
        }
        EXPECT_EQ(boxes[1].owner, batchHandle) << "the batch window owns its box";
        EXPECT_EQ(boxes[0].owner, dlg.m_hWnd);
    }));
}

// The generator names the tests by codec, such as
// Kinds/DecoderCheckUi.PassesAnyChoiceAndOtherwiseSaysWhereToChooseOne/Avc, instead of by index.
INSTANTIATE_TEST_SUITE_P(Kinds, DecoderCheckUi, testing::ValuesIn(kChecks),
                         [](const auto& info) { return std::string(info.param.name); });

namespace {

// A transport stream of packets of the size (192: a 4-byte prefix before each sync byte) carrying
// the PIDs in turn, after junk bytes.
std::vector<BYTE> Stream(int packetSize, size_t junk, const std::vector<int>& pids, size_t packets)
{
    // The junk value 0x11 and the 0xFF filling below both differ from the sync byte 0x47, so
    // neither can pass for the start of a packet.
    std::vector<BYTE> s(junk, 0x11);
    for (size_t i = 0; i < packets; ++i) {
        std::vector<BYTE> p(size_t(packetSize), 0xFF);
        // The sync byte sits 188 bytes before the packet's end: at offset 0 for 188-byte packets
        // and at offset 4 for 192-byte ones.
        BYTE* ts = p.data() + (packetSize - 188);
        // With three PIDs, packets 0, 3 and 6 carry the first one. The list must not be empty, as
        // the remainder would divide by zero.
        const int pid = pids[i % pids.size()];
        ts[0] = 0x47;
        // A PID has 13 bits, 5 in this byte and 8 in the next: 0x1002 gives 0x10 and 0x02. The
        // three flag bits above them stay zero as long as the PID is below 0x2000.
        ts[1] = BYTE(pid >> 8);
        ts[2] = BYTE(pid);
        // Payload only, not scrambled, with the continuity counter at 0 in every packet, so the
        // scan must not depend on a running counter.
        ts[3] = 0x10;
        s.insert(s.end(), p.begin(), p.end());
    }
    return s;
}

// What a stream is built from and what the two probe functions must report for it. With found
// false, the streams member is not looked at.
struct TsCase {
    const char* name;
    int packetSize;
    size_t junk;
    std::vector<int> pids;
    bool found;
    TsStreamsFound streams;
};

// The junk lengths 93 and 100 lie on either side of the limit for the first sync byte: 93 is
// accepted, 100 refused. In the 192-byte case the first sync byte is at offset 4 even without
// junk.
const TsCase kTs[] = {
    {"plain 188-byte packets of HDV 1080", 188, 0, {0x810, 0x814, 0x811}, true, {1, 1, 1, 0}},
    {"time-stamped 192-byte packets", 192, 0, {0x810, 0x814, 0x811}, true, {1, 1, 1, 0}},
    {"the second PID set of 720p", 188, 30, {0x1000, 0x1002, 0xF02}, true, {1, 1, 1, 1}},
    {"video alone", 188, 93, {0x810}, true, {1, 0, 0, 0}},
    {"a first sync byte at offset 100 is too late", 188, 100, {0x810}, false, {}},
};

// GoogleTest finds this by the argument's type, so it must stay in the namespace of TsCase.
// Without it a failure would print the raw bytes of the case.
void PrintTo(const TsCase& c, std::ostream* os) { *os << c.name; }

class TsPacketProbe : public testing::TestWithParam<TsCase> {};

} // namespace

// Takes the two steps in the order they depend on: the size and first offset found in the head of
// the stream are the input for the scan of all of it.
TEST_P(TsPacketProbe, FindsThePacketSizeAndTheStreams)
{
    const TsCase& c = GetParam();
    // 12000 packets of 188 bytes are 2,256,000 bytes, far more than the head used to find the
    // size.
    const std::vector<BYTE> s = Stream(c.packetSize, c.junk, c.pids, 12000);
    int size = 0;
    size_t first = 0;
    // Only the first 0xBC00 bytes are offered, 48128, which is exactly 256 packets of 188 bytes.
    ASSERT_EQ(FindTsPacketSize(s.data(), 0xBC00, &size, &first), c.found);
    // Without a size and a first offset there is nothing to scan with.
    if (!c.found)
        return;
    EXPECT_EQ(size, c.packetSize);
    TsStreamsFound streams;
    ASSERT_TRUE(ScanTsStreams(s.data(), s.size(), size, first, &streams));
    EXPECT_EQ(streams.video, c.streams.video);
    EXPECT_EQ(streams.audio, c.streams.audio);
    EXPECT_EQ(streams.cameraPacks, c.streams.cameraPacks);
    EXPECT_EQ(streams.secondPids, c.streams.secondPids);
}

// The case names contain spaces, which test names may not, so these tests keep their index as a
// suffix.
INSTANTIATE_TEST_SUITE_P(Streams, TsPacketProbe, testing::ValuesIn(kTs));

// A plain test that shares only the name and uses no parameters. The parameterized suite is
// registered as Streams/TsPacketProbe, so the two do not collide.
TEST(TsPacketProbe, APacketWithoutItsSyncByteFailsTheLook)
{
    std::vector<BYTE> s = Stream(188, 0, {0x810}, 12000);
    // The sync byte of packet 5000 is at offset 940000, beyond the 48128 bytes given to the size
    // search. That search therefore still succeeds, and only the full scan meets the damage.
    s[188 * 5000] = 0x00;
    int size = 0;
    size_t first = 0;
    ASSERT_TRUE(FindTsPacketSize(s.data(), 0xBC00, &size, &first));
    TsStreamsFound streams;
    EXPECT_FALSE(ScanTsStreams(s.data(), s.size(), size, first, &streams));
    // A broken sync byte among the first ten packets already fails the size.
    s[188 * 6] = 0x00;
    // Packet 6 starts at offset 1128, inside the head, so this time the first step refuses the
    // stream.
    EXPECT_FALSE(FindTsPacketSize(s.data(), 0xBC00, &size, &first));
}

namespace {

// Looks the command up by id through all submenus and tests the gray bit alone.
bool Enabled(TestMainDlg& dlg, UINT id)
{
    return !(::GetMenuState(dlg.m_menu.GetSafeHmenu(), id, MF_BYCOMMAND) & MF_GRAYED);
}

// Returns the text as stored, with the ampersand of the access key and the tab before the
// shortcut, so expected strings must contain both.
std::string MenuText(TestMainDlg& dlg, UINT id)
{
    // The zeroed buffer makes an id that is not found give an empty string. Texts over 127
    // characters would be cut.
    char text[128] = {};
    ::GetMenuString(dlg.m_menu.GetSafeHmenu(), id, text, sizeof text, MF_BYCOMMAND);
    return text;
}

} // namespace

// All files open one after another in the same dialog, so each block also proves that the state
// left by the file before it was undone. Moving a block changes what it proves: the MP4 block
// checks that the step texts are restored after AVCHD had changed them.
TEST_F(PlayerWindowUi, EachFamilysFileGetsItsMenusButtonsAndTitle)
{
    const auto avi = Make(Family::DvAvi);
    const auto raw = Make(Family::RawDv);
    const auto avchd = Make(Family::Avchd);
    const auto ps = Make(Family::MpegPs);
    const auto mp4 = Make(Family::Mp4);
    // Only a video source is given, so the file has no audio track.
    const auto silent = fixtures::FfmpegClip({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25:duration=1", "-c:v",
                                              "libx264", "-pix_fmt", "yuv420p"},
                                             "mp4");
    const auto dvMov = Make(Family::DvMov);
    const fs::path phoneSample = fixtures::SamplePath("android-with-gps.mp4");
    // The sample need not be present. An empty optional then skips its block below instead of
    // failing the test.
    const auto phone = !phoneSample.empty() && fs::exists(phoneSample) ? std::optional<fs::path>(phoneSample)
                                                                        : std::nullopt;
    // phone and dvMov are left out here on purpose, as their blocks run only when the files exist.
    ASSERT_TRUE(avi && raw && avchd && ps && mp4 && silent);
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        OpenPath(dlg, *avi);   // DV AVI of type 2 without a reel chunk
        EXPECT_TRUE(Enabled(dlg, ID_TOOLS_CONVERT_TYPE1));
        EXPECT_FALSE(Enabled(dlg, ID_TOOLS_CONVERT_TYPE2));
        EXPECT_TRUE(Enabled(dlg, ID_TOOLS_CONVERT_RAWDV));
        EXPECT_TRUE(Enabled(dlg, ID_TOOLS_SPLIT_DVAVI));
        EXPECT_FALSE(Enabled(dlg, ID_TOOLS_FIX_ASPECT));
        EXPECT_TRUE(Enabled(dlg, ID_PLAY_NEXT_SCENE));
        EXPECT_TRUE(dlg.m_btnNextScene.IsWindowEnabled());
        // The reel part stands between file name and program name. Raw DV, opened last, gets none.
        EXPECT_EQ(std::string(dlg.m_strTitle.GetString()), avi->filename().string() + " (no reel) - KOBU Pro 7");
        EXPECT_EQ(MenuText(dlg, ID_PLAY_FWD_SECOND), "F&wd 1 sec\tShift+Right");

        OpenPath(dlg, *avchd);
        EXPECT_FALSE(Enabled(dlg, ID_TOOLS_CONVERT_TYPE1));
        EXPECT_FALSE(Enabled(dlg, ID_TOOLS_SPLIT_DVAVI));
        EXPECT_TRUE(Enabled(dlg, ID_TOOLS_EXTRACT_AUDIO));
        // Clears the dialogs and boxes recorded so far, so that what is counted next comes from
        // the extract command alone.
        KobuClearUiTestRecords();
        dlg.SendMessage(WM_COMMAND, ID_TOOLS_EXTRACT_AUDIO);
        // SendMessage returns only after the command has run, so the record can be read at once.
        // The ASSERT protects the access to element 0.
        ASSERT_EQ(KobuRecordedFileDialogs().size(), 1u) << "the command asks where the sound goes";
        // The suggested name is 00001.MTS with its ending replaced by that of the sound.
        EXPECT_EQ(KobuRecordedFileDialogs()[0].fileName, "00001.ac3");
        EXPECT_TRUE(KobuRecordedMessageBoxes().empty());
        EXPECT_FALSE(Enabled(dlg, ID_PLAY_NEXT_SCENE));
        EXPECT_FALSE(Enabled(dlg, ID_PLAY_FWD_MINUTE));
        EXPECT_FALSE(dlg.m_btnNextScene.IsWindowEnabled());
        EXPECT_TRUE(Enabled(dlg, ID_FILE_DISPLAY_MAP)) << "the clip carries GPS";
        EXPECT_EQ(std::string(dlg.m_strTitle.GetString()), "00001.MTS - KOBU Pro 7");
        EXPECT_EQ(MenuText(dlg, ID_PLAY_FWD_SECOND), "F&wd I-frame\tShift+Right");
        EXPECT_EQ(MenuText(dlg, ID_PLAY_BACK_SECOND), "B&ack I-frame\tShift+Left");

        OpenPath(dlg, *ps);
        EXPECT_TRUE(Enabled(dlg, ID_TOOLS_FIX_ASPECT));
        EXPECT_FALSE(Enabled(dlg, ID_FILE_DISPLAY_MAP)) << "the clip carries no GPS";

        OpenPath(dlg, *mp4);   // every open closes first: the texts come back
        EXPECT_EQ(MenuText(dlg, ID_PLAY_FWD_SECOND), "F&wd 1 sec\tShift+Right");
        EXPECT_EQ(MenuText(dlg, ID_PLAY_BACK_SECOND), "B&ack 1 sec\tShift+Left");
        EXPECT_TRUE(Enabled(dlg, ID_PLAY_FWD_MINUTE));
        EXPECT_FALSE(Enabled(dlg, ID_PLAY_NEXT_SCENE));
        EXPECT_FALSE(dlg.m_btnNextScene.IsWindowEnabled());
        EXPECT_TRUE(Enabled(dlg, ID_TOOLS_EXTRACT_AUDIO));
        EXPECT_TRUE(Enabled(dlg, ID_TOOLS_BURNIN_METADATA));
        EXPECT_FALSE(Enabled(dlg, ID_TOOLS_MODIFY_DV_METADATA));
        EXPECT_FALSE(Enabled(dlg, ID_FILE_DISPLAY_MAP)) << "the clip carries no GPS";
        EXPECT_EQ(std::string(dlg.m_strTitle.GetString()), mp4->filename().string() + " - KOBU Pro 7");

        OpenPath(dlg, *silent);
        // The MP4 before it had this command enabled, so the missing sound is what grays it here.
        EXPECT_FALSE(Enabled(dlg, ID_TOOLS_EXTRACT_AUDIO)) << "nothing to extract";

        if (phone) {   // its only GPS is the movie's location
            OpenPath(dlg, *phone);
            ASSERT_NE(PlayerAs<CMP4PlayGraph>(dlg), nullptr);
            // One location is enough for both map commands, but the export stays gray.
            EXPECT_TRUE(Enabled(dlg, ID_FILE_DISPLAY_MAP));
            EXPECT_TRUE(Enabled(dlg, ID_FILE_BROWSER_MAP));
            EXPECT_FALSE(Enabled(dlg, ID_TOOLS_EXPORT_GPS));
        }
        if (dvMov) {   // DV in MOV: the DV player, the DV in MOV menus
            OpenPath(dlg, *dvMov);
            ASSERT_NE(PlayerAs<CDVPlayerGraph>(dlg), nullptr);
            EXPECT_EQ(dlg.m_pFileFamily, FindFamily(VideoFileMp4));   // DV in MOV is of the MP4/MOV family
            // Family and file type disagree here: the family entry is the MP4 one, yet the
            // commands, player and title follow DV. Code that chose them by family alone would
            // enable audio extraction and fail below.
            EXPECT_EQ(dlg.m_nFileType, VideoFileDvMov);
            EXPECT_TRUE(Enabled(dlg, ID_TOOLS_MODIFY_DV_METADATA));
            EXPECT_TRUE(Enabled(dlg, ID_DIRECT_BURNIN_METADATA));
            EXPECT_FALSE(Enabled(dlg, ID_TOOLS_CONVERT_TYPE1));
            EXPECT_FALSE(Enabled(dlg, ID_TOOLS_EXTRACT_AUDIO));
            EXPECT_TRUE(Enabled(dlg, ID_PLAY_NEXT_SCENE));
            EXPECT_TRUE(dlg.m_btnNextScene.IsWindowEnabled());
            EXPECT_EQ(std::string(dlg.m_strTitle.GetString()), dvMov->filename().string() + " (no reel) - KOBU Pro 7");
        }

        OpenPath(dlg, *raw);
        EXPECT_EQ(MenuText(dlg, ID_PLAY_FWD_SECOND), "F&wd 1 sec\tShift+Right");
        EXPECT_FALSE(Enabled(dlg, ID_TOOLS_CONVERT_RAWDV));
        EXPECT_TRUE(Enabled(dlg, ID_TOOLS_CONVERT_TYPE1));
        // Raw DV can become either AVI type, so both conversions are enabled, whereas the type 2
        // AVI above offered only type 1.
        EXPECT_TRUE(Enabled(dlg, ID_TOOLS_CONVERT_TYPE2));
        EXPECT_FALSE(Enabled(dlg, ID_TOOLS_EXTRACT_AUDIO));
        EXPECT_EQ(std::string(dlg.m_strTitle.GetString()), raw->filename().string() + " - KOBU Pro 7");

        dlg.SendMessage(WM_COMMAND, ID_FILE_CLOSE);
        EXPECT_FALSE(dlg.GraphOpen());
        EXPECT_FALSE(Enabled(dlg, ID_FILE_CLOSE));
        EXPECT_STREQ(dlg.m_strTitle.GetString(), "KOBU Pro 7");
    }));
}

// Follows one file from the open dialog to the stored recent list, with a cancelled second dialog
// in between that must leave the player as it is.
TEST_F(PlayerWindowUi, FileOpenAsksForAFileAndListsIt)
{
    const auto raw = Make(Family::RawDv);
    ASSERT_TRUE(raw);
    // Sets up the recent list with room for 6 files. This has to happen before the open, or there
    // would be no list to add the file to.
    app->LoadStdProfileSettings(6);
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        // The answer must be queued before the command, because the command asks for the file
        // while SendMessage is still running.
        KobuQueueFileDialogAnswer({raw->string()});
        dlg.SendMessage(WM_COMMAND, ID_FILE_OPEN);
        EXPECT_NE(PlayerAs<CDVPlayerGraph>(dlg), nullptr);
        EXPECT_EQ(dlg.m_szFileTitle, raw->filename().string());
        KobuQueueFileDialogAnswer({});   // cancelled: nothing changes
        dlg.SendMessage(WM_COMMAND, ID_FILE_OPEN_KEY);
        EXPECT_NE(PlayerAs<CDVPlayerGraph>(dlg), nullptr);
    }));
    // The list is in memory until this call writes it to the profile, where File1 is the most
    // recent entry.
    app->SaveStdProfileSettings();
    EXPECT_EQ(std::string(app->GetProfileString("Recent File List", "File1", "").GetString()), raw->string());
}

// The same step command is measured in two units: frames of the reader for DV, and time stamps of
// the panel for AVCHD.
TEST_F(PlayerWindowUi, SecondStepsGoASecondOnDvAndAGroupOfPicturesOnStreams)
{
    const auto dv = Make(Family::RawDv);
    const auto avchd = Make(Family::Avchd);
    ASSERT_TRUE(dv && avchd);
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        for (const fs::path& path : {*dv, *avchd}) {
            SCOPED_TRACE(path.filename().string());
            OpenPath(dlg, path);
            // Opening starts playback. The test waits for it, since the first step command has
            // another effect while the graph runs.
            ASSERT_TRUE(WaitFor([&] { return Running(dlg); }, kSettle));
            // Running, a step pauses instead.
            dlg.SendMessage(WM_COMMAND, ID_PLAY_FWD_SECOND);
            ASSERT_TRUE(WaitFor([&] { return Paused(dlg); }, kSettle));
            dlg.SendMessage(WM_COMMAND, ID_PLAY_BACK_FRAME);
            PumpFor(200);
            // The starting point is read only after the frame step and a pause for messages, so
            // that a late update is not taken for the step forward.
            const int64_t before = ReaderPosition(dlg);
            const int64_t panelBefore = PlayerAs<CAVCPlayGraph>(dlg) ? AvchdPanelTime(dlg) : 0;
            dlg.SendMessage(WM_COMMAND, ID_PLAY_FWD_SECOND);
            ASSERT_TRUE(WaitFor([&] { return ReaderPosition(dlg) > before; }, kSettle));
            EXPECT_EQ(dlg.m_sldSeek.GetPosition(false), ReaderPosition(dlg));
            if (PlayerAs<CDVPlayerGraph>(dlg)) {
                // Reader positions count frames, and 25 of them are one second of this clip.
                EXPECT_EQ(ReaderPosition(dlg), before + 25);
            } else {
                // The next group of pictures starts within the 12 frames of this clip's groups.
                int64_t panel = 0;
                // The assignment inside the condition keeps the value that ended the wait, so the
                // checks below use that same reading.
                ASSERT_TRUE(WaitFor([&] { return (panel = AvchdPanelTime(dlg)) > panelBefore; }, kSettle));
                // A frame lasts 3003 ticks of a 90 kHz clock at 29.97 frames per second, so a
                // group of 12 lasts 36036.
                EXPECT_LE(panel - panelBefore, 12 * 3003);
                // Groups start at 63000, 99036, 135072 and so on. For 99036 the difference is
                // 36036 and the remainder 0; one frame further it would be 3003.
                EXPECT_EQ((panel - 63000) % (12 * 3003), 0) << "not the start of a group";
            }
            EXPECT_TRUE(Paused(dlg));
        }
    }));
}

// Opens the lying clip and then its turned copy in one dialog, so the window must change shape
// between the two.
TEST_F(PlayerWindowUi, AnMp4TurnedAQuarterSizesTheWindowForItStanding)
{
    const auto clip = fixtures::FfmpegClip({"-f", "lavfi", "-i", "testsrc2=size=480x360:rate=25:duration=1", "-c:v",
                                            "libx264", "-pix_fmt", "yuv420p"},
                                           "mp4");
    ASSERT_TRUE(clip);
    const auto turned = TurnedCopy(*clip, 90);
    ASSERT_TRUE(turned);
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        for (const fs::path& path : {*clip, *turned}) {
            SCOPED_TRACE(path.filename().string());
            OpenPath(dlg, path);
            ASSERT_NE(PlayerAs<CMP4PlayGraph>(dlg), nullptr);
            const bool standing = path == *turned;
            EXPECT_EQ(PlayerAs<CMP4PlayGraph>(dlg)->Rotation(), standing ? 90 : 0);
            CRect video;
            dlg.m_wndVideo.GetClientRect(&video);
            // Comparing two bools checks both directions: 480x360 must give a window that is not
            // taller than wide, and the turned copy one that is.
            EXPECT_EQ(video.Height() > video.Width(), standing) << video.Width() << " x " << video.Height();
        }
    }));
}

// The edge case of a clip with nothing to play: it must open without a message and come to rest
// paused.
TEST_F(PlayerWindowUi, AnMp4OfOneFrameOpensPausedOnIt)
{
    const auto clip = fixtures::FfmpegClip({"-f", "lavfi", "-i", "testsrc2=size=160x120:rate=25", "-frames:v", "1",
                                            "-c:v", "libx264", "-pix_fmt", "yuv420p", "-metadata",
                                            "creation_time=2021-05-06T07:08:09Z"},
                                           "mp4");
    ASSERT_TRUE(clip);
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        OpenPath(dlg, *clip);
        ASSERT_NE(PlayerAs<CMP4PlayGraph>(dlg), nullptr);
        // The streamed text is evaluated only when the check fails, that is when there is a box,
        // so front() is not called on an empty list.
        EXPECT_TRUE(KobuRecordedMessageBoxes().empty()) << KobuRecordedMessageBoxes().front().text;
        EXPECT_TRUE(WaitFor([&] { return Paused(dlg); }, kSettle));
        // With a single frame there is no second position to seek to, so the slider's length is 0.
        EXPECT_EQ(dlg.m_sldSeek.m_nLength, 0);
        Click(dlg, IDC_PLAY);   // refused: it stays paused
        EXPECT_TRUE(Paused(dlg));
    }));
}
