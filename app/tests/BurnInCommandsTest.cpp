// Tools > Burn-In Time Stamp and Burn-In Metadata and Tools > Direct File Processing on the DV
// families, driven through the main window with the sheet, dialogs and boxes answered: what ffprobe
// and ffmpeg read in the output, the boxes of the refusals, and a failing write, a cancel and a
// read-only file that leave no output and the source as it was.

#include "BurnInSupport.h"
#include "FileSizeLimit.h"

#include "core/window/ProgressWnd.h"
#include "dv/DVPlayerGraph.h"
#include "resources/OptBurnIds.h"
#include "resources/ResourceIds.h"
#include "ui/Prsht.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <fstream>

namespace fs = std::filesystem;
using namespace playertest;
using namespace burnintest;

namespace {

// The MD5 of every decoded picture.
std::vector<std::string> PictureMd5(const fs::path& path)
{
    // Comparing decoded pictures instead of file bytes keeps container differences out of the
    // result. If ffmpeg prints nothing, the list is empty.
    const auto r = fixtures::RunProgram(
        {"ffmpeg", "-v", "error", "-i", path.string(), "-map", "0:v:0", "-f", "framemd5", "-"});
    std::vector<std::string> sums;
    // Header lines start with '#'. On the others the sum is the last comma-separated field; the
    // blank after the comma stays in it, which does no harm because sums are compared with one
    // another.
    for (const auto& line : fixtures::OutputLines(r.out))
        if (!line.empty() && line[0] != '#')
            sums.push_back(line.substr(line.rfind(',') + 1));
    return sums;
}

// Gives each test its own DV AVI copy, so that the commands which write into the open file have
// something they may change.
class BurnInCommandsUi : public BurnInUi {
protected:
    void SetUp() override
    {
        BurnInUi::SetUp();
        // A skip in the base SetUp returns from that function alone, so it has to be looked at
        // here before any file is made.
        if (IsSkipped())
            return;
        const auto avi = Make(Family::DvAvi);
        ASSERT_TRUE(avi);
        source = CopyOf(*avi, "holiday");
    }
    // Still empty if SetUp skipped or failed, but then the test body does not run either.
    fs::path source;
};

} // namespace

TEST_F(BurnInCommandsUi, EachCommandBurnsEveryFrameIntoANewFileOfTheFamilysType)
{
    struct Case {
        const char* name;
        Family family;
        UINT command;
        const char* caption;
        const char* suffix;
    };
    const Case cases[] = {
        {"DV AVI metadata", Family::DvAvi, ID_TOOLS_BURNIN_METADATA, "Confirm Settings for Burn-in", "-burn.avi"},
        {"DV AVI time stamp", Family::DvAvi, ID_TOOLS_BURNIN_TIMESTAMP, "Confirm Settings for Time Stamping",
         "-burn.avi"},
        {"DV in MOV metadata", Family::DvMov, ID_TOOLS_BURNIN_METADATA, "Confirm Settings for Burn-in", "-burn.mov"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto made = Make(c.family);
        // A missing file is accepted just for a family that comes from the samples folder; for
        // another one the ASSERT ends the test.
        if (!made) {
            ASSERT_TRUE(FromSamples(c.family));
            std::printf("%s skipped: samples folder absent\n", c.name);
            continue;
        }
        const fs::path input = CopyOf(*made, c.family == Family::DvMov ? "camera" : "holiday");
        const std::string before = FileBytes(input);
        const fs::path output = input.parent_path() / (input.stem().string() + c.suffix);
        // With no file at the output path, a question about overwriting cannot join the boxes
        // counted below.
        fs::remove(output);
        // A known selection, read again after the run to see whether the time stamp command
        // changed it.
        SetOption("BurnItem", 0x31);
        ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
            ASSERT_TRUE(OpenAndSettle(dlg, input));
            // Cleared after the file is open, so that the counts below belong to the command
            // alone.
            KobuClearUiTestRecords();
            std::string caption;
            // The answers are prepared before the command, because the sheet and the file dialog
            // come up while SendCommand is still running.
            ConfirmSheet(&caption);
            KobuQueueFileDialogAnswer({output.string()});
            SendCommand(dlg, c.command);
            EXPECT_EQ(caption, c.caption);
            const auto boxes = WaitForReport(dlg);
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, "Burn-in complete.");
            EXPECT_EQ(boxes[0].style, UINT(MB_ICONINFORMATION));
            const auto dialogs = KobuRecordedFileDialogs();
            ASSERT_EQ(dialogs.size(), 1u);
            EXPECT_EQ(dialogs[0].title, "Burn-in metadata to output file");
            EXPECT_EQ(dialogs[0].fileName, output.filename().string());
            // Besides the report, the run must have been taken down: the progress timer stopped
            // and the tool slots empty.
            EXPECT_EQ(dlg.m_nProgressTimer, 0u);
            for (const auto& tool : dlg.m_tools)
                EXPECT_FALSE(tool);
            // The time stamp draws its own items: the user's selection is kept.
            EXPECT_EQ(dlg.m_options.BurnItem, 0x31);
            EXPECT_TRUE(dlg.GraphOpen());
        }));
        EXPECT_EQ(FileBytes(input), before);
        const auto probe = fixtures::RunProgram({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name",
                                                 "-of", "csv=p=0", output.string()});
        EXPECT_EQ(probe.exitCode, 0) << probe.err;
        EXPECT_NE(probe.out.find("dvvideo"), std::string::npos);
        const auto original = PictureMd5(input);
        const auto burned = PictureMd5(output);
        // The loop below indexes both lists with one counter, so differing lengths have to stop
        // the test here.
        ASSERT_EQ(burned.size(), original.size());
        size_t changed = 0;
        for (size_t i = 0; i < burned.size(); ++i)
            changed += burned[i] != original[i];
        EXPECT_EQ(changed, burned.size()) << "every picture carries the burn-in";
        const std::string shot = KobuScreenshotPath(std::string("burnin-") +
                                                    (c.family == Family::DvMov ? "dvmov" : "dvavi") +
                                                    (c.command == ID_TOOLS_BURNIN_TIMESTAMP ? "-timestamp" : "") +
                                                    ".png");
        // Keeps the first burned picture as a screenshot to look at; its outcome takes no part in
        // the test.
        fixtures::RunProgram({"ffmpeg", "-v", "error", "-y", "-i", output.string(), "-frames:v", "1", shot});
        fs::remove(output);
    }
}

TEST_F(BurnInCommandsUi, TheMarksLimitTheBurnInAndTheRestIsCopiedAsItIs)
{
    const fs::path output = source.parent_path() / "holiday-burn.avi";
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        ASSERT_TRUE(OpenAndSettle(dlg, source));
        // The marks are frame numbers counted from 0 and both belong to the range, so 10 to 29
        // burns 20 frames.
        dlg.m_nMarkIn = 10;
        dlg.m_nMarkOut = 29;
        const auto boxes = BurnFromMenu(dlg, ID_TOOLS_BURNIN_TIMESTAMP, output);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Burn-in complete.");
    }));
    const auto original = PictureMd5(source);
    const auto burned = PictureMd5(output);
    ASSERT_EQ(burned.size(), original.size());
    // Both sides are truth values: frames 10 and 29 must differ from the source, while 9 and 30
    // must decode to the same picture as before.
    for (size_t i = 0; i < burned.size(); ++i)
        EXPECT_EQ(burned[i] != original[i], i >= 10 && i <= 29) << "frame " << i;
}

TEST_F(BurnInCommandsUi, DirectFileProcessingBurnsIntoTheOpenFileAndPlaysItAgain)
{
    const std::string before = FileBytes(source);
    const auto original = PictureMd5(source);
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        ASSERT_TRUE(OpenAndSettle(dlg, source));

        // Anything but Yes to the warning.
        KobuClearUiTestRecords();
        // Declining gives two boxes, the warning and the cancel notice, and the file must be the
        // same byte for byte.
        KobuQueueMessageBoxAnswer(IDNO);
        SendCommand(dlg, ID_DIRECT_BURNIN_METADATA);
        auto boxes = KobuRecordedMessageBoxes();
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[0].caption, "Make Direct Changes to Input File ?");
        // The menu name in the message holds a no-break space, so searching for it with a plain
        // space would find nothing.
        EXPECT_NE(boxes[0].text.find("use the menu Tools>Burn-In\u00A0Metadata which"), std::string::npos);
        EXPECT_EQ(boxes[0].style, UINT(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2));
        EXPECT_EQ(boxes[1].text, "Operation Cancelled");
        EXPECT_EQ(boxes[1].caption, "Cancelled");
        EXPECT_EQ(FileBytes(source), before);

        // The sheet cancelled: nothing.
        KobuClearUiTestRecords();
        // Yes passes the warning, but cancelling the sheet ends the command without a further
        // notice, hence one box and not two.
        KobuQueueMessageBoxAnswer(IDYES);
        CancelSheet();
        SendCommand(dlg, ID_DIRECT_BURNIN_TIMESTAMP);
        EXPECT_EQ(KobuRecordedMessageBoxes().size(), 1u);
        EXPECT_TRUE(dlg.GraphReady());

        KobuClearUiTestRecords();
        KobuQueueMessageBoxAnswer(IDYES);
        std::string caption;
        ConfirmSheet(&caption);
        SendCommand(dlg, ID_DIRECT_BURNIN_TIMESTAMP);
        EXPECT_EQ(caption, "Confirm Settings for Time Stamping");
        // The records were cleared before the warning, so box 0 is the warning and box 1 the
        // report.
        boxes = WaitForReport(dlg);
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_NE(boxes[0].text.find("Tools>Burn-In\u00A0Time\u00A0Stamp"), std::string::npos);
        EXPECT_EQ(boxes[1].text, "Burn-in complete.");
        // The player may need a while to open the file again after the report, so this waits
        // instead of checking once.
        EXPECT_TRUE(WaitFor([&] { return dlg.GraphReady(); }, kSettle)) << "the player is back";
        EXPECT_EQ(PlayerAs<CDVPlayerGraph>(dlg) != nullptr, true);
    }));
    const auto burned = PictureMd5(source);
    ASSERT_EQ(burned.size(), original.size());
    EXPECT_NE(burned, original);
    // The pictures have changed but the length has not: the burned frames take the place of the
    // old ones.
    EXPECT_EQ(fs::file_size(source), before.size());
}

TEST_F(BurnInCommandsUi, ACancelAFailingWriteAndAReadOnlyFileLeaveNoOutputAndTheSourceAsItWas)
{
    // The cancel steps below need a burn that is still running when they act, hence the long
    // source.
    const auto longAvi = MakeLongDvAvi();
    ASSERT_TRUE(longAvi);
    const fs::path input = CopyOf(*longAvi, "long");
    const fs::path dir = input.parent_path();
    const std::string before = FileBytes(input);
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        ASSERT_TRUE(OpenAndSettle(dlg, input));

        // Cancel in the progress window: a new file and in place.
        const fs::path cancelled = dir / "cancelled.avi";
        StartFromMenu(dlg, ID_TOOLS_BURNIN_METADATA, cancelled);
        ASSERT_NE(dlg.m_pProgressWnd, nullptr);
        // The flag and a timer message sent by hand take the place of a press on Cancel, so the
        // cancel is handled at this known point and not at some later tick.
        dlg.m_pProgressWnd->m_bCancelled = 1;
        dlg.SendMessage(WM_TIMER, kProgressTimerId, 0);
        auto boxes = KobuRecordedMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Operation Cancelled");
        EXPECT_FALSE(fs::exists(cancelled));
        // Pumping on lets late events of the cancelled run arrive; a second box would show that
        // one of them was still acted on.
        PumpFor(300);
        EXPECT_EQ(KobuRecordedMessageBoxes().size(), 1u) << "the engine's last events find the slot empty";

        KobuClearUiTestRecords();
        KobuQueueMessageBoxAnswer(IDYES);
        ConfirmSheet();
        SendCommand(dlg, ID_DIRECT_BURNIN_METADATA);
        ASSERT_NE(dlg.m_pProgressWnd, nullptr);
        dlg.m_pProgressWnd->m_bCancelled = 1;
        dlg.SendMessage(WM_TIMER, kProgressTimerId, 0);
        boxes = KobuRecordedMessageBoxes();
        // Box 0 is the warning. The report after it has a different text from the one for a
        // cancelled new file.
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[1].text, "Burn-in operation halted");
        EXPECT_TRUE(WaitFor([&] { return dlg.GraphReady(); }, kSettle)) << "the player is back";
        // This burn was aimed at the source itself, so after a cancel the bytes must be exactly
        // those from before.
        EXPECT_EQ(FileBytes(input), before);

        // A write that fails part way (the size limit stands in for a full disk).
        const fs::path tooLong = dir / "too-long.avi";
        KobuClearUiTestRecords();
        ConfirmSheet();
        KobuQueueFileDialogAnswer({tooLong.string()});
        {
            // The limit is 2 << 20, or 2097152 bytes, and lasts to the end of the block. It
            // therefore covers the wait for the report but not the steps that follow.
            FileSizeLimit limit(2 << 20);
            SendCommand(dlg, ID_TOOLS_BURNIN_TIMESTAMP);
            boxes = WaitForReport(dlg);
        }
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "Error!");
        EXPECT_EQ(boxes[0].text.rfind("Failed while burning-in AVI file", 0), 0u) << boxes[0].text;
        // The part written before the limit was reached must be gone as well.
        EXPECT_FALSE(fs::exists(tooLong));
        EXPECT_EQ(dlg.m_pProgressWnd, nullptr);

        // A file that cannot be written (root writes a read-only file: there, another program
        // holds it open for reading only): told, and the player plays it again.
        ASSERT_EQ(chmod(input.c_str(), 0444), 0);
        // FILE_SHARE_READ without write sharing refuses a later open for writing while the handle
        // lives. An ordinary user gets null here, which passes the check for INVALID_HANDLE_VALUE
        // and later skips CloseHandle.
        HANDLE holder = geteuid() == 0 ? CreateFile(input.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                                                    OPEN_EXISTING, 0, nullptr)
                                       : nullptr;
        ASSERT_NE(holder, INVALID_HANDLE_VALUE);
        KobuClearUiTestRecords();
        KobuQueueMessageBoxAnswer(IDYES);
        ConfirmSheet();
        SendCommand(dlg, ID_DIRECT_BURNIN_TIMESTAMP);
        // The refusal comes before SendCommand returns, so the boxes are read at once without
        // waiting for a report.
        boxes = KobuRecordedMessageBoxes();
        ASSERT_EQ(boxes.size(), 2u);
        EXPECT_EQ(boxes[1].text.rfind("Unable to Write to input file", 0), 0u) << boxes[1].text;
        EXPECT_TRUE(WaitFor([&] { return dlg.GraphReady(); }, kSettle));
        if (holder)
            CloseHandle(holder);
        // Write permission comes back here, so the refusal in the next step cannot be caused by
        // the file mode.
        chmod(input.c_str(), 0644);

        // The open file itself is never the output.
        StartFromMenu(dlg, ID_TOOLS_BURNIN_METADATA, input);
        boxes = KobuRecordedMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "Error!");
    }));
    // Five commands have ended without success by now, two of them aimed at this file directly,
    // and none may have changed a byte.
    EXPECT_EQ(FileBytes(input), before);
}

TEST_F(BurnInCommandsUi, TheChecksStopBeforeAnythingIsWritten)
{
    const fs::path dir = source.parent_path();
    const fs::path output = dir / "holiday-burn.avi";
    const fs::path notImage = dir / "logo.png";
    // The name says picture but the content is plain text, so the file exists and still cannot be
    // opened as an image.
    std::ofstream(notImage) << "not a picture";
    struct Case {
        const char* name;
        std::function<void(TestMainDlg&)> setUp;
        UINT answer;   // to the box, 0 for none
        const char* caption;
        const char* text;
    };
    // A row with a null text compares the caption alone. The last row needs an answer, because its
    // box asks a question, while the other two just tell.
    const Case cases[] = {
        {"no logo file", [](TestMainDlg& dlg) {
             dlg.m_options.BurnLogoIFlag = true;
             dlg.m_options.BurnLogoPath = "";
         },
         0, "No logo image file name",
         "The \"Logo image\" item is selected for burn-in, but a \"Logo image file\" has not yet been provided.\r\n\r\n"
         "If you wish to include a logo image in the burn-in, you must select your own logo image file in "
         "Tools>Options>Burn-In>Appearance"},
        {"a logo that is no picture", [&](TestMainDlg& dlg) {
             dlg.m_options.BurnLogoIFlag = true;
             dlg.m_options.BurnLogoPath = notImage.string().c_str();
         },
         0, "Error opening logo image file", nullptr},
        {"adjusted date answered No", [](TestMainDlg& dlg) {
             dlg.m_options.MsTAdj = true;
             dlg.m_options.MsTAdjHo = 2;
         },
         IDNO, "Recording Date and Time is adjusted", nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
            ASSERT_TRUE(OpenAndSettle(dlg, source));
            // The options are changed after the file is open and before the command is sent, so
            // the command meets them in this state.
            c.setUp(dlg);
            KobuClearUiTestRecords();
            // With the sheet confirmed and a file name ready, a check that failed to stop the
            // command would let the burn start, and the output file would give it away.
            ConfirmSheet();
            KobuQueueFileDialogAnswer({output.string()});
            if (c.answer)
                KobuQueueMessageBoxAnswer(c.answer);
            SendCommand(dlg, ID_TOOLS_BURNIN_TIMESTAMP);
            const auto boxes = KobuRecordedMessageBoxes();
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].caption, c.caption);
            if (c.text) {
                EXPECT_EQ(boxes[0].text, c.text);
            }
            EXPECT_EQ(dlg.m_pProgressWnd, nullptr);
            for (const auto& tool : dlg.m_tools)
                EXPECT_FALSE(tool);
            EXPECT_TRUE(dlg.GraphReady());
        }));
        EXPECT_FALSE(fs::exists(output));
    }
}

TEST_F(BurnInCommandsUi, TheSheetOfATimeStampCommandIsInItsTimeStampModeAndKnowsTheFile)
{
    struct Case {
        const char* name;
        Family family;
        UINT command;
        bool direct;      // answered Yes to the warning first
        bool timeStamp;   // the pages show the time-stamp note and draw the date and time only
        bool dv;          // "Frame type (not DV)" is off, "Audio (DV only)" usable
    };
    const Case cases[] = {
        {"dv time stamp", Family::DvAvi, ID_TOOLS_BURNIN_TIMESTAMP, false, true, true},
        {"dv new time stamp", Family::DvAvi, ID_TOOLS_BURNIN_NEW_TIMESTAMP, false, true, true},
        {"dv metadata", Family::DvAvi, ID_TOOLS_BURNIN_METADATA, false, false, true},
        {"dv direct time stamp", Family::DvAvi, ID_DIRECT_BURNIN_TIMESTAMP, true, true, true},
        {"dv direct metadata", Family::DvAvi, ID_DIRECT_BURNIN_METADATA, true, false, true},
        {"avchd time stamp", Family::Avchd, ID_TOOLS_BURNIN_TIMESTAMP, false, true, false},
        {"avchd metadata", Family::Avchd, ID_TOOLS_BURNIN_METADATA, false, false, false},
    };
    // Sets the 16 low bits, so an item that shows up unticked is down to the time stamp mode and
    // not to the stored selection.
    SetOption("BurnItem", 0xFFFF);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto made = Make(c.family);
        ASSERT_TRUE(made);
        const fs::path input = CopyOf(*made, std::string("mode-") + (c.family == Family::DvAvi ? "dv" : "avchd"));
        // Filled in while the sheet is open and compared after the run. If the sheet never comes
        // up, shown stays false and the ASSERT stops before the other values are judged.
        struct Seen {
            bool shown = false, note = false, recTimeEnabled = false, recTimeChecked = false, timecodeChecked = false;
            bool frameTypeEnabled = false, audioEnabled = false;
        } seen;
        std::string shot = std::string("burnin-sheet-") + c.name + ".png";
        std::replace(shot.begin(), shot.end(), ' ', '-');
        ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
            ASSERT_TRUE(OpenAndSettle(dlg, input));
            KobuClearUiTestRecords();
            if (c.direct)
                KobuQueueMessageBoxAnswer(IDYES);
            // Reads the controls before pressing Cancel, since the page goes away with the sheet.
            // The results go out by reference because seen outlives the run.
            const auto look = [&seen, shot](HWND sheet) {
                KobuUiPump();
                // The item controls belong to the current page, while the Cancel button belongs to
                // the sheet around it, hence the two different parents given to GetDlgItem.
                HWND page = PropSheet_GetCurrentPageHwnd(sheet);
                const auto item = [page](int id) { return GetDlgItem(page, id); };
                seen.shown = page != nullptr;
                seen.note = IsWindowVisible(item(IDC_BURN_STAMP_NOTE));
                seen.recTimeEnabled = IsWindowEnabled(item(IDC_BURN_ITEM_REC_TIME));
                seen.recTimeChecked = IsDlgButtonChecked(page, IDC_BURN_ITEM_REC_TIME) == BST_CHECKED;
                seen.timecodeChecked = IsDlgButtonChecked(page, IDC_BURN_ITEM_TIMECODE) == BST_CHECKED;
                seen.frameTypeEnabled = IsWindowEnabled(item(IDC_BURN_ITEM_FRAME_TYPE));
                seen.audioEnabled = IsWindowEnabled(item(IDC_BURN_ITEM_AUDIO));
                KobuSaveWindowScreenshot(sheet, KobuScreenshotPath(shot));
                KobuTestClick(GetDlgItem(sheet, IDCANCEL));
            };
            // This command asks for a date before it shows the sheet. The hook for the sheet is
            // therefore set from inside the hook for the date dialog, just before OK lets the
            // command go on.
            if (c.command == ID_TOOLS_BURNIN_NEW_TIMESTAMP)
                KobuOnNextModal([look](HWND date) {
                    KobuOnNextModal(look);
                    KobuUiPump();
                    KobuTestClick(GetDlgItem(date, IDOK));
                });
            else
                KobuOnNextModal(look);
            SendCommand(dlg, c.command);
        }));
        ASSERT_TRUE(seen.shown);
        EXPECT_EQ(seen.note, c.timeStamp);
        // In time stamp mode the recording time is ticked but greyed, so it cannot be switched
        // off; otherwise it is ticked and free to change.
        EXPECT_EQ(seen.recTimeEnabled, !c.timeStamp);
        EXPECT_TRUE(seen.recTimeChecked);
        EXPECT_EQ(seen.timecodeChecked, !c.timeStamp);
        // Frame type needs a source that is not DV and no time stamp mode, which of the seven rows
        // holds just for "avchd metadata". Audio needs DV instead, so it is usable for "dv
        // metadata" and "dv direct metadata".
        EXPECT_EQ(seen.frameTypeEnabled, !c.dv && !c.timeStamp);
        EXPECT_EQ(seen.audioEnabled, c.dv && !c.timeStamp);
        // Cancelled: the stored selection stays.
        EXPECT_EQ(app->GetProfileInt("Options", "BurnItem", 0), 0xFFFFu);
    }
}

TEST_F(BurnInCommandsUi, ASourceCutShortBurnsTheFramesItHoldsAndOneCutWhileBurningFails)
{
    const auto longAvi = MakeLongDvAvi();
    ASSERT_TRUE(longAvi);
    const fs::path dir = fixtures::ScratchDir("burnin-cut");
    const fs::path cut = dir / "capture.avi";
    {
        std::string bytes = FileBytes(*longAvi);
        // Keeps the first three fifths, so a file of 10 MB would become 6 MB. The headers at the
        // front are untouched and still describe the longer recording.
        bytes.resize(bytes.size() * 3 / 5);
        std::ofstream(cut, std::ios::binary) << bytes;
    }
    const auto held = PictureMd5(cut);
    // A lower bound on what ffmpeg can still decode; without it, a cut that left no pictures would
    // let the comparison of counts below pass with 0 on both sides.
    ASSERT_GT(held.size(), 25u);
    const fs::path output = dir / "capture-burn.avi";
    fs::remove(output);
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        ASSERT_TRUE(OpenAndSettle(dlg, cut));
        const auto boxes = BurnFromMenu(dlg, ID_TOOLS_BURNIN_TIMESTAMP, output);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Burn-in complete.");
    }));
    EXPECT_EQ(PictureMd5(output).size(), held.size());

    // Cut while the engine reads it: the failure is told and nothing is left.
    const fs::path input = CopyOf(*longAvi, "cut-later");
    const fs::path failed = input.parent_path() / "cut-later-burn.avi";
    fs::remove(failed);
    // Taken before the cut, because both the new length and the final check are a fifth of the
    // original size.
    const auto size = fs::file_size(input);
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        ASSERT_TRUE(OpenAndSettle(dlg, input));
        StartFromMenu(dlg, ID_TOOLS_BURNIN_METADATA, failed);
        // The progress window shows that the burn has started, so the cut on the next line meets
        // an engine already at work and not a file that is yet to be opened.
        ASSERT_NE(dlg.m_pProgressWnd, nullptr);
        fs::resize_file(input, size / 5);
        const auto boxes = WaitForReport(dlg);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "Error!") << boxes[0].text;
        // The report has the same opening words as for a write that hits the size limit, so the
        // start of the text does not tell the two causes apart.
        EXPECT_EQ(boxes[0].text.rfind("Failed while burning-in AVI file", 0), 0u) << boxes[0].text;
        EXPECT_EQ(dlg.m_pProgressWnd, nullptr);
        for (const auto& tool : dlg.m_tools)
            EXPECT_FALSE(tool);
    }));
    EXPECT_FALSE(fs::exists(failed));
    EXPECT_EQ(fs::file_size(input), size / 5) << "nothing written to the source";
}
