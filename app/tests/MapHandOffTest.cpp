// The main window and the map window: an opened recording goes to the page, File > Close clears
// it, and closing the map window lets the main window forget it.

#include "PlayerSupport.h"
#include "core/videofile/VideoFile.h"
#include "propsmap/MapDialog.h"
#include "web/WebEngineSetup.h"

#include <gtest/gtest.h>

using namespace playertest;

namespace {

std::string Caption(CWnd* window)
{
    char text[256] = {};
    ::GetWindowText(window->GetSafeHwnd(), text, sizeof text);
    return text;
}

} // namespace

TEST_F(PlayerWindowUi, TheMapWindowFollowsTheOpenedRecording)
{
    const auto clip = Make(Family::Mp4);
    ASSERT_TRUE(clip);
    SetWebNetworkAllowed(false);
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        auto* map = new CMapDialog(&dlg);
        if (!map->Create()) {
            delete map;
            FAIL() << "the map window was not made";
        }
        dlg.m_pMapDlg = map;
        ASSERT_TRUE(WaitFor([&] { return map->Browser().IsDocumentReady(); }, kSettle));

        OpenPath(dlg, *clip);
        ASSERT_TRUE(WaitFor([&] { return map->IsMapReady(); }, kSettle));
        EXPECT_EQ(Caption(map), "Map (Beta) - " + clip->filename().string());

        dlg.OnFileClose();
        EXPECT_FALSE(map->IsMapReady());

        EXPECT_EQ(dlg.TrackExportSettings(VideoFileMp4).mode, ExportGpsTrack);

        map->SendMessage(WM_CLOSE);
        EXPECT_EQ(dlg.m_pMapDlg, nullptr);
    }));
}
