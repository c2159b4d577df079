// Damaged recordings of the hostile-input table run through the batch's exports: each file ends at
// once with a log line that says what is wrong with it, within bounded memory, and leaves no output.

#include "BatchWindowFixture.h"

#include "core/testsupport/HostileInputs.h"
#include "core/testsupport/UserMessageCheck.h"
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

class BatchDamagedInputGraph : public BatchWindowFixture {};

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
        std::istringstream lines(Log());
        for (std::string line; std::getline(lines, line);)
            if (line.rfind("ERROR: ", 0) == 0 || line.rfind("File skipped", 0) == 0)
                EXPECT_EQ(testsupport::UserMessageFault(line), "") << line;
        // The movie whose size table claims more frames than it holds is read for the three it holds;
        // the others fail and leave nothing.
        std::vector<std::string> outputs;
        for (const auto& entry : fs::directory_iterator(out))
            if (entry.path().extension() == operation.extension)
                outputs.push_back(entry.path().stem().string());
        EXPECT_EQ(outputs, std::vector<std::string>{"sample-size-count"}) << Log();
        EXPECT_NE(Log().find("1 file successfully processed, 4 failed"), std::string::npos) << Log();
    }
    // Whatever a table claims, the batch reads only what the files hold.
    EXPECT_LT(PeakMegabytes(), peakBefore + 200);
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
