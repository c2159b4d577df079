// The YUY2 to RGB converter against a plain transcription of its arithmetic: random pictures and
// the edge values of both matrices, both pixel sizes and row orders, the decoders' padding rows,
// NV12 input and what it refuses.

#include "ConverterGraph.h"

#include "writers/YUY2toRGB.h"
#include "writers/YUY2toRGBKernel.h"

#include "codecs/CodecIds.h"
#include "core/codecs/MakerCodecInterfaces.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace convtest;

namespace {

// The converter's arithmetic as written down, one pixel at a time.
struct Matrix {
    // Luma and chroma factors in units of 1/16384. The chroma ones are half the usual size because
    // the callers pass chroma offsets already doubled: 13075 / 8192 is about 1.596 per step of V,
    // while 19077 / 16384 is about 1.164 per step of luma.
    int kY, kRV, kGU, kGV, kBU;
};
constexpr Matrix kBt601{19077, 13075, -3209, -6660, 16525};
constexpr Matrix kBt709{19077, 14686, -1747, -4366, 17305};

int Sat(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }

// Writes one pixel in B, G, R order, with 255 in the fourth byte when there is one. cu and cv are
// twice the distance from 128, so the odd pixels' average of two chroma samples needs no division
// and loses no half step.
void ReferencePixel(BYTE* out, int bytes, int y, int cu, int cv, const Matrix& m)
{
    // 8192 is half of 1 << 14, so the shifts below round to nearest. The sums may go negative or
    // pass 255, so they are clamped only after the shift.
    const int l = (y - 16) * m.kY + 8192;
    out[2] = BYTE(Sat((l + cv * m.kRV) >> 14));
    out[1] = BYTE(Sat((l + cu * m.kGU + cv * m.kGV) >> 14));
    out[0] = BYTE(Sat((l + cu * m.kBU) >> 14));
    if (bytes == 4)
        out[3] = 255;
}

// rows rows of a YUY2 picture (width x 2 bytes a row) as the converter lays them out.
std::vector<BYTE> Reference(const BYTE* yuy2, int width, int rows, int bytes, bool bottomUp,
                            const Matrix* matrix = nullptr)
{
    // Without an explicit matrix the row count alone decides: 576 rows still take BT.601 and 577
    // take BT.709, whatever the width. Tests of single rows must therefore pass the matrix
    // themselves.
    const Matrix& m = matrix ? *matrix : rows > 576 ? kBt709 : kBt601;
    // Rows are padded to a multiple of four bytes: 70 pixels of 3 bytes take 210, so the stride is
    // 212. The two spare bytes stay zero, and a comparison of whole samples covers them too.
    const int stride = (width * bytes + 3) / 4 * 4;
    std::vector<BYTE> out(size_t(stride) * rows, 0);
    // Width has to be even; an odd last pixel would be left out and stay zero.
    const int pairs = width / 2;
    for (int r = 0; r < rows; ++r) {
        const BYTE* s = yuy2 + size_t(r) * width * 2;
        // Bottom-up output puts source row 0 into the last row of the buffer, as RGB bitmaps with
        // a positive height are laid out.
        BYTE* d = out.data() + size_t(bottomUp ? rows - 1 - r : r) * stride;
        for (int k = 0; k < pairs; ++k) {
            const BYTE* p = s + 4 * k;
            // The last pair has no right neighbour and stands in for it, so its odd pixel gets the
            // same chroma as its even one and nothing is read beyond the row.
            const BYTE* n = k + 1 < pairs ? p + 4 : p;
            ReferencePixel(d + 2 * k * bytes, bytes, p[0], 2 * (p[1] - 128), 2 * (p[3] - 128), m);
            // The even pixel doubles its own chroma, the odd one adds the next pair's. With U of
            // 130 and then 134 the even pixel gets 4 and the odd one 2 + 6 = 8, which is the
            // midpoint 132 on the doubled scale.
            ReferencePixel(d + (2 * k + 1) * bytes, bytes, p[2], (p[1] - 128) + (n[1] - 128), (p[3] - 128) + (n[3] - 128), m);
        }
    }
    return out;
}

// The height is separate from the input's so that a caller can ask for a different number of rows;
// only the width is copied.
CMediaType RgbOutput(const CMediaType& input, bool rgb32, LONG height)
{
    const BITMAPINFOHEADER* in = KobuVideoBitmapHeader(input);
    return PictureType(rgb32 ? MEDIASUBTYPE_RGB32 : MEDIASUBTYPE_RGB24, in->biWidth, height, rgb32 ? 32 : 24);
}

// The returned pointer holds the reference. The address stored in raw is borrowed for setting
// options and is good only while that reference lives.
CComPtr<IBaseFilter> NewConverter(CYUY2toRGB** raw = nullptr)
{
    HRESULT hr = S_OK;
    auto* filter = new CYUY2toRGB(&hr);
    if (raw)
        *raw = filter;
    return CComPtr<IBaseFilter>(filter);
}

// Every pairing of edge luma and chroma values, repeated to fill the rows.
std::vector<BYTE> EdgePicture(int width, int rows)
{
    const BYTE lumas[] = {0, 1, 15, 16, 17, 128, 234, 235, 236, 254, 255};
    const BYTE chromas[] = {0, 1, 16, 127, 128, 129, 239, 240, 241, 255};
    // Luma varies slowest and V fastest, giving 11 x 10 x 10 = 1100 quads. The second luma is the
    // mirror of the first, so both pixels of a pair see extremes.
    std::vector<BYTE> quads;
    for (BYTE y : lumas)
        for (BYTE u : chromas)
            for (BYTE v : chromas)
                quads.insert(quads.end(), {y, u, BYTE(255 - y), v});
    std::vector<BYTE> picture(size_t(width) * rows * 2);
    // Only a picture of at least 4400 bytes holds every quad. 64 x 16 pixels are 2048 bytes, or
    // 512 quads: the first five lumas with all chromas and twelve quads of luma 128.
    for (size_t i = 0; i < picture.size(); ++i)
        picture[i] = quads[i % quads.size()];
    return picture;
}

} // namespace

// Checks against constants worked out by hand, so a mistake shared by the kernel and the reference
// would still show. For Y 16 and V 240 red is (224 x 13075 + 8192) >> 14 = 179, and green falls
// below zero and is clamped.
TEST(YUY2toRGB, TheWrittenDownValuesComeOut)
{
    const struct {
        BYTE y, u, v;
        bool bt709;
        BYTE b, g, r;
    } cases[] = {
        {235, 128, 128, false, 255, 255, 255},
        {235, 128, 128, true, 255, 255, 255},
        {16, 128, 128, false, 0, 0, 0},
        {16, 128, 240, false, 0, 0, 179},
    };
    for (const auto& c : cases) {
        // A single pair is also the last one of its row, so no neighbouring chroma enters the
        // result.
        const BYTE row[4] = {c.y, c.u, c.y, c.v};
        BYTE out[8] = {};
        ConvertYuy2Row(row, out, 2, 4, c.bt709 ? kYuy2RgbBt709 : kYuy2RgbBt601);
        EXPECT_EQ(out[0], c.b);
        EXPECT_EQ(out[1], c.g);
        EXPECT_EQ(out[2], c.r);
        EXPECT_EQ(out[3], 255);
    }
}

TEST(YUY2toRGB, TheLastOddPixelUsesItsOwnPairTwice)
{
    // The last pair's odd pixel has no next pair: with its own chroma doubled it equals the even one.
    const BYTE row[8] = {100, 30, 60, 200, 100, 90, 100, 220};
    BYTE out[12] = {};
    ConvertYuy2Row(row, out, 4, 3, kYuy2RgbBt601);
    // Pixels 2 and 3 start at bytes 6 and 9. Both have luma 100, so they can differ only if their
    // chroma does.
    EXPECT_TRUE(std::equal(out + 6, out + 9, out + 9));
}

TEST(YUY2toRGB, EveryPathGivesTheArithmeticAtEveryWidth)
{
    // Each vector path leaves the rest of a row to the next narrower one: every even width meets
    // each hand-over, and nothing may be written past the row.
    unsigned seed = 5;
    // Stops at the level this processor supports, since a higher one could run instructions it
    // lacks. Paths above that level are not exercised on such a machine.
    for (int level = 0; level <= int(KobuProcessorSimdLevel()); ++level)
        for (const bool bt709 : {false, true})
            for (const int width : KernelWidths())
                for (const std::vector<BYTE>& row : {RandomBytes(size_t(width) * 2, seed++), EdgePicture(width, 1)})
                    for (const int bytes : {3, 4}) {
                        SCOPED_TRACE(testing::Message() << "level " << level << (bt709 ? " BT.709 " : " BT.601 ")
                                                        << width << " pixels of " << bytes << " bytes");
                        // The 64 bytes behind the row are filled with the guard value, so a vector
                        // store that runs past the last pixel is noticed.
                        const size_t used = size_t(width) * bytes;
                        std::vector<BYTE> out(used + 64, kGuardByte);
                        ConvertYuy2Row(row.data(), out.data(), width, bytes, bt709 ? kYuy2RgbBt709 : kYuy2RgbBt601,
                                       KobuSimdLevel(level));
                        // The matrix is passed explicitly because one row would otherwise select
                        // BT.601 in both rounds.
                        const std::vector<BYTE> want =
                            Reference(row.data(), width, 1, bytes, false, bt709 ? &kBt709 : &kBt601);
                        ASSERT_TRUE(std::equal(out.begin(), out.begin() + long(used), want.begin()));
                        ASSERT_TRUE(Untouched(out.begin() + long(used), out.end()));
                    }
}

TEST(YUY2toRGBGraph, ConvertsBitExactToTheArithmetic)
{
    // 576 and 577 rows sit on either side of the matrix switch, and 1282 x 8 shows that a wide
    // picture alone does not cause it. 2 x 3 has a single pair per row, and 70 pixels of RGB24
    // need row padding.
    const struct {
        int width, height;
        bool rgb32, sourceOrder;
    } cases[] = {
        {64, 16, true, false},   {64, 16, false, false}, {70, 9, true, true},    {70, 9, false, true},
        {6, 4, true, false},     {2, 3, false, false},   {720, 576, true, false}, {720, 577, false, true},
        {1280, 720, true, true}, {1282, 8, false, false},
    };
    unsigned seed = 1;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << (c.rgb32 ? " RGB32" : " RGB24")
                                        << (c.sourceOrder ? " source order" : " bottom-up"));
        const CMediaType input = PictureType(MEDIASUBTYPE_YUY2, c.width, c.height, 16);
        std::vector<std::vector<BYTE>> pictures = {RandomBytes(size_t(c.width) * c.height * 2, seed++),
                                                   EdgePicture(c.width, c.height)};
        CYUY2toRGB* raw = nullptr;
        CComPtr<IBaseFilter> filter = NewConverter(&raw);
        // The flag is set before the graph is connected and run. The output type has a positive
        // height in both cases, so the row order comes from the flag and not from the type.
        raw->m_bSourceOrder = c.sourceOrder;
        const CMediaType output = RgbOutput(input, c.rgb32, c.height);
        const ConverterRun run = RunConverter(filter, input, Frames(pictures), &output, c.width * c.height * 2);
        ASSERT_EQ(run.input, S_OK);
        ASSERT_EQ(run.output, S_OK);
        EXPECT_EQ(run.code, EC_COMPLETE);
        ASSERT_EQ(run.samples.size(), pictures.size());
        for (size_t i = 0; i < pictures.size(); ++i) {
            // Source order is the top-down layout, hence the negation for bottomUp.
            const std::vector<BYTE> want = Reference(pictures[i].data(), c.width, c.height, c.rgb32 ? 4 : 3, !c.sourceOrder);
            EXPECT_TRUE(run.samples[i].data == want) << "picture " << i;
        }
    }
}

TEST(YUY2toRGBGraph, APaddingDecodersRowsAreDropped)
{
    const CMediaType input = PictureType(MEDIASUBTYPE_YUY2, 1920, 1088, 16);
    const std::vector<BYTE> picture = RandomBytes(1920 * 1088 * 2, 7);
    CYUY2toRGB* raw = nullptr;
    CComPtr<IBaseFilter> filter = NewConverter(&raw);
    // Naming the source decoder before connecting is what makes the converter offer 1080 rows for
    // a 1088-row input.
    raw->SetSourceSubtype(CLSID_QsvAvcDecoder);
    // No output type is forced, so the connection settles on one the converter offers; the checks
    // below expect three bytes a pixel.
    const ConverterRun run = RunConverter(filter, input, Frames({picture}), nullptr, 1920 * 1088 * 2);
    ASSERT_EQ(run.output, S_OK);
    const BITMAPINFOHEADER* out = KobuVideoBitmapHeader(run.connected);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->biHeight, 1080);
    EXPECT_EQ(run.connected.lSampleSize, 1920u * 1080 * 3);
    ASSERT_EQ(run.samples.size(), 1u);
    // The reference reads just the first 1080 rows of the picture, so the eight that must vanish
    // are the bottom ones. Dropping them at the top would shift every row and fail here.
    EXPECT_TRUE(run.samples[0].data == Reference(picture.data(), 1920, 1080, 3, true));

    // Without a padding decoder the rows are the picture's.
    CComPtr<IBaseFilter> plain = NewConverter();
    const ConverterRun whole = RunConverter(plain, input, Frames({picture}), nullptr, 1920 * 1088 * 2);
    EXPECT_EQ(KobuVideoBitmapHeader(whole.connected)->biHeight, 1088);
}

TEST(YUY2toRGBGraph, OffersFourTypesOfTheInputsSize)
{
    // An interlaced input with a frame time of 333667 units of 100 ns, about 29.97 frames a
    // second. Both values have to reappear in the offered types.
    const CMediaType input = PictureType(MEDIASUBTYPE_YUY2, 720, 480, 16, true, AMINTERLACE_IsInterlaced, 333667);
    CComPtr<IBaseFilter> filter = NewConverter();
    auto* converter = static_cast<CYUY2toRGB*>(static_cast<CBaseFilter*>(filter.p));
    CMediaType type;
    EXPECT_EQ(converter->GetMediaType(0, &type), E_UNEXPECTED) << "nothing to offer before the input connects";
    HRESULT hr = S_OK;
    // The source has no frames to deliver; it is there only to give the converter a connected
    // input type.
    auto* source = new scripted::ScriptSource(&hr, input, {});
    CComPtr<IBaseFilter> sourceRef(source);
    scripted::Graph graph;
    graph.Add(source, "Source");
    graph.Add(filter, "CSC");
    ASSERT_EQ(graph.Connect(source->Output(), scripted::PinOf(filter, PINDIR_INPUT)), S_OK);
    // The order matters as well as the content: a connecting pin tries the types in turn, so the
    // VIDEOINFOHEADER2 forms come before the plain ones and RGB24 before RGB32.
    const struct {
        const GUID* format;
        const GUID* subtype;
        WORD bits;
    } want[] = {{&FORMAT_VideoInfo2, &MEDIASUBTYPE_RGB24, 24},
                {&FORMAT_VideoInfo2, &MEDIASUBTYPE_RGB32, 32},
                {&FORMAT_VideoInfo, &MEDIASUBTYPE_RGB24, 24},
                {&FORMAT_VideoInfo, &MEDIASUBTYPE_RGB32, 32}};
    for (int i = 0; i < 4; ++i) {
        ASSERT_EQ(converter->GetMediaType(i, &type), S_OK);
        EXPECT_EQ(*type.FormatType(), *want[i].format);
        EXPECT_EQ(*type.Subtype(), *want[i].subtype);
        // 112 and 88 are the sizes of VIDEOINFOHEADER2 and VIDEOINFOHEADER, so nothing such as a
        // palette may trail the header.
        EXPECT_EQ(type.FormatLength(), i < 2 ? 112u : 88u);
        const BITMAPINFOHEADER* h = KobuVideoBitmapHeader(type);
        EXPECT_EQ(h->biWidth, 720);
        EXPECT_EQ(h->biHeight, 480);
        EXPECT_EQ(h->biBitCount, want[i].bits);
        EXPECT_EQ(type.lSampleSize, 720u * 480 * want[i].bits / 8);
        EXPECT_EQ(KobuAvgTimePerFrame(type), 333667);
        if (i < 2) {
            const auto* vih2 = reinterpret_cast<const VIDEOINFOHEADER2*>(type.Format());
            EXPECT_EQ(vih2->dwInterlaceFlags, DWORD(AMINTERLACE_IsInterlaced));
            EXPECT_EQ(vih2->dwPictAspectRatioX, 16u);
        }
    }
    // Running off the end of the list is a success code that ends the enumeration, while a
    // negative position is an error.
    EXPECT_EQ(converter->GetMediaType(4, &type), VFW_S_NO_MORE_ITEMS);
    EXPECT_EQ(converter->GetMediaType(-1, &type), E_INVALIDARG);
}

TEST(YUY2toRGB, RefusesWhatIsNoYuy2Picture)
{
    CComPtr<IBaseFilter> filter = NewConverter();
    auto* converter = static_cast<CYUY2toRGB*>(static_cast<CBaseFilter*>(filter.p));
    // Two pixels share one U and one V, so a width of 71 cannot be split into whole pairs.
    const CMediaType odd = PictureType(MEDIASUBTYPE_YUY2, 71, 8, 16);
    const CMediaType rgb = PictureType(MEDIASUBTYPE_RGB24, 64, 8, 24);
    const CMediaType nv12 = PictureType(MEDIASUBTYPE_NV12, 64, 8, 12);
    const CMediaType good = PictureType(MEDIASUBTYPE_YUY2, 64, 8, 16);
    EXPECT_EQ(converter->CheckInputType(&odd), E_FAIL);
    EXPECT_EQ(converter->CheckInputType(&rgb), E_FAIL);
    EXPECT_EQ(converter->CheckInputType(&nv12), E_FAIL);
    EXPECT_EQ(converter->CheckInputType(&good), S_OK);
    // The flag swaps the accepted input instead of adding to it: NV12 now passes and YUY2 is
    // refused.
    converter->m_bNv12Input = true;
    EXPECT_EQ(converter->CheckInputType(&nv12), S_OK);
    EXPECT_EQ(converter->CheckInputType(&good), E_FAIL);
    const CMediaType yuy2Out = PictureType(MEDIASUBTYPE_YUY2, 64, 8, 16);
    EXPECT_EQ(converter->CheckTransform(&nv12, &yuy2Out), VFW_E_TYPE_NOT_ACCEPTED);
}

TEST(YUY2toRGBGraph, ATallerReconnectionFromTheDtvDecoderIsRefusedAndReported)
{
    const CMediaType input = PictureType(MEDIASUBTYPE_YUY2, 1920, 1080, 16);
    HRESULT hr = S_OK;
    CYUY2toRGB* raw = nullptr;
    CComPtr<IBaseFilter> filter = NewConverter(&raw);
    // Has to precede the connection, as the handling of taller types below is tied to this
    // decoder.
    raw->SetSourceSubtype(CLSID_DtvDvdVideoDecoder);
    auto* source = new scripted::ScriptSource(&hr, input, {});
    CComPtr<IBaseFilter> sourceRef(source);
    auto* sink = new scripted::CaptureRenderer(&hr);
    CComPtr<IBaseFilter> sinkRef(sink);
    scripted::Graph graph;
    graph.Add(source, "Source");
    graph.Add(filter, "CSC");
    graph.Add(sink, "Sink");
    IPin* in = scripted::PinOf(filter, PINDIR_INPUT);
    ASSERT_EQ(graph.Connect(source->Output(), in), S_OK);
    ASSERT_EQ(graph.Connect(scripted::PinOf(filter, PINDIR_OUTPUT), sink->Input()), S_OK);

    const CMediaType padded = PictureType(MEDIASUBTYPE_YUY2, 1920, 1088, 16);
    const CMediaType taller = PictureType(MEDIASUBTYPE_YUY2, 1920, 1090, 16);
    // 1088 rows is accepted as a padded form of the connected 1080, and the pin keeps its old
    // type. 1090 rows is not, and the answer is S_FALSE, which a plain FAILED() test would take
    // for success.
    EXPECT_EQ(in->ReceiveConnection(source->Output(), &padded), S_OK);
    EXPECT_EQ(KobuVideoBitmapHeader(raw->GetPin(0)->CurrentMediaType())->biHeight, 1080) << "the type stays";
    EXPECT_EQ(in->ReceiveConnection(source->Output(), &taller), S_FALSE);
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    bool seen = false;
    // A timeout of zero makes the loop end as soon as the queue is empty. Other events may be
    // queued too, so all are read and freed, and only the matching code is checked.
    while (graph.events->GetEvent(&code, &p1, &p2, 0) == S_OK) {
        if (code == 0x8001) {
            seen = true;
            // Width in the high word and height in the low one: 0x0780 is 1920 and 0x0442 is 1090,
            // the size that was refused.
            EXPECT_EQ(p1, 0x07800442);
        }
        graph.events->FreeEventParams(code, p1, p2);
    }
    EXPECT_TRUE(seen);
}

namespace {

// NV12 of a picture as YUY2 the way the converter re-interleaves it.
std::vector<BYTE> Nv12AsYuy2(const std::vector<BYTE>& nv12, int width, int height, bool interlaced)
{
    std::vector<BYTE> yuy2(size_t(width) * height * 2);
    // The chroma plane follows width x height luma bytes. Its rows are also width bytes long,
    // holding U and V in turn, and there are half as many of them.
    const BYTE* chroma = nv12.data() + size_t(width) * height;
    for (int i = 0; i < height; ++i) {
        // Progressive rows 0 and 1 share chroma row 0. Interlaced rows 0 to 7 take chroma rows 0,
        // 1, 0, 1, 2, 3, 2, 3, so each field stays with its own. The interlaced form needs a
        // height divisible by four; with six rows, row 5 would ask for chroma row 3 of only three.
        const int g = interlaced ? 2 * (i / 4) + i % 2 : i / 2;
        for (int x = 0; x < width; x += 2) {
            BYTE* o = yuy2.data() + (size_t(i) * width + x) * 2;
            o[0] = nv12[size_t(i) * width + x];
            o[1] = chroma[size_t(g) * width + x];
            o[2] = nv12[size_t(i) * width + x + 1];
            o[3] = chroma[size_t(g) * width + x + 1];
        }
    }
    return yuy2;
}

} // namespace

TEST(YUY2toRGBGraph, Nv12InputTakesEachFieldsOwnChromaRows)
{
    for (const bool interlaced : {false, true}) {
        SCOPED_TRACE(interlaced ? "interlaced" : "progressive");
        // Eight rows give four chroma rows, enough for the interlaced and progressive orders to
        // differ in both groups of four.
        const int width = 40, height = 8;
        const CMediaType input = PictureType(MEDIASUBTYPE_NV12, width, height, 12, true,
                                             interlaced ? AMINTERLACE_IsInterlaced : 0);
        const std::vector<BYTE> picture = RandomBytes(size_t(width) * height * 3 / 2, 11);
        CYUY2toRGB* raw = nullptr;
        CComPtr<IBaseFilter> filter = NewConverter(&raw);
        raw->m_bNv12Input = true;
        const CMediaType output = RgbOutput(input, true, height);
        // The last argument is the size of the picture as YUY2, larger than the 3/2 bytes a pixel
        // that NV12 fills.
        const ConverterRun run = RunConverter(filter, input, Frames({picture}), &output, width * height * 2);
        ASSERT_EQ(run.samples.size(), 1u);
        const std::vector<BYTE> yuy2 = Nv12AsYuy2(picture, width, height, interlaced);
        // Compares with the YUY2 reference, so NV12 has to give exactly what the re-interleaved
        // picture would.
        EXPECT_TRUE(run.samples[0].data == Reference(yuy2.data(), width, height, 4, true));
    }
}

namespace {

// Stands in for a converter that has run out of memory: the overridden allocation hook returns
// null at every size, so the failure path can be reached on demand.
class CStarvedConverter : public CYUY2toRGB {
public:
    explicit CStarvedConverter(HRESULT* phr) : CYUY2toRGB(phr) {}

protected:
    uint8_t* AllocateWorkBuffer(size_t) override { return nullptr; }
};

} // namespace

TEST(YUY2toRGBGraph, AMissingNv12WorkBufferAbortsTheStream)
{
    const CMediaType input = PictureType(MEDIASUBTYPE_NV12, 64, 8, 12);
    HRESULT hr = S_OK;
    auto* raw = new CStarvedConverter(&hr);
    // Without NV12 input this test would not start, as the converter refuses such a type by
    // default.
    raw->m_bNv12Input = true;
    CComPtr<IBaseFilter> filter(raw);
    const ConverterRun run = RunConverter(filter, input, Frames({RandomBytes(64 * 8 * 3 / 2, 3)}), nullptr, 64 * 8 * 2);
    // The failure has to reach the graph as an abort, and no half-converted picture may arrive at
    // the renderer.
    EXPECT_EQ(run.code, EC_ERRORABORT);
    EXPECT_TRUE(run.samples.empty());
}
