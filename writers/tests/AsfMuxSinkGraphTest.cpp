// Where the WMV writer filter's file goes: its output pin rendered into a file writer, a stream
// sink, a network port; and what happens when a write fails, when the end of writing fails, and
// when the run is stopped early.

#include "AsfMuxClip.h"
#include "MemoryStream.h"
#include "MuxGraph.h"

#include "dshow/testsupport/TestFilters.h"
#include "fixtures/FileContents.h"
#include "fixtures/FileSizeLimit.h"
#include "fixtures/Tools.h"
#include "wmf/Wmsdk.h"

#include <gtest/gtest.h>

#include <arpa/inet.h>
#include <csignal>
#include <fstream>
#include <future>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <unistd.h>

using namespace asftest;
using namespace std::chrono_literals;

namespace {

// Runs the writer filter end to end and judges it by what arrives at the far side. A typical test
// gives the rig a sink, feeds it generated pictures and perhaps sound, runs to an event and then
// probes or decodes the result. Two answers are kept apart: the graph event tells how streaming
// went, while Stop's result tells whether the end of writing succeeded. A stack object that the
// filter holds, such as a sink or a stream, is declared before the rig so that it outlives it.
std::string ReadFile(const std::filesystem::path& path)
{
    return fixtures::FileContents(path);
}

// A sink of the writer that refuses the header at the end of writing.
class RefusingSink : public IWMWriterSink {
public:
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        // No reference is added here, since the object lives on the test's stack and its counts
        // are constants. It must therefore outlive its holders, because no Release will delete it.
        if (riid == IID_IUnknown || riid == IID_IWMWriterSink) {
            *ppv = static_cast<IWMWriterSink*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    // The post-increment lets the first header pass with headers at 0 and fails any later one.
    // Refused calls are counted too, so a run that rewrites its header once leaves headers at 2.
    HRESULT OnHeader(INSSBuffer*) override { return headers++ ? E_FAIL : S_OK; }
    HRESULT IsRealTime(BOOL* realTime) override
    {
        *realTime = FALSE;
        return S_OK;
    }
    // Data units come from a real writer's allocator, so m_writer must be set before the filter
    // asks for the first unit.
    HRESULT AllocateDataUnit(DWORD size, INSSBuffer** unit) override { return m_writer->AllocateSample(size, unit); }
    HRESULT OnDataUnit(INSSBuffer*) override { return S_OK; }
    HRESULT OnEndWriting() override { return S_OK; }

    int headers = 0;
    CComPtr<IWMWriter> m_writer;
};

} // namespace

TEST(AsfMuxSinkGraph, TheOutputPinRendersItselfIntoAFileWriter)
{
    const Frames frames = MakeFrames(320, 240, 25);
    const SoundTrack sound = MakeSound(Sound::Pcm, 1.0);
    const auto out = fixtures::ScratchDir("asf-output-pin") / "out.wmv";
    FilterRig rig;
    CComQIPtr<IFileSinkFilter2> sink(rig.filterRef);
    ASSERT_EQ(sink->SetFileName(out.c_str(), nullptr), S_OK);
    Feed(rig, frames, &sound);
    IPin* pin = rig.filter->GetPin(0);
    ASSERT_EQ(rig.graph.builder->Render(pin), S_OK);
    CComPtr<IBaseFilter> writer;
    ASSERT_EQ(rig.graph.builder->FindFilterByName("FileWriter", &writer), S_OK);
    HRESULT stopped = E_FAIL;
    ASSERT_EQ(rig.RunAndStop(&stopped), EC_COMPLETE);
    EXPECT_EQ(stopped, S_OK);
    // The file as it was streamed (its header could not be rewritten) reads whole.
    EXPECT_EQ(muxtest::ProbeStream(out, "v:0", "stream=codec_name,nb_read_frames"),
              (std::map<std::string, std::string>{{"codec_name", "wmv2"}, {"nb_read_frames", "25"}}));
    EXPECT_EQ(DecodedPcm(out), sound.pcm);

    CComQIPtr<IStreamBuilder> builder(pin);
    ASSERT_TRUE(builder);
    // Backout undoes Render: it breaks the connection and takes out the file writer that the pin
    // had added.
    ASSERT_EQ(builder->Backout(pin, rig.graph.builder), S_OK);
    CComPtr<IPin> peer;
    EXPECT_EQ(pin->ConnectedTo(&peer), VFW_E_NOT_CONNECTED);
    writer.Release();
    EXPECT_EQ(rig.graph.builder->FindFilterByName("FileWriter", &writer), VFW_E_NOT_FOUND)
        << "the file writer it made is gone";
}

TEST(AsfMuxSinkGraph, TheOutputPinTakesAFileWriterAlreadyThere)
{
    const auto out = fixtures::ScratchDir("asf-output-pin-there") / "out.wmv";
    FilterRig rig;
    ASSERT_EQ(rig.control->SetOutputPin(TRUE, out.c_str()), S_OK);
    CComPtr<IBaseFilter> writer;
    ASSERT_EQ(CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&writer)), S_OK);
    // The writer has to be in the graph before Render, which then connects to it instead of making
    // its own.
    ASSERT_EQ(rig.graph.Add(writer, "Mine"), S_OK);
    IPin* pin = rig.filter->GetPin(0);
    ASSERT_EQ(rig.graph.builder->Render(pin), S_OK);
    CComPtr<IBaseFilter> made;
    EXPECT_EQ(rig.graph.builder->FindFilterByName("FileWriter", &made), VFW_E_NOT_FOUND);
    CComQIPtr<IFileSinkFilter> named(writer);
    LPSTR name = nullptr;
    ASSERT_EQ(named->GetCurFile(&name, nullptr), S_OK);
    EXPECT_EQ(std::string(name), out.string());
    // GetCurFile returns a string allocated for the caller, who must free it with CoTaskMemFree.
    CoTaskMemFree(name);
    CComQIPtr<IStreamBuilder> builder(pin);
    ASSERT_EQ(builder->Backout(pin, rig.graph.builder), S_OK);
    EXPECT_EQ(rig.graph.builder->FindFilterByName("Mine", &made), S_OK) << "a writer it did not make stays";
}

TEST(AsfMuxSinkGraph, AStreamSinkTakesTheLateHeaderAtTheStart)
{
    const Frames frames = MakeFrames(320, 240, 25);
    const SoundTrack sound = MakeSound(Sound::Pcm, 1.0);
    MemoryStream stream;
    {
        FilterRig rig;
        ASSERT_EQ(rig.control->CreateStreamSink(&stream, nullptr), S_OK);
        Feed(rig, frames, &sound);
        HRESULT stopped = E_FAIL;
        ASSERT_EQ(rig.RunAndStop(&stopped), EC_COMPLETE);
        EXPECT_EQ(stopped, S_OK);
    }
    ASSERT_GE(stream.writes.size(), 3u);
    const size_t header = stream.writes.front().second;
    EXPECT_EQ(stream.writes.front().first, 0u);
    // Data back to back after the header, then the final header at 0, then the index where the
    // data ended.
    size_t at = header, late = 0;
    // Here at is where the next sequential write must land. With a header of 1000 bytes and data
    // of 3200, the expected places are 1000 and then 4200; the late header at 0 leaves at alone,
    // so an index after it must still start at 4200.
    for (size_t i = 1; i < stream.writes.size(); ++i) {
        const auto [where, size] = stream.writes[i];
        if (where == 0) {
            // The rewrite has to be exactly as long as the first header, or it would run into the
            // data or leave old bytes behind.
            EXPECT_EQ(size, header);
            late = i;
            continue;
        }
        EXPECT_EQ(where, at) << "write " << i;
        at += size;
    }
    // A late of 0 would mean that no second header came, and 1 that it came before any data.
    ASSERT_GT(late, 1u);
    EXPECT_EQ(stream.commits, 1);
    const auto file = fixtures::ScratchDir("asf-stream-sink") / "out.wmv";
    std::ofstream(file, std::ios::binary).write(reinterpret_cast<const char*>(stream.bytes.data()),
                                                std::streamsize(stream.bytes.size()));
    EXPECT_EQ(muxtest::ProbeStream(file, "v:0", "stream=nb_read_frames")["nb_read_frames"], "25");
    EXPECT_EQ(muxtest::Probe(file, {"-show_entries", "format=duration", "-of", "csv=p=0"}), "1.000000\n");
}

TEST(AsfMuxSinkGraph, ASeekFromTheIndexFindsItsFrame)
{
    // Fifty frames of 40 ms make two seconds, so the frame at 1 s is number 25, counted from zero.
    const Frames frames = MakeFrames(320, 240, 50);
    const auto out = fixtures::ScratchDir("asf-index") / "out.wmv";
    FilterRig rig;
    ASSERT_EQ(rig.control->CreateFileSink(out.c_str(), TRUE, nullptr), S_OK);
    rig.control->SetQualityIndex(20);
    Feed(rig, frames);
    ASSERT_EQ(rig.RunAndStop(), EC_COMPLETE);
    // Key frames every 5 s: the frame at 1 s comes from the index's key frame and decoding on.
    const std::vector<std::string> all = muxtest::FrameHashes(out, "v:0");
    ASSERT_EQ(all.size(), 50u);
    const auto r = fixtures::RunProgram({"ffmpeg", "-v", "error", "-nostdin", "-ss", "1", "-i", out.string(), "-map",
                                         "0:v:0", "-frames:v", "1", "-f", "framemd5", "-"});
    ASSERT_EQ(r.exitCode, 0) << r.err;
    // The first word of the listed entry is cut off, and only what follows it has to turn up in
    // the output of the seek.
    EXPECT_NE(r.out.find(all[25].substr(all[25].find(' ') + 1)), std::string::npos);
    // The length 8 is passed because the sequence has a zero byte, where a plain C string would
    // end.
    EXPECT_NE(ReadFile(out).find(std::string("\x90\x08\x00\x33\xB1\xE5\xCF\x11", 8)), std::string::npos)
        << "a simple index object follows the data";
}

TEST(AsfMuxSinkGraph, AFullDiskAbortsAndLeavesTheEarlierFile)
{
    const Frames frames = MakeFrames(320, 240, 25);
    const SoundTrack sound = MakeSound(Sound::Pcm, 1.0);
    const auto dir = fixtures::ScratchDir("asf-full-disk");
    const auto out = dir / "out.wmv";
    std::ofstream(out) << "the earlier file";
    LONG event = 0;
    LONG_PTR param = 0;
    HRESULT stopped = S_OK;
    {
        FilterRig rig;
        ASSERT_EQ(rig.control->CreateFileSink(out.c_str(), TRUE, nullptr), S_OK);
        Feed(rig, frames, &sound);
        // The limit starts once the graph is built and is still in force during Stop, so the end
        // of writing meets it as well.
        fixtures::FileSizeLimit limit(200000);
        // RunAndStop is not used here because the inputs have to be looked at between the event
        // and Stop.
        ASSERT_EQ(rig.graph.control->Run(), S_OK);
        ASSERT_TRUE(WaitForEvent(rig.graph.events, EC_ERRORABORT, 30000, &param));
        event = EC_ERRORABORT;
        // The failure is reported from inside the write; the inputs end as the write returns.
        auto ended = [&] { return rig.filter->InputPin(1)->Ended() && rig.filter->InputPin(2)->Ended(); };
        // Polls for at most 500 times 10 ms, five seconds, since the inputs may end a little after
        // the event arrives.
        for (int i = 0; i < 500 && !ended(); ++i)
            std::this_thread::sleep_for(10ms);
        EXPECT_TRUE(ended()) << "every input ends";
        stopped = rig.graph.control->Stop();
    }
    EXPECT_EQ(event, EC_ERRORABORT);
    EXPECT_EQ(HRESULT(param), HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE));
    EXPECT_TRUE(FAILED(stopped)) << "the file's end was not written";
    EXPECT_EQ(ReadFile(out), "the earlier file");
    for (const auto& entry : std::filesystem::directory_iterator(dir))
        EXPECT_EQ(entry.path().filename(), "out.wmv") << "no half file is left";
}

TEST(AsfMuxSinkGraph, AFailingFileWriterBehindTheOutputPinAborts)
{
    const Frames frames = MakeFrames(320, 240, 25);
    const SoundTrack sound = MakeSound(Sound::Pcm, 1.0);
    const auto out = fixtures::ScratchDir("asf-failing-writer") / "out.wmv";
    LONG event = 0;
    LONG_PTR param = 0;
    HRESULT stopped = S_OK;
    {
        FilterRig rig;
        ASSERT_EQ(rig.control->SetOutputPin(TRUE, out.c_str()), S_OK);
        Feed(rig, frames, &sound);
        // The write now fails in another filter, so the error has to come back through the output
        // pin.
        ASSERT_EQ(rig.graph.builder->Render(rig.filter->GetPin(0)), S_OK);
        fixtures::FileSizeLimit limit(200000);
        event = rig.RunAndStop(&stopped, &param);
        // RunAndStop has already taken the first EC_ERRORABORT, so one still queued would be a
        // second report.
        std::vector<LONG> after = QueuedEvents(rig.graph);
        EXPECT_EQ(std::count(after.begin(), after.end(), EC_ERRORABORT), 0) << "the failure is reported once";
    }
    EXPECT_EQ(event, EC_ERRORABORT);
    EXPECT_EQ(HRESULT(param), HRESULT_FROM_WIN32(ERROR_FILE_TOO_LARGE));
    EXPECT_TRUE(FAILED(stopped));
}

TEST(AsfMuxSinkGraph, AFailedEndOfWritingReachesStop)
{
    const Frames frames = MakeFrames(160, 120, 10);
    RefusingSink sink;  // outlives the filter that holds it
    FilterRig rig;
    CComPtr<IWMWriter> writer;
    WMCreateWriter(nullptr, &writer);
    sink.m_writer = writer;
    ASSERT_EQ(rig.control->AddWriterSink(&sink), S_OK);
    Feed(rig, frames);
    HRESULT stopped = S_OK;
    // The refusal comes at the end of writing, so the run still reports completion and the error
    // shows in Stop's result.
    ASSERT_EQ(rig.RunAndStop(&stopped), EC_COMPLETE);
    EXPECT_EQ(sink.headers, 2);
    EXPECT_EQ(stopped, E_FAIL) << "the final header was refused";
}

TEST(AsfMuxSinkGraph, AStopBeforeTheEndLeavesACompleteShorterFile)
{
    // There are 250 frames, ten seconds, but holdAfter stops the flow at 100, four seconds, so
    // Stop comes before the end.
    Frames frames = MakeFrames(320, 240, 250);
    frames.holdAfter = 100;
    const auto out = fixtures::ScratchDir("asf-cancel") / "out.wmv";
    FilterRig rig;
    ASSERT_EQ(rig.control->CreateFileSink(out.c_str(), TRUE, nullptr), S_OK);
    Feed(rig, frames);
    ASSERT_EQ(rig.graph.control->Run(), S_OK);
    LONGLONG t = 0;
    // Times are in units of 100 ns, so 20000000 is two seconds; the loop waits about 15 s for them
    // at most.
    for (int i = 0; i < 3000 && t < 20000000; ++i) {
        rig.control->GetLastSampleTime(&t);
        std::this_thread::sleep_for(5ms);
    }
    ASSERT_GE(t, 20000000) << "it wrote two seconds";
    ASSERT_EQ(rig.graph.control->Stop(), S_OK);
    const int written = std::stoi(muxtest::ProbeStream(out, "v:0", "stream=nb_read_frames")["nb_read_frames"]);
    EXPECT_GE(written, 50);
    EXPECT_LE(written, 100);
    // The duration must match the frames really in the file: 60 frames give 2.4 s. The tolerance
    // of 2 ms is far below one frame.
    EXPECT_NEAR(std::stod(muxtest::Probe(out, {"-show_entries", "format=duration", "-of", "csv=p=0"})),
                written * 0.04, 0.002);
}

TEST(AsfMuxSinkGraph, ANetworkSinkServesTheStreamOverHttp)
{
    const Frames frames = MakeFrames(320, 240, 25);
    const SoundTrack sound = MakeSound(Sound::Pcm, 1.0);
    FilterRig rig;
    WORD port = 0;
    CComPtr<IWMWriterNetworkSink> network;
    ASSERT_EQ(rig.control->CreateNetworkSink(0, &port, &network), S_OK);
    ASSERT_NE(port, 0) << "a free port was taken";
    Feed(rig, frames, &sound);
    const int fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(port);
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    ASSERT_EQ(connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    const std::string request = "GET / HTTP/1.0\r\n\r\n";
    ASSERT_EQ(send(fd, request.data(), request.size(), 0), ssize_t(request.size()));
    // Reading runs on its own thread because RunAndStop blocks this one and an unread socket would
    // fill up. The loop ends when the server closes the connection and recv returns 0, or on an
    // error.
    auto received = std::async(std::launch::async, [fd] {
        std::string all;
        char buffer[65536];
        for (ssize_t n; (n = recv(fd, buffer, sizeof(buffer), 0)) > 0;)
            all.append(buffer, size_t(n));
        return all;
    });
    // The client is answered before writing starts, so it has the stream from its header.
    std::this_thread::sleep_for(200ms);
    HRESULT stopped = E_FAIL;
    ASSERT_EQ(rig.RunAndStop(&stopped), EC_COMPLETE);
    EXPECT_EQ(stopped, S_OK);
    // The reader has to finish before network->Close is called below, so the end of the run alone
    // must close the client's connection.
    ASSERT_EQ(received.wait_for(10s), std::future_status::ready);
    const std::string all = received.get();
    close(fd);
    network->Close();
    // The blank line ends the HTTP reply's header; the file begins 4 bytes further on, after the
    // two line ends.
    const size_t body = all.find("\r\n\r\n");
    ASSERT_NE(body, std::string::npos);
    EXPECT_EQ(all.compare(0, 15, "HTTP/1.0 200 OK"), 0);
    const auto file = fixtures::ScratchDir("asf-network") / "served.wmv";
    std::ofstream(file, std::ios::binary) << all.substr(body + 4);
    EXPECT_EQ(muxtest::ProbeStream(file, "v:0", "stream=nb_read_frames")["nb_read_frames"], "25");
    EXPECT_EQ(DecodedPcm(file), sound.pcm);
}
