// The installed video compressors: listed in their category, and each writing pictures into an
// AVI file through "AVI Mux" as ffprobe and ffmpeg read them back.

#include "vfw/VideoCompressor.h"

#include "com/ComPtr.h"
#include "com/DevEnum.h"
#include "com/OleAuto.h"
#include "dshow/base/Guids.h"
#include "dshow/testsupport/ScriptedFilters.h"
#include "fixtures/Tools.h"
#include "vfw/tests/AviThroughCompressor.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

using namespace scripted;
using namespace avitest;

namespace {

// Gives the friendly names in the category as UTF-8. When the enumerator cannot be made the list
// is empty and no error is told, so the test below then fails on each name it looks for.
std::vector<std::string> CategoryNames()
{
    std::vector<std::string> names;
    CComPtr<ICreateDevEnum> devices;
    if (FAILED(CoCreateInstance(CLSID_SystemDeviceEnum, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&devices.p))))
        return names;
    CComPtr<IEnumMoniker> monikers;
    // An empty category answers S_FALSE, which counts as success but gives no enumerator;
    // comparing with S_OK keeps Next from being called on null.
    if (devices->CreateClassEnumerator(CLSID_VideoCompressorCategory, &monikers.p, 0) != S_OK)
        return names;
    // Next writes straight into m.p without releasing what is there, so the loop's step sets m to
    // null first to give the previous moniker back.
    for (CComPtr<IMoniker> m; monikers->Next(1, &m.p, nullptr) == S_OK; m = nullptr) {
        CComPtr<IPropertyBag> bag;
        VARIANT v;
        // VariantClear runs even when the bag could not be opened or read, so the variant must be
        // valid from the start.
        VariantInit(&v);
        if (SUCCEEDED(m->BindToStorage(nullptr, nullptr, IID_PPV_ARGS(&bag.p))) &&
            SUCCEEDED(bag->Read("FriendlyName", &v, nullptr)))
            names.push_back(KobuUtf8FromBstr(v.bstrVal));
        VariantClear(&v);
    }
    return names;
}

// The process id keeps test processes that run side by side from writing the same file; within one
// process the names must differ.
std::filesystem::path OutputPath(const std::string& name)
{
    return std::filesystem::path(testing::TempDir()) / ("kobu-" + std::to_string(getpid()) + "-" + name + ".avi");
}

} // namespace

TEST(VideoCompressors, AreListedInTheVideoCompressorCategory)
{
    const auto names = CategoryNames();
    for (const char* name : {"KOBU FFV1 Lossless Video Compressor", "KOBU Motion JPEG Video Compressor",
                             "KOBU DV Video Compressor"})
        EXPECT_NE(std::find(names.begin(), names.end(), name), names.end()) << name;
}

// Each case writes three pictures and compares ffprobe's whole line, so codec, tag, size, pixel
// format and frame count are checked together. RGB24 is expected back as bgr0 and ARGB32 as bgra:
// four bytes a pixel in both, but alpha only in the second.
TEST(VideoCompressorsGraph, EachWritesAnAviThatFfprobeReads)
{
    if (!fixtures::HaveProgram("ffprobe"))
        GTEST_SKIP() << "no ffprobe";
    struct Case {
        const char* file;
        const CLSID* clsid;
        const GUID* input;
        LONG width;
        LONG height;
        const char* probed;
    };
    const Case cases[] = {
        {"ffv1-argb", &CLSID_KobuFfv1Compressor, &MEDIASUBTYPE_ARGB32, 640, 360,
         "codec_name=ffv1|codec_tag_string=FFV1|width=640|height=360|pix_fmt=bgra|nb_read_frames=3"},
        {"ffv1-rgb24", &CLSID_KobuFfv1Compressor, &MEDIASUBTYPE_RGB24, 480, 270,
         "codec_name=ffv1|codec_tag_string=FFV1|width=480|height=270|pix_fmt=bgr0|nb_read_frames=3"},
        {"mjpeg", &CLSID_KobuMjpegCompressor, &MEDIASUBTYPE_RGB32, 640, 360,
         "codec_name=mjpeg|codec_tag_string=MJPG|width=640|height=360|pix_fmt=yuvj420p|nb_read_frames=3"},
        {"dv", &CLSID_DVVideoEnc, &MEDIASUBTYPE_RGB24, 720, 576,
         "codec_name=dvvideo|codec_tag_string=dvsd|width=720|height=576|pix_fmt=yuv420p|nb_read_frames=3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        CComPtr<IBaseFilter> compressor;
        ASSERT_EQ(compressor.CoCreateInstance(*c.clsid), S_OK);
        const auto path = OutputPath(c.file);
        ASSERT_EQ(WriteAvi(compressor, *c.input, c.width, c.height, 3, path), S_OK);
        // EXPECT and not ASSERT, so that a mismatch still removes the file and goes on to the next
        // case.
        EXPECT_EQ(Probe(path), c.probed);
        std::filesystem::remove(path);
    }
}

TEST(VideoCompressorsGraph, FfV1KeepsEveryByteOfAnArgbPicture)
{
    if (!fixtures::HaveProgram("ffmpeg"))
        GTEST_SKIP() << "no ffmpeg";
    CComPtr<IBaseFilter> compressor;
    ASSERT_EQ(compressor.CoCreateInstance(CLSID_KobuFfv1Compressor), S_OK);
    const LONG width = 320, height = 240;
    const auto path = OutputPath("ffv1-bytes");
    ASSERT_EQ(WriteAvi(compressor, MEDIASUBTYPE_ARGB32, width, height, 1, path), S_OK);
    // bgra is the order of ARGB32's bytes in memory, so the output can be compared byte by byte.
    const auto decoded = fixtures::RunProgram({"ffmpeg", "-v", "error", "-i", path.string(), "-frames:v", "1", "-f",
                                               "rawvideo", "-pix_fmt", "bgra", "-"});
    std::filesystem::remove(path);
    ASSERT_EQ(decoded.exitCode, 0) << decoded.err;
    // ffmpeg gives the rows top down.
    const std::vector<BYTE> picture = Picture(width, height, 4, 0);
    // Equal sizes are required first because the loop reads 240 rows of 1280 bytes from both
    // buffers.
    ASSERT_EQ(decoded.out.size(), picture.size());
    const size_t row = size_t(width) * 4;
    // The source picture is bottom up: output row 0 is compared with source row 239, at offset 239
    // * 1280 = 305920, and output row 239 with offset 0.
    for (LONG y = 0; y < height; ++y)
        ASSERT_EQ(std::memcmp(decoded.out.data() + size_t(y) * row, &picture[size_t(height - 1 - y) * row], row), 0)
            << "row " << y;
}

// A compressor that would drop the alpha of ARGB32 pictures refuses them, so that a graph meant to
// keep it fails to connect instead of writing opaque pictures; RGB pictures go to all of them.
TEST(VideoCompressorsGraph, OnlyACompressorThatKeepsAlphaTakesArgb)
{
    struct Case {
        const CLSID* clsid;
        const GUID* input;
        LONG width, height;
        bool taken;
    };
    // Each refused ARGB32 case has an RGB32 twin of the same size that is taken, so a refusal
    // comes from the subtype and not from the size.
    const Case cases[] = {
        {&CLSID_KobuFfv1Compressor, &MEDIASUBTYPE_ARGB32, 64, 48, true},
        {&CLSID_KobuMjpegCompressor, &MEDIASUBTYPE_ARGB32, 64, 48, false},
        {&CLSID_KobuMjpegCompressor, &MEDIASUBTYPE_RGB32, 64, 48, true},
        {&CLSID_KobuMjpegCompressor, &MEDIASUBTYPE_RGB24, 64, 48, true},
        {&CLSID_DVVideoEnc, &MEDIASUBTYPE_ARGB32, 720, 576, false},
        {&CLSID_DVVideoEnc, &MEDIASUBTYPE_RGB32, 720, 576, true},
    };
    for (const Case& c : cases) {
        CComPtr<IBaseFilter> compressor;
        ASSERT_EQ(compressor.CoCreateInstance(*c.clsid), S_OK);
        CMediaType type;
        KobuFillVideoType(&type, *c.input, c.width, c.height, 400000);
        IPin* input = scripted::PinOf(compressor, PINDIR_INPUT);
        ASSERT_TRUE(input);
        HRESULT hr = S_OK;
        scripted::ScriptSource* source = new scripted::ScriptSource(&hr, type, {}, 1, LONG(type.GetSampleSize()));
        // Keeps the source alive while the raw pointer is in use; declared before the graph, it is
        // released after the graph is destroyed.
        CComPtr<IBaseFilter> sourceRef(source);
        scripted::Graph graph;
        graph.Add(source, "Source");
        graph.Add(compressor, "Compressor");
        const HRESULT connected = graph.Connect(source->Output(), input);
        EXPECT_EQ(SUCCEEDED(connected), c.taken) << std::hex << connected;
    }
}

// The DV compressor takes RGB24 at 720 x 576 in the test above, so here the size must make
// WriteAvi fail; any failing HRESULT will do.
TEST(VideoCompressorsGraph, DvTakesOnlyStandardDefinition)
{
    CComPtr<IBaseFilter> compressor;
    ASSERT_EQ(compressor.CoCreateInstance(CLSID_DVVideoEnc), S_OK);
    EXPECT_TRUE(FAILED(WriteAvi(compressor, MEDIASUBTYPE_RGB24, 1920, 1080, 1, OutputPath("dv-hd"))));
}
