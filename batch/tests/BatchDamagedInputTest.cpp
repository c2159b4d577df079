// Damaged recordings of the hostile-input table run through the batch's exports and rewrites: each
// file ends at once with a log entry that says in words what is wrong with it, within bounded memory,
// and leaves no output; a recording cut short is read as far as it goes; a damaged recording of a
// known kind is named with its reason when it cannot be listed, never as a file of another kind.

#include "BatchWindowFixture.h"

#include "core/testsupport/HostileInputs.h"
#include "core/testsupport/UserMessageCheck.h"
#include "fixtures/AvchdClipWriter.h"
#include "fixtures/Mp4BoxWriter.h"

#include <sys/resource.h>

#include <sstream>

using namespace batchtest;

namespace {

using Bytes = std::vector<uint8_t>;

long PeakMegabytes()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss / 1024;
}

} // namespace

class BatchDamagedInputGraph : public BatchWindowFixture {
protected:
    // Runs the operation on the listed files: some fail, and each failure says its reason in words.
    std::string RunWithFailuresInWords(const char* operation)
    {
        SCOPED_TRACE(operation);
        SelectOperation(operation);
        if (std::string(operation).rfind("Fix Aspect", 0) == 0)   // it asks which aspect first
            KobuOnNextModal([](HWND hwnd) { KobuTestClick(GetDlgItem(hwnd, IDOK)); });
        Start();
        EXPECT_TRUE(WaitIdle(60)) << "the batch did not end";
        const std::string log = Log();
        const auto failures = FailureEntries(log);
        EXPECT_FALSE(failures.empty()) << log;
        for (const std::string& entry : failures)
            EXPECT_EQ(testsupport::UserMessageFault(entry), "") << entry;
        return log;
    }
};

TEST_F(BatchDamagedInputGraph, ExportsOfDamagedFilesEndWithAReasonAndNoOutput)
{
    const fs::path valid = Dv("valid.avi", fixtures::DvContainer::Avi2);
    const Bytes avi = dvtest::FileBytes(valid);
    struct Case {
        const char* name;
        std::function<void(Bytes&)> damage;
        bool mov = false;
    };
    const Case cases[] = {
        {"first-chunk-size-0", [](Bytes& f) { testsupport::ClearFieldAfter(f, "movi", 8, 4); }},
        {"first-chunk-size-max", [](Bytes& f) { testsupport::MaximizeFieldAfter(f, "movi", 8, 4); }},
        {"header-list-size-0", [](Bytes& f) { testsupport::ClearFieldAfter(f, "hdrl", -4, 4); }},
        {"header-list-size-max", [](Bytes& f) { testsupport::MaximizeFieldAfter(f, "hdrl", -4, 4); }},
        {"sample-size-count", [](Bytes& f) { testsupport::PutBigEndian32After(f, "stsz", 12, testsupport::kHostileCount); }, true},
        {"chunk-offset-count", [](Bytes& f) { testsupport::PutBigEndian32After(f, "stco", 8, testsupport::kHostileCount); }, true},
        {"time-to-sample-count", [](Bytes& f) { testsupport::PutBigEndian32After(f, "stts", 8, testsupport::kHostileCount); }, true},
    };
    std::vector<std::string> paths;
    for (const Case& c : cases) {
        Bytes bytes = c.mov ? fixtures::BuildMovie(fixtures::CameraDvMovie(3)) : avi;
        c.damage(bytes);
        const fs::path path = dir / (std::string(c.name) + (c.mov ? ".mov" : ".avi"));
        ASSERT_TRUE(fixtures::WriteBytes(path, bytes));
        paths.push_back(path.string());
    }
    const long peakBefore = PeakMegabytes();
    Open();
    Drop(paths);
    // The two movies whose tables the reader cannot bound are refused at the drop, each named with
    // the reason; the rest are listed and fail in the run.
    const auto boxes = KobuRecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Error!");
    EXPECT_EQ(boxes[0].text, "2 files were not added as they could not be read:\r\n\r\n" +
                                 (dir / "chunk-offset-count.mov").string() +
                                 " - The file is damaged or its format is not valid.\r\n" +
                                 (dir / "time-to-sample-count.mov").string() +
                                 " - The file is damaged or its format is not valid.");
    EXPECT_EQ(dlg->m_lstFiles.GetItemCount(), 5);
    SetFolder(out);
    struct Operation {
        const char* name;
        const char* extension;
    };
    for (const Operation& operation : {Operation{"Export Metadata", ".csv"}, Operation{"Export Subtitles", ".srt"}}) {
        SCOPED_TRACE(operation.name);
        SelectOperation(operation.name);
        Start();
        ASSERT_TRUE(WaitIdle(60)) << "the batch did not end";
        for (const std::string& entry : FailureEntries(Log()))
            EXPECT_EQ(testsupport::UserMessageFault(entry), "") << entry;
        // The movie whose size table claims more frames than it holds is read for the three it holds;
        // the others fail and leave nothing.
        std::vector<std::string> outputs;
        for (const auto& entry : fs::directory_iterator(out))
            if (entry.path().extension() == operation.extension)
                outputs.push_back(entry.path().stem().string());
        EXPECT_EQ(outputs, std::vector<std::string>{"sample-size-count"}) << Log();
        EXPECT_NE(Log().find("1 file successfully processed, 4 failed"), std::string::npos) << Log();
    }
    // The rewrites of the same files say why each fails, in words.
    for (const char* operation : {"Modify DV Metadata", "Convert DV file to DV AVI Type 1"})
        RunWithFailuresInWords(operation);
    // Whatever a table claims, the batch reads only what the files hold.
    EXPECT_LT(PeakMegabytes(), peakBefore + 200);
}

namespace {

// The first bytes of a file: a copy that stopped there.
Bytes Head(const Bytes& bytes, size_t size)
{
    return Bytes(bytes.begin(), bytes.begin() + std::ptrdiff_t(std::min(size, bytes.size())));
}

// A program stream whose packs say nothing after their headers: typed, with no stream to read.
Bytes WipedProgramStream(size_t size)
{
    Bytes b(size, 0);
    const uint8_t pack[] = {0x00, 0x00, 0x01, 0xBA, 0x44, 0x00, 0x04, 0x00, 0x04, 0x01, 0x01, 0x89, 0xC3, 0xF8,
                            0x00, 0x00, 0x01};
    for (size_t at = 0; at + sizeof pack <= size; at += 2048)
        std::copy(std::begin(pack), std::end(pack), b.begin() + std::ptrdiff_t(at));
    return b;
}

} // namespace

// Damaged AVCHD, program-stream and MP4 recordings dropped on the batch: the one whose copy stopped at
// a packet is listed and its sound extracted as far as it goes; the ones that cannot be listed are
// named with their reason, apart from a file of no known kind; every failure of the operations says
// its reason in words.
TEST_F(BatchDamagedInputGraph, DamagedRecordingsOfKnownKindsAreToldAsDamaged)
{
    fixtures::AvchdClipPlan plan;
    plan.frames = 24;
    plan.mdpm = fixtures::DefaultCameraTable();
    const auto clip = fixtures::WriteAvchdClip(plan, dir / "whole.mts");
    ASSERT_TRUE(clip);
    const Bytes avchd = dvtest::FileBytes(clip->path);
    std::string error;
    const Bytes movie = testsupport::PhoneMovie(&error, true);
    ASSERT_FALSE(movie.empty()) << error;
    constexpr size_t kCut = 782 * 192;   // whole packets, not whole units of 6,144 bytes
    ASSERT_GT(avchd.size(), kCut);
    struct Damaged {
        const char* name;
        Bytes bytes;
        const char* reason;   // why it is not listed; null: listed
    };
    constexpr char kCutShort[] =
        "The file ends before its first whole frame: it may have been cut off while it was copied.";
    constexpr char kBroken[] = "The file is damaged or its format is not valid.";
    const Damaged files[] = {
        {"cut.mts", Head(avchd, kCut), nullptr},
        {"wiped.mpg", WipedProgramStream(200000), nullptr},
        {"copy-stopped.mts", Head(avchd, 100 * 192), kCutShort},
        {"copy-stopped.mpg", Head(WipedProgramStream(200000), 30000), kCutShort},
        {"count.mp4",
         testsupport::WithHostileCount(movie, testsupport::kSampleTableCounts[0], testsupport::kLargestSignedCount),
         kBroken},
        {"box.mp4", testsupport::WithBadBoxSize(movie, "stbl"), kBroken},
        {"header-cut.avi", Head(dvtest::FileBytes(Dv("whole.avi", fixtures::DvContainer::Avi2)), 150), kCutShort},
        {"notes.txt", Bytes(4096, 'x'), nullptr},
    };
    std::vector<std::string> paths;
    std::string unreadable;
    for (const Damaged& f : files) {
        ASSERT_FALSE(f.bytes.empty()) << f.name;
        ASSERT_TRUE(fixtures::WriteBytes(dir / f.name, f.bytes));
        paths.push_back((dir / f.name).string());
        if (f.reason)
            unreadable += "\r\n" + (dir / f.name).string() + " - " + f.reason;
    }
    Open();
    Drop(paths);
    const auto boxes = BoxTexts();
    ASSERT_EQ(boxes.size(), 2u);
    EXPECT_EQ(boxes[0].rfind("1 file was not added as it was not a recognised", 0), 0u) << boxes[0];
    EXPECT_EQ(boxes[1], "5 files were not added as they could not be read:\r\n" + unreadable);
    ASSERT_EQ(dlg->m_lstFiles.GetItemCount(), 2);
    EXPECT_EQ(std::string(dlg->m_lstFiles.GetItemText(0, 0).GetString()), (dir / "cut.mts").string());
    EXPECT_STREQ(dlg->m_lstFiles.GetItemText(0, 1).GetString(), GetFileTypeShortName(VideoFileAvchd));

    SetFolder(out);
    std::string logs;
    for (const char* operation : {"Export Metadata", "Fix Aspect Ratio of MOD/MPEG-2 PS files", "Extract Audio"})
        logs += RunWithFailuresInWords(operation);
    // The sound of the clip cut short is extracted as far as it goes; the exports, which read a clip's
    // first 376,000 bytes, refuse it with their reason.
    ASSERT_TRUE(fs::exists(out / "cut.ac3")) << logs;
    EXPECT_GT(fs::file_size(out / "cut.ac3"), 0u);
    EXPECT_EQ(logs.find("not a recognised"), std::string::npos) << logs;
    EXPECT_FALSE(fs::exists(out / "wiped.csv"));
}

class BatchDamagedInputUi : public BatchWindowFixture {};

// A DV movie whose sample table claims more than the file holds, dropped beside a good one: the
// good one is listed and the damaged one, when the batch cannot list it, is named with the reason.
TEST_F(BatchDamagedInputUi, ADroppedMovieWithADamagedTableIsNamedWithTheReason)
{
    const Bytes valid = fixtures::BuildMovie(fixtures::CameraDvMovie(3));
    const fs::path good = dir / "good.mov";
    ASSERT_TRUE(fixtures::WriteBytes(good, valid));
    Open();
    int refused = 0;
    for (const testsupport::SampleTableCount& count : testsupport::kSampleTableCounts) {
        SCOPED_TRACE(count.name);
        const auto bytes = testsupport::WithHostileCount(valid, count);
        ASSERT_FALSE(bytes.empty()) << "no " << count.box << " box";
        const fs::path hostile = dir / (std::string(count.name) + ".mov");
        ASSERT_TRUE(fixtures::WriteBytes(hostile, bytes));
        dlg->m_lstFiles.DeleteAllItems();
        KobuClearRecordedMessageBoxes();
        Drop({good.string(), hostile.string()});
        ASSERT_GE(dlg->m_lstFiles.GetItemCount(), 1);
        EXPECT_EQ(std::string(dlg->m_lstFiles.GetItemText(0, 0).GetString()), good.string());
        EXPECT_STREQ(dlg->m_lstFiles.GetItemText(0, 1).GetString(), GetFileTypeShortName(VideoFileDvMov));
        if (dlg->m_lstFiles.GetItemCount() == 2)
            continue;   // a table the reader could bound: the file is listed and its run says the rest
        ++refused;
        const auto boxes = KobuRecordedMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "Error!");
        EXPECT_EQ(boxes[0].text.rfind("File was not added as it could not be read:\r\n\r\n" + hostile.string() + " - ", 0),
                  0u) << boxes[0].text;
        const std::string reason = boxes[0].text.substr(boxes[0].text.rfind(" - ") + 3);
        EXPECT_EQ(testsupport::UserMessageFault(reason), "") << reason;
        EXPECT_EQ(boxes[0].text.find("not a recognised"), std::string::npos) << boxes[0].text;
    }
    EXPECT_GT(refused, 0) << "no row of the table was refused";
}
