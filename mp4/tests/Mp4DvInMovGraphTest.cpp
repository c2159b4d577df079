// DV carried in MOV plays through the DV player, which reads it with this family's demultiplexer
// (registered for every program that links the family; the player's side is tested above both
// families, in app/tests/DvInMovPlayerTest.cpp).

#include "Mp4TestSupport.h"

#include "dshow/base/Errors.h"
#include "core/graph/DvMovReader.h"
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
}
