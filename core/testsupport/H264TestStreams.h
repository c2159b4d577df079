/*
 * Writes an H.264 sequence parameter set bit by bit from a plain struct of chosen fields, so that
 * a parser can be tested against known values. A test changes the fields it cares about in SpsSpec
 * and passes it to MakeSps, which returns the NAL unit without a start code. Since the syntax has
 * no field markers, every optional part must be written exactly when the flags and profile before
 * it announce it; one bit too many shifts all that follows.
 */
#pragma once
// Hand-made H.264 bitstream pieces for tests: parameter sets with chosen fields, SEI messages.

#include "fixtures/H264Nal.h"

#include <array>
#include <cstdint>
#include <vector>

namespace h264test {

using fixtures::BitWriter;
using fixtures::Bytes;
using fixtures::Escape;
using fixtures::MdpmPayload;
using fixtures::SeiMessage;
using fixtures::SeiNal;
using fixtures::WithStartCode;

// The defaults describe a 1920x1080 picture: 120 x 16 = 1920 columns and 68 x 16 = 1088 coded
// rows, less cropBottom 4 x 2 = 8 rows. With frameMbsOnly false a height unit covers 32 rows and a
// vertical crop unit 4, so the same picture needs heightUnits 34 and cropBottom 2.
struct SpsSpec {
    int profile = 100;
    int constraints = 0;
    int level = 41;
    int chromaFormat = 1;
    bool scalingLists = false;
    int widthMbs = 120, heightUnits = 68;
    bool frameMbsOnly = true;
    bool mbAdaptive = false;
    uint32_t cropLeft = 0, cropRight = 0, cropTop = 0, cropBottom = 4;
    int aspectIdc = -1;  // no aspect info
    int sarW = 0, sarH = 0;
    // A timeScale of 0 leaves the timing out, whatever unitsInTick holds. The rate counts fields:
    // 1 and 50 mean 25 frames a second.
    uint32_t unitsInTick = 0, timeScale = 0;
    bool nalHrd = false;
    bool picStruct = false;
};

// The SPS NAL unit (header byte first, escaped).
inline Bytes MakeSps(const SpsSpec& s)
{
    BitWriter w;
    w.Bits(s.profile, 8);
    w.Bits(s.constraints, 8);
    w.Bits(s.level, 8);
    w.UE(0);
    const int p = s.profile;
    // Only these profiles carry the chroma and scaling fields. For others, such as 77,
    // chromaFormat and scalingLists have no effect on the output.
    if (p == 100 || p == 110 || p == 122 || p == 244 || p == 44 || p == 83 || p == 86 || p == 118 || p == 128 ||
        p == 138 || p == 139 || p == 134 || p == 135) {
        w.UE(uint32_t(s.chromaFormat));
        if (s.chromaFormat == 3)
            w.Bit(0);
        w.UE(0);
        w.UE(0);
        w.Bit(0);
        w.Bit(s.scalingLists);
        if (s.scalingLists) {
            for (int i = 0; i < (s.chromaFormat == 3 ? 12 : 8); ++i) {
                w.Bit(1);
                const int size = i < 6 ? 16 : 64;
                // A list of rising values, then a delta that makes the rest repeat.
                (void)size;
                // Values start from 8, so three deltas of 5 give 13, 18 and 23; the delta of -23
                // then makes the next value 0, which ends the list and repeats 23. Four codes
                // therefore serve lists of 16 and of 64 entries alike.
                for (int j = 0; j < 4; ++j)
                    w.SE(j < 3 ? 5 : -(8 + 15));
            }
        }
    }
    w.UE(0);  // log2_max_frame_num_minus4
    w.UE(0);  // pic_order_cnt_type
    w.UE(2);  // log2_max_pic_order_cnt_lsb_minus4
    w.UE(4);  // max_num_ref_frames
    w.Bit(0);
    // Both sizes are stored less one, 120 as 119, so they must be at least 1.
    w.UE(uint32_t(s.widthMbs - 1));
    w.UE(uint32_t(s.heightUnits - 1));
    w.Bit(s.frameMbsOnly);
    if (!s.frameMbsOnly)
        w.Bit(s.mbAdaptive);
    w.Bit(1);  // direct_8x8_inference_flag
    w.Bit(1);  // frame_cropping_flag
    w.UE(s.cropLeft);
    w.UE(s.cropRight);
    w.UE(s.cropTop);
    w.UE(s.cropBottom);
    const bool vui = s.aspectIdc >= 0 || s.timeScale || s.nalHrd || s.picStruct;
    w.Bit(vui);
    if (vui) {
        w.Bit(s.aspectIdc >= 0);
        if (s.aspectIdc >= 0) {
            w.Bits(uint32_t(s.aspectIdc), 8);
            if (s.aspectIdc == 255) {
                w.Bits(uint32_t(s.sarW), 16);
                w.Bits(uint32_t(s.sarH), 16);
            }
        }
        w.Bit(0);  // overscan
        w.Bit(1);  // video signal type with colour description
        w.Bits(5, 3);
        w.Bit(0);
        w.Bit(1);
        w.Bits(0x010101, 24);
        w.Bit(0);  // chroma location
        w.Bit(s.timeScale != 0);
        if (s.timeScale) {
            w.Bits(s.unitsInTick, 32);
            w.Bits(s.timeScale, 32);
            w.Bit(1);
        }
        w.Bit(s.nalHrd);
        if (s.nalHrd) {
            // The count is stored less one, so 1 must be matched by the two rounds of the loop
            // below.
            w.UE(1);  // two CPBs
            w.Bits(4, 4);
            w.Bits(6, 4);
            for (int i = 0; i < 2; ++i) {
                w.UE(1000);
                w.UE(2000);
                w.Bit(0);
            }
            w.Bits(23, 5);
            // A picture timing SEI used with this SPS must have delays of these widths: 16 bits
            // for removal and 5 for output.
            w.Bits(15, 5);  // cpb_removal_delay_length_minus1
            w.Bits(4, 5);   // dpb_output_delay_length_minus1
            w.Bits(24, 5);
        }
        w.Bit(0);  // VCL HRD
        if (s.nalHrd)
            w.Bit(0);
        w.Bit(s.picStruct);
        w.Bit(0);  // bitstream restriction
    }
    // Only the payload is escaped; the header, 0x67 for reference importance 3 and type 7, goes in
    // front afterwards.
    Bytes nal = Escape(w.Finish());
    nal.insert(nal.begin(), uint8_t(0x67));
    return nal;
}

} // namespace h264test
