// The overlay-AVI graph each family's description makes, and what the window's and the batch's
// burn-in learn from it before any Build: which family has one, which watches for timing
// discontinuities and names its date source as asked, which gives its picture shape over the
// player's, which blames lost frames on a third-party decoder.

#include "core/graph/OverlayAviJob.h"
#include "core/base/VideoFileType.h"
#include "families/FamilyTable.h"
#include "win32/WinError.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

struct Expected {
    int32_t type;
    bool hasGraph;
    bool discontinuities;   // watches for them (and the batch beeps when the run times out)
    bool askedDateLogged;
    bool aspectOverPlayer;
    bool thirdPartyDecoder; // the report blames the lost frames on it
};

constexpr Expected kFamilies[] = {
    {VideoFileDvAvi1, false, false, false, false, false},
    {VideoFileDvAvi2, false, false, false, false, false},
    {VideoFileRawDv, false, false, false, false, false},
    {VideoFileHdv1080, true, true, true, false, true},
    {VideoFileHdv720, true, true, true, false, true},
    {VideoFileAvchd, true, false, false, false, false},
    {VideoFileMpeg2Ps, true, false, false, true, false},
    {VideoFileMp4, true, false, false, false, false},
};

} // namespace

TEST(OverlayAviFamilies, EachBurnInFamilyMakesItsGraphAndDvNone)
{
    for (const Expected& e : kFamilies) {
        SCOPED_TRACE(e.type);
        const FamilyDescription* family = FindFamily(e.type);
        ASSERT_NE(family, nullptr);
        ASSERT_EQ(family->createOverlayAvi != nullptr, e.hasGraph);
        if (!e.hasGraph)
            continue;
        const std::unique_ptr<COverlayAviJob> g = family->createOverlayAvi();
        ASSERT_NE(g, nullptr);
        EXPECT_EQ(g->ChecksDiscontinuities(), e.discontinuities);
        EXPECT_FALSE(g->HadDiscontinuities());
        EXPECT_EQ(g->LogsAskedDateSource(), e.askedDateLogged);
        EXPECT_EQ(g->AspectOverPlayer(), e.aspectOverPlayer);
        EXPECT_EQ(std::strstr(g->LostFramesCause(), "third-party decoder") != nullptr, e.thirdPartyDecoder);
        EXPECT_EQ(g->GetLostFrames(), 0);
        int64_t duration = 0;
        EXPECT_TRUE(FAILED(g->GetDuration(&duration)));   // no length before Build
    }
}
