// DV carried in MOV plays through the DV player, which reads it with this family's demultiplexer
// (registered for every program that links the family).

#include "Mp4TestSupport.h"

#include "core/testsupport/PlayerTestSupport.h"
#include "dshow/Errors.h"
#include "dv/DVPlayerGraph.h"
#include "dv/DvMovReader.h"
#include "fixtures/Tools.h"

#include <gtest/gtest.h>

using namespace mp4play;

TEST(Mp4DvInMovGraph, TheDvPlayerFindsTheReaderRegistered)
{
    const DvMovReaderServices* services = GetDvMovReaderServices();
    ASSERT_NE(services, nullptr);
    IBaseFilter* demux = services->create();
    ASSERT_NE(demux, nullptr);
    CLSID clsid{};
    demux->GetClassID(&clsid);
    EXPECT_EQ(clsid, CLSID_Mpeg4Demultiplexor);
    int64_t duration = 0, count = 0;
    EXPECT_FALSE(services->videoTrack(demux, &duration, &count));   // nothing connected yet
    demux->Release();
}

TEST(Mp4DvInMovGraph, TheSampleClipPlaysItsFifteenFramesAndEnds)
{
    const auto path = fixtures::SamplePath("dv-ntsc-in-mov-15frames.mov");
    if (path.empty())
        GTEST_SKIP() << "no samples folder";
    // The demultiplexer alone: the fifteen frames the file holds, though its table lists more.
    {
        DemuxGraph g(path);
        ASSERT_EQ(g.built, S_OK);
        const auto codes = g.RunToEnd();
        EXPECT_EQ(std::count(codes.begin(), codes.end(), EC_COMPLETE), 1);
        const auto frames = g.video->Samples();
        ASSERT_EQ(frames.size(), 15u);
        for (size_t i = 0; i < frames.size(); ++i) {
            EXPECT_EQ(frames[i].data.size(), 120000u);
            EXPECT_EQ(frames[i].mediaStart, int64_t(i));
        }
    }
    // The DV player's MOV branch.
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
