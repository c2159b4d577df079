// The PCM filter: byte swapping and the exchange of PCM and DVD LPCM types.

#include "core/graph/PCMAudioTrans.h"
#include "dshow/testsupport/ScriptedFilters.h"

#include <gtest/gtest.h>

using namespace scripted;

namespace {

// Checks which output type the PCM filter offers for an input type, and what it does to the bytes
// of a sample. OutputTypeFor connects a source of the given type in a graph of its own, because
// the filter has no output type until its input is connected. It returns the one type offered, at
// position 0, having checked that position 1 is past the end and that -1 is refused. The last test
// runs a single sample through to a capturing renderer.
CMediaType OutputTypeFor(const CMediaType& input)
{
    Graph g;
    HRESULT hr = S_OK;
    auto* source = new ScriptSource(&hr, input, {});
    auto* pcm = new CPCMAudioTrans(nullptr, &hr);
    g.Add(source, "Source");
    g.Add(pcm, "PCM Trans");
    EXPECT_EQ(S_OK, g.Connect(source->Output(), PinOf(pcm, PINDIR_INPUT)));
    CMediaType out;
    EXPECT_EQ(S_OK, pcm->GetMediaType(0, &out));
    CMediaType more;
    EXPECT_EQ(VFW_S_NO_MORE_ITEMS, pcm->GetMediaType(1, &more));
    EXPECT_EQ(E_INVALIDARG, pcm->GetMediaType(-1, &more));
    return out;
}

}  // namespace

TEST(PCMAudioTrans, ExchangesPcmAndDvdLpcm)
{
    CMediaType pcm = PcmType(2, 48000, 16);
    CMediaType out = OutputTypeFor(pcm);
    EXPECT_EQ(MEDIASUBTYPE_DVD_LPCM_AUDIO, *out.Subtype());
    // The format block changes along with the subtype: DVD LPCM carries tag 0, and the way back
    // restores WAVE_FORMAT_PCM.
    EXPECT_EQ(0, reinterpret_cast<WAVEFORMATEX*>(out.Format())->wFormatTag);

    CMediaType lpcm = pcm;
    lpcm.SetSubtype(&MEDIASUBTYPE_DVD_LPCM_AUDIO);
    out = OutputTypeFor(lpcm);
    EXPECT_EQ(MEDIASUBTYPE_PCM, *out.Subtype());
    EXPECT_EQ(WAVE_FORMAT_PCM, reinterpret_cast<WAVEFORMATEX*>(out.Format())->wFormatTag);

    // A subtype that is neither of the two passes through as it is.
    CMediaType ac3 = pcm;
    ac3.SetSubtype(&MEDIASUBTYPE_DOLBY_AC3);
    out = OutputTypeFor(ac3);
    EXPECT_EQ(MEDIASUBTYPE_DOLBY_AC3, *out.Subtype());
}

TEST(PCMAudioTrans, WithoutInputThereIsNoType)
{
    HRESULT hr = S_OK;
    CComPtr<IBaseFilter> hold(new CPCMAudioTrans(nullptr, &hr));
    CMediaType mt;
    EXPECT_EQ(E_UNEXPECTED, static_cast<CPCMAudioTrans*>(hold.p)->GetMediaType(0, &mt));
}

TEST(PCMAudioTransGraph, SwapsEveryWordAndLeavesAnOddLastByteUnwritten)
{
    Graph g;
    HRESULT hr = S_OK;
    auto* source = new ScriptSource(&hr, PcmType(2, 48000, 16), {Timed({1, 2, 3, 4, 5}, 0, 100)});
    auto* pcm = new CPCMAudioTrans(nullptr, &hr);
    auto* renderer = new CaptureRenderer(&hr);
    g.Add(source, "Source");
    g.Add(pcm, "PCM Trans");
    g.Add(renderer, "Renderer");
    ASSERT_EQ(S_OK, g.Connect(source->Output(), PinOf(pcm, PINDIR_INPUT)));
    ASSERT_EQ(S_OK, g.Connect(PinOf(pcm, PINDIR_OUTPUT), renderer->Input()));
    ASSERT_EQ(EC_COMPLETE, g.RunToEnd());
    auto out = renderer->Samples();
    ASSERT_EQ(1u, out.size());
    // Two whole words are swapped, 1 2 3 4 into 2 1 4 3. The fifth byte has no partner; it still
    // counts in the length, but its value is not compared.
    ASSERT_EQ(5u, out[0].data.size());
    EXPECT_EQ(2, out[0].data[0]);
    EXPECT_EQ(1, out[0].data[1]);
    EXPECT_EQ(4, out[0].data[2]);
    EXPECT_EQ(3, out[0].data[3]);
    EXPECT_EQ(S_OK, out[0].timeResult);
    EXPECT_EQ(100, out[0].stop);
}
