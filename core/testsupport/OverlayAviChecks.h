#pragma once
// What the tests of the families' overlay AVIs check with ffmpeg's tools: ffprobe's entries of a
// stream and its frame count, a frame of the AVI decoded as bgra with its alpha and where its
// alpha lies, every frame's checksum, and a source frame (or a checkerboard) with the overlay laid
// over it by its alpha, as a picture to look at.

#include <QImage>
#include <QRect>

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// ffprobe's entries of the first selected stream ("v:0", "a:0"), "key=value|..." on one line.
std::string ProbeStream(const std::filesystem::path& path, const std::string& select, const std::string& entries);
// Frames ffprobe decodes in the first video stream; -1 when it cannot.
int ProbedFrames(const std::filesystem::path& path);
// The AVI's frame n decoded as top-down bgra (alpha kept); null when it fails.
QImage OverlayFrame(const std::filesystem::path& avi, int n, int width, int height);
// The checksum of every frame (bgra) of the AVI, in order.
std::vector<std::string> FrameChecksums(const std::filesystem::path& avi);
// The clip's first frames decoded by ffmpeg as raw pictures of the pixel format ("bgr24", "bgr0",
// "bgra"), rows bottom-up unless topDown, after the filter when one is given; one per frame.
struct RawFrames {
    int width = 0, height = 0, bytesPerPixel = 3;
    std::vector<std::vector<uint8_t>> frames;
};
RawFrames DecodeRawFrames(const std::filesystem::path& clip, int frames, int width, int height, const char* format,
                          bool topDown, const std::string& filter = {});
// The clip's frame n decoded, with the overlay laid over it by its alpha.
QImage Composite(const std::filesystem::path& clip, const std::filesystem::path& avi, int n, int width, int height);
// The overlay laid over a checkerboard, where its transparency shows.
QImage OverCheckerboard(const QImage& overlay);

// How many of this process's descriptors are open on the file.
size_t OpenDescriptorsOf(const std::filesystem::path& path);

// Where a decoded overlay frame has alpha: the box around those pixels, the highest alpha and how
// many pixels have it, and the pixels with alpha outside every allowed rectangle.
struct AlphaPixels {
    QRect box;
    int highest = 0;
    int atHighest = 0;
    int outside = 0;
};
AlphaPixels ReadAlphaPixels(const QImage& image, const std::vector<QRect>& allowed);

} // namespace testsupport
