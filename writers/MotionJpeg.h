#pragma once
// Rewrites JPEG fields into Motion-JPEG format A, as QuickTime's 'mjpa' wants them: every field
// gets an "AVI1" APP0, an 'mjpg' APP1 with the offsets of its tables and scan, and the default
// Huffman tables of ITU-T T.81 Annex K.3 when it has none.

#include "writers/ByteBuffer.h"

#include "win32/WinError.h"

#include <cstddef>

namespace Mpeg4MuxNamespace {

// The DHT segment with the four default tables (DC luminance, DC chrominance, AC luminance,
// AC chrominance), marker included.
constexpr size_t kDefaultHuffmanSegmentSize = 420;
const BYTE* DefaultHuffmanSegment();

enum class MotionJpegOutcome {
    Converted,     // out holds the rewritten sample
    PhotoJpeg,     // one image per sample: nothing to rewrite, now or later
    AlreadyFormatA // a field needed nothing: out holds the sample, conversion ends for good
};

// Converts one sample into out. VFW_E_INVALIDMEDIATYPE when the sample does not begin with SOI,
// VFW_E_BUFFER_UNDERFLOW (0x80040264) when a marker's length is cut off; out then holds what was
// converted before the fault.
HRESULT ConvertToMotionJpegA(const BYTE* data, size_t length, ByteBuffer& out, MotionJpegOutcome& outcome);

} // namespace Mpeg4MuxNamespace
