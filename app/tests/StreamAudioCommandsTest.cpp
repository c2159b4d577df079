// Tools > Extract Audio on HDV, AVCHD, program-stream and MP4/MOV recordings, driven through the
// main window: the output named by the sound's coding, the sound as ffmpeg reads it from the
// source (AC-3 and AAC frames as stored, MPEG audio decoded), the marked range as a shorter run of
// the same, and a cancel and a failing write leaving no output.

#include "FileSizeLimit.h"
#include "PlayerSupport.h"

#include "core/window/ProgressWnd.h"
#include "fixtures/Tools.h"
#include "resources/ResourceIds.h"

#include <algorithm>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;
using namespace playertest;

namespace {

// The source's first sound stream as ffmpeg copies it out in the format.
std::string CopiedSound(const fs::path& source, const char* format)
{
    const auto r = fixtures::RunProgram(
        {"ffmpeg", "-v", "error", "-i", source.string(), "-map", "0:a:0", "-c", "copy", "-f", format, "-"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

// The frames of an ADTS stream without their headers.
std::vector<std::string> AdtsPayloads(const std::string& adts)
{
    std::vector<std::string> frames;
    size_t at = 0;
    while (at + 7 <= adts.size()) {
        const auto* h = reinterpret_cast<const uint8_t*>(adts.data() + at);
        if (h[0] != 0xFF || (h[1] & 0xF0) != 0xF0)
            break;
        const size_t header = (h[1] & 1) ? 7 : 9;
        const size_t length = (size_t(h[3] & 3) << 11) | (size_t(h[4]) << 3) | (h[5] >> 5);
        if (length < header || at + length > adts.size())
            break;
        frames.push_back(adts.substr(at + header, length - header));
        at += length;
    }
    return frames;
}

// Where the run of frames starts in all, or -1 when it is no run of them.
long RunIn(const std::vector<std::string>& all, const std::vector<std::string>& run)
{
    if (run.empty() || run.size() > all.size())
        return -1;
    for (size_t k = 0; k + run.size() <= all.size(); ++k)
        if (std::equal(run.begin(), run.end(), all.begin() + long(k)))
            return long(k);
    return -1;
}

std::string WavData(const std::string& wav)
{
    const size_t at = wav.find("data");
    return at == std::string::npos ? std::string() : wav.substr(at + 8);
}

// ffmpeg's 16-bit decode of MPEG audio frames.
std::string DecodeMpegAudio(const std::string& frames, const fs::path& scratch)
{
    std::ofstream(scratch, std::ios::binary) << frames;
    const auto r = fixtures::RunProgram({"ffmpeg", "-v", "error", "-f", "mp3", "-i", scratch.string(), "-f", "s16le", "-"});
    EXPECT_EQ(r.exitCode, 0) << r.err;
    return r.out;
}

std::string ProbeSound(const fs::path& path)
{
    return fixtures::RunProgram({"ffprobe", "-v", "error", "-show_entries", "stream=codec_name", "-of", "csv=p=0",
                                 path.string()})
        .out;
}

enum class Coding { Ac3, Aac, MpegWav };

struct Case {
    const char* name;
    Family family;
    Coding coding;
    const char* extension;
    const char* title;
    const char* progress;   // the progress window's name of the source
};

const Case kCases[] = {
    {"HDV 1080", Family::Hdv1080, Coding::MpegWav, ".wav", "Extract audio to WAV file", "M2T"},
    {"HDV 720p", Family::Hdv720, Coding::MpegWav, ".wav", "Extract audio to WAV file", "M2T"},
    {"AVCHD", Family::Avchd, Coding::Ac3, ".ac3", "Extract audio to AC-3 file", "M2TS"},
    {"program stream", Family::MpegPs, Coding::Ac3, ".ac3", "Extract audio to AC-3 file", "PS"},
    {"MP4", Family::Mp4, Coding::Aac, ".aac", "Extract audio to AAC (ADTS) file", "MP4/MOV"},
};

// The texts of a window's children.
std::vector<std::string> ChildTexts(HWND window)
{
    std::vector<std::string> texts;
    EnumChildWindows(
        window,
        [](HWND child, LPARAM list) -> BOOL {
            char text[512] = {};
            ::GetWindowText(child, text, int(sizeof text));
            reinterpret_cast<std::vector<std::string>*>(list)->push_back(text);
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&texts));
    return texts;
}

// Checks the output against ffmpeg's reading of the source: the sound from where the reader
// starts (the first picture) to the end, or a shorter run of it for a marked range. The size of
// what was written, in the coding's units.
size_t CheckSound(const Case& c, const fs::path& source, const fs::path& output, bool whole)
{
    const std::string written = FileBytes(output);
    switch (c.coding) {
    case Coding::Ac3: {
        EXPECT_NE(ProbeSound(output).find("ac3"), std::string::npos);
        const std::string all = CopiedSound(source, "ac3");
        const size_t at = all.find(written);
        EXPECT_FALSE(written.empty());
        EXPECT_NE(at, std::string::npos) << "the AC-3 is not the stream's own bytes";
        if (whole && at != std::string::npos) {
            EXPECT_EQ(at + written.size(), all.size()) << "the sound stops before the end";
            EXPECT_LT(at, all.size() / 10) << "the sound starts late";
        }
        return written.size();
    }
    case Coding::Aac: {
        EXPECT_NE(ProbeSound(output).find("aac"), std::string::npos);
        const auto all = AdtsPayloads(CopiedSound(source, "adts"));
        const auto frames = AdtsPayloads(written);
        const long at = RunIn(all, frames);
        EXPECT_GE(at, 0) << "the AAC frames are not the stream's own";
        if (whole) {
            EXPECT_EQ(frames.size(), all.size());
        }
        return frames.size();
    }
    case Coding::MpegWav: {
        EXPECT_NE(ProbeSound(output).find("pcm_s16le"), std::string::npos);
        const std::string samples = WavData(written);
        const std::string frames = CopiedSound(source, "mp2");
        // Layer II at 48 kHz has no padding: every frame has the same size.
        static const int kRates[] = {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0};
        const size_t size = frames.size() >= 4 ? size_t(144 * kRates[(uint8_t(frames[2]) >> 4) & 15] * 1000 / 48000) : 0;
        const size_t perFrame = 1152 * 4, count = samples.size() / perFrame;
        EXPECT_GT(size, 0u);
        EXPECT_EQ(samples.size() % perFrame, 0u);
        if (size == 0 || count == 0)
            return 0;
        const size_t total = frames.size() / size;
        EXPECT_LE(count, total);
        if (whole && count <= total) {
            EXPECT_GE(count + 3, total) << "the sound starts late";
            const std::string decoded =
                DecodeMpegAudio(frames.substr((total - count) * size), output.parent_path() / "reference.mp2");
            EXPECT_TRUE(samples == decoded) << "the samples differ from ffmpeg's decode";
        }
        return count;
    }
    }
    return 0;
}

class StreamAudioCommandsUi : public PlayerWindowUi {
protected:
    void SetUp() override
    {
        PlayerWindowUi::SetUp();
        if (!fixtures::HaveProgram("ffmpeg") || !fixtures::HaveProgram("ffprobe"))
            GTEST_SKIP() << "ffmpeg and ffprobe are needed";
    }

    // Opens the source, marks the range from a quarter to three quarters of the slider when asked,
    // and extracts its sound into output; the report's boxes and the output dialog's proposal.
    void Extract(const fs::path& source, const fs::path& output, bool marks, std::vector<KobuMessageBox>* boxes,
                 std::vector<KobuFileDialogRecord>* dialogs)
    {
        ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
            OpenPath(dlg, source);
            ASSERT_TRUE(WaitFor([&] { return dlg.GraphReady(); }, kSettle));
            if (marks) {
                ASSERT_TRUE(MarkBetween(dlg, 16384, 49152));
            }
            KobuClearUiTestRecords();
            KobuQueueFileDialogAnswer({output.string()});
            SendCommand(dlg, ID_TOOLS_EXTRACT_AUDIO);
            *boxes = WaitForReport(dlg);
            *dialogs = KobuRecordedFileDialogs();
            EXPECT_EQ(dlg.m_nProgressTimer, 0u);
            for (const auto& tool : dlg.m_tools)
                EXPECT_FALSE(tool);
        }));
    }
};

} // namespace

TEST_F(StreamAudioCommandsUi, EachFamilysSoundIsWrittenAsStoredOrDecodedWholeOrWithinTheMarks)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto made = Make(c.family);
        ASSERT_TRUE(made);
        const fs::path source = CopyOf(*made, "sound");
        const std::string before = FileBytes(source);
        size_t whole = 0;
        for (bool marks : {false, true}) {
            SCOPED_TRACE(marks ? "marked" : "whole");
            const fs::path output = source.parent_path() / (std::string(marks ? "marked" : "whole") + c.extension);
            fs::remove(output);
            std::vector<KobuMessageBox> boxes;
            std::vector<KobuFileDialogRecord> dialogs;
            Extract(source, output, marks, &boxes, &dialogs);
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, "Audio extraction complete.");
            EXPECT_EQ(boxes[0].style, UINT(MB_ICONINFORMATION));
            ASSERT_EQ(dialogs.size(), 1u);
            EXPECT_EQ(dialogs[0].title, c.title);
            EXPECT_EQ(dialogs[0].fileName, std::string("sound") + c.extension);
            ASSERT_TRUE(fs::exists(output));
            const size_t size = CheckSound(c, source, output, !marks);
            if (!marks) {
                whole = size;
            } else {
                EXPECT_GT(size, 0u);
                EXPECT_LT(size, whole * 3 / 4) << "the marks did not limit the sound";
            }
        }
        EXPECT_EQ(FileBytes(source), before);
    }
}

TEST_F(StreamAudioCommandsUi, ACancelAndAFailingWriteLeaveNoOutput)
{
    for (const Case& c : kCases) {
        SCOPED_TRACE(c.name);
        const auto made = Make(c.family);
        ASSERT_TRUE(made);
        const fs::path source = CopyOf(*made, "cancel");
        const std::string before = FileBytes(source);
        const fs::path output = source.parent_path() / (std::string("cancelled") + c.extension);
        fs::remove(output);
        ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
            OpenPath(dlg, source);
            ASSERT_TRUE(WaitFor([&] { return dlg.GraphReady(); }, kSettle));
            KobuClearUiTestRecords();
            KobuQueueFileDialogAnswer({output.string()});
            SendCommand(dlg, ID_TOOLS_EXTRACT_AUDIO);
            ASSERT_NE(dlg.m_pProgressWnd, nullptr)
                << (KobuRecordedMessageBoxes().empty() ? "" : KobuRecordedMessageBoxes()[0].text);
            const std::vector<std::string> texts = ChildTexts(dlg.m_pProgressWnd->GetSafeHwnd());
            const std::string progress =
                std::string("Extracting audio from ") + c.progress + " file ...\n" + output.filename().string();
            EXPECT_NE(std::find(texts.begin(), texts.end(), progress), texts.end()) << progress;
            dlg.m_pProgressWnd->m_bCancelled = 1;
            dlg.SendMessage(WM_TIMER, kProgressTimerId, 0);
            auto boxes = KobuRecordedMessageBoxes();
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].text, "Operation Cancelled");
            EXPECT_EQ(dlg.m_pProgressWnd, nullptr);
            // The graph's last events find the slot empty.
            PumpFor(300);
            EXPECT_EQ(KobuRecordedMessageBoxes().size(), 1u);
            EXPECT_FALSE(fs::exists(output));

            // A disk that fills up after a few hundred bytes.
            const fs::path full = source.parent_path() / (std::string("full") + c.extension);
            KobuClearUiTestRecords();
            KobuQueueFileDialogAnswer({full.string()});
            {
                FileSizeLimit limit(600);
                SendCommand(dlg, ID_TOOLS_EXTRACT_AUDIO);
                boxes = WaitForReport(dlg);
            }
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].caption, "Error!");
            EXPECT_NE(boxes[0].text, "Audio extraction complete.");
            EXPECT_FALSE(fs::exists(full));
            EXPECT_EQ(dlg.m_pProgressWnd, nullptr);
        }));
        EXPECT_EQ(FileBytes(source), before);
    }
}
