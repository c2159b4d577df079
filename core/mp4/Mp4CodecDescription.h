#pragma once
// The bitstream readers behind the codec descriptions of MP4/MOV tracks: profile and level texts,
// picture size, sample aspect, frame rate and interlacing from the first sample or the codec
// configuration. Each fills only what its stream tells; the raw reader adds the rest.

#include "core/mp4/Mp4RawReader.h"

#include <cstdint>
#include <string>

// H.264: the first sample in start-code form with its parameter sets in front. False without a
// readable sequence parameter set.
bool DescribeAvcSample(const BYTE* data, size_t size, Mp4VideoCodecInfo* info);
// HEVC: the "hvcC" record. False without a readable sequence parameter set.
bool DescribeHevcConfig(const BYTE* record, size_t size, Mp4VideoCodecInfo* info);
// MPEG-4 Part 2: the first sample with the decoder configuration in front.
void DescribeMpeg4Visual(const BYTE* data, size_t size, Mp4VideoCodecInfo* info);
// MPEG-2: the first sample (a sequence header and its extensions). False without a sequence header.
bool DescribeMpeg2Sequence(const BYTE* data, size_t size, Mp4VideoCodecInfo* info);

// The profile_and_level_indication text of MPEG-4 Part 2; empty for codes not listed.
const char* Mpeg4VisualProfileText(int code);
