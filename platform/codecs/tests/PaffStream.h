#pragma once
// A field-coded (PAFF) 1080i H.264 stream for the decoder tests. No encoder here codes field
// pictures, so the stream is written here: every field an I slice of I_PCM macroblocks (the
// samples as they are), the first field of a frame an IDR picture and the second a reference
// field of the same frame. The pictures come from ffmpeg's test source.

#include "fixtures/Tools.h"
#include "fixtures/FileContents.h"

#include <unistd.h>

#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <vector>

namespace codectest {

class BitWriter {
public:
    void Bits(uint32_t v, int n)
    {
        for (int i = n - 1; i >= 0; --i)
            Bit((v >> i) & 1);
    }
    void Bit(uint32_t b)
    {
        if (m_bits % 8 == 0)
            m_bytes.push_back(0);
        if (b)
            m_bytes.back() |= uint8_t(0x80 >> (m_bits % 8));
        ++m_bits;
    }
    void Ue(uint32_t v)
    {
        const uint32_t x = v + 1;
        int n = 0;
        while ((x >> n) > 1)
            ++n;
        Bits(0, n);
        Bits(x, n + 1);
    }
    std::vector<uint8_t> m_bytes;
    size_t m_bits = 0;
};

inline void AppendEscaped(std::vector<uint8_t>* out, uint8_t header, const std::vector<uint8_t>& rbsp)
{
    out->insert(out->end(), {0, 0, 0, 1, header});
    int zeros = 0;
    for (uint8_t b : rbsp) {
        if (zeros >= 2 && b <= 3) {
            out->push_back(3);
            zeros = 0;
        }
        out->push_back(b);
        zeros = b == 0 ? zeros + 1 : 0;
    }
}

// Pictures (yuv420p, 1920x1080) as a field-coded stream; a frame of 1088 rows repeats its last.
inline std::vector<uint8_t> PcmFieldStream(const std::vector<uint8_t>& yuv, int width, int height)
{
    const int mbWidth = width / 16;
    const int mapUnits = (height + 31) / 32;  // macroblock rows of a field
    const size_t frameBytes = size_t(width) * size_t(height) * 3 / 2;
    std::vector<uint8_t> out;
    {
        BitWriter w;
        w.Bits(77, 8);  // Main profile, level 4.0
        w.Bits(0, 8);
        w.Bits(40, 8);
        w.Ue(0);                 // seq_parameter_set_id
        w.Ue(0);                 // log2_max_frame_num_minus4
        w.Ue(2);                 // pic_order_cnt_type
        w.Ue(1);                 // max_num_ref_frames
        w.Bit(0);                // gaps_in_frame_num_value_allowed_flag
        w.Ue(uint32_t(mbWidth - 1));
        w.Ue(uint32_t(mapUnits - 1));
        w.Bit(0);                // frame_mbs_only_flag: fields
        w.Bit(0);                // mb_adaptive_frame_field_flag
        w.Bit(1);                // direct_8x8_inference_flag
        const int crop = (mapUnits * 32 - height) / 4;  // in units of four rows
        w.Bit(crop ? 1 : 0);
        if (crop) {
            w.Ue(0);
            w.Ue(0);
            w.Ue(0);
            w.Ue(uint32_t(crop));
        }
        w.Bit(0);                // vui_parameters_present_flag
        w.Bit(1);
        while (w.m_bits % 8)
            w.Bit(0);
        AppendEscaped(&out, 0x67, w.m_bytes);
    }
    {
        BitWriter w;
        w.Ue(0);                 // pic_parameter_set_id
        w.Ue(0);                 // seq_parameter_set_id
        w.Bit(0);                // CAVLC
        w.Bit(0);                // bottom_field_pic_order_in_frame_present_flag
        w.Ue(0);                 // num_slice_groups_minus1
        w.Ue(0);
        w.Ue(0);
        w.Bit(0);
        w.Bits(0, 2);
        w.Ue(0);                 // pic_init_qp_minus26 (se 0)
        w.Ue(0);                 // pic_init_qs_minus26
        w.Ue(0);                 // chroma_qp_index_offset
        w.Bit(1);                // deblocking_filter_control_present_flag
        w.Bit(0);
        w.Bit(0);
        w.Bit(1);
        while (w.m_bits % 8)
            w.Bit(0);
        AppendEscaped(&out, 0x68, w.m_bytes);
    }
    const size_t frames = yuv.size() / frameBytes;
    for (size_t f = 0; f < frames; ++f) {
        const uint8_t* frame = yuv.data() + f * frameBytes;
        const uint8_t* planes[3] = {frame, frame + size_t(width) * size_t(height),
                                    frame + size_t(width) * size_t(height) * 5 / 4};
        for (int field = 0; field < 2; ++field) {
            BitWriter w;
            w.Ue(0);             // first_mb_in_slice
            w.Ue(7);             // slice_type: I, all slices
            w.Ue(0);             // pic_parameter_set_id
            w.Bits(0, 4);        // frame_num: each frame begins with an IDR field
            w.Bit(1);            // field_pic_flag
            w.Bit(uint32_t(field));
            if (field == 0)
                w.Ue(uint32_t(f % 2));  // idr_pic_id, differing from the last
            if (field == 0)
                w.Bits(0, 2);    // no_output_of_prior_pics_flag, long_term_reference_flag
            else
                w.Bit(0);        // adaptive_ref_pic_marking_mode_flag
            w.Ue(0);             // slice_qp_delta
            w.Ue(1);             // disable_deblocking_filter_idc
            for (int my = 0; my < mapUnits; ++my) {
                for (int mx = 0; mx < mbWidth; ++mx) {
                    w.Ue(25);    // I_PCM
                    while (w.m_bits % 8)
                        w.Bit(0);
                    for (int plane = 0; plane < 3; ++plane) {
                        const int size = plane ? 8 : 16;
                        const int planeWidth = plane ? width / 2 : width;
                        const int planeHeight = plane ? height / 2 : height;
                        for (int y = 0; y < size; ++y) {
                            // Rows of this field; below the picture the last row again.
                            int row = (my * size + y) * 2 + field;
                            if (row >= planeHeight)
                                row = planeHeight - 2 + field;
                            const uint8_t* src = planes[plane] + size_t(row) * size_t(planeWidth) + size_t(mx * size);
                            for (int x = 0; x < size; ++x)
                                w.Bits(src[x], 8);
                        }
                    }
                }
            }
            w.Bit(1);
            while (w.m_bits % 8)
                w.Bit(0);
            AppendEscaped(&out, field == 0 ? 0x65 : 0x61, w.m_bytes);
        }
    }
    return out;
}

// 0.16 s of 1080i at 25 frames (50 fields) a second, field coded, in a transport stream.
inline std::optional<std::filesystem::path> PaffClip()
{
    const int width = 1920, height = 1080;
    const auto pictures = fixtures::FfmpegClip({"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25", "-frames:v",
                                                "4", "-f", "rawvideo", "-pix_fmt", "yuv420p"},
                                               "yuv");
    if (!pictures)
        return std::nullopt;
    const std::filesystem::path paff = pictures->parent_path() / (pictures->stem().string() + "-paff.h264");
    if (!std::filesystem::exists(paff)) {
        const std::vector<uint8_t> yuv = fixtures::FileContents<std::vector<uint8_t>>(*pictures);
        const std::vector<uint8_t> stream = PcmFieldStream(yuv, width, height);
        const std::filesystem::path temp = paff.string() + ".tmp" + std::to_string(::getpid());
        std::ofstream(temp, std::ios::binary)
            .write(reinterpret_cast<const char*>(stream.data()), std::streamsize(stream.size()));
        std::filesystem::rename(temp, paff);
    }
    // In a transport stream, so that its pictures carry times as a camera's do.
    return fixtures::FfmpegClip({"-framerate", "25", "-i", paff.string(), "-c", "copy"}, "ts");
}

} // namespace codectest
