// The "MFT Trans" AC-3 decoder filter in graphs: ffmpeg's PCM out of an ffmpeg-made AC-3 stream,
// 5.1 as six channels with the surround mask or stereo when forced, every sample again after
// Stop and Run, the asynchronous form of the decoder, a decoder that brings its own samples, and a
// machine without the decoder.

#include "codecs/testsupport/AvStreamSource.h"
#include "com/ComPtr.h"
#include "core/codecs/MFTAudioDecoderFilter.h"
#include "dshow/testsupport/ScriptedFilters.h"
#include "fixtures/FileContents.h"
#include "fixtures/Tools.h"
#include "mf/AsyncTransform.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>
#include <mutex>

using namespace codectest;

namespace {

// One expression for each channel of 5.1, with the 70 Hz tone in the low-frequency place. The six
// frequencies all differ, so a decoder that swapped two channels would not match the reference
// PCM.
const char* const kSurround =
    "aevalsrc=0.5*sin(440*2*PI*t)|0.5*sin(550*2*PI*t)|0.5*sin(660*2*PI*t)|0.2*sin(70*2*PI*t)|0.4*sin(880*2*PI*t)|"
    "0.4*sin(990*2*PI*t):channel_layout=5.1:sample_rate=48000:duration=1";
const char* const kStereo =
    "aevalsrc=0.5*sin(440*2*PI*t)|0.4*sin(660*2*PI*t):channel_layout=stereo:sample_rate=48000:duration=1";

std::vector<uint8_t> ReadAll(const std::filesystem::path& path)
{
    return fixtures::FileContents<std::vector<uint8_t>>(path);
}

// Returns an empty path when ffmpeg could not make the clip, with the reason in *error; the tests
// check for that before they build a graph.
std::filesystem::path Clip(const char* source, const char* rate, std::string* error)
{
    const auto clip = fixtures::FfmpegClip({"-f", "lavfi", "-i", source, "-c:a", "ac3", "-b:a", rate}, "ac3", error);
    return clip ? *clip : std::filesystem::path();
}

// Decodes the clip to raw 16-bit little-endian PCM without a header, so that it can be compared
// byte for byte with what the grabber collected. With channels 0 the clip's own channel count is
// kept; another number makes ffmpeg mix to that many. A failed conversion gives an empty vector.
std::vector<uint8_t> Reference(const std::filesystem::path& clip, int channels = 0)
{
    std::vector<std::string> args{"-i", clip.string()};
    if (channels)
        args.insert(args.end(), {"-ac", std::to_string(channels)});
    args.insert(args.end(), {"-f", "s16le", "-c:a", "pcm_s16le"});
    const auto ref = fixtures::FfmpegClip(args, "s16");
    return ref ? ReadAll(*ref) : std::vector<uint8_t>();
}

struct DecodeRun {
    std::vector<uint8_t> pcm;
    std::vector<GrabbedSample> times;  // data not kept
    CMediaType connected;
    LONG code = 0;
};

// Source -> "MFT Trans" -> grabber, run to the end once or more (Stop and Run between runs).
class Ac3Graph {
public:
    // *construction receives the result of the decoder filter alone, which is what the tests check
    // before they call Connect.
    Ac3Graph(const std::filesystem::path& clip, bool forceStereo, HRESULT* construction)
    {
        HRESULT hr = S_OK;
        StreamOptions options;
        options.audio = true;
        options.pieceSize = 1000;
        source = new CAvStreamSource(clip.string(), options, &hr);
        // The smart pointers hold a reference for as long as this object lives; the raw pointers
        // beside them are kept for the calls that IBaseFilter does not have.
        sourceRef = source;
        filter = new CMFTAudioDecoderFilter(construction);
        filterRef = filter;
        // Set before any pin is connected, so the output type agreed in Connect is already the
        // stereo one.
        if (forceStereo)
            filter->SetForceStereo();
        grab = new CGrabRenderer(
            MEDIATYPE_Audio, MEDIASUBTYPE_PCM,
            [this](const GrabbedSample& s, const CMediaType&) {
                // The same mutex that Run takes to clear and to copy the results.
                std::lock_guard<std::mutex> guard(mutex);
                run.pcm.insert(run.pcm.end(), s.data, s.data + s.length);
                GrabbedSample copy = s;
                // The bytes are already in run.pcm; clearing the pointer keeps the stored copy
                // from referring to a buffer it does not own.
                copy.data = nullptr;
                run.times.push_back(copy);
            },
            &hr);
        grabRef = grab;
    }
    // Joins source to decoder, then decoder to grabber. The first failure is returned as it is,
    // and the second connection is not tried after it.
    HRESULT Connect()
    {
        graph.Add(source, "Source");
        graph.Add(filter, "Audio Decoder");
        graph.Add(grab, "Grabber");
        HRESULT hr = graph.Connect(source->Output(), scripted::PinOf(filter, PINDIR_INPUT));
        if (FAILED(hr))
            return hr;
        return graph.Connect(scripted::PinOf(filter, PINDIR_OUTPUT), grab->Input());
    }
    // Clears the results, plays the graph to its end, stops it and returns a copy, so each call
    // reports its own pass alone and a test may call it repeatedly on one connected graph.
    DecodeRun Run()
    {
        {
            // The inner scope frees the lock before the graph runs; held over RunToEnd, it would
            // block the grabber's callback, which takes the same mutex.
            std::lock_guard<std::mutex> guard(mutex);
            run = DecodeRun{};
        }
        const LONG code = graph.RunToEnd(20000);
        // Stopped before the results are copied, so that the next Run starts from a stopped graph.
        graph.control->Stop();
        std::lock_guard<std::mutex> guard(mutex);
        run.code = code;
        run.connected = grab->Connected();
        return run;
    }

    scripted::Graph graph;
    CAvStreamSource* source = nullptr;
    CMFTAudioDecoderFilter* filter = nullptr;
    CGrabRenderer* grab = nullptr;
    CComPtr<IBaseFilter> sourceRef, filterRef, grabRef;
    std::mutex mutex;
    DecodeRun run;
};

// The first synchronous AC-3 decoder of the transform table: the platform's own.
IMFTransform* PlatformAc3Decoder()
{
    // The caller owns the returned reference. The result is null when the table lists no such
    // decoder or its activation fails.
    IMFActivate** list = nullptr;
    UINT32 count = 0;
    const MFT_REGISTER_TYPE_INFO in{MFMediaType_Audio, MFAudioFormat_Dolby_AC3};
    // The first entry has to be the platform's: while a test has its own synchronous decoder
    // registered, that one is listed here too, and picking it would make its creator call itself
    // again.
    MFTEnumEx(MFT_CATEGORY_AUDIO_DECODER, MFT_ENUM_FLAG_SYNCMFT, &in, nullptr, &list, &count);
    IMFTransform* transform = nullptr;
    if (count)
        list[0]->ActivateObject(IID_PPV_ARGS(&transform));
    // Both the activation objects and the array belong to the caller of MFTEnumEx, whether or not
    // the activation worked. With nothing found the loop does not run, and CoTaskMemFree accepts
    // null.
    for (UINT32 i = 0; i < count; ++i)
        list[i]->Release();
    CoTaskMemFree(list);
    return transform;
}

// The result points into mt's format block, so mt must outlive it and must hold a wave format.
const WAVEFORMATEX* Wave(const CMediaType& mt) { return reinterpret_cast<const WAVEFORMATEX*>(mt.Format()); }

TEST(MFTAudioDecoderFilterGraph, SurroundGivesSixChannelsWithTheSurroundMaskAndFfmpegsPcm)
{
    std::string error;
    const auto clip = Clip(kSurround, "448k", &error);
    ASSERT_FALSE(clip.empty()) << error;
    HRESULT hr = E_FAIL;
    Ac3Graph g(clip, false, &hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(g.Connect(), S_OK);
    const DecodeRun run = g.Run();
    EXPECT_EQ(run.code, EC_COMPLETE);
    // Checked with ASSERT because the cast in Wave is only meaningful for this format type.
    ASSERT_EQ(*run.connected.FormatType(), FORMAT_WaveFormatEx);
    const WAVEFORMATEX* w = Wave(run.connected);
    EXPECT_EQ(w->nChannels, 6);
    // Six channels of two bytes each make 12 bytes for one moment of sound.
    EXPECT_EQ(w->nBlockAlign, 12);
    // Ends the test on another tag: a plain WAVEFORMATEX is shorter than WAVEFORMATEXTENSIBLE, and
    // reading the mask from it would go past its end.
    ASSERT_EQ(w->wFormatTag, WAVE_FORMAT_EXTENSIBLE);
    // 0x3F is the six lowest speaker bits, one for each channel.
    EXPECT_EQ(reinterpret_cast<const WAVEFORMATEXTENSIBLE*>(w)->dwChannelMask, 0x3Fu);
    EXPECT_EQ(run.pcm, Reference(clip));
    // One AC-3 frame a sample: 1536 samples, stamped from 0 and ending one unit early.
    ASSERT_FALSE(run.times.empty());
    EXPECT_TRUE(run.times[0].timed);
    EXPECT_EQ(run.times[0].start, 0);
    // 1536 samples at 48000 a second last 32 ms, which is 320000 units of 100 ns; one less gives
    // 319999.
    EXPECT_EQ(run.times[0].stop, 320000 - 1);
    // The decoder refuses to set its output type first: later connections set the input first.
    EXPECT_FALSE(CMFTAudioDecoderWrapper::s_outputTypeFirst);
}

// Checks the format and the length but not the bytes, so the test does not depend on the decoder
// mixing down with the same arithmetic as ffmpeg.
TEST(MFTAudioDecoderFilterGraph, ForceStereoGivesTwoChannels)
{
    std::string error;
    const auto clip = Clip(kSurround, "448k", &error);
    ASSERT_FALSE(clip.empty()) << error;
    HRESULT hr = E_FAIL;
    Ac3Graph g(clip, true, &hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(g.Connect(), S_OK);
    const DecodeRun run = g.Run();
    EXPECT_EQ(run.code, EC_COMPLETE);
    const WAVEFORMATEX* w = Wave(run.connected);
    // Two channels go out with the plain PCM tag, where the surround case needs the extensible
    // form for its mask.
    EXPECT_EQ(w->wFormatTag, WAVE_FORMAT_PCM);
    EXPECT_EQ(w->nChannels, 2);
    // The whole second, mixed down.
    EXPECT_EQ(run.pcm.size(), Reference(clip, 2).size());
}

// One connected graph plays the clip three times against a single reference. Samples left
// undrained at the end of a run, or carried over into the next, would make that run's PCM differ.
TEST(MFTAudioDecoderFilterGraph, StopAndRunDrainsEverySampleAgain)
{
    std::string error;
    const auto clip = Clip(kStereo, "192k", &error);
    ASSERT_FALSE(clip.empty()) << error;
    const std::vector<uint8_t> ref = Reference(clip);
    HRESULT hr = E_FAIL;
    Ac3Graph g(clip, false, &hr);
    ASSERT_EQ(hr, S_OK);
    ASSERT_EQ(g.Connect(), S_OK);
    for (int i = 0; i < 3; ++i) {
        const DecodeRun run = g.Run();
        EXPECT_EQ(run.code, EC_COMPLETE) << "run " << i;
        EXPECT_EQ(run.pcm, ref) << "run " << i;
    }
}

// With another AC-3 decoder in the transform table, listed after the platform's, the filter takes
// that one and gives ffmpeg's PCM through it.
void DecodesAsFfmpegThrough(UINT32 flags, KobuTransformCreator create)
{
    std::string error;
    // An ASSERT may return from here, since nothing has been registered yet that would need
    // undoing.
    const auto clip = Clip(kStereo, "192k", &error);
    ASSERT_FALSE(clip.empty()) << error;
    KobuTransformRegistration r;
    r.category = MFT_CATEGORY_AUDIO_DECODER;
    // The class id that the filter depends on: hiding it makes the filter's construction fail in a
    // later test.
    r.clsid = CLSID_CMSDolbyDigitalDecMFT;
    r.name = "another AC-3 decoder";
    r.flags = flags;
    r.inputs = {{MFMediaType_Audio, MFAudioFormat_Dolby_AC3}};
    r.outputs = {{MFMediaType_Audio, MFAudioFormat_PCM}};
    r.create = std::move(create);
    const ULONG_PTR cookie = KobuRegisterTransform(r);
    {
        // The graph lives in this inner scope, so the filter and the decoder it created are
        // released before the registration is taken back.
        HRESULT hr = E_FAIL;
        Ac3Graph g(clip, false, &hr);
        // EXPECT rather than ASSERT from here on: ASSERT would return at once and skip
        // KobuUnregisterTransform, leaving this decoder in the table for the tests that follow.
        EXPECT_EQ(hr, S_OK);
        EXPECT_EQ(g.Connect(), S_OK);
        const DecodeRun run = g.Run();
        EXPECT_EQ(run.code, EC_COMPLETE);
        EXPECT_EQ(run.pcm, Reference(clip));
    }
    KobuUnregisterTransform(cookie);
}

TEST(MFTAudioDecoderFilterGraph, AnAsynchronousDecoderGivesTheSamePcm)
{
    DecodesAsFfmpegThrough(MFT_ENUM_FLAG_ASYNCMFT, [](REFIID riid, void** ppv) {
        IMFTransform* sync = PlatformAc3Decoder();
        if (!sync)
            return E_FAIL;
        IMFTransform* async = nullptr;
        HRESULT hr = KobuCreateAsyncTransform(sync, &async);
        // The local reference is dropped whether or not the wrapping worked; on success the
        // wrapper has to keep the decoder alive itself.
        sync->Release();
        if (FAILED(hr))
            return hr;
        // QueryInterface gives the caller its own reference, after which the creation reference
        // goes. If the interface is refused, that release destroys the object and the failure is
        // returned.
        hr = async->QueryInterface(riid, ppv);
        async->Release();
        return hr;
    });
}

// The platform's decoder, but making its own output samples and naming no buffer size, as some
// decoders do.
class SampleProvidingDecoder : public IMFTransform {
public:
    // Takes its own reference to inner, so the creator still has to release the one it holds. The
    // new object starts with a count of 1, which also belongs to the creator.
    explicit SampleProvidingDecoder(IMFTransform* inner) : m_inner(inner) { m_inner->AddRef(); }
    virtual ~SampleProvidingDecoder() { m_inner->Release(); }

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        // Other interfaces are refused rather than passed to the inner decoder, whose answer would
        // let the caller go round this wrapper.
        if (riid == IID_IUnknown || riid == IID_IMFTransform) {
            *ppv = static_cast<IMFTransform*>(this);
            AddRef();
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return ++m_ref; }
    ULONG Release() override
    {
        // The count is kept in a local because the members are gone after delete.
        const ULONG n = --m_ref;
        if (!n)
            delete this;
        return n;
    }
    // The stream, type and message calls go straight to the inner decoder; GetOutputStreamInfo and
    // ProcessOutput carry the different behaviour.
    HRESULT GetStreamLimits(DWORD* a, DWORD* b, DWORD* c, DWORD* d) override { return m_inner->GetStreamLimits(a, b, c, d); }
    HRESULT GetStreamCount(DWORD* a, DWORD* b) override { return m_inner->GetStreamCount(a, b); }
    HRESULT GetStreamIDs(DWORD a, DWORD* b, DWORD c, DWORD* d) override { return m_inner->GetStreamIDs(a, b, c, d); }
    HRESULT GetInputStreamInfo(DWORD id, MFT_INPUT_STREAM_INFO* i) override { return m_inner->GetInputStreamInfo(id, i); }
    HRESULT GetOutputStreamInfo(DWORD id, MFT_OUTPUT_STREAM_INFO* info) override
    {
        HRESULT hr = m_inner->GetOutputStreamInfo(id, info);
        if (SUCCEEDED(hr)) {
            // The real size is remembered before it is hidden, because ProcessOutput has to
            // allocate with it. The caller sees a size of 0 and the flag that says samples are
            // provided.
            m_size = info->cbSize;
            info->dwFlags |= MFT_OUTPUT_STREAM_PROVIDES_SAMPLES;
            info->cbSize = 0;
        }
        return hr;
    }
    HRESULT GetAttributes(IMFAttributes** a) override { return m_inner->GetAttributes(a); }
    HRESULT GetInputStreamAttributes(DWORD id, IMFAttributes** a) override { return m_inner->GetInputStreamAttributes(id, a); }
    HRESULT GetOutputStreamAttributes(DWORD id, IMFAttributes** a) override { return m_inner->GetOutputStreamAttributes(id, a); }
    HRESULT DeleteInputStream(DWORD id) override { return m_inner->DeleteInputStream(id); }
    HRESULT AddInputStreams(DWORD n, DWORD* ids) override { return m_inner->AddInputStreams(n, ids); }
    HRESULT GetInputAvailableType(DWORD id, DWORD i, IMFMediaType** t) override { return m_inner->GetInputAvailableType(id, i, t); }
    HRESULT GetOutputAvailableType(DWORD id, DWORD i, IMFMediaType** t) override { return m_inner->GetOutputAvailableType(id, i, t); }
    HRESULT SetInputType(DWORD id, IMFMediaType* t, DWORD f) override { return m_inner->SetInputType(id, t, f); }
    HRESULT SetOutputType(DWORD id, IMFMediaType* t, DWORD f) override { return m_inner->SetOutputType(id, t, f); }
    HRESULT GetInputCurrentType(DWORD id, IMFMediaType** t) override { return m_inner->GetInputCurrentType(id, t); }
    HRESULT GetOutputCurrentType(DWORD id, IMFMediaType** t) override { return m_inner->GetOutputCurrentType(id, t); }
    HRESULT GetInputStatus(DWORD id, DWORD* f) override { return m_inner->GetInputStatus(id, f); }
    HRESULT GetOutputStatus(DWORD* f) override { return m_inner->GetOutputStatus(f); }
    HRESULT SetOutputBounds(LONGLONG a, LONGLONG b) override { return m_inner->SetOutputBounds(a, b); }
    HRESULT ProcessEvent(DWORD id, IMFMediaEvent* e) override { return m_inner->ProcessEvent(id, e); }
    HRESULT ProcessMessage(MFT_MESSAGE_TYPE m, ULONG_PTR p) override { return m_inner->ProcessMessage(m, p); }
    HRESULT ProcessInput(DWORD id, IMFSample* s, DWORD f) override { return m_inner->ProcessInput(id, s, f); }
    HRESULT ProcessOutput(DWORD flags, DWORD count, MFT_OUTPUT_DATA_BUFFER* out, DWORD* status) override
    {
        // A transform that provides its samples expects an empty pSample. A caller that ignores
        // the flag and brings one gets an error, which shows up in the test as missing PCM.
        if (count != 1 || out[0].pSample)
            return E_INVALIDARG;
        IMFSample* sample = nullptr;
        IMFMediaBuffer* buffer = nullptr;
        MFCreateSample(&sample);
        // 65536 serves until a size is known; a stereo AC-3 frame needs only 1536 x 2 x 2 = 6144
        // bytes of 16-bit PCM.
        MFCreateMemoryBuffer(m_size ? m_size : 65536, &buffer);
        sample->AddBuffer(buffer);
        // The sample holds its own reference to the buffer from AddBuffer on.
        buffer->Release();
        // The inner decoder fills this sample as if its caller had brought it. On success the
        // reference passes to the caller, who must release it.
        out[0].pSample = sample;
        const HRESULT hr = m_inner->ProcessOutput(flags, count, out, status);
        // Includes the ordinary case of a decoder that needs more input. The sample is taken back,
        // so the caller neither sees an empty one nor has to release it.
        if (FAILED(hr)) {
            sample->Release();
            out[0].pSample = nullptr;
        }
        return hr;
    }

private:
    std::atomic<ULONG> m_ref{1};
    // An owned reference, released in the destructor.
    IMFTransform* m_inner;
    // The inner decoder's own output size, 0 until GetOutputStreamInfo has succeeded.
    DWORD m_size = 0;
};

TEST(MFTAudioDecoderFilterGraph, ADecoderThatBringsItsOwnSamplesStillGetsBuffersThatHoldSomething)
{
    DecodesAsFfmpegThrough(MFT_ENUM_FLAG_SYNCMFT, [](REFIID riid, void** ppv) {
        IMFTransform* inner = PlatformAc3Decoder();
        if (!inner)
            return E_FAIL;
        auto* providing = new SampleProvidingDecoder(inner);
        inner->Release();
        const HRESULT hr = providing->QueryInterface(riid, ppv);
        providing->Release();
        return hr;
    });
}

TEST(MFTAudioDecoderFilter, WithoutTheDecoderConstructionFailsAndConnectionsAreRefused)
{
    KobuHideTransforms(CLSID_CMSDolbyDigitalDecMFT, true);
    // Starts as success, so the error expected below can only have been stored by the constructor.
    HRESULT hr = S_OK;
    auto* filter = new CMFTAudioDecoderFilter(&hr);
    // The object exists even when its constructor reports a failure, so it is owned and released
    // like any other.
    CComPtr<IBaseFilter> ref(filter);
    // Shown again before the first check, so that no outcome of this test leaves the decoder
    // hidden from others.
    KobuHideTransforms(CLSID_CMSDolbyDigitalDecMFT, false);
    EXPECT_EQ(hr, VFW_E_NOT_FOUND);
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Audio);
    mt.SetSubtype(&MEDIASUBTYPE_DOLBY_AC3);
    EXPECT_TRUE(FAILED(filter->CheckInputType(&mt)));
}

struct RateCase {
    DWORD rate;
    bool accepted;
};

// Holds no state; it only carries the RateCase to the test body.
class MFTAudioDecoderFilterRates : public ::testing::TestWithParam<RateCase> {};

TEST_P(MFTAudioDecoderFilterRates, TakesOnlyTheAc3Rates)
{
    HRESULT hr = S_OK;
    auto* filter = new CMFTAudioDecoderFilter(&hr);
    CComPtr<IBaseFilter> ref(filter);
    ASSERT_EQ(hr, S_OK);
    WAVEFORMATEX w{};
    w.wFormatTag = 0x2000;
    w.nChannels = 2;
    // The one field that differs between the cases, so a refusal can only come from the rate.
    w.nSamplesPerSec = GetParam().rate;
    w.nBlockAlign = 1;
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Audio);
    mt.SetSubtype(&MEDIASUBTYPE_DOLBY_AC3);
    mt.SetFormatType(&FORMAT_WaveFormatEx);
    mt.SetFormat(reinterpret_cast<const BYTE*>(&w), sizeof w);
    EXPECT_EQ(SUCCEEDED(filter->CheckInputType(&mt)), GetParam().accepted);
}

// 22050 is half of an accepted rate and 96000 is double one, so a test for mere multiples would
// not pass.
INSTANTIATE_TEST_SUITE_P(Rates, MFTAudioDecoderFilterRates,
                         ::testing::Values(RateCase{32000, true}, RateCase{44100, true}, RateCase{48000, true},
                                           RateCase{22050, false}, RateCase{96000, false}));

TEST(MFTAudioDecoderFilter, TheInputPinNeverAcceptsAChangeOfType)
{
    HRESULT hr = S_OK;
    auto* filter = new CMFTAudioDecoderFilter(&hr);
    CComPtr<IBaseFilter> ref(filter);
    CMediaType mt;
    IPin* in = scripted::PinOf(filter, PINDIR_INPUT);
    ASSERT_NE(in, nullptr);
    // The refusal is E_FAIL and not the S_FALSE with which pins commonly decline a type; a null
    // type is told apart by E_POINTER.
    EXPECT_EQ(in->QueryAccept(&mt), E_FAIL);
    EXPECT_EQ(in->QueryAccept(nullptr), E_POINTER);
    // FindPin hands out a reference, which the smart pointer releases.
    CComPtr<IPin> byId;
    EXPECT_EQ(filter->FindPin("In", &byId), S_OK);
}

} // namespace
