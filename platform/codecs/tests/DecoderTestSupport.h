#pragma once
// What the decoder graph tests share: clips made by ffmpeg, the reference decode ffmpeg makes of
// them, and picture and sound comparisons.

#include "codecs/testsupport/AvStreamSource.h"
#include "fixtures/FileContents.h"
#include "fixtures/Tools.h"

#include <cmath>
#include <cstdint>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

namespace codectest {

inline std::vector<uint8_t> ReadAll(const std::filesystem::path& path)
{
    return fixtures::FileContents<std::vector<uint8_t>>(path);
}

// ffmpeg's own decode of a clip's video as NV12 pictures, frame for frame.
inline std::optional<std::filesystem::path> ReferenceNv12(const std::filesystem::path& clip)
{
    return fixtures::FfmpegClip({"-i", clip.string(), "-map", "0:v:0", "-fps_mode", "passthrough", "-f", "rawvideo",
                                 "-pix_fmt", "nv12"},
                                "nv12");
}

// ffmpeg's own decode of a clip's audio as interleaved 16-bit PCM in the stream's layout.
inline std::optional<std::filesystem::path> ReferencePcm(const std::filesystem::path& clip)
{
    return fixtures::FfmpegClip({"-i", clip.string(), "-map", "0:a:0", "-f", "s16le", "-c:a", "pcm_s16le"}, "s16");
}

// Peak signal-to-noise ratio of two equal-sized 8-bit pictures (a large number when equal).
inline double Psnr(const uint8_t* a, const uint8_t* b, size_t n)
{
    double sum = 0;
    for (size_t i = 0; i < n; ++i) {
        const double d = double(a[i]) - double(b[i]);
        sum += d * d;
    }
    if (sum == 0)
        return 99.0;
    return 10.0 * std::log10(255.0 * 255.0 * double(n) / sum);
}

// The largest difference between two runs of 16-bit samples over their common length.
inline int MaxSampleDifference(const std::vector<int16_t>& a, const std::vector<int16_t>& b, size_t offsetA = 0)
{
    int worst = 0;
    for (size_t i = 0; i + offsetA < a.size() && i < b.size(); ++i)
        worst = std::max(worst, std::abs(int(a[i + offsetA]) - int(b[i])));
    return worst;
}

} // namespace codectest
