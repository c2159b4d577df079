/*
 * Runs a layer filter over scripted frames in a real filter graph, and checks pictures that were
 * drawn. RunLayerGraph stamps the frames, connects source, layer and sink, runs to the end and
 * returns what the sink received together with the band the layer reports. ChangedRows can then
 * show which rows of a picture were touched. ExpectStillSavesAsPngAndJpeg is independent of the
 * graph: it saves a picture and lets other programs read it back.
 */
#include "core/testsupport/LayerTestSupport.h"

#include "core/picture/StillImage.h"
#include "dshow/base/VideoFormats.h"
#include "fixtures/Tools.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace testsupport {

using namespace scripted;

LayerRun RunLayerGraph(CLayerOverlayTrans* layer, const RawFrames& d, const GUID& subtype, REFERENCE_TIME frameDuration,
                       LayerTimes times)
{
    // Takes a reference before anything can fail, so each early return releases the layer
    // properly; a caller that needs it afterwards must hold its own.
    CComPtr<IBaseFilter> layerRef(layer);
    LayerRun r;
    const std::vector<std::vector<BYTE>>& frames = d.frames;
    // Also protects the remainder and frames[0] below. Here, as after a failed connection, the
    // result has no frames and an end of 0.
    if (frames.empty())
        return r;
    CMediaType type;
    KobuFillVideoType(&type, subtype, d.width, d.height, frameDuration);
    // With a duration of 400000, frame 1 runs from 400000 to 800000, so each frame ends where the
    // next begins.
    if (times.empty())
        for (size_t i = 0; i < frames.size(); ++i)
            times.push_back({REFERENCE_TIME(i) * frameDuration, REFERENCE_TIME(i + 1) * frameDuration});
    std::vector<Sample> script;
    // The times decide how many samples are sent: five times with two frames send 0, 1, 0, 1, 0.
    for (size_t i = 0; i < times.size(); ++i)
        script.push_back(Timed(frames[i % frames.size()], times[i].first, times[i].second));
    HRESULT hr = S_OK;
    auto* source = new ScriptSource(&hr, type, std::move(script), 2, LONG(frames[0].size()));
    CComPtr<IBaseFilter> sourceRef(source);
    auto* sink = new CaptureRenderer(&hr);
    // This reference keeps the sink alive for reading its samples after the run. The graph is
    // declared later and so is destroyed before the references.
    CComPtr<IBaseFilter> sinkRef(sink);
    Graph graph;
    graph.Add(source, "Source");
    graph.Add(layer, "Layer");
    graph.Add(sink, "Sink");
    if (FAILED(graph.Connect(source->Output(), PinOf(layer, PINDIR_INPUT))) ||
        FAILED(graph.Connect(PinOf(layer, PINDIR_OUTPUT), sink->Input())))
        return r;
    r.end = graph.RunToEnd(60000);
    r.frames = sink->Samples();
    r.band = layer->DrawnBand();
    return r;
}

std::pair<int, int> ChangedRows(const QImage& a, const QImage& b)
{
    int first = -1, last = -1;
    // Compares the pixel bytes without any row padding, the fourth byte of each pixel included. If
    // only rows 3 and 7 differ the result is 3 and 7, though those between are equal. Both
    // pictures must have the same size.
    for (int y = 0; y < a.height(); ++y)
        if (std::memcmp(a.constScanLine(y), b.constScanLine(y), size_t(a.width()) * 4) != 0) {
            if (first < 0)
                first = y;
            last = y;
        }
    return {first, last};
}

void ExpectStillSavesAsPngAndJpeg(const QImage& drawn, const std::filesystem::path& dir)
{
    const std::string size = std::to_string(drawn.width()) + "x" + std::to_string(drawn.height());
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = drawn.width();
    // A negative height marks the rows as top-down, the order in which QImage stores them.
    info.bmiHeader.biHeight = -drawn.height();
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = 32;
    info.bmiHeader.biCompression = BI_RGB;
    struct Saved {
        int format;
        const char* file;
        const char* codec;
        const char* type;
    };
    for (const Saved s : {Saved{ImageFormatCodePng, "still.png", "png", "PNG"},
                          Saved{ImageFormatCodeJpeg, "still.jpg", "mjpeg", "JPEG"}}) {
        SCOPED_TRACE(s.file);
        const std::filesystem::path path = dir / s.file;
        Gdiplus::Status status = Gdiplus::Ok;
        // A failed save leaves the function, so the remaining format is not tried either.
        ASSERT_EQ(SaveBitmapAsImage(s.format, 90, path.c_str(), &info, drawn.constBits(), 0, &status), ImageSaveOk);
        EXPECT_EQ(ProbeStream(path, "v:0", "stream=codec_name,width,height"),
                  std::string("codec_name=") + s.codec + "|width=" + std::to_string(drawn.width()) +
                      "|height=" + std::to_string(drawn.height()));
        const auto exif =
            fixtures::RunProgram({"exiftool", "-s", "-s", "-s", "-FileType", "-ImageSize", path.string()});
        // With no output and a failing exit code exiftool is taken as not available and the check
        // is skipped; any output at all is checked.
        if (exif.exitCode == 0 || !exif.out.empty()) {
            EXPECT_EQ(exif.out, std::string(s.type) + "\n" + size + "\n");
        }
        // JPEG loses detail, so only the PNG can be compared pixel by pixel. QImage equality
        // includes the format, so drawn must be RGB32 itself.
        if (s.format == ImageFormatCodePng) {
            QImage read(QString::fromStdString(path.string()));
            EXPECT_EQ(read.convertToFormat(QImage::Format_RGB32), drawn);
        }
    }
}

} // namespace testsupport
