// The dump filter: file naming, the ADTS prefix, a full disk, and its ADTS output in ffprobe.

#include "core/graph/Dump.h"
#include "dshow/testsupport/ScriptedFilters.h"
#include "fixtures/FileContents.h"
#include "fixtures/Tools.h"
#include "win32/MessageBox.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

using namespace scripted;

namespace {

// Checks what CDump writes and how it reports errors, partly through its file sink interface alone
// and partly in a running graph. DumpGraph connects a scripted source of raw AAC samples to the
// filter. A test then sets the file name and, for ADTS, the header prefix before it runs the
// graph, and reads the file back after stopping it. The last test feeds the filter frames cut from
// an ffmpeg stream and lets ffprobe judge the result.
std::vector<BYTE> ReadFile(const std::filesystem::path& path)
{
    return fixtures::FileContents<std::vector<BYTE>>(path);
}

struct DumpGraph {
    Graph g;
    HRESULT hr = S_OK;
    ScriptSource* source;
    CDump* dump;
    // dump is a plain pointer without a reference of its own; this one keeps the object alive as
    // long as the struct.
    CComPtr<IUnknown> hold;
    CComPtr<IBaseFilter> filter;

    // No file name is set here. A test that wants output must call SetFileName before running the
    // graph, and one test relies on there being none.
    explicit DumpGraph(std::vector<Sample> script)
    {
        CMediaType mt;
        mt.SetType(&MEDIATYPE_Audio);
        mt.SetSubtype(&MEDIASUBTYPE_RAW_AAC1);
        source = new ScriptSource(&hr, mt, std::move(script));
        dump = new CDump(nullptr, &hr);
        hold = static_cast<IFileSinkFilter*>(dump);
        hold->QueryInterface(IID_PPV_ARGS(&filter));
        g.Add(source, "Source");
        g.Add(filter, "Writer");
        EXPECT_EQ(S_OK, g.Connect(source->Output(), PinOf(filter, PINDIR_INPUT)));
    }
};

}  // namespace

TEST(Dump, NamesLongerThanTheLimitAreRefusedAsAnError)
{
    HRESULT hr = S_OK;
    auto* dump = new CDump(nullptr, &hr);
    CComPtr<IFileSinkFilter> sink(static_cast<IFileSinkFilter*>(dump));
    auto dir = fixtures::ScratchDir("dump-names");
    std::string good = (dir / "a.ac3").string();
    ASSERT_EQ(S_OK, sink->SetFileName(good.c_str(), nullptr));
    // SetFileName creates the file itself, before any sample arrives.
    EXPECT_TRUE(std::filesystem::exists(good));

    std::string tooLong = "/tmp/" + std::string(256, 'x');  // 261 characters
    HRESULT result = sink->SetFileName(tooLong.c_str(), nullptr);
    // A bare Win32 error code is a positive number and would pass as success, so the code must
    // come back wrapped as a failing HRESULT.
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE), result);
    EXPECT_TRUE(FAILED(result));
    LPSTR name = nullptr;
    AM_MEDIA_TYPE mt;
    ASSERT_EQ(S_OK, sink->GetCurFile(&name, &mt));
    // The refused name must not replace the one set before it.
    EXPECT_STREQ(good.c_str(), name);
    EXPECT_EQ(GUID_NULL, mt.majortype);
    // The returned name is a copy that the caller has to free.
    CoTaskMemFree(name);
    EXPECT_EQ(E_POINTER, sink->SetFileName(nullptr, nullptr));
    EXPECT_EQ(E_POINTER, sink->GetCurFile(nullptr, nullptr));

    // Without a name there is no name to give.
    auto* fresh = new CDump(nullptr, &hr);
    CComPtr<IFileSinkFilter> freshSink(static_cast<IFileSinkFilter*>(fresh));
    // Starts as a non-null value, so the check below shows that GetCurFile itself writes the null.
    name = reinterpret_cast<LPSTR>(1);
    ASSERT_EQ(S_OK, freshSink->GetCurFile(&name, nullptr));
    EXPECT_EQ(nullptr, name);
}

TEST(DumpGraph, FillsTheAdtsFrameLengthOfItsPrefix)
{
    auto dir = fixtures::ScratchDir("dump-adts");
    auto path = (dir / "out.aac").string();
    DumpGraph d({Timed(std::vector<BYTE>(371, 0xAB), 0, 100)});
    CComPtr<IFileSinkFilter> sink;
    d.hold->QueryInterface(IID_PPV_ARGS(&sink));
    ASSERT_EQ(S_OK, sink->SetFileName(path.c_str(), nullptr));
    // The 13 length bits, from the low two of byte 3 to the top three of byte 5, are all set here.
    // Any bit the filter fails to overwrite would show in the file.
    const BYTE prefix[7] = {0xFF, 0xF1, 0x50, 0x83, 0xFF, 0xFF, 0xFC};
    d.dump->SetHeaderPrefix(prefix, sizeof(prefix));
    ASSERT_EQ(EC_COMPLETE, d.g.RunToEnd());
    d.g.control->Stop();
    std::vector<BYTE> bytes = ReadFile(path);
    ASSERT_EQ(378u, bytes.size());
    EXPECT_EQ(0x80, bytes[3]);  // upper six bits kept, length bits 12-11 are 0
    // The length counts the header too: 7 + 371 = 378. Its upper bits give 378 >> 3 = 0x2F for
    // byte 4. The low three bits are 2, which becomes 0x40 in byte 5 and joins the kept 0x1F as
    // 0x5F.
    EXPECT_EQ(0x2F, bytes[4]);
    EXPECT_EQ(0x5F, bytes[5]);
    EXPECT_EQ(0xAB, bytes[7]);
    // The counter covers the sample data only, without the 7 bytes of prefix.
    EXPECT_EQ(371u, d.dump->BytesWritten());
}

TEST(DumpGraph, SamplesWithoutAFileAreTakenAndDropped)
{
    DumpGraph d({Timed(std::vector<BYTE>(10, 1), 0, 100), Timed(std::vector<BYTE>(10, 2), 100, 200)});
    EXPECT_EQ(EC_COMPLETE, d.g.RunToEnd());
}

TEST(DumpGraph, AFullDiskStopsTheFilterAndSaysSo)
{
    // The recorded boxes outlive a single test, so they are cleared before and after; otherwise
    // the count of one below could include others.
    KobuClearRecordedMessageBoxes();
    DumpGraph d({Timed(std::vector<BYTE>(100, 1), 0, 100), Timed(std::vector<BYTE>(100, 2), 100, 200)});
    CComPtr<IFileSinkFilter> sink;
    d.hold->QueryInterface(IID_PPV_ARGS(&sink));
    // On Linux this device opens normally and fails each write with "no space left", so the name
    // is accepted and the error comes only with the first sample.
    ASSERT_EQ(S_OK, sink->SetFileName("/dev/full", nullptr));
    // Paused, the first sample already reaches the writer.
    ASSERT_TRUE(SUCCEEDED(d.g.control->Pause()));
    // The write happens while the graph is pausing, not inside this thread's call, so the test
    // polls for up to 500 * 10 ms = 5 seconds and goes on as soon as a box appears.
    for (int i = 0; i < 500 && KobuRecordedMessageBoxes().empty(); ++i)
        Sleep(10);
    auto boxes = KobuRecordedMessageBoxes();
    ASSERT_EQ(1u, boxes.size());
    EXPECT_EQ("Dump Filter failure", boxes[0].caption);
    EXPECT_EQ(std::string("The disk containing dump file has run out of space, so the dump filter has been stopped.\r\n\r\n"
                          "You must set a new dump file name or restart the graph to clear this filter error."),
              boxes[0].text);
    EXPECT_EQ(nullptr, boxes[0].owner);
    EXPECT_EQ(MB_ICONWARNING, boxes[0].style & MB_ICONMASK);
    FILTER_STATE fs;
    d.filter->GetState(0, &fs);
    // The graph was only asked to pause, so the stopped state comes from the filter's own reaction
    // to the failed write.
    EXPECT_EQ(State_Stopped, fs);
    KobuClearRecordedMessageBoxes();
}

TEST(DumpGraph, AdtsOutputOfRawAacFramesPlaysInFfprobe)
{
    if (!fixtures::HaveProgram("ffprobe") || !fixtures::HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg or ffprobe not installed";
    std::string error;
    auto adts = fixtures::FfmpegClip({"-f", "lavfi", "-i", "sine=frequency=440:sample_rate=48000:duration=1", "-ac", "2",
                                      "-c:a", "aac", "-b:a", "96k", "-f", "adts"},
                                     "aac", &error);
    ASSERT_TRUE(adts) << error;
    // Take the raw frames out of the ADTS stream: the filter puts the headers back.
    std::vector<BYTE> in = ReadFile(*adts);
    std::vector<Sample> frames;
    std::vector<BYTE> header;
    // The condition keeps the seven header bytes read below inside the buffer; each turn then
    // moves on by one whole frame.
    for (size_t at = 0; at + 7 <= in.size();) {
        ASSERT_EQ(0xFF, in[at]);
        // A cleared lowest bit means that a two-byte CRC follows the header, which makes it 9
        // bytes instead of 7.
        bool crc = (in[at + 1] & 1) == 0;
        // Joins the 13 bits from three bytes, 2 + 8 + 3. With 0x80, 0x2F, 0x5F this gives 0 + 376
        // + 2 = 378.
        size_t length = ((in[at + 3] & 0x03) << 11) | (in[at + 4] << 3) | (in[at + 5] >> 5);
        size_t headerLength = crc ? 9 : 7;
        ASSERT_LE(at + length, in.size());
        // One header serves as prefix for all frames, since the filter fills in the length for
        // each.
        if (header.empty())
            header.assign(in.begin() + static_cast<long>(at), in.begin() + static_cast<long>(at + 7));
        // An AAC frame holds 1024 samples, and 1024 / 48000 s is 213333 units of 100 ns. The times
        // follow from the frame's index.
        frames.push_back(Timed(std::vector<BYTE>(in.begin() + static_cast<long>(at + headerLength),
                                                 in.begin() + static_cast<long>(at + length)),
                               static_cast<REFERENCE_TIME>(frames.size()) * 213333,
                               static_cast<REFERENCE_TIME>(frames.size() + 1) * 213333));
        at += length;
    }
    ASSERT_GT(frames.size(), 40u);
    header[1] |= 1;  // no CRC in the headers we write
    auto dir = fixtures::ScratchDir("dump-ffprobe");
    auto path = (dir / "out.aac").string();
    // Taken before frames is moved into the graph, because the check at the end needs it.
    size_t count = frames.size();
    DumpGraph d(std::move(frames));
    CComPtr<IFileSinkFilter> sink;
    d.hold->QueryInterface(IID_PPV_ARGS(&sink));
    ASSERT_EQ(S_OK, sink->SetFileName(path.c_str(), nullptr));
    d.dump->SetHeaderPrefix(header.data(), static_cast<ULONG>(header.size()));
    ASSERT_EQ(EC_COMPLETE, d.g.RunToEnd());
    d.g.control->Stop();

    auto probe = fixtures::RunProgram({"ffprobe", "-v", "error", "-count_frames", "-show_entries",
                                       "stream=codec_name,sample_rate,channels,nb_read_frames", "-of",
                                       "default=noprint_wrappers=1", path});
    ASSERT_EQ(0, probe.exitCode) << probe.err;
    EXPECT_TRUE(probe.err.empty()) << probe.err;
    EXPECT_NE(std::string::npos, probe.out.find("codec_name=aac"));
    EXPECT_NE(std::string::npos, probe.out.find("sample_rate=48000"));
    EXPECT_NE(std::string::npos, probe.out.find("channels=2"));
    // ffprobe finds each frame through the length in the header before it, so an equal count shows
    // that the lengths lead from frame to frame.
    EXPECT_NE(std::string::npos, probe.out.find("nb_read_frames=" + std::to_string(count)));
}
