// The items the DV AVI burn-in draws, read back from ffmpeg's decode of the burned file with
// tesseract, equal the source's values at that frame as the DV table export writes them: a frame
// where the date, the time and the time code all turn, so a picture early or late shows.

#include "dv/DVBurnInGraph.h"
#include "dv/tests/DvReadableItems.h"

#include "core/base/VideoFileType.h"
#include "core/testsupport/DvTestSupport.h"
#include "tests/fixtures/Tools.h"

#include <gtest/gtest.h>

namespace {

namespace fs = std::filesystem;
using fixtures::DvContainer;
using fixtures::DvSystem;

struct DvAviExport : CDVFrameMetaExport {
    DvAviExport() : CDVFrameMetaExport({VideoFileDvAvi1, VideoFileDvAvi2, VideoFileRawDv}) {}
};

struct ReadBackCase {
    const char* name;
    DvSystem system;
    DvContainer container;
};
void PrintTo(const ReadBackCase& c, std::ostream* os) { *os << c.name; }

class DVBurnInReadBackGraph : public testing::TestWithParam<ReadBackCase> {};

TEST_P(DVBurnInReadBackGraph, ItemsReadBackAsTheExportWritesThem)
{
    const ReadBackCase& c = GetParam();
    if (!fixtures::HaveProgram("ffmpeg") || !fixtures::HaveProgram("tesseract"))
        GTEST_SKIP() << "ffmpeg and tesseract are needed to read the items back";
    burnin::TempDir dir;
    const fs::path source = dvtest::Write(dir.path, std::string(c.name) + ".avi", c.system,
                                          dvreadback::TurningRecording(c.system), dvtest::Options(c.container));
    const std::vector<std::vector<std::string>> expected = dvreadback::ExportedLines<DvAviExport>(source, dir.path);
    ASSERT_EQ(expected.size(), c.system == DvSystem::Pal ? 50u : 60u);
    const int frame = burnedlines::ReadBackFrame(expected);

    const fs::path out = dir.path / (std::string(c.name) + "-burned.avi");
    CDVBurnInGraph graph;
    dvreadback::DrawReadableItems(graph.Overlay());
    ASSERT_EQ(graph.Build(source.c_str(), out.c_str(), nullptr), S_OK) << graph.GetErrorText();
    ASSERT_EQ(burnin::RunToCompletion(graph).codes, std::vector<LONG>{EC_COMPLETE});
    EXPECT_EQ(dvreadback::ReadItemsBack(out, frame, std::string("dv_burnin_readback_") + c.name),
              expected[size_t(frame)])
        << "frame " << frame;
}

INSTANTIATE_TEST_SUITE_P(Files, DVBurnInReadBackGraph,
                         testing::Values(ReadBackCase{"PalType1", DvSystem::Pal, DvContainer::Avi1},
                                         ReadBackCase{"NtscType2", DvSystem::Ntsc, DvContainer::Avi2}),
                         [](const testing::TestParamInfo<ReadBackCase>& i) { return std::string(i.param.name); });

} // namespace
