// The AAC encoder filter: stereo and six channels at 44.1 and 48 kHz into an MP4 file that ffprobe
// reads back, the PCM it refuses, an end of stream that a stop releases at once, and an encoder
// that fails part-way aborting the run with its failure.

#include "burnin/MFTFilter.h"

#include "com/ComPtr.h"
#include "dshow/testsupport/ScriptedFilters.h"
#include "fixtures/Tools.h"
#include "mf/AacEncoderTransform.h"
#include "writers/Mpeg4Mux.h"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>

namespace {

std::vector<scripted::Sample> Sine(WORD channels, DWORD rate, double seconds, DWORD perSample = 4800)
{
    std::vector<scripted::Sample> samples;
    const DWORD total = DWORD(rate * seconds);
    for (DWORD at = 0; at < total; at += perSample) {
        const DWORD n = std::min(perSample, total - at);
        std::vector<BYTE> data(size_t(n) * channels * 2);
        auto* pcm = reinterpret_cast<int16_t*>(data.data());
        for (DWORD i = 0; i < n; ++i)
            for (WORD c = 0; c < channels; ++c)
                pcm[size_t(i) * channels + c] =
                    int16_t(8000 * std::sin(2 * M_PI * (300 + 110 * c) * double(at + i) / rate));
        samples.push_back(scripted::Timed(std::move(data), LONGLONG(at) * 10000000 / rate,
                                          LONGLONG(at + n) * 10000000 / rate));
    }
    return samples;
}

struct EncodeRun {
    HRESULT construction = E_FAIL;
    HRESULT input = E_FAIL;
    CMediaType output;
    LONG code = 0;
    LONG_PTR param = 0;
};

// PCM -> "AAC Encoder" -> "MP4 Mux" -> file writer.
EncodeRun EncodeToMp4(const CMediaType& pcm, std::vector<scripted::Sample> script, const std::filesystem::path& path)
{
    EncodeRun run;
    HRESULT hr = S_OK;
    auto* source = new scripted::ScriptSource(&hr, pcm, std::move(script), 4, 1 << 16);
    CComPtr<IBaseFilter> sourceRef(source);
    auto* encoder = new CMFTFilter(&run.construction);
    CComPtr<IBaseFilter> encoderRef(encoder);
    auto* mux = new Mpeg4MuxNamespace::Mpeg4Mux(nullptr, &hr);
    CComPtr<IBaseFilter> muxRef(mux);
    CComPtr<IBaseFilter> writer;
    CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&writer));
    CComQIPtr<IFileSinkFilter2> sink(writer);
    sink->SetFileName(path.string().c_str(), nullptr);
    sink->SetMode(AM_FILE_OVERWRITE);
    scripted::Graph graph;
    graph.Add(source, "Source");
    graph.Add(encoder, "AAC Encoder");
    graph.Add(mux, "MP4 Mux");
    graph.Add(writer, path.string().c_str());
    run.input = graph.Connect(source->Output(), scripted::PinOf(encoder, PINDIR_INPUT));
    if (FAILED(run.input))
        return run;
    EXPECT_EQ(graph.Connect(scripted::PinOf(encoder, PINDIR_OUTPUT), scripted::PinOf(mux, PINDIR_INPUT)), S_OK);
    scripted::PinOf(encoder, PINDIR_OUTPUT)->ConnectionMediaType(&run.output);
    EXPECT_EQ(graph.Connect(scripted::PinOf(mux, PINDIR_OUTPUT), scripted::PinOf(writer, PINDIR_INPUT)), S_OK);
    if (FAILED(graph.control->Run()))
        return run;
    LONG code = 0;
    LONG_PTR p1 = 0, p2 = 0;
    while (graph.events->GetEvent(&code, &p1, &p2, 30000) == S_OK) {
        graph.events->FreeEventParams(code, p1, p2);
        if (code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT) {
            run.code = code;
            run.param = p1;
            break;
        }
    }
    graph.control->Stop();
    return run;
}

std::map<std::string, std::string> ProbeAudio(const std::filesystem::path& path)
{
    const auto result = fixtures::RunProgram({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                              "stream=codec_name,channels,sample_rate,duration", "-of",
                                              "default=nw=1", path.string()});
    std::map<std::string, std::string> values;
    for (const std::string& line : fixtures::OutputLines(result.out)) {
        const size_t eq = line.find('=');
        if (eq != std::string::npos)
            values[line.substr(0, eq)] = line.substr(eq + 1);
    }
    return values;
}

} // namespace

TEST(MFTFilterGraph, EncodesStereoAndSixChannelsThatFfprobeReads)
{
    const struct {
        WORD channels;
        DWORD rate;
        DWORD bytesPerSecond;
    } cases[] = {{2, 44100, 16000}, {2, 48000, 16000}, {6, 44100, 96000}, {6, 48000, 96000}};
    const auto folder = fixtures::ScratchDir("MFTFilterEncodes");
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.channels << " channels at " << c.rate);
        const auto path = folder / ("aac" + std::to_string(c.channels) + "_" + std::to_string(c.rate) + ".mp4");
        const EncodeRun run = EncodeToMp4(scripted::PcmType(c.channels, c.rate, 16), Sine(c.channels, c.rate, 1.5), path);
        ASSERT_EQ(run.construction, S_OK);
        ASSERT_EQ(run.input, S_OK);
        EXPECT_EQ(run.code, EC_COMPLETE);
        const auto* wave = reinterpret_cast<const WAVEFORMATEX*>(run.output.Format());
        ASSERT_NE(wave, nullptr);
        EXPECT_EQ(wave->nChannels, c.channels);
        EXPECT_EQ(wave->nSamplesPerSec, c.rate);
        EXPECT_EQ(wave->nAvgBytesPerSec, c.bytesPerSecond);
        const auto probe = ProbeAudio(path);
        EXPECT_EQ(probe.at("codec_name"), "aac");
        EXPECT_EQ(probe.at("channels"), std::to_string(c.channels));
        EXPECT_EQ(probe.at("sample_rate"), std::to_string(c.rate));
        EXPECT_NEAR(std::stod(probe.at("duration")), 1.5, 1024.0 / c.rate);
    }
}

TEST(MFTFilter, Refuses32kHzAnd24BitPcm)
{
    const struct {
        const char* name;
        CMediaType type;
        bool accepted;
    } cases[] = {
        {"16-bit 48 kHz", scripted::PcmType(2, 48000, 16), true},
        {"16-bit 32 kHz", scripted::PcmType(2, 32000, 16), false},
        {"24-bit 48 kHz", scripted::PcmType(2, 48000, 24), false},
        {"16-bit 22.05 kHz", scripted::PcmType(1, 22050, 16), false},
    };
    for (const auto& c : cases) {
        HRESULT hr = E_FAIL;
        auto* encoder = new CMFTFilter(&hr);
        CComPtr<IBaseFilter> ref(encoder);
        ASSERT_EQ(hr, S_OK);
        EXPECT_EQ(SUCCEEDED(encoder->CheckInputType(&c.type)), c.accepted) << c.name;
    }
}

TEST(MFTFilter, WithoutTheEncoderConstructionFailsAndConnectionsAreRefused)
{
    KobuHideTransforms(CLSID_AACMFTEncoder, true);
    HRESULT hr = S_OK;
    auto* encoder = new CMFTFilter(&hr);
    CComPtr<IBaseFilter> ref(encoder);
    KobuHideTransforms(CLSID_AACMFTEncoder, false);
    EXPECT_EQ(hr, MF_E_TOPO_CODEC_NOT_FOUND);
    const CMediaType pcm = scripted::PcmType(2, 48000, 16);
    EXPECT_TRUE(FAILED(encoder->CheckInputType(&pcm)));
}

namespace {

// The platform's AAC encoder, with a failure of its own put in after some encoded frames.
class CFailingEncoder : public IMFTransform {
public:
    CFailingEncoder(IMFTransform* inner, int goodOutputs, HRESULT failure)
        : m_inner(inner), m_left(goodOutputs), m_failure(failure)
    {
    }
    virtual ~CFailingEncoder() { m_inner->Release(); }

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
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
        const ULONG n = --m_ref;
        if (!n)
            delete this;
        return n;
    }
    HRESULT GetStreamLimits(DWORD* a, DWORD* b, DWORD* c, DWORD* d) override { return m_inner->GetStreamLimits(a, b, c, d); }
    HRESULT GetStreamCount(DWORD* a, DWORD* b) override { return m_inner->GetStreamCount(a, b); }
    HRESULT GetStreamIDs(DWORD a, DWORD* b, DWORD c, DWORD* d) override { return m_inner->GetStreamIDs(a, b, c, d); }
    HRESULT GetInputStreamInfo(DWORD id, MFT_INPUT_STREAM_INFO* i) override { return m_inner->GetInputStreamInfo(id, i); }
    HRESULT GetOutputStreamInfo(DWORD id, MFT_OUTPUT_STREAM_INFO* i) override { return m_inner->GetOutputStreamInfo(id, i); }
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
        const HRESULT hr = m_inner->ProcessOutput(flags, count, out, status);
        if (SUCCEEDED(hr) && --m_left < 0)
            return m_failure;
        return hr;
    }

private:
    std::atomic<ULONG> m_ref{1};
    IMFTransform* m_inner;
    std::atomic<int> m_left;
    HRESULT m_failure;
};

// Registers an AAC encoder made by create for the life of the object; the filter takes the last
// one listed.
struct AnotherAacEncoder {
    explicit AnotherAacEncoder(KobuTransformCreator create)
    {
        KobuTransformRegistration r;
        r.category = MFT_CATEGORY_AUDIO_ENCODER;
        r.clsid = CLSID_AACMFTEncoder;
        r.name = "another AAC encoder";
        r.flags = MFT_ENUM_FLAG_SYNCMFT;
        r.inputs = {{MFMediaType_Audio, MFAudioFormat_PCM}};
        r.outputs = {{MFMediaType_Audio, MFAudioFormat_AAC}};
        r.create = std::move(create);
        cookie = KobuRegisterTransform(r);
    }
    ~AnotherAacEncoder() { KobuUnregisterTransform(cookie); }
    ULONG_PTR cookie = 0;
};

} // namespace

TEST(MFTFilterGraph, AnEncoderFailurePartWayAbortsTheRunWithItsHresult)
{
    constexpr HRESULT kFailure = HRESULT(0x8007000E);
    AnotherAacEncoder failing([](REFIID riid, void** ppv) {
        IMFTransform* inner = nullptr;
        HRESULT hr = CKobuAacEncoderTransform::Create(IID_PPV_ARGS(&inner));
        if (FAILED(hr))
            return hr;
        auto* wrapped = new CFailingEncoder(inner, 10, kFailure);
        hr = wrapped->QueryInterface(riid, ppv);
        wrapped->Release();
        return hr;
    });
    const auto path = fixtures::ScratchDir("MFTFilterFailure") / "cut.mp4";
    const EncodeRun run = EncodeToMp4(scripted::PcmType(2, 48000, 16), Sine(2, 48000, 3.0), path);
    ASSERT_EQ(run.construction, S_OK);
    EXPECT_EQ(run.code, EC_ERRORABORT);
    EXPECT_EQ(run.param, kFailure);
}

namespace {

// A downstream that holds the first delivery until it is let go.
class CHoldingSink : public CBaseFilter {
public:
    class Pin : public CBaseInputPin {
    public:
        Pin(CHoldingSink* owner, HRESULT* phr) : CBaseInputPin("Holding pin", owner, &owner->m_lock, phr, "In"), m_owner(owner) {}
        HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
        HRESULT Receive(IMediaSample*) override
        {
            SetEvent(m_owner->held);
            WaitForSingleObject(m_owner->release, INFINITE);
            return S_OK;
        }
        HRESULT EndOfStream() override { return S_OK; }

    private:
        CHoldingSink* m_owner;
    };

    explicit CHoldingSink(HRESULT* phr) : CBaseFilter("Holding sink", nullptr, &m_lock, GUID_NULL), m_pin(this, phr)
    {
        held = CreateEvent(nullptr, TRUE, FALSE, nullptr);
        release = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    }
    ~CHoldingSink() override
    {
        CloseHandle(held);
        CloseHandle(release);
    }
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? &m_pin : nullptr; }

    HANDLE held;
    HANDLE release;

private:
    CCritSec m_lock;
    Pin m_pin;
};

// Tells when its end of stream goes downstream and when that call has returned.
class CTellingPin : public scripted::ScriptPin {
public:
    CTellingPin(CSource* filter, HRESULT* phr, const CMediaType& mt, std::vector<scripted::Sample> script)
        : scripted::ScriptPin(filter, phr, mt, std::move(script), 4, 1 << 16)
    {
        ending = CreateEvent(nullptr, TRUE, FALSE, nullptr);
        ended = CreateEvent(nullptr, TRUE, FALSE, nullptr);
    }
    ~CTellingPin() override
    {
        CloseHandle(ending);
        CloseHandle(ended);
    }
    HRESULT DeliverEndOfStream() override
    {
        SetEvent(ending);
        const HRESULT hr = scripted::ScriptPin::DeliverEndOfStream();
        SetEvent(ended);
        return hr;
    }
    HANDLE ending;
    HANDLE ended;
};

class CTellingSource : public CSource {
public:
    CTellingSource(HRESULT* phr, const CMediaType& mt, std::vector<scripted::Sample> script)
        : CSource("Telling source", nullptr, scripted::CLSID_ScriptSource)
    {
        pin = new CTellingPin(this, phr, mt, std::move(script));
    }
    CTellingPin* pin;
};

} // namespace

TEST(MFTFilterGraph, AStopDuringTheEndOfStreamReleasesItsWaitAtOnce)
{
    HRESULT hr = S_OK;
    auto* source = new CTellingSource(&hr, scripted::PcmType(2, 48000, 16), Sine(2, 48000, 0.2));
    CComPtr<IBaseFilter> sourceRef(source);
    auto* encoder = new CMFTFilter(&hr);
    CComPtr<IBaseFilter> encoderRef(encoder);
    auto* sink = new CHoldingSink(&hr);
    CComPtr<IBaseFilter> sinkRef(sink);
    scripted::Graph graph;
    graph.Add(source, "Source");
    graph.Add(encoder, "AAC Encoder");
    graph.Add(sink, "Mux");
    ASSERT_EQ(graph.Connect(source->pin, scripted::PinOf(encoder, PINDIR_INPUT)), S_OK);
    ASSERT_EQ(graph.Connect(scripted::PinOf(encoder, PINDIR_OUTPUT), sink->GetPin(0)), S_OK);
    ASSERT_EQ(graph.control->Run(), S_OK);
    // The first encoded piece is held downstream and the end of the stream has reached the
    // encoder, which waits for its delivery.
    ASSERT_EQ(WaitForSingleObject(sink->held, 20000), WAIT_OBJECT_0);
    ASSERT_EQ(WaitForSingleObject(source->pin->ending, 20000), WAIT_OBJECT_0);
    EXPECT_EQ(WaitForSingleObject(source->pin->ended, 200), WAIT_TIMEOUT) << "the end of stream waits";

    std::thread stopper([&] { encoder->Stop(); });
    const ULONGLONG before = GetTickCount64();
    EXPECT_EQ(WaitForSingleObject(source->pin->ended, 15000), WAIT_OBJECT_0);
    EXPECT_LT(GetTickCount64() - before, 3000u) << "released by the stop, not by the 15-second limit";
    SetEvent(sink->release);
    stopper.join();
    graph.control->Stop();
}
