// The burn-in converters' speed at 1080 lines, whole process: raw 1920×1080 frames read from a
// file in turn through the YUY2 to RGB32 converter ("CSC") or the RGB32 to NV12 converter
// ("RGBtoNV12") into a null renderer, without a clock.
//
//   bench_convert yuy2|rgb32 [FILE] [--frames=N] [--folder=DIR]
//
// yuy2 converts YUY2 frames to RGB32, rgb32 converts RGB32 frames to NV12. FILE holds raw frames
// of the input format (eight are made when none is given), read in turn for N frames (default 600).
// Peer (bench/run pairs them): ffmpeg converting the same frames on the same cores:
//   ffmpeg -stream_loop -1 -f rawvideo -pix_fmt yuyv422|bgra -video_size 1920x1080 -i FILE
//          -frames:v N -vf format=bgra|nv12 -f null -

#include "BenchInput.h"
#include "RawFrameSource.h"
#include "writers/RGBtoNV12.h"
#include "writers/YUY2toRGB.h"

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr int kFileFrames = 8;

// Eight frames of moving gradients in the input format.
bool MakeFrames(const fs::path& path, bool yuy2)
{
    std::ofstream out(path, std::ios::binary);
    std::vector<uint8_t> frame(size_t(kWidth) * kHeight * (yuy2 ? 2 : 4));
    for (int f = 0; f < kFileFrames && out; ++f) {
        for (int y = 0; y < kHeight; ++y)
            for (int x = 0; x < kWidth; ++x) {
                const int v = (x + y + f * 40) & 0xFF;
                uint8_t* p = &frame[(size_t(y) * kWidth + size_t(x)) * (yuy2 ? 2 : 4)];
                if (yuy2) {
                    p[0] = uint8_t(16 + v * 219 / 255);
                    p[1] = uint8_t(x & 1 ? 128 + (y & 63) : 128 - (x & 63));
                } else {
                    p[0] = uint8_t(v);
                    p[1] = uint8_t(255 - v);
                    p[2] = uint8_t((x * 255) / kWidth);
                    p[3] = 255;
                }
            }
        out.write(reinterpret_cast<const char*>(frame.data()), std::streamsize(frame.size()));
    }
    return bool(out);
}

}  // namespace

int main(int argc, char** argv)
{
    const std::string mode = argc > 1 ? argv[1] : "";
    benchinput::CommandLine args;
    const char* usage = "bench_convert yuy2|rgb32 [--frames=N] [--folder=DIR] [FILE]";
    if ((mode != "yuy2" && mode != "rgb32") || !args.Parse(argc, argv, 2, {"--frames", "--folder"}, usage)) {
        std::fprintf(stderr, "usage: %s\n", usage);
        return 2;
    }
    const bool yuy2 = mode == "yuy2";
    const int frames = int(args.Number("--frames", 600));
    const fs::path file = benchinput::GivenOrMade(args.file, args.Text("--folder"),
                                                  yuy2 ? "convert_frames.yuy2" : "convert_frames.bgra",
                                                  [yuy2](const fs::path& p) { return MakeFrames(p, yuy2); });
    if (file.empty())
        return 1;
    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    {
        using rawframes::FreePin;
        CComPtr<IGraphBuilder> graph = rawframes::ClocklessGraph();
        HRESULT hr = S_OK;
        const rawframes::Format format{yuy2 ? MEDIASUBTYPE_YUY2 : MEDIASUBTYPE_RGB32, kWidth, kHeight,
                                       kWidth * kHeight * (yuy2 ? 2 : 4), 400000, 16};
        CComPtr<IBaseFilter> source(new rawframes::FrameSource(&hr, file, format, frames));
        CComPtr<IBaseFilter> converter;
        if (yuy2) {
            auto* csc = new CYUY2toRGB(&hr);
            converter = csc;
        } else {
            converter = new CRGBtoNV12(&hr);
        }
        CComPtr<IBaseFilter> sink;
        CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&sink));
        graph->AddFilter(source, "Source");
        graph->AddFilter(converter, yuy2 ? "CSC" : "RGBtoNV12");
        graph->AddFilter(sink, "Null Renderer");
        if (FAILED(hr) || FAILED(graph->ConnectDirect(FreePin(source, PINDIR_OUTPUT), FreePin(converter, PINDIR_INPUT),
                                                      nullptr))) {
            std::fprintf(stderr, "bench_convert: the converter refused the frames\n");
            return 1;
        }
        // RGB32 out of the YUY2 converter (its fourth type), NV12 out of the other.
        CComPtr<IPin> out = FreePin(converter, PINDIR_OUTPUT);
        CMediaType wanted;
        if (yuy2) {
            CComPtr<IEnumMediaTypes> types;
            out->EnumMediaTypes(&types);
            AM_MEDIA_TYPE* type = nullptr;
            while (types->Next(1, &type, nullptr) == S_OK) {
                const bool rgb32 = type->subtype == MEDIASUBTYPE_RGB32 && type->formattype == FORMAT_VideoInfo;
                if (rgb32)
                    wanted = *type;
                DeleteMediaType(type);
            }
        }
        if (FAILED(graph->ConnectDirect(out, FreePin(sink, PINDIR_INPUT), yuy2 ? &wanted : nullptr))) {
            std::fprintf(stderr, "bench_convert: no connection to the null renderer\n");
            return 1;
        }
        LONG code = 0;
        const double seconds = rawframes::RunAndTime(graph, 120000, &code);
        if (code != EC_COMPLETE) {
            std::fprintf(stderr, "bench_convert: the run ended with event %ld\n", long(code));
            return 1;
        }
        std::printf("%d frames in %.3f s: %.0f frames/s\n", frames, seconds, frames / seconds);
    }
    CoUninitialize();
    return 0;
}
