// The Audio Sizer: sample times made contiguous, byte swapping, large blocks.

#include "core/graph/AudioSizerTrans.h"
#include "dshow/testsupport/ScriptedFilters.h"

#include <gtest/gtest.h>

using namespace scripted;

namespace {

// Sends scripted samples through a CAudioSizerTrans inside a filter graph and checks the bytes,
// times, sizes and media type of the blocks that come out. RunSizer connects source, sizer and
// renderer, runs to the end of stream and returns what the renderer received. Bytes makes ramps
// that wrap at 256, so the first value tells one sample from another. Sizer options are set before
// the pins are connected. The DVD LPCM test builds its own graph, because it also needs the media
// type agreed on the output pin.
std::vector<BYTE> Bytes(size_t n, BYTE first = 0)
{
    std::vector<BYTE> v(n);
    for (size_t i = 0; i < n; ++i)
        v[i] = static_cast<BYTE>(first + i);
    return v;
}

// Runs the script through an Audio Sizer into a capture renderer.
std::vector<Received> RunSizer(std::vector<Sample> script, LONG bufferSize, BYTE byteSwap = 0, BYTE largeBlock = 0,
                               ULONG* capacity = nullptr)
{
    Graph g;
    HRESULT hr = S_OK;
    auto* source = new ScriptSource(&hr, PcmType(2, 48000, 16), std::move(script), 4, bufferSize);
    auto* sizer = new CAudioSizerTrans(nullptr, &hr);
    // Both options are set before connecting: the capacity and the output type are already looked
    // at once the pins are connected, before anything runs.
    sizer->m_bByteSwap = byteSwap;
    sizer->m_bLargeBlock = largeBlock;
    auto* renderer = new CaptureRenderer(&hr);
    EXPECT_EQ(S_OK, g.Add(source, "Source"));
    EXPECT_EQ(S_OK, g.Add(sizer, "Audio Sizer"));
    EXPECT_EQ(S_OK, g.Add(renderer, "Renderer"));
    EXPECT_EQ(S_OK, g.Connect(source->Output(), PinOf(sizer, PINDIR_INPUT)));
    EXPECT_EQ(S_OK, g.Connect(PinOf(sizer, PINDIR_OUTPUT), renderer->Input()));
    if (capacity)
        *capacity = sizer->Capacity();
    EXPECT_EQ(EC_COMPLETE, g.RunToEnd());
    // The result is made before g and its filters go out of scope, so callers never touch the
    // renderer itself.
    return renderer->Samples();
}

}  // namespace

TEST(AudioSizerTransGraph, EachTimedSampleLeavesOneSampleLaterWithContiguousTimes)
{
    // The script leaves gaps, 21000 to 21100 and 41100 to 41300. Each block must stop one unit
    // before the next start, which replaces the scripted stop time.
    std::vector<Sample> script = {Timed(Bytes(3840, 0), 1000, 21000), Timed(Bytes(3840, 1), 21100, 41100),
                                  Timed(Bytes(3840, 2), 41300, 61300)};
    auto out = RunSizer(script, 3840);
    ASSERT_EQ(3u, out.size());
    EXPECT_EQ(Bytes(3840, 0), out[0].data);
    EXPECT_EQ(1000, out[0].start);
    EXPECT_EQ(21100 - 1, out[0].stop);
    EXPECT_EQ(21100, out[1].start);
    EXPECT_EQ(41300 - 1, out[1].stop);
    // The last block, sent at the end of stream, takes the rate measured on the second.
    double perByte = static_cast<double>(41300 - 1 - 21100) / 3840;
    EXPECT_EQ(41300, out[2].start);
    // The second block lasts 41299 - 21100 = 20199 units for 3840 bytes, about 5.26 per byte. No
    // later sample gives the last block its stop, so the same rate is applied to its own 3840
    // bytes and cut to a whole number.
    EXPECT_EQ(41300 + static_cast<REFERENCE_TIME>(3840 * perByte), out[2].stop);
    EXPECT_EQ(Bytes(3840, 2), out[2].data);
}

TEST(AudioSizerTransGraph, UntimedSamplesBeforeTheFirstTimedOneAreDropped)
{
    // The untimed ramp starts at 9, so if it were kept the first block would not begin with 0.
    std::vector<Sample> script = {Untimed(Bytes(100, 9)), Timed(Bytes(100, 0), 0, 1000), Timed(Bytes(100, 1), 1000, 2000)};
    auto out = RunSizer(script, 3840);
    ASSERT_EQ(2u, out.size());
    EXPECT_EQ(Bytes(100, 0), out[0].data);
    EXPECT_EQ(0, out[0].start);
}

TEST(AudioSizerTransGraph, UntimedBytesJoinTheBlockUntilItIsFull)
{
    // Capacity 256: the block holds 200 timed bytes, takes 56 of the untimed 100 and loses the rest.
    std::vector<Sample> script = {Timed(Bytes(200, 0), 0, 1000), Untimed(Bytes(100, 200)), Untimed(Bytes(50, 7)),
                                  Timed(Bytes(10, 0), 5000, 6000)};
    auto out = RunSizer(script, 256);
    ASSERT_EQ(2u, out.size());
    EXPECT_EQ(256u, out[0].data.size());
    // The second ramp starts at 200, where the first ends, so one unbroken ramp of 256 shows that
    // the 56 bytes were appended in order.
    EXPECT_EQ(Bytes(256, 0), out[0].data);
}

TEST(AudioSizerTransGraph, AnEarlierSampleMovesTheBlockStartBack)
{
    std::vector<Sample> script = {Timed(Bytes(100, 0), 5000, 6000), Timed(Bytes(100, 1), 3000, 4000)};
    auto out = RunSizer(script, 3840);
    ASSERT_EQ(2u, out.size());
    // The first block began at 5000 but must stop at 2999, before the next start. Its start is
    // moved to 2996, so that start still lies before stop.
    EXPECT_EQ(3000 - 4, out[0].start);
    EXPECT_EQ(3000 - 1, out[0].stop);
}

TEST(AudioSizerTransGraph, ByteSwapLeavesTheLastByteOfAnOddLength)
{
    // The pairs (1,2) and (3,4) change places; 5 has no partner and keeps its position.
    std::vector<Sample> script = {Timed({1, 2, 3, 4, 5}, 0, 1000)};
    auto out = RunSizer(script, 3840, 1);
    ASSERT_EQ(1u, out.size());
    EXPECT_EQ((std::vector<BYTE>{2, 1, 4, 3, 5}), out[0].data);
}

TEST(AudioSizerTransGraph, LargeBlocksGatherTwelveSamplesOf3840Bytes)
{
    std::vector<Sample> script;
    // 25 samples make two blocks of 12 and a remainder of one, which is sent at the end of stream.
    for (int i = 0; i < 25; ++i)
        script.push_back(Timed(Bytes(3840, static_cast<BYTE>(i)), i * 20000LL, (i + 1) * 20000LL));
    ULONG capacity = 0;
    auto out = RunSizer(script, 3840, 0, 1, &capacity);
    // Eleven samples fill 42240 bytes and leave 6912, so a twelfth fits. After it 46080 are used
    // and 3072 are left, too few for another 3840.
    EXPECT_EQ(49152u, capacity);
    ASSERT_EQ(3u, out.size());
    EXPECT_EQ(46080u, out[0].data.size());  // 12 samples: the 13th would leave less than 4096 bytes
    EXPECT_EQ(0, out[0].start);
    EXPECT_EQ(12 * 20000LL - 1, out[0].stop);
    EXPECT_EQ(12 * 20000LL, out[1].start);
    EXPECT_EQ(46080u, out[1].data.size());
    EXPECT_EQ(3840u, out[2].data.size());
}

TEST(AudioSizerTransGraph, SwappedDvdLpcmLeavesAsPcm)
{
    for (BYTE swap : {BYTE(0), BYTE(1)}) {
        Graph g;
        HRESULT hr = S_OK;
        CMediaType lpcm = PcmType(2, 48000, 16, 0);
        lpcm.SetSubtype(&MEDIASUBTYPE_DVD_LPCM_AUDIO);
        auto* source = new ScriptSource(&hr, lpcm, {Timed({0x12, 0x34, 0x56, 0x78}, 0, 100)}, 4, 3840);
        auto* sizer = new CAudioSizerTrans(nullptr, &hr);
        sizer->m_bByteSwap = swap;
        auto* renderer = new CaptureRenderer(&hr);
        ASSERT_EQ(S_OK, g.Add(source, "Source"));
        ASSERT_EQ(S_OK, g.Add(sizer, "Audio Sizer"));
        ASSERT_EQ(S_OK, g.Add(renderer, "Renderer"));
        ASSERT_EQ(S_OK, g.Connect(source->Output(), PinOf(sizer, PINDIR_INPUT)));
        ASSERT_EQ(S_OK, g.Connect(PinOf(sizer, PINDIR_OUTPUT), renderer->Input()));
        AM_MEDIA_TYPE mt{};
        ASSERT_EQ(S_OK, PinOf(sizer, PINDIR_OUTPUT)->ConnectionMediaType(&mt));
        const auto* wfx = reinterpret_cast<const WAVEFORMATEX*>(mt.pbFormat);
        // Only the swapped bytes may be called PCM; without the swap both the subtype and the
        // format tag pass through as they came.
        EXPECT_EQ(swap ? MEDIASUBTYPE_PCM : MEDIASUBTYPE_DVD_LPCM_AUDIO, mt.subtype);
        EXPECT_EQ(swap ? WAVE_FORMAT_PCM : 0, wfx->wFormatTag);
        EXPECT_EQ(4, wfx->nBlockAlign);
        // Two channels of 16 bits make 4 bytes a frame, and 4 * 48000 = 192000 bytes a second.
        EXPECT_EQ(192000u, wfx->nAvgBytesPerSec);
        // wfx points into the format block of mt, so every check on it has to come before this
        // call.
        FreeMediaType(mt);
        EXPECT_EQ(EC_COMPLETE, g.RunToEnd());
        ASSERT_EQ(1u, renderer->Samples().size());
        const std::vector<BYTE> expected = swap ? std::vector<BYTE>{0x34, 0x12, 0x78, 0x56}
                                                : std::vector<BYTE>{0x12, 0x34, 0x56, 0x78};
        EXPECT_EQ(expected, renderer->Samples()[0].data);
    }
}
