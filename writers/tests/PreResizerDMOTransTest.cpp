// The filter in front of the resizer: standard frame durations stamped into its type, the types
// it refuses, and samples that lose their type change on the way through.

#include "ConverterGraph.h"

#include "writers/PreResizerDMOTrans.h"

#include <gtest/gtest.h>

#include <atomic>

using namespace convtest;

TEST(PreResizerDMOTrans, FrameRatesSnapToTheirStandardDurations)
{
    // No single rounding rule gives this table, in units of 100 ns. 30000/1001 is 333666.67 and is
    // wanted as 333666, yet 24/1 is 416666.67 and is wanted as 416667. 2997/100 comes to just over
    // 333667 but has to land on the same 333666 as 30000/1001. A rate of zero yields one second.
    const struct {
        int32_t numerator, denominator;
        REFERENCE_TIME want;
    } cases[] = {
        {30000, 1001, 333666}, {25, 1, 400000},      {24000, 1001, 417083}, {60000, 1001, 166833},
        {24, 1, 416667},       {0, 1, 10000000},     {50, 1, 200000},       {30, 1, 333333},
        {2997, 100, 333666}, {15, 1, 666667},    {120, 1, 83333},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CPreResizerDMOTrans::FrameDurationOf(c.numerator, c.denominator), c.want)
            << c.numerator << "/" << c.denominator;
}

TEST(PreResizerDMOTrans, StampsTheDurationIntoTheTypeItKeeps)
{
    HRESULT hr = S_OK;
    CPreResizerDMOTrans filter(&hr);
    // The filter lives on the stack. Holding a reference keeps a passing AddRef and Release from
    // bringing the count to zero, which would make the object delete itself.
    filter.AddRef();
    // One unit away from the 417083 of 24000/1001, so the test can tell an untouched duration from
    // a stamped one.
    CMediaType type = PictureType(MEDIASUBTYPE_RGB24, 320, 240, 24, false, 0, 417084);
    EXPECT_EQ(filter.CheckInputType(&type), S_OK);
    EXPECT_EQ(KobuAvgTimePerFrame(type), 417084) << "no duration set: left as it came";
    filter.SetFrameRate(24000, 1001);
    // The check writes into the type it is handed, which is why the same object is read again
    // afterwards.
    EXPECT_EQ(filter.CheckInputType(&type), S_OK);
    EXPECT_EQ(KobuAvgTimePerFrame(type), 417083);
    CMediaType type2 = PictureType(MEDIASUBTYPE_RGB24, 320, 240, 24, true);
    EXPECT_EQ(filter.CheckInputType(&type2), S_OK);
    EXPECT_EQ(KobuAvgTimePerFrame(type2), 417083);
}

TEST(PreResizerDMOTrans, RefusesOtherPictures)
{
    HRESULT hr = S_OK;
    CPreResizerDMOTrans filter(&hr);
    filter.AddRef();
    const struct {
        const char* name;
        CMediaType type;
        GUID accepted;
        bool refuseVih2;
        HRESULT want;
    } cases[] = {
        {"RGB24", PictureType(MEDIASUBTYPE_RGB24, 64, 48, 24), MEDIASUBTYPE_RGB24, false, S_OK},
        {"RGB32 while RGB24", PictureType(MEDIASUBTYPE_RGB32, 64, 48, 32), MEDIASUBTYPE_RGB24, false, VFW_E_TYPE_NOT_ACCEPTED},
        {"RGB24 while RGB32", PictureType(MEDIASUBTYPE_RGB24, 64, 48, 24), MEDIASUBTYPE_RGB32, false, VFW_E_TYPE_NOT_ACCEPTED},
        {"RGB32", PictureType(MEDIASUBTYPE_RGB32, 64, 48, 32), MEDIASUBTYPE_RGB32, false, S_OK},
        {"top-down", PictureType(MEDIASUBTYPE_RGB24, 64, -48, 24), MEDIASUBTYPE_RGB24, false, VFW_E_TYPE_NOT_ACCEPTED},
        {"VIDEOINFOHEADER2 refused", PictureType(MEDIASUBTYPE_RGB24, 64, 48, 24, true), MEDIASUBTYPE_RGB24, true,
         VFW_E_TYPE_NOT_ACCEPTED},
        {"YUY2", PictureType(MEDIASUBTYPE_YUY2, 64, 48, 16), MEDIASUBTYPE_RGB24, false, VFW_E_TYPE_NOT_ACCEPTED},
    };
    // One filter serves all cases, so both settings are assigned before each check and nothing
    // carries over from the previous row.
    for (const auto& c : cases) {
        filter.m_acceptedSubtype = c.accepted;
        filter.m_bRefuseVideoInfo2 = c.refuseVih2;
        // Checked on a copy, because CheckInputType can stamp a duration into its argument.
        CMediaType type = c.type;
        EXPECT_EQ(filter.CheckInputType(&type), c.want) << c.name;
    }
    EXPECT_EQ(filter.CheckInputType(nullptr), E_POINTER);
}

namespace {

// Counts the samples that arrive carrying a type.
class CTypeWatcher : public scripted::CaptureRenderer {
public:
    using scripted::CaptureRenderer::CaptureRenderer;
    HRESULT DoRenderSample(IMediaSample* sample) override
    {
        AM_MEDIA_TYPE* type = nullptr;
        // S_OK comes back only when the sample carries a type. The type is then an allocated copy
        // that the caller has to free.
        if (sample->GetMediaType(&type) == S_OK) {
            ++typed;
            DeleteMediaType(type);
        }
        return scripted::CaptureRenderer::DoRenderSample(sample);
    }
    // Raised on the streaming thread and read by the test's thread.
    std::atomic<int> typed{0};
};

} // namespace

TEST(PreResizerDMOTransGraph, PassesPicturesAndDropsTheirTypeChanges)
{
    const CMediaType input = PictureType(MEDIASUBTYPE_RGB24, 32, 16, 24);
    // A row of 32 pixels takes 96 bytes, already a multiple of four, so 1536 bytes hold a whole
    // picture without padding.
    std::vector<scripted::Sample> frames = Frames({RandomBytes(32 * 16 * 3, 1), RandomBytes(32 * 16 * 3, 2)});
    // The second sample announces a type of its own, with a different duration; the filter has to
    // pass the picture on and leave this type behind.
    frames[1].type = PictureType(MEDIASUBTYPE_RGB24, 32, 16, 24, false, 0, 200000);
    HRESULT hr = S_OK;
    auto* raw = new CPreResizerDMOTrans(&hr);
    raw->SetFrameRate(25, 1);
    // From here the smart pointer owns the filter; raw was only needed to set the rate.
    CComPtr<IBaseFilter> filter(raw);
    auto* source = new scripted::ScriptSource(&hr, input, frames, 2, 32 * 16 * 3);
    CComPtr<IBaseFilter> sourceRef(source);
    auto* sink = new CTypeWatcher(&hr);
    CComPtr<IBaseFilter> sinkRef(sink);
    scripted::Graph graph;
    graph.Add(source, "Source");
    graph.Add(filter, "Pre-resizer");
    graph.Add(sink, "Resizer");
    ASSERT_EQ(graph.Connect(source->Output(), scripted::PinOf(filter, PINDIR_INPUT)), S_OK);
    ASSERT_EQ(graph.Connect(scripted::PinOf(filter, PINDIR_OUTPUT), sink->Input()), S_OK);
    CMediaType connected;
    sink->Input()->ConnectionMediaType(&connected);
    // 25 frames a second are 10,000,000 / 25 = 400000, and the stamped value has to reach the
    // downstream connection.
    EXPECT_EQ(KobuAvgTimePerFrame(connected), 400000);
    EXPECT_EQ(graph.RunToEnd(), EC_COMPLETE);
    graph.control->Stop();
    const auto samples = sink->Samples();
    ASSERT_EQ(samples.size(), 2u);
    EXPECT_TRUE(samples[0].data == frames[0].data);
    EXPECT_TRUE(samples[1].data == frames[1].data);
    EXPECT_EQ(samples[1].start, 400000);
    // Neither sample may arrive with a type, the second included.
    EXPECT_EQ(sink->typed.load(), 0);
}
