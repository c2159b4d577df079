// Each family's one list of burn-in decoders, read the three ways the tools read it: the burn-in
// program's build takes the list in order, the main window and the batch the video decoder a job
// needs chosen, and the batch the decoders it checks before it burns the family's files in.

#include "families/FamilyTable.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Expected {
    int32_t type;
    std::vector<BurnInDecoder> build;
    BurnInJobDecoder jobDecoder;
    uint32_t batchNeeds;
};

const Expected kExpected[] = {
    {VideoFileDvAvi2, {}, BurnInJobDecoder::None, 0},
    {VideoFileHdv1080, {kDecoderMpeg2Video}, BurnInJobDecoder::Mpeg2, kNeedsMpeg2Video},
    {VideoFileHdv720, {kDecoderMpeg2Video}, BurnInJobDecoder::Mpeg2, kNeedsMpeg2Video},
    {VideoFileAvchd, {kDecoderAvcVideo, kDecoderAc3Audio}, BurnInJobDecoder::Avc, kNeedsAvcVideo | kNeedsAc3Audio},
    {VideoFileMpeg2Ps, {kDecoderMpeg2Video, kDecoderAc3Audio}, BurnInJobDecoder::Mpeg2,
     kNeedsMpeg2Video | kNeedsAc3Audio},
    {VideoFileMp4,
     {kDecoderMpeg2Video, kDecoderAvcVideo, kDecoderHevcVideo, kDecoderMpeg4Video, kDecoderAacAudio, kDecoderAc3Audio},
     BurnInJobDecoder::OfTrack,
     kNeedsAvcVideo | kNeedsMpeg4Video | kNeedsAacAudio},
};

} // namespace

TEST(BurnInDecoderFamilies, EachFamilysListGivesTheBuildTheJobAndTheBatchTheirDecoders)
{
    for (const Expected& e : kExpected) {
        SCOPED_TRACE("type " + std::to_string(e.type));
        const FamilyDescription* family = FindFamily(e.type);
        ASSERT_NE(nullptr, family);
        std::vector<BurnInDecoder> build;
        for (const BurnInDecoderUse& use : family->burnInDecoders)
            build.push_back(use.decoder);
        EXPECT_EQ(e.build, build);
        EXPECT_EQ(e.jobDecoder, BurnInJobDecoderOf(*family));
        EXPECT_EQ(e.batchNeeds, BurnInDecoderNeeds(*family));
    }
}
