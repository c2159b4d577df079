// "Accept Audio" and "Audio Trans": which audio they take, and what "Accept Audio" records.

#include "core/graph/AcceptingTrans.h"
#include "core/graph/AudioTrans.h"
#include "dshow/testsupport/ScriptedFilters.h"

#include <gtest/gtest.h>

using namespace scripted;

// Starts from one accepted type and spoils a single property in each copy, so each refusal has one
// cause: the format type, the missing format block, or the subtype.
TEST(AcceptingTrans, TakesOnlyPcmWithAWaveFormat)
{
    HRESULT hr = S_OK;
    // The smart pointer owns the filter; f only borrows it for the calls that IBaseFilter lacks.
    CComPtr<IBaseFilter> hold(new CAcceptingTrans(nullptr, &hr));
    auto* f = static_cast<CAcceptingTrans*>(hold.p);
    CMediaType pcm = PcmType(2, 48000, 16);
    EXPECT_EQ(S_OK, f->CheckInputType(&pcm));
    CMediaType other = pcm;
    other.SetFormatType(&FORMAT_None);
    EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, f->CheckInputType(&other));
    other = pcm;
    other.ResetFormatBuffer();
    EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, f->CheckInputType(&other));
    other = pcm;
    other.SetSubtype(&MEDIASUBTYPE_DOLBY_AC3);
    EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, f->CheckInputType(&other));

    // No sample has passed yet, so there is no recorded type to hand out.
    AM_MEDIA_TYPE mt{};
    EXPECT_FALSE(f->GetInputMediaType(&mt));
}

// Unlike "Accept Audio", a foreign format type is accepted here as long as the format block is
// present; removing the block is what brings the refusal.
TEST(AudioTrans, TakesPcmWithAnyFormatTypeButNeedsAFormatBlock)
{
    HRESULT hr = S_OK;
    CComPtr<IBaseFilter> hold(new CAudioTrans(nullptr, &hr));
    auto* f = static_cast<CAudioTrans*>(hold.p);
    CMediaType pcm = PcmType(2, 48000, 16);
    pcm.SetFormatType(&FORMAT_None);
    EXPECT_EQ(S_OK, f->CheckInputType(&pcm));
    pcm.ResetFormatBuffer();
    EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, f->CheckInputType(&pcm));
}

TEST(AcceptingTransGraph, RecordsTheTypeOfTheFirstSampleAndHandsItToTheNextConnection)
{
    Graph g;
    HRESULT hr = S_OK;
    // The decoder says 44.1 kHz at connection, but its first sample carries 48 kHz mono.
    CMediaType real = PcmType(1, 48000, 16);
    Sample first = Timed(std::vector<BYTE>(64, 1), 0, 100);
    // Only the first sample carries a type; the second is sent without one.
    first.type = real;
    auto* source = new ScriptSource(&hr, PcmType(2, 44100, 16), {first, Timed(std::vector<BYTE>(64, 2), 100, 200)});
    auto* accept = new CAcceptingTrans(nullptr, &hr);
    auto* renderer = new CaptureRenderer(&hr);
    g.Add(source, "Source");
    g.Add(accept, "Accept Audio");
    g.Add(renderer, "Null");
    ASSERT_EQ(S_OK, g.Connect(source->Output(), PinOf(accept, PINDIR_INPUT)));
    ASSERT_EQ(S_OK, g.Connect(PinOf(accept, PINDIR_OUTPUT), renderer->Input()));
    ASSERT_EQ(EC_COMPLETE, g.RunToEnd());
    // The change of type in mid-stream must not cost a sample: both reach the renderer.
    EXPECT_EQ(2u, renderer->Samples().size());

    AM_MEDIA_TYPE recorded{};
    ASSERT_TRUE(accept->GetInputMediaType(&recorded));
    auto* wfx = reinterpret_cast<WAVEFORMATEX*>(recorded.pbFormat);
    EXPECT_EQ(48000u, wfx->nSamplesPerSec);
    EXPECT_EQ(1, wfx->nChannels);
    // The caller frees the format block it was given.
    FreeMediaType(recorded);

    // A type proposed now takes the recorded wave format.
    CMediaType proposed = PcmType(2, 44100, 16);
    // CheckInputType rewrites the type passed to it: proposed goes in with 44100 Hz and comes out
    // with 48000.
    EXPECT_EQ(S_OK, accept->CheckInputType(&proposed));
    EXPECT_EQ(48000u, reinterpret_cast<WAVEFORMATEX*>(proposed.Format())->nSamplesPerSec);
}

// Calls DecideBufferSize directly on a fresh allocator, with only the input connected. The request
// starts zeroed, so the numbers checked come from the filter and its source.
TEST(AudioTransGraph, OutputAllocatorGetsAtLeastTwoBuffers)
{
    Graph g;
    HRESULT hr = S_OK;
    // The source is set up with one buffer of 4000 bytes; the filter must raise the count to 2 and
    // keep the size.
    auto* source = new ScriptSource(&hr, PcmType(2, 48000, 16), {}, 1, 4000);
    auto* trans = new CAudioTrans(nullptr, &hr);
    g.Add(source, "Source");
    g.Add(trans, "Audio Trans");
    ASSERT_EQ(S_OK, g.Connect(source->Output(), PinOf(trans, PINDIR_INPUT)));
    CComPtr<IMemAllocator> allocator;
    ASSERT_EQ(S_OK, CreateMemoryAllocator(&allocator));
    ALLOCATOR_PROPERTIES props{};
    ASSERT_EQ(S_OK, trans->DecideBufferSize(allocator, &props));
    ALLOCATOR_PROPERTIES actual{};
    allocator->GetProperties(&actual);
    EXPECT_EQ(2, actual.cBuffers);
    EXPECT_EQ(4000, actual.cbBuffer);
}
