/*
 * Runs DecideOptionsChange over a table of cases: a playing file type, one edit to the options,
 * and the flags the decision must return. One test body serves all rows. It builds a held record,
 * copies it, lets the row edit the copy and passes both records to the decision. In these rows the
 * DV types answer with a rebuild or nothing, while the HDV, AVCHD, MPEG-2 PS and MP4 types answer
 * with a recue, a renderer change, both or nothing. The file type therefore decides whether a
 * changed field counts, and how.
 */
#include "app/OptionsChange.h"
#include "core/base/VideoFileType.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

struct ChangeCase {
    // Becomes the last part of the test's name, so it must be unique in the table and hold only
    // letters, digits and underscores.
    std::string name;
    // A plain integer rather than an enum, so that a row can also pass a number such as 42 and
    // expect no change.
    int32_t graph;   // the type the open player plays
    // Receives a copy equal to the held record. The value it sets must differ from the held one,
    // or the row compares two equal records: DateFormat = 1 would be no change at all.
    std::function<void(COptionValues&)> edit;
    OptionsChange expected;
};

// The flags below are given by position: rebuild, recue, renderer. Reordering the members of
// OptionsChange would still compile but give these constants another meaning.
constexpr OptionsChange kNothing{};
constexpr OptionsChange kRebuild{true, false, false};
constexpr OptionsChange kRecue{false, true, false};
constexpr OptionsChange kRenderer{false, false, true};
// Recue and renderer can be asked for together: on HDV, Renderer = 2 sets the third flag and
// DateFormat = 2 the second. For DV a renderer change sets the rebuild flag alone.
constexpr OptionsChange kBoth{false, true, true};

// Rows are grouped by file type, and those expecting kNothing matter as much as the others, since
// they fix which fields a type ignores. CentThresh = 50, for example, rebuilds raw DV, recues HDV
// 720 and does nothing for AVCHD, MPEG-2 PS and MP4. A new option needs a row for the types it
// affects and for those it must leave alone.
const ChangeCase kCases[] = {
    {"NoGraphIgnoresEverything", VideoFileNone, [](COptionValues& o) { o.Renderer = 2; o.DateFormat = 3; }, kNothing},
    {"UnknownTypeIgnoresEverything", 42, [](COptionValues& o) { o.Renderer = 2; o.DateFormat = 3; }, kNothing},
    {"DvUnchanged", VideoFileDvAvi1, [](COptionValues&) {}, kNothing},
    {"DvDecoderRes", VideoFileDvAvi1, [](COptionValues& o) { o.DvDecoderRes = 1; }, kRebuild},
    {"DvDateFormat", VideoFileDvAvi1, [](COptionValues& o) { o.DateFormat = 3; }, kRebuild},
    {"DvTimeFormat", VideoFileDvAvi1, [](COptionValues& o) { o.TimeFormat = 2; }, kRebuild},
    {"DvCentThresh", VideoFileRawDv, [](COptionValues& o) { o.CentThresh = 50; }, kRebuild},
    {"DvDropNotn", VideoFileDvAvi1, [](COptionValues& o) { o.DropNotn = 1; }, kRebuild},
    {"DvFPFrame", VideoFileDvAvi1, [](COptionValues& o) { o.FPFrame = true; }, kRebuild},
    {"DvMsDVAVI", VideoFileDvAvi1, [](COptionValues& o) { o.MsDVAVI = 2; }, kRebuild},
    {"DvMsDVMOV", VideoFileDvMov, [](COptionValues& o) { o.MsDVMOV = 2; }, kRebuild},
    {"DvMsTAdj", VideoFileDvAvi1, [](COptionValues& o) { o.MsTAdj = true; }, kRebuild},
    {"DvMsTAdjSe", VideoFileDvAvi1, [](COptionValues& o) { o.MsTAdjSe = 5; }, kRebuild},
    {"DvRenderer", VideoFileDvAvi1, [](COptionValues& o) { o.Renderer = 2; }, kRebuild},
    {"DvRendererURR", VideoFileDvAvi1, [](COptionValues& o) { o.RendererURR = true; }, kRebuild},
    {"DvForcedAspect", VideoFileDvAvi1, [](COptionValues& o) { o.RendererFDARAspect = 1; }, kRebuild},
    {"DvMovDvAviSource", VideoFileDvMov, [](COptionValues& o) { o.MsDVAVI = 2; }, kRebuild},
    {"DvMovURR", VideoFileDvMov, [](COptionValues& o) { o.RendererURR = true; }, kRebuild},
    {"DvHdvSourceIgnored", VideoFileDvAvi1,
     [](COptionValues& o) { o.MsHDV = 2; o.DMode = 1; o.GPSImp = true; }, kNothing},
    {"HdvDateFormat", VideoFileHdv1080, [](COptionValues& o) { o.DateFormat = 3; }, kRecue},
    {"HdvCentThresh", VideoFileHdv720, [](COptionValues& o) { o.CentThresh = 50; }, kRecue},
    {"HdvMsHDV", VideoFileHdv1080, [](COptionValues& o) { o.MsHDV = 2; }, kRecue},
    {"HdvMsTAdjYe", VideoFileHdv1080, [](COptionValues& o) { o.MsTAdjYe = 1; }, kRecue},
    {"HdvFPFrameAloneNothing", VideoFileHdv1080, [](COptionValues& o) { o.FPFrame = true; }, kNothing},
    {"HdvDecoderResNothing", VideoFileHdv1080, [](COptionValues& o) { o.DvDecoderRes = 1; }, kNothing},
    {"HdvRenderer", VideoFileHdv1080, [](COptionValues& o) { o.Renderer = 2; }, kRenderer},
    {"HdvForceAspect", VideoFileHdv1080, [](COptionValues& o) { o.RendererFDAR = true; }, kRenderer},
    {"HdvURRNothing", VideoFileHdv1080, [](COptionValues& o) { o.RendererURR = true; }, kNothing},
    {"HdvGpsDisplayNothing", VideoFileHdv720,
     [](COptionValues& o) { o.DMode = 1; o.GPSFormat = true; o.GPSImp = true; }, kNothing},
    {"HdvOtherSourcesNothing", VideoFileHdv720, [](COptionValues& o) { o.MsMTS = 2; o.MsDVAVI = 2; }, kNothing},
    {"HdvRendererAndDate", VideoFileHdv1080, [](COptionValues& o) { o.Renderer = 2; o.DateFormat = 2; }, kBoth},
    {"AvchdDMode", VideoFileAvchd, [](COptionValues& o) { o.DMode = 1; }, kRecue},
    {"AvchdGPSFormat", VideoFileAvchd, [](COptionValues& o) { o.GPSFormat = true; }, kRecue},
    {"AvchdGPSImp", VideoFileAvchd, [](COptionValues& o) { o.GPSImp = true; }, kRecue},
    {"AvchdMsMTS", VideoFileAvchd, [](COptionValues& o) { o.MsMTS = 2; }, kRecue},
    {"AvchdMsMP4Nothing", VideoFileAvchd, [](COptionValues& o) { o.MsMP4 = 2; }, kNothing},
    {"AvchdCentThreshNothing", VideoFileAvchd, [](COptionValues& o) { o.CentThresh = 50; }, kNothing},
    {"AvchdURRNothing", VideoFileAvchd, [](COptionValues& o) { o.RendererURR = true; }, kNothing},
    {"AvchdRenderer", VideoFileAvchd, [](COptionValues& o) { o.Renderer = 4; }, kRenderer},
    {"MpegPsMsM2PS", VideoFileMpeg2Ps, [](COptionValues& o) { o.MsM2PS = 2; }, kRecue},
    {"MpegPsMsMTSNothing", VideoFileMpeg2Ps, [](COptionValues& o) { o.MsMTS = 2; }, kNothing},
    {"MpegPsTimeFormat", VideoFileMpeg2Ps, [](COptionValues& o) { o.TimeFormat = 2; }, kRecue},
    {"MpegPsGPSImp", VideoFileMpeg2Ps, [](COptionValues& o) { o.GPSImp = true; }, kRecue},
    {"MpegPsCentThreshNothing", VideoFileMpeg2Ps, [](COptionValues& o) { o.CentThresh = 50; }, kNothing},
    {"MpegPsURRNothing", VideoFileMpeg2Ps, [](COptionValues& o) { o.RendererURR = true; }, kNothing},
    {"MpegPsAspect", VideoFileMpeg2Ps, [](COptionValues& o) { o.RendererFDARAspect = 1; }, kRenderer},
    {"Mp4MsMP4", VideoFileMp4, [](COptionValues& o) { o.MsMP4 = 2; }, kRecue},
    {"Mp4MsTAdjMi", VideoFileMp4, [](COptionValues& o) { o.MsTAdjMi = 3; }, kRecue},
    {"Mp4DMode", VideoFileMp4, [](COptionValues& o) { o.DMode = 1; }, kRecue},
    {"Mp4CentThreshNothing", VideoFileMp4, [](COptionValues& o) { o.CentThresh = 50; }, kNothing},
    {"Mp4DvMovSourceNothing", VideoFileMp4, [](COptionValues& o) { o.MsDVMOV = 2; }, kNothing},
    {"Mp4FPFrameNothing", VideoFileMp4, [](COptionValues& o) { o.FPFrame = true; }, kNothing},
    {"Mp4URR", VideoFileMp4, [](COptionValues& o) { o.RendererURR = true; }, kRenderer},
    {"Mp4BurnValuesNothing", VideoFileMp4,
     [](COptionValues& o) { o.BurnMode = 1; o.SplitSeq = 2; o.ExpOp = 1; }, kNothing},
};

class OptionsChangeTable : public testing::TestWithParam<ChangeCase> {};

TEST_P(OptionsChangeTable, Decides)
{
    const ChangeCase& c = GetParam();
    COptionValues held;
    // These four fields get fixed values so that the rows don't depend on their defaults: the
    // edits use 2 or 3 for DateFormat, 2 for TimeFormat, 2 or 4 for Renderer and 1 for
    // RendererFDARAspect, and each differs from the value here. The other fields keep their
    // defaults.
    held.DateFormat = 1;
    held.TimeFormat = 1;
    held.Renderer = 5;
    held.RendererFDARAspect = 2;
    // Copied after the four assignments, so that the edit is the only difference between the
    // records. The DvUnchanged row, whose edit does nothing, relies on this.
    COptionValues next = held;
    c.edit(next);
    EXPECT_EQ(DecideOptionsChange(c.graph, held, next), c.expected);
}

// Names each test after its row instead of its index, so a failure points to the row and inserting
// a row doesn't rename the others.
INSTANTIATE_TEST_SUITE_P(Cases, OptionsChangeTable, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ChangeCase>& info) { return info.param.name; });

} // namespace
