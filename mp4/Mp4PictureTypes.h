#pragma once
// The picture type of a delivered video sample (Mp4PictureType), found by scanning the start of its
// coded picture: at most about 1 KB and only the first slice header.

#include "win32/WinTypes.h"

#include <cstdint>

int32_t Mpeg4PartTwoPictureType(const BYTE* data, int32_t length);
int32_t Mpeg2PictureType(const BYTE* data, int32_t length);
// Samples that open with a start code are walked by start codes, others by big-endian length
// prefixes of nalLengthSize bytes.
int32_t H264PictureType(const BYTE* data, int32_t length, int32_t nalLengthSize);
int32_t HevcPictureType(const BYTE* data, int32_t length, bool dependentSlices, int32_t extraSliceHeaderBits);

// dependent_slice_segments_enabled_flag and num_extra_slice_header_bits of the last picture
// parameter set of an "hvcC" record; false when the record holds none that reads.
bool HevcSliceHeaderValues(const BYTE* record, int32_t length, bool* dependentSlices, int32_t* extraBits);
