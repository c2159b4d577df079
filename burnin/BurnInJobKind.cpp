/*
 * Maps a job's file type to a fixed row that says how to create its burner, which decoders to
 * offer and where it departs from the defaults.
 */
#include "burnin/BurnInJobKind.h"

#include "burnin/AVCBurner.h"
#include "burnin/M2TBurner.h"
#include "burnin/MP4Burner.h"
#include "burnin/PSBurner.h"

#include "core/base/VideoFileType.h"

#include <new>

namespace {

// Gives every burner class the same plain function signature, so the table can hold a pointer to
// it; a failed allocation comes back as null instead of an exception.
template <class Burner>
CBurner* NewJobBurner()
{
    return new (std::nothrow) Burner();
}

constexpr BurnInDecoder kHdvDecoders[] = {kDecoderMpeg2Video};
constexpr BurnInDecoder kAvchdDecoders[] = {kDecoderAvcVideo, kDecoderAc3Audio};
constexpr BurnInDecoder kPsDecoders[] = {kDecoderMpeg2Video, kDecoderAc3Audio};
constexpr BurnInDecoder kMp4Decoders[] = {kDecoderMpeg2Video, kDecoderAvcVideo, kDecoderHevcVideo,
                                          kDecoderMpeg4Video, kDecoderAacAudio,  kDecoderAc3Audio};

// Fields a row does not name keep the header's defaults. The decoder spans refer to the arrays
// above, which live as long as the program.
constexpr BurnInJobKind kJobKinds[] = {
    {.kind = VideoFileHdv1080, .createBurner = NewJobBurner<CM2TBurner>, .decoders = kHdvDecoders, .hdv = true},
    {.kind = VideoFileHdv720,
     .createBurner = NewJobBurner<CM2TBurner>,
     .decoders = kHdvDecoders,
     .hdv = true,
     .hdv720 = true},
    {.kind = VideoFileAvchd, .createBurner = NewJobBurner<CAVCBurner>, .decoders = kAvchdDecoders},
    {.kind = VideoFileMpeg2Ps,
     .createBurner = NewJobBurner<CPSBurner>,
     .decoders = kPsDecoders,
     .reportsBuildDetail = true},
    {.kind = VideoFileMp4,
     .createBurner = NewJobBurner<CMP4Burner>,
     .decoders = kMp4Decoders,
     .reportsBuildDetail = true,
     .rangeAsPositions = true,
     .rotationFromSource = true,
     .progressInGraphTime = true},
};

} // namespace

// The result points into the constant table, so the caller does not free it.
const BurnInJobKind* FindBurnInJobKind(int32_t kind)
{
    for (const BurnInJobKind& row : kJobKinds)
        if (row.kind == kind)
            return &row;
    return nullptr;
}
