#include "app/OptionsHandOver.h"

#include "OptionValueLines.h"
#include "core/base/ProcessHelpers.h"
#include "options/OptBurnAppearance.h"
#include "options/OptGeneral.h"
#include "options/OptionsPageSet.h"
#include "resources/OptBurnAppearanceIds.h"
#include "ui/UiTest.h"

#include <gtest/gtest.h>

#include <functional>

namespace {

constexpr int32_t kAllRenderers = kRendererBitEvr | kRendererBitVmr9 | kRendererBitVmr7;

// A value for every field a page holds, none of them a default, each one its control can show.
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

    o.MsDVAVI = 7;
    o.MsDVMOV = 3;
    o.MsM2PS = 4;
    o.MsHDV = 8;
    o.MsMTS = 5;
    o.MsMP4 = 6;
    o.MsTAdj = true;
    o.MsTAdjYe = -3;
    o.MsTAdjMo = 11;
    o.MsTAdjDa = -30;
    o.MsTAdjHo = 23;
    o.MsTAdjMi = -59;
    o.MsTAdjSe = 7;

    o.Mpeg2Guid = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
    o.Mpeg2Name = "MPEG-2 decoder";
    o.AvcVGuid = {0x21111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
    o.AvcVName = "AVC decoder";
    o.HevcVGuid = {0x31111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
    o.HevcVName = "HEVC decoder";
    o.Mpeg4VGuid = {0x41111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
    o.Mpeg4VName = "MPEG-4 decoder";
    o.Ac3AGuid = {0x51111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
    o.Ac3AName = "AC-3 decoder";
    o.AacAGuid = {0x61111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
    o.AacAName = "AAC decoder";

    o.Renderer = 2;
    o.RendererURR = true;
    o.RendererFDAR = true;
    o.RendererFDARAspect = 1;
    o.SceneDetect = 0x13;

    o.BurnMode = 1;
    o.BurnD = 30;
    o.BurnDU = 1;
    o.BurnItem = (1 << 0) | (1 << 4) | (1 << 5) | (1 << 6) | (1 << 15) | (1 << 19) | (1 << 23);
    o.BurnCustTFlag = true;
    o.BurnLogoIFlag = true;
    o.BurnTB = 80;
    o.BurnOB = 20;
    o.BurnTR = 30;
    o.BurnOM = 0;
    o.BurnTSNS = true;
    o.BurnPT = 0;

    o.BurnUPV = kDefaultBurnInPositions;
    o.BurnUPV[0] = 12;
    o.BurnUPV[1] = 34;
    o.BurnUPV[2 * 23] = 56;
    o.BurnUPV[2 * 23 + 1] = 78;
    o.BurnCustT = (40 << 8) | 50;
    o.BurnLogoI = (60 << 8) | 70;
    o.BurnRotT = 3;

    o.BurnUFN = "Liberation Sans";
    o.BurnUFH = 125;
    o.BurnUFP = 3;
    o.Lcid = 0x0407;
    o.BurnCustI = 3;
    o.BurnCustRD = "%d.%m.%Y";
    o.BurnCustRT = "%H:%M";
    o.BurnCustTT = "@f - holiday";
    o.BurnLogoPath = "/tmp/logo.png";
    o.BurnLogoTR = 40;
    o.BurnLogoH = 250;

    o.BurnFType = 7;
    o.BurnWmvQual = 20;
    o.BurnWmvDeint = true;
    o.BurnWmvResize = true;
    o.BurnWmvResizeW = 640;
    o.BurnWmvResizeH = 360;
    o.BurnWmvIA = true;
    o.BurnWmvUAD = true;
    o.BurnCompName = "Test Compressor";
    o.BurnAviResize = true;
    o.BurnAviResizeW = 1280;
    o.BurnAviResizeH = 720;
    o.BurnTBG = true;
    o.BurnCR = true;
    o.BurnIA = true;
    o.BurnUAD = true;
    o.BurnMpgRate = 150;
    o.BurnMpgResize = true;
    o.BurnMpgResizeW = 704;
    o.BurnMpgResizeH = 576;
    o.BurnMpgIA = true;
    o.BurnMpgDvdRate = 80;
    o.BurnMpgDvdIA = true;
    o.BurnMp4H264Rate = 120;
    o.BurnMp4H264Resize = true;
    o.BurnMp4H264ResizeW = 1280;
    o.BurnMp4H264ResizeH = 720;
    o.BurnMp4H264IA = true;
    o.BurnMp4Mpeg2Rate = 200;
    o.BurnMp4Mpeg2Resize = true;
    o.BurnMp4Mpeg2ResizeW = 1920;
    o.BurnMp4Mpeg2ResizeH = 1080;
    o.BurnMp4Mpeg2IA = true;
    o.BurnMp4CfhdQual = 4;
    o.BurnMp4CfhdResize = true;
    o.BurnMp4CfhdResizeW = 960;
    o.BurnMp4CfhdResizeH = 540;
    o.BurnMp4CfhdIA = true;
    o.BurnAviCfhdQual = 2;
    o.BurnAviCfhdResize = true;
    o.BurnAviCfhdResizeW = 800;
    o.BurnAviCfhdResizeH = 600;
    o.BurnAviCfhdIA = true;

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

    o.ModTcEnable = true;
    o.ModTcMode = 1;
    o.ModTcHours = 1;
    o.ModTcMinutes = 2;
    o.ModTcSeconds = 3;
    o.ModTcFrames = 4;
    o.ModDtEnable = true;
    o.ModDtMode = 2;
    o.ModDtYears = -5;
    o.ModDtMonths = 2;
    o.ModDtDays = 3;
    o.ModDtHours = -4;
    o.ModDtMinutes = 5;
    o.ModDtSeconds = 6;
    o.ModUbEnable = true;
    o.ModUb[0] = 0x12;
    o.ModUb[1] = 0xAB;
    o.ModUb[3] = 0xFF;
    o.ModWideEnable = true;
    o.ModWideFlag = 1;
    o.ModNtscEnable = true;
    o.ModNtscDropFrame = false;

    o.ExpOp = 2;
    o.ExpH = true;
    o.ExpSubOp = 4;
    o.DvDecoderRes = 0;
    return o;
}

class OptionsHandOver : public testing::Test {
protected:
    // The video resizer is offered from version 6 on, as the platform reports it.
    void SetUp() override { QueryWindowsVersion(); }
    void TearDown() override { QueryWindowsVersion(); }
};

TEST_F(OptionsHandOver, PagesNeverShownHandBackWhatTheyWereGiven)
{
    const COptionValues stored = Stored();
    COptionsPages pages(PageSetFor(OptionsOpener::MainOptions));
    HandOptionsToPages(stored, OptionsHandOverContext{kAllRenderers, "/video/clip.mts"}, pages);
    COptionValues back;
    TakeOptionsFromPages(pages, back);
    EXPECT_EQ(OptionValueDifferences(back, stored), std::vector<std::string>{});
}

// Rules the hand-over applies to the page's copy; the record itself changes only by what comes back.
TEST_F(OptionsHandOver, ValuesOutOfRangeComeBackInRange)
{
    struct Case {
        const char* name;
        std::function<void(COptionValues&)> set;
        std::function<void(COptionValues&)> expect;
    };
    const Case cases[] = {
        {"burn-in mode above 1", [](auto& o) { o.BurnMode = 5; }, [](auto& o) { o.BurnMode = 1; }},
        {"duration above 999", [](auto& o) { o.BurnD = 1500; }, [](auto& o) { o.BurnD = 999; }},
        {"negative duration unit", [](auto& o) { o.BurnDU = -1; }, [](auto& o) { o.BurnDU = 1; }},
        {"text brightness above 100", [](auto& o) { o.BurnTB = 150; }, [](auto& o) { o.BurnTB = 100; }},
        {"outline brightness above 100", [](auto& o) { o.BurnOB = 101; }, [](auto& o) { o.BurnOB = 100; }},
        {"transparency above 99", [](auto& o) { o.BurnTR = 100; }, [](auto& o) { o.BurnTR = 99; }},
        {"rectangular other than 1", [](auto& o) { o.BurnOM = 2; }, [](auto& o) { o.BurnOM = 0; }},
        {"font style beyond bold and italic", [](auto& o) { o.BurnUFP = 7; }, [](auto& o) { o.BurnUFP = 3; }},
        {"logo transparency above 99", [](auto& o) { o.BurnLogoTR = 120; }, [](auto& o) { o.BurnLogoTR = 99; }},
        {"AVI width down to a multiple of 4", [](auto& o) { o.BurnAviResizeW = 722; },
         [](auto& o) { o.BurnAviResizeW = 720; }},
        {"MPG height down to a multiple of 4", [](auto& o) { o.BurnMpgResizeH = 579; },
         [](auto& o) { o.BurnMpgResizeH = 576; }},
        {"MP4 Cineform height down to a multiple of 4", [](auto& o) { o.BurnMp4CfhdResizeH = 543; },
         [](auto& o) { o.BurnMp4CfhdResizeH = 540; }},
        {"WMV size as it is", [](auto& o) { o.BurnWmvResizeW = 722; }, [](auto& o) { o.BurnWmvResizeW = 722; }},
        {"Cineform quality 0", [](auto& o) { o.BurnMp4CfhdQual = 0; }, [](auto& o) { o.BurnMp4CfhdQual = 1; }},
        {"Cineform quality above 5", [](auto& o) { o.BurnAviCfhdQual = 9; }, [](auto& o) { o.BurnAviCfhdQual = 5; }},
        {"geotagging any non-zero", [](auto& o) { o.DMode = 7; }, [](auto& o) { o.DMode = 1; }},
        {"twelve-hour clock", [](auto& o) { o.TimeFormat = 2; }, [](auto& o) { o.TimeFormat = 2; }},
        {"any other clock is 24-hour", [](auto& o) { o.TimeFormat = 0; }, [](auto& o) { o.TimeFormat = 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        COptionValues stored = Stored();
        c.set(stored);
        const COptionValues given = stored;
        COptionsPages pages(PageSetFor(OptionsOpener::MainOptions));
        HandOptionsToPages(stored, {kAllRenderers}, pages);
        EXPECT_EQ(OptionValueDifferences(stored, given), std::vector<std::string>{});
        TakeOptionsFromPages(pages, stored);
        COptionValues want = Stored();
        c.expect(want);
        EXPECT_EQ(OptionValueDifferences(stored, want), std::vector<std::string>{});
    }
}

TEST_F(OptionsHandOver, OkKeepsTheDvDecoderResolution)
{
    for (const auto& [opener, want] : {std::pair{OptionsOpener::MainOptions, 1}, std::pair{OptionsOpener::MainSplit, 1}}) {
        COptionValues o = Stored();
        o.DvDecoderRes = 1;
        COptionsPages pages(PageSetFor(opener));
        HandOptionsToPages(o, {}, pages);
        TakeOptionsFromPages(pages, o);
        EXPECT_EQ(o.DvDecoderRes, want);
    }
}

TEST_F(OptionsHandOver, ResizesComeBackOffWithoutTheVideoResizer)
{
    WindowsVersion = {};
    COptionValues o = Stored();
    COptionsPages pages(PageSetFor(OptionsOpener::MainOptions));
    HandOptionsToPages(o, {kAllRenderers}, pages);
    TakeOptionsFromPages(pages, o);
    EXPECT_FALSE(o.BurnAviResize);
    EXPECT_FALSE(o.BurnMpgResize);
    EXPECT_TRUE(o.BurnMp4H264Resize);
    EXPECT_EQ(o.BurnAviResizeW, 1280);
}

TEST_F(OptionsHandOver, PagesOutsideTheSetLeaveTheirValues)
{
    COptionValues o = Stored();
    COptionsPages pages(PageSetFor(OptionsOpener::MainSplit));
    HandOptionsToPages(Stored(), {}, pages);
    COptionValues changed = o;
    changed.DateFormat = 1;
    changed.Renderer = 5;
    changed.BurnItem = 0;
    TakeOptionsFromPages(pages, changed);
    EXPECT_EQ(changed.DateFormat, 1);
    EXPECT_EQ(changed.Renderer, 5);
    EXPECT_EQ(changed.BurnItem, 0);
    EXPECT_EQ(changed.SplitSeq, o.SplitSeq);
}

class OptionsHandOverUi : public OptionsHandOver {
protected:
    void SetUp() override
    {
        OptionsHandOver::SetUp();
        KobuClearUiTestRecords();
        KobuUiPump();
        // A main window closed by an earlier test of this program leaves its quit behind.
        MSG quit;
        while (PeekMessage(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
        }
    }
};

// Every page shown, its controls filled from the record and read back on OK.
TEST_F(OptionsHandOverUi, EveryValueRoundTripsThroughTheShownPages)
{
    const COptionValues stored = Stored();
    const OptionsPageSet set = PageSetFor(OptionsOpener::MainOptions);
    COptionsPages pages(set);
    COptionsSheet sheet(set.caption);
    pages.Prepare(sheet);
    HandOptionsToPages(stored, OptionsHandOverContext{kAllRenderers, "/video/clip.mts"}, pages);
    KobuOnNextModal([&](HWND) {
        for (OptionsPage page : set.pages) {
            sheet.SetActivePage(pages.Page(page));
            KobuUiPump();
            EXPECT_NE(pages.Page(page)->m_hWnd, nullptr);
            if (page == OptionsPage::General || page == OptionsPage::BurnAppearance)
                KobuSaveWindowScreenshot(sheet.m_hWnd, KobuScreenshotPath(page == OptionsPage::General
                                                                            ? "options-sheet-all-general.png"
                                                                            : "options-sheet-all-burn-in-appearance.png"));
        }
        // The preview of the custom text expands the open file's name.
        CString preview;
        pages.Page(OptionsPage::BurnAppearance)->GetDlgItem(IDC_BAPP_TEXT_PREVIEW)->GetWindowText(preview);
        EXPECT_EQ(std::string(preview.GetString()), "clip - holiday");
        sheet.PressButton(PSBTN_OK);
    });
    ASSERT_EQ(sheet.DoModal(), IDOK);
    EXPECT_TRUE(KobuRecordedMessageBoxes().empty());
    // A position pair that no item owns stays as the record held it.
    COptionValues back;
    back.BurnUPV[2 * 11] = 55;
    back.BurnUPV[2 * 11 + 1] = 66;
    TakeOptionsFromPages(pages, back);
    COptionValues want = stored;
    want.BurnUPV[2 * 11] = 55;
    want.BurnUPV[2 * 11 + 1] = 66;
    EXPECT_EQ(OptionValueDifferences(back, want), std::vector<std::string>{});
}

} // namespace
