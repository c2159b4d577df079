#include "app/OptionsHandOver.h"

#include "options/OptGeneral.h"
#include "options/OptionsPageSet.h"

#include <gtest/gtest.h>

namespace {

COptionValues Stored()
{
    COptionValues o;
    o.DateFormat = 3;
    o.CentThresh = 40;
    o.TimeFormat = 2;
    o.DropNotn = 1;
    o.FPFrame = true;
    o.GPSFormat = true;
    o.GPSImp = true;
    o.DMode = 1;
    o.RMWPos = true;
    o.ImgJpegQual = 85;
    o.Renderer = 2;
    o.RendererURR = true;
    o.RendererFDAR = true;
    o.RendererFDARAspect = 1;
    o.SceneDetect = 0;
    o.CapSTrig = 1;
    o.CapSH = 2;
    o.CapSM = 3;
    o.CapSS = 4;
    o.CapSNF = 12;
    o.CapAvi = 1;
    o.CapSplit = true;
    o.CapSlaveCam = true;
    o.CapCurTod = true;
    o.SplitSeq = 3;
    o.SplitTrig = 2;
    o.SplitTc = 25;
    o.SplitTod = 60;
    o.SplitDelay = 5;
    o.ExpOp = 2;
    o.ExpH = true;
    o.ExpSubOp = 4;
    o.DvDecoderRes = 1;
    o.BurnMode = 1;
    return o;
}

TEST(OptionsHandOver, EveryValueRoundTripsThroughThePages)
{
    const COptionValues stored = Stored();
    COptionsPages pages(PageSetFor(OptionsOpener::MainOptions));
    HandOptionsToPages(stored, OptionsHandOverContext{kRendererBitEvr | kRendererBitVmr9 | kRendererBitVmr7}, pages);
    COptionValues back;
    back.DvDecoderRes = stored.DvDecoderRes;
    back.BurnMode = stored.BurnMode;
    TakeOptionsFromPages(pages, back);
    EXPECT_EQ(back, stored);
}

TEST(OptionsHandOver, DvDecoderResIsNeverReset)
{
    COptionValues o = Stored();
    COptionsPages pages(PageSetFor(OptionsOpener::MainOptions));
    HandOptionsToPages(o, {}, pages);
    TakeOptionsFromPages(pages, o);
    EXPECT_EQ(o.DvDecoderRes, 1);
}

TEST(OptionsHandOver, TwelveHourBoxAndGeotaggingComeBackAsTheirCodes)
{
    COptionValues o = Stored();
    o.DMode = 7;
    COptionsPages pages(PageSetFor(OptionsOpener::MainOptions));
    HandOptionsToPages(o, {}, pages);
    auto* general = pages.Get<COptGeneral>(OptionsPage::General);
    ASSERT_NE(general, nullptr);
    general->m_time12Hour = FALSE;
    TakeOptionsFromPages(pages, o);
    EXPECT_EQ(o.TimeFormat, 1);
    EXPECT_EQ(o.DMode, 1);
}

TEST(OptionsHandOver, PagesOutsideTheSetLeaveTheirValues)
{
    COptionValues o = Stored();
    COptionsPages pages(PageSetFor(OptionsOpener::MainSplit));
    HandOptionsToPages(Stored(), {}, pages);
    COptionValues changed = o;
    changed.DateFormat = 1;
    changed.Renderer = 5;
    TakeOptionsFromPages(pages, changed);
    EXPECT_EQ(changed.DateFormat, 1);
    EXPECT_EQ(changed.Renderer, 5);
    EXPECT_EQ(changed.SplitSeq, o.SplitSeq);
}

} // namespace
