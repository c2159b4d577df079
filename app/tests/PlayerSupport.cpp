/*
 * Makes small recordings of each camera format for the player tests and drives the main window
 * through messages, as a user would. The makers write clips into scratch folders or fetch a
 * sample, and give an empty optional when there is none; several keep their result in a static, so
 * later tests in the same process share one file. The driving helpers send a command or scroll
 * message, then pump the UI until the window's flags and the graph's state agree. A test that
 * changes a recording should work on a copy from CopyOf, since the shared file serves others too.
 */
#include "PlayerSupport.h"

#include "core/testsupport/DvTestSupport.h"
#include "fixtures/AvchdClipWriter.h"
#include "fixtures/DvFileWriter.h"
#include "fixtures/FileContents.h"
#include "fixtures/HdvClipWriter.h"
#include "fixtures/Mp4BoxWriter.h"
#include "fixtures/PsWriter.h"
#include "fixtures/Tools.h"
#include "resources/ResourceIds.h"
#include "ui/CommCtrl.h"

#include "avchd/AVCPlayGraph.h"
#include "dv/DVPlayerGraph.h"
#include "hdv/M2TPlayGraph.h"
#include "mp4/MP4PlayGraph.h"
#include "mpegps/PSPlayGraph.h"

#include <QThread>

#include <chrono>
#include <fstream>
#include <iterator>
#include <map>
#include <utility>

namespace fs = std::filesystem;

namespace playertest {

namespace {

// 1080i H.264 with AC-3 and the camera's table, groups of twelve pictures at 29.97 fps.
std::optional<fs::path> WriteAvchd(int groups, const std::string& folder)
{
    fixtures::AvchdClipPlan plan;
    plan.frames = 24;
    // The plan holds 24 pictures, two groups, and is repeated: 8 groups give 4 repeats, or 96
    // pictures. The division drops a remainder, so 5 groups give 48 pictures, the same as 4.
    plan.repeat = groups / 2;
    plan.mdpm = fixtures::DefaultCameraTable();
    const fs::path path = fixtures::ScratchDir(folder) / "00001.MTS";
    std::string error;
    const auto clip = fixtures::WriteAvchdClip(plan, path, &error);
    EXPECT_TRUE(clip) << error;
    return clip ? std::optional<fs::path>(clip->path) : std::nullopt;
}

std::optional<fs::path> MakeAvchd()
{
    // The static keeps a failure as well: after one, later calls return nothing without trying
    // again.
    static std::optional<fs::path> made = WriteAvchd(8, "player-avchd");   // 96 pictures: 3.2 s
    return made;
}

// MPEG-2 with MPEG audio and the camera's packs: 1440x1080 at 25 fps, or 1280x720 at 50 fps, 3.2 s.
// (groups of fifteen and twelve pictures; 0: the whole 3.2 s)
std::optional<fs::path> MakeHdv(fixtures::HdvFormat format, int groups = 0, const std::string& folder = {})
{
    const bool hd720 = format == fixtures::HdvFormat::Hdv720p;
    fixtures::HdvClipPlan plan;
    plan.format = format;
    plan.rateNum = hd720 ? 50 : 25;
    plan.gop = hd720 ? 12 : 15;
    // Without a group count the length is fixed at 3.2 s: 160 pictures at 50 fps or 80 at 25. With
    // one, 2 groups make 24 pictures in 720p and 30 in 1080i.
    plan.frames = groups > 0 ? groups * plan.gop : hd720 ? 160 : 80;
    // The camera table depends on the rate, so it is made after rateNum is set.
    plan.camera = fixtures::DefaultHdvCameraTable(plan.rateNum, plan.rateDen);
    // Each clip is named tape.m2t, so the folder has to tell them apart; otherwise one format
    // would overwrite the other.
    const fs::path path =
        fixtures::ScratchDir(!folder.empty() ? folder : hd720 ? "player-hdv720" : "player-hdv1080") / "tape.m2t";
    std::string error;
    const auto clip = fixtures::WriteHdvClip(plan, path, &error);
    EXPECT_TRUE(clip) << error;
    return clip ? std::optional<fs::path>(clip->path) : std::nullopt;
}

// A program stream of groups of fifteen pictures at 25 fps, with a camera record before each.
std::optional<fs::path> WritePs(double seconds, const std::string& folder)
{
    fixtures::PsClipPlan plan;
    plan.seconds = seconds;
    std::string error;
    const auto clip = fixtures::PsClip(plan, &error);
    EXPECT_TRUE(clip) << error;
    if (!clip)
        return std::optional<fs::path>();
    const fs::path path = fixtures::ScratchDir(folder) / "clip.MPG";
    // Every group gets a record, and its second is the group's number, so a test can tell from the
    // record which group is being played.
    const auto records = [](int gop) -> std::optional<fixtures::AriRecordValues> {
        fixtures::AriRecordValues v;
        v.second = gop;
        return v;
    };
    if (!fixtures::SaveBytes(path, fixtures::InsertCameraRecords(fixtures::LoadBytes(*clip), records)))
        return std::optional<fs::path>();
    return std::optional<fs::path>(path);
}

std::optional<fs::path> MakePs()
{
    static std::optional<fs::path> made = WritePs(3, "player-ps");
    return made;
}

// H.264 with B pictures and AAC, 25 fps, with a recording time in the movie header.
std::optional<fs::path> MakeMp4(const std::string& duration = "4")
{
    std::string error;
    const auto clip = fixtures::FfmpegClip(
        {"-f", "lavfi", "-i", "testsrc2=size=640x360:rate=25:duration=" + duration, "-f", "lavfi", "-i",
         "sine=frequency=440:sample_rate=48000:duration=" + duration, "-c:v", "libx264", "-pix_fmt", "yuv420p", "-preset",
         "veryfast", "-g", "12", "-bf", "2", "-c:a", "aac", "-b:a", "64k", "-metadata",
         "creation_time=2021-05-06T07:08:09Z"},
        "mp4", &error);
    EXPECT_TRUE(clip) << error;
    return clip;
}

std::optional<fs::path> SampleOrNothing(const char* name)
{
    // A missing sample is no test failure here, unlike a clip that could not be written; the
    // caller decides what to do without it.
    const fs::path path = fixtures::SamplePath(name);
    return !path.empty() && fs::exists(path) ? std::optional<fs::path>(path) : std::nullopt;
}

} // namespace

std::optional<fs::path> MakeLongDvAvi()
{
    const auto raw = fixtures::FfmpegDvClip(fixtures::DvSystem::Pal, 8.0, "2021-05-06T07:08:09Z", "01:02:03:04");
    return raw ? fixtures::FfmpegDvAvi(*raw) : std::nullopt;
}

std::optional<fs::path> Make(Family family)
{
    switch (family) {
    case Family::RawDv:
        return fixtures::FfmpegDvClip(fixtures::DvSystem::Pal, 3.0, "2021-05-06T07:08:09Z", "01:02:03:04");
    case Family::DvAvi:
        // The AVI is wrapped around the same raw DV clip that Family::RawDv gives, so both hold
        // the same recording.
        if (const auto raw = Make(Family::RawDv))
            return fixtures::FfmpegDvAvi(*raw);
        return std::nullopt;
    case Family::Hdv1080: {
        static const std::optional<fs::path> made = MakeHdv(fixtures::HdvFormat::Hdv1080i);
        return made;
    }
    case Family::Hdv720: {
        static const std::optional<fs::path> made = MakeHdv(fixtures::HdvFormat::Hdv720p);
        return made;
    }
    case Family::Avchd: return MakeAvchd();
    case Family::MpegPs: return MakePs();
    case Family::Mp4: return MakeMp4();
    case Family::DvMov: return SampleOrNothing("dv-ntsc-in-mov-15frames.mov");
    }
    return std::nullopt;
}

std::optional<fs::path> MakeShort(Family family, int groups)
{
    // Results are kept by family and group count, failures included. Raw DV and the DV sample
    // ignore the count, but are still stored once for each count asked for.
    static std::map<std::pair<Family, int>, std::optional<fs::path>> made;
    const auto key = std::make_pair(family, groups);
    if (const auto found = made.find(key); found != made.end())
        return found->second;
    // Family and count are both in the folder's name, so short clips of different lengths never
    // replace each other or the full-length ones.
    const std::string folder = "player-short-" + std::to_string(int(family)) + "-" + std::to_string(groups);
    std::optional<fs::path> clip;
    switch (family) {
    case Family::RawDv:
        clip = fixtures::FfmpegDvClip(fixtures::DvSystem::Pal, 1.0, "2021-05-06T07:08:09Z", "01:02:03:04");
        break;
    case Family::DvAvi:
        if (const auto raw = MakeShort(Family::RawDv, groups))
            clip = fixtures::FfmpegDvAvi(*raw);
        break;
    case Family::Hdv1080: clip = MakeHdv(fixtures::HdvFormat::Hdv1080i, groups, folder); break;
    case Family::Hdv720: clip = MakeHdv(fixtures::HdvFormat::Hdv720p, groups, folder); break;
    case Family::Avchd: clip = WriteAvchd(groups, folder); break;
    // A group is fifteen pictures at 25 fps, 0.6 s: 2 groups ask for 1.2 s.
    case Family::MpegPs: clip = WritePs(groups * 0.6, folder); break;
    // Twelve pictures a group at 25 fps: 2 groups ask for 0.96 s. The 25.0 keeps the division from
    // being cut to whole seconds.
    case Family::Mp4: clip = MakeMp4(std::to_string(groups * 12 / 25.0)); break;
    case Family::DvMov: clip = Make(family); break;
    }
    made[key] = clip;
    return clip;
}

// Each entry of scenes is a frame count. With {3, 2} the first three frames carry 10 and minute 0,
// the next two 11 and minute 1; the frame number n starts again at 0 in each scene, so the jump
// marks the scene change.
fs::path DvScenesRecording(const fs::path& dir, const std::string& name, const std::vector<int>& scenes)
{
    dvtest::Frames frames;
    for (size_t s = 0; s < scenes.size(); ++s)
        for (int n = 0; n < scenes[s]; ++n)
            frames.push_back(fixtures::MakeDvFrame(fixtures::RecordingFrame(
                fixtures::DvSystem::Pal, n, {int(10 + s), 0, 0, 0, false}, 2004, 7, 1, 12, int(s), 0)));
    return dvtest::Write(dir, name, fixtures::DvSystem::Pal, frames, dvtest::Options(fixtures::DvContainer::Avi2));
}

fs::path CopyOf(const fs::path& recording, const std::string& name)
{
    const fs::path dir = fixtures::ScratchDir("player-copies-" + name);
    const fs::path copy = dir / (name + recording.extension().string());
    // Without overwrite_existing, a copy left by an earlier run would make copy_file throw.
    fs::copy_file(recording, copy, fs::copy_options::overwrite_existing);
    return copy;
}

void SendCommand(TestMainDlg& dlg, UINT id) { dlg.SendMessage(WM_COMMAND, MAKEWPARAM(id, 0), 0); }

std::vector<KobuMessageBox> WaitForReport(TestMainDlg& dlg)
{
    // A message box alone is not enough: the progress window must be gone too. The wait's result
    // is dropped, so after a timeout the list may be empty and the caller has to check it.
    WaitFor([&] { return !KobuRecordedMessageBoxes().empty() && !dlg.m_pProgressWnd; }, kToTheEnd);
    return KobuRecordedMessageBoxes();
}

std::string FileBytes(const fs::path& path)
{
    return fixtures::FileContents(path);
}

bool WaitFor(const std::function<bool()>& condition, int milliseconds)
{
    const auto end = std::chrono::steady_clock::now() + std::chrono::milliseconds(milliseconds);
    for (;;) {
        // Pumping comes before the check, so the condition sees the effect of messages already
        // queued. It is checked at least once, even with 0 ms, and once more after the last sleep
        // before the time limit counts.
        KobuUiPump();
        if (condition())
            return true;
        if (std::chrono::steady_clock::now() >= end)
            return false;
        QThread::msleep(5);
    }
}

void PumpFor(int milliseconds)
{
    WaitFor([] { return false; }, milliseconds);
}

void OpenPath(TestMainDlg& dlg, const fs::path& path)
{
    // The message carries a bare pointer into this string. SendMessage returns after the handler
    // has run, so the string outlives its use; a posted message would not allow that.
    const std::string text = path.string();
    dlg.SendMessage(WM_OPEN_PATH, 0, reinterpret_cast<LPARAM>(text.c_str()));
}

void Click(TestMainDlg& dlg, int controlId)
{
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(controlId, BN_CLICKED), reinterpret_cast<LPARAM>(dlg.GetDlgItem(controlId)->GetSafeHwnd()));
}

void DragSeekTo(TestMainDlg& dlg, int trackPosition)
{
    const HWND slider = dlg.m_sldSeek.GetSafeHwnd();
    // Setting the position sends no notification, so the scroll messages of a drag are sent by
    // hand. The message holds the position in 16 bits: 70000 would arrive as 4464, while the
    // slider itself keeps the full value.
    dlg.m_sldSeek.SetPos(trackPosition);
    dlg.SendMessage(WM_HSCROLL, MAKEWPARAM(TB_THUMBTRACK, trackPosition), reinterpret_cast<LPARAM>(slider));
    // Pumping between the two messages gives the window time to act on the tracking before the
    // drag ends.
    PumpFor(300);
    dlg.SendMessage(WM_HSCROLL, MAKEWPARAM(TB_ENDTRACK, 0), reinterpret_cast<LPARAM>(slider));
}

namespace {

bool GraphState(TestMainDlg& dlg, OAFilterState wanted)
{
    // The start value is no valid state, and a graph whose state cannot be read matches none.
    OAFilterState state = -1;
    return dlg.ReadGraphState(&state) && state == wanted;
}

} // namespace

bool Paused(TestMainDlg& dlg)
{
    // The window's flags, both buttons and the graph must agree, so a button that changed ahead of
    // the graph does not count as paused.
    return !dlg.m_bPlaying && dlg.m_bGraphReady && dlg.m_btnPause.m_bChecked && !dlg.m_btnPlay.m_bChecked &&
           GraphState(dlg, State_Paused);
}

bool MarkBetween(TestMainDlg& dlg, int inTrack, int outTrack)
{
    Click(dlg, IDC_PAUSE);
    if (!WaitFor([&] { return Paused(dlg); }, kSettle))
        return false;
    const std::pair<int, UINT> marks[] = {{inTrack, ID_PLAY_MARK_IN}, {outTrack, ID_PLAY_MARK_OUT}};
    for (const auto& [track, command] : marks) {
        // Each mark is set at the current position, so the seek has to settle in the paused state
        // first; the extra pumping lets the picture follow before the command is sent.
        DragSeekTo(dlg, track);
        if (!WaitFor([&] { return Paused(dlg); }, kSettle))
            return false;
        PumpFor(200);
        SendCommand(dlg, command);
    }
    return dlg.MarksSet();
}

int64_t ReaderPosition(TestMainDlg& dlg)
{
    // Stays -1 when none of these players is open. DV and MP4 report a frame, the others their own
    // position, so compare values from the same kind of player only.
    int64_t position = -1;
    if (auto* dv = PlayerAs<CDVPlayerGraph>(dlg))
        dv->GetCurrentFrame(&position);
    else if (auto* hdv = PlayerAs<CM2TPlayGraph>(dlg))
        hdv->GetCurrentPosition(&position);
    else if (auto* avchd = PlayerAs<CAVCPlayGraph>(dlg))
        avchd->GetCurrentPosition(&position);
    else if (auto* ps = PlayerAs<CPSPlayGraph>(dlg))
        ps->GetCurrentPosition(&position);
    else if (auto* mp4 = PlayerAs<CMP4PlayGraph>(dlg))
        mp4->GetFramePosition(&position);
    return position;
}

int64_t AvchdPanelTime(TestMainDlg& dlg)
{
    int64_t time = -1;
    // An AVCHD file must be open, since the player pointer is used without a check.
    PlayerAs<CAVCPlayGraph>(dlg)->GetCurrentMetadata(&time, nullptr, nullptr, nullptr);
    return time;
}

bool Running(TestMainDlg& dlg)
{
    return dlg.m_bPlaying && dlg.m_btnPlay.m_bChecked && GraphState(dlg, State_Running);
}

void PlayerWindowUi::SetUp()
{
    MainWindowTest::SetUp();
    card = std::make_shared<FakeSoundCard>();
    // Replaces the mixer list after the base set-up, so tests do not depend on the machine's sound
    // hardware. A derived fixture can call this first and then set its own list.
    KobuSetMixerDevicesForTesting(std::vector<std::shared_ptr<KobuMixerDevice>>{card});
}

bool PlayerWindowUi::Run(const std::function<void(TestMainDlg&)>& steps)
{
    return MainWindowTest::Run([&](TestMainDlg& dlg) {
        // A failed ASSERT inside the steps returns from that lambda only, so the file is still
        // closed afterwards.
        steps(dlg);
        dlg.OnFileClose();
    });
}

std::optional<fs::path> TurnedCopy(const fs::path& clip, int degrees)
{
    std::string bytes = fixtures::FileContents(clip);
    const size_t type = bytes.find("tkhd");
    // The search gives the first track header, so later tracks keep their matrix. Four size bytes
    // stand before the type; a hit nearer the start cannot be a box.
    if (type == std::string::npos || type < 4)
        return std::nullopt;
    // The matrix follows the times, the track id, the duration, the layer, group and volume.
    const size_t matrix = type + 4 + (bytes[type + 4] == 1 ? 52 : 40);
    // Values are written high byte first, in place: 65536 becomes 00 01 00 00. The length does not
    // change, so the box sizes and offsets in the file still hold.
    size_t at = matrix;
    for (int32_t v : fixtures::RotationMatrix(degrees))
        for (int shift = 24; shift >= 0; shift -= 8)
            bytes[at++] = char(uint32_t(v) >> shift);
    const fs::path copy = fixtures::ScratchDir("player-turned") / ("turned-" + std::to_string(degrees) + clip.extension().string());
    std::ofstream(copy, std::ios::binary) << bytes;
    return copy;
}

} // namespace playertest
