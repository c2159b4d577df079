// Tools > Convert DV to and Tools > Extract Audio on DV files, driven through the main window: the
// proposed output, the graph run to its end, the report, and what ffmpeg and ffprobe read in the
// output; the refusals, a failing write and a cancel leave no output and the source unchanged.

#include "FileSizeLimit.h"
#include "PlayerSupport.h"

#include "core/videofile/VideoFile.h"
#include "core/window/ProgressWnd.h"
#include "fixtures/DvFileWriter.h"
#include "fixtures/Tools.h"
#include "resources/ResourceIds.h"

#include <algorithm>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <iterator>

namespace fs = std::filesystem;
using namespace playertest;

namespace {

// The MD5 of every video frame as ffmpeg reads it: the stored packets (copy) or the decoded
// pictures.
std::vector<std::string> FrameMd5(const fs::path& path, bool copy)
{
    // Only the first video stream is mapped, so differences in how the containers hold audio do
    // not reach the sums.
    std::vector<std::string> args{"ffmpeg", "-v", "error", "-i", path.string(), "-map", "0:v:0"};
    if (copy)
        args.insert(args.end(), {"-c", "copy"});
    // The framemd5 format prints one line for each frame, here to standard output, after header
    // lines that begin with '#'.
    args.insert(args.end(), {"-f", "framemd5", "-"});
    const auto r = fixtures::RunProgram(args);
    std::vector<std::string> sums;
    // The sum is the last comma-separated field. The space after the comma stays in front of it,
    // which does no harm because both sides of a comparison are cut the same way.
    for (const auto& line : fixtures::OutputLines(r.out))
        if (line[0] != '#')
            sums.push_back(line.substr(line.rfind(',') + 1));
    return sums;
}

// Gives the first audio stream as interleaved 16-bit stereo, so each sampling instant takes two
// elements of the result, left then right.
std::vector<int16_t> DecodedPcm(const fs::path& path)
{
    const auto r = fixtures::RunProgram(
        {"ffmpeg", "-v", "error", "-i", path.string(), "-map", "0:a:0", "-f", "s16le", "-ac", "2", "-"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    // Two bytes make one sample; a file that could not be decoded gives an empty vector besides
    // the failure above.
    std::vector<int16_t> samples(r.out.size() / 2);
    std::memcpy(samples.data(), r.out.data(), samples.size() * 2);
    return samples;
}

// The test recording in three containers. The case tables name one by pointer to member, since the
// paths are known only after SetUp has made the files.
struct Sources {
    fs::path raw, avi1, avi2;
};

// Three seconds of PAL DV with a start time code, as raw DV, and as AVI type 1 (with the camera's
// "Tdat" list) and type 2.
std::optional<Sources> MakeSources()
{
    // When either recording could not be made the result is empty, and the ASSERT in SetUp fails
    // the test.
    const auto raw = Make(Family::RawDv);
    const auto avi2 = Make(Family::DvAvi);
    if (!raw || !avi2)
        return std::nullopt;
    Sources s;
    // The names given to the copies decide the proposed outputs the tests expect: "tape" leads to
    // tape-conv.avi and "tape2" to tape2-conv.avi.
    s.raw = CopyOf(*raw, "tape");
    s.avi2 = CopyOf(*avi2, "tape2");
    s.avi1 = s.raw.parent_path() / "tape1.avi";
    fixtures::DvFileOptions options;
    options.container = fixtures::DvContainer::Avi1;
    // The reel name is a marker: the conversion test looks for REEL7 in the output's bytes to see
    // that the list was carried over.
    options.chunksAtEnd = {fixtures::TdatListChunk("01:02:03:04", "", "REEL7", "")};
    // The type 1 file is built from the raw file's own frames, so both hold the same pictures.
    const auto frames = fixtures::ReadDvFrames(s.raw, fixtures::DvSystem::Pal);
    if (!fixtures::WriteDvFile(s.avi1, fixtures::DvSystem::Pal, frames, options))
        return std::nullopt;
    return s;
}

class DvToolCommandsUi : public PlayerWindowUi {
protected:
    void SetUp() override
    {
        PlayerWindowUi::SetUp();
        // The sources and the checks of the outputs depend on these programs. After a skip or a
        // failed ASSERT here the test body is not run, so the tests use sources without checking
        // it.
        if (!fixtures::HaveProgram("ffmpeg") || !fixtures::HaveProgram("ffprobe"))
            GTEST_SKIP() << "ffmpeg and ffprobe are needed";
        sources = MakeSources();
        ASSERT_TRUE(sources);
    }
    std::optional<Sources> sources;
};

} // namespace

// Covers every ordered pair of the three containers. Each case starts the program anew, converts
// through the menu command, and then examines the output with the program's own reader and with
// ffmpeg.
TEST_F(DvToolCommandsUi, EachConversionWritesEveryFrameOfTheSourceIntoTheOtherType)
{
    struct Case {
        const char* name;
        fs::path Sources::*source;
        UINT command;
        const char* title;
        const char* proposed;
        int type;            // VideoFileType of the output
        // False for both conversions from type 2: its sound is in a separate stream and has to be
        // put into the DV frames, which changes their stored bytes but not their pictures.
        bool sameVideoPackets;
    };
    const Case cases[] = {
        {"type 1 to type 2", &Sources::avi1, ID_TOOLS_CONVERT_TYPE2, "Convert to AVI Type 2 file", "tape1-conv.avi", 2,
         true},
        {"type 2 to type 1", &Sources::avi2, ID_TOOLS_CONVERT_TYPE1, "Convert to AVI Type 1 file", "tape2-conv.avi", 1,
         false},
        {"raw to type 1", &Sources::raw, ID_TOOLS_CONVERT_TYPE1, "Convert to AVI Type 1 file", "tape-conv.avi", 1, true},
        {"raw to type 2", &Sources::raw, ID_TOOLS_CONVERT_TYPE2, "Convert to AVI Type 2 file", "tape-conv.avi", 2, true},
        {"type 1 to raw", &Sources::avi1, ID_TOOLS_CONVERT_RAWDV, "Convert to Raw DV file", "tape1-conv.dv", 3, true},
        {"type 2 to raw", &Sources::avi2, ID_TOOLS_CONVERT_RAWDV, "Convert to Raw DV file", "tape2-conv.dv", 3, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path source = (*sources).*c.source;
        // Kept to show after the run that the source was not touched.
        const std::string before = FileBytes(source);
        const fs::path output = source.parent_path() / c.proposed;
        // Two cases propose tape-conv.avi, and a file left there would bring up the overwrite
        // question instead of the conversion.
        fs::remove(output);
        ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
            OpenPath(dlg, source);
            ASSERT_TRUE(WaitFor([&] { return dlg.GraphReady(); }, kSettle));
            // Drops what opening the file recorded, so that the single box and the single dialog
            // counted below belong to the command.
            KobuClearUiTestRecords();
            // Queued before the command is sent, because the file dialog opens while the command
            // is handled.
            KobuQueueFileDialogAnswer({output.string()});
            SendCommand(dlg, c.command);
            const auto boxes = WaitForReport(dlg);
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, "Conversion complete.");
            EXPECT_EQ(boxes[0].caption, "KOBU Pro 7");
            EXPECT_EQ(boxes[0].style, UINT(MB_ICONINFORMATION));
            const auto dialogs = KobuRecordedFileDialogs();
            ASSERT_EQ(dialogs.size(), 1u);
            EXPECT_EQ(dialogs[0].title, c.title);
            EXPECT_EQ(dialogs[0].fileName, c.proposed);
            // The report must come with everything put away: the progress timer stopped and each
            // tool slot empty.
            EXPECT_EQ(dlg.m_nProgressTimer, 0u);
            for (const auto& tool : dlg.m_tools)
                EXPECT_FALSE(tool);
        }));
        EXPECT_EQ(FileBytes(source), before);

        CVideoFile converted;
        int32_t type = 0;
        // The type is what the program's own reader finds in the file, independent of the name or
        // the command.
        ASSERT_TRUE(converted.Open(output.string().c_str(), false, nullptr, &type));
        EXPECT_EQ(type, c.type);
        const auto probe = fixtures::RunProgram({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name",
                                                 "-of", "csv=p=0", output.string()});
        EXPECT_EQ(probe.exitCode, 0) << probe.err;
        EXPECT_NE(probe.out.find("dvvideo"), std::string::npos);
        // Every picture survives; where no audio is rebuilt, every stored frame byte for byte.
        const auto pictures = FrameMd5(source, false);
        // Three seconds of PAL at 25 frames a second make 75. The count guards the next
        // comparison, which two empty lists would also pass.
        EXPECT_EQ(pictures.size(), 75u);
        EXPECT_EQ(FrameMd5(output, false), pictures);
        if (c.sameVideoPackets) {
            EXPECT_EQ(FrameMd5(output, true), FrameMd5(source, true));
        }
        const std::string written = FileBytes(output);
        // Raw DV is a plain run of frames with no room for a list, so only the AVI output is
        // searched.
        if (c.source == &Sources::avi1 && c.type != 3) {
            EXPECT_NE(written.find("REEL7"), std::string::npos) << "the camera's Tdat list was copied";
        }
        // A raw source has no Tdat list to copy, so the time code found in the output was taken
        // from the recording itself.
        if (c.source == &Sources::raw) {
            ASSERT_NE(converted.GetTdatTimecode(), nullptr);
            EXPECT_STREQ(converted.GetTdatTimecode(), "01:02:03:04");
        }
        converted.Close();
        fs::remove(output);
    }
}

// Compares the extracted WAV with ffmpeg's decoding of the source, shifted to the first marked
// frame.
TEST_F(DvToolCommandsUi, ExtractAudioWritesTheDecodedSoundOfTheWholeFileOrOfTheMarks)
{
    struct Case {
        const char* name;
        // Frame numbers of the marks, with -1 for a mark that is not set.
        int64_t in, out;
        int64_t firstFrame, frames;   // what the WAV holds
    };
    // The Out frame is included: 10 to 29 gives 20 frames, and 0 to 24 gives 25.
    const Case cases[] = {
        {"the whole file", -1, -1, 0, 75},
        {"In and Out marks", 10, 29, 10, 20},
        {"an Out mark alone starts at frame 0", -1, 24, 0, 25},
    };
    const auto reference = DecodedPcm(sources->avi2);
    // At 48,000 samples a second and 25 frames a second a frame holds 1,920 samples for each of
    // two channels, so 75 frames give 288,000 values.
    ASSERT_EQ(reference.size(), size_t(75 * 1920 * 2));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path output = sources->avi2.parent_path() / "tape2.wav";
        fs::remove(output);
        ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
            OpenPath(dlg, sources->avi2);
            ASSERT_TRUE(WaitFor([&] { return dlg.GraphReady(); }, kSettle));
            // The marks are set once the file is open, directly in the dialog, in place of a
            // user's marking.
            dlg.m_nMarkIn = c.in;
            dlg.m_nMarkOut = c.out;
            KobuClearUiTestRecords();
            KobuQueueFileDialogAnswer({output.string()});
            SendCommand(dlg, ID_TOOLS_EXTRACT_AUDIO);
            const auto boxes = WaitForReport(dlg);
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, "Audio extraction complete.");
            const auto dialogs = KobuRecordedFileDialogs();
            ASSERT_EQ(dialogs.size(), 1u);
            EXPECT_EQ(dialogs[0].title, "Extract audio to WAV file");
            EXPECT_EQ(dialogs[0].fileName, "tape2.wav");
        }));
        const auto pcm = DecodedPcm(output);
        const size_t perFrame = 1920 * 2;
        // Has to stop the test on a wrong length, because the loop below reads the reference at an
        // index taken from pcm.
        ASSERT_EQ(pcm.size(), size_t(c.frames) * perFrame);
        size_t off = 0;
        // Counts the values that differ by more than one step, which leaves room for rounding
        // between two decoders. With the In mark at 10, value 0 is compared with reference value
        // 38,400.
        for (size_t i = 0; i < pcm.size(); ++i)
            off += std::abs(pcm[i] - reference[size_t(c.firstFrame) * perFrame + i]) > 1;
        EXPECT_EQ(off, 0u);
    }
}

// All the failures run in one session of the main window, so each must also leave the program fit
// for the next command.
TEST_F(DvToolCommandsUi, RefusalsAFailingWriteAndACancelLeaveNoOutput)
{
    const fs::path dir = sources->avi2.parent_path();
    const fs::path silent = dir / "silent.avi";
    // The video packets are copied and the audio stream is left out, which gives a file that opens
    // and plays but has nothing to extract.
    ASSERT_EQ(fixtures::RunProgram({"ffmpeg", "-v", "error", "-y", "-i", sources->raw.string(), "-an", "-c:v", "copy",
                                    silent.string()})
                  .exitCode,
              0);
    const std::string before = FileBytes(sources->avi2);

    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        // No audio stream.
        OpenPath(dlg, silent);
        ASSERT_TRUE(WaitFor([&] { return dlg.GraphReady(); }, kSettle));
        KobuClearUiTestRecords();
        KobuQueueFileDialogAnswer({(dir / "silent.wav").string()});
        SendCommand(dlg, ID_TOOLS_EXTRACT_AUDIO);
        // Read at once, without waiting for a report: the refusal is given while the command is
        // handled.
        auto boxes = KobuRecordedMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "The source file does not have an audio stream");
        EXPECT_EQ(boxes[0].caption, "Error!");
        EXPECT_FALSE(fs::exists(dir / "silent.wav"));

        OpenPath(dlg, sources->avi2);
        ASSERT_TRUE(WaitFor([&] { return dlg.GraphReady(); }, kSettle));

        // An existing output kept when the user says No; the open file itself is never an output.
        const fs::path existing = dir / "tape2-conv.dv";
        // The temporary stream closes at the end of the statement, so the text is on disk before
        // the command looks for the file.
        std::ofstream(existing) << "keep";
        KobuClearUiTestRecords();
        KobuQueueFileDialogAnswer({existing.string()});
        KobuQueueMessageBoxAnswer(IDNO);
        SendCommand(dlg, ID_TOOLS_CONVERT_RAWDV);
        boxes = KobuRecordedMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "The output file already exists        \n\nDo you wish to overwrite it ?");
        EXPECT_EQ(boxes[0].caption, "File Exists");
        EXPECT_EQ(boxes[0].style, UINT(MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2));
        EXPECT_EQ(FileBytes(existing), "keep");
        KobuClearUiTestRecords();
        // The source is offered as its own output. No answer is queued, as an error box is
        // expected and not the overwrite question.
        KobuQueueFileDialogAnswer({sources->avi2.string()});
        SendCommand(dlg, ID_TOOLS_CONVERT_RAWDV);
        boxes = KobuRecordedMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "Error!");

        // A write that fails half way (the file size limit stands in for a full disk): the
        // failure is told and the half file removed.
        const fs::path tooLong = dir / "too-long.avi";
        KobuClearUiTestRecords();
        KobuQueueFileDialogAnswer({tooLong.string()});
        {
            // 2 << 20 is 2,097,152 bytes. A PAL DV frame takes 144,000, so the limit is met after
            // about 14 of the 75 frames. The block keeps the limit until the report has come,
            // since writing goes on after SendCommand returns.
            FileSizeLimit limit(2 << 20);
            SendCommand(dlg, ID_TOOLS_CONVERT_TYPE1);
            boxes = WaitForReport(dlg);
        }
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "Error!");
        // Only the beginning is compared, as the text goes on with the reason.
        EXPECT_EQ(boxes[0].text.rfind("Failed while converting AVI file", 0), 0u) << boxes[0].text;
        EXPECT_FALSE(fs::exists(tooLong));
        EXPECT_EQ(dlg.m_pProgressWnd, nullptr);

        // Cancel in the progress window, each kind of tool.
        for (UINT command : {UINT(ID_TOOLS_CONVERT_TYPE1), UINT(ID_TOOLS_CONVERT_RAWDV), UINT(ID_TOOLS_EXTRACT_AUDIO)}) {
            SCOPED_TRACE(command);
            // Both conversions use cancel.out, so the second also depends on the first having
            // removed its file.
            const fs::path output = dir / (command == ID_TOOLS_EXTRACT_AUDIO ? "cancel.wav" : "cancel.out");
            KobuClearUiTestRecords();
            KobuQueueFileDialogAnswer({output.string()});
            SendCommand(dlg, command);
            // The progress window must be there as soon as the command returns. If it is not, the
            // failure shows the text of the box that came instead.
            ASSERT_NE(dlg.m_pProgressWnd, nullptr)
                << (KobuRecordedMessageBoxes().empty() ? "" : KobuRecordedMessageBoxes()[0].text);
            // Sets the flag the progress timer looks at and then sends the timer message directly,
            // so the cancel is handled before SendMessage returns and does not depend on the next
            // tick.
            dlg.m_pProgressWnd->m_bCancelled = 1;
            dlg.SendMessage(WM_TIMER, kProgressTimerId, 0);
            boxes = KobuRecordedMessageBoxes();
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, "Operation Cancelled");
            EXPECT_FALSE(fs::exists(output));
            EXPECT_EQ(dlg.m_pProgressWnd, nullptr);
            // The graph's last events find the slot empty.
            PumpFor(300);
            // Still one box after the wait: an event arriving late must not add a second report to
            // the cancelled one.
            EXPECT_EQ(KobuRecordedMessageBoxes().size(), 1u);
        }
    }));
    EXPECT_EQ(FileBytes(sources->avi2), before);
}

// A DV AVI whose first frame's chunk says a size of 0 (its index and data whole), as an interrupted
// write leaves it: ffprobe reads the other 74 frames, the conversions say where the file is damaged,
// and leave no file.
TEST_F(DvToolCommandsUi, AConversionOfAFileWithAFrameItCannotReadFailsWithTheReasonAndLeavesNothing)
{
    struct Case {
        const char* name;
        fs::path Sources::*source;
        // The id of the video chunks differs with the type: 00dc in the type 2 file, 00__ in the
        // type 1 file.
        const char* chunkId;
        UINT command;
        const char* output;
        const char* failure;
    };
    const Case cases[] = {
        {"type 2 to raw", &Sources::avi2, "00dc", ID_TOOLS_CONVERT_RAWDV, "damaged-conv.dv",
         "Failed while converting AVI to Raw DV file"},
        {"type 2 to type 1", &Sources::avi2, "00dc", ID_TOOLS_CONVERT_TYPE1, "damaged-conv.avi",
         "Failed while converting AVI file"},
        {"type 1 to type 2", &Sources::avi1, "00__", ID_TOOLS_CONVERT_TYPE2, "damaged-conv.avi",
         "Failed while converting AVI file"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Holds the source file's full path, not a folder; the folder is taken from it with
        // parent_path() below.
        const fs::path dir = (*sources).*c.source;
        const fs::path damaged = dir.parent_path() / "damaged.avi";
        // Overwrites the damaged file of the previous case, which is left in the folder.
        fs::copy_file((*sources).*c.source, damaged, fs::copy_options::overwrite_existing);
        // The list holds chunk positions counted from 0, so {0} empties the first frame alone.
        ASSERT_TRUE(fixtures::EmptyAviChunkSizes(damaged, c.chunkId, {0}));
        const auto probe = fixtures::RunProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                                 "-show_entries", "stream=nb_read_frames", "-of", "csv=p=0",
                                                 damaged.string()});
        // One frame of the 75 is lost to ffprobe and the others still read, which shows that the
        // damage is limited to that chunk.
        EXPECT_EQ(std::atoi(probe.out.c_str()), 74) << probe.err;
        const std::string before = FileBytes(damaged);
        // The last two cases name the same output, so the third meets no overwrite question only
        // because the second left no file.
        const fs::path output = damaged.parent_path() / c.output;
        ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
            OpenPath(dlg, damaged);
            ASSERT_TRUE(WaitFor([&] { return dlg.GraphReady(); }, kSettle));
            KobuClearUiTestRecords();
            KobuQueueFileDialogAnswer({output.string()});
            SendCommand(dlg, c.command);
            const auto boxes = WaitForReport(dlg);
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].caption, "Error!");
            EXPECT_EQ(boxes[0].style, UINT(MB_ICONERROR));
            // The message counts frames from 1, so the chunk at position 0 is reported as frame 1
            // of 75.
            EXPECT_EQ(boxes[0].text, std::string(c.failure) +
                                         "\nFrame 1 of 75 could not be read: the file is damaged there.\n\n"
                                         "The file is damaged or its format is not valid.");
            for (const auto& tool : dlg.m_tools)
                EXPECT_FALSE(tool);
        }));
        // Checked after the window has closed: no part of an output remains, and the damaged
        // source is byte for byte as before.
        EXPECT_FALSE(fs::exists(output));
        EXPECT_EQ(FileBytes(damaged), before);
    }
}
