// The panels' feed to the map window: the current fix on attaching, then only changed positions,
// only while running or for the first frame while paused, and nothing left behind on detaching.

#include "core/graph/PanelGpsFeed.h"

#include "core/testsupport/MapTestWindow.h"

#include <gtest/gtest.h>

namespace {

void FillAt(GpsFixMessage* message, double latitude)
{
    message->latitudeValid = message->longitudeValid = 1;
    message->latitude = latitude;
    message->longitude = 10.0;
}

// One frame: the pending fix filled as a drawing would, then posted or dropped.
void Frame(CPanelGpsFeed& feed, FILTER_STATE state, bool first, double latitude)
{
    feed.Begin();
    if (GpsFixMessage* fix = feed.Pending())
        FillAt(fix, latitude);
    feed.PostOrDrop(state, first);
}

} // namespace

TEST(PanelGpsFeedTest, PostsChangedPositionsWhenDue)
{
    HWND map = testsupport::MapTestWindow();
    ASSERT_NE(nullptr, map);
    {
        CPanelGpsFeed feed;
        Frame(feed, State_Paused, true, 1.0);   // no window: nothing pending, nothing posted
        EXPECT_EQ(nullptr, feed.Pending());
        EXPECT_TRUE(testsupport::TakeGpsFixes(map).empty());

        feed.SetWindow(map, [](GpsFixMessage* m) { FillAt(m, 1.0); });
        std::vector<GpsFixMessage> fixes = testsupport::TakeGpsFixes(map);
        ASSERT_EQ(1u, fixes.size());
        EXPECT_EQ(1.0, fixes[0].latitude);

        struct Case {
            FILTER_STATE state;
            bool first;
            double latitude;
            size_t posted;
        };
        for (const Case& c : {Case{State_Paused, true, 1.0, 0},    // unchanged
                              Case{State_Paused, false, 2.0, 0},   // not the first frame
                              Case{State_Stopped, true, 2.0, 0},
                              Case{State_Paused, true, 2.0, 1}}) {
            Frame(feed, c.state, c.first, c.latitude);
            fixes = testsupport::TakeGpsFixes(map);
            ASSERT_EQ(c.posted, fixes.size()) << c.state << ' ' << c.first << ' ' << c.latitude;
            EXPECT_EQ(nullptr, feed.Pending());
        }

        // Detaching discards what is queued; a pending fix is deleted with the feed.
        PostMessage(map, WM_GPS_FIX, WPARAM(new GpsFixMessage()), 0);
        feed.SetWindow(nullptr, [](GpsFixMessage*) { ADD_FAILURE() << "no fix on detaching"; });
        EXPECT_TRUE(testsupport::TakeGpsFixes(map).empty());
        feed.SetWindow(map, [](GpsFixMessage* m) { FillAt(m, 3.0); });
        EXPECT_EQ(1u, testsupport::TakeGpsFixes(map).size());
        feed.Begin();
        EXPECT_NE(nullptr, feed.Pending());
        feed.SetWindow(nullptr, nullptr);
    }
    DestroyWindow(map);
}
