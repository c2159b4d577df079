// File > Properties as the user sees it: the sheet with its only button "Close", the pages the
// family of the open file gets (a Geotagging page only with a fix), each page's list. Screenshots
// of every page kind for a person to look at.

#include "MapTestSupport.h"
#include "PropsTestSupport.h"
#include "fixtures/FileContents.h"
#include "propsmap/FilePropPage.h"
#include "propsmap/FilePropertiesCommand.h"

#include "core/videofile/VideoFile.h"
#include "fixtures/AvchdClipWriter.h"
#include "fixtures/DvFileWriter.h"
#include "fixtures/DvFrameWriter.h"
#include "fixtures/HdvClipWriter.h"
#include "fixtures/MdpmWriter.h"
#include "fixtures/PsWriter.h"
#include "fixtures/Tools.h"
#include "resources/FilePropertiesIds.h"
#include "ui/AfxCmn.h"
#include "ui/UiTest.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace fixtures;

namespace {

// What was read from the sheet while it was up. The windows are gone when the test compares, so
// plain values are copied out.
struct SheetSeen {
    std::vector<std::string> tabs;
    std::string close;
    // These start as the opposite of what the test expects, so a sheet that was not looked at
    // fails the checks instead of passing them.
    bool cancelVisible = true, applyThere = true, helpThere = true;
    int rowsOfFirstPage = 0;
};

// Runs the sheet, looks at it and saves a screenshot of each of its pages.
SheetSeen RunSheet(const FilePropertiesInput& input, const std::string& shot)
{
    SheetSeen seen;
    // Must be registered before the sheet is shown, because that call does not return until the
    // sheet closes. For the same reason the lambda may hold references to the locals of this
    // function.
    KobuOnNextModal([&](HWND sheet) {
        KobuUiPump();
        HWND tab = PropSheet_GetTabControl(sheet);
        // Without a tab control the count is 0, the loop is skipped and the empty tab list fails
        // the comparison in the test.
        const int count = tab ? TabCtrl_GetItemCount(tab) : 0;
        for (int i = 0; i < count; ++i) {
            char text[64] = {};
            TCITEM item{};
            item.mask = TCIF_TEXT;
            item.pszText = text;
            item.cchTextMax = sizeof text;
            TabCtrl_GetItem(tab, i, &item);
            seen.tabs.push_back(text);
            // The page is made current and the messages pumped before anything is read, since both
            // the list lookup and the screenshot work on the page then showing.
            PropSheet_SetCurSel(sheet, nullptr, i);
            KobuUiPump();
            if (i == 0) {
                HWND page = PropSheet_GetCurrentPageHwnd(sheet);
                seen.rowsOfFirstPage = ListView_GetItemCount(GetDlgItem(page, IDC_FILE_PROPERTIES_LIST));
            }
            // Files are numbered from 1: the second page of the "avchd" case is saved as
            // "file-properties-avchd-2.png".
            EXPECT_TRUE(KobuSaveWindowScreenshot(sheet, KobuScreenshotPath(shot + "-" + std::to_string(i + 1) + ".png")));
        }
        char close[32] = {};
        // The sheet's OK button is the one that carries the text "Close".
        GetDlgItemText(sheet, IDOK, close, sizeof close);
        seen.close = close;
        seen.cancelVisible = ::IsWindowVisible(GetDlgItem(sheet, IDCANCEL)) != FALSE;
        // A button that does not exist and one that is hidden both count as not there.
        seen.applyThere = GetDlgItem(sheet, ID_APPLY_NOW) && ::IsWindowVisible(GetDlgItem(sheet, ID_APPLY_NOW));
        seen.helpThere = GetDlgItem(sheet, IDHELP) && ::IsWindowVisible(GetDlgItem(sheet, IDHELP));
        // Ends the modal loop. Without this click the call below would not return.
        KobuTestClick(GetDlgItem(sheet, IDOK));
    });
    ShowFileProperties(nullptr, input);
    return seen;
}

// Thirty PAL frames with the zone and time code the page can show, and frame 4 as a dropped entry.
std::filesystem::path DvClip()
{
    const auto path = ScratchDir("props-sheet-dv") / "clip.avi";
    DvFileOptions options;
    options.droppedFrames = {4};
    WriteDvFile(path, DvSystem::Pal, 30,
                [](int64_t n, std::vector<uint8_t>& frame) {
                    DvFrameDesc d;
                    d.wide = true;
                    // The remainder keeps the frame field within PAL's 0 to 24: frame 27 gets 2.
                    d.timecode = DvTimecode{1, 2, 3, int(n % 25)};
                    d.recDate = RecDatePack(2021, 5, 6, 0x09);
                    d.recTime = RecTimePack(7, 8, 9);
                    frame = MakeDvFrame(d);
                },
                options);
    return path;
}

} // namespace

TEST(FilePropertiesUi, EveryFamilyGetsItsPagesInASheetWithOnlyClose)
{
    propstest::UserLocale locale;
    std::string error;
    // The family is given by the table and not detected from the file, so it must fit what the
    // fixture wrote. The rows are those of the first page.
    struct Case {
        std::string name;
        std::filesystem::path path;
        int32_t family;
        std::vector<std::string> tabs;
        int rows;
    };
    std::vector<Case> cases;
    cases.push_back({"dv", DvClip(), VideoFileDvAvi2, {"General"}, 17});
    const auto dvMov = FfmpegClip({"-f", "lavfi", "-i", "testsrc=size=720x576:rate=25:duration=0.4", "-c:v", "dvvideo",
                                   "-pix_fmt", "yuv420p"},
                                  "mov", &error);
    ASSERT_TRUE(dvMov) << error;
    cases.push_back({"dvmov", *dvMov, VideoFileDvMov, {"General"}, 15});
    HdvClipPlan hdv;
    hdv.pcrPid = 0x134;
    // Built from the plan's own rate so that the camera's data and the stream agree.
    hdv.camera = DefaultHdvCameraTable(hdv.rateNum, hdv.rateDen);
    const auto hdvClip = WriteHdvClip(hdv, ScratchDir("props-sheet-hdv") / "clip.m2t", &error);
    ASSERT_TRUE(hdvClip) << error;
    cases.push_back({"hdv", hdvClip->path, VideoFileHdv1080, {"General"}, 22});
    AvchdClipPlan avchd;
    avchd.minimumBytes = 400000;
    avchd.mdpm = DefaultCameraTable();
    const auto avchdClip = WriteAvchdClip(avchd, ScratchDir("props-sheet-avchd") / "00001.MTS", &error);
    ASSERT_TRUE(avchdClip) << error;
    cases.push_back({"avchd", avchdClip->path, VideoFileAvchd, {"General", "Geotagging"}, 19});
    PsClipPlan ps;
    const auto psClip = PsClip(ps, &error);
    ASSERT_TRUE(psClip) << error;
    AriRecordValues record;
    // This position is what earns the clip its "Geotagging" tab; the latitude and longitude are
    // set along with the flag.
    record.gps = true;
    record.latitude[0] = {35, 1, false};
    record.longitude[0] = {139, 1, false};
    record.gpsDate = "2014:07:21";
    // The lambda ignores its argument and returns the same record for each call, so the position
    // does not change along the stream.
    const PsBytes stream = InsertCameraRecords(fixtures::FileContents<PsBytes>(*psClip),
                                               [&](int) { return std::optional(record); });
    const auto psPath = ScratchDir("props-sheet-ps") / "MOV001.MOD";
    SaveBytes(psPath, stream);
    cases.push_back({"ps", psPath, VideoFileMpeg2Ps, {"General", "Geotagging"}, 18});
    cases.push_back({"mp4", maptest::TrackMovie("sheet"), VideoFileMp4, {"General", "Geotagging"}, 21});

    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        propstest::ReadHandle handle(c.path);
        CVideoFile file;
        FilePropertiesInput input;
        input.readHandle = handle.Get();
        input.family = c.family;
        input.path = c.path.string();
        input.dateFormat = 3;
        // The DV AVI page takes its values from an opened CVideoFile, the other families from the
        // read handle, DV in MOV included. The object is declared outside this block so that the
        // pointer stays valid while the sheet is up.
        if (c.family == VideoFileDvAvi2) {
            ASSERT_NE(file.Open(c.path.c_str(), false), nullptr);
            input.videoFile = &file;
        }
        const SheetSeen seen = RunSheet(input, "file-properties-" + c.name);
        EXPECT_EQ(seen.tabs, c.tabs);
        EXPECT_EQ(seen.rowsOfFirstPage, c.rows);
        EXPECT_EQ(seen.close, "Close");
        EXPECT_FALSE(seen.cancelVisible);
        EXPECT_FALSE(seen.applyThere);
        EXPECT_FALSE(seen.helpThere);
    }
}

// Covers both forms of "no file": an input left at its defaults and a handle set to
// INVALID_HANDLE_VALUE. No modal callback is registered, so nothing would close a sheet that did
// appear.
TEST(FilePropertiesUi, NothingHappensWithoutAnOpenFile)
{
    // A sheet would wait in its modal loop for a person: returning is the proof there was none.
    ShowFileProperties(nullptr, FilePropertiesInput{});
    FilePropertiesInput closed;
    closed.readHandle = INVALID_HANDLE_VALUE;
    ShowFileProperties(nullptr, closed);
}
