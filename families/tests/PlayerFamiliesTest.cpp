// The player each file type gets from the family table, and what the main window learns from it
// before any build: which family's player plays it (the DV player every type of DV frames), its
// play-failure text, whether it feeds the map and turns the picture, and what its look at a file
// that is not there asks of the options.

#include "avchd/AVCPlayGraph.h"
#include "core/base/VideoFileType.h"
#include "core/graph/PlayerSettings.h"
#include "dv/DVPlayerGraph.h"
#include "families/FamilyTable.h"
#include "hdv/M2TPlayGraph.h"
#include "mp4/MP4PlayGraph.h"
#include "mpegps/PSPlayGraph.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

namespace {

template <class Graph>
bool Is(const CPlayGraph& player)
{
    return dynamic_cast<const Graph*>(&player) != nullptr;
}

struct Expected {
    int32_t type;
    std::function<bool(const CPlayGraph&)> isFamilysPlayer;
    const char* failure;
    const char* removed;   // null: DV's words
    bool feedsGps;
    bool turnsPicture;
    bool unreadableWhenAbsent;
    int32_t decoders[2];
};

const char kDv[] = "Failed while attempting to play DV file";

const Expected kTypes[] = {
    {VideoFileDvAvi1, Is<CDVPlayerGraph>, kDv, nullptr, false, false, false, {MissingNone, MissingNone}},
    {VideoFileDvAvi2, Is<CDVPlayerGraph>, kDv, nullptr, false, false, false, {MissingNone, MissingNone}},
    {VideoFileRawDv, Is<CDVPlayerGraph>, kDv, nullptr, false, false, false, {MissingNone, MissingNone}},
    {VideoFileHdv1080, Is<CM2TPlayGraph>, "Failed while attempting to play HDV file",
     "The currently used HDV device has been removed.", false, false, true, {MissingNone, MissingNone}},
    {VideoFileHdv720, Is<CM2TPlayGraph>, "Failed while attempting to play HDV file",
     "The currently used HDV device has been removed.", false, false, true, {MissingNone, MissingNone}},
    {VideoFileAvchd, Is<CAVCPlayGraph>, "Failed while attempting to play AVCHD file", nullptr, true, false, false,
     {MissingAvc, MissingAc3}},
    {VideoFileMpeg2Ps, Is<CPSPlayGraph>, "Failed while attempting to play MPEG-2 PS file", nullptr, true, false,
     false, {MissingMpeg2, MissingNone}},
    // The raw reader cannot open a file that is not there: no track kinds, no decoders to check.
    {VideoFileMp4, Is<CMP4PlayGraph>, "Failed while attempting to play MP4/MOV file", nullptr, true, true, false,
     {MissingNone, MissingNone}},
    // DV frames in a movie's track: the DV player and its words, though the MP4/MOV family reads the type.
    {VideoFileDvMov, Is<CDVPlayerGraph>, kDv, nullptr, false, false, false, {MissingNone, MissingNone}},
};

} // namespace

TEST(PlayerFamilies, EachTypeGetsItsFamilysPlayerWithItsTexts)
{
    for (const Expected& e : kTypes) {
        SCOPED_TRACE(e.type);
        const std::unique_ptr<CPlayGraph> player = CreatePlayer(e.type);
        ASSERT_NE(player, nullptr);
        EXPECT_TRUE(e.isFamilysPlayer(*player));
        const FamilyDescription* family = FindPlayerFamily(e.type);
        ASSERT_NE(family, nullptr);
        EXPECT_STREQ(family->playFailure, e.failure);
        EXPECT_STREQ(family->playDeviceRemoved, e.removed);
        EXPECT_EQ(player->FeedsGps(), e.feedsGps);
        EXPECT_EQ(player->TurnsPicture(), e.turnsPicture);
        EXPECT_EQ(player->Graph(), nullptr) << "built before it was asked";

        PlayerFileFacts facts;
        player->ProbeFile("/nonexistent/kobu-player-probe.bin", &facts);
        EXPECT_EQ(!facts.unreadable.empty(), e.unreadableWhenAbsent) << facts.unreadable;
        if (e.unreadableWhenAbsent)
            continue;
        EXPECT_EQ(facts.decoders[0], e.decoders[0]);
        EXPECT_EQ(facts.decoders[1], e.decoders[1]);
        EXPECT_FALSE(facts.gpsRead);
    }
}

TEST(PlayerFamilies, ATypeNoFamilyReadsHasNoPlayer)
{
    EXPECT_EQ(CreatePlayer(0), nullptr);
    EXPECT_EQ(FindPlayerFamily(0), nullptr);
}

// Where the options choose the panel's size: the DV decoder's half resolution halves it, the MP4/MOV
// player keeps the size in force, the others take the full one.
TEST(PlayerFamilies, ThePanelSizeFollowsTheFamilysRule)
{
    PlayerSettings half;
    half.dvDecoderResolution = 1;
    const struct {
        int32_t type;
        int32_t width, height;
    } kSizes[] = {{VideoFileDvAvi1, 350, 50}, {VideoFileHdv1080, 700, 100}, {VideoFileAvchd, 700, 100},
                  {VideoFileMpeg2Ps, 700, 100}, {VideoFileMp4, 123, 45}};
    for (const auto& c : kSizes) {
        SCOPED_TRACE(c.type);
        int32_t width = 123, height = 45;
        CreatePlayer(c.type)->ChoosePanelSize(half, &width, &height);
        EXPECT_EQ(width, c.width);
        EXPECT_EQ(height, c.height);
    }
}
