// The audio renderer: found by Render for PCM, the graph's clock, silent time keeping without a
// sound device, and its volume.

#include "dshow/testsupport/DvTestFiles.h"

#include "com/ComPtr.h"
#include "dshow/renderers/AudioRenderer.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace scripted;

namespace {

// Plays DV sound through the audio renderer with the sound device switched off, then checks the
// renderer's settings and accepted formats without a graph. The guard sets the environment
// variable for one scope and removes it at the end, so it has to be alive before Render brings the
// renderer in. The graph test connects source, splitter and renderer, takes the renderer's clock
// as the graph's, and measures the playing time on that same clock.
struct NoSoundDevice {
    NoSoundDevice() { setenv("KOBU_AUDIO_DEVICE", "none", 1); }
    ~NoSoundDevice() { unsetenv("KOBU_AUDIO_DEVICE"); }
};

TEST(AudioRendererGraph, RenderOfTheSplitterAudioKeepsTimeWithoutADevice)
{
    NoSoundDevice silence;
    auto clip = dvtest::RawDvClip(true, 6);
    auto frames = dvtest::ReadRawFrames(clip);
    CComPtr<IGraphBuilder> graph;
    ASSERT_EQ(CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph)), S_OK);
    HRESULT hr = S_OK;
    auto* source = new ScriptSource(&hr, dvtest::InterleavedType(frames[0]), dvtest::FrameScript(frames, 400000), 4,
                                    144000);
    CComPtr<IBaseFilter> sourceRef(source);
    CComPtr<IBaseFilter> splitter;
    CoCreateInstance(CLSID_DVSplitter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&splitter));
    graph->AddFilter(source, "Source");
    graph->AddFilter(splitter, "DV Splitter");
    ASSERT_EQ(graph->ConnectDirect(source->Output(), PinOf(splitter, PINDIR_INPUT), nullptr), S_OK);
    // Output 1 is the splitter's audio pin. The video pin stays unconnected, so the end of the
    // sound alone completes the graph.
    ASSERT_EQ(graph->Render(PinOf(splitter, PINDIR_OUTPUT, 1)), S_OK);

    CComPtr<IBaseFilter> renderer;
    ASSERT_EQ(graph->FindFilterByName("Default DirectSound Device", &renderer), S_OK);
    CLSID clsid{};
    renderer->GetClassID(&clsid);
    EXPECT_EQ(clsid, CLSID_DSoundRender);

    // The renderer's clock becomes the graph's.
    CComPtr<IMediaFilter> filter;
    graph->QueryInterface(IID_PPV_ARGS(&filter));
    ASSERT_EQ(graph->SetDefaultSyncSource(), S_OK);
    CComPtr<IReferenceClock> graphClock, rendererClock;
    ASSERT_EQ(filter->GetSyncSource(&graphClock), S_OK);
    ASSERT_EQ(renderer->QueryInterface(IID_PPV_ARGS(&rendererClock)), S_OK);
    EXPECT_EQ(graphClock.p, rendererClock.p);

    CComPtr<IMediaControl> control;
    CComPtr<IMediaEventEx> events;
    graph->QueryInterface(IID_PPV_ARGS(&control));
    graph->QueryInterface(IID_PPV_ARGS(&events));
    REFERENCE_TIME started = 0, ended = 0;
    // Read before Run, so start-up time can lengthen the measured span but not shorten it. That is
    // why the check at the end is a lower bound: 5 × 400000 = 2,000,000 units of 100 ns.
    graphClock->GetTime(&started);
    ASSERT_TRUE(SUCCEEDED(control->Run()));
    LONG code = 0;
    ASSERT_EQ(events->WaitForCompletion(10000, &code), S_OK);
    EXPECT_EQ(code, EC_COMPLETE);
    // Without a device each sample still waits for its time: the last one starts at 200 ms.
    graphClock->GetTime(&ended);
    EXPECT_GE(ended - started, 5 * 400000);
    control->Stop();
}

TEST(AudioRenderer, VolumeAndBalance)
{
    CComPtr<IBasicAudio> audio;
    ASSERT_EQ(CoCreateInstance(CLSID_AudioRender, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&audio)), S_OK);
    // The order of the rows matters: -10000 is the last value accepted, and the two refused after
    // it, 1 and -10001, must leave it in place for get_Volume to return.
    struct Row {
        LONG value;
        HRESULT expected;
    } volumes[] = {{0, S_OK}, {-2000, S_OK}, {-10000, S_OK}, {1, E_INVALIDARG}, {-10001, E_INVALIDARG}};
    for (const Row& r : volumes)
        EXPECT_EQ(audio->put_Volume(r.value), r.expected) << r.value;
    LONG v = 0;
    ASSERT_EQ(audio->get_Volume(&v), S_OK);
    EXPECT_EQ(v, -10000);
    EXPECT_EQ(audio->put_Balance(10001), E_INVALIDARG);
    EXPECT_EQ(audio->put_Balance(-3000), S_OK);
    ASSERT_EQ(audio->get_Balance(&v), S_OK);
    EXPECT_EQ(v, -3000);
}

TEST(AudioRenderer, TakesPcmAndFloatOnly)
{
    CComPtr<IBaseFilter> renderer;
    ASSERT_EQ(CoCreateInstance(CLSID_DSoundRender, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&renderer)), S_OK);
    IPin* pin = PinOf(renderer, PINDIR_INPUT);
    const CMediaType stereo = PcmType(2, 48000, 16), surround = PcmType(6, 44100, 24),
                     floats = PcmType(2, 48000, 32, WAVE_FORMAT_IEEE_FLOAT), odd = PcmType(2, 48000, 12);
    EXPECT_EQ(pin->QueryAccept(&stereo), S_OK);
    EXPECT_EQ(pin->QueryAccept(&surround), S_OK);
    EXPECT_EQ(pin->QueryAccept(&floats), S_OK);
    // Compared with S_OK because a pin may refuse with S_FALSE, which SUCCEEDED would count as
    // success.
    EXPECT_NE(pin->QueryAccept(&odd), S_OK);
    CMediaType ac3 = PcmType(2, 48000, 16);
    ac3.SetSubtype(&MEDIASUBTYPE_DOLBY_AC3);
    // The tag changes together with the subtype, so that neither still says PCM; the rest of the
    // block stays that of 16-bit stereo.
    reinterpret_cast<WAVEFORMATEX*>(ac3.Format())->wFormatTag = 0x2000;
    EXPECT_NE(pin->QueryAccept(&ac3), S_OK);
}

}  // namespace
