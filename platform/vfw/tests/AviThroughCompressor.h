#pragma once
// Test pictures written through a video compressor into "AVI Mux" and a file, and what ffprobe
// reads back: shared by the tests of the compressors and of the compressor choice.

#include "com/ComPtr.h"
#include "dshow/base/Guids.h"
#include "dshow/base/VideoFormats.h"
#include "dshow/testsupport/ScriptedFilters.h"
#include "fixtures/Tools.h"

#include <filesystem>
#include <string>
#include <vector>

namespace avitest {

// A picture whose every byte is known: blue, green and red ramps, alpha by row (bottom-up rows).
inline std::vector<BYTE> Picture(LONG width, LONG height, int bytesPerPixel, int frame)
{
    const LONG stride = ((width * bytesPerPixel) + 3) & ~3;
    std::vector<BYTE> bytes(size_t(stride * height));
    for (LONG y = 0; y < height; ++y)
        for (LONG x = 0; x < width; ++x) {
            BYTE* p = &bytes[size_t(y * stride + x * bytesPerPixel)];
            p[0] = BYTE(x + frame);
            p[1] = BYTE(y);
            p[2] = BYTE(x / 8);
            if (bytesPerPixel == 4)
                p[3] = BYTE(y * 255 / (height - 1));
        }
    return bytes;
}

// Source -> compressor -> AVI Mux -> file writer, run to its end.
inline HRESULT WriteAvi(IBaseFilter* compressor, const GUID& subtype, LONG width, LONG height, int frames,
                        const std::filesystem::path& path)
{
    const int bpp = subtype == MEDIASUBTYPE_RGB24 ? 3 : 4;
    CMediaType type;
    KobuFillVideoType(&type, subtype, width, height, 400000);
    std::vector<scripted::Sample> script;
    for (int i = 0; i < frames; ++i)
        script.push_back(scripted::Timed(Picture(width, height, bpp, i), i * 400000LL, (i + 1) * 400000LL));
    scripted::Graph graph;
    HRESULT hr = S_OK;
    auto* source = new scripted::ScriptSource(&hr, type, std::move(script), 2, LONG(type.GetSampleSize()));
    CComPtr<IBaseFilter> sourceRef(source);
    CComPtr<IBaseFilter> mux, writer;
    CoCreateInstance(CLSID_AviDest, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&mux.p));
    CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&writer.p));
    CComPtr<IFileSinkFilter2> sink;
    writer->QueryInterface(IID_PPV_ARGS(&sink.p));
    sink->SetFileName(path.string().c_str(), nullptr);
    sink->SetMode(AM_FILE_OVERWRITE);
    graph.Add(source, "Source");
    graph.Add(compressor, "Compressor");
    graph.Add(mux, "AVI Mux");
    graph.Add(writer, "Writer");
    if (FAILED(hr = graph.Connect(source->Output(), scripted::PinOf(compressor, PINDIR_INPUT))))
        return hr;
    if (FAILED(hr = graph.Connect(scripted::PinOf(compressor, PINDIR_OUTPUT), scripted::PinOf(mux, PINDIR_INPUT))))
        return hr;
    if (FAILED(hr = graph.Connect(scripted::PinOf(mux, PINDIR_OUTPUT), scripted::PinOf(writer, PINDIR_INPUT))))
        return hr;
    return graph.RunToEnd(30000) == EC_COMPLETE ? S_OK : E_FAIL;
}

// What ffprobe reads of the video stream, on one line.
inline std::string Probe(const std::filesystem::path& path)
{
    const auto r = fixtures::RunProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", "v:0",
                                         "-show_entries", "stream=codec_name,codec_tag_string,width,height,pix_fmt,"
                                                          "nb_read_frames",
                                         "-of", "compact=p=0", path.string()});
    return r.exitCode == 0 ? r.out.substr(0, r.out.find('\n')) : "ffprobe failed: " + r.err;
}

} // namespace avitest
