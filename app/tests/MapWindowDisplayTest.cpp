// Display Map as a person uses it, with Ctrl+M on the main window: with a token stored the map
// window shows on the screen with the recording's track, written by its Get Track button (the
// network is refused here, so the track is drawn without tiles), its CLOSE button closes it and Ctrl+M opens it again; without a token
// the program says one is needed, opens no window, and says so again at the next Ctrl+M. Under
// Xvfb (ui.mainwindow.xvfb) the window is a real one on the X display.

#include "PlayerSupport.h"

#include "core/testsupport/SettledScreen.h"
#include "options/MapTokenRecord.h"
#include "propsmap/MapDialog.h"
#include "resources/MapDialogIds.h"
#include "web/WebEngineSetup.h"

#include <QApplication>
#include <QGuiApplication>
#include <QImage>
#include <QScreen>
#include <QWidget>

#include <cstdlib>

namespace fs = std::filesystem;
using namespace playertest;

namespace {

const char kTokenRequired[] =
    "A Mapbox Access Token is required to display the map images. Please set your Mapbox Access Token in "
    "Tools>Options>Add-ons>Display\u00A0Map\n\nClick the Help button below for details of how to create your own "
    "Mapbox account and your Mapbox Access Token.";

// Visible top-level windows captioned "Map…".
int MapWindowsShown()
{
    int shown = 0;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->windowTitle().startsWith("Map"))
            ++shown;
    return shown;
}

// Pixels of the track's red.
int TrackPixels(const QImage& shot)
{
    int n = 0;
    for (int y = 0; y < shot.height(); ++y)
        for (int x = 0; x < shot.width(); ++x) {
            const QColor c = shot.pixelColor(x, y);
            n += std::abs(c.red() - 0xd0) < 40 && c.green() < 90 && c.blue() < 90;
        }
    return n;
}

// The map window as the screen shows it (off screen: as its widgets draw it), saved under the name.
QImage MapShot(CMapDialog* map, const std::string& name)
{
    QWidget* window = KobuWidgetOf(map->GetSafeHwnd())->window();
    QImage shot;
    // The page draws its track once it has the text; wait for the red to show.
    WaitFor(
        [&] {
            shot = QGuiApplication::platformName() == "xcb"
                       ? testsupport::SettledScreenGrab(window->screen(), window->geometry(), 1000)
                       : window->grab().toImage();
            return TrackPixels(shot) > 0;
        },
        kSettle);
    shot.save(QString::fromStdString(KobuScreenshotPath(name)));
    return shot;
}

class MapKeyUi : public PlayerWindowUi {
protected:
    void SetUp() override
    {
        PlayerWindowUi::SetUp();
        // The boxes are answered by the test, on a real display too; the map window is real.
        KobuSetUiTestHook(1);
        SetWebNetworkAllowed(false);
        ClearWebRefusedRequests();
    }
    void TearDown() override
    {
        app->WriteProfileString("Options", "AoM", nullptr);
        KobuSetUiTestHook(-1);
        PlayerWindowUi::TearDown();
    }
};

} // namespace

TEST_F(MapKeyUi, TheMapDisplaysTheTrackWithATokenAndAsksForOneWithout)
{
    // An AVCHD recording with GPS in its camera data.
    const auto made = Make(Family::Avchd);
    ASSERT_TRUE(made);
    const fs::path clip = CopyOf(*made, "map-key");
    fs::remove(clip.string() + ".gpx");

    // Without a token: the notice, then the token is asked for; no window, each time.
    app->WriteProfileString("Options", "AoM", nullptr);
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        OpenPath(dlg, clip);
        ASSERT_TRUE(WaitFor([&] { return dlg.GraphReady(); }, kSettle));
        for (int time = 0; time < 2; ++time) {
            SCOPED_TRACE(time);
            KobuClearUiTestRecords();
            KobuTestKey(dlg.m_hWnd, 'M', true);
            const auto boxes = KobuRecordedMessageBoxes();
            ASSERT_EQ(boxes.size(), 2u);
            EXPECT_EQ(boxes[0].caption, "Display Map add-on is currently in beta");
            EXPECT_EQ(boxes[1].caption, "Error");
            EXPECT_EQ(boxes[1].text, kTokenRequired);
            PumpFor(200);
            EXPECT_EQ(dlg.m_pMapDlg, nullptr);
            EXPECT_EQ(MapWindowsShown(), 0);
        }
    }));

    // With a token: the window shows with the track, closes by its button, and opens again.
    app->WriteProfileString("Options", "AoM", EncodeMapTokenRecord("pk." + std::string(86, 'k'), MapTokenUserName()).c_str());
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        OpenPath(dlg, clip);
        ASSERT_TRUE(WaitFor([&] { return dlg.GraphReady(); }, kSettle));
        for (int time = 0; time < 2; ++time) {
            SCOPED_TRACE(time);
            KobuClearUiTestRecords();
            KobuTestKey(dlg.m_hWnd, 'M', true);
            const auto boxes = KobuRecordedMessageBoxes();
            ASSERT_EQ(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].caption, "Display Map add-on is currently in beta");
            CMapDialog* map = dlg.m_pMapDlg;
            ASSERT_NE(map, nullptr);
            EXPECT_TRUE(map->IsWindowVisible());
            EXPECT_EQ(MapWindowsShown(), 1);
            ASSERT_TRUE(WaitFor([&] { return map->IsMapReady(); }, kSettle));
            // The first time the window's Get Track writes the recording's track beside it; the
            // second time the window reads it from there.
            if (time == 0)
                KobuTestClick(KobuFindChildById(map->GetSafeHwnd(), IDC_MAP_GET_TRACK));
            ASSERT_TRUE(WaitFor([&] { return map->IsTrackLoaded(); }, kToTheEnd));
            EXPECT_TRUE(fs::exists(clip.string() + ".gpx"));
            // The whole track, not the playing position.
            KobuTestClick(KobuFindChildById(map->GetSafeHwnd(), IDC_MAP_OVERVIEW));
            const QImage shot = MapShot(map, "map-key-track-" + std::to_string(time) + ".png");
            EXPECT_GT(TrackPixels(shot), 100) << "the track is not drawn";
            // The window's own CLOSE button, clicked.
            KobuTestClick(KobuFindChildById(map->GetSafeHwnd(), IDC_MAP_CLOSE));
            ASSERT_TRUE(WaitFor([&] { return dlg.m_pMapDlg == nullptr; }, kSettle));
            PumpFor(200);
            EXPECT_EQ(MapWindowsShown(), 0);
        }
    }));
    // Only the program's own page was asked for: the tiles would need the network.
    for (const std::string& refused : WebRefusedRequests())
        EXPECT_EQ(refused.find("qrc:"), std::string::npos) << refused;
}
