// The WAV writer through the file writer, judged by its bytes and by ffprobe.

#include "core/graph/WavDestFilter.h"
#include "dshow/testsupport/ScriptedFilters.h"
#include "fixtures/FileContents.h"
#include "fixtures/Tools.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace scripted;

namespace {

std::vector<BYTE> ReadFile(const std::filesystem::path& path)
{
    return fixtures::FileContents<std::vector<BYTE>>(path);
}

// Reads four bytes, low byte first: 00 EE 02 00 gives 192000. The top byte is cast before the
// shift so it cannot run into the sign bit of int. Nothing here checks the range, so the caller
// must know that at + 3 lies inside b.
DWORD Dword(const std::vector<BYTE>& b, size_t at)
{
    return b[at] | (b[at + 1] << 8) | (b[at + 2] << 16) | (static_cast<DWORD>(b[at + 3]) << 24);
}

// Puts a scripted source, the WAV filter and the file writer into one graph; a test then calls
// Connect and runs g. source and wav are plain pointers, so they are used only while the WavGraph
// lives.
struct WavGraph {
    Graph g;
    HRESULT hr = S_OK;
    ScriptSource* source;
    CWavDestFilter* wav;
    CComPtr<IBaseFilter> writer;

    // The checks are EXPECTs because ASSERT cannot be used in a constructor, so the body goes on
    // after a failed one.
    WavGraph(const CMediaType& type, std::vector<Sample> script, const std::string& path)
    {
        source = new ScriptSource(&hr, type, std::move(script), 2, 19200);
        wav = new CWavDestFilter(nullptr, &hr);
        EXPECT_EQ(S_OK, CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&writer)));
        CComPtr<IFileSinkFilter2> sink;
        writer->QueryInterface(IID_PPV_ARGS(&sink));
        EXPECT_EQ(S_OK, sink->SetFileName(path.c_str(), nullptr));
        EXPECT_EQ(S_OK, sink->SetMode(AM_FILE_OVERWRITE));
        g.Add(source, "Source");
        g.Add(wav, "Wav Dest");
        g.Add(writer, path.c_str());
    }
    HRESULT Connect()
    {
        HRESULT r = g.Connect(source->Output(), PinOf(wav, PINDIR_INPUT));
        if (FAILED(r))
            return r;
        return g.Connect(PinOf(wav, PINDIR_OUTPUT), PinOf(writer, PINDIR_INPUT));
    }
};

std::vector<Sample> OneSecondOfTone()
{
    // 1 s of 48 kHz 16-bit stereo in ten samples, with times in 100 ns.
    std::vector<Sample> script;
    for (int i = 0; i < 10; ++i) {
        std::vector<BYTE> data(19200);
        for (size_t j = 0; j < data.size(); j += 2) {
            // Each 19200-byte sample is 4800 frames of 4 bytes, or 0.1 s. Both channels get the
            // same ramp from -15000 to 14700, repeating every 100 frames: frame 1 (j = 4 and 6)
            // gives -14700.
            short v = static_cast<short>(((j / 4) % 100) * 300 - 15000);
            data[j] = static_cast<BYTE>(v & 0xFF);
            data[j + 1] = static_cast<BYTE>((v >> 8) & 0xFF);
        }
        script.push_back(Timed(std::move(data), i * 1000000LL, (i + 1) * 1000000LL));
    }
    return script;
}

}  // namespace

TEST(WavDestFilterGraph, WritesAWavFileThatFfprobeReads)
{
    auto dir = fixtures::ScratchDir("wavdest");
    auto path = (dir / "tone.wav").string();
    {
        // The inner block destroys the graph before the file is read back, so the filter's byte
        // count has to be read inside it.
        WavGraph w(PcmType(2, 48000, 16), OneSecondOfTone(), path);
        ASSERT_EQ(S_OK, w.Connect());
        ASSERT_EQ(EC_COMPLETE, w.g.RunToEnd());
        EXPECT_EQ(192000u, w.wav->m_cbWavData);
        ASSERT_EQ(S_OK, w.g.control->Stop());
    }
    std::vector<BYTE> bytes = ReadFile(path);
    // An 18-byte format block: a 46-byte header, RIFF size = data + 38.
    ASSERT_EQ(46u + 192000u, bytes.size());
    EXPECT_EQ(0, std::memcmp(bytes.data(), "RIFF", 4));
    // The RIFF size leaves out the first 8 bytes of the file, hence 46 - 8 = 38. The format block
    // starts at 20 and ends at 38, where "data" follows with its size at 42.
    EXPECT_EQ(192000u + 38u, Dword(bytes, 4));
    EXPECT_EQ(0, std::memcmp(bytes.data() + 8, "WAVEfmt ", 8));
    EXPECT_EQ(18u, Dword(bytes, 16));
    EXPECT_EQ(0, std::memcmp(bytes.data() + 38, "data", 4));
    EXPECT_EQ(192000u, Dword(bytes, 42));

    // The byte checks have already run here, so they count on a machine without ffprobe too.
    if (!fixtures::HaveProgram("ffprobe"))
        GTEST_SKIP() << "ffprobe not installed";
    auto probe = fixtures::RunProgram({"ffprobe", "-v", "error", "-show_entries", "stream=sample_rate,channels,duration",
                                       "-of", "default=noprint_wrappers=1", path});
    ASSERT_EQ(0, probe.exitCode) << probe.err;
    EXPECT_NE(std::string::npos, probe.out.find("sample_rate=48000"));
    EXPECT_NE(std::string::npos, probe.out.find("channels=2"));
    EXPECT_NE(std::string::npos, probe.out.find("duration=1.000000"));
}

TEST(WavDestFilterGraph, AWriteThatFailsIsNotCounted)
{
    // Every write to /dev/full fails for want of space.
    WavGraph w(PcmType(2, 48000, 16), OneSecondOfTone(), "/dev/full");
    ASSERT_EQ(S_OK, w.Connect());
    EXPECT_EQ(EC_ERRORABORT, w.g.RunToEnd());
    // Stopping waits for the sample in flight.
    w.g.control->Stop();
    EXPECT_EQ(0u, w.wav->m_cbWavData);
}

TEST(WavDestFilter, AcceptedTagDecidesWhichInputsConnect)
{
    HRESULT hr = S_OK;
    CComPtr<IBaseFilter> hold(new CWavDestFilter(nullptr, &hr));
    auto* wav = static_cast<CWavDestFilter*>(hold.p);
    EXPECT_EQ(WAVE_FORMAT_PCM, wav->m_wAcceptedTag);

    CMediaType pcm = PcmType(2, 48000, 16);
    EXPECT_EQ(S_OK, wav->CheckInputType(&pcm));

    CMediaType extensible;
    extensible.SetType(&MEDIATYPE_Audio);
    extensible.SetSubtype(&MEDIASUBTYPE_PCM);
    extensible.SetFormatType(&FORMAT_WaveFormatEx);
    WAVEFORMATEXTENSIBLE wfxe{};
    wfxe.Format.wFormatTag = WAVE_FORMAT_EXTENSIBLE;
    // 22 is the number of bytes the extensible structure has beyond the 18 of WAVEFORMATEX.
    wfxe.Format.cbSize = 22;
    wfxe.SubFormat = KSDATAFORMAT_SUBTYPE_PCM;
    extensible.SetFormat(reinterpret_cast<BYTE*>(&wfxe), sizeof(wfxe));
    EXPECT_EQ(S_OK, wav->CheckInputType(&extensible));
    wfxe.SubFormat = KSDATAFORMAT_SUBTYPE_IEEE_FLOAT;
    extensible.SetFormat(reinterpret_cast<BYTE*>(&wfxe), sizeof(wfxe));
    // A refused type gives S_FALSE, which is a success code, so a caller must compare with S_OK
    // rather than use FAILED.
    EXPECT_EQ(S_FALSE, wav->CheckInputType(&extensible));

    CMediaType mpeg = PcmType(2, 48000, 16, WAVE_FORMAT_MPEG);
    EXPECT_EQ(S_FALSE, wav->CheckInputType(&mpeg));
    wav->m_wAcceptedTag = WAVE_FORMAT_MPEG;
    EXPECT_EQ(S_OK, wav->CheckInputType(&mpeg));
    // An extensible format is judged by its SubFormat: the accepted tag that let the plain MPEG
    // type in lets this one in as well.
    wfxe.SubFormat = KSDATAFORMAT_SUBTYPE_MPEG;
    extensible.SetFormat(reinterpret_cast<BYTE*>(&wfxe), sizeof(wfxe));
    EXPECT_EQ(S_OK, wav->CheckInputType(&extensible));
    // Tag 0 accepts any format tag, here 0x1234, but the format type must still be a wave format,
    // as the last check shows.
    wav->m_wAcceptedTag = 0;
    CMediaType anything = PcmType(6, 48000, 24, 0x1234);
    EXPECT_EQ(S_OK, wav->CheckInputType(&anything));
    anything.SetFormatType(&FORMAT_None);
    EXPECT_EQ(S_FALSE, wav->CheckInputType(&anything));
}

TEST(WavDestFilter, OffersOneStreamTypeAndNeedsAConnectedWriterToStop)
{
    HRESULT hr = S_OK;
    CComPtr<IBaseFilter> hold(new CWavDestFilter(nullptr, &hr));
    auto* wav = static_cast<CWavDestFilter*>(hold.p);
    CMediaType mt;
    EXPECT_EQ(S_OK, wav->GetMediaType(0, &mt));
    EXPECT_EQ(MEDIATYPE_Stream, *mt.Type());
    EXPECT_EQ(MEDIASUBTYPE_WAVE, *mt.Subtype());
    EXPECT_EQ(VFW_S_NO_MORE_ITEMS, wav->GetMediaType(1, &mt));
    EXPECT_EQ(E_POINTER, wav->GetMediaType(0, nullptr));
    // No pin is connected in this test, and StopStreaming and DecideBufferSize must each answer
    // that with a failure code of their own.
    EXPECT_EQ(E_FAIL, wav->StopStreaming());
    CComPtr<IMemAllocator> allocator;
    CreateMemoryAllocator(&allocator);
    ALLOCATOR_PROPERTIES props{};
    EXPECT_EQ(E_UNEXPECTED, wav->DecideBufferSize(allocator, &props));
    // Pins "In" and "Out".
    CComPtr<IPin> in, out;
    EXPECT_EQ(S_OK, hold->FindPin("In", &in));
    EXPECT_EQ(S_OK, hold->FindPin("Out", &out));
}
