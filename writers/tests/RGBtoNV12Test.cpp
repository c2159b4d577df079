// The RGB to NV12 converter against a plain transcription of its arithmetic: random pictures and
// edge values under both matrices, fields kept apart, the padded planes an encoder may ask for and
// the sizes it refuses.

#include "ConverterGraph.h"

#include "writers/RGBtoNV12.h"
#include "codecs/RGBtoNV12Kernel.h"

#include <gtest/gtest.h>

#include <algorithm>

using namespace convtest;

namespace {

// Weights in units of 1/32768, named by output and input channel. The chroma weights are stored at
// twice their size, which the final shift in Reference undoes. In both matrices the U weights add
// up to zero, and so do the V weights, so any gray gives exactly 128.
struct Matrix {
    int kR, kG, kB, uR, uG, uB, vR, vG, vB;
};
constexpr Matrix kBt601{8421, 16515, 3211, -9699, -19071, 28770, 28770, -24117, -4653};
constexpr Matrix kBt709{5997, 20120, 2032, -6619, -22151, 28770, 28770, -26149, -2621};

int Sat(int v) { return v < 0 ? 0 : v > 255 ? 255 : v; }
// One channel's share of the luma, kept 64 times too large so that the rounding of the three
// shares costs little; 16384 is half of the divisor.
int P(int v, int k) { return (64 * v * k + 16384) >> 15; }
// Takes the sum of four pixels, so the result is still four times too large, and eight times with
// the doubled weights.
int Q(int s, int k) { return (s * k + 16384) >> 15; }

// The NV12 picture of an RGB32 picture: luma plane, then chroma from row plane on.
std::vector<BYTE> Reference(const std::vector<BYTE>& rgb, int width, int height, bool interlaced, int plane,
                            const Matrix* matrix = nullptr)
{
    // Without a given matrix the height decides: 576 lines still use BT.601, 578 already BT.709.
    const Matrix& m = matrix ? *matrix : height > 576 ? kBt709 : kBt601;
    // The plane may have more rows than the picture; the surplus stays zero and pushes the chroma
    // further down.
    std::vector<BYTE> out(size_t(width) * plane * 3 / 2, 0);
    // Bytes lie as blue, green, red and one unused. Rows are taken in memory order, with no flip.
    auto px = [&](int row, int x, int c) { return rgb[(size_t(row) * width + x) * 4 + c]; };
    // 1056 is the offset 16 times 64 plus 32 for rounding. White under BT.601 has the shares 4194,
    // 8225 and 1599; with 1056 that is 15074, and shifted by 6 it gives 235.
    for (int r = 0; r < height; ++r)
        for (int x = 0; x < width; ++x)
            out[size_t(r) * width + x] = BYTE(Sat((P(px(r, x, 2), m.kR) + P(px(r, x, 1), m.kG) + P(px(r, x, 0), m.kB) + 1056) >> 6));
    // Makes one chroma row out of picture rows a and b, each U and V pair from a 2x2 block of
    // pixels.
    auto block = [&](int a, int b, int chromaRow) {
        for (int x = 0; x < width; x += 2) {
            const int sb = px(a, x, 0) + px(a, x + 1, 0) + px(b, x, 0) + px(b, x + 1, 0);
            const int sg = px(a, x, 1) + px(a, x + 1, 1) + px(b, x, 1) + px(b, x + 1, 1);
            const int sr = px(a, x, 2) + px(a, x + 1, 2) + px(b, x, 2) + px(b, x + 1, 2);
            BYTE* c = out.data() + size_t(width) * plane + size_t(chromaRow) * width + x;
            // 1028 is the offset 128 times 8 plus 4 for rounding. Four pixels of pure blue sum to
            // 1020, Q makes 896 of it, and (896 + 1028) >> 3 is 240.
            c[0] = BYTE(Sat((Q(sr, m.uR) + Q(sg, m.uG) + Q(sb, m.uB) + 1028) >> 3));
            c[1] = BYTE(Sat((Q(sr, m.vR) + Q(sg, m.vG) + Q(sb, m.vB) + 1028) >> 3));
        }
    };
    int r = 0;
    // Fields stay apart: rows 0 and 2 make chroma row 0, rows 1 and 3 make chroma row 1, then 4
    // and 6 make row 2.
    if (interlaced)
        for (; r + 4 <= height; r += 4) {
            block(r, r + 2, r / 2);
            block(r + 1, r + 3, r / 2 + 1);
        }
    // Takes all rows of a progressive picture, and the last two of an interlaced one whose height
    // is no multiple of four: with 6 lines, rows 4 and 5 share chroma row 2.
    for (; r + 2 <= height; r += 2)
        block(r, r + 1, r / 2);
    return out;
}

std::vector<BYTE> EdgePicture(int width, int height)
{
    // Both ends of the range and its middle, where saturation and rounding are most likely to
    // differ. All combinations make 9 * 9 * 9 = 729 pixels, blue changing fastest.
    const BYTE values[] = {0, 1, 2, 127, 128, 129, 253, 254, 255};
    std::vector<BYTE> pixels;
    for (BYTE r : values)
        for (BYTE g : values)
            for (BYTE b : values)
                pixels.insert(pixels.end(), {b, g, r, 0});
    std::vector<BYTE> picture(size_t(width) * height * 4);
    // The pattern repeats until the picture is full. Its length is a multiple of four bytes, so
    // the channels stay in place; a picture under 729 pixels sees only the beginning.
    for (size_t i = 0; i < picture.size(); ++i)
        picture[i] = pixels[i % pixels.size()];
    return picture;
}

CComPtr<IBaseFilter> NewConverter(CRGBtoNV12** raw = nullptr)
{
    HRESULT hr = S_OK;
    auto* filter = new CRGBtoNV12(&hr);
    // The plain pointer adds no reference; it is good only while the returned smart pointer lives.
    if (raw)
        *raw = filter;
    return CComPtr<IBaseFilter>(filter);
}

} // namespace

TEST(RGBtoNV12, WhiteAndBlackAreStudioRange)
{
    for (const RgbNv12Matrix* m : {&kRgbNv12Bt601, &kRgbNv12Bt709}) {
        // Two rows of two pixels, the second row starting 8 bytes in: the smallest block that
        // gives a chroma pair.
        const BYTE white[16] = {255, 255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0, 255, 255, 255, 0};
        const BYTE black[16] = {};
        BYTE y0[2], y1[2], uv[2];
        ConvertRgbRowPair(white, white + 8, y0, y1, uv, 2, *m);
        EXPECT_EQ(y0[0], 235);
        EXPECT_EQ(y1[1], 235);
        EXPECT_EQ(uv[0], 128);
        EXPECT_EQ(uv[1], 128);
        ConvertRgbRowPair(black, black + 8, y0, y1, uv, 2, *m);
        // With all shares zero only the offset is left: 1056 >> 6 = 16.
        EXPECT_EQ(y0[0], 16);
        EXPECT_EQ(uv[0], 128);
        EXPECT_EQ(uv[1], 128);
    }
}

TEST(RGBtoNV12, EveryPathGivesTheArithmeticAtEveryWidth)
{
    // Each vector path leaves the rest of a row pair to the next narrower one: every even width
    // meets each hand-over, and nothing may be written past the rows.
    unsigned seed = 9;
    // Runs each level up to the one this processor reports; higher ones could not execute here.
    for (int level = 0; level <= int(KobuProcessorSimdLevel()); ++level)
        for (const bool bt709 : {false, true})
            for (const int width : KernelWidths())
                for (const std::vector<BYTE>& rgb : {RandomBytes(size_t(width) * 8, seed++), EdgePicture(width, 2)}) {
                    SCOPED_TRACE(testing::Message() << "level " << level << (bt709 ? " BT.709 " : " BT.601 ") << width
                                                    << " pixels");
                    const size_t w = size_t(width);
                    // 32 guard bytes follow each row, so a store that runs past the width shows
                    // up.
                    std::vector<BYTE> y0(w + 32, kGuardByte), y1(w + 32, kGuardByte), uv(w + 32, kGuardByte);
                    ConvertRgbRowPair(rgb.data(), rgb.data() + 4 * w, y0.data(), y1.data(), uv.data(), width,
                                      bt709 ? kRgbNv12Bt709 : kRgbNv12Bt601, KobuSimdLevel(level));
                    // The matrix is passed explicitly, since a height of 2 would always select
                    // BT.601. With two luma rows, the chroma is row 2 of the result, which is why
                    // the loop below pairs uv with 2.
                    const std::vector<BYTE> want = Reference(rgb, width, 2, false, 2, bt709 ? &kBt709 : &kBt601);
                    for (const auto& [got, from] : {std::pair{&y0, 0}, std::pair{&y1, 1}, std::pair{&uv, 2}}) {
                        ASSERT_TRUE(std::equal(got->begin(), got->begin() + long(w), want.begin() + long(from * w)))
                            << "plane row " << from;
                        ASSERT_TRUE(Untouched(got->begin() + long(w), got->end()));
                    }
                }
}

TEST(RGBtoNV12Graph, ConvertsBitExactToTheArithmetic)
{
    // 576 and 578 lines sit on either side of the matrix change, and 40x6 interlaced leaves two
    // rows over after the groups of four.
    const struct {
        int width, height;
        bool interlaced;
    } cases[] = {{64, 16, false}, {70, 10, false}, {6, 2, false}, {720, 576, false},
                 {720, 578, false}, {722, 576, true}, {1920, 1080, true}, {40, 6, true}};
    unsigned seed = 21;
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << "x" << c.height << (c.interlaced ? " interlaced" : ""));
        const CMediaType input = PictureType(MEDIASUBTYPE_RGB32, c.width, c.height, 32, true,
                                             c.interlaced ? AMINTERLACE_IsInterlaced : 0);
        const std::vector<std::vector<BYTE>> pictures = {RandomBytes(size_t(c.width) * c.height * 4, seed++),
                                                         EdgePicture(c.width, c.height)};
        CComPtr<IBaseFilter> filter = NewConverter();
        const ConverterRun run = RunConverter(filter, input, Frames(pictures), nullptr, c.width * c.height * 4);
        ASSERT_EQ(run.output, S_OK);
        EXPECT_EQ(run.code, EC_COMPLETE);
        ASSERT_EQ(run.samples.size(), pictures.size());
        for (size_t i = 0; i < pictures.size(); ++i)
            EXPECT_TRUE(run.samples[i].data == Reference(pictures[i], c.width, c.height, c.interlaced, c.height))
                << "picture " << i;
    }
}

TEST(RGBtoNV12Graph, APaddedPictureIsOfferedAt1080Lines)
{
    const CMediaType input = PictureType(MEDIASUBTYPE_RGB32, 1920, 1088, 32);
    const std::vector<BYTE> picture = RandomBytes(1920 * 1088 * 4, 5);
    CComPtr<IBaseFilter> filter = NewConverter();
    const ConverterRun run = RunConverter(filter, input, Frames({picture}), nullptr, 1920 * 1088 * 4);
    ASSERT_EQ(run.output, S_OK);
    EXPECT_EQ(KobuVideoBitmapHeader(run.connected)->biHeight, 1080);
    // 1920 * 1080 * 3 / 2, the size without the eight extra rows.
    EXPECT_EQ(run.connected.lSampleSize, 3110400u);
    ASSERT_EQ(run.samples.size(), 1u);
    EXPECT_EQ(run.samples[0].data.size(), 3110400u);
    // The picture's own 1080 rows, with the chroma right after them.
    std::vector<BYTE> top(picture.begin(), picture.begin() + 1920 * 1080 * 4);
    EXPECT_TRUE(run.samples[0].data == Reference(top, 1920, 1080, false, 1080));
}

namespace {

// An encoder-like renderer whose input asks for a buffer of a given size.
class CSizedInput : public CRendererInputPin {
public:
    CSizedInput(CBaseRenderer* renderer, HRESULT* phr, LONG size) : CRendererInputPin(renderer, phr, "In"), m_size(size) {}
    // The upstream output pin asks for this while it settles the allocator, so the size is known
    // to the converter before any sample flows.
    HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* props) override
    {
        props->cBuffers = 2;
        props->cbBuffer = m_size;
        props->cbAlign = 1;
        props->cbPrefix = 0;
        return S_OK;
    }

private:
    LONG m_size;
};

class CSizedRenderer : public scripted::CaptureRenderer {
public:
    CSizedRenderer(HRESULT* phr, LONG size) : scripted::CaptureRenderer(phr), m_size(size) {}
    // Replaces the base class's pin creation so that the input is a CSizedInput. It is made on
    // first use, under the lock, and handed out without a reference; the renderer's destructor
    // deletes it.
    CBasePin* GetPin(int n) override
    {
        CAutoLock lock(&m_ObjectCreationLock);
        if (n != 0)
            return nullptr;
        if (!m_pInputPin) {
            HRESULT hr = S_OK;
            m_pInputPin = new CSizedInput(this, &hr, m_size);
        }
        return m_pInputPin;
    }

private:
    LONG m_size;
};

struct SizedRun {
    bool padded = false;
    std::vector<scripted::Received> samples;
};

SizedRun RunSized(const std::vector<BYTE>& picture, LONG proposed)
{
    SizedRun result;
    HRESULT hr = S_OK;
    CRGBtoNV12* raw = nullptr;
    CComPtr<IBaseFilter> filter = NewConverter(&raw);
    auto* source = new scripted::ScriptSource(&hr, PictureType(MEDIASUBTYPE_RGB32, 1920, 1088, 32), Frames({picture}),
                                              2, 1920 * 1088 * 4);
    CComPtr<IBaseFilter> sourceRef(source);
    auto* sink = new CSizedRenderer(&hr, proposed);
    CComPtr<IBaseFilter> sinkRef(sink);
    scripted::Graph graph;
    graph.Add(source, "Source");
    graph.Add(filter, "RGBtoNV12");
    graph.Add(sink, "Encoder");
    EXPECT_EQ(graph.Connect(source->Output(), scripted::PinOf(filter, PINDIR_INPUT)), S_OK);
    EXPECT_EQ(graph.Connect(scripted::PinOf(filter, PINDIR_OUTPUT), sink->GetPin(0)), S_OK);
    // Read once the output is connected, because the choice depends on the buffer size agreed
    // there.
    result.padded = raw->PaddedPlanes();
    EXPECT_EQ(graph.RunToEnd(20000), EC_COMPLETE);
    graph.control->Stop();
    result.samples = sink->Samples();
    return result;
}

} // namespace

TEST(RGBtoNV12Graph, AnEncoderAskingForPaddedPlanesGetsThem)
{
    const std::vector<BYTE> picture = RandomBytes(1920 * 1088 * 4, 9);
    // 1920 * 1088 * 3 / 2: exactly an NV12 picture with all 1088 rows.
    const SizedRun padded = RunSized(picture, 3133440);
    EXPECT_TRUE(padded.padded);
    ASSERT_EQ(padded.samples.size(), 1u);
    // All 1088 rows in a 1088-row luma plane, the chroma plane after it.
    EXPECT_TRUE(padded.samples[0].data == Reference(picture, 1920, 1088, false, 1088));

    // Room enough for the padded picture but not its exact size, so the 1080-line layout has to
    // stay.
    const SizedRun bigger = RunSized(picture, 4000000);
    EXPECT_FALSE(bigger.padded) << "only the padded size means padded planes";
    ASSERT_EQ(bigger.samples.size(), 1u);
    std::vector<BYTE> top(picture.begin(), picture.begin() + 1920 * 1080 * 4);
    EXPECT_TRUE(bigger.samples[0].data == Reference(top, 1920, 1080, false, 1080));
}

TEST(RGBtoNV12, RefusesWhatIsNoRgb32PictureInPairs)
{
    CComPtr<IBaseFilter> filter = NewConverter();
    // Goes through the base class so that the pointer is adjusted from the interface to the
    // object. This holds only because NewConverter is known to have made the filter.
    auto* converter = static_cast<CRGBtoNV12*>(static_cast<CBaseFilter*>(filter.p));
    // Chroma is shared by 2x2 pixels, so an odd width or height is refused, as are top-down and
    // empty pictures.
    const struct {
        CMediaType type;
        HRESULT want;
    } cases[] = {
        {PictureType(MEDIASUBTYPE_RGB32, 64, 8, 32), S_OK},
        {PictureType(MEDIASUBTYPE_RGB32, 64, 8, 32, true), S_OK},
        {PictureType(MEDIASUBTYPE_RGB24, 64, 8, 24), E_FAIL},
        {PictureType(MEDIASUBTYPE_YUY2, 64, 8, 16), E_FAIL},
        {PictureType(MEDIASUBTYPE_RGB32, 63, 8, 32), E_FAIL},
        {PictureType(MEDIASUBTYPE_RGB32, 64, 7, 32), E_FAIL},
        {PictureType(MEDIASUBTYPE_RGB32, 64, -8, 32), E_FAIL},
        {PictureType(MEDIASUBTYPE_RGB32, 64, 0, 32), E_FAIL},
    };
    for (const auto& c : cases)
        EXPECT_EQ(converter->CheckInputType(&c.type), c.want);
}

TEST(RGBtoNV12Graph, AnUpstreamOnlyPaddingKeepsTheConnection)
{
    HRESULT hr = S_OK;
    CComPtr<IBaseFilter> filter = NewConverter();
    const CMediaType input = PictureType(MEDIASUBTYPE_RGB32, 1920, 1080, 32);
    // The script is empty: the test only negotiates and never runs the graph.
    auto* source = new scripted::ScriptSource(&hr, input, {});
    CComPtr<IBaseFilter> sourceRef(source);
    auto* sink = new scripted::CaptureRenderer(&hr);
    CComPtr<IBaseFilter> sinkRef(sink);
    scripted::Graph graph;
    graph.Add(source, "Source");
    graph.Add(filter, "RGBtoNV12");
    graph.Add(sink, "Sink");
    IPin* in = scripted::PinOf(filter, PINDIR_INPUT);
    ASSERT_EQ(graph.Connect(source->Output(), in), S_OK);
    ASSERT_EQ(graph.Connect(scripted::PinOf(filter, PINDIR_OUTPUT), sink->Input()), S_OK);
    for (LONG height : {1084, 1088, 1080}) {
        const CMediaType offered = PictureType(MEDIASUBTYPE_RGB32, 1920, height, 32);
        // The pin is already connected, a state in which the base class's ReceiveConnection
        // reports an error; S_OK therefore needs handling by the converter itself.
        EXPECT_EQ(in->ReceiveConnection(source->Output(), &offered), S_OK) << height;
    }
    AM_MEDIA_TYPE kept{};
    in->ConnectionMediaType(&kept);
    EXPECT_EQ(KobuVideoBitmapHeader(kept)->biHeight, 1080);
    // ConnectionMediaType hands out its own copy of the format block, which the caller must free.
    FreeMediaType(kept);
}
