// The platform's media objects through the DMO wrapper filter: the resizer's crop, fields and
// destination rectangle, the resampler's rates and channels, the colour converter's row order and
// fields, and the frame-rate converter's dropped and repeated pictures.

#include "DmoGraph.h"

#include "dshow/base/DspProperties.h"
#include "dshow/base/MediaObject.h"
#include "dshow/base/PropertyStore.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

using namespace dmotest;

namespace {

// Frame times are in units of 100 ns, so the default of 400000 is 40 ms, or 25 pictures a second.
// Any depth other than 24 gives RGB32.
CMediaType Rgb(int bits, LONG width, LONG height, REFERENCE_TIME frameTime = 400000)
{
    CMediaType mt;
    KobuFillVideoType(&mt, bits == 24 ? MEDIASUBTYPE_RGB24 : MEDIASUBTYPE_RGB32, width, height, frameTime);
    return mt;
}

// A bottom-up RGB picture whose image rows (top first) have the colours colourOf(row) gives.
std::vector<BYTE> Rows(int bits, LONG width, LONG height, const std::function<uint32_t(LONG)>& colourOf)
{
    const int bytes = bits / 8;
    // RGB rows are padded to a multiple of four bytes: 33 pixels of 24 bits take 99 bytes and a
    // stride of 100.
    const LONG stride = (width * bytes + 3) & ~3;
    std::vector<BYTE> data(size_t(stride) * size_t(height), 0);
    for (LONG row = 0; row < height; ++row) {
        BYTE* line = data.data() + size_t(height - 1 - row) * size_t(stride);
        const uint32_t c = colourOf(row);
        for (LONG x = 0; x < width; ++x) {
            // Colours are written 0xRRGGBB and stored blue first, so 0x00C800 becomes the bytes 0,
            // 200, 0.
            line[x * bytes] = BYTE(c);
            line[x * bytes + 1] = BYTE(c >> 8);
            line[x * bytes + 2] = BYTE(c >> 16);
            if (bytes == 4)
                line[x * bytes + 3] = 0xFF;
        }
    }
    return data;
}

// The pixel at image row, column of a bottom-up RGB picture: B, G, R.
const BYTE* PixelAt(const std::vector<BYTE>& data, int bits, LONG width, LONG height, LONG row, LONG x)
{
    // The stride and the row flip must stay the same as in Rows, or the tests would read other
    // pixels than they mean to.
    const int bytes = bits / 8;
    const LONG stride = (width * bytes + 3) & ~3;
    return data.data() + size_t(height - 1 - row) * size_t(stride) + size_t(x) * size_t(bytes);
}

} // namespace

TEST(DmoWrapperGraph, AMediaObjectIsNoFilterButTheWrapperMakesOneWithItsInterfaces)
{
    CComPtr<IBaseFilter> direct;
    // The class is found and created, but the object does not offer IBaseFilter, hence
    // E_NOINTERFACE.
    EXPECT_EQ(CoCreateInstance(CLSID_CResizerDMO, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&direct)), E_NOINTERFACE);
    CComPtr<IBaseFilter> wrapper;
    ASSERT_EQ(CoCreateInstance(CLSID_DMOWrapperFilter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&wrapper)), S_OK);
    CComQIPtr<IDMOWrapperFilter> init(wrapper);
    ASSERT_TRUE(init);
    // A failed Init must leave the wrapper usable, since the next line initialises the same
    // instance with a real class.
    EXPECT_TRUE(FAILED(init->Init(GUID_NULL, DMOCATEGORY_VIDEO_EFFECT)));
    ASSERT_EQ(init->Init(CLSID_CResizerDMO, DMOCATEGORY_VIDEO_EFFECT), S_OK);
    CComQIPtr<IWMResizerProps> props(wrapper);
    CComQIPtr<IPropertyStore> store(wrapper);
    CComQIPtr<IMediaObject> object(wrapper);
    // The wrapper has to hand out the inner object's interfaces as its own; configure callbacks in
    // the other tests depend on this to reach the settings.
    EXPECT_TRUE(props && store && object);
    // The counter-check: an interface the resizer lacks must be refused, so the wrapper cannot
    // simply say yes to everything.
    CComQIPtr<IWMResamplerProps> other(wrapper);
    EXPECT_FALSE(other);
    PIN_INFO in{}, out{};
    scripted::PinOf(wrapper, PINDIR_INPUT)->QueryPinInfo(&in);
    scripted::PinOf(wrapper, PINDIR_OUTPUT)->QueryPinInfo(&out);
    EXPECT_STREQ(in.achName, "in0");
    EXPECT_STREQ(out.achName, "out0");
    // QueryPinInfo returns the filter with a reference added, which the caller has to release.
    in.pFilter->Release();
    out.pFilter->Release();
}

TEST(VideoResizerGraph, TakesTheCropRegionAndLeavesThePaddingRowsOut)
{
    // 32 picture rows of green over 8 padding rows of red.
    const auto picture = Rows(24, 64, 40, [](LONG row) { return row < 32 ? 0x00C800u : 0xFF0000u; });
    const CMediaType output = Rgb(24, 32, 16);
    const DmoRun run = RunWrapped(
        CLSID_CResizerDMO, DMOCATEGORY_VIDEO_EFFECT,
        [](IBaseFilter* f) {
            CComQIPtr<IWMResizerProps> props(f);
            props->SetResizerQuality(1);
            // The 64x32 picture area is halved to 32x16. Uncropped, 40 rows would shrink to 16 and
            // red would begin near row 32 * 16 / 40 = 12.8.
            props->SetFullCropRegion(0, 0, 64, 32, 0, 0, 32, 16);
        },
        Rgb(24, 64, 40), {scripted::Timed(picture, 0, 400000)}, &output, int(picture.size()));
    ASSERT_EQ(run.output, S_OK);
    EXPECT_EQ(run.code, EC_COMPLETE);
    ASSERT_EQ(run.samples.size(), 1u);
    // A row of 32 pixels takes 96 bytes, already a multiple of four, so there is no padding and
    // the size is 1536.
    ASSERT_EQ(run.samples[0].data.size(), 32u * 16 * 3);
    // Every row is checked because red from the padding would show up in the lowest rows first.
    for (LONG row = 0; row < 16; ++row) {
        const BYTE* p = PixelAt(run.samples[0].data, 24, 32, 16, row, 16);
        EXPECT_LT(p[2], 20) << "no red at row " << row;
        EXPECT_NEAR(p[1], 200, 8) << row;
    }
    // The resizer passes the sample times through unchanged.
    EXPECT_EQ(run.samples[0].start, 0);
    EXPECT_EQ(run.samples[0].stop, 400000);
}

TEST(VideoResizerGraph, ScalesTheFieldsOfAnInterlacedPictureApart)
{
    // Even rows are white and odd rows black, so each field is a single colour and any blending
    // between fields shows as grey.
    const auto picture = Rows(32, 32, 32, [](LONG row) { return row % 2 ? 0x000000u : 0xFFFFFFu; });
    const CMediaType output = Rgb(32, 32, 16);
    for (const bool interlaced : {true, false}) {
        const DmoRun run = RunWrapped(
            CLSID_CResizerDMO, DMOCATEGORY_VIDEO_EFFECT,
            [&](IBaseFilter* f) {
                CComQIPtr<IWMResizerProps> props(f);
                props->SetInterlaceMode(interlaced ? 1 : 0);
                props->SetFullCropRegion(0, 0, 32, 32, 0, 0, 32, 16);
            },
            Rgb(32, 32, 32), {scripted::Timed(picture, 0, 400000)}, &output, int(picture.size()));
        ASSERT_EQ(run.samples.size(), 1u);
        // Neighbouring output rows 4 and 5 come from different fields. Scaled apart, 16 white rows
        // become 8 white ones and 16 black rows become 8 black ones.
        const BYTE even = PixelAt(run.samples[0].data, 32, 32, 16, 4, 10)[1];
        const BYTE odd = PixelAt(run.samples[0].data, 32, 32, 16, 5, 10)[1];
        if (interlaced) {
            EXPECT_GT(even, 240);
            EXPECT_LT(odd, 15);
        } else {
            // Scaled as a frame, each output row covers about one white and one black source row,
            // so neighbours come out alike.
            EXPECT_NEAR(even, odd, 40) << "lines of both fields blend";
        }
    }
}

TEST(VideoResizerGraph, PlacesThePictureInTheDestinationRectangle)
{
    // A single colour keeps the check to where the picture lands, whatever the scaling does inside
    // it.
    const auto picture = Rows(24, 32, 32, [](LONG) { return 0x00C800u; });
    const CMediaType output = Rgb(24, 64, 32);
    const DmoRun run = RunWrapped(
        CLSID_CResizerDMO, DMOCATEGORY_VIDEO_EFFECT,
        [](IBaseFilter* f) {
            CComQIPtr<IPropertyStore> store(f);
            const PROPERTYKEY keys[] = {MFPKEY_RESIZE_DST_LEFT, MFPKEY_RESIZE_DST_TOP, MFPKEY_RESIZE_DST_WIDTH,
                                        MFPKEY_RESIZE_DST_HEIGHT};
            // Left, top, width and height: the picture fills columns 16 to 47 and rows 8 to 23 of
            // the 64x32 output.
            const LONG values[] = {16, 8, 32, 16};
            for (int i = 0; i < 4; ++i) {
                PROPVARIANT v;
                PropVariantInit(&v);
                v.vt = VT_I4;
                v.lVal = values[i];
                store->SetValue(keys[i], v);
            }
        },
        Rgb(24, 32, 32), {scripted::Timed(picture, 0, 400000)}, &output, int(picture.size()));
    ASSERT_EQ(run.samples.size(), 1u);
    const auto& out = run.samples[0].data;
    // Row 16, column 32 lies inside. Row 2, column 2 is above and left of the rectangle, and
    // column 60 is right of it on a row the picture does cross, so both directions are tested.
    EXPECT_NEAR(PixelAt(out, 24, 64, 32, 16, 32)[1], 200, 8) << "inside";
    EXPECT_EQ(PixelAt(out, 24, 64, 32, 2, 2)[1], 0) << "outside stays black";
    EXPECT_EQ(PixelAt(out, 24, 64, 32, 16, 60)[1], 0);
}

TEST(AudioResamplerGraph, TurnsAnyPcmIntoFortyEightKilohertzStereo)
{
    const struct {
        const char* name;
        WORD channels;
        DWORD rate;
        WORD bits;
        bool isFloat;
    } cases[] = {{"6 channels 44.1 kHz 16-bit", 6, 44100, 16, false},
                 {"mono 32 kHz 24-bit", 1, 32000, 24, false},
                 {"stereo 96 kHz float", 2, 96000, 32, true},
                 {"8 channels 48 kHz 32-bit", 8, 48000, 32, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        CMediaType input = scripted::PcmType(c.channels, c.rate, c.bits, c.isFloat ? WAVE_FORMAT_IEEE_FLOAT : WAVE_FORMAT_PCM);
        if (c.isFloat)
            input.SetSubtype(&MEDIASUBTYPE_IEEE_FLOAT);
        std::vector<scripted::Sample> script;
        // Bytes of one frame over all channels: 6 channels of 16 bits make 12.
        const DWORD block = c.channels * c.bits / 8;
        // A tenth of a second per sample. The rates all divide by ten, so ten pieces make exactly
        // one second, at 44.1 kHz 4410 frames each.
        const DWORD piece = c.rate / 10;
        for (DWORD at = 0; at < c.rate; at += piece) {
            std::vector<BYTE> data(size_t(piece) * block);
            for (DWORD i = 0; i < piece; ++i) {
                // The phase counts from the start of the stream, not of the piece, so the 440 Hz
                // tone runs on without a jump where two pieces meet.
                const double v = 0.5 * std::sin(2 * M_PI * 440 * double(at + i) / c.rate);
                for (WORD ch = 0; ch < c.channels; ++ch) {
                    BYTE* p = data.data() + size_t(i) * block + size_t(ch) * (c.bits / 8);
                    if (c.isFloat) {
                        const float f = float(v);
                        std::memcpy(p, &f, 4);
                    } else {
                        const int32_t s = int32_t(v * 2147483647.0);
                        // The value is scaled to 32 bits and its upper bytes are kept. On a
                        // little-endian machine those come last, so 24-bit samples skip one byte
                        // and 16-bit samples skip two.
                        std::memcpy(p, reinterpret_cast<const BYTE*>(&s) + (4 - c.bits / 8), c.bits / 8);
                    }
                }
            }
            // Frame counts become 100 ns units: frame 4410 at 44100 Hz is 1000000. Each piece
            // starts exactly where the previous one stopped.
            script.push_back(scripted::Timed(std::move(data), LONGLONG(at) * 10000000 / c.rate,
                                             LONGLONG(at + piece) * 10000000 / c.rate));
        }
        const CMediaType output = scripted::PcmType(2, 48000, 16);
        const DmoRun run = RunWrapped(
            CLSID_CResamplerMediaObject, DMOCATEGORY_AUDIO_EFFECT,
            [](IBaseFilter* f) {
                CComQIPtr<IWMResamplerProps> props(f);
                // A failed ASSERT leaves only this lambda; RunWrapped still goes on to build and
                // run the graph.
                ASSERT_TRUE(props);
                EXPECT_EQ(props->SetHalfFilterLength(50), S_OK);
            },
            input, script, &output, int(piece * block));
        ASSERT_EQ(run.output, S_OK);
        EXPECT_EQ(run.code, EC_COMPLETE);
        size_t bytes = 0;
        double peak = 0;
        REFERENCE_TIME expected = 0;
        for (const auto& s : run.samples) {
            EXPECT_EQ(s.start, expected) << "contiguous times";
            // Starting from zero, each output sample must begin where the one before it stopped,
            // with no gap or overlap allowed.
            expected = s.stop;
            bytes += s.data.size();
            const auto* pcm = reinterpret_cast<const int16_t*>(s.data.data());
            for (size_t i = 0; i < s.data.size() / 2; ++i)
                peak = std::max(peak, std::abs(double(pcm[i])));
        }
        // A stereo 16-bit frame is 4 bytes. The margin of 64 frames is about 1.3 ms at 48 kHz.
        EXPECT_NEAR(double(bytes) / 4, 48000, 64) << "one second of frames";
        // The tone has half of full scale, about 16384 in 16 bits, so the limit of 8000 still
        // leaves room for level changes in the channel mix.
        EXPECT_GT(peak, 8000) << "not silent";
        EXPECT_NEAR(double(expected), 10000000, 20000);
    }
}

TEST(AudioResamplerGraph, RefusesWhatIsNoPcm)
{
    // Talks to the object directly, without the wrapper, so its own return codes can be compared.
    CComPtr<IMediaObject> dsp;
    ASSERT_EQ(CoCreateInstance(CLSID_CResamplerMediaObject, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&dsp)), S_OK);
    CMediaType ac3 = scripted::PcmType(2, 48000, 16);
    // Only the subtype changes and the format block stays 16-bit stereo, so the refusal has to
    // come from the subtype.
    ac3.SetSubtype(&MEDIASUBTYPE_DOLBY_AC3);
    EXPECT_EQ(dsp->SetInputType(0, &ac3, DMO_SET_TYPEF_TEST_ONLY), DMO_E_TYPE_NOT_ACCEPTED);
    // Eight channels are accepted in the test above; nine must be refused.
    const CMediaType nine = scripted::PcmType(9, 48000, 16);
    EXPECT_EQ(dsp->SetInputType(0, &nine, DMO_SET_TYPEF_TEST_ONLY), DMO_E_TYPE_NOT_ACCEPTED);
    const CMediaType stereo = scripted::PcmType(2, 48000, 16);
    // The calls above were test-only and set nothing, so the object still has no input type at
    // this point.
    EXPECT_EQ(dsp->SetOutputType(0, &stereo, 0), DMO_E_TYPE_NOT_SET) << "no output before an input";
}

namespace {

struct Yuv {
    int y, u, v;
};

// Reads one chroma sample of each plane, at column 4 of the given chroma row, and averages
// nothing. The y member is left at 0, so only u and v are meaningful.
Yuv AverageChroma(const std::vector<BYTE>& i420, int width, int height, int chromaRow)
{
    // I420 stores the full luma plane, then U and V at a quarter of its size. For 32x16, U starts
    // at byte 512 and V at 640.
    const BYTE* u = i420.data() + width * height;
    const BYTE* v = u + width * height / 4;
    return {0, u[chromaRow * width / 2 + 4], v[chromaRow * width / 2 + 4]};
}

} // namespace

TEST(ColorConverterGraph, GivesTopDownYuvOfABottomUpPicture)
{
    // Red above blue makes the row order visible: a converter that kept the memory order would put
    // blue on top.
    const auto picture = Rows(32, 32, 16, [](LONG row) { return row < 8 ? 0xFF0000u : 0x0000FFu; });
    CMediaType output;
    KobuFillVideoInfo(&output, MEDIASUBTYPE_I420, 32, 16, 400000, 12, MEDIASUBTYPE_I420.Data1, 32 * 16 * 3 / 2);
    const DmoRun run = RunWrapped(CLSID_CColorConvertDMO, DMOCATEGORY_VIDEO_EFFECT, nullptr, Rgb(32, 32, 16),
                                  {scripted::Timed(picture, 0, 400000)}, &output, int(picture.size()));
    ASSERT_EQ(run.output, S_OK);
    ASSERT_EQ(run.samples.size(), 1u);
    const auto& yuv = run.samples[0].data;
    ASSERT_EQ(yuv.size(), 32u * 16 * 3 / 2);
    // Luma rows 2 and 13 lie well inside the two halves, away from the colour change at row 8.
    EXPECT_NEAR(yuv[2 * 32 + 5], 81, 3) << "red on top";
    EXPECT_NEAR(yuv[13 * 32 + 5], 41, 3) << "blue below";
    // Chroma row 0 covers the top two image rows and row 7 the bottom two. Red has a high V and
    // blue a high U.
    EXPECT_GT(AverageChroma(yuv, 32, 16, 0).v, 200);
    EXPECT_GT(AverageChroma(yuv, 32, 16, 7).u, 200);
}

TEST(ColorConverterGraph, PicturesAbove576LinesTakeTheHighDefinitionMatrix)
{
    // Red's luma is 81 under BT.601 and 63 under BT.709.
    for (const auto& [height, luma] : {std::pair<LONG, int>{576, 81}, std::pair<LONG, int>{578, 63}}) {
        // The picture is plain red, so one luma sample can stand for all of them.
        const auto picture = Rows(32, 16, height, [](LONG) { return 0xFF0000u; });
        CMediaType output;
        KobuFillVideoInfo(&output, MEDIASUBTYPE_NV12, 16, height, 400000, 12, MEDIASUBTYPE_NV12.Data1,
                          16 * height * 3 / 2);
        const DmoRun run = RunWrapped(CLSID_CColorConvertDMO, DMOCATEGORY_VIDEO_EFFECT, nullptr, Rgb(32, 16, height),
                                      {scripted::Timed(picture, 0, 400000)}, &output, int(picture.size()));
        ASSERT_EQ(run.samples.size(), 1u) << height;
        // The expected values are 18 apart, so a tolerance of 1 tells the two matrices apart on
        // either side of the limit.
        EXPECT_NEAR(run.samples[0].data[5], luma, 1) << height;
    }
}

TEST(ColorConverterGraph, ModeTwoTakesTheChromaOfEachFieldApart)
{
    // The first field is all red and the second all blue, which makes chroma taken across fields
    // easy to recognise.
    const auto picture = Rows(24, 32, 16, [](LONG row) { return row % 2 ? 0x0000FFu : 0xFF0000u; });
    CMediaType output;
    KobuFillVideoInfo(&output, MEDIASUBTYPE_I420, 32, 16, 400000, 12, MEDIASUBTYPE_I420.Data1, 32 * 16 * 3 / 2);
    for (const LONG mode : {2, 0}) {
        const DmoRun run = RunWrapped(
            CLSID_CColorConvertDMO, DMOCATEGORY_VIDEO_EFFECT,
            [&](IBaseFilter* f) {
                CComQIPtr<IWMColorConvProps> props(f);
                ASSERT_TRUE(props);
                EXPECT_EQ(props->SetMode(mode), S_OK);
            },
            Rgb(24, 32, 16), {scripted::Timed(picture, 0, 400000)}, &output, int(picture.size()));
        ASSERT_EQ(run.samples.size(), 1u);
        // In mode 2 chroma rows alternate between the fields: row 2 belongs to the first and row 3
        // to the second. In mode 0 each row mixes neighbouring red and blue lines, so the two
        // agree.
        const Yuv first = AverageChroma(run.samples[0].data, 32, 16, 2);
        const Yuv second = AverageChroma(run.samples[0].data, 32, 16, 3);
        if (mode == 2) {
            EXPECT_GT(first.v, 200) << "the first field's chroma is red's";
            EXPECT_GT(second.u, 200) << "the second field's is blue's";
        } else {
            EXPECT_NEAR(first.v, second.v, 10) << "frame chroma mixes both fields";
        }
    }
}

TEST(FrameRateConverterGraph, DropsPicturesToTheNewRate)
{
    // Each picture is filled with its own index, so the first byte of an output sample tells which
    // input it came from.
    std::vector<scripted::Sample> script;
    for (int i = 0; i < 30; ++i)
        script.push_back(scripted::Timed(std::vector<BYTE>(16 * 8 * 3, BYTE(i)), i * 333667LL, (i + 1) * 333667LL));
    const CMediaType input = Rgb(24, 16, 8, 333667);
    const CMediaType output = Rgb(24, 16, 8, 400000);
    const DmoRun run = RunWrapped(
        CLSID_CFrameRateConvertDmo, DMOCATEGORY_VIDEO_EFFECT,
        [](IBaseFilter* f) {
            CComQIPtr<IPropertyStore> store(f);
            PROPVARIANT v;
            PropVariantInit(&v);
            v.vt = VT_UI8;
            // The rate is a fraction packed into 64 bits, numerator in the upper half and
            // denominator in the lower: 25/1.
            v.uhVal.QuadPart = (25ull << 32) | 1;
            store->SetValue(MFPKEY_CONV_OUTPUTFRAMERATE, v);
        },
        input, script, &output, 16 * 8 * 3);
    ASSERT_EQ(run.output, S_OK);
    // The input ends at 30 * 333667 = 10010010. Frame 25 starts at 10000000, just before that, and
    // so still counts as the 26th.
    ASSERT_EQ(run.samples.size(), 26u) << "frames start at 0.04 s steps until the last picture ends at 1.001 s";
    for (size_t k = 0; k < run.samples.size(); ++k) {
        EXPECT_EQ(run.samples[k].start, LONGLONG(k) * 400000);
        EXPECT_EQ(run.samples[k].stop, LONGLONG(k + 1) * 400000);
        // Frame 5 starts at 2000000 and shows picture 5, frame 6 at 2400000 shows picture 7, so
        // picture 6 is dropped.
        EXPECT_EQ(run.samples[k].data[0], BYTE(LONGLONG(k) * 400000 / 333667)) << "the picture shown then";
    }
}

TEST(FrameRateConverterGraph, RepeatsPicturesForAHigherRate)
{
    std::vector<scripted::Sample> script;
    for (int i = 0; i < 10; ++i)
        script.push_back(scripted::Timed(std::vector<BYTE>(16 * 8 * 3, BYTE(i)), i * 400000LL, (i + 1) * 400000LL));
    // The type can hold only a whole number of 100 ns units; the exact rate of 30000/1001 is given
    // through the property below.
    const CMediaType output = Rgb(24, 16, 8, 333666);
    const DmoRun run = RunWrapped(
        CLSID_CFrameRateConvertDmo, DMOCATEGORY_VIDEO_EFFECT,
        [](IBaseFilter* f) {
            CComQIPtr<IPropertyStore> store(f);
            PROPVARIANT v;
            PropVariantInit(&v);
            v.vt = VT_UI8;
            v.uhVal.QuadPart = (30000ull << 32) | 1001;
            store->SetValue(MFPKEY_CONV_OUTPUTFRAMERATE, v);
        },
        Rgb(24, 16, 8, 400000), script, &output, 16 * 8 * 3);
    // The input lasts 4000000 units. Frame 11 starts at about 3670333, inside it, while frame 12
    // would start at 4004000, after the end.
    ASSERT_EQ(run.samples.size(), 12u) << "0.4 s at 25 frames a second are twelve frames at 29.97";
    // One frame lasts 10010000000 / 30000, about 333667 units, and the product is formed before
    // dividing so that no rounding builds up. Frames 0 and 1 both show picture 0, and frames 6 and
    // 7 both show picture 5.
    for (size_t k = 0; k < run.samples.size(); ++k)
        EXPECT_EQ(run.samples[k].data[0], BYTE(LONGLONG(k) * 10010000000LL / 30000 / 400000));
}
