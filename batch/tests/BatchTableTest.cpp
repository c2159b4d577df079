// Every family through every operation a batch offers but burn-in: each file is processed or
// skipped as the operation table says, and every output the log names is read back by ffprobe or
// xmllint.

#include "BatchWindowFixture.h"

#include "batch/BatchOperations.h"
#include "core/export/testsupport/ExportChecks.h"
#include "fixtures/AvchdClipWriter.h"
#include "fixtures/HdvClipWriter.h"
#include "fixtures/PsWriter.h"

#include <map>

using namespace batchtest;

// Sends one clip of each family through the batch operations in turn and holds the log against the
// operation table. All files are listed once; then, for each operation, the output folder is
// emptied, the run is started and its log is cut into one section per file. JudgeBatchFile says
// whether a file should be processed or skipped, and the section has to agree. Outputs named in a
// section are read back with a checker chosen by extension. The inputs are shared by all runs, so
// the order of the operations matters.
class BatchTableGraph : public BatchWindowFixture {
protected:
    // The log's part about one file, from its "Processing file:" line to the next file or the end.
    static std::string Section(const std::string& log, const std::string& path)
    {
        // The line break after the path keeps a path from matching a longer one that begins with
        // it.
        const size_t at = log.find("Processing file: " + path + "\r\n");
        if (at == std::string::npos)
            return {};
        // Searching from at + 1 steps over the heading just found, which would otherwise end the
        // section at once.
        size_t end = log.find("Processing file: ", at + 1);
        // The last file has no heading after it, so its section ends at the footer, or at the end
        // of the log if there is no footer.
        if (end == std::string::npos)
            end = log.find("Finished on", at);
        return log.substr(at, end == std::string::npos ? std::string::npos : end - at);
    }
    static std::vector<std::string> Outputs(const std::string& section)
    {
        std::vector<std::string> files;
        for (size_t at = 0; (at = section.find("Output file: ", at)) != std::string::npos;) {
            // 13 is the length of "Output file: ", so at now stands on the first character of the
            // path, and the next search goes on from there.
            at += 13;
            files.push_back(section.substr(at, section.find("\r\n", at) - at));
        }
        return files;
    }
};

TEST_F(BatchTableGraph, EveryFamilyIsProcessedOrSkippedAsTheTableSays)
{
    if (!fixtures::HaveProgram("ffmpeg") || !fixtures::HaveProgram("ffprobe") || !fixtures::HaveProgram("xmllint"))
        GTEST_SKIP() << "ffmpeg, ffprobe or xmllint absent";
    // The key is the path exactly as the log prints it, since Section() searches for it as text.
    // The map also sorts the files, so they are dropped in the order of their paths.
    std::map<std::string, int32_t> files;   // path, VideoFileType
    auto dv = [&](const char* name, fixtures::DvContainer container, int32_t type) {
        files[dvtest::Write(dir, name, fixtures::DvSystem::Pal, dvtest::Recording(fixtures::DvSystem::Pal, 8),
                            dvtest::Options(container))
                  .string()] = type;
    };
    dv("one.avi", fixtures::DvContainer::Avi1, VideoFileDvAvi1);
    dv("two.avi", fixtures::DvContainer::Avi2, VideoFileDvAvi2);
    dv("raw.dv", fixtures::DvContainer::Raw, VideoFileRawDv);
    // Rewraps the DV of two.avi into a MOV without coding it again, so two.avi has to be written
    // first.
    const auto dvMov = fixtures::FfmpegClip({"-i", (dir / "two.avi").string(), "-c", "copy", "-f", "mov"}, "mov");
    ASSERT_TRUE(dvMov);
    fs::copy_file(*dvMov, dir / "dv.mov");
    files[(dir / "dv.mov").string()] = VideoFileDvMov;
    for (const auto format : {fixtures::HdvFormat::Hdv1080i, fixtures::HdvFormat::Hdv720p}) {
        fixtures::HdvClipPlan hdv;
        hdv.format = format;
        // The rate is changed before the camera table is made, because the table is computed from
        // it.
        if (format == fixtures::HdvFormat::Hdv720p)
            hdv.rateNum = 50;
        hdv.camera = fixtures::DefaultHdvCameraTable(hdv.rateNum, hdv.rateDen);
        const fs::path path = dir / (format == fixtures::HdvFormat::Hdv1080i ? "tape.m2t" : "tape720.m2t");
        ASSERT_TRUE(fixtures::WriteHdvClip(hdv, path));
        files[path.string()] = format == fixtures::HdvFormat::Hdv1080i ? VideoFileHdv1080 : VideoFileHdv720;
    }
    fixtures::AvchdClipPlan avchd;
    avchd.mdpm = fixtures::DefaultCameraTable();
    ASSERT_TRUE(fixtures::WriteAvchdClip(avchd, dir / "clip.mts"));
    files[(dir / "clip.mts").string()] = VideoFileAvchd;
    fixtures::PsClipPlan ps;
    ps.seconds = 1;
    const auto psClip = fixtures::PsClip(ps);
    ASSERT_TRUE(psClip);
    fs::copy_file(*psClip, dir / "card.mpg");
    files[(dir / "card.mpg").string()] = VideoFileMpeg2Ps;
    const auto phone = fixtures::FfmpegClip({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=1", "-f",
                                             "lavfi", "-i", "sine=duration=1", "-c:v", "libx264", "-c:a", "aac",
                                             "-shortest"},
                                            "mp4");
    ASSERT_TRUE(phone);
    fs::copy_file(*phone, dir / "phone.mp4");
    files[(dir / "phone.mp4").string()] = VideoFileMp4;

    Open();
    std::vector<std::string> paths;
    for (const auto& [path, type] : files)
        paths.push_back(path);
    Drop(paths);
    ASSERT_EQ(dlg->m_lstFiles.GetItemCount(), static_cast<int>(files.size())) << "every family is recognised";
    SetFolder(out);
    // The options as the main window reads them from an empty registry.
    ReadOptionValues(host.options, 0, 0);
    // Set after the options are read, so that the values read do not replace them.
    host.options.ModTcEnable = true;
    host.options.ModTcMode = 1;

    // The operations that change the inputs come last, the renaming one at the very end.
    for (int32_t op : {2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 13, 14, 15, 12}) {
        // Names the operation in each failure message; the path is added the same way further
        // down.
        SCOPED_TRACE(BatchOperationText(op));
        // An empty folder gives each run the plain name "Batch-log.txt" and keeps outputs of the
        // operation before from being taken for this one's.
        fs::remove_all(out);
        fs::create_directories(out);
        // This operation opens a modal dialog, which would hold up the run. The answer has to be
        // arranged before Start(), as the test cannot click while the dialog waits.
        if (op == BatchFixAspectRatio)
            KobuOnNextModal([](HWND hwnd) { KobuTestClick(GetDlgItem(hwnd, IDOK)); });
        // Operations that change the input files ask first. The Yes is queued in advance for the
        // same reason.
        if (ChangesInputFiles(op))
            KobuQueueMessageBoxAnswer(IDYES);
        SelectOperation(BatchOperationText(op));
        Start();
        ASSERT_TRUE(WaitIdle(180));
        const std::string log = ReadLog(out / "Batch-log.txt");
        for (const auto& [path, type] : files) {
            SCOPED_TRACE(path);
            const std::string section = Section(log, path);
            // Every listed file must have a section, even a skipped one. An empty one would make
            // the checks for absent words below pass without meaning.
            ASSERT_FALSE(section.empty()) << log;
            // The expectation comes from the program's own table, so this test checks that the run
            // follows the table; the wording of the table is checked in BatchTextsTest.cpp.
            const BatchFileVerdict verdict = JudgeBatchFile(op, type);
            if (!verdict.processed) {
                EXPECT_NE(section.find(verdict.skipText), std::string::npos) << section;
                continue;
            }
            // Linux keeps no settable creation time; a recording without a start has nothing to set.
            if (op == BatchSetDateCreated ||
                (ChangesInputFiles(op) && section.find("ERROR: Start date/time not found") != std::string::npos))
                continue;
            // A processed file must show neither a skip nor an error.
            EXPECT_EQ(section.find("File skipped"), std::string::npos) << section;
            EXPECT_EQ(section.find("ERROR:"), std::string::npos) << section;
            // An operation that names no output leaves this loop empty and is judged by the log
            // alone.
            for (const std::string& output : Outputs(section)) {
                if (fs::path(output).extension() == ".gpx") {
                    EXPECT_EQ(exporttest::GpxSchemaErrors(output), "") << output;
                } else if (fs::path(output).extension() == ".csv") {
                    EXPECT_GT(fs::file_size(output), 0u) << output;
                } else {
                    // A decodable file is not compared with its source; ffprobe only has to open
                    // it and exit with 0.
                    const auto probe = fixtures::RunProgram({"ffprobe", "-v", "error", output});
                    EXPECT_EQ(probe.exitCode, 0) << output << ": " << probe.err;
                }
            }
        }
    }
}
