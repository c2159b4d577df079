#pragma once
// What the overlay-AVI tests of every family read back with ffmpeg: a stream's entries, a frame
// decoded as bgra with its alpha, the checksum of every frame, and a source frame with the
// overlay laid over it by its alpha (or over a checkerboard), for the eye.

#include <QImage>

#include <filesystem>
#include <string>
#include <vector>

namespace testsupport {

// ffprobe's entries of the selected stream ("v:0", "a:0"), "key=value|..." on one line.
std::string ProbeStream(const std::filesystem::path& path, const std::string& select, const std::string& entries);
// The AVI's frame n decoded as top-down bgra (alpha kept); null when it fails.
QImage OverlayFrame(const std::filesystem::path& avi, int n, int width, int height);
// The checksum of every frame (bgra) of the AVI, in order.
std::vector<std::string> FrameChecksums(const std::filesystem::path& avi);
// The clip's frame n decoded, with the overlay laid over it by its alpha.
QImage Composite(const std::filesystem::path& clip, const std::filesystem::path& avi, int n, int width, int height);
// The overlay laid over a grey checkerboard, where transparency shows.
QImage OverCheckerboard(const QImage& overlay);

} // namespace testsupport
