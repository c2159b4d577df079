#include "AvcBurnTestSupport.h"

#include "avchd/AVCAlphaTrans.h"
#include "avchd/AvcOverlayItems.h"
#include "core/testsupport/PlayerTestSupport.h"
#include "fixtures/Tools.h"
#include "win32/Kernel.h"

#include <QPainter>

#include <chrono>

namespace avchdtest {

OverlayAviResult RunOverlayAvi(const std::filesystem::path& clip, const std::filesystem::path& output,
                               const OverlayAviJob& job)
{
    OverlayAviResult r;
    CAVCAviBurnGraph graph;
    if (job.setUp)
        job.setUp(graph);
    r.build = graph.Build(clip.c_str(), output.c_str(), CLSID_MFTAudioDecoderFilter, "MFT Trans",
                          job.compressor.c_str(), job.audio, job.audioAsPcm, job.crop);
    r.error = graph.LastError();
    if (FAILED(r.build))
        return r;
    if (job.beforeRun)
        job.beforeRun(graph);
    r.width = graph.Alpha()->OverlayWidth();
    r.height = graph.Alpha()->OverlayHeight();
    if (FAILED(graph.Run()))
        return r;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    LONG code = 0;
    LONG_PTR param = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        if (graph.GetEvent(&code, &param)) {
            r.end = code;
            break;
        }
        Sleep(10);
    }
    graph.Stop();
    r.lost = graph.GetLostFrames();
    if (job.afterRun)
        job.afterRun(graph);
    return r;
}

std::string ProbeStream(const std::filesystem::path& path, const std::string& select, const std::string& entries)
{
    const auto r = fixtures::RunProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", select,
                                         "-show_entries", entries, "-of", "compact=p=0", path.string()});
    return r.exitCode == 0 ? r.out.substr(0, r.out.find('\n')) : "ffprobe failed: " + r.err;
}

QImage OverlayFrame(const std::filesystem::path& avi, int n, int width, int height)
{
    const auto r = fixtures::RunProgram({"ffmpeg", "-v", "error", "-i", avi.string(), "-vf",
                                         "select=eq(n\\," + std::to_string(n) + ")", "-frames:v", "1", "-f",
                                         "rawvideo", "-pix_fmt", "bgra", "-"});
    if (r.exitCode != 0 || r.out.size() != size_t(width) * size_t(height) * 4)
        return {};
    QImage image(width, height, QImage::Format_ARGB32);
    for (int y = 0; y < height; ++y)
        std::memcpy(image.scanLine(y), r.out.data() + size_t(y) * size_t(width) * 4, size_t(width) * 4);
    return image;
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
    QImage picture = testsupport::FfmpegFrame(clip, size_t(n), width, height);
    const QImage overlay = OverlayFrame(avi, n, width, height);
    if (picture.isNull() || overlay.isNull())
        return {};
    picture = picture.convertToFormat(QImage::Format_RGB32);
    QPainter painter(&picture);
    painter.drawImage(0, 0, overlay);
    painter.end();
    return picture;
}

int ItemOfBit(int bit)
{
    for (int i = 0; i < kAvcOverlayItems; ++i)
        if (kAvcOverlayItemTable[size_t(i)].bit == bit)
            return i;
    return -1;
}

} // namespace avchdtest
