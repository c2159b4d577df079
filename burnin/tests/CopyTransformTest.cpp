// The copy and decimate transform: every second picture at twice the duration, plain copies with
// their times and flags, the VIDEOINFOHEADER2 offered as a VIDEOINFOHEADER, and the pairs of types
// it lets through.

#include "burnin/CopyTransform.h"

#include "com/ComPtr.h"
#include "dshow/base/VideoFormats.h"
#include "dshow/testsupport/ScriptedFilters.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Builds an RGB32 type 8 pixels wide with either format block. The defaults are 4 lines and 200000
// units of 100 ns, that is 20 ms a picture, which makes 8 * 4 * 4 = 128 bytes a sample. Callers
// vary the height and the period to make pairs of types that differ in one thing.
CMediaType Picture(bool videoInfo2, LONG height = 4, REFERENCE_TIME frameTime = 200000)
{
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Video);
    mt.SetSubtype(&MEDIASUBTYPE_RGB32);
    BITMAPINFOHEADER* h = nullptr;
    if (videoInfo2) {
        mt.SetFormatType(&FORMAT_VideoInfo2);
        auto* v = reinterpret_cast<VIDEOINFOHEADER2*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER2)));
        // Cleared first so that the fields not set below are zero, and two types built alike are
        // equal byte for byte.
        std::memset(v, 0, sizeof *v);
        v->AvgTimePerFrame = frameTime;
        // The interlace flags and the aspect ratio exist only in this larger header. They are what
        // is lost when the transform offers the type as a VIDEOINFOHEADER.
        v->dwInterlaceFlags = AMINTERLACE_IsInterlaced;
        v->dwPictAspectRatioX = 16;
        v->dwPictAspectRatioY = 9;
        v->rcTarget = RECT{0, 0, 8, height};
        // Points into the format block, so the picture fields common to both headers are filled
        // once below. The media type owns that memory.
        h = &v->bmiHeader;
    } else {
        mt.SetFormatType(&FORMAT_VideoInfo);
        auto* v = reinterpret_cast<VIDEOINFOHEADER*>(mt.AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
        std::memset(v, 0, sizeof *v);
        v->AvgTimePerFrame = frameTime;
        v->rcTarget = RECT{0, 0, 8, height};
        h = &v->bmiHeader;
    }
    h->biSize = sizeof(BITMAPINFOHEADER);
    h->biWidth = 8;
    h->biHeight = height;
    h->biPlanes = 1;
    h->biBitCount = 32;
    h->biSizeImage = DWORD(8 * 4 * height);
    mt.SetSampleSize(8 * 4 * height);
    return mt;
}

// One whole picture of the default type with the same value in each byte, so that a delivered
// sample can be traced to its input by that value.
std::vector<BYTE> Frame(BYTE value) { return std::vector<BYTE>(8 * 4 * 4, value); }

struct CopyRun {
    std::vector<scripted::Received> samples;
    CMediaType connected;
    LONG code = 0;
};

// Runs the frames through source, transform and capturing sink, and returns what arrived, the type
// agreed on the output pin and the event that ended the run. Connection failures are only
// recorded, so the run is still attempted.
CopyRun RunCopy(bool decimate, const CMediaType& input, std::vector<scripted::Sample> frames)
{
    CopyRun run;
    HRESULT hr = S_OK;
    auto* copy = new CCopyTransform(decimate ? "Decimate" : "Copy");
    // Set before the pins are connected, because the picture period of the output type depends on
    // it.
    copy->m_bDecimate = decimate;
    // Each filter gets a counted reference before it joins the graph, which keeps the raw pointers
    // usable until the samples have been copied out.
    CComPtr<IBaseFilter> copyRef(copy);
    auto* source = new scripted::ScriptSource(&hr, input, std::move(frames), 2, 8 * 4 * 4);
    CComPtr<IBaseFilter> sourceRef(source);
    auto* sink = new scripted::CaptureRenderer(&hr);
    CComPtr<IBaseFilter> sinkRef(sink);
    scripted::Graph graph;
    graph.Add(source, "Source");
    graph.Add(copy, decimate ? "Decimate" : "Copy");
    graph.Add(sink, "Sink");
    // The input pin goes first: the types the output pin can offer are made from the one connected
    // here.
    EXPECT_EQ(graph.Connect(source->Output(), copy->GetPin(0)), S_OK);
    EXPECT_EQ(graph.Connect(copy->GetPin(1), sink->Input()), S_OK);
    copy->GetPin(1)->ConnectionMediaType(&run.connected);
    run.code = graph.RunToEnd();
    // Stopped before the samples are read, so that no streaming thread is still adding to them.
    graph.control->Stop();
    run.samples = sink->Samples();
    return run;
}

} // namespace

TEST(CopyTransformGraph, DecimatingKeepsEverySecondPictureForTwoPeriods)
{
    // With a period of 200000, four pictures start at 0, 200000, 400000 and 600000. The second and
    // fourth are delivered, at 0 and 400000, each lasting 400000. An odd picture at the end has no
    // partner and is dropped, so five give two and one gives none.
    const struct {
        const char* name;
        int frames;
        bool timed;
        std::vector<REFERENCE_TIME> starts;  // of the delivered pictures
    } cases[] = {
        {"four timed", 4, true, {0, 400000}},
        {"five timed: the last never goes", 5, true, {0, 400000}},
        {"one", 1, true, {}},
        {"four untimed", 4, false, {}},
    };
    for (const auto& c : cases) {
        std::vector<scripted::Sample> frames;
        for (int i = 0; i < c.frames; ++i)
            frames.push_back(c.timed ? scripted::Timed(Frame(BYTE(i + 1)), i * 200000LL, (i + 1) * 200000LL)
                                     : scripted::Untimed(Frame(BYTE(i + 1))));
        const CopyRun run = RunCopy(true, Picture(false), frames);
        EXPECT_EQ(run.code, EC_COMPLETE) << c.name;
        // The doubled period must also be declared in the connected type, or the next filter would
        // expect twice as many pictures.
        EXPECT_EQ(KobuAvgTimePerFrame(run.connected), 400000) << c.name;
        ASSERT_EQ(run.samples.size(), size_t(c.frames / 2)) << c.name;
        for (size_t i = 0; i < run.samples.size(); ++i) {
            // Inputs carry the values 1, 2, 3 and so on, so output 0 must hold 2 and output 1 must
            // hold 4. The picture is the later of its pair, while its start time is that of the
            // earlier one.
            EXPECT_EQ(run.samples[i].data, Frame(BYTE(2 * i + 2))) << c.name << ": the second picture of each pair";
            if (c.timed) {
                EXPECT_EQ(run.samples[i].timeResult, S_OK);
                EXPECT_EQ(run.samples[i].start, c.starts[i]) << c.name;
                EXPECT_EQ(run.samples[i].stop, c.starts[i] + 400000) << c.name;
            } else {
                EXPECT_NE(run.samples[i].timeResult, S_OK) << c.name << ": no times";
            }
        }
    }
}

TEST(CopyTransformGraph, CopiesKeepTimesAndFlags)
{
    std::vector<scripted::Sample> frames;
    for (int i = 0; i < 3; ++i) {
        frames.push_back(scripted::Timed(Frame(BYTE(10 + i)), i * 333667LL, (i + 1) * 333667LL));
        // Only the first sample is a sync point and only the last a discontinuity. The middle one
        // has neither, so a flag that stuck or was invented would show.
        frames.back().syncPoint = i == 0;
        frames.back().discontinuity = i == 2;
    }
    // The middle sample carries a media type equal to the connected one. It must pass through like
    // the others without upsetting the copy.
    frames[1].type = Picture(false);
    const CopyRun run = RunCopy(false, Picture(false), frames);
    ASSERT_EQ(run.samples.size(), 3u);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(run.samples[size_t(i)].data, Frame(BYTE(10 + i)));
        EXPECT_EQ(run.samples[size_t(i)].start, i * 333667LL);
        EXPECT_EQ(run.samples[size_t(i)].syncPoint, i == 0);
        EXPECT_EQ(run.samples[size_t(i)].discontinuity, i == 2);
    }
}

TEST(CopyTransformGraph, AVideoInfo2InputIsOfferedAlsoAsAVideoInfo)
{
    HRESULT hr = S_OK;
    auto* copy = new CCopyTransform("Copy");
    CComPtr<IBaseFilter> copyRef(copy);
    // The source has no samples, as the test only connects it and asks the transform which types
    // it would offer.
    auto* source = new scripted::ScriptSource(&hr, Picture(true), {});
    CComPtr<IBaseFilter> sourceRef(source);
    scripted::Graph graph;
    graph.Add(source, "Source");
    graph.Add(copy, "Copy");
    ASSERT_EQ(graph.Connect(source->Output(), copy->GetPin(0)), S_OK);
    CMediaType first, second, third;
    ASSERT_EQ(copy->GetMediaType(0, &first), S_OK);
    EXPECT_EQ(*first.FormatType(), FORMAT_VideoInfo2);
    ASSERT_EQ(copy->GetMediaType(1, &second), S_OK);
    EXPECT_EQ(*second.FormatType(), FORMAT_VideoInfo);
    // 48 bytes of VIDEOINFOHEADER before its bitmap header and 40 for the bitmap header itself.
    EXPECT_EQ(second.FormatLength(), 88u);
    const auto* v = reinterpret_cast<const VIDEOINFOHEADER*>(second.Format());
    EXPECT_EQ(v->bmiHeader.biWidth, 8);
    EXPECT_EQ(v->bmiHeader.biHeight, 4);
    EXPECT_EQ(v->bmiHeader.biSizeImage, 128u);
    EXPECT_EQ(v->AvgTimePerFrame, 200000);
    EXPECT_EQ(second.lSampleSize, 128u);
    // The end of the list is reported by a success code, so it has to be compared exactly; a test
    // for failure would not notice it.
    EXPECT_EQ(copy->GetMediaType(2, &third), VFW_S_NO_MORE_ITEMS);
    const CMediaType input = Picture(true);
    EXPECT_EQ(copy->CheckTransform(&input, &second), S_OK) << "the dropped fields do not matter";

    // A second transform in its own graph, since the offered types follow from the connected input
    // and the first one holds a VIDEOINFOHEADER2.
    auto* plain = new CCopyTransform("Copy");
    CComPtr<IBaseFilter> plainRef(plain);
    auto* source2 = new scripted::ScriptSource(&hr, Picture(false), {});
    CComPtr<IBaseFilter> source2Ref(source2);
    scripted::Graph graph2;
    graph2.Add(source2, "Source");
    graph2.Add(plain, "Copy");
    ASSERT_EQ(graph2.Connect(source2->Output(), plain->GetPin(0)), S_OK);
    EXPECT_EQ(plain->GetMediaType(1, &third), VFW_S_NO_MORE_ITEMS) << "a VIDEOINFOHEADER offers one type";
}

TEST(CopyTransform, TypePairsItLetsThrough)
{
    CCopyTransform copy("Copy");
    // The object lives on the stack. Holding a reference keeps a balanced AddRef and Release
    // inside the filter from bringing the count to zero and deleting it.
    copy.AddRef();
    // The pairs differ only in period or in format block. At 1088 lines a different period is let
    // through, but only within one format type; at 4 lines the same difference is refused.
    CMediaType tall = Picture(false, 1088);
    CMediaType tallOther = Picture(false, 1088, 400000);
    CMediaType tall2 = Picture(true, 1088);
    CMediaType tall2Other = Picture(true, 1088, 333667);
    CMediaType small = Picture(false);
    CMediaType smallOther = Picture(false, 4, 400000);
    EXPECT_EQ(copy.CheckTransform(&tall, &tallOther), S_OK) << "1088 lines within one format type";
    EXPECT_EQ(copy.CheckTransform(&tall2, &tall2Other), S_OK);
    EXPECT_EQ(copy.CheckTransform(&small, &small), S_OK);
    EXPECT_EQ(copy.CheckTransform(&small, &smallOther), E_FAIL);
    EXPECT_EQ(copy.CheckTransform(&tall, &tall2), E_FAIL);
    EXPECT_EQ(copy.CheckTransform(nullptr, &small), E_POINTER);
    // The flag turns the rule round: from a period of 200000 only 400000 is accepted, and the
    // identical type that passed above is now refused.
    copy.m_bDecimate = true;
    CMediaType doubled = Picture(false, 4, 400000);
    EXPECT_EQ(copy.CheckTransform(&small, &doubled), S_OK);
    EXPECT_EQ(copy.CheckTransform(&small, &small), E_FAIL);
    CMediaType audio;
    audio.SetType(&MEDIATYPE_Audio);
    audio.SetFormatType(&FORMAT_WaveFormatEx);
    EXPECT_EQ(copy.CheckInputType(&audio), E_INVALIDARG);
}
