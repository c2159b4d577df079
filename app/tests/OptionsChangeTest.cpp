#include "app/OptionsChange.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

using G = OpenGraphKind;

struct ChangeCase {
    std::string name;
    G graph;
    std::function<void(COptionValues&)> edit;
    OptionsChange expected;
};

constexpr OptionsChange kNothing{};
constexpr OptionsChange kRebuild{true, false, false};
constexpr OptionsChange kRecue{false, true, false};
constexpr OptionsChange kRenderer{false, false, true};
constexpr OptionsChange kBoth{false, true, true};

const ChangeCase kCases[] = {
    {"NoGraphIgnoresEverything", G::None, [](COptionValues& o) { o.Renderer = 2; o.DateFormat = 3; }, kNothing},
    {"DvUnchanged", G::Dv, [](COptionValues&) {}, kNothing},
    {"DvDecoderRes", G::Dv, [](COptionValues& o) { o.DvDecoderRes = 1; }, kRebuild},
    {"DvDateFormat", G::Dv, [](COptionValues& o) { o.DateFormat = 3; }, kRebuild},
    {"DvTimeFormat", G::Dv, [](COptionValues& o) { o.TimeFormat = 2; }, kRebuild},
    {"DvCentThresh", G::Dv, [](COptionValues& o) { o.CentThresh = 50; }, kRebuild},
    {"DvDropNotn", G::Dv, [](COptionValues& o) { o.DropNotn = 1; }, kRebuild},
    {"DvFPFrame", G::Dv, [](COptionValues& o) { o.FPFrame = true; }, kRebuild},
    {"DvMsDVAVI", G::Dv, [](COptionValues& o) { o.MsDVAVI = 2; }, kRebuild},
    {"DvMsDVMOV", G::Dv, [](COptionValues& o) { o.MsDVMOV = 2; }, kRebuild},
    {"DvMsTAdj", G::Dv, [](COptionValues& o) { o.MsTAdj = true; }, kRebuild},
    {"DvMsTAdjSe", G::Dv, [](COptionValues& o) { o.MsTAdjSe = 5; }, kRebuild},
    {"DvRenderer", G::Dv, [](COptionValues& o) { o.Renderer = 2; }, kRebuild},
    {"DvRendererURR", G::Dv, [](COptionValues& o) { o.RendererURR = true; }, kRebuild},
    {"DvForcedAspect", G::Dv, [](COptionValues& o) { o.RendererFDARAspect = 1; }, kRebuild},
    {"DvHdvSourceIgnored", G::Dv, [](COptionValues& o) { o.MsHDV = 2; o.DMode = 1; o.GPSImp = true; }, kNothing},
    {"HdvDateFormat", G::Hdv, [](COptionValues& o) { o.DateFormat = 3; }, kRecue},
    {"HdvCentThresh", G::Hdv, [](COptionValues& o) { o.CentThresh = 50; }, kRecue},
    {"HdvMsHDV", G::Hdv, [](COptionValues& o) { o.MsHDV = 2; }, kRecue},
    {"HdvMsTAdjYe", G::Hdv, [](COptionValues& o) { o.MsTAdjYe = 1; }, kRecue},
    {"HdvFPFrameAloneNothing", G::Hdv, [](COptionValues& o) { o.FPFrame = true; }, kNothing},
    {"HdvDecoderResNothing", G::Hdv, [](COptionValues& o) { o.DvDecoderRes = 1; }, kNothing},
    {"HdvRenderer", G::Hdv, [](COptionValues& o) { o.Renderer = 2; }, kRenderer},
    {"HdvForceAspect", G::Hdv, [](COptionValues& o) { o.RendererFDAR = true; }, kRenderer},
    {"HdvURRNothing", G::Hdv, [](COptionValues& o) { o.RendererURR = true; }, kNothing},
    {"HdvRendererAndDate", G::Hdv, [](COptionValues& o) { o.Renderer = 2; o.DateFormat = 2; }, kBoth},
    {"AvchdDMode", G::Avchd, [](COptionValues& o) { o.DMode = 1; }, kRecue},
    {"AvchdGPSFormat", G::Avchd, [](COptionValues& o) { o.GPSFormat = true; }, kRecue},
    {"AvchdGPSImp", G::Avchd, [](COptionValues& o) { o.GPSImp = true; }, kRecue},
    {"AvchdMsMTS", G::Avchd, [](COptionValues& o) { o.MsMTS = 2; }, kRecue},
    {"AvchdMsMP4Nothing", G::Avchd, [](COptionValues& o) { o.MsMP4 = 2; }, kNothing},
    {"AvchdCentThreshNothing", G::Avchd, [](COptionValues& o) { o.CentThresh = 50; }, kNothing},
    {"AvchdURRNothing", G::Avchd, [](COptionValues& o) { o.RendererURR = true; }, kNothing},
    {"AvchdRenderer", G::Avchd, [](COptionValues& o) { o.Renderer = 4; }, kRenderer},
    {"MpegPsMsM2PS", G::MpegPs, [](COptionValues& o) { o.MsM2PS = 2; }, kRecue},
    {"MpegPsMsMTSNothing", G::MpegPs, [](COptionValues& o) { o.MsMTS = 2; }, kNothing},
    {"MpegPsTimeFormat", G::MpegPs, [](COptionValues& o) { o.TimeFormat = 2; }, kRecue},
    {"MpegPsAspect", G::MpegPs, [](COptionValues& o) { o.RendererFDARAspect = 1; }, kRenderer},
    {"Mp4MsMP4", G::Mp4, [](COptionValues& o) { o.MsMP4 = 2; }, kRecue},
    {"Mp4MsTAdjMi", G::Mp4, [](COptionValues& o) { o.MsTAdjMi = 3; }, kRecue},
    {"Mp4FPFrameNothing", G::Mp4, [](COptionValues& o) { o.FPFrame = true; }, kNothing},
    {"Mp4URR", G::Mp4, [](COptionValues& o) { o.RendererURR = true; }, kRenderer},
    {"Mp4BurnValuesNothing", G::Mp4, [](COptionValues& o) { o.BurnMode = 1; o.SplitSeq = 2; o.ExpOp = 1; }, kNothing},
};

class OptionsChangeTable : public testing::TestWithParam<ChangeCase> {};

TEST_P(OptionsChangeTable, Decides)
{
    const ChangeCase& c = GetParam();
    COptionValues held;
    held.DateFormat = 1;
    held.TimeFormat = 1;
    held.Renderer = 5;
    held.RendererFDARAspect = 2;
    COptionValues next = held;
    c.edit(next);
    EXPECT_EQ(DecideOptionsChange(c.graph, held, next), c.expected);
}

INSTANTIATE_TEST_SUITE_P(Cases, OptionsChangeTable, testing::ValuesIn(kCases),
                         [](const testing::TestParamInfo<ChangeCase>& info) { return info.param.name; });

} // namespace
