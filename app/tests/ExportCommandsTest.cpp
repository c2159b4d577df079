// Tools > Export Metadata, Export Subtitles and Export GPS Track driven through the main window on
// AVCHD, program-stream and MP4 recordings: the proposed name, the Export pages' settings, the
// report, and what ffprobe and xmllint read in the output; a cancel and a failing write leave no
// output and the recording unchanged.

#include "PlayerSupport.h"

#include "core/export/testsupport/ExportChecks.h"
#include "core/export/testsupport/ExportTestOwner.h"
#include "core/testsupport/HostileInputs.h"
#include "core/testsupport/UserMessageCheck.h"
#include "core/window/ProgressWnd.h"
#include "fixtures/Mp4BoxWriter.h"
#include "fixtures/Tools.h"
#include "resources/ResourceIds.h"

#include <csignal>

#include <sys/resource.h>

namespace fs = std::filesystem;
using namespace playertest;

namespace {

// Sent, not posted, so the handler has run when this returns. The answer for its file dialog must
// be queued beforehand.
void ExportCommand(TestMainDlg& dlg, UINT id) { dlg.SendMessage(WM_COMMAND, MAKEWPARAM(id, 0), 0); }

// Waits for a message box and for the progress window to be gone. Boxes from earlier steps must be
// cleared before the command, or an old one would count as the report. On a timeout it returns
// whatever was recorded, so callers check the number of boxes.
std::vector<KobuMessageBox> WaitForExportReport(TestMainDlg& dlg)
{
    WaitFor([&] { return !KobuRecordedMessageBoxes().empty() && !dlg.m_pProgressWnd; }, kToTheEnd);
    return KobuRecordedMessageBoxes();
}

// Holds the whole round trip of one successful open and export. The tests for cancelling and for
// hostile files drive the steps themselves, because they act between the command and the report or
// accept a recording that is refused.
class ExportCommandsUi : public PlayerWindowUi {
protected:
    // Exports the recording with the command into output; the report's boxes.
    std::vector<KobuMessageBox> Export(const fs::path& recording, UINT command, const fs::path& output,
                                       std::vector<KobuFileDialogRecord>* dialogs = nullptr)
    {
        // Stays empty if the recording never gets ready: the ASSERT below leaves only the lambda,
        // and the callers' check for exactly one box then fails.
        std::vector<KobuMessageBox> boxes;
        // A file left by an earlier run could otherwise pass for the output of this export.
        fs::remove(output);
        EXPECT_TRUE(Run([&](TestMainDlg& dlg) {
            OpenPath(dlg, recording);
            ASSERT_TRUE(WaitFor([&] { return dlg.GraphReady(); }, kSettle));
            KobuClearUiTestRecords();
            KobuQueueFileDialogAnswer({output.string()});
            ExportCommand(dlg, command);
            boxes = WaitForExportReport(dlg);
            // Assigned, not appended, so a caller can pass the same vector again and find the
            // latest dialog at index 0.
            if (dialogs)
                *dialogs = KobuRecordedFileDialogs();
        }));
        return boxes;
    }
};

} // namespace

TEST_F(ExportCommandsUi, EachFamilyWritesItsTableWithOneLinePerFrameAfterTheHeader)
{
    struct Case {
        const char* name;
        Family family;
        size_t frames;
    };
    const Case cases[] = {
        {"AVCHD", Family::Avchd, 96},
        {"program stream", Family::MpegPs, 75},
        {"MP4", Family::Mp4, 100},
        {"DV AVI", Family::DvAvi, 75},
        {"raw DV", Family::RawDv, 75},
        {"DV in MOV", Family::DvMov, 15},
        {"HDV 1080", Family::Hdv1080, 80},
        {"HDV 720p", Family::Hdv720, 160},
    };
    // "ExpOp" 0 asks for a line per frame and "ExpH" 1 for the header, so AVCHD's 96 frames must
    // give 97 lines.
    SetOption("ExpOp", 0);
    SetOption("ExpH", 1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto recording = Make(c.family);
        // Only a family taken from the shared samples may be absent. For the others a missing
        // recording is a failure, caught by the ASSERT below.
        if (!recording && FromSamples(c.family)) {
            std::printf("%s: the shared samples folder is absent; case skipped\n", c.name);
            continue;
        }
        ASSERT_TRUE(recording);
        const auto before = exporttest::TakeSnapshot(*recording);
        const fs::path output = fixtures::ScratchDir("export-table") / "table.csv";
        std::vector<KobuFileDialogRecord> dialogs;
        const auto boxes = Export(*recording, ID_TOOLS_EXPORT_METADATA, output, &dialogs);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Export complete.");
        EXPECT_EQ(boxes[0].style, UINT(MB_ICONINFORMATION));
        ASSERT_EQ(dialogs.size(), 1u);
        // The proposed name comes from the recording's stem, although the queued answer saves to
        // table.csv.
        EXPECT_EQ(dialogs[0].fileName, recording->stem().string() + ".csv");
        const auto lines = exporttest::TextLines(exporttest::ReadText(output));
        ASSERT_FALSE(lines.empty());
        EXPECT_EQ(lines.size(), c.frames + 1) << lines[0];
        EXPECT_EQ(exporttest::TakeSnapshot(*recording), before);
    }
}

TEST_F(ExportCommandsUi, SubtitlesAreReadByFfprobeAndTheGpsTrackIsValidGpx)
{
    const auto avchd = Make(Family::Avchd);
    ASSERT_TRUE(avchd);
    const fs::path dir = fixtures::ScratchDir("export-commands");

    std::vector<KobuFileDialogRecord> dialogs;
    auto boxes = Export(*avchd, ID_TOOLS_EXPORT_SUBTITLES, dir / "clip.srt", &dialogs);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Export complete.");
    EXPECT_EQ(dialogs.at(0).fileName, "00001.srt");
    std::string error;
    EXPECT_FALSE(exporttest::FfprobeCues(dir / "clip.srt", &error).empty()) << error;

    boxes = Export(*avchd, ID_TOOLS_EXPORT_GPS, dir / "clip.gpx", &dialogs);
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "Export complete.");
    EXPECT_EQ(dialogs.at(0).fileName, "00001.gpx");
    // A GPX file without a single point can still satisfy the schema, so gpsbabel must also find
    // points in it.
    EXPECT_EQ(exporttest::GpxSchemaErrors(dir / "clip.gpx"), "");
    EXPECT_FALSE(exporttest::GpsbabelPoints(dir / "clip.gpx", &error).empty()) << error;
}

TEST_F(ExportCommandsUi, DvRecordingsGiveTheirTimeCodeInTheTableAndSubtitlesFfprobeReads)
{
    SetOption("ExpOp", 0);
    // Without the header, lines[0] is the first frame and the line count equals the frame count.
    SetOption("ExpH", 0);
    const fs::path dir = fixtures::ScratchDir("export-dv");
    for (Family family : {Family::DvAvi, Family::RawDv}) {
        const auto recording = Make(family);
        ASSERT_TRUE(recording);
        SCOPED_TRACE(recording->string());
        auto boxes = Export(*recording, ID_TOOLS_EXPORT_METADATA, dir / "dv.csv");
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Export complete.");
        // ffmpeg wrote the time code 01:02:03:04 into the first frame; the progress is a time code too
        // unless "FPFrame" asks for frame numbers.
        const auto lines = exporttest::TextLines(exporttest::ReadText(dir / "dv.csv"));
        ASSERT_EQ(lines.size(), 75u);
        // Keeps the text before the second comma: the inner find gives the first comma and the
        // outer one searches on from there. "a,b,c" has commas at 1 and 3, so the result is "a,b".
        const auto firstCells = [](const std::string& line) { return line.substr(0, line.find(',', line.find(',') + 1)); };
        EXPECT_EQ(firstCells(lines[0]), "00:00:00:00,01:02:03:04") << lines[0];
        EXPECT_EQ(firstCells(lines[74]), "00:00:02:24,01:02:06:03") << lines[74];

        boxes = Export(*recording, ID_TOOLS_EXPORT_SUBTITLES, dir / "dv.srt");
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Export complete.");
        std::string error;
        const auto cues = exporttest::FfprobeCues(dir / "dv.srt", &error);
        ASSERT_FALSE(cues.empty()) << error;
        // 75 frames at 25 a second last 3.0 seconds, so the last cue must reach the end of the
        // recording; the tolerance is just over one frame.
        EXPECT_NEAR(cues.back().end, 3.0, 0.05);
    }
}

TEST_F(ExportCommandsUi, ACancelAndAFailingWriteLeaveNoOutput)
{
    const auto avchd = Make(Family::Avchd);
    ASSERT_TRUE(avchd);
    const auto before = exporttest::TakeSnapshot(*avchd);
    const fs::path dir = fixtures::ScratchDir("export-cancel");
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        OpenPath(dlg, *avchd);
        ASSERT_TRUE(WaitFor([&] { return dlg.GraphReady(); }, kSettle));

        KobuClearUiTestRecords();
        KobuQueueFileDialogAnswer({(dir / "cancel.csv").string()});
        ExportCommand(dlg, ID_TOOLS_EXPORT_METADATA);
        // The command returns while the export is still under way, which leaves room to cancel it.
        ASSERT_NE(dlg.m_pProgressWnd, nullptr);
        dlg.m_pProgressWnd->m_bCancelled = 1;
        // Sending the timer message directly makes the window act on the flag at once, so the
        // report can be checked without waiting.
        dlg.SendMessage(WM_TIMER, kProgressTimerId, 0);
        auto boxes = KobuRecordedMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "Operation Cancelled");
        EXPECT_FALSE(fs::exists(dir / "cancel.csv"));
        // No tool may stay behind after the cancel; the same window starts another export below.
        for (const auto& tool : dlg.m_tools)
            EXPECT_FALSE(tool);

        // The file size limit stands in for a full disk.
        KobuClearUiTestRecords();
        KobuQueueFileDialogAnswer({(dir / "full.csv").string()});
        rlimit saved{};
        getrlimit(RLIMIT_FSIZE, &saved);
        // Writing past the limit raises SIGXFSZ, which by default ends the process. Ignored, it
        // lets the write fail with an error that the exporter can report.
        const auto handler = signal(SIGXFSZ, SIG_IGN);
        rlimit limit = saved;
        // Only the soft limit is lowered, to 2000 bytes. The hard limit stays, so the saved value
        // can be put back without special rights.
        limit.rlim_cur = 2000;
        setrlimit(RLIMIT_FSIZE, &limit);
        ExportCommand(dlg, ID_TOOLS_EXPORT_METADATA);
        boxes = WaitForExportReport(dlg);
        // The limit holds for the whole process, so it is lifted before the first ASSERT; a
        // failing one would leave the lambda with the limit still in force.
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, handler);
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "Error!");
        // Finding the text at position 0 makes this a test of how the message starts; the rest may
        // vary.
        EXPECT_EQ(boxes[0].text.rfind("Failure while exporting", 0), 0u) << boxes[0].text;
        EXPECT_FALSE(fs::exists(dir / "full.csv"));
    }));
    EXPECT_EQ(exporttest::TakeSnapshot(*avchd), before);
}

// A phone's MP4 whose sample table claims far more entries than the file holds: the window refuses
// it or exports the table of what it holds; a refusal says why in words and leaves no output.
TEST_F(ExportCommandsUi, AHostileSampleTableCountEndsWithAReasonOrTheTableOfWhatTheFileHolds)
{
    std::string error;
    const auto valid = testsupport::PhoneMovie(&error);
    ASSERT_FALSE(valid.empty()) << error;
    SetOption("ExpOp", 0);
    const fs::path dir = fixtures::ScratchDir("export-hostile");
    for (const testsupport::SampleTableCount& count : testsupport::kSampleTableCounts) {
        SCOPED_TRACE(count.name);
        const auto bytes = testsupport::WithHostileCount(valid, count);
        ASSERT_FALSE(bytes.empty()) << "no " << count.box << " box";
        const fs::path source = dir / (std::string(count.name) + ".mp4");
        ASSERT_TRUE(fixtures::WriteBytes(source, bytes));
        const fs::path output = dir / (std::string(count.name) + ".csv");
        fs::remove(output);
        EXPECT_TRUE(Run([&](TestMainDlg& dlg) {
            // Cleared before the file is opened, unlike in Export, because here a box shown while
            // opening is itself a valid outcome: the refusal.
            KobuClearUiTestRecords();
            OpenPath(dlg, source);
            ASSERT_TRUE(WaitFor([&] { return dlg.GraphReady() || !KobuRecordedMessageBoxes().empty(); }, kSettle))
                << "neither opened nor refused";
            if (!dlg.GraphReady()) {
                // The wait ended on a recorded box and not on a ready graph, so there is a first
                // box to read.
                const auto boxes = KobuRecordedMessageBoxes();
                EXPECT_EQ(testsupport::UserMessageFault(boxes[0].text), "") << boxes[0].text;
                // Leaves only the lambda; the comparison of the source bytes below still runs for
                // a refused file.
                return;
            }
            // Drops anything shown while opening, so that the single box expected below belongs to
            // the export.
            KobuClearUiTestRecords();
            KobuQueueFileDialogAnswer({output.string()});
            ExportCommand(dlg, ID_TOOLS_EXPORT_METADATA);
            const auto boxes = WaitForExportReport(dlg);
            ASSERT_EQ(boxes.size(), 1u);
            // Both endings are accepted, but each must agree with the disk: a completed export has
            // its file, and any other report needs a proper message and no file.
            if (boxes[0].text == "Export complete.") {
                EXPECT_TRUE(fs::exists(output));
            } else {
                EXPECT_EQ(testsupport::UserMessageFault(boxes[0].text), "") << boxes[0].text;
                EXPECT_FALSE(fs::exists(output));
            }
        }));
        EXPECT_EQ(fixtures::ReadBytes(source), bytes) << "the source is never changed";
    }
}
