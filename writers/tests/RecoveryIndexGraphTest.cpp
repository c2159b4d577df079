// The recovery index beside a movie being written: what a writer killed mid-run leaves behind,
// and that a normal Stop removes it.

#include "MuxGraph.h"

#include "fixtures/FileContents.h"
#include "writers/RecoveryIndex.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstring>
#include <fstream>
#include <unistd.h>

using namespace muxtest;
using namespace Mpeg4MuxNamespace;

namespace {

using Args = std::vector<std::string>;

// A scripted pin whose process dies by SIGKILL at a sample: once the writer has recorded some
// samples in the index file, while the other inputs keep it writing.
class KillingPin : public scripted::ScriptPin {
public:
    // The base pin takes the whole script. This class adds only the sample number to die at and
    // the index file to watch.
    KillingPin(CSource* filter, HRESULT* phr, const CMediaType& mt, std::vector<scripted::Sample> script, int killAt,
               std::filesystem::path index)
        : ScriptPin(filter, phr, mt, std::move(script), 4, 1 << 20), m_killAt(killAt), m_index(std::move(index))
    {
    }
    HRESULT FillBuffer(IMediaSample* sample) override
    {
        // The count rises only when killAt is not negative, and it is compared before the
        // increment. With killAt 90 the calls numbered 0 to 89 pass through, and the 91st kills
        // the process before its sample is filled.
        if (m_killAt >= 0 && m_delivered++ == m_killAt) {
            // Waits up to 500 times 10 ms, about five seconds, for the index to grow past 5000
            // bytes, so that flushed records are on disk. If it never grows the process dies
            // anyway, and the parent's checks fail instead of hanging.
            for (int i = 0; i < 500; ++i) {
                std::error_code ec;
                // On failure file_size returns the largest value of its type, which is above 5000,
                // so ec has to be tested as well. A file that does not exist yet therefore keeps
                // the loop waiting.
                if (std::filesystem::file_size(m_index, ec) > 5000 && !ec)
                    break;
                usleep(10000);
            }
            // SIGKILL cannot be caught, so no destructor or stop code runs after it and the files
            // stay exactly as they were.
            kill(getpid(), SIGKILL);
        }
        return ScriptPin::FillBuffer(sample);
    }

private:
    int m_killAt;
    int m_delivered = 0;
    std::filesystem::path m_index;
};

class KillingSource : public CSource {
public:
    KillingSource(HRESULT* phr, const CMediaType& mt, std::vector<scripted::Sample> script, int killAt,
                  const std::filesystem::path& index)
        : CSource("Killing source", nullptr, scripted::CLSID_ScriptSource)
    {
        // The pointer is not kept here. Output reads the pin back from m_paStreams, where the base
        // classes list a filter's pins.
        new KillingPin(this, phr, mt, std::move(script), killAt, index);
    }
    IPin* Output() { return m_paStreams[0]; }
};

struct Streams {
    std::filesystem::path clip;
    std::optional<StreamPackets> video, audio, pcm;
};

const Streams& TestStreams()
{
    // The lambda runs once per process, at the first call; later calls return the same streams.
    static const Streams s = [] {
        Streams s;
        // Four seconds at 25 frames a second make 100 frames, so a kill at frame 90 comes before
        // the end of the script. Key frames at most 12 apart and B-frames between them give the
        // index both sync and other samples to record.
        s.clip = Clip({"-f", "lavfi", "-i", "testsrc=size=320x240:rate=25:duration=4", "-f", "lavfi", "-i",
                       "sine=frequency=440:sample_rate=48000:duration=4", "-c:v", "libx264", "-pix_fmt", "yuv420p",
                       "-preset", "veryfast", "-g", "12", "-bf", "2", "-c:a", "aac", "-b:a", "96k"},
                      "mkv");
        s.video = ReadPackets(s.clip, true);
        s.audio = ReadPackets(s.clip, false);
        const auto wav = Clip({"-f", "lavfi", "-i", "sine=frequency=660:sample_rate=48000:duration=4", "-ac", "2",
                               "-c:a", "pcm_s16le"},
                              "wav");
        s.pcm = ReadPackets(wav, false);
        return s;
    }();
    return s;
}

CMediaType AvcType(const StreamPackets& s)
{
    // Reads the fixed start of an avcC record, so the extradata needs at least five bytes: byte 1
    // is the profile, byte 3 the level, and the low two bits of byte 4 are the length size less
    // one. For 0xFF that is 3 + 1 = 4 bytes.
    const Bytes& c = s.extradata;
    return Mpeg2VideoType(MEDIASUBTYPE_AVC1, s.width, s.height, c[1], c[3], DWORD((c[4] & 3) + 1),
                          SequenceHeaderFromAvcC(c), 4, 3, s.frameDuration);
}

// Muxes video, AAC and PCM with the recovery index on; the video source kills the process when it
// has delivered killAt frames (never when negative).
void Mux(const std::filesystem::path& out, int killAt)
{
    const Streams& s = TestStreams();
    MuxGraph g(out);
    g.control->SetRecoveryIndex(TRUE);
    HRESULT hr = S_OK;
    auto* video = new KillingSource(&hr, AvcType(*s.video), Script(*s.video), killAt,
                                    RecoveryIndex::PathFor(out.string()));
    g.sources.emplace_back(video);
    g.graph.Add(video, "Video");
    // The order of connection sets the stream numbers the tests rely on: video is 0, AAC is 1 and
    // PCM is 2.
    ASSERT_EQ(g.graph.Connect(video->Output(), g.FreeInput()), S_OK);
    ASSERT_EQ(g.AddSource(WaveType(WAVE_FORMAT_RAW_AAC1, WORD(s.audio->channels), DWORD(s.audio->sampleRate), 16,
                                   s.audio->extradata),
                          Script(*s.audio)),
              S_OK);
    ASSERT_EQ(g.AddSource(WaveType(WAVE_FORMAT_PCM, 2, 48000, 16), Script(*s.pcm)), S_OK);
    ASSERT_EQ(g.ConnectWriter(), S_OK);
    // When the kill sample is reached the process ends inside this call. A failed ASSERT here
    // leaves only Mux, not the test that called it.
    ASSERT_EQ(g.RunAndStop(), EC_COMPLETE);
}

// Points the temporary folder at a test folder while it lives.
class TempFolder {
public:
    explicit TempFolder(const std::filesystem::path& dir)
    {
        const char* old = std::getenv("TMPDIR");
        // Copies the old value before setenv, which may invalidate the pointer getenv returned. An
        // empty m_old means the variable was not set at all, so the destructor removes it.
        if (old)
            m_old = old;
        setenv("TMPDIR", dir.c_str(), 1);
    }
    ~TempFolder()
    {
        if (m_old)
            setenv("TMPDIR", m_old->c_str(), 1);
        else
            unsetenv("TMPDIR");
    }

private:
    std::optional<std::string> m_old;
};

Bytes ReadFile(const std::filesystem::path& file)
{
    return fixtures::FileContents<Bytes>(file);
}

// Reads n bytes, at most 8, as a little-endian number, starting from the highest byte: 34 12 gives
// 0x12, then 0x1234.
uint64_t Le(const BYTE* p, int n)
{
    uint64_t v = 0;
    for (int i = n - 1; i >= 0; --i)
        v = (v << 8) | p[i];
    return v;
}

// A decoded record. The file packs its fields without padding, so they are read by byte offset and
// never copied over this struct.
struct SampleRecord {
    int stream;
    uint64_t offset;
    uint32_t flags, bytes;
    int64_t start;
    uint32_t duration;
};

} // namespace

TEST(RecoveryIndexGraph, AKilledWriterLeavesTheRecordsOfEverySampleItWrote)
{
    // The child that runs the writer starts this test anew; it works in the parent's folder.
    const char* inherited = std::getenv("KOBU_MUX_KILL_DIR");
    const auto dir = inherited ? std::filesystem::path(inherited) : fixtures::ScratchDir("mp4mux-recovery-kill");
    // Has to be set before EXPECT_EXIT, because the child process inherits the environment at that
    // point.
    setenv("KOBU_MUX_KILL_DIR", dir.c_str(), 1);
    const auto out = dir / "killed.mp4";
    TempFolder temp(dir / "tmp");
    std::filesystem::create_directories(dir / "tmp");
    const Streams& s = TestStreams();
    ASSERT_TRUE(s.video && s.audio && s.pcm);
    // The graph works with threads, and a plain fork would carry over only the calling one. This
    // style starts the test program again and runs the test up to the death statement.
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_EXIT(Mux(out, 90), ::testing::KilledBySignal(SIGKILL), "");
    // Removed so that a repeated run in this process makes a folder of its own.
    unsetenv("KOBU_MUX_KILL_DIR");

    // TMPDIR must still point at the test's folder here, since the path is worked out from it. The
    // index lies one folder below that, as the next checks show.
    const std::string indexPath = RecoveryIndex::PathFor(out.string());
    EXPECT_EQ(std::filesystem::path(indexPath).filename(), "killed.mp4-Index.tmp");
    EXPECT_EQ(std::filesystem::path(indexPath).parent_path().parent_path(), dir / "tmp");
    const Bytes index = ReadFile(indexPath);
    ASSERT_GE(index.size(), RecoveryIndex::kHeaderSize);
    EXPECT_EQ(Bytes(index.begin(), index.begin() + 8), (Bytes{'M', 'P', '4', 'I', 1, 0, 0, 0}));

    // One stream record per input, with its media type and format block.
    size_t p = 8;
    for (int pin = 0; pin < 3; ++pin) {
        ASSERT_LE(p + RecoveryIndex::kStreamRecordSize, index.size());
        EXPECT_EQ(std::string(index.begin() + long(p), index.begin() + long(p) + 4), "IPIN");
        EXPECT_EQ(Le(&index[p + 4], 2), uint64_t(pin));
        GUID major;
        std::memcpy(&major, &index[p + 6], sizeof(major));
        EXPECT_TRUE(major == (pin == 0 ? MEDIATYPE_Video : MEDIATYPE_Audio));
        // The format block follows the fixed part of the record. Its length is at byte 64 of the
        // stored media type, where cbFormat lies when pointers take four bytes, so the offset must
        // not be taken from the struct of a 64-bit build.
        p += RecoveryIndex::kStreamRecordSize + Le(&index[p + 6 + 64], 4);
    }
    std::vector<SampleRecord> records;
    for (; p + RecoveryIndex::kSampleRecordSize <= index.size(); p += RecoveryIndex::kSampleRecordSize) {
        ASSERT_EQ(std::string(index.begin() + long(p), index.begin() + long(p) + 4), "SAMP");
        records.push_back({int(Le(&index[p + 4], 2)), Le(&index[p + 6], 8), uint32_t(Le(&index[p + 14], 4)),
                           uint32_t(Le(&index[p + 18], 4)), int64_t(Le(&index[p + 22], 8)),
                           uint32_t(Le(&index[p + 30], 4))});
    }
    // A record cut short would end the loop early and leave p below the file size, so this proves
    // that the killed writer left only whole records.
    EXPECT_EQ(p, index.size());

    // Every record is the next sample of its stream, at the place in the output that holds it.
    const Bytes file = ReadFile(out);
    const StreamPackets* streams[2] = {&*s.video, &*s.audio};
    // One counter per stream, because the records of the two streams are interleaved. A record
    // beyond the last packet makes at() throw.
    size_t next[2] = {0, 0};
    for (const SampleRecord& r : records) {
        ASSERT_TRUE(r.stream == 0 || r.stream == 1) << "stored PCM units have no records";
        const Packet& packet = streams[r.stream]->packets.at(next[r.stream]++);
        // The sample's bytes must already be in the output when its record is in the index.
        ASSERT_LE(r.offset + r.bytes, file.size());
        EXPECT_EQ(Bytes(file.begin() + long(r.offset), file.begin() + long(r.offset + r.bytes)), packet.data);
        EXPECT_EQ(r.start, packet.start);
        EXPECT_EQ(r.duration, uint32_t(packet.stop - packet.start));
        EXPECT_EQ((r.flags & AM_SAMPLE_SPLICEPOINT) != 0, packet.sync);
        EXPECT_TRUE(r.flags & AM_SAMPLE_TIMEVALID);
    }
    // The lower limits show that records reached the disk, and the upper one that the run was
    // really cut off before the last frame.
    EXPECT_GT(next[0], 10u);
    EXPECT_LT(next[0], s.video->packets.size());
    EXPECT_GT(next[1], 10u);

    // What lies between the recorded samples, up to the last of them, is the PCM in order.
    std::vector<SampleRecord> byOffset = records;
    std::sort(byOffset.begin(), byOffset.end(), [](auto& a, auto& b) { return a.offset < b.offset; });
    Bytes pcm;
    for (const Packet& packet : s.pcm->packets)
        pcm.insert(pcm.end(), packet.data.begin(), packet.data.end());
    // The type of the 'mdat' box is at bytes 28 to 31, so its payload starts at byte 32.
    ASSERT_EQ(std::string(file.begin() + 28, file.begin() + 32), "mdat");
    uint64_t at = 32;
    size_t pcmAt = 0;
    // Walks the payload with a cursor at the end of the previous sample. With the cursor at 32 and
    // the next record at 232, the 200 bytes between must equal the first 200 bytes of PCM.
    for (const SampleRecord& r : byOffset) {
        // Overlapping records stop the test here, before the unsigned subtraction could wrap.
        ASSERT_GE(r.offset, at);
        const size_t gap = size_t(r.offset - at);
        ASSERT_LE(pcmAt + gap, pcm.size());
        EXPECT_TRUE(std::equal(file.begin() + long(at), file.begin() + long(r.offset), pcm.begin() + long(pcmAt)));
        pcmAt += gap;
        at = r.offset + r.bytes;
    }
    EXPECT_GT(pcmAt, 0u);
}

TEST(RecoveryIndexGraph, ANormalStopDeletesTheIndex)
{
    const auto dir = fixtures::ScratchDir("mp4mux-recovery-stop");
    TempFolder temp(dir);
    const auto out = dir / "out.mp4";
    // No frame number equals -1, so the run plays to its end and Mux itself checks for
    // EC_COMPLETE.
    Mux(out, -1);
    const std::filesystem::path index = RecoveryIndex::PathFor(out.string());
    EXPECT_FALSE(std::filesystem::exists(index));
    // Only the file goes; the folder made for it stays.
    EXPECT_TRUE(std::filesystem::is_directory(index.parent_path()));
    EXPECT_EQ(ProbeStream(out, "v:0", "stream=nb_read_frames")["nb_read_frames"],
              std::to_string(TestStreams().video->packets.size()));
}
