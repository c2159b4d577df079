// The "codecbridge" filter with the platform's compressors and the tests' own drivers: how it
// chooses a compressor, which types it refuses and with what, the output type it offers, and how a
// run ends when frames cannot be compressed.

#include "codecbridge/CodecBridgeClasses.h"
#include "codecbridge/VideoForWindowsFilter.h"
#include "com/ComPtr.h"
#include "dshow/base/Guids.h"
#include "dshow/base/VideoFormats.h"
#include "dshow/testsupport/ScriptedFilters.h"
#include "FilterFixture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

using namespace scripted;

namespace {

constexpr const char16_t* kFfv1 = u"KOBU FFV1 Lossless Video Compressor";
constexpr const char16_t* kMjpeg = u"KOBU Motion JPEG Video Compressor";
constexpr const char16_t* kDv = u"KOBU DV Video Compressor";

class CodecBridgeFilter : public FilterFixture {
protected:
    // The default frame time is 400000 units of 100 ns, which is 40 ms or 25 frames a second. A
    // negative height makes the picture top-down.
    static CMediaType Rgb(const GUID& subtype, LONG width, LONG height, REFERENCE_TIME frameTime = 400000)
    {
        CMediaType mt;
        KobuFillVideoType(&mt, subtype, width, height, frameTime);
        return mt;
    }
};

// Adds nothing to its base; it gives the test that runs a graph a suite name of its own.
class CodecBridgeFilterGraph : public CodecBridgeFilter {};

// Each frame is filled with its number counted from 1, so a captured sample shows which frame it
// was. Frames follow each other without gaps: the third runs from 800000 to 1200000. The size has
// no row padding, which is right only while width * 3 is a multiple of 4, as with 32 and 320.
std::vector<Sample> Frames(int count, LONG width, LONG height)
{
    std::vector<Sample> script;
    for (int i = 0; i < count; ++i)
        script.push_back(Timed(std::vector<BYTE>(size_t(width * height * 3), BYTE(i + 1)), i * 400000LL,
                               (i + 1) * 400000LL));
    return script;
}

// Source -> filter -> capture renderer, run to its end: the ending event's code.
LONG RunThrough(IBaseFilter* filter, int frames, CaptureRenderer** captured, CComPtr<IBaseFilter>* keep)
{
    HRESULT hr = S_OK;
    CMediaType type;
    KobuFillVideoType(&type, MEDIASUBTYPE_RGB24, 32, 16, 400000);
    auto* source = new ScriptSource(&hr, type, Frames(frames, 32, 16), 2, LONG(type.GetSampleSize()));
    auto* renderer = new CaptureRenderer(&hr);
    // The caller's array holds references to both filters, so the renderer and its samples can
    // still be read after the local graph is gone.
    keep[0] = source;
    keep[1] = renderer;
    *captured = renderer;
    Graph graph;
    graph.Add(source, "Source");
    graph.Add(filter, "codecbridge");
    graph.Add(renderer, "Renderer");
    // The input is connected first because the filter has no output type to offer before that. The
    // -1 tells a failed connection from an event code.
    if (FAILED(graph.Connect(source->Output(), PinOf(filter, PINDIR_INPUT))) ||
        FAILED(graph.Connect(PinOf(filter, PINDIR_OUTPUT), renderer->Input())))
        return -1;
    const LONG code = graph.RunToEnd(20000);
    graph.control->Stop();
    return code;
}

} // namespace

// Covers both sides of the query: the interfaces the filter must answer, and those that belong to
// its pins, its page or to seeking, which it must refuse.
TEST_F(CodecBridgeFilter, AnswersItsInterfacesAndNoOthers)
{
    for (const IID* iid : {&IID_IUnknown, &IID_IBaseFilter, &IID_IMediaFilter, &IID_IPersist, &IID_IAMovieSetup,
                           &IID_ISpecifyPropertyPages, &IID_IVideoForWindowsFilter}) {
        CComPtr<IUnknown> p;
        EXPECT_EQ(m_filter->NonDelegatingQueryInterface(*iid, reinterpret_cast<void**>(&p.p)), S_OK)
            << KobuGuidText(*iid);
    }
    for (const IID* iid : {&IID_IPin, &IID_IMediaSeeking, &IID_IPropertyPage}) {
        void* p = nullptr;
        EXPECT_EQ(m_filter->NonDelegatingQueryInterface(*iid, &p), E_NOINTERFACE) << KobuGuidText(*iid);
    }
    CAUUID pages{};
    EXPECT_EQ(m_filter->GetPages(nullptr), E_POINTER);
    ASSERT_EQ(m_filter->GetPages(&pages), S_OK);
    ASSERT_EQ(pages.cElems, 1u);
    EXPECT_EQ(pages.pElems[0], CLSID_VideoForWindowsPropertyPage);
    // GetPages allocates the array and its caller frees it.
    CoTaskMemFree(pages.pElems);
}

// The chosen name and the open compressor are separate state. A failed choice loses the compressor
// but keeps the name, so a name from GetCompressor does not prove that the filter can compress.
TEST_F(CodecBridgeFilter, ChoosesByDescriptionAndKeepsTheNameOfTheLastChoiceThatOpened)
{
    EXPECT_EQ(std::u16string(m_filter->GetCompressor()), u"");
    EXPECT_FALSE(m_filter->SetCompressor(nullptr));
    const CMediaType rgb = Rgb(MEDIASUBTYPE_RGB24, 320, 240);
    EXPECT_EQ(m_filter->CheckInputType(&rgb), VFW_E_INVALID_MEDIA_TYPE);   // no compressor yet

    ASSERT_TRUE(m_filter->SetCompressor(u"kobu ffv1 LOSSLESS video compressor"));
    // The search ignores case, and the name comes back as the caller spelled it, not as the driver
    // describes itself.
    EXPECT_EQ(std::u16string(m_filter->GetCompressor()), u"kobu ffv1 LOSSLESS video compressor");
    EXPECT_EQ(m_filter->CheckInputType(&rgb), S_OK);
    EXPECT_TRUE(m_filter->CanAbout());
    EXPECT_FALSE(m_filter->CanConfigure());

    EXPECT_FALSE(m_filter->SetCompressor(u"No Such Compressor"));
    EXPECT_EQ(std::u16string(m_filter->GetCompressor()), u"kobu ffv1 LOSSLESS video compressor");
    // The same type was accepted a moment ago; the failed choice has closed FFV1.
    EXPECT_EQ(m_filter->CheckInputType(&rgb), VFW_E_INVALID_MEDIA_TYPE);
    EXPECT_FALSE(m_filter->CanAbout());

    // Nothing connects without a compressor.
    HRESULT hr = S_OK;
    CMediaType type = Rgb(MEDIASUBTYPE_RGB24, 32, 16);
    auto* source = new ScriptSource(&hr, type, Frames(1, 32, 16), 2, LONG(type.GetSampleSize()));
    CComPtr<IBaseFilter> keep(source);
    Graph graph;
    graph.Add(source, "Source");
    graph.Add(m_filter, "codecbridge");
    EXPECT_TRUE(FAILED(graph.Connect(source->Output(), PinOf(m_filter, PINDIR_INPUT))));
}

// The overloads that take a name ask that compressor directly. The filter has none chosen
// throughout this test, and an unknown name answers false.
TEST_F(CodecBridgeFilter, AsksEachCompressorWhetherItHasItsDialogs)
{
    struct Case {
        const char16_t* name;
        bool about;
        bool configure;
    };
    for (const Case& c : {Case{kFfv1, true, false}, Case{kMjpeg, true, true}, Case{kDv, false, false},
                          Case{u"No Such Compressor", false, false}}) {
        // The first three characters are enough to label a failure, and the iterator pair narrows
        // them from char16_t.
        EXPECT_EQ(m_filter->CanAbout(c.name), c.about) << std::string(c.name, c.name + 3);
        EXPECT_EQ(m_filter->CanConfigure(c.name), c.configure);
    }
    // Without a compressor, and for a null name, nothing is shown.
    m_filter->About(nullptr);
    m_filter->Configure(nullptr);
    m_filter->About(nullptr, nullptr);
}

// The filter's own checks and the compressor's both count here. Each case chooses its compressor
// again, so no case depends on the one before it.
TEST_F(CodecBridgeFilter, RefusesWhatItsCompressorCannotTake)
{
    struct Case {
        const char16_t* compressor;
        CMediaType type;
        HRESULT expected;
    };
    CMediaType noFormat = Rgb(MEDIASUBTYPE_RGB24, 320, 240);
    // Only the format's GUID changes; the block behind it is still a VIDEOINFOHEADER. The filter
    // has to go by the format type and not by the contents.
    noFormat.SetFormatType(&FORMAT_VideoInfo2);
    CMediaType shortFormat = Rgb(MEDIASUBTYPE_RGB24, 320, 240);
    // A VIDEOINFOHEADER takes 88 bytes, so a length of 20 must be refused before the bitmap header
    // is read.
    shortFormat.cbFormat = 20;
    // FFV1 is tried with bottom-up 24-bit and 32-bit pictures, then with a top-down one and a
    // 16-bit one that must fail. DV takes the 720x576 and 720x480 frames but not 640x480.
    const Case cases[] = {
        {kFfv1, Rgb(MEDIASUBTYPE_RGB24, 320, 240), S_OK},
        {kFfv1, Rgb(MEDIASUBTYPE_RGB32, 320, 240), S_OK},
        {kFfv1, Rgb(MEDIASUBTYPE_RGB24, 320, -240), VFW_E_INVALID_MEDIA_TYPE},
        {kFfv1, Rgb(MEDIASUBTYPE_RGB565, 320, 240), VFW_E_INVALID_MEDIA_TYPE},
        {kFfv1, noFormat, VFW_E_INVALID_MEDIA_TYPE},
        {kFfv1, shortFormat, VFW_E_INVALID_MEDIA_TYPE},
        {kDv, Rgb(MEDIASUBTYPE_RGB24, 720, 576), S_OK},
        {kDv, Rgb(MEDIASUBTYPE_RGB32, 720, 480), S_OK},
        {kDv, Rgb(MEDIASUBTYPE_RGB24, 640, 480), VFW_E_INVALID_MEDIA_TYPE},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(m_filter->SetCompressor(c.compressor));
        EXPECT_EQ(m_filter->CheckInputType(&c.type), c.expected)
            << std::string(c.compressor, c.compressor + 8) << " " << KobuVideoBitmapHeader(c.type);
    }
    // The compressor itself takes a top-down picture; the filter does not.
    HIC hic = VideoForWindowsFilter::FindCompressorByName(kFfv1);
    ASSERT_NE(hic, nullptr);
    const CMediaType topDown = Rgb(MEDIASUBTYPE_RGB24, 320, -240);
    EXPECT_EQ(ICSendMessage(hic, ICM_COMPRESS_QUERY, DWORD_PTR(KobuVideoBitmapHeader(topDown)), 0), ICERR_OK);
    ICClose(hic);
}

// The output type is derived from the connected input, so asking before a connection is an error
// and not an empty list. Once connected, index 0 is the only one.
TEST_F(CodecBridgeFilter, OffersOneOutputTypeOnceConnected)
{
    ASSERT_TRUE(m_filter->SetCompressor(kFfv1));
    CMediaType none;
    EXPECT_EQ(m_filter->GetMediaType(0, &none), E_UNEXPECTED);

    // A frame time of 0 means that the rate is unknown; the bit rate must then be 0 and not the
    // result of a division by zero.
    for (REFERENCE_TIME frameTime : {REFERENCE_TIME(400000), REFERENCE_TIME(0)}) {
        SCOPED_TRACE(frameTime);
        CMediaType out;
        HRESULT hr = S_OK;
        CMediaType type = Rgb(MEDIASUBTYPE_RGB24, 320, 240, frameTime);
        auto* source = new ScriptSource(&hr, type, Frames(1, 320, 240), 2, LONG(type.GetSampleSize()));
        CComPtr<IBaseFilter> keep(source);
        Graph graph;
        graph.Add(source, "Source");
        graph.Add(m_filter, "codecbridge");
        ASSERT_EQ(graph.Connect(source->Output(), PinOf(m_filter, PINDIR_INPUT)), S_OK);
        EXPECT_EQ(m_filter->GetMediaType(-1, &out), E_INVALIDARG);
        EXPECT_EQ(m_filter->GetMediaType(1, &out), VFW_S_NO_MORE_ITEMS);
        ASSERT_EQ(m_filter->GetMediaType(0, &out), S_OK);
        EXPECT_EQ(*out.Type(), MEDIATYPE_Video);
        EXPECT_EQ(*out.Subtype(), KobuFourccGuid(mmioFOURCC('F', 'F', 'V', '1')));
        EXPECT_EQ(*out.FormatType(), FORMAT_VideoInfo);
        EXPECT_TRUE(out.IsTemporalCompressed());
        EXPECT_FALSE(out.IsFixedSize());
        const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(out.Format());
        EXPECT_EQ(vih->bmiHeader.biCompression, mmioFOURCC('F', 'F', 'V', '1'));
        EXPECT_EQ(vih->bmiHeader.biWidth, 320);
        EXPECT_EQ(vih->bmiHeader.biHeight, 240);
        EXPECT_GT(vih->bmiHeader.biSize, sizeof(BITMAPINFOHEADER));   // FFV1's configuration follows
        // The 48 bytes are what precedes bmiHeader in a VIDEOINFOHEADER: two rectangles of 16
        // bytes, two DWORDs and an 8-byte frame time.
        EXPECT_EQ(out.FormatLength(), vih->bmiHeader.biSize + 48);
        EXPECT_EQ(ULONG(out.lSampleSize), vih->bmiHeader.biSizeImage);
        EXPECT_EQ(vih->AvgTimePerFrame, frameTime);
        // 10,000,000 / 400000 gives 25 frames a second, each counted at the largest compressed
        // size in bytes times 8 bits.
        EXPECT_EQ(vih->dwBitRate, frameTime ? DWORD(25.0 * vih->bmiHeader.biSizeImage * 8) : 0u);
        EXPECT_EQ(m_filter->CheckTransform(&type, &out), S_OK);
        // The copy has its own format block, so changing its compression code leaves out as it
        // was. That one field is enough to have the type refused.
        CMediaType other = out;
        reinterpret_cast<VIDEOINFOHEADER*>(other.Format())->bmiHeader.biCompression = mmioFOURCC('M', 'J', 'P', 'G');
        EXPECT_EQ(m_filter->CheckTransform(&type, &other), VFW_E_INVALID_MEDIA_TYPE);
        // Removing the source breaks its connection, which frees the filter's input pin for the
        // next frame time.
        graph.builder->RemoveFilter(source);
    }
}

// The twins differ only in their handler code and About answer, so CanAbout shows which of them
// was opened.
TEST_F(CodecBridgeFilter, OfTwoCompressorsOfOneDescriptionTakesTheFirstAndSkipsTheOldDriver)
{
    ASSERT_TRUE(m_filter->SetCompressor(u"Test Twin Compressor"));
    EXPECT_TRUE(m_filter->CanAbout());   // only the first twin has an About box
    // This driver would open, but the filter's search passes over it; the next one is refused
    // because opening it throws. Neither failure replaces the name.
    EXPECT_FALSE(m_filter->SetCompressor(u"Test Skipped Compressor"));
    EXPECT_FALSE(m_filter->SetCompressor(u"Test Throwing Compressor"));
    EXPECT_EQ(std::u16string(m_filter->GetCompressor()), u"Test Twin Compressor");
}

// Unlike an unknown name, a choice refused because the filter is paused changes nothing: the name
// stays and the compressor remains open, as CanAbout shows. After Stop the same choice succeeds.
TEST_F(CodecBridgeFilter, RefusesANewCompressorUnlessStopped)
{
    ASSERT_TRUE(m_filter->SetCompressor(kFfv1));
    ASSERT_EQ(m_filter->Pause(), S_OK);
    EXPECT_FALSE(m_filter->SetCompressor(kMjpeg));
    EXPECT_EQ(std::u16string(m_filter->GetCompressor()), kFfv1);
    EXPECT_TRUE(m_filter->CanAbout());
    ASSERT_EQ(m_filter->Stop(), S_OK);
    EXPECT_TRUE(m_filter->SetCompressor(kMjpeg));
}

// A single failed frame is left out and the run still completes, while a compressor that refuses
// to begin delivers nothing and ends the run with an abort. Both cases use the same filter, which
// is free again once RunThrough's graph is gone.
TEST_F(CodecBridgeFilterGraph, DropsAFrameItCannotCompressAndFailsARunWithNone)
{
    struct Case {
        const char16_t* compressor;
        LONG code;
        size_t delivered;
    };
    for (const Case& c : {Case{u"Test Faltering Compressor", EC_COMPLETE, 2}, Case{u"Test Refusing Compressor", EC_ERRORABORT, 0}}) {
        SCOPED_TRACE(std::string(c.compressor, c.compressor + 10));
        ASSERT_TRUE(m_filter->SetCompressor(c.compressor));
        CaptureRenderer* renderer = nullptr;
        CComPtr<IBaseFilter> keep[2];
        EXPECT_EQ(RunThrough(m_filter, 3, &renderer, keep), c.code);
        // The pointer is still valid because keep holds the renderer until the end of the pass.
        const auto samples = renderer->Samples();
        ASSERT_EQ(samples.size(), c.delivered);
        for (size_t i = 0; i < samples.size(); ++i) {
            EXPECT_TRUE(samples[i].syncPoint);
            EXPECT_EQ(samples[i].data.size(), 16u);
            EXPECT_EQ(samples[i].timeResult, S_OK);
            EXPECT_EQ(samples[i].mediaStart, -1);
        }
        if (c.delivered == 2) {
            EXPECT_EQ(samples[0].data[0], 1);   // the second frame was dropped
            EXPECT_EQ(samples[1].data[0], 3);
            // The third frame keeps its own start, 2 * 400000, and does not move up into the gap
            // left by the second.
            EXPECT_EQ(samples[1].start, 800000);
        }
    }
}
