#pragma once
// Runs one converter filter between a scripted source and a capturing renderer, connected with
// given types, and the picture types and random frames the converters' tests feed it.

#include "com/ComPtr.h"
#include "dshow/base/VideoFormats.h"
#include "dshow/testsupport/ScriptedFilters.h"

#include <algorithm>
#include <cstring>
#include <random>
#include <vector>

namespace convtest {

struct ConverterRun {
    HRESULT input = E_FAIL;   // connecting the source to the filter
    HRESULT output = E_FAIL;  // connecting the filter to the renderer
    LONG code = 0;            // the event that ended the run
    std::vector<scripted::Received> samples;
    CMediaType connected;     // the filter's output type
};

// outputType null: the filter's first acceptable type.
inline ConverterRun RunConverter(IBaseFilter* filter, const CMediaType& inputType,
                                 std::vector<scripted::Sample> frames, const CMediaType* outputType,
                                 LONG bufferSize)
{
    ConverterRun run;
    HRESULT hr = S_OK;
    auto* source = new scripted::ScriptSource(&hr, inputType, std::move(frames), 2, bufferSize);
    CComPtr<IBaseFilter> sourceRef(source);
    auto* sink = new scripted::CaptureRenderer(&hr);
    CComPtr<IBaseFilter> sinkRef(sink);
    scripted::Graph graph;
    graph.Add(source, "Source");
    graph.Add(filter, "Converter");
    graph.Add(sink, "Sink");
    run.input = graph.builder->ConnectDirect(source->Output(), scripted::PinOf(filter, PINDIR_INPUT), nullptr);
    if (FAILED(run.input))
        return run;
    run.output = graph.builder->ConnectDirect(scripted::PinOf(filter, PINDIR_OUTPUT), sink->Input(), outputType);
    if (FAILED(run.output))
        return run;
    scripted::PinOf(filter, PINDIR_OUTPUT)->ConnectionMediaType(&run.connected);
    run.code = graph.RunToEnd(20000);
    graph.control->Stop();
    run.samples = sink->Samples();
    return run;
}

// A VIDEOINFOHEADER (or, with interlace flags, VIDEOINFOHEADER2) type of an uncompressed picture.
inline CMediaType PictureType(const GUID& subtype, LONG width, LONG height, WORD bits, bool videoInfo2 = false,
                              DWORD interlaceFlags = 0, REFERENCE_TIME frameTime = 400000)
{
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Video);
    mt.SetSubtype(&subtype);
    BITMAPINFOHEADER* header = nullptr;
    if (videoInfo2) {
        mt.SetFormatType(&FORMAT_VideoInfo2);
        auto* vih2 = reinterpret_cast<VIDEOINFOHEADER2*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER2)));
        std::memset(vih2, 0, sizeof *vih2);
        vih2->AvgTimePerFrame = frameTime;
        vih2->dwInterlaceFlags = interlaceFlags;
        vih2->dwPictAspectRatioX = 16;
        vih2->dwPictAspectRatioY = 9;
        header = &vih2->bmiHeader;
    } else {
        mt.SetFormatType(&FORMAT_VideoInfo);
        auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
        std::memset(vih, 0, sizeof *vih);
        vih->AvgTimePerFrame = frameTime;
        header = &vih->bmiHeader;
    }
    header->biSize = sizeof(BITMAPINFOHEADER);
    header->biWidth = width;
    header->biHeight = height;
    header->biPlanes = 1;
    header->biBitCount = bits;
    header->biCompression = subtype == MEDIASUBTYPE_RGB24 || subtype == MEDIASUBTYPE_RGB32 ? BI_RGB : subtype.Data1;
    const LONG rows = height < 0 ? -height : height;
    header->biSizeImage = DWORD(((width * bits + 31) / 32) * 4 * rows);
    mt.SetSampleSize(header->biSizeImage);
    return mt;
}

inline std::vector<BYTE> RandomBytes(size_t count, unsigned seed)
{
    std::mt19937 random(seed);
    std::vector<BYTE> bytes(count);
    for (BYTE& b : bytes)
        b = BYTE(random());
    return bytes;
}

// Row widths that meet every hand-over from a wider vector path to a narrower one: each even
// width up to 132 pixels, and a 1080 picture's with and without its last pair.
inline std::vector<int> KernelWidths()
{
    std::vector<int> widths{1918, 1920};
    for (int w = 2; w <= 132; w += 2)
        widths.push_back(w);
    return widths;
}

// Bytes that a row's conversion must leave alone after it.
constexpr BYTE kGuardByte = 0xA5;

inline bool Untouched(std::vector<BYTE>::const_iterator from, std::vector<BYTE>::const_iterator to)
{
    return std::all_of(from, to, [](BYTE b) { return b == kGuardByte; });
}

inline std::vector<scripted::Sample> Frames(const std::vector<std::vector<BYTE>>& pictures)
{
    std::vector<scripted::Sample> frames;
    for (size_t i = 0; i < pictures.size(); ++i)
        frames.push_back(scripted::Timed(pictures[i], REFERENCE_TIME(i) * 400000, REFERENCE_TIME(i + 1) * 400000));
    return frames;
}

} // namespace convtest
