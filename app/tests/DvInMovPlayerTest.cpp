// DV carried in MOV plays through the DV player with the MP4/MOV family's demultiplexer, which that
// family registers for every program that links both.

#include "com/ComPtr.h"
#include "core/testsupport/PlayerTestSupport.h"
#include "dshow/base/Errors.h"
#include "dv/DVPlayerGraph.h"
#include "fixtures/Tools.h"

#include <gtest/gtest.h>

TEST(DvInMovPlayerGraph, TheSampleClipPlaysItsFifteenFramesThroughTheDvPlayer)
{
    const auto path = fixtures::SamplePath("dv-ntsc-in-mov-15frames.mov");
    if (path.empty())
        GTEST_SKIP() << "no samples folder";
    HWND area = testsupport::HiddenPlayerWindow(720, 480);
    {
        CDVPlayerGraph player;
        player.m_hVideoWnd = player.m_hPanelWnd = area;
        ASSERT_EQ(player.Build(path.c_str(), 9, RendererVmr9Windowless, 0, 1, 1, 90, 0, false, 700, 100), S_OK)
            << player.LastError();
        EXPECT_EQ(player.FrameDuration(), 333667);
        // The frames the file holds, not the 2,400 its cut table lists.
        int64_t frames = 0;
        ASSERT_EQ(player.GetFrameCount(&frames), S_OK);
        EXPECT_EQ(frames, 15);
        ASSERT_EQ(player.Pause(), S_OK);
        ASSERT_EQ(player.Run(), S_OK);
        CComQIPtr<IMediaEventEx> events(player.Graph());
        int ends = 0, errors = 0;
        LONG code;
        LONG_PTR p1, p2;
        for (LONG wait = 20000; events->GetEvent(&code, &p1, &p2, wait) == S_OK; wait = ends ? 300 : 20000) {
            events->FreeEventParams(code, p1, p2);
            ends += code == EC_COMPLETE;
            errors += code == EC_ERRORABORT;
        }
        EXPECT_EQ(ends, 1);
        EXPECT_EQ(errors, 0);
        player.Stop();
    }
    DestroyWindow(area);
}
