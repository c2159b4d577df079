// Tools > Modify DV Metadata and Direct File Processing > Modify DV Metadata driven through the main
// window: the page confirmed, the new time code read back by ffprobe and the new recording date by
// exiftool; the date taken from the file name; a cancel of a new file leaves no "-mod.avi"; a cancel
// or failure in place leaves the original byte for byte and playing again.

#include "FileSizeLimit.h"
#include "PlayerSupport.h"

#include "core/window/ProgressWnd.h"
#include "dv/DVModifyJob.h"
#include "fixtures/StepGate.h"
#include "fixtures/Tools.h"
#include "resources/ResourceIds.h"
#include "ui/UiTest.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstring>
#include <memory>

namespace fs = std::filesystem;
using namespace playertest;

namespace {

// The DV frames of the file as they are stored (ffmpeg's DV muxer would write packs of its own).
fs::path Frames(const fs::path& avi)
{
    const fs::path raw = avi.parent_path() / (avi.stem().string() + "-frames.dv");
    fixtures::RunProgram(
        {"ffmpeg", "-v", "error", "-y", "-i", avi.string(), "-map", "0:v", "-c", "copy", "-f", "rawvideo", raw.string()});
    return raw;
}

// The time code of the first frame as ffprobe reads it.
std::string FfprobeTimecode(const fs::path& avi)
{
    const auto r = fixtures::RunProgram(
        {"ffprobe", "-v", "error", "-show_entries", "format_tags=timecode", "-of", "csv=p=0", Frames(avi).string()});
    const auto lines = fixtures::OutputLines(r.out);
    return lines.empty() ? std::string() : lines[0];
}

// The recording date of the first frame as exiftool reads it.
std::string ExiftoolDate(const fs::path& avi)
{
    const auto r = fixtures::RunProgram({"exiftool", "-s3", "-DateTimeOriginal", Frames(avi).string()});
    const auto lines = fixtures::OutputLines(r.out);
    return lines.empty() ? std::string() : lines[0];
}

int64_t ProbedFrames(const fs::path& file)
{
    const auto r = fixtures::RunProgram({"ffprobe", "-v", "error", "-count_packets", "-select_streams", "v:0",
                                         "-show_entries", "stream=nb_read_packets", "-of", "csv=p=0", file.string()});
    return r.exitCode == 0 ? std::atoll(r.out.c_str()) : -1;
}

class ModifyCommandUi : public PlayerWindowUi {
protected:
    // Opens the recording, sets the changes, answers the sheet with OK and the save dialog (for a
    // new file) and chooses the command.
    void StartModify(TestMainDlg& dlg, const fs::path& recording, UINT command, const fs::path& output,
                     const std::function<void(COptionValues&)>& changes)
    {
        OpenPath(dlg, recording);
        ASSERT_TRUE(WaitFor([&] { return dlg.GraphReady(); }, kSettle));
        KobuClearUiTestRecords();
        changes(dlg.m_options);
        if (command == ID_DIRECT_MODIFY_DV_METADATA)
            KobuQueueMessageBoxAnswer(IDYES);
        KobuOnNextModal([](HWND sheet) { KobuTestClick(GetDlgItem(sheet, IDOK)); });
        if (!output.empty())
            KobuQueueFileDialogAnswer({output.string()});
        SendCommand(dlg, command);
    }
};

void NewTimecodeAndDate(COptionValues& o)
{
    o.ModTcEnable = true;
    o.ModTcMode = 1;
    o.ModTcHours = 5;
    o.ModTcMinutes = 6;
    o.ModTcSeconds = 7;
    o.ModTcFrames = 8;
    o.ModDtEnable = true;
    o.ModDtMode = 1;
    o.ModDtYears = 10;
    o.ModDtMonths = 3;
    o.ModDtDays = 4;
    o.ModDtHours = 5;
    o.ModDtMinutes = 6;
    o.ModDtSeconds = 7;
}

} // namespace

TEST_F(ModifyCommandUi, ANewFileAndTheOpenFileGetTheNewTimecodeAndDate)
{
    const auto made = Make(Family::DvAvi);
    ASSERT_TRUE(made);
    for (UINT command : {UINT(ID_TOOLS_MODIFY_DV_METADATA), UINT(ID_DIRECT_MODIFY_DV_METADATA)}) {
        const bool inPlace = command == ID_DIRECT_MODIFY_DV_METADATA;
        SCOPED_TRACE(inPlace ? "in place" : "new file");
        const fs::path recording = CopyOf(*made, inPlace ? "direct" : "source");
        const std::string before = FileBytes(recording);
        const fs::path output = inPlace ? fs::path() : recording.parent_path() / "source-mod.avi";
        std::vector<KobuFileDialogRecord> dialogs;
        ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
            StartModify(dlg, recording, command, output, NewTimecodeAndDate);
            const auto boxes = WaitForReport(dlg);
            ASSERT_FALSE(boxes.empty());
            EXPECT_EQ(boxes.back().text, "Metadata modification complete.");
            dialogs = KobuRecordedFileDialogs();
            // The open file plays again after a rewrite in place.
            EXPECT_TRUE(WaitFor([&] { return dlg.GraphReady(); }, kSettle));
        }));
        const fs::path result = inPlace ? recording : output;
        EXPECT_EQ(FfprobeTimecode(result), "05:06:07:08");
        EXPECT_EQ(ExiftoolDate(result), "2010:03:04 05:06:07");
        EXPECT_EQ(ProbedFrames(result), 75);
        if (inPlace) {
            EXPECT_NE(FileBytes(recording), before);
        } else {
            ASSERT_EQ(dialogs.size(), 1u);
            EXPECT_EQ(dialogs[0].fileName, "source-mod.avi");
            EXPECT_EQ(FileBytes(recording), before);
        }
    }
}

TEST_F(ModifyCommandUi, TheStartDateComesFromTheFileNameOrTheNameIsRefused)
{
    const auto made = Make(Family::DvAvi);
    ASSERT_TRUE(made);
    auto fromName = [](COptionValues& o) {
        o.ModDtEnable = true;
        o.ModDtMode = 3;
    };
    const fs::path dated = CopyOf(*made, "Holiday 11-07-23 14.05.09");
    const fs::path output = dated.parent_path() / "named-mod.avi";
    const fs::path undated = CopyOf(*made, "Clip 11-13-23");
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        StartModify(dlg, dated, ID_TOOLS_MODIFY_DV_METADATA, output, fromName);
        auto boxes = WaitForReport(dlg);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Metadata modification complete.");

        StartModify(dlg, undated, ID_TOOLS_MODIFY_DV_METADATA, undated.parent_path() / "refused-mod.avi", fromName);
        boxes = KobuRecordedMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "File name does not end with a recognized date/time format of\r\n\"yy-mm-dd "
                                 "hh.mm.ss\" or \"yy-mm-dd\"\r\n\r\nClip 11-13-23.avi");
        EXPECT_EQ(dlg.m_pProgressWnd, nullptr);
    }));
    EXPECT_EQ(ExiftoolDate(output), "2011:07:23 14:05:09");
    EXPECT_FALSE(fs::exists(undated.parent_path() / "refused-mod.avi"));
}

TEST_F(ModifyCommandUi, ACancelLeavesNoNewFileAndTheOpenFileAsItWas)
{
    const auto made = Make(Family::DvAvi);
    ASSERT_TRUE(made);
    for (UINT command : {UINT(ID_TOOLS_MODIFY_DV_METADATA), UINT(ID_DIRECT_MODIFY_DV_METADATA)}) {
        const bool inPlace = command == ID_DIRECT_MODIFY_DV_METADATA;
        SCOPED_TRACE(inPlace ? "in place" : "new file");
        const fs::path recording = CopyOf(*made, inPlace ? "cancel-direct" : "cancel-source");
        const std::string before = FileBytes(recording);
        const fs::path output = inPlace ? fs::path() : recording.parent_path() / "cancel-mod.avi";
        ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
            // The copy is under way when Cancel is pressed: the worker waits after its first frame
            // until the cancel has reached it.
            auto gate = std::make_shared<fixtures::StepGate>();
            dlg.m_modifyStep = [gate](const CDVModifyJob& job, int64_t step) {
                if (step == 1)
                    gate->Park([&job] { return job.StopTaken(); });
            };
            StartModify(dlg, recording, command, output, NewTimecodeAndDate);
            ASSERT_NE(dlg.m_pProgressWnd, nullptr);
            ASSERT_TRUE(WaitFor([&] { return gate->Parked(); }, kToTheEnd));
            ASSERT_TRUE(inPlace || fs::exists(output));
            KobuClearUiTestRecords();
            dlg.m_pProgressWnd->m_bCancelled = 1;
            dlg.SendMessage(WM_TIMER, kProgressTimerId, 0);
            const auto boxes = KobuRecordedMessageBoxes();
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, inPlace ? "Modification operation halted" : "Operation Cancelled");
            for (const auto& tool : dlg.m_tools)
                EXPECT_FALSE(tool);
            EXPECT_TRUE(WaitFor([&] { return dlg.GraphReady(); }, kSettle));
        }));
        if (!inPlace) {
            EXPECT_FALSE(fs::exists(output));
        }
        EXPECT_EQ(FileBytes(recording), before);
    }
}

TEST_F(ModifyCommandUi, AFailedWriteLeavesNoNewFileAndTheOpenFileAsItWas)
{
    const auto made = Make(Family::DvAvi);
    ASSERT_TRUE(made);
    for (UINT command : {UINT(ID_TOOLS_MODIFY_DV_METADATA), UINT(ID_DIRECT_MODIFY_DV_METADATA)}) {
        const bool inPlace = command == ID_DIRECT_MODIFY_DV_METADATA;
        SCOPED_TRACE(inPlace ? "in place" : "new file");
        const fs::path recording = CopyOf(*made, inPlace ? "full-direct" : "full-source");
        const std::string before = FileBytes(recording);
        const fs::path output = inPlace ? fs::path() : recording.parent_path() / "full-mod.avi";
        ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
            {
                // The file size limit stands in for a full disk.
                FileSizeLimit limit(200000);
                StartModify(dlg, recording, command, output, NewTimecodeAndDate);
                WaitFor([&] { return !dlg.m_pProgressWnd; }, kToTheEnd);
            }
            const auto boxes = KobuRecordedMessageBoxes();
            ASSERT_FALSE(boxes.empty());
            EXPECT_EQ(boxes.back().caption, "Error!");
            EXPECT_TRUE(WaitFor([&] { return dlg.GraphReady(); }, kSettle));
        }));
        if (!inPlace) {
            EXPECT_FALSE(fs::exists(output));
        }
        EXPECT_EQ(FileBytes(recording), before);
    }
}

// A file its user made read-only is not rewritten in place (by root neither), as the direct
// burn-in refuses it: told why, its bytes and mode unchanged, and it plays again.
TEST_F(ModifyCommandUi, InPlaceOnAReadOnlyFileIsRefused)
{
    const auto made = Make(Family::DvAvi);
    ASSERT_TRUE(made);
    const fs::path recording = CopyOf(*made, "readonly");
    const std::string before = FileBytes(recording);
    ASSERT_EQ(chmod(recording.c_str(), 0444), 0);
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        StartModify(dlg, recording, ID_DIRECT_MODIFY_DV_METADATA, fs::path(), NewTimecodeAndDate);
        const auto boxes = KobuRecordedMessageBoxes();
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[1].caption, "Error!");
        EXPECT_EQ(boxes[1].text, std::string("Unable to Write to input file\n\n") + std::strerror(EACCES));
        EXPECT_EQ(dlg.m_pProgressWnd, nullptr);
        EXPECT_TRUE(WaitFor([&] { return dlg.GraphReady(); }, kSettle));
    }));
    struct stat st {};
    ASSERT_EQ(stat(recording.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 07777, 0444u);
    chmod(recording.c_str(), 0644);
    EXPECT_EQ(FileBytes(recording), before);
}
