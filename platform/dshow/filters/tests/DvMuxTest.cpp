// The DV Muxer: the audio that goes in comes out of ffmpeg's decode of its frames, at every rate,
// as four-channel 12-bit audio from two streams, and with video and audio delivered by one thread;
// audio from a thread of its own does not run far ahead of stalled video.

#include "dshow/testsupport/DvTestFiles.h"

#include "com/ComPtr.h"
#include "dshow/filters/DvDif.h"
#include "dshow/filters/DvMux.h"
#include "fixtures/Tools.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <condition_variable>
#include <fstream>
#include <mutex>
#include <set>

using namespace scripted;

namespace {

// Builds interleaved stereo in which samples counts left/right pairs, so the vector holds twice
// that many values. The two channels differ in frequency and in height (12000 and 9000), so
// swapped channels do not compare equal.
std::vector<int16_t> Tone(int rate, size_t samples, double left, double right)
{
    std::vector<int16_t> pcm(samples * 2);
    for (size_t i = 0; i < samples; ++i) {
        pcm[2 * i] = int16_t(12000 * std::sin(2 * M_PI * left * double(i) / rate));
        pcm[2 * i + 1] = int16_t(9000 * std::sin(2 * M_PI * right * double(i) / rate));
    }
    return pcm;
}

// Cuts interleaved stereo into timed samples of chunk pairs. Both times are worked out from the
// position in the whole stream, not summed up, so rounding does not build up and each stop equals
// the next start. At 48000 Hz with chunks of 1000, the second sample runs from 208333 to 416666.
std::vector<Sample> PcmScript(const std::vector<int16_t>& pcm, int rate, size_t chunk)
{
    std::vector<Sample> script;
    for (size_t pos = 0; pos < pcm.size(); pos += chunk * 2) {
        // Here pos and n count 16-bit values, not pairs, and the last piece may be short: 15360
        // pairs in chunks of 1000 end with 360 pairs, which is n = 720 and 1440 bytes.
        const size_t n = std::min(chunk * 2, pcm.size() - pos);
        std::vector<BYTE> bytes(n * 2);
        std::memcpy(bytes.data(), &pcm[pos], bytes.size());
        script.push_back(Timed(std::move(bytes), REFERENCE_TIME(pos / 2) * UNITS / rate,
                               REFERENCE_TIME((pos + n) / 2) * UNITS / rate));
    }
    return script;
}

// The frames with their audio blocks emptied, so that only the muxer can fill them.
std::vector<dvtest::Frame> WithoutAudio(std::vector<dvtest::Frame> frames)
{
    // The list was taken by value, so the caller's frames stay as they are. Each 12000-byte
    // sequence has nine audio blocks of 80 bytes; the fill skips the 3-byte block ID and covers
    // the other 77, which leaves the frame's block structure readable.
    for (auto& f : frames)
        for (int s = 0; s < dvdif::Sequences(LONG(f.size())); ++s)
            for (int k = 0; k < 9; ++k)
                std::memset(&f[size_t(s * 12000 + dvdif::AudioBlockOffset(k) + 3)], 0xFF, 77);
    return frames;
}

// Adds up the count of each frame by its number, since a rate need not divide evenly into frames.
// Eight PAL frames at 48000 Hz give 8 * 1920 = 15360 pairs. Tests that compare whole streams need
// this exact length, with neither a shortfall nor a rest at the end.
size_t SamplesFor(int rate, bool pal, size_t frames)
{
    size_t total = 0;
    for (size_t n = 0; n < frames; ++n)
        total += size_t(dvdif::SamplesForFrame(rate, pal, LONGLONG(n)));
    return total;
}

// A script pin that counts the samples it delivered and holds back those from a given one until
// the test opens it.
class GatedPin : public ScriptPin {
public:
    // The gate is the number of fills let through before the pin blocks: 0 holds back the very
    // first, and a number above the count of calls never blocks.
    GatedPin(CSource* pFilter, HRESULT* phr, const CMediaType& mt, std::vector<Sample> script, LONG size, size_t gate,
             LONG buffers)
        : ScriptPin(pFilter, phr, mt, std::move(script), buffers, size), m_gate(gate)
    {
    }
    // Runs on the source's streaming thread. The lock is not held during the base class's fill, so
    // the test thread can open the gate or read the count meanwhile.
    HRESULT FillBuffer(IMediaSample* pSample) override
    {
        {
            std::unique_lock<std::mutex> lock(m_mutex);
            // With a gate of 2, the calls that find m_filled at 0 and 1 pass, and the third waits
            // until Open.
            m_changed.wait(lock, [&] { return m_open || m_filled < m_gate; });
        }
        const HRESULT hr = ScriptPin::FillBuffer(pSample);
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            // Counted whatever hr says, so the call that reports the end of the script counts too:
            // 12 frames come to 13. The count rises before the sample is delivered, so a count of
            // n + 1 shows that the delivery of sample n has returned.
            ++m_filled;
        }
        m_changed.notify_all();
        return hr;
    }
    // Opens the gate for good; nothing closes it again, so a second call, as from the destructor
    // of GatedMuxGraph after a test has opened it, changes nothing.
    void Open()
    {
        {
            std::lock_guard<std::mutex> lock(m_mutex);
            m_open = true;
        }
        m_changed.notify_all();
    }
    // True once count samples were filled, false when the time ran out first.
    bool WaitFilled(size_t count, std::chrono::milliseconds timeout)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // The condition is tested before any waiting, so a count already reached returns at once.
        // A test that expects false pays the whole timeout.
        return m_changed.wait_for(lock, timeout, [&] { return m_filled >= count; });
    }

private:
    std::mutex m_mutex;
    std::condition_variable m_changed;
    size_t m_gate;
    // Guarded by m_mutex, as is m_open: the streaming thread writes it and the test thread reads
    // it.
    size_t m_filled = 0;
    bool m_open = false;
};

class GatedSource : public CSource {
public:
    GatedSource(HRESULT* phr, const CMediaType& mt, std::vector<Sample> script, LONG size, size_t gate,
                LONG buffers = 4)
        : CSource("Gated source", nullptr, CLSID_ScriptSource)
    {
        // The pin registers itself with its CSource, which deletes it, so m_pin is a plain pointer
        // that lives as long as the filter.
        m_pin = new GatedPin(this, phr, mt, std::move(script), size, gate, buffers);
    }
    GatedPin* Pin() { return m_pin; }

private:
    GatedPin* m_pin;
};

// A graph with the muxer and a capturing sink, to which a test adds sources. The raw capture
// pointer stays valid because keep holds a reference for the life of the struct.
struct MuxGraph {
    Graph graph;
    CComPtr<IBaseFilter> mux;
    ScribblingRenderer* capture = nullptr;
    std::vector<CComPtr<IBaseFilter>> keep;

    MuxGraph()
    {
        HRESULT hr = S_OK;
        CoCreateInstance(CLSID_DVMux, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&mux));
        graph.Add(mux, "DV Mux");
        capture = new ScribblingRenderer(&hr);
        keep.emplace_back(capture);
        graph.Add(capture, "Out");
    }
    // Walks the input pins by index until there are no more and returns the first without a peer,
    // or null when all are taken. It has to be asked again after each connection, and the order of
    // connections decides which stream gets which pin.
    IPin* FreeInput()
    {
        for (int i = 0; IPin* p = PinOf(mux, PINDIR_INPUT, i); ++i) {
            CComPtr<IPin> peer;
            if (p->ConnectedTo(&peer) == VFW_E_NOT_CONNECTED)
                return p;
        }
        return nullptr;
    }
    HRESULT AddSource(const CMediaType& mt, std::vector<Sample> script, LONG size)
    {
        HRESULT hr = S_OK;
        auto* source = new ScriptSource(&hr, mt, std::move(script), 4, size);
        keep.emplace_back(source);
        // The source is already in keep and so is the sink, so the first source added is called
        // "Source 2"; the growing size keeps the names apart.
        graph.Add(source, ("Source " + std::to_string(keep.size())).c_str());
        return graph.Connect(source->Output(), FreeInput());
    }
    // Connects the output last, after the caller's sources are on the inputs, and plays to the
    // end. Its checks do not stop the test, so callers check the number of frames before they
    // index the result.
    std::vector<dvtest::Frame> Run()
    {
        EXPECT_EQ(graph.Connect(PinOf(mux, PINDIR_OUTPUT), capture->Input()), S_OK);
        EXPECT_EQ(graph.RunToEnd(), EC_COMPLETE);
        std::vector<dvtest::Frame> out;
        for (const Received& r : capture->Samples())
            out.push_back(r.data);
        return out;
    }
};

// Raw DV has no file header, so the frames are simply written one after another. The stream closes
// as the function returns, so the file is complete before another program is given its path.
std::filesystem::path WriteDv(const std::string& name, const std::vector<dvtest::Frame>& frames)
{
    auto path = fixtures::ScratchDir(name) / "out.dv";
    std::ofstream out(path, std::ios::binary);
    for (const auto& f : frames)
        out.write(reinterpret_cast<const char*>(f.data()), std::streamsize(f.size()));
    return path;
}

// The muxer fed by a gated video and a gated audio source, running; a failed check must not leave
// a source held back while the graph stops.
struct GatedMuxGraph {
    MuxGraph g;
    GatedSource* video = nullptr;
    GatedSource* audio = nullptr;

    GatedMuxGraph(const std::vector<dvtest::Frame>& frames, size_t videoGate, const std::vector<int16_t>& pcm,
                  size_t chunk, size_t audioGate, LONG videoBuffers = 4)
        : GatedMuxGraph(frames, videoGate, PcmScript(pcm, 48000, chunk), chunk, audioGate, videoBuffers)
    {
    }
    // audio: 48 kHz stereo samples of at most chunk samples each.
    GatedMuxGraph(const std::vector<dvtest::Frame>& frames, size_t videoGate, std::vector<Sample> audioScript,
                  size_t chunk, size_t audioGate, LONG videoBuffers = 4)
    {
        HRESULT hr = S_OK;
        // A PAL frame lasts 400000 units of 100 ns, which is 1/25 second, and takes 12 sequences
        // of 12000 bytes, hence 144000.
        video = new GatedSource(&hr, dvtest::DvVideoType(true), dvtest::FrameScript(frames, 400000), 144000,
                                videoGate, videoBuffers);
        // Each stereo pair of 16-bit samples takes 4 bytes, so a buffer holds one full chunk. The
        // audio source keeps the default of four buffers, whatever videoBuffers says.
        audio = new GatedSource(&hr, PcmType(2, 48000, 16), std::move(audioScript), LONG(4 * chunk), audioGate);
        g.keep.emplace_back(video);
        g.keep.emplace_back(audio);
        g.graph.Add(video, "Video");
        g.graph.Add(audio, "Audio");
    }
    // This body runs before the member g is destroyed, so a thread waiting in FillBuffer is let go
    // before the graph is torn down, also when an assertion left the test early.
    ~GatedMuxGraph()
    {
        video->Pin()->Open();
        audio->Pin()->Open();
    }
    // Connects video before audio, so the pictures get the first free input, and gives back the
    // first failure. Run may return S_FALSE while the graph is still changing state, so callers
    // test with SUCCEEDED and not for S_OK.
    HRESULT Run()
    {
        HRESULT hr = g.graph.Connect(video->Pin(), g.FreeInput());
        if (SUCCEEDED(hr))
            hr = g.graph.Connect(audio->Pin(), g.FreeInput());
        if (SUCCEEDED(hr))
            hr = g.graph.Connect(PinOf(g.mux, PINDIR_OUTPUT), g.capture->Input());
        return SUCCEEDED(hr) ? g.graph.control->Run() : hr;
    }
    // The event that ended the run (0 when none came in time).
    LONG WaitForEnd()
    {
        LONG code = 0;
        LONG_PTR p1, p2;
        // The ten seconds apply to each wait for an event, not to the whole run. Events other than
        // the two endings are freed and passed over.
        while (g.graph.events->GetEvent(&code, &p1, &p2, 10000) == S_OK) {
            g.graph.events->FreeEventParams(code, p1, p2);
            if (code == EC_COMPLETE || code == EC_ERRORABORT)
                return code;
        }
        return 0;
    }
};

struct RateCase {
    bool pal;
    int rate;
};

// Carries only the parameter. Its cases register under the prefix Rates/, which keeps them apart
// from the plain tests that use the same suite name.
class DvMuxGraph : public ::testing::TestWithParam<RateCase> {};

// The input frames have had their sound wiped, so whatever ffmpeg decodes was put there by the
// muxer. Sixteen-bit sound is stored without loss, so the result must equal the input value for
// value.
TEST_P(DvMuxGraph, FfmpegDecodesTheAudioThatWentIn)
{
    const RateCase c = GetParam();
    const size_t frames = 8;
    auto video = WithoutAudio(dvtest::ReadRawFrames(dvtest::RawDvClip(c.pal, int(frames))));
    ASSERT_EQ(video.size(), frames);
    const size_t samples = SamplesFor(c.rate, c.pal, frames);
    auto pcm = Tone(c.rate, samples, 440, 660);

    MuxGraph g;
    // An NTSC frame lasts 10000000 * 1001 / 30000 = 333666.7 units, rounded to 333667. The buffer
    // size is that of a PAL frame, and the smaller NTSC frame of 120000 bytes fits as well.
    ASSERT_EQ(g.AddSource(dvtest::DvVideoType(c.pal), dvtest::FrameScript(video, c.pal ? 400000 : 333667), 144000),
              S_OK);
    // Chunks that do not line up with frames.
    ASSERT_EQ(g.AddSource(PcmType(2, DWORD(c.rate), 16), PcmScript(pcm, c.rate, 1000), 4000), S_OK);
    auto out = g.Run();
    ASSERT_EQ(out.size(), frames);
    for (size_t i = 0; i < frames; ++i) {
        ASSERT_EQ(out[i].size(), video[i].size());
        EXPECT_EQ(dvtest::DifLayout(out[i]), dvtest::DifLayout(video[i]));
    }
    // The name holds both rate and system, as in dvmux-48000p and dvmux-48000n, so cases with the
    // same rate do not share a file.
    auto decoded = dvtest::FfmpegAudio(WriteDv("dvmux-" + std::to_string(c.rate) + (c.pal ? "p" : "n"), out));
    ASSERT_EQ(decoded.size(), pcm.size());
    EXPECT_EQ(decoded, pcm);
}

INSTANTIATE_TEST_SUITE_P(Rates, DvMuxGraph,
                         ::testing::Values(RateCase{true, 48000}, RateCase{true, 44100}, RateCase{true, 32000},
                                           RateCase{false, 48000}, RateCase{false, 32000}),
                         [](const auto& info) {
                             // Gives names such as Pal48000 and Ntsc32000; gtest wants them unique
                             // and made of letters, digits and underscores.
                             return std::string(info.param.pal ? "Pal" : "Ntsc") + std::to_string(info.param.rate);
                         });

TEST(DvMuxGraph, TwoStreamsBecomeFourChannelAudio)
{
    const size_t frames = 6;
    auto video = WithoutAudio(dvtest::ReadRawFrames(dvtest::RawDvClip(true, int(frames))));
    const size_t samples = SamplesFor(32000, true, frames);
    auto first = Tone(32000, samples, 440, 660);
    // Other frequencies than the first stream's, so that exchanged pairs would fail the comparison
    // below.
    auto second = Tone(32000, samples, 300, 900);

    MuxGraph g;
    ASSERT_EQ(g.AddSource(dvtest::DvVideoType(true), dvtest::FrameScript(video, 400000), 144000), S_OK);
    ASSERT_EQ(g.AddSource(PcmType(2, 32000, 16), PcmScript(first, 32000, 700), 2800), S_OK);
    // A second stream of another rate does not fit.
    {
        HRESULT hr = S_OK;
        auto* wrong = new ScriptSource(&hr, PcmType(2, 48000, 16), {}, 1, 64);
        CComPtr<IBaseFilter> wrongRef(wrong);
        g.graph.Add(wrong, "Wrong");
        EXPECT_NE(g.graph.Connect(wrong->Output(), g.FreeInput()), S_OK);
        // Taken out so that the run below does not include an unconnected source. wrongRef keeps
        // the object alive until the block ends.
        g.graph.builder->RemoveFilter(wrong);
    }
    // This also shows that the refused connection left the muxer ready to take a stream that does
    // fit.
    ASSERT_EQ(g.AddSource(PcmType(2, 32000, 16), PcmScript(second, 32000, 900), 3600), S_OK);
    auto out = g.Run();
    ASSERT_EQ(out.size(), frames);

    dvdif::AudioInfo info;
    ASSERT_TRUE(dvdif::ReadAudioInfo(out[0].data(), LONG(out[0].size()), 1, &info));
    EXPECT_TRUE(info.twelveBit);
    EXPECT_TRUE(info.fourChannel);
    // Back through the frames: both pairs within the 12-bit steps.
    size_t at = 0;
    double worst = 0;
    std::vector<int16_t> firstPair;
    for (const auto& f : out) {
        for (int pair = 0; pair < 2; ++pair) {
            ASSERT_TRUE(dvdif::ReadAudioInfo(f.data(), LONG(f.size()), pair, &info));
            std::vector<int16_t> back(size_t(info.samples) * 2);
            dvdif::DecodeAudio(f.data(), LONG(f.size()), pair, info, back.data());
            const auto& in = pair == 0 ? first : second;
            if (pair == 0)
                firstPair.insert(firstPair.end(), back.begin(), back.end());
            for (size_t i = 0; i < back.size(); ++i)
                worst = std::max(worst, std::abs(double(back[i]) - double(in[at * 2 + i])));
        }
        at += size_t(info.samples);
    }
    EXPECT_EQ(at, samples);
    // Twelve bits cannot hold each 16-bit value, so the sound is compared within a bound here,
    // where the 16-bit tests ask for equality.
    EXPECT_LE(worst, 64.0);

    const auto path = WriteDv("dvmux-4ch", out);
    auto r = fixtures::RunProgram({"ffprobe", "-v", "error", "-select_streams", "a", "-show_entries",
                                   "stream=sample_rate,channels", "-of", "csv=p=0", path.string()});
    // ffprobe prints a line per audio stream, so two lines of two channels mean two stereo streams
    // and not one with four channels.
    EXPECT_EQ(r.out, "32000,2\n32000,2\n");
    // ffmpeg reads the 12-bit samples as the splitter does.
    EXPECT_EQ(dvtest::FfmpegAudio(path), firstPair);

    // The splitter gives the two pairs on two pins.
    Graph split;
    HRESULT hr = S_OK;
    auto* source = new ScriptSource(&hr, dvtest::InterleavedType(out[0]), dvtest::FrameScript(out, 400000), 4, 144000);
    CComPtr<IBaseFilter> sourceRef(source);
    CComPtr<IBaseFilter> splitter;
    CoCreateInstance(CLSID_DVSplitter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&splitter));
    split.Add(source, "Source");
    split.Add(splitter, "DV Splitter");
    ASSERT_EQ(split.Connect(source->Output(), PinOf(splitter, PINDIR_INPUT)), S_OK);
    // Output 0 carries the pictures and stays unconnected here; the sound pairs follow as outputs
    // 1 and 2.
    ASSERT_NE(PinOf(splitter, PINDIR_OUTPUT, 2), nullptr);
    std::vector<CComPtr<IBaseFilter>> captures;
    std::vector<CaptureRenderer*> pairs;
    for (int pin = 1; pin <= 2; ++pin) {
        auto* capture = new CaptureRenderer(&hr);
        captures.emplace_back(capture);
        pairs.push_back(capture);
        split.Add(capture, pin == 1 ? "Pair 1" : "Pair 2");
        ASSERT_EQ(split.Connect(PinOf(splitter, PINDIR_OUTPUT, pin), capture->Input()), S_OK);
    }
    ASSERT_EQ(split.RunToEnd(), EC_COMPLETE);
    std::vector<int16_t> fromPin;
    for (const Received& r : pairs[0]->Samples()) {
        const auto* p = reinterpret_cast<const int16_t*>(r.data.data());
        // The samples are joined before they are compared, so it does not matter where the
        // splitter cuts the sound.
        fromPin.insert(fromPin.end(), p, p + r.data.size() / 2);
    }
    EXPECT_EQ(fromPin, firstPair);
    size_t secondBytes = 0;
    for (const Received& r : pairs[1]->Samples())
        secondBytes += r.data.size();
    // Only the length is compared for the second pair, 7680 pairs of 4 bytes or 30720 bytes; its
    // values were checked above through DecodeAudio.
    EXPECT_EQ(secondBytes, samples * 4);
}

TEST(DvMuxGraph, AudioConnectedAfterTheOutputReachesTheAviFile)
{
    // Type-2 video to a type-1 file as the conversion builds it: the muxer's output goes to the
    // AVI Mux before the audio comes to the muxer.
    const size_t frames = 8;
    auto video = WithoutAudio(dvtest::ReadRawFrames(dvtest::RawDvClip(true, int(frames))));
    auto pcm = Tone(48000, SamplesFor(48000, true, frames), 440, 660);
    auto path = fixtures::ScratchDir("dvmux-avi") / "out.avi";
    Graph g;
    HRESULT hr = S_OK;
    auto* videoSource = new ScriptSource(&hr, dvtest::DvVideoType(true), dvtest::FrameScript(video, 400000), 4, 144000);
    auto* audioSource = new ScriptSource(&hr, PcmType(2, 48000, 16), PcmScript(pcm, 48000, 1500), 4, 6000);
    CComPtr<IBaseFilter> v(videoSource), a(audioSource), mux, avi, writer;
    CoCreateInstance(CLSID_DVMux, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&mux));
    CoCreateInstance(CLSID_AviDest, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&avi));
    CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&writer));
    CComPtr<IFileSinkFilter2> sink;
    writer->QueryInterface(IID_PPV_ARGS(&sink));
    sink->SetFileName(path.string().c_str(), nullptr);
    // Without this mode, writing would go into a file left by an earlier run instead of replacing
    // it.
    sink->SetMode(AM_FILE_OVERWRITE);
    g.Add(videoSource, "Video");
    g.Add(audioSource, "Audio");
    g.Add(mux, "DV Mux");
    g.Add(avi, "AVI Mux");
    g.Add(writer, "Writer");
    ASSERT_EQ(g.Connect(videoSource->Output(), PinOf(mux, PINDIR_INPUT, 0)), S_OK);
    ASSERT_EQ(g.Connect(PinOf(mux, PINDIR_OUTPUT), PinOf(avi, PINDIR_INPUT)), S_OK);
    ASSERT_EQ(g.Connect(PinOf(avi, PINDIR_OUTPUT), PinOf(writer, PINDIR_INPUT)), S_OK);
    // This has to stay the last connection. The AVI Mux has by now accepted a type from a muxer
    // without sound, and the checks on the file show whether the sound that came later reached its
    // format.
    ASSERT_EQ(g.Connect(audioSource->Output(), PinOf(mux, PINDIR_INPUT, 1)), S_OK);
    ASSERT_EQ(g.RunToEnd(), EC_COMPLETE);
    // The graph is stopped before the file is read, so that the filters have finished with it and
    // closed it.
    g.control->Stop();

    dvtest::AviFile file;
    ASSERT_TRUE(dvtest::ReadAvi(path, &file));
    // A type-1 file keeps pictures and sound in a single interleaved stream; a second stream would
    // mean type 2.
    ASSERT_EQ(file.streams.size(), 1u);
    ASSERT_EQ(file.streams[0].format.size(), sizeof(DVINFO));
    DVINFO info;
    std::memcpy(&info, file.streams[0].format.data(), sizeof(info));
    EXPECT_NE(dvdif::AudioMode(info.dwDVAAuxSrc), 0x0F);
    EXPECT_EQ(dvtest::FfmpegAudio(path), pcm);
}

// The 75 frames last 3 seconds, so the sound is 144000 pairs in 144 chunks. Unless the muxer holds
// the audio thread back, all of them would be taken while the video stands still.
TEST(DvMuxGraph, AudioOnItsOwnThreadWaitsForStalledVideo)
{
    const size_t frames = 75;
    auto video = WithoutAudio(dvtest::ReadRawFrames(dvtest::RawDvClip(true, int(frames))));
    ASSERT_EQ(video.size(), frames);
    const size_t samples = SamplesFor(48000, true, frames);
    auto pcm = Tone(48000, samples, 440, 660);
    const size_t chunk = 1000;

    GatedMuxGraph m(video, 2, pcm, chunk, 0);
    ASSERT_TRUE(SUCCEEDED(m.Run()));

    // The video stops after two frames, then the audio starts: it comes to about a second ahead
    // of the video, and stays there.
    ASSERT_TRUE(m.video->Pin()->WaitFilled(2, std::chrono::seconds(10)));
    m.audio->Pin()->Open();
    // Forty chunks are 0.83 seconds of sound and a hundred are 2.08, while the video stands at
    // 0.08. The two checks bracket the lead: the muxer must accept a fair amount ahead, yet block
    // before two seconds.
    EXPECT_TRUE(m.audio->Pin()->WaitFilled(40, std::chrono::seconds(10)));
    EXPECT_FALSE(m.audio->Pin()->WaitFilled(100, std::chrono::seconds(1)));

    // Once the video moves again the blocked audio must follow, and the exact comparison at the
    // end shows that the stall lost and repeated nothing.
    m.video->Pin()->Open();
    EXPECT_EQ(m.WaitForEnd(), EC_COMPLETE);
    std::vector<dvtest::Frame> out;
    for (const Received& r : m.g.capture->Samples())
        out.push_back(r.data);
    ASSERT_EQ(out.size(), frames);
    EXPECT_EQ(dvtest::FfmpegAudio(WriteDv("dvmux-stalled-video", out)), pcm);
}

// A frame whose audio has come goes out straight from its sample; one that waits for its audio is
// kept and goes out later. Both ways give the same bytes, times and media times.
TEST(DvMuxGraph, FramesSentAtOnceAndFramesThatWaitedAreTheSame)
{
    const size_t frames = 12;
    auto video = WithoutAudio(dvtest::ReadRawFrames(dvtest::RawDvClip(true, int(frames))));
    ASSERT_EQ(video.size(), frames);
    auto pcm = Tone(48000, SamplesFor(48000, true, frames), 440, 660);
    std::vector<Received> runs[2];
    for (const bool audioFirst : {true, false}) {
        // The stream that goes first gets a gate it never reaches: 1000 against 25 audio calls, or
        // 13 against the 13 calls for 12 frames and the end. The other gets 0 and waits for Open.
        GatedMuxGraph m(video, audioFirst ? 0 : frames + 1, pcm, 1000, audioFirst ? 1000 : 0);
        ASSERT_TRUE(SUCCEEDED(m.Run()));
        // All of one stream has been taken before the other starts (the end counts as a sample).
        GatedPin* first = audioFirst ? m.audio->Pin() : m.video->Pin();
        // 23040 pairs make (23040 + 999) / 1000 = 24 chunks, and the end makes 25. Twelve frames
        // can get through the video source's four buffers only if the muxer does not keep the
        // samples of waiting frames.
        ASSERT_TRUE(first->WaitFilled(audioFirst ? (pcm.size() / 2 + 999) / 1000 + 1 : frames + 1,
                                      std::chrono::seconds(10)));
        // Checked for the pictures-first run only: without sound, no frame may have gone out yet.
        EXPECT_TRUE(m.g.capture->Samples().empty() || audioFirst);
        (audioFirst ? m.video : m.audio)->Pin()->Open();
        EXPECT_EQ(m.WaitForEnd(), EC_COMPLETE);
        runs[audioFirst ? 0 : 1] = m.g.capture->Samples();
    }
    ASSERT_EQ(runs[0].size(), frames);
    ASSERT_EQ(runs[1].size(), frames);
    for (size_t i = 0; i < frames; ++i) {
        // Comparing inside EXPECT_TRUE keeps a failure from printing two whole frames; the index
        // tells which one differs.
        EXPECT_TRUE(runs[0][i].data == runs[1][i].data) << i;
        EXPECT_EQ(runs[0][i].start, runs[1][i].start) << i;
        EXPECT_EQ(runs[0][i].stop, runs[1][i].stop) << i;
        EXPECT_EQ(runs[0][i].mediaStart, runs[1][i].mediaStart) << i;
    }
    std::vector<dvtest::Frame> out;
    for (const Received& r : runs[0])
        out.push_back(r.data);
    // One run is enough to decode, since the frames of both were just found equal.
    EXPECT_EQ(dvtest::FfmpegAudio(WriteDv("dvmux-straight", out)), pcm);
}

// Frames that carry their own sound, with sample counts of their own, at 48 kHz and then at
// 32 kHz, and that very sound as the stream (its type changing with the rate): each frame goes byte
// for byte as it came, whether all the sound or all the pictures came first.
TEST(DvMuxGraph, FramesWhoseSoundTheStreamRepeatsGoAsTheyCameWhicheverStreamIsAhead)
{
    const size_t frames = 8;
    auto video = dvtest::ReadRawFrames(dvtest::RawDvClip(true, int(frames)));
    ASSERT_EQ(video.size(), frames);
    std::vector<int16_t> pcm[2];
    for (size_t n = 0; n < frames; ++n) {
        // The first four frames get 1900 to 1903 pairs at 48000 Hz, the last four 1274 to 1277 at
        // 32000 Hz. A muxer that spread the sound by its own count would change these frames.
        const bool second = n >= frames / 2;
        const int rate = second ? 32000 : 48000;
        // Counts the even spread would not give (1,920 and 1,280).
        const int samples = (second ? 1270 : 1900) + int(n);
        // The left tone rises by 50 Hz per frame, so sound that ended up in a neighbouring frame
        // would show.
        const auto tone = Tone(rate, size_t(samples), 300 + 50 * double(n), 500);
        const int16_t* stereo[2] = {tone.data(), nullptr};
        // Writes the tone into the frame itself, and the next line adds the same values to the
        // stream, so frame and stream carry identical sound.
        dvdif::WriteAudio(video[n].data(), LONG(video[n].size()), rate, 1, stereo, samples);
        pcm[second].insert(pcm[second].end(), tone.begin(), tone.end());
    }
    std::vector<Sample> script = PcmScript(pcm[0], 48000, 1000);
    auto later = PcmScript(pcm[1], 32000, 1000);
    // A type on a sample announces a format change from that sample on, so only the first one at
    // the new rate needs it. The two halves were cut separately, so no sample mixes both rates.
    later.front().type = PcmType(2, 32000, 16);
    script.insert(script.end(), later.begin(), later.end());

    std::vector<Received> runs[2];
    for (const bool audioFirst : {true, false}) {
        SCOPED_TRACE(audioFirst ? "sound first" : "pictures first");
        const size_t samples = script.size();
        // The script is copied for each run. It has 8 samples for the 7606 pairs of the first half
        // and 6 for the 5102 of the second, so the wait below is for 15 calls.
        GatedMuxGraph m(video, audioFirst ? 0 : frames + 1, script, 1000, audioFirst ? samples + 1 : 0);
        ASSERT_TRUE(SUCCEEDED(m.Run()));
        GatedPin* first = audioFirst ? m.audio->Pin() : m.video->Pin();
        ASSERT_TRUE(first->WaitFilled(audioFirst ? samples + 1 : frames + 1, std::chrono::seconds(10)));
        (audioFirst ? m.video : m.audio)->Pin()->Open();
        EXPECT_EQ(m.WaitForEnd(), EC_COMPLETE);
        runs[audioFirst ? 0 : 1] = m.g.capture->Samples();
        ASSERT_EQ(runs[audioFirst ? 0 : 1].size(), frames);
        for (size_t i = 0; i < frames; ++i)
            EXPECT_TRUE(runs[audioFirst ? 0 : 1][i].data == video[i]) << "frame " << i;
    }
    for (size_t i = 0; i < frames; ++i)
        EXPECT_TRUE(runs[0][i].data == runs[1][i].data) << i;
}

// A frame whose audio has come is written in its input's memory and lent on when that memory is
// writable and has buffers to spare, and copied otherwise: the same bytes, times and sound either way.
TEST(DvMuxGraph, AFrameIsLentFromAWritableInputWithBuffersToSpareAndEqualsTheCopy)
{
    const size_t frames = 12;
    auto video = WithoutAudio(dvtest::ReadRawFrames(dvtest::RawDvClip(true, int(frames))));
    ASSERT_EQ(video.size(), frames);
    auto pcm = Tone(48000, SamplesFor(48000, true, frames), 440, 660);
    // Places are buffer addresses: those the sink was given, and those that the video input's
    // allocator owns.
    struct Run {
        std::vector<Received> samples;
        std::set<const BYTE*> places;
        std::set<const BYTE*> inputPlaces;
    };
    Run runs[2];
    const LONG buffers[2] = {6, 4};  // 4: what the output holds would starve the source
    for (int r = 0; r < 2; ++r) {
        // The video is held until all the sound is in, so that no frame has to wait for its sound;
        // this test is about frames that can go out at once.
        GatedMuxGraph m(video, 0, pcm, 1000, 1000, buffers[r]);
        ASSERT_TRUE(SUCCEEDED(m.Run()));
        ASSERT_TRUE(m.audio->Pin()->WaitFilled((pcm.size() / 2 + 999) / 1000 + 1, std::chrono::seconds(10)));
        m.video->Pin()->Open();
        EXPECT_EQ(m.WaitForEnd(), EC_COMPLETE);
        m.g.graph.control->Stop();
        runs[r].samples = m.g.capture->Samples();
        runs[r].places = m.g.capture->Places();
        // The source's allocator keeps its memory while stopped: its buffers are where they were.
        CComPtr<IMemInputPin> input;
        // The muxer's first input took the video, and its allocator is the one agreed with the
        // source, so its buffers are where the source wrote the frames.
        PinOf(m.g.mux, PINDIR_INPUT, 0)->QueryInterface(IID_PPV_ARGS(&input));
        CComPtr<IMemAllocator> allocator;
        ASSERT_EQ(input->GetAllocator(&allocator), S_OK);
        ASSERT_EQ(allocator->Commit(), S_OK);
        std::vector<CComPtr<IMediaSample>> all(static_cast<size_t>(buffers[r]));
        for (auto& sample : all) {
            // All buffers are held at the same time, since one given back could be handed out
            // again and another missed. AM_GBF_NOWAIT turns a missing buffer into a failed check
            // instead of a hang.
            EXPECT_EQ(allocator->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT), S_OK);
            BYTE* p = nullptr;
            if (sample && SUCCEEDED(sample->GetPointer(&p)))
                runs[r].inputPlaces.insert(p);
        }
        // The buffers go back before Decommit, which can finish only when none is still out.
        all.clear();
        allocator->Decommit();
    }
    // Addresses are compared only within one run, since each run has an allocator of its own and
    // memory may be used again.
    for (const BYTE* p : runs[0].places)
        EXPECT_TRUE(runs[0].inputPlaces.count(p)) << "a frame not in the input's memory";
    for (const BYTE* p : runs[1].places)
        EXPECT_FALSE(runs[1].inputPlaces.count(p)) << "a frame in a short input's memory";
    ASSERT_EQ(runs[0].samples.size(), frames);
    ASSERT_EQ(runs[1].samples.size(), frames);
    for (size_t i = 0; i < frames; ++i) {
        EXPECT_TRUE(runs[0].samples[i].data == runs[1].samples[i].data) << i;
        EXPECT_EQ(runs[0].samples[i].start, runs[1].samples[i].start) << i;
        EXPECT_EQ(runs[0].samples[i].stop, runs[1].samples[i].stop) << i;
        EXPECT_EQ(runs[0].samples[i].mediaStart, runs[1].samples[i].mediaStart) << i;
        EXPECT_EQ(runs[0].samples[i].syncPoint, runs[1].samples[i].syncPoint) << i;
        EXPECT_EQ(runs[0].samples[i].discontinuity, runs[1].samples[i].discontinuity) << i;
    }
    std::vector<dvtest::Frame> out;
    for (const Received& r : runs[0].samples)
        out.push_back(r.data);
    EXPECT_EQ(dvtest::FfmpegAudio(WriteDv("dvmux-lent", out)), pcm);
}

// The splitter delivers pictures and sound from the same thread, so a muxer that blocked one input
// until the other had caught up would never see the rest, and the run would not complete.
TEST(DvMuxGraph, VideoAndAudioFromOneThread)
{
    // Raw DV through the splitter, whose outputs the muxer takes back together.
    auto clip = dvtest::RawDvClip(true, 10);
    auto frames = dvtest::ReadRawFrames(clip);
    MuxGraph g;
    HRESULT hr = S_OK;
    // Built by hand because AddSource would connect it to the muxer, and this source feeds the
    // splitter.
    auto* source = new ScriptSource(&hr, dvtest::InterleavedType(frames[0]), dvtest::FrameScript(frames, 400000), 4,
                                    144000);
    g.keep.emplace_back(source);
    g.graph.Add(source, "Source");
    CComPtr<IBaseFilter> splitter;
    CoCreateInstance(CLSID_DVSplitter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&splitter));
    g.graph.Add(splitter, "DV Splitter");
    ASSERT_EQ(g.graph.Connect(source->Output(), PinOf(splitter, PINDIR_INPUT)), S_OK);
    ASSERT_EQ(g.graph.Connect(PinOf(splitter, PINDIR_OUTPUT, 0), g.FreeInput()), S_OK);
    ASSERT_EQ(g.graph.Connect(PinOf(splitter, PINDIR_OUTPUT, 1), g.FreeInput()), S_OK);
    auto out = g.Run();
    ASSERT_EQ(out.size(), frames.size());
    // These frames kept their own sound, so the clip as ffmpeg decodes it is the measure for what
    // comes back after splitting and muxing.
    EXPECT_EQ(dvtest::FfmpegAudio(WriteDv("dvmux-splitter", out)), dvtest::FfmpegAudio(clip));
}

}  // namespace
