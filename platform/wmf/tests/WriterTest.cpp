// The writer through its file sink, judged by ffprobe and ffmpeg: streams, frame count, duration,
// the index, the header's attributes; its refusals; and what a sink that cannot seek is given.

#include "WriterTestSupport.h"

#include "fixtures/FileContents.h"
#include "fixtures/FileSizeLimit.h"
#include "fixtures/Tools.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fstream>
#include <map>
#include <sched.h>
#include <sstream>
#include <sys/mount.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>

using namespace wmftest;

namespace {

// Runs ffprobe on the selected stream and returns its key=value lines as a map. -count_frames has
// ffprobe decode the stream, which is what fills nb_read_frames. Stream and format entries share
// one map because the section wrappers are off, so a key printed twice keeps its last value. A key
// that was not printed reads as an empty string through operator[], and the expectation on it then
// fails.
std::map<std::string, std::string> Probe(const std::filesystem::path& file, const std::string& selector,
                                         const std::string& entries)
{
    const auto r = fixtures::RunProgram({"ffprobe", "-v", "error", "-count_frames", "-select_streams", selector,
                                         "-show_entries", entries, "-of", "default=noprint_wrappers=1",
                                         file.string()});
    std::map<std::string, std::string> values;
    std::istringstream in(r.out);
    std::string line;
    while (std::getline(in, line))
        if (const size_t eq = line.find('='); eq != std::string::npos)
            values[line.substr(0, eq)] = line.substr(eq + 1);
    return values;
}

// Opens the sink before adding it to the writer and returns the first failure, so WriteClip runs
// only with a sink in place. Writer and sink are released on return, before a test probes the
// file.
HRESULT WriteFile(const std::filesystem::path& path, const ClipShape& c, int frames)
{
    CComPtr<IWMWriter> writer = ClipWriter(c);
    CComPtr<IWMWriterFileSink> sink;
    WMCreateWriterFileSink(&sink);
    HRESULT hr = sink->Open(path.c_str());
    CComQIPtr<IWMWriterAdvanced> advanced(writer);
    if (SUCCEEDED(hr))
        hr = advanced->AddSink(sink);
    return SUCCEEDED(hr) ? WriteClip(writer, c, frames) : hr;
}

} // namespace

TEST(WmvWriter, WritesWmv2VideoAndThePcmAsItCame)
{
    const auto out = fixtures::ScratchDir("wmf-writer") / "clip.wmv";
    ClipShape c;
    ASSERT_EQ(WriteFile(out, c, 50), S_OK);
    auto video = Probe(out, "v:0", "stream=codec_name,width,height,nb_read_frames:format=duration");
    EXPECT_EQ(video["codec_name"], "wmv2");
    EXPECT_EQ(video["width"], "320");
    EXPECT_EQ(video["height"], "240");
    EXPECT_EQ(video["nb_read_frames"], "50");
    // 50 pictures of 400000 units of 100 ns make 20000000 units, which is 2 seconds.
    EXPECT_EQ(video["duration"], "2.000000");
    auto audio = Probe(out, "a:0", "stream=codec_name,codec_tag_string,sample_rate,channels");
    EXPECT_EQ(audio["codec_name"], "pcm_s16le");
    EXPECT_EQ(audio["sample_rate"], "48000");
    EXPECT_EQ(audio["channels"], "2");
}

// Pictures of 321 by 241 are to come out as 320 by 240 without losing a frame. The odd width also
// makes the rows padded: 321 * 3 = 963 bytes, rounded up by Picture to a stride of 964.
TEST(WmvWriter, OddSizesAreWrittenOneSmaller)
{
    const auto out = fixtures::ScratchDir("wmf-odd") / "clip.wmv";
    ClipShape c;
    c.width = 321;
    c.height = 241;
    // Without audio the profile has one stream and WriteClip sends pictures only.
    c.audio = false;
    ASSERT_EQ(WriteFile(out, c, 5), S_OK);
    auto video = Probe(out, "v:0", "stream=width,height,nb_read_frames");
    EXPECT_EQ(video["width"], "320");
    EXPECT_EQ(video["height"], "240");
    EXPECT_EQ(video["nb_read_frames"], "5");
}

namespace {

// A sink that keeps the bytes it is given in order, and cannot seek: the header at the end is
// refused as the output pin of the writer filter refuses it.
class StreamingSink : public IWMWriterSink {
public:
    // Answers for the plain sink interface alone. No reference is counted here, since the counts
    // below are fixed.
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IWMWriterSink) {
            *ppv = static_cast<IWMWriterSink*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The object lives on the test's stack, so releasing it must not delete it. The counts are
    // constants, and the test has to keep the sink alive longer than the writer.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT OnHeader(INSSBuffer* header) override
    {
        // Counted before the refusal, so that the test sees both calls. Whether any bytes have
        // arrived tells the two headers apart: the first is appended, a later one is refused and
        // leaves the stream as it was.
        ++headers;
        if (!bytes.empty())
            return E_NOTIMPL;
        return Append(header);
    }
    HRESULT IsRealTime(BOOL* realTime) override
    {
        *realTime = FALSE;
        return S_OK;
    }
    // Buffers come from the writer's own allocator, so the writer member must be set before the
    // first data unit is asked for.
    HRESULT AllocateDataUnit(DWORD size, INSSBuffer** unit) override { return writer->AllocateSample(size, unit); }
    HRESULT OnDataUnit(INSSBuffer* unit) override { return Append(unit); }
    HRESULT OnEndWriting() override
    {
        ++ends;
        return S_OK;
    }

    // A plain pointer that holds no reference. The test sets it before writing begins.
    IWMWriter* writer = nullptr;
    std::string bytes;
    int headers = 0, ends = 0;

private:
    // Copies the content in order of arrival, so that nothing depends on the buffer after the call
    // returns.
    HRESULT Append(INSSBuffer* b)
    {
        BYTE* p = nullptr;
        DWORD n = 0;
        b->GetBufferAndLength(&p, &n);
        bytes.append(reinterpret_cast<const char*>(p), n);
        return S_OK;
    }
};

// Keeps the code of each WMT_ERROR status and ignores other statuses, so the length of the vector
// shows how often a failure was reported. Like the sink above it lives on the stack with fixed
// counts.
class Callback : public IWMStatusCallback {
public:
    HRESULT QueryInterface(REFIID, void**) override { return E_NOINTERFACE; }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT OnStatus(WMT_STATUS status, HRESULT hr, WMT_ATTR_DATATYPE, BYTE*, void*) override
    {
        if (status == WMT_ERROR)
            errors.push_back(hr);
        return S_OK;
    }
    std::vector<HRESULT> errors;
};

std::string ReadAll(const std::filesystem::path& path)
{
    return fixtures::FileContents(path);
}

} // namespace

// Each step leaves one thing wrong, so that the expected code can have one cause. The order
// matters at the start: first a writer with no profile, then a configured one with no sink, which
// therefore never gets to the writing state.
TEST(WmvWriter, RefusesWhatItCannotDo)
{
    CComPtr<IWMWriter> writer;
    WMCreateWriter(nullptr, &writer);
    EXPECT_EQ(writer->BeginWriting(), NS_E_NOT_CONFIGURED) << "no profile";
    ClipShape c;
    writer = ClipWriter(c);
    EXPECT_EQ(writer->BeginWriting(), NS_E_NOT_CONFIGURED) << "no sink";
    // The picture has the size input 0 was set up for, so the refusal can only come from writing
    // not having begun.
    CComPtr<INSSBuffer> sample = Buffer(writer, Picture(c.width, c.height, 0));
    EXPECT_EQ(writer->WriteSample(0, 0, 0, sample), NS_E_INVALID_REQUEST) << "not writing";
    CComQIPtr<IWMWriterAdvanced2> advanced(writer);
    CComPtr<IWMInputMediaProps> props;
    writer->GetInputFormat(0, 0, &props);
    CMediaType mt;
    KobuFillDvVideoType(&mt, true);
    props->SetMediaType(&mt);
    EXPECT_EQ(writer->SetInputProps(0, props), NS_E_INVALID_INPUT_FORMAT) << "no encoder takes DV pictures";
    writer->GetInputFormat(1, 0, &props);
    // The profile's audio is 48000 Hz stereo, so mono at 44100 Hz differs in both rate and
    // channels.
    CMediaType other = PcmType(1, 44100);
    props->SetMediaType(&other);
    EXPECT_EQ(writer->SetInputProps(1, props), NS_E_INVALID_INPUT_FORMAT) << "audio is not converted";
    // On the same input 3 is refused and 2 is taken. The later calls reuse the accepted 2, so
    // their refusals come from the unknown name or from the audio input, not from the value.
    const DWORD mode = 3, two = 2;
    EXPECT_EQ(advanced->SetInputSetting(0, g_wszDeinterlaceMode, WMT_TYPE_DWORD, reinterpret_cast<const BYTE*>(&mode), 4),
              E_INVALIDARG);
    EXPECT_EQ(advanced->SetInputSetting(0, g_wszDeinterlaceMode, WMT_TYPE_DWORD, reinterpret_cast<const BYTE*>(&two), 4),
              S_OK);
    EXPECT_EQ(advanced->SetInputSetting(0, "Unknown", WMT_TYPE_DWORD, reinterpret_cast<const BYTE*>(&two), 4),
              E_INVALIDARG);
    EXPECT_EQ(advanced->SetInputSetting(1, g_wszDeinterlaceMode, WMT_TYPE_DWORD, reinterpret_cast<const BYTE*>(&two), 4),
              E_INVALIDARG) << "audio has no pictures";
    CComQIPtr<IWMHeaderInfo3> header(writer);
    WORD index = 0;
    // The profile has streams 1 and 2, so 9 names none. The next call uses the existing stream 1
    // and has only the length wrong.
    EXPECT_EQ(header->AddAttribute(9, "AspectRatioX", &index, WMT_TYPE_DWORD, 0, reinterpret_cast<const BYTE*>(&two), 4),
              NS_E_INVALID_STREAM);
    EXPECT_EQ(header->AddAttribute(1, "AspectRatioX", &index, WMT_TYPE_DWORD, 0, reinterpret_cast<const BYTE*>(&two), 3),
              E_INVALIDARG) << "a DWORD is 4 bytes";
}

TEST(WmvWriter, ASinkThatCannotSeekKeepsTheStreamAsItWasBroadcast)
{
    // The sinks outlive the writer that holds them.
    StreamingSink sink;
    ClipShape c;
    CComPtr<IWMWriter> writer = ClipWriter(c);
    sink.writer = writer;
    CComQIPtr<IWMWriterAdvanced> advanced(writer);
    ASSERT_EQ(advanced->AddSink(&sink), S_OK);
    ASSERT_EQ(WriteClip(writer, c, 25), S_OK);
    // One header came at the start and was kept, one at the end and was refused. WriteClip still
    // returned S_OK, so the refusal does not count as a failed write.
    EXPECT_EQ(sink.headers, 2);
    EXPECT_EQ(sink.ends, 1);
    const auto file = fixtures::ScratchDir("wmf-streamed") / "streamed.wmv";
    // The temporary stream is closed at the end of the statement, so ffprobe finds the complete
    // file.
    std::ofstream(file, std::ios::binary) << sink.bytes;
    auto video = Probe(file, "v:0", "stream=codec_name,nb_read_frames");
    EXPECT_EQ(video["nb_read_frames"], "25");
    // The length 8 is needed because the pattern contains a zero byte; without it the string would
    // end after two bytes and match far more easily.
    EXPECT_EQ(sink.bytes.find(std::string("\x90\x08\x00\x33\xB1\xE5\xCF\x11", 8)), std::string::npos)
        << "no index where the header could not say where it is";
}

// Pictures come from this thread and sound from another, each with its own time stamps and neither
// waiting for the other. Whatever the interleaving, all 50 pictures and the exact PCM bytes must
// be in the file.
TEST(WmvWriter, SamplesFromTwoThreadsAtOnce)
{
    const auto out = fixtures::ScratchDir("wmf-threads") / "clip.wmv";
    ClipShape c;
    CComPtr<IWMWriter> writer = ClipWriter(c);
    CComPtr<IWMWriterFileSink> sink;
    WMCreateWriterFileSink(&sink);
    ASSERT_EQ(sink->Open(out.c_str()), S_OK);
    CComQIPtr<IWMWriterAdvanced> advanced(writer);
    advanced->AddSink(sink);
    ASSERT_EQ(writer->BeginWriting(), S_OK);
    // Only the audio thread touches this until join, so it needs no lock.
    std::string pcm;
    std::thread audio([&] {
        for (int i = 0; i < 50; ++i) {
            // 7680 bytes are 40 ms of 48 kHz 16-bit stereo (48000 * 4 / 25), as long as one
            // picture. Each piece is filled with its own number, so a lost or swapped piece shows
            // in the comparison.
            Bytes piece(7680, BYTE(i));
            pcm.append(piece.begin(), piece.end());
            EXPECT_EQ(advanced->WriteStreamSample(2, QWORD(i) * 400000, 0, 400000, 0, Buffer(writer, piece)), S_OK);
        }
    });
    for (int i = 0; i < 50; ++i)
        EXPECT_EQ(writer->WriteSample(0, QWORD(i) * 400000, 0, Buffer(writer, Picture(c.width, c.height, i))), S_OK);
    // Must come before EndWriting, so that no sample arrives after the end, and before pcm is read
    // below.
    audio.join();
    ASSERT_EQ(writer->EndWriting(), S_OK);
    EXPECT_EQ(Probe(out, "v:0", "stream=nb_read_frames")["nb_read_frames"], "50");
    const auto decoded = out.string() + ".pcm";
    fixtures::RunProgram({"ffmpeg", "-v", "error", "-y", "-i", out.string(), "-f", "s16le", decoded});
    EXPECT_EQ(ReadAll(decoded), pcm);
}

TEST(WmvWriter, AFailedFileWriteIsReportedOnceAndLeavesTheEarlierFile)
{
    const auto dir = fixtures::ScratchDir("wmf-failed-write");
    const auto out = dir / "clip.wmv";
    std::ofstream(out) << "before";
    Callback callback;
    ClipShape c;
    CComPtr<IWMWriter> writer = ClipWriter(c);
    CComPtr<IWMWriterFileSink> sink;
    WMCreateWriterFileSink(&sink);
    ASSERT_EQ(sink->Open(out.c_str()), S_OK);
    // The callback is registered on the sink, not on the writer, and before any writing, so that
    // the first failure already finds it.
    CComQIPtr<IWMRegisterCallback>(sink)->Advise(&callback, nullptr);
    CComQIPtr<IWMWriterAdvanced>(writer)->AddSink(sink);
    HRESULT hr = S_OK;
    {
        // The limit covers the writing alone and is gone before the checks. The sound by itself is
        // 50 * 7680 = 384000 bytes, so a clip of this length cannot fit in 100000.
        fixtures::FileSizeLimit limit(100000);
        hr = WriteClip(writer, c, 50);
    }
    EXPECT_EQ(hr, HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE));
    // Comparing the whole vector checks the code and the count together: a second report of the
    // same failure would fail here.
    EXPECT_EQ(callback.errors, std::vector<HRESULT>{HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE)});
    EXPECT_EQ(ReadAll(out), "before");
    for (const auto& e : std::filesystem::directory_iterator(dir))
        EXPECT_EQ(e.path(), out) << "no half file";
}

TEST(WmvWriter, AFullDiskIsReportedAsSuch)
{
    // A small file system of its own needs a child in namespaces of its own.
    const auto dir = fixtures::ScratchDir("wmf-full-disk");
    // The child leaves through _exit on each path, so that it does not run the test program's exit
    // handlers or go on with other tests. Its exit code carries the result, with 77 for a system
    // that does not allow the set-up.
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // Read before unshare, because inside the new user namespace the ids are unmapped until
        // the maps are written.
        const uid_t uid = getuid();
        const gid_t gid = getgid();
        if (unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0)
            _exit(77);
        // Without privileges the kernel accepts a gid_map only after setgroups has been denied, so
        // this line has to come first.
        std::ofstream("/proc/self/setgroups") << "deny";
        std::ofstream("/proc/self/uid_map") << "0 " << uid << " 1";
        std::ofstream("/proc/self/gid_map") << "0 " << gid << " 1";
        // Making the mounts private first keeps the small file system inside the child. It goes
        // away with the child's namespace.
        if (mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0 ||
            mount("tmpfs", dir.c_str(), "tmpfs", 0, "size=64k") != 0)
            _exit(77);
        CComPtr<IWMWriterFileSink> sink;
        WMCreateWriterFileSink(&sink);
        Callback callback;
        CComQIPtr<IWMRegisterCallback>(sink)->Advise(&callback, nullptr);
        if (FAILED(sink->Open((dir / "full.wmv").c_str())))
            _exit(2);
        CComPtr<INSSBuffer> unit;
        sink->AllocateDataUnit(16384, &unit);
        unit->SetLength(16384);
        HRESULT hr = sink->OnHeader(unit);
        // The same 16384-byte unit serves as header and data. At most four fit in 64k, so the disk
        // is full long before 100 rounds, which only bound the loop.
        for (int i = 0; i < 100 && SUCCEEDED(hr); ++i)
            hr = sink->OnDataUnit(unit);
        // Called after the failure too, so that the sink can finish before the directory is
        // checked for leftovers.
        sink->OnEndWriting();
        const bool left = std::distance(std::filesystem::directory_iterator(dir), {}) != 0;
        _exit(hr == HRESULT_FROM_WIN32(ERROR_DISK_FULL) && callback.errors == std::vector<HRESULT>{hr} && !left ? 0 : 3);
    }
    int status = 0;
    ASSERT_EQ(waitpid(child, &status, 0), child);
    ASSERT_TRUE(WIFEXITED(status));
    if (WEXITSTATUS(status) == 77)
        GTEST_SKIP() << "no user and mount namespaces here for a small file system";
    EXPECT_EQ(WEXITSTATUS(status), 0) << "2: not opened, 3: not 0x80070070 once, or a file left";
}
