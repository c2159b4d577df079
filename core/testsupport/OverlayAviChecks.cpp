/*
 * Examines overlay videos by running ffmpeg and ffprobe on them and turning the output into
 * counts, checksums, raw frames or images. OverlayFrame fetches one frame with its alpha, whose
 * visible pixels ReadAlphaPixels can measure, and Composite lays such a frame over the source
 * frame of the same number. When ffmpeg fails, OverlayFrame gives a null image and DecodeRawFrames
 * gives no frames.
 */
#include "core/testsupport/OverlayAviChecks.h"

#include "core/testsupport/PlayerTestSupport.h"
#include "fixtures/Tools.h"

#include <QPainter>

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <tuple>

namespace testsupport {

std::string ProbeStream(const std::filesystem::path& path, const std::string& select, const std::string& entries)
{
    const auto r = fixtures::RunProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", select,
                                         "-show_entries", entries, "-of", "compact=p=0", path.string()});
    // A failure comes back as text instead of a value, so a test that compares the result shows
    // ffprobe's own message. On success only the first line is kept.
    return r.exitCode == 0 ? r.out.substr(0, r.out.find('\n')) : "ffprobe failed: " + r.err;
}

int ProbedFrames(const std::filesystem::path& path)
{
    const std::string probe = ProbeStream(path, "v:0", "stream=nb_read_frames");
    const size_t at = probe.find("nb_read_frames=");
    // 15 is the length of "nb_read_frames=". Text without that field, such as a failure message
    // from ProbeStream, gives -1.
    return at == std::string::npos ? -1 : std::atoi(probe.c_str() + at + 15);
}

size_t OpenDescriptorsOf(const std::filesystem::path& path)
{
    size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/fd")) {
        std::error_code ec;
        // Links in /proc/self/fd name an open file by its absolute path, so the argument has to be
        // absolute and free of symlinks to match. The error code keeps a descriptor closed during
        // the walk from throwing.
        if (std::filesystem::read_symlink(entry.path(), ec) == path)
            ++n;
    }
    return n;
}

AlphaPixels ReadAlphaPixels(const QImage& image, const std::vector<QRect>& allowed)
{
    AlphaPixels p;
    for (int y = 0; y < image.height(); ++y) {
        const QRgb* row = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const int a = qAlpha(row[x]);
            if (a == 0)
                continue;
            p.box |= QRect(x, y, 1, 1);
            // A new maximum restarts the count, and the line after this block then counts the
            // pixel itself: alphas 100, 200, 200 end with highest 200 and atHighest 2.
            if (a > p.highest) {
                p.highest = a;
                p.atHighest = 0;
            }
            p.atHighest += a == p.highest;
            if (std::none_of(allowed.begin(), allowed.end(), [&](const QRect& r) { return r.contains(x, y); }))
                ++p.outside;
        }
    }
    return p;
}

QImage OverlayFrame(const std::filesystem::path& avi, int n, int width, int height)
{
    // Frames count from 0. The backslash keeps the comma inside eq() from being taken as the end
    // of the filter.
    const auto r = fixtures::RunProgram({"ffmpeg", "-v", "error", "-i", avi.string(), "-vf",
                                         "select=eq(n\\," + std::to_string(n) + ")", "-frames:v", "1", "-f",
                                         "rawvideo", "-pix_fmt", "bgra", "-"});
    // A number past the last frame yields no picture data, which the size test catches.
    if (r.exitCode != 0 || r.out.size() != size_t(width) * size_t(height) * 4)
        return {};
    QImage image(width, height, QImage::Format_ARGB32);
    // On a little-endian machine the bytes B, G, R, A form one ARGB32 pixel, so rows copy over
    // without conversion.
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), r.out.data() + size_t(y) * size_t(width) * 4, size_t(width) * 4);
    return image;
}

RawFrames DecodeRawFrames(const std::filesystem::path& clip, int frames, int width, int height, const char* format,
                          bool topDown, const std::string& filter)
{
    RawFrames d{width, height, std::strcmp(format, "bgr24") == 0 ? 3 : 4, {}};
    std::string filters = filter;
    if (!topDown)
        filters += std::string(filters.empty() ? "" : ",") + "vflip";
    std::vector<std::string> argv{"ffmpeg", "-v", "error", "-i", clip.string(), "-frames:v", std::to_string(frames)};
    if (!filters.empty())
        argv.insert(argv.end(), {"-vf", filters});
    argv.insert(argv.end(), {"-f", "rawvideo", "-pix_fmt", format, "-"});
    const auto r = fixtures::RunProgram(argv);
    const size_t size = size_t(width) * size_t(height) * size_t(d.bytesPerPixel);
    for (size_t at = 0; r.exitCode == 0 && at + size <= r.out.size(); at += size)
        d.frames.emplace_back(r.out.begin() + ptrdiff_t(at), r.out.begin() + ptrdiff_t(at + size));
    return d;
}

std::vector<std::string> FrameChecksums(const std::filesystem::path& avi)
{
    const auto r = fixtures::RunProgram(
        {"ffmpeg", "-v", "error", "-i", avi.string(), "-map", "0:v", "-pix_fmt", "bgra", "-f", "framemd5", "-"});
    std::vector<std::string> sums;
    for (const std::string& line : fixtures::OutputLines(r.out))
        if (!line.empty() && line[0] != '#')
            sums.push_back(line.substr(line.rfind(',') + 1));
    return sums;
}

QImage Composite(const std::filesystem::path& clip, const std::filesystem::path& avi, int n, int width, int height)
{
    // A test lays several overlays over the same source frame: it is decoded once, for as long as
    // the clip is the same file.
    std::error_code ec;
    const auto size = std::filesystem::file_size(clip, ec);
    const auto time = std::filesystem::last_write_time(clip, ec).time_since_epoch().count();
    static std::map<std::tuple<std::string, std::uintmax_t, long long, int, int, int>, QImage> frames;
    // A failed decode leaves a null image in the map, so the next call with the same key tries
    // again.
    QImage& source = frames[{clip.string(), size, static_cast<long long>(time), n, width, height}];
    if (source.isNull())
        source = FfmpegFrame(clip, size_t(n), width, height).convertToFormat(QImage::Format_RGB32);
    const QImage overlay = OverlayFrame(avi, n, width, height);
    if (source.isNull() || overlay.isNull())
        return {};
    QImage picture = source;
    // Painting detaches the copy from the shared pixels, so the cached source frame stays without
    // the overlay.
    QPainter painter(&picture);
    painter.drawImage(0, 0, overlay);
    painter.end();
    return picture;
}

QImage OverCheckerboard(const QImage& overlay)
{
    QImage board(overlay.size(), QImage::Format_RGB32);
    QPainter painter(&board);
    constexpr int kSquare = 16;
    // Both steps are multiples of 16, so neighbouring squares differ by one: (0,0) gives 0, (16,0)
    // gives 1, and (16,16) gives 2, which is the first colour again.
    for (int y = 0; y < board.height(); y += kSquare)
        for (int x = 0; x < board.width(); x += kSquare)
            painter.fillRect(x, y, kSquare, kSquare, ((x + y) / kSquare) % 2 ? QColor(90, 140, 200) : QColor(200, 120, 60));
    painter.drawImage(0, 0, overlay);
    painter.end();
    return board;
}

} // namespace testsupport
