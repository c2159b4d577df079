// The map window: a recording and its track handed to the page in order (with retries while the
// page is not ready), positions, the buttons and keys, the placement, and a clear map.

#include "MapTestSupport.h"

#include "core/graph/GpsFixMessage.h"
#include "core/videofile/VideoFile.h"
#include "resources/MapDialogIds.h"
#include "gdi/WinGdi.h"
#include "ui/UiTest.h"
#include "web/WebEngineSetup.h"
#include "win32/MessageBox.h"
#include "win32/Profile.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

using namespace maptest;

namespace {

bool Starts(const std::string& text, const std::string& head) { return text.rfind(head, 0) == 0; }

GpsFixMessage* Fix(double latitude, double longitude)
{
    auto* m = new GpsFixMessage();
    m->latitudeValid = m->longitudeValid = 1;
    m->latitude = latitude;
    m->longitude = longitude;
    SetGpsFixText(m->latitudeText, "48\xC2\xB0 08' 13.2\" N");
    SetGpsFixText(m->longitudeText, "11\xC2\xB0 34' 30.0\" E");
    return m;
}

std::string Caption(CWnd* w)
{
    CString text;
    w->GetWindowText(text);
    return text.GetString();
}

} // namespace

TEST(MapWindowUi, RecordingOpenedWhileThePageLoadsReachesItInOrder)
{
    CWinApp app("KobuMapTest");
    app.SetRegistryKey("KOBU Tests");
    ClearWebRefusedRequests();
    TestOwner owner;
    auto* map = new CMapDialog(&owner);
    map->SetAccessToken("");
    ASSERT_TRUE(map->Create());
    const auto movie = TrackMovie("order");
    // The page is still loading: the token and the recording wait for it.
    map->ShowVideoFile(movie.c_str(), VideoFileMp4, true, false);
    ASSERT_TRUE(WaitFor([&] { return map->IsMapReady(); }));
    EXPECT_TRUE(map->IsTrackLoaded());
    EXPECT_EQ(Caption(map), "Map (Beta) - order.mov");
    const auto log = PageLog(map);
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0], "qZ ");
    EXPECT_EQ(log[1], "qH t f f");
    EXPECT_EQ(log[2], "qG " + std::to_string(GpxText(TestTrack()).size()));
    EXPECT_NE(PageState(map).find("\"points\":6"), std::string::npos);

    // Another recording: no token again, its own "qH", no track without a file.
    const auto bare = TrackMovie("bare", false);
    map->ShowVideoFile(bare.c_str(), VideoFileMp4, true, true);
    auto after = PageLog(map);
    ASSERT_EQ(after.size(), 4u);
    EXPECT_EQ(after[3], "qH t t f");
    EXPECT_FALSE(map->IsTrackLoaded());
    // A single location hides what only a track has.
    EXPECT_FALSE(map->GetDlgItem(IDC_MAP_GET_TRACK)->IsWindowVisible());
    EXPECT_FALSE(map->GetDlgItem(IDC_MAP_FOLLOW)->IsWindowVisible());
    EXPECT_FALSE(map->GetDlgItem(IDC_MAP_OVERVIEW)->IsWindowVisible());

    // A path that is not there: the caption only.
    map->ShowVideoFile("/nowhere/clip.mp4", VideoFileMp4, true, false);
    EXPECT_EQ(Caption(map), "Map (Beta)");
    EXPECT_EQ(PageLog(map).size(), 4u);

    map->ClearMap();
    EXPECT_FALSE(map->IsMapReady());
    EXPECT_EQ(PageLog(map).back(), "qJ");
    EXPECT_TRUE(WebRefusedRequests().empty());
    map->SendMessage(WM_CLOSE);
    KobuUiPump();
    EXPECT_EQ(owner.detached, 1);
}

TEST(MapWindowUi, PositionsWaitForTheMapAndTheLastOneIsShown)
{
    CWinApp app("KobuMapTest");
    app.SetRegistryKey("KOBU Tests");
    TestOwner owner;
    CMapDialog* map = OpenMap(owner);
    ASSERT_NE(map, nullptr);
    // Before any recording: the position waits (timer 11).
    map->PostMessage(WM_GPS_FIX, WPARAM(Fix(48.137, 11.575)), 0);
    KobuUiPump();
    EXPECT_TRUE(PageLog(map).empty());
    const auto movie = TrackMovie("fixes");
    map->ShowVideoFile(movie.c_str(), VideoFileMp4, true, false);
    ASSERT_TRUE(WaitFor([&] {
        const auto log = PageLog(map);
        return !log.empty() && Starts(log.back(), "qI 48.137000 11.575000");
    }));
    // A record without a fix moves the marker away; a null record is nothing.
    map->PostMessage(WM_GPS_FIX, WPARAM(new GpsFixMessage()), 0);
    map->PostMessage(WM_GPS_FIX, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return Starts(PageLog(map).back(), "qI 400.000000 400.000000"); }));
    EXPECT_NE(PageState(map).find("\"marker\":null"), std::string::npos);
    map->PostMessage(WM_GPS_FIX, WPARAM(Fix(48.141, 11.581)), 0);
    ASSERT_TRUE(WaitFor([&] { return Starts(PageLog(map).back(), "qI 48.141000 11.581000 48"); }));
    EXPECT_EQ(PageState(map).find("\"marker\":null"), std::string::npos);
    map->SendMessage(WM_CLOSE);
}

TEST(MapWindowUi, ButtonsKeysAndPlacement)
{
    CWinApp app("KobuMapTest");
    app.SetRegistryKey("KOBU Tests");
    TestOwner owner;
    CMapDialog* map = OpenMap(owner);
    ASSERT_NE(map, nullptr);
    const auto movie = TrackMovie("buttons");
    map->ShowVideoFile(movie.c_str(), VideoFileMp4, true, false);
    ASSERT_TRUE(map->IsMapReady());

    KobuTestClick(map->GetDlgItem(IDC_MAP_OVERVIEW)->GetSafeHwnd());
    EXPECT_EQ(map->FollowMode(), 2);
    EXPECT_EQ(PageLog(map).back(), "qL o");
    KobuTestClick(map->GetDlgItem(IDC_MAP_FOLLOW)->GetSafeHwnd());
    EXPECT_EQ(map->FollowMode(), 1);
    EXPECT_EQ(PageLog(map).back(), "qL f");
    KobuTestClick(map->GetDlgItem(IDC_MAP_RESET)->GetSafeHwnd());
    EXPECT_EQ(PageLog(map).back(), "qK");
    KobuTestClick(map->GetDlgItem(IDC_MAP_BROWSER)->GetSafeHwnd());
    ASSERT_EQ(owner.browserOwners.size(), 1u);
    EXPECT_EQ(owner.browserOwners[0], map);
    KobuTestKey(map->GetSafeHwnd(), 'W', true);
    EXPECT_EQ(owner.browserOwners.size(), 2u);
    // F5 does not reload the page (its log would start again); Enter and Escape close nothing.
    const size_t calls = PageLog(map).size();
    KobuTestKey(map->GetDlgItem(IDC_MAP_RESET)->GetSafeHwnd(), VK_F5);
    KobuTestKey(map->GetDlgItem(IDC_MAP_RESET)->GetSafeHwnd(), VK_RETURN);
    KobuTestKey(map->GetDlgItem(IDC_MAP_RESET)->GetSafeHwnd(), VK_ESCAPE);
    KobuUiPump();
    ASSERT_TRUE(::IsWindow(map->GetSafeHwnd()));
    EXPECT_GE(PageLog(map).size(), calls);
    EXPECT_TRUE(map->Browser().IsDocumentReady());

    // Close writes the placement; the next window takes it.
    // Within the screen, wider than the window's least width.
    CRect initial;
    map->GetWindowRect(&initial);
    const int width = std::min(GetSystemMetrics(SM_CXSCREEN) - 40, initial.Width() + 20);
    map->SetWindowPos(nullptr, 30, 40, width, 420, SWP_NOZORDER);
    CRect before;
    map->GetWindowRect(&before);
    KobuTestClick(map->GetDlgItem(IDC_MAP_CLOSE)->GetSafeHwnd());
    KobuUiPump();
    EXPECT_EQ(owner.detached, 1);
    EXPECT_EQ(app.GetProfileInt("Options", "RGWx", -1), UINT(before.left));
    EXPECT_EQ(app.GetProfileInt("Options", "RGWy", -1), UINT(before.top));
    EXPECT_EQ(app.GetProfileInt("Options", "RGWw", -1), UINT(before.Width()));
    EXPECT_EQ(app.GetProfileInt("Options", "RGWh", -1), UINT(before.Height()));
    CMapDialog* again = OpenMap(owner);
    ASSERT_NE(again, nullptr);
    CRect after;
    again->GetWindowRect(&after);
    EXPECT_EQ(after.left, before.left);
    EXPECT_EQ(after.top, before.top);
    EXPECT_EQ(after.Width(), before.Width());
    EXPECT_EQ(after.Height(), before.Height());
    again->SendMessage(WM_CLOSE);

    // A stored placement narrower than the window's least width, or lower than 200, is not taken.
    for (auto [w, h] : {std::pair{200, 420}, std::pair{width, 150}}) {
        app.WriteProfileInt("Options", "RGWw", w);
        app.WriteProfileInt("Options", "RGWh", h);
        CMapDialog* other = OpenMap(owner);
        ASSERT_NE(other, nullptr);
        CRect r;
        other->GetWindowRect(&r);
        EXPECT_NE(r.Width(), w);
        EXPECT_NE(r.Height(), h);
        other->SendMessage(WM_CLOSE);
    }
}
