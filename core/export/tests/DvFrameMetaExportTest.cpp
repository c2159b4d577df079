// The DV table with its header as a reader by column name sees it, for DV AVI of both types and raw
// DV: every named column holds its own kind of value, the audio cells under the audio columns.

#include "core/export/DVFrameMetaExport.h"

#include "core/export/MetaCsvLayout.h"
#include "core/export/testsupport/ExportRowChecks.h"
#include "core/export/testsupport/ExportTestOwner.h"
#include "core/testsupport/DvTestSupport.h"
#include "fixtures/Tools.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using namespace fixtures;

// The exporter as the main window makes it for DV AVI and raw DV.
struct DvFileExport : CDVFrameMetaExport {
    DvFileExport() : CDVFrameMetaExport({VideoFileDvAvi1, VideoFileDvAvi2, VideoFileRawDv}) {}
};

dvtest::Frames CameraFrames(DvSystem system, int count)
{
    dvtest::Frames frames;
    for (int n = 0; n < count; ++n) {
        DvFrameDesc d = RecordingFrame(system, n, {10, 0, 0, 0, system == DvSystem::Ntsc}, 2004, 7, 1, 12, 0, 0);
        d.userBits = 0x12345678;
        // The first value drops from 61 to 20 at frame 4 and the second pack alternates from frame
        // to frame, so the rows of one export are not all alike.
        d.camera1 = Camera1Pack(n < 4 ? 61 : 20, 4, 15, 0x65, 0x86);
        d.camera2 = Camera2Pack(n % 2 == 0);
        frames.push_back(MakeDvFrame(d));
    }
    return frames;
}

TEST(DvFrameMetaExport, HeaderNamesEveryColumnOfItsRows)
{
    struct Case {
        const char* name;
        DvContainer container;
        DvSystem system;
        int32_t dateSource;
        // Columns that must hold a value in at least one row; the others may stay blank.
        std::vector<std::string> filled;
    };
    const std::vector<std::string> camera{"File progress", "Timecode", "User Bits", "Rec Date", "Rec Time", "Iris",
                                          "Image Stabilizer", "Exposure Mode", "White Balance", "Focus",
                                          "Focus Mode", "Audio sampling freq", "Audio locked/unlocked"};
    // The last case uses date source 1 and demands a value under File progress alone. Cells that
    // are filled anyway must still fit their column.
    const Case cases[] = {
        {"type2.avi", DvContainer::Avi2, DvSystem::Pal, 2, camera},
        {"type1.avi", DvContainer::Avi1, DvSystem::Ntsc, 2, camera},
        {"raw.dv", DvContainer::Raw, DvSystem::Pal, 2, camera},
        {"nodate.avi", DvContainer::Avi2, DvSystem::Pal, 1, {"File progress"}},
    };
    const fs::path dir = ScratchDir("DvFrameMetaExportHeader");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path file = dvtest::Write(dir, c.name, c.system, CameraFrames(c.system, 8), dvtest::Options(c.container));
        const auto o = exporttest::OpenAndRunExport<DvFileExport>(
            file,
            [&](DvFileExport& e) {
                e.mode = ExportCsvEveryFrame;
                e.writeHeader = true;
                e.dateSource = c.dateSource;
            },
            dir / (std::string(c.name) + ".csv"));
        ASSERT_TRUE(o.completed && !o.failed) << o.kind;
        const std::vector<std::string> lines = exporttest::TextLines(o.text);
        // The header and one row for each of the eight frames.
        ASSERT_EQ(lines.size(), 9u);
        EXPECT_EQ(lines[0] + "\r\n", kDvCsvHeader);
        // The header is counted too. ExpectColumnsHoldTheirKinds accepts rows shorter than the
        // header, so a lost trailing cell would show up only here.
        for (const std::string& row : lines)
            EXPECT_EQ(exporttest::Fields(row).size(), 15u) << row;
        exporttest::ExpectColumnsHoldTheirKinds(o.text, c.filled);
        if (c.dateSource == 2) {
            exporttest::ExpectRowCells(o.text, 1, {{13, "48"}, {14, "LOCKED"}});
        }
    }
}

} // namespace
