// The AVI Mux writing type-1 and type-2 DV AVI files through the file writer, with and without
// OpenDML extents, as ffprobe and mediainfo read them.

#include "dshow/testsupport/DvTestFiles.h"

#include "com/ComPtr.h"
#include "com/OleAuto.h"
#include "dshow/filters/AviMux.h"
#include "dshow/filters/DvDif.h"
#include "fixtures/FileContents.h"
#include "fixtures/Tools.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>
#include <sstream>

using namespace scripted;

namespace {

// One graph around the mux, with a file writer unless toFile is false. The calls follow an order:
// add the sources, connect the mux's output, run, stop. mux is a plain pointer that muxRef keeps
// alive.
struct AviGraph {
    Graph graph;
    CAviMuxFilter* mux = nullptr;
    CComPtr<IBaseFilter> muxRef;
    CComPtr<IBaseFilter> writer;
    std::vector<CComPtr<IBaseFilter>> sources;

    explicit AviGraph(const std::filesystem::path& output, LONGLONG riffLimit = 0, bool toFile = true)
    {
        HRESULT hr = S_OK;
        mux = new CAviMuxFilter(nullptr, &hr);
        muxRef = mux;
        // Zero leaves the mux's own limit in place, so only the OpenDML cases force small RIFFs.
        if (riffLimit)
            mux->SetRiffSizeLimit(riffLimit);
        graph.Add(mux, "AVI Mux");
        if (!toFile)
            return;
        CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&writer));
        CComPtr<IFileSinkFilter2> sink;
        writer->QueryInterface(IID_PPV_ARGS(&sink));
        sink->SetFileName(output.string().c_str(), nullptr);
        sink->SetMode(AM_FILE_OVERWRITE);
        graph.Add(writer, output.string().c_str());
    }
    HRESULT AddSource(const CMediaType& mt, std::vector<Sample> script, LONG bufferSize)
    {
        HRESULT hr = S_OK;
        auto* source = new ScriptSource(&hr, mt, std::move(script), 4, bufferSize);
        sources.emplace_back(source);
        graph.Add(source, ("Source " + std::to_string(sources.size())).c_str());
        // The mux's first free input.
        IPin* free = nullptr;
        // The search ends at the first unconnected input or when PinOf gives no more pins. Sources
        // therefore take inputs in the order they are added, and the tests rely on that when they
        // expect video in stream 0 and sound in stream 1.
        for (int i = 0; IPin* p = PinOf(mux, PINDIR_INPUT, i); ++i) {
            CComPtr<IPin> peer;
            if (p->ConnectedTo(&peer) == VFW_E_NOT_CONNECTED) {
                free = p;
                break;
            }
        }
        return graph.Connect(source->Output(), free);
    }
    HRESULT ConnectWriter() { return graph.Connect(PinOf(mux, PINDIR_OUTPUT), PinOf(writer, PINDIR_INPUT)); }
};

// Cuts interleaved stereo into timed chunks. samplesPerChunk counts samples per channel, while pos
// and n count single 16-bit values, hence the factors of two: 480 samples are 960 values and 1920
// bytes. The last chunk is shorter when the sound does not divide evenly.
std::vector<Sample> AudioScript(const std::vector<int16_t>& pcm, size_t samplesPerChunk)
{
    std::vector<Sample> script;
    // Integer division gives 208 units of 100 ns, so a chunk of 1920 samples spans 399360 units, a
    // little less than a picture's 400000.
    const REFERENCE_TIME perSample = UNITS / 48000;
    for (size_t pos = 0; pos < pcm.size(); pos += samplesPerChunk * 2) {
        const size_t n = std::min(samplesPerChunk * 2, pcm.size() - pos);
        std::vector<BYTE> bytes(n * 2);
        std::memcpy(bytes.data(), &pcm[pos], bytes.size());
        script.push_back(Timed(std::move(bytes), REFERENCE_TIME(pos / 2) * perSample,
                               REFERENCE_TIME((pos + n) / 2) * perSample));
    }
    return script;
}

// With -count_frames ffprobe decodes the streams, so nb_read_frames is what could really be read
// and not a number taken from a header. Each value comes out as a key=value line, which the tests
// search for.
std::string Probe(const std::filesystem::path& path, const std::string& entries)
{
    auto r = fixtures::RunProgram({"ffprobe", "-v", "error", "-count_frames", "-show_entries", entries, "-of",
                                   "default=noprint_wrappers=1", path.string()});
    return r.out;
}

std::string MediaInfo(const std::filesystem::path& path, const std::string& inform)
{
    auto r = fixtures::RunProgram({"mediainfo", "--Inform=" + inform, path.string()});
    // The line end goes, so that callers can compare the whole answer with a plain string.
    while (!r.out.empty() && (r.out.back() == '\n' || r.out.back() == '\r'))
        r.out.pop_back();
    return r.out;
}

// A layout to write. Type 1 feeds the mux one interleaved DV stream; type 2 feeds it DV video and
// separate PCM sound. The name becomes part of both the test's name and its scratch directory, so
// it has to be unique.
struct Case {
    const char* name;
    bool type1;
    LONGLONG riffLimit;  // 0: one RIFF
};

class AviMuxGraph : public ::testing::TestWithParam<Case> {};

TEST_P(AviMuxGraph, WritesDvAviThatFfprobeAndMediaInfoRead)
{
    const Case c = GetParam();
    const int frames = 20;
    auto clip = dvtest::RawDvClip(true, frames);
    ASSERT_FALSE(clip.empty());
    auto dv = dvtest::ReadRawFrames(clip);
    ASSERT_EQ(dv.size(), size_t(frames));
    auto out = fixtures::ScratchDir(std::string("avimux-") + c.name) / "out.avi";

    AviGraph g(out, c.riffLimit);
    if (c.type1) {
        ASSERT_EQ(g.AddSource(dvtest::InterleavedType(dv[0]), dvtest::FrameScript(dv, 400000), 144000), S_OK);
    } else {
        ASSERT_EQ(g.AddSource(dvtest::DvVideoType(true), dvtest::FrameScript(dv, 400000), 144000), S_OK);
        auto pcm = dvtest::FfmpegAudio(clip);
        // A chunk of 1920 samples at 48 kHz lasts 40 ms, as long as one picture, and takes 1920 *
        // 4 = 7680 bytes of stereo 16-bit sound, which is the buffer size given.
        ASSERT_EQ(g.AddSource(PcmType(2, 48000, 16), AudioScript(pcm, 1920), 1920 * 4), S_OK);
    }
    ASSERT_EQ(g.ConnectWriter(), S_OK);
    ASSERT_EQ(g.graph.RunToEnd(), EC_COMPLETE);
    g.graph.control->Stop();

    dvtest::AviFile avi;
    ASSERT_TRUE(dvtest::ReadAvi(out, &avi));
    ASSERT_EQ(avi.streams.size(), c.type1 ? 1u : 2u);
    EXPECT_EQ(avi.streams[0].type, c.type1 ? 0x73766169u : 0x73646976u);  // 'iavs' / 'vids'
    EXPECT_EQ(avi.streams[0].length, DWORD(frames));
    EXPECT_EQ(avi.streams[0].chunkSizes.size(), size_t(frames));
    // The index has to reach each frame's chunk, including those in later RIFFs. The super index,
    // the dmlh header and idx1 are expected in all four cases, even where the file is a single
    // RIFF.
    EXPECT_EQ(avi.streams[0].indexedChunks, DWORD(frames));
    EXPECT_TRUE(avi.streams[0].superIndex);
    EXPECT_TRUE(avi.dmlh);
    EXPECT_EQ(avi.dmlhFrames, DWORD(frames));
    EXPECT_TRUE(avi.idx1);
    EXPECT_EQ(avi.strfOffset, 164u);
    // The frames alone are 20 * 144000 = 2880000 bytes, so a limit of 600000 has to spread them
    // over several RIFFs.
    if (c.riffLimit)
        EXPECT_GT(avi.riffs, 2);
    else
        EXPECT_EQ(avi.riffs, 1);
    // The chunks must hold the source's frames byte for byte and in the same order.
    EXPECT_EQ(dvtest::StreamChunks(avi.streams[0]), dv);

    const std::string probe = Probe(out, "stream=codec_type,codec_name,nb_read_frames:format=duration");
    EXPECT_NE(probe.find("codec_name=dvvideo"), std::string::npos) << probe;
    // This holds for type 1 too, although the file has one stream: ffprobe takes the sound out of
    // the DV frames themselves.
    EXPECT_NE(probe.find("codec_name=pcm_s16le"), std::string::npos) << probe;
    EXPECT_NE(probe.find("nb_read_frames=" + std::to_string(frames)), std::string::npos) << probe;
    // 20 pictures of 400000 units of 100 ns last 0.8 s, which mediainfo gives below as 800 ms.
    EXPECT_NE(probe.find("duration=0.8"), std::string::npos) << probe;

    EXPECT_EQ(MediaInfo(out, "General;%Format%|%VideoCount%|%AudioCount%"), "AVI|1|1");
    EXPECT_EQ(MediaInfo(out, "Video;%Format%|%FrameCount%|%Width%x%Height%"), "DV|20|720x576");
    EXPECT_EQ(MediaInfo(out, "General;%Duration%"), "800");
}

INSTANTIATE_TEST_SUITE_P(Layouts, AviMuxGraph,
                         ::testing::Values(Case{"Type1", true, 0}, Case{"Type1OpenDml", true, 600000},
                                           Case{"Type2", false, 0}, Case{"Type2OpenDml", false, 600000}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(AviMuxGraph, PropertyBagInfoBecomesTheInfoList)
{
    auto clip = dvtest::RawDvClip(true, 3);
    auto dv = dvtest::ReadRawFrames(clip);
    auto out = fixtures::ScratchDir("avimux-info") / "out.avi";
    AviGraph g(out);
    CComPtr<IPersistMediaPropertyBag> persist;
    ASSERT_EQ(g.mux->QueryInterface(IID_PPV_ARGS(&persist)), S_OK);
    CComPtr<IMediaPropertyBag> bag;
    ASSERT_EQ(CoCreateInstance(CLSID_MediaPropertyBag, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&bag)), S_OK);
    VARIANT v;
    VariantInit(&v);
    v.vt = VT_BSTR;
    v.bstrVal = KobuBstrFromUtf8(std::string(139, '*'));
    ASSERT_EQ(bag->Write("INFO/KoBu", &v), S_OK);
    VariantClear(&v);
    // The bag is loaded while the graph is still stopped and unconnected, so the mux has the text
    // before it writes anything.
    ASSERT_EQ(persist->Load(bag, nullptr), S_OK);

    ASSERT_EQ(g.AddSource(dvtest::InterleavedType(dv[0]), dvtest::FrameScript(dv, 400000), 144000), S_OK);
    ASSERT_EQ(g.ConnectWriter(), S_OK);
    ASSERT_EQ(g.graph.RunToEnd(), EC_COMPLETE);
    g.graph.control->Stop();

    dvtest::AviFile avi;
    ASSERT_TRUE(dvtest::ReadAvi(out, &avi));
    ASSERT_EQ(avi.info.size(), 1u);
    EXPECT_EQ(avi.info[0].first, "KoBu");
    EXPECT_EQ(avi.info[0].second, std::string(139, '*'));
    // The 160-byte list that the system overwrites later, found where its finder looks.
    std::vector<char> data = fixtures::FileContents<std::vector<char>>(out);
    const std::string bytes(data.begin(), data.end());
    const size_t at = bytes.find("INFOKoBu");
    ASSERT_NE(at, std::string::npos);
    // A RIFF list starts with LIST, a 4-byte size and then its type, so from INFO the tag lies 8
    // bytes back and the size 4 bytes back.
    EXPECT_EQ(bytes.compare(at - 8, 4, "LIST"), 0);
    DWORD size = 0;
    std::memcpy(&size, &bytes[at - 4], 4);
    // INFO takes 4 bytes, the KoBu chunk's head 8, and the 139 characters with their ending null
    // 140: 152 together. The list's own 8-byte head brings it to 160.
    EXPECT_EQ(size, 152u);
}

// The file writer takes each chunk's head and bytes in one gathered write; a sink of the byte
// stream without that interface gets them as samples placed by their times, with the same bytes.
TEST(AviMuxGraph, ASinkOfSamplesGetsTheBytesTheFileWriterWrites)
{
    auto dv = dvtest::ReadRawFrames(dvtest::RawDvClip(true, 20));
    ASSERT_EQ(dv.size(), 20u);
    auto out = fixtures::ScratchDir("avimux-samples") / "out.avi";
    std::vector<BYTE> fromSamples;
    // One stream, so that both runs lay the chunks out alike; over several RIFFs.
    for (const bool toFile : {true, false}) {
        // A fresh graph for each run, with the same limit. It is destroyed at the end of the turn,
        // so the writer has let go of the file before it is read below; the second run has no
        // writer and leaves that file alone.
        AviGraph g(out, 600000, toFile);
        ASSERT_EQ(g.AddSource(dvtest::InterleavedType(dv[0]), dvtest::FrameScript(dv, 400000), 144000), S_OK);
        CaptureRenderer* sink = nullptr;
        CComPtr<IBaseFilter> sinkRef;
        if (toFile) {
            ASSERT_EQ(g.ConnectWriter(), S_OK);
        } else {
            HRESULT hr = S_OK;
            sink = new CaptureRenderer(&hr);
            sinkRef = sink;
            sink->acceptMajor = MEDIATYPE_Stream;
            g.graph.Add(sink, "Sink");
            ASSERT_EQ(g.graph.Connect(PinOf(g.mux, PINDIR_OUTPUT), sink->Input()), S_OK);
        }
        ASSERT_EQ(g.graph.RunToEnd(), EC_COMPLETE);
        g.graph.control->Stop();
        if (sink)
            for (const Received& r : sink->Samples()) {
                ASSERT_EQ(r.timeResult, S_OK);
                // On a byte stream a sample's start time is its byte offset in the file, not a
                // moment in time.
                const size_t at = size_t(r.start);
                // The buffer only grows: 8 bytes at offset 100 make it at least 108 long. A sample
                // that goes back to an earlier offset replaces the bytes there, as a seek and
                // write would in a file.
                fromSamples.resize(std::max(fromSamples.size(), at + r.data.size()));
                std::copy(r.data.begin(), r.data.end(), fromSamples.begin() + long(at));
            }
    }
    const std::vector<BYTE> written = fixtures::FileContents<std::vector<BYTE>>(out);
    // The file must be larger than its frames' 2880000 bytes, so the comparison cannot pass on two
    // empty results.
    ASSERT_GT(written.size(), 20u * 144000);
    // Compared as a plain truth value, so that a mismatch prints the two sizes and not megabytes
    // of bytes.
    EXPECT_TRUE(written == fromSamples) << written.size() << " bytes written, " << fromSamples.size() << " as samples";
    dvtest::AviFile avi;
    ASSERT_TRUE(dvtest::ReadAvi(out, &avi));
    EXPECT_EQ(dvtest::StreamChunks(avi.streams[0]), dv);
}

// With full interleaving the chunks lie in the file turn by turn (100 ms each): reading the file
// front to back, no packet belongs to an earlier turn than one before it, whatever order the two
// sources delivered in.
TEST(AviMuxGraph, FullInterleavingWritesTheStreamsTurnByTurn)
{
    auto clip = dvtest::RawDvClip(true, 20);
    auto dv = dvtest::ReadRawFrames(clip);
    auto out = fixtures::ScratchDir("avimux-interleave") / "out.avi";
    AviGraph g(out);
    CComPtr<IConfigInterleaving> interleaving;
    ASSERT_EQ(g.mux->QueryInterface(IID_PPV_ARGS(&interleaving)), S_OK);
    ASSERT_EQ(interleaving->put_Mode(INTERLEAVE_FULL), S_OK);
    const REFERENCE_TIME turn = 1000000, preroll = 0;
    ASSERT_EQ(interleaving->put_Interleaving(&turn, &preroll), S_OK);
    InterleavingMode mode = INTERLEAVE_NONE;
    // The preroll starts at -1, so reading back 0 shows that the mux really filled it in.
    REFERENCE_TIME gotTurn = 0, gotPreroll = -1;
    EXPECT_EQ(interleaving->get_Mode(&mode), S_OK);
    EXPECT_EQ(mode, INTERLEAVE_FULL);
    EXPECT_EQ(interleaving->get_Interleaving(&gotTurn, &gotPreroll), S_OK);
    EXPECT_EQ(gotTurn, turn);
    EXPECT_EQ(gotPreroll, 0);

    ASSERT_EQ(g.AddSource(dvtest::DvVideoType(true), dvtest::FrameScript(dv, 400000), 144000), S_OK);
    auto pcm = dvtest::FfmpegAudio(clip);
    // Chunks of 480 samples last 10 ms against a picture's 40 ms, so a turn of 100 ms takes about
    // ten of them and the two sources deliver at very different paces.
    ASSERT_EQ(g.AddSource(PcmType(2, 48000, 16), AudioScript(pcm, 480), 480 * 4), S_OK);
    ASSERT_EQ(g.ConnectWriter(), S_OK);
    // Run by hand and not through RunToEnd, because a change of mode has to be tried, and refused,
    // while the graph is running.
    ASSERT_EQ(g.graph.control->Run(), S_OK);
    EXPECT_EQ(interleaving->put_Mode(INTERLEAVE_NONE), VFW_E_WRONG_STATE);
    LONG code;
    LONG_PTR p1, p2;
    while (g.graph.events->GetEvent(&code, &p1, &p2, 10000) == S_OK && code != EC_COMPLETE)
        g.graph.events->FreeEventParams(code, p1, p2);
    ASSERT_EQ(code, EC_COMPLETE);
    g.graph.control->Stop();

    auto r = fixtures::RunProgram({"ffprobe", "-v", "error", "-show_entries", "packet=stream_index,pts_time", "-of",
                                   "csv=p=0", out.string()});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    std::istringstream lines(r.out);
    std::string line;
    int lastTurn = -1, packets[2] = {0, 0};
    while (std::getline(lines, line)) {
        const size_t comma = line.find(',');
        ASSERT_NE(comma, std::string::npos) << line;
        const int stream = std::stoi(line.substr(0, comma));
        // Tenths of a second number the turns: a packet at 0.36 s gives 3.6, so turn 3. The small
        // addition keeps a time on a boundary, such as 0.3 s, from being rounded down into the
        // turn before.
        const int thisTurn = int(std::stod(line.substr(comma + 1)) * 10 + 1e-6);
        // ffprobe lists packets in file order, so the turn may repeat but not fall. lastTurn keeps
        // the highest one seen, and so a single early packet does not lower the bar for those
        // after it.
        EXPECT_GE(thisTurn, lastTurn) << line;
        lastTurn = std::max(lastTurn, thisTurn);
        ++packets[stream & 1];
    }
    EXPECT_EQ(packets[0], 20);
    // Rounded up for a partial last chunk: 38400 samples make 80 chunks, 38401 make 81.
    EXPECT_EQ(packets[1], int(pcm.size() / 2 + 479) / 480);
}

// Sound coded in frames, as a reader hands it on: each frame a sample, and the format the MP4
// reader gives (AAC with a byte rate its header declares, MP3 with its sound fields).
struct FramedSound {
    CMediaType type;
    std::vector<Sample> frames;
    size_t bytes = 0;
};

// Encodes a sine into an MP4 file, then cuts the coded frames out of it by the sizes and positions
// ffprobe reports. The type is built from the caller's format, not from the file. When the
// encoding fails the result has no frames, which the test's first assertion catches.
FramedSound EncodedSound(const std::vector<std::string>& coding, const WAVEFORMATEX& format,
                         const std::vector<BYTE>& config, REFERENCE_TIME frameTime)
{
    FramedSound sound;
    // A little shorter than the 0.8 s of pictures, because an encoder fills up its last frame and
    // may add one for its delay: 36480 samples are 35.6 AAC frames of 1024, so at least 36 come
    // out.
    std::vector<std::string> args = {"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=0.76",
                                     "-ac", "2"};
    args.insert(args.end(), coding.begin(), coding.end());
    const auto clip = fixtures::FfmpegClip(args, ".mp4");
    if (!clip)
        return sound;
    // Each packet's "size=N|pos=N".
    const auto packets = fixtures::RunProgram({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                               "packet=size,pos", "-of", "compact=p=0", clip->string()});
    const auto file = fixtures::FileContents<std::vector<BYTE>>(*clip);
    for (const std::string& line : fixtures::OutputLines(packets.out)) {
        if (line.rfind("size=", 0) != 0 || line.find("|pos=") == std::string::npos)
            continue;
        const size_t size = std::strtoul(line.c_str() + 5, nullptr, 10);
        const size_t at = std::strtoul(line.c_str() + line.find("|pos=") + 5, nullptr, 10);
        // A packet that reaches past the end of the file voids the whole result and is not cut
        // short.
        if (at + size > file.size())
            return {};
        // Times are counted from the frame's index, so the script starts at 0 and has no gaps,
        // whatever time stamps the MP4 file carries.
        const REFERENCE_TIME start = REFERENCE_TIME(sound.frames.size()) * frameTime;
        sound.frames.push_back(Timed(std::vector<BYTE>(file.begin() + long(at), file.begin() + long(at + size)), start,
                                     start + frameTime));
        sound.bytes += size;
    }
    std::vector<BYTE> block(sizeof format + config.size());
    std::memcpy(block.data(), &format, sizeof format);
    std::copy(config.begin(), config.end(), block.begin() + long(sizeof format));
    // The codec's config follows the WAVEFORMATEX directly and cbSize tells its length: 2 for the
    // AAC cases, 0 for MP3, which has none.
    reinterpret_cast<WAVEFORMATEX*>(block.data())->cbSize = WORD(config.size());
    sound.type.SetType(&MEDIATYPE_Audio);
    const GUID subtype = format.wFormatTag == WAVE_FORMAT_MPEGLAYER3 ? MEDIASUBTYPE_MPEG2_AUDIO : MEDIASUBTYPE_RAW_AAC1;
    sound.type.SetSubtype(&subtype);
    sound.type.SetFormatType(&FORMAT_WaveFormatEx);
    sound.type.SetFormat(block.data(), ULONG(block.size()));
    return sound;
}

// Stereo, 16-bit fields as a reader would declare them. The byte rate and block alignment are
// inputs the mux has to replace, not what the file should hold; cbSize stays 0 until EncodedSound
// sets it.
WAVEFORMATEX SoundFields(WORD tag, DWORD rate, DWORD byteRate, WORD blockAlign)
{
    WAVEFORMATEX w{};
    w.wFormatTag = tag;
    w.nChannels = 2;
    w.nSamplesPerSec = rate;
    w.nAvgBytesPerSec = byteRate;
    w.nBlockAlign = blockAlign;
    w.wBitsPerSample = 16;
    return w;
}

struct FramedCase {
    const char* name;
    std::vector<std::string> coding;
    WAVEFORMATEX format;
    std::vector<BYTE> config;  // AudioSpecificConfig
    DWORD frameSamples, rate;  // as the file must time its frames
    LONGLONG riffLimit;
};

class AviMuxFramedSoundGraph : public ::testing::TestWithParam<FramedCase> {};

// Whatever byte rate the format declares, the frames are the stream's unit: a chunk a frame, and
// ffprobe and mediainfo time the sound as the frames last, within a frame of the pictures.
TEST_P(AviMuxFramedSoundGraph, FramesAreTheUnitOfTheSoundsTime)
{
    const FramedCase& c = GetParam();
    // Multiplied before dividing, to lose less: 1024 samples at 48 kHz give 213333 units, 1152
    // give exactly 240000.
    const REFERENCE_TIME frameTime = REFERENCE_TIME(c.frameSamples) * UNITS / c.rate;
    FramedSound sound = EncodedSound(c.coding, c.format, c.config, frameTime);
    ASSERT_GT(sound.frames.size(), 10u) << "ffmpeg's sound";
    // The count and the copies in coded are taken now, because sound.frames is moved into the
    // source further down.
    const size_t frames = sound.frames.size();
    std::vector<dvtest::Frame> coded;
    for (const Sample& f : sound.frames)
        coded.push_back(f.data);
    auto dv = dvtest::ReadRawFrames(dvtest::RawDvClip(true, 20));
    ASSERT_EQ(dv.size(), 20u);
    const auto out = fixtures::ScratchDir(std::string("avimux-framed-") + c.name) / "out.avi";

    AviGraph g(out, c.riffLimit);
    CComPtr<IConfigInterleaving> interleaving;
    ASSERT_EQ(g.mux->QueryInterface(IID_PPV_ARGS(&interleaving)), S_OK);
    const REFERENCE_TIME turn = 1000000, preroll = 0;
    ASSERT_EQ(interleaving->put_Interleaving(&turn, &preroll), S_OK);
    ASSERT_EQ(interleaving->put_Mode(INTERLEAVE_FULL), S_OK);
    ASSERT_EQ(g.AddSource(dvtest::DvVideoType(true), dvtest::FrameScript(dv, 400000), 144000), S_OK);
    ASSERT_EQ(g.AddSource(sound.type, std::move(sound.frames), 8192), S_OK);
    ASSERT_EQ(g.ConnectWriter(), S_OK);
    ASSERT_EQ(g.graph.RunToEnd(), EC_COMPLETE);
    g.graph.control->Stop();

    dvtest::AviFile avi;
    ASSERT_TRUE(dvtest::ReadAvi(out, &avi));
    ASSERT_EQ(avi.streams.size(), 2u);
    const dvtest::AviStream& a = avi.streams[1];
    // The stream's tick is one frame, scale / rate seconds long. With a sample size of 0 the
    // length counts chunks, so it has to equal the number of frames.
    EXPECT_EQ(a.scale, c.frameSamples);
    EXPECT_EQ(a.rate, c.rate);
    EXPECT_EQ(a.sampleSize, 0u);
    EXPECT_EQ(a.length, DWORD(frames));
    EXPECT_EQ(a.indexedChunks, DWORD(frames));
    EXPECT_EQ(dvtest::StreamChunks(a), coded);
    ASSERT_GE(a.format.size(), sizeof(WAVEFORMATEX) + c.config.size());
    WAVEFORMATEX written;
    std::memcpy(&written, a.format.data(), sizeof written);
    EXPECT_EQ(written.wFormatTag, c.format.wFormatTag);
    EXPECT_EQ(written.nSamplesPerSec, c.format.nSamplesPerSec);
    // The declared alignment of 1 or 4 gives way to the samples in a frame, 1024 for the first
    // case.
    EXPECT_EQ(written.nBlockAlign, c.frameSamples);
    const double seconds = double(frames) * c.frameSamples / c.rate;
    // The mean over the real frames, cut to a whole number: 37 frames of 1024 samples last 0.789
    // s, and their total bytes are divided by that. The 6000 or 192000 declared must not survive.
    EXPECT_EQ(written.nAvgBytesPerSec, DWORD(double(sound.bytes) / seconds)) << "the frames' own byte rate";
    if (c.riffLimit) {
        EXPECT_GT(avi.riffs, 2);
    }

    // The end of the last packet, and mediainfo's durations (milliseconds).
    const auto packets = fixtures::RunProgram({"ffprobe", "-v", "error", "-select_streams", "a:0", "-show_entries",
                                               "packet=pts_time,duration_time", "-of", "csv=p=0", out.string()});
    const auto lines = fixtures::OutputLines(packets.out);
    ASSERT_EQ(lines.size(), frames) << packets.err;
    const auto last = fixtures::CsvFields(lines.back());
    // The last packet's start plus its duration is the end of the sound, which must match the
    // frames' total length to a millisecond.
    EXPECT_NEAR(std::stod(last.at(0)) + std::stod(last.at(1)), seconds, 1e-3);
    EXPECT_NEAR(std::atof(MediaInfo(out, "Audio;%Duration%").c_str()), seconds * 1000, 1.0);
    EXPECT_NEAR(seconds, 0.8, 0.04) << "within a frame of the pictures";
    EXPECT_EQ(MediaInfo(out, "Video;%Duration%"), "800");
}

// Each case pairs a coding with the frame length expected in the file. Halving the rate keeps MP3
// frames at 24 ms, since 576 / 24000 equals 1152 / 48000. The two cases with a limit of 600000
// also cover sound spread over several RIFFs.
INSTANTIATE_TEST_SUITE_P(
    Codings, AviMuxFramedSoundGraph,
    ::testing::Values(
        FramedCase{"Aac", {"-c:a", "aac"}, SoundFields(WAVE_FORMAT_RAW_AAC1, 48000, 6000, 1), {0x11, 0x90}, 1024,
                   48000, 0},
        FramedCase{"AacOpenDml", {"-c:a", "aac", "-b:a", "256k"}, SoundFields(WAVE_FORMAT_RAW_AAC1, 48000, 6000, 1),
                   {0x11, 0x90}, 1024, 48000, 600000},
        // A rate the MP4 reader doubles for the SBR a decoder may find: twice the samples a frame.
        FramedCase{"Aac24k", {"-c:a", "aac", "-ar", "24000"}, SoundFields(WAVE_FORMAT_RAW_AAC1, 48000, 6000, 1),
                   {0x13, 0x10}, 2048, 48000, 0},
        FramedCase{"Mp3", {"-c:a", "libmp3lame", "-q:a", "4"}, SoundFields(WAVE_FORMAT_MPEGLAYER3, 48000, 192000, 4),
                   {}, 1152, 48000, 0},
        FramedCase{"Mp3At24k", {"-c:a", "libmp3lame", "-q:a", "4", "-ar", "24000"},
                   SoundFields(WAVE_FORMAT_MPEGLAYER3, 24000, 96000, 4), {}, 576, 24000, 600000}),
    [](const auto& info) { return std::string(info.param.name); });

// Delivers its script, then holds the stream open until the graph stops it.
class HoldingPin : public ScriptPin {
public:
    using ScriptPin::ScriptPin;
    HRESULT FillBuffer(IMediaSample* pSample) override
    {
        HRESULT hr = ScriptPin::FillBuffer(pSample);
        // S_FALSE means the script has run out; passing it on at once would make the base class
        // send the end of the stream.
        if (hr != S_FALSE)
            return hr;
        Command cmd;
        // CheckRequest only looks for a command and does not take it, so the stop request is still
        // there for the thread's own loop to answer.
        while (!CheckRequest(&cmd))
            Sleep(5);
        return S_FALSE;
    }
};

class HoldingSource : public CSource {
public:
    HoldingSource(HRESULT* phr, const CMediaType& mt, std::vector<Sample> script)
        : CSource("Holding source", nullptr, CLSID_ScriptSource)
    {
        // The pin adds itself to the source in its base constructor, and the source deletes it, so
        // the pointer is not kept here.
        new HoldingPin(this, phr, mt, std::move(script), 4, 144000);
    }
    IPin* Output() { return m_paStreams[0]; }
};

// No end of stream arrives before the stop, so the mux has to complete its indexes and headers
// when it is stopped.
TEST(AviMuxGraph, StoppedBeforeTheEndLeavesAFinishedFile)
{
    auto clip = dvtest::RawDvClip(true, 20);
    auto dv = dvtest::ReadRawFrames(clip);
    auto out = fixtures::ScratchDir("avimux-stop") / "out.avi";
    {
        // The inner scope destroys the graph and its writer before the file is read.
        AviGraph g(out, 600000);
        HRESULT hr = S_OK;
        auto* source = new HoldingSource(&hr, dvtest::InterleavedType(dv[0]), dvtest::FrameScript(dv, 400000));
        g.sources.emplace_back(source);
        g.graph.Add(source, "Source");
        ASSERT_EQ(g.graph.Connect(source->Output(), PinOf(g.mux, PINDIR_INPUT)), S_OK);
        ASSERT_EQ(g.ConnectWriter(), S_OK);
        CComPtr<IMediaSeeking> seeking;
        g.graph.builder->QueryInterface(IID_PPV_ARGS(&seeking));
        ASSERT_EQ(g.graph.control->Run(), S_OK);
        LONGLONG position = 0;
        // Waits up to 2000 * 5 ms, about 10 s, for the position to reach 8000000, the end of the
        // twentieth picture. Stopping earlier could leave frames undelivered and make the counts
        // below fail.
        for (int i = 0; i < 2000 && position < 20 * 400000; ++i) {
            Sleep(5);
            seeking->GetCurrentPosition(&position);
        }
        EXPECT_EQ(position, 20 * 400000);
        ASSERT_EQ(g.graph.control->Stop(), S_OK);
    }
    dvtest::AviFile avi;
    ASSERT_TRUE(dvtest::ReadAvi(out, &avi));
    EXPECT_EQ(avi.streams[0].length, 20u);
    EXPECT_EQ(avi.streams[0].indexedChunks, 20u);
    EXPECT_GT(avi.riffs, 2);
    const std::string probe = Probe(out, "stream=nb_read_frames");
    EXPECT_NE(probe.find("nb_read_frames=20"), std::string::npos) << probe;
}

}  // namespace
