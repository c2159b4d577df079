// The generic system filters and the output queue, on their own.

#include "dshow/testsupport/ScriptedFilters.h"

#include "dshow/base/OutputQueue.h"
#include "dshow/filters/GatherWrite.h"
#include "fixtures/FileContents.h"
#include "fixtures/FileSizeLimit.h"
#include "fixtures/Tools.h"

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <iterator>
#include <sstream>
#include <thread>

using namespace scripted;

namespace {

// Exercises a file source, a file writer and a threaded output queue, for the most part by calling
// their interfaces directly, with a graph only where a whole run matters. The writer tests pause
// the filter to open its file, write through its input pin, stop it and compare the bytes on disk
// with those expected. The queue tests send numbered samples to a pin that logs what reaches it,
// wait for the log to grow, and destroy the queue before they decommit the allocator and compare
// the log. That log is shared with the queue's thread, hence the lock around it.
std::filesystem::path WriteBytes(const std::string& name, const std::vector<BYTE>& bytes)
{
    auto path = fixtures::ScratchDir("systemfilters") / name;
    // The stream is a temporary, so the file is flushed and closed at the end of this statement,
    // before a test opens it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                                static_cast<std::streamsize>(bytes.size()));
    return path;
}

std::vector<BYTE> ReadAll(const std::filesystem::path& path)
{
    return fixtures::FileContents<std::vector<BYTE>>(path);
}

// A file writer that overwrites path.
CComPtr<IBaseFilter> FileWriterOf(const std::filesystem::path& path)
{
    CComPtr<IBaseFilter> writer;
    CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&writer));
    CComQIPtr<IFileSinkFilter2> sink(writer);
    // When the filter could not be created both pointers are null and null is returned, which the
    // callers check for.
    if (sink) {
        sink->SetFileName(path.c_str(), nullptr);
        sink->SetMode(AM_FILE_OVERWRITE);
    }
    return writer;
}

}  // namespace

TEST(FileSource, ReadsBytesSynchronouslyAndByRequest)
{
    std::vector<BYTE> content(1000);
    // Seven and 256 have no common factor, so the pattern repeats only after 256 bytes and a read
    // from a slightly wrong place shows.
    for (size_t i = 0; i < content.size(); ++i)
        content[i] = static_cast<BYTE>(i * 7);
    auto path = WriteBytes("source.bin", content);

    CComPtr<IBaseFilter> source;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&source)));
    CComPtr<IFileSourceFilter> file;
    ASSERT_EQ(S_OK, source->QueryInterface(IID_PPV_ARGS(&file)));
    EXPECT_EQ(nullptr, PinOf(source, PINDIR_OUTPUT));  // no pin before a file
    // A failed Load must leave the filter able to load another file, as the next line does.
    EXPECT_EQ(HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND), file->Load("/nonexistent/file.bin", nullptr));
    ASSERT_EQ(S_OK, file->Load(path.c_str(), nullptr));
    LPSTR name = nullptr;
    AM_MEDIA_TYPE mt{};
    ASSERT_EQ(S_OK, file->GetCurFile(&name, &mt));
    EXPECT_EQ(path.string(), name);
    EXPECT_EQ(MEDIATYPE_Stream, mt.majortype);
    // The caller owns both the name and the format block of the media type.
    CoTaskMemFree(name);
    FreeMediaType(mt);

    // Looked up anew, since the pin exists only once a file is loaded.
    IPin* out = PinOf(source, PINDIR_OUTPUT);
    ASSERT_NE(nullptr, out);
    CComPtr<IAsyncReader> reader;
    ASSERT_EQ(S_OK, out->QueryInterface(IID_PPV_ARGS(&reader)));
    LONGLONG total = 0, available = 0;
    ASSERT_EQ(S_OK, reader->Length(&total, &available));
    EXPECT_EQ(1000, total);
    BYTE buf[100];
    ASSERT_EQ(S_OK, reader->SyncRead(500, 100, buf));
    EXPECT_EQ(0, std::memcmp(buf, content.data() + 500, 100));
    // Past the end: what there is, and S_FALSE.
    EXPECT_EQ(S_FALSE, reader->SyncRead(950, 100, buf));
    // Only the 50 bytes that exist are compared; the rest of the buffer is not the reader's to
    // fill.
    EXPECT_EQ(0, std::memcmp(buf, content.data() + 950, 50));

    // Requests carry byte positions as times in units of UNITS.
    ALLOCATOR_PROPERTIES props{2, 256, 1, 0};
    // Two buffers of 256 bytes, with an alignment of 1, so that a request may begin at an odd
    // place such as byte 10.
    CComPtr<IMemAllocator> allocator;
    ASSERT_EQ(S_OK, reader->RequestAllocator(nullptr, &props, &allocator));
    ASSERT_EQ(S_OK, allocator->Commit());
    CComPtr<IMediaSample> sample;
    ASSERT_EQ(S_OK, allocator->GetBuffer(&sample, nullptr, nullptr, 0));
    // Bytes 10 up to but not including 74, which makes the 64 expected below.
    REFERENCE_TIME start = 10 * UNITS, stop = 74 * UNITS;
    sample->SetTime(&start, &stop);
    // The 42 is the caller's own mark, handed back unchanged with the finished sample.
    ASSERT_EQ(S_OK, reader->Request(sample, 42));
    IMediaSample* done = nullptr;
    DWORD_PTR user = 0;
    ASSERT_EQ(S_OK, reader->WaitForNext(1000, &done, &user));
    EXPECT_EQ(sample.p, done);
    EXPECT_EQ(42u, user);
    EXPECT_EQ(64, done->GetActualDataLength());
    BYTE* data = nullptr;
    done->GetPointer(&data);
    EXPECT_EQ(0, std::memcmp(data, content.data() + 10, 64));
    // WaitForNext hands over a reference of its own, apart from the one the smart pointer still
    // holds.
    done->Release();
    // A flush ends the wait.
    reader->BeginFlush();
    // With an endless timeout, only the flush can make this return.
    EXPECT_EQ(VFW_E_WRONG_STATE, reader->WaitForNext(INFINITE, &done, &user));
    reader->EndFlush();
    // After the flush the reader waits normally again: with nothing requested, a wait of zero
    // times out instead of reporting the wrong state.
    EXPECT_EQ(VFW_E_TIMEOUT, reader->WaitForNext(0, &done, &user));
    // The buffer goes back to the allocator before that is decommitted.
    sample.Release();
    allocator->Decommit();
}

TEST(FileWriter, ItsInputNeverWaitsSoUpstreamQueuesNeedNoThread)
{
    CComPtr<IBaseFilter> writer;
    ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&writer)));
    CComPtr<IMemInputPin> input;
    ASSERT_EQ(S_OK, PinOf(writer, PINDIR_INPUT)->QueryInterface(IID_PPV_ARGS(&input)));
    // S_FALSE says that Receive does not block. An output queue left to choose for itself asks
    // this and then delivers directly, without a thread.
    EXPECT_EQ(S_FALSE, input->ReceiveCanBlock());
}

TEST(FileWriter, ItsStreamStartsAtTheFileBeginningEveryRun)
{
    auto path = fixtures::ScratchDir("filewriter-runs") / "out.bin";
    CComPtr<IBaseFilter> writer = FileWriterOf(path);
    ASSERT_TRUE(writer);
    CComPtr<IStream> stream;
    ASSERT_EQ(S_OK, PinOf(writer, PINDIR_INPUT)->QueryInterface(IID_PPV_ARGS(&stream)));
    // A multiplexer that streams its bytes without seeking writes each run's file from its start.
    for (const std::string text : {"first run", "second"}) {
        // Pausing opens the file, so each pass of the loop is a run of its own. The second text is
        // the shorter on purpose: if the file were not emptied, it would read "secondrun".
        ASSERT_EQ(S_OK, writer->Pause());
        ULONG written = 0;
        ASSERT_EQ(S_OK, stream->Write(text.data(), ULONG(text.size()), &written));
        ASSERT_EQ(S_OK, writer->Stop());
        const std::vector<BYTE> bytes = ReadAll(path);
        EXPECT_EQ(std::string(bytes.begin(), bytes.end()), text);
    }
}

TEST(FileWriter, GatheredPartsLandInOrderOnlyWhileStreamingAndAFullDiskFails)
{
    auto path = fixtures::ScratchDir("filewriter-gather") / "out.bin";
    CComPtr<IBaseFilter> writer = FileWriterOf(path);
    ASSERT_TRUE(writer);
    CComPtr<IKobuGatherWrite> gather;
    ASSERT_EQ(S_OK, PinOf(writer, PINDIR_INPUT)->QueryInterface(IID_PPV_ARGS(&gather)));
    const BYTE head[] = {'h', 'e', 'a', 'd'};
    std::vector<BYTE> body(100000);
    for (size_t i = 0; i < body.size(); ++i)
        body[i] = static_cast<BYTE>(i * 13 + 1);
    const BYTE pad = 0;
    // The empty part with a null pointer must add nothing. One gathered write is 4 + 0 + 100000 +
    // 1 = 100005 bytes.
    const KobuWritePart parts[] = {{head, sizeof head}, {nullptr, 0}, {body.data(), body.size()}, {&pad, 1}};
    // The writer has not been paused yet, so there is no stream to write to.
    EXPECT_EQ(VFW_E_WRONG_STATE, gather->WriteGathered(0, parts, 4));

    ASSERT_EQ(S_OK, writer->Pause());
    // Starting at 6 leaves a gap at the front, which must read as zeros later.
    ASSERT_EQ(S_OK, gather->WriteGathered(6, parts, 4));
    {
        // The disk fills in the middle of the body: the part written stays, the rest fails.
        fixtures::FileSizeLimit limit(6 + sizeof head + body.size() + 1 + 5000);
        // This write starts at 100011 and the limit is 105011, so the header and 4996 bytes of the
        // body fit.
        EXPECT_TRUE(FAILED(gather->WriteGathered(6 + sizeof head + body.size() + 1, parts, 4)));
    }
    ASSERT_EQ(S_OK, writer->Stop());

    const std::vector<BYTE> bytes = ReadAll(path);
    const size_t first = sizeof head + body.size() + 1;
    ASSERT_EQ(6 + first + 5000, bytes.size());
    EXPECT_EQ(std::vector<BYTE>(6, 0), std::vector<BYTE>(bytes.begin(), bytes.begin() + 6));
    // The first copy is compared in full, the second only as far as the file goes: min(100000,
    // 105011 - 100011 - 4) = 4996 bytes.
    for (size_t at : {size_t(6), 6 + first}) {
        EXPECT_EQ(0, std::memcmp(bytes.data() + at, head, sizeof head)) << at;
        const size_t bodyBytes = std::min(body.size(), bytes.size() - at - sizeof head);
        EXPECT_EQ(0, std::memcmp(bytes.data() + at + sizeof head, body.data(), bodyBytes)) << at;
    }
    // The last part of the first write, the single zero at offset 100010, just before the second
    // header.
    EXPECT_EQ(0, bytes[6 + first - 1]);
}

TEST(FileWriter, SmallStreamedWritesLandInOrderBeforeAnyOtherAccessAndAtStop)
{
    auto path = fixtures::ScratchDir("filewriter-held") / "out.bin";
    CComPtr<IBaseFilter> writer = FileWriterOf(path);
    ASSERT_TRUE(writer);
    CComPtr<IKobuGatherWrite> gather;
    CComPtr<IStream> stream;
    ASSERT_EQ(S_OK, PinOf(writer, PINDIR_INPUT)->QueryInterface(IID_PPV_ARGS(&gather)));
    ASSERT_EQ(S_OK, PinOf(writer, PINDIR_INPUT)->QueryInterface(IID_PPV_ARGS(&stream)));
    // A copy in memory of what the file should hold; put applies each write to it as well as to
    // the writer.
    std::vector<BYTE> expected;
    auto put = [&](size_t at, size_t size, BYTE seed) {
        std::vector<BYTE> bytes(size);
        for (size_t i = 0; i < size; ++i)
            bytes[i] = static_cast<BYTE>(seed + i * 31);
        const BYTE head[] = {'c', 'h', seed, 0};
        const KobuWritePart parts[] = {{head, sizeof head}, {bytes.data(), bytes.size()}};
        // The copy only ever grows, so a write near the start changes bytes there and leaves the
        // rest.
        if (expected.size() < at + sizeof head + size)
            expected.resize(at + sizeof head + size);
        std::copy(head, head + sizeof head, expected.begin() + long(at));
        std::copy(bytes.begin(), bytes.end(), expected.begin() + long(at + sizeof head));
        return gather->WriteGathered(LONGLONG(at), parts, 2);
    };
    // Asks for the end through the pin's other interface, which has to take account of writes
    // still held back.
    auto sizeThroughStream = [&] {
        LARGE_INTEGER zero{};
        ULARGE_INTEGER end{};
        stream->Seek(zero, STREAM_SEEK_END, &end);
        return end.QuadPart;
    };

    ASSERT_EQ(S_OK, writer->Pause());
    // Chunks like a DV AVI's: small sound, a large frame, more sound than one system call takes,
    // a write back at the start, and small ones to the end.
    size_t at = 0;
    for (int i = 0; i < 300; ++i) {
        // Chunks 7, 57, 107 and so on are the large ones, 6 of the 300. With the four-byte headers
        // the file comes to 3123120 bytes.
        const size_t size = i % 50 == 7 ? 144000 : 7680;
        ASSERT_EQ(S_OK, put(at, size, BYTE(i)));
        at += 4 + size;
    }
    EXPECT_EQ(at, sizeThroughStream());
    // The writer is still paused here: the seek above must have brought the held writes to the
    // file, where a separate reader sees them.
    EXPECT_EQ(expected, ReadAll(path));
    ASSERT_EQ(S_OK, put(at, 100, 1));
    // Falls inside the first chunk while the write before it may still be held. Both must reach
    // their own places, and the next write goes on at the end, 104 bytes after the last one there.
    ASSERT_EQ(S_OK, put(8, 100, 2));
    ASSERT_EQ(S_OK, put(at + 104, 3000, 3));
    ASSERT_EQ(S_OK, writer->Stop());
    EXPECT_EQ(expected, ReadAll(path));
}

TEST(FileWriterGraph, ASmallWriteThatWaitedAndThenFailsEndsTheRunInError)
{
    auto path = fixtures::ScratchDir("filewriter-held-fails") / "out.bin";
    Graph g;
    HRESULT hr = S_OK;
    CMediaType type;
    type.SetType(&MEDIATYPE_Stream);
    std::vector<Sample> script;
    // Untimed samples follow one another, so sample i belongs at byte i × 1000.
    for (int i = 0; i < 40; ++i)
        script.push_back(Untimed(std::vector<BYTE>(1000, BYTE(i))));
    auto* source = new ScriptSource(&hr, type, script);
    CComPtr<IBaseFilter> writer = FileWriterOf(path);
    ASSERT_TRUE(writer);
    g.Add(source, "Source");
    g.Add(writer, path.c_str());
    ASSERT_EQ(S_OK, g.Connect(source->Output(), PinOf(writer, PINDIR_INPUT)));
    {
        // The disk fills after 20 of the 40 samples: the run fails, it never completes.
        fixtures::FileSizeLimit limit(20000);
        // A sample may be accepted first and fail only when the held bytes are written, so the
        // error has to end the run even if it comes late. The stop stays inside the block to keep
        // the limit in force for whatever is written then.
        EXPECT_EQ(EC_ERRORABORT, g.RunToEnd());
        g.control->Stop();
    }
    // The first 20 samples are on disk in full, up to the limit.
    EXPECT_EQ(20000u, std::filesystem::file_size(path));
}

TEST(FileWriterGraph, SampleTimesAreBytePositionsAndItsPinIsAStream)
{
    auto path = fixtures::ScratchDir("filewriter") / "out.bin";
    {
        WriteBytes("out.bin", std::vector<BYTE>(5000, 0xEE));  // overwrite mode empties it
        Graph g;
        HRESULT hr = S_OK;
        CMediaType stream;
        stream.SetType(&MEDIATYPE_Stream);
        // For the writer the times are plain byte offsets, not multiples of UNITS as in the
        // reader's requests. The second sample goes back to byte 2, and the untimed one follows it
        // at 4 to 6, not the end of the file.
        auto* source = new ScriptSource(&hr, stream,
                                        {Timed({1, 2, 3, 4}, 10, 14), Timed({5, 6}, 2, 4), Untimed({7, 8, 9})});
        CComPtr<IBaseFilter> writer;
        ASSERT_EQ(S_OK, CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&writer)));
        CComPtr<IFileSinkFilter2> sink;
        writer->QueryInterface(IID_PPV_ARGS(&sink));
        ASSERT_EQ(S_OK, sink->SetFileName(path.c_str(), nullptr));
        ASSERT_EQ(S_OK, sink->SetMode(AM_FILE_OVERWRITE));
        DWORD mode = 0;
        sink->GetMode(&mode);
        EXPECT_EQ(static_cast<DWORD>(AM_FILE_OVERWRITE), mode);
        EXPECT_EQ(E_INVALIDARG, sink->SetMode(0x80));
        g.Add(source, "Source");
        g.Add(writer, path.c_str());
        ASSERT_EQ(S_OK, g.Connect(source->Output(), PinOf(writer, PINDIR_INPUT)));
        ASSERT_EQ(EC_COMPLETE, g.RunToEnd());
        g.control->Stop();

        // After the graph stopped, a header goes in through the pin's stream.
        CComPtr<IStream> stream2;
        ASSERT_EQ(S_OK, PinOf(writer, PINDIR_INPUT)->QueryInterface(IID_PPV_ARGS(&stream2)));
        LARGE_INTEGER at;
        at.QuadPart = 0;
        ASSERT_EQ(S_OK, stream2->Seek(at, STREAM_SEEK_SET, nullptr));
        ULONG written = 0;
        ASSERT_EQ(S_OK, stream2->Write("HD", 2, &written));
        EXPECT_EQ(2u, written);
        at.QuadPart = 0;
        ULARGE_INTEGER end{};
        ASSERT_EQ(S_OK, stream2->Seek(at, STREAM_SEEK_END, &end));
        // The end is that of the first sample, 10 + 4; neither the later writes nor the header
        // move it.
        EXPECT_EQ(14u, end.QuadPart);
    }
    std::vector<BYTE> bytes = ReadAll(path);
    // 0..1 "HD", 2..3 the second sample, 10..13 the first, the untimed bytes follow the last write.
    ASSERT_EQ(14u, bytes.size());
    EXPECT_EQ('H', bytes[0]);
    EXPECT_EQ(5, bytes[2]);
    EXPECT_EQ(6, bytes[3]);
    EXPECT_EQ(7, bytes[4]);
    EXPECT_EQ(9, bytes[6]);
    EXPECT_EQ(1, bytes[10]);
    EXPECT_EQ(4, bytes[13]);
}

namespace {

// The receiving end of an output queue: records batches, ends of stream and segments in order.
class RecordingPin final : public IPin, public IMemInputPin {
public:
    // Guards the log, which the queue's thread writes while the test reads it.
    std::mutex mutex;
    std::vector<std::string> log;

    // The pointers are handed out without counting. The pin lives on the test's stack, so it must
    // be declared before the queue and outlive it.
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IPin || riid == IID_IUnknown)
            *ppv = static_cast<IPin*>(this);
        else if (riid == IID_IMemInputPin)
            *ppv = static_cast<IMemInputPin*>(this);
        else
            return E_NOINTERFACE;
        return S_OK;
    }
    // Fixed counts: releasing the last reference must not delete an object on the stack.
    ULONG AddRef() override { return 2; }
    ULONG Release() override { return 1; }
    HRESULT Connect(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT ReceiveConnection(IPin*, const AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT Disconnect() override { return E_NOTIMPL; }
    HRESULT ConnectedTo(IPin**) override { return E_NOTIMPL; }
    HRESULT ConnectionMediaType(AM_MEDIA_TYPE*) override { return E_NOTIMPL; }
    HRESULT QueryPinInfo(PIN_INFO*) override { return E_NOTIMPL; }
    HRESULT QueryDirection(PIN_DIRECTION* d) override
    {
        *d = PINDIR_INPUT;
        return S_OK;
    }
    HRESULT QueryId(LPSTR*) override { return E_NOTIMPL; }
    HRESULT QueryAccept(const AM_MEDIA_TYPE*) override { return S_OK; }
    HRESULT EnumMediaTypes(IEnumMediaTypes**) override { return E_NOTIMPL; }
    HRESULT QueryInternalConnections(IPin**, ULONG*) override { return E_NOTIMPL; }
    HRESULT EndOfStream() override { return Log("eos"); }
    HRESULT BeginFlush() override { return Log("begin flush"); }
    HRESULT EndFlush() override { return Log("end flush"); }
    HRESULT NewSegment(REFERENCE_TIME start, REFERENCE_TIME, double) override
    {
        return Log("segment " + std::to_string(start));
    }
    HRESULT GetAllocator(IMemAllocator**) override { return E_NOTIMPL; }
    HRESULT NotifyAllocator(IMemAllocator*, BOOL) override { return S_OK; }
    HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) override { return E_NOTIMPL; }
    HRESULT Receive(IMediaSample* pSample) override
    {
        // Passed on as a batch of one, so single and batched deliveries are logged in the same
        // form.
        LONG done = 0;
        return ReceiveMultiple(&pSample, 1, &done);
    }
    HRESULT ReceiveMultiple(IMediaSample** samples, LONG n, LONG* done) override
    {
        // Only the number in the first byte of each sample is noted, as in "batch 0 1 2". The
        // samples are not kept, so their buffers can return to the allocator.
        std::string line = "batch";
        for (LONG i = 0; i < n; ++i) {
            BYTE* p = nullptr;
            samples[i]->GetPointer(&p);
            line += " " + std::to_string(p[0]);
        }
        *done = n;
        return Log(line);
    }
    HRESULT ReceiveCanBlock() override { return S_OK; }

    // Takes the lock itself, so it must not be called by a test that already holds it: the mutex
    // is not recursive.
    size_t Count()
    {
        std::lock_guard<std::mutex> guard(mutex);
        return log.size();
    }

private:
    // Always succeeds, so that the queue never sees an error from downstream and goes on
    // delivering.
    HRESULT Log(const std::string& line)
    {
        std::lock_guard<std::mutex> guard(mutex);
        log.push_back(line);
        return S_OK;
    }
};

// Sixteen committed buffers of 16 bytes.
CComPtr<IMemAllocator> CommittedAllocator()
{
    CComPtr<IMemAllocator> allocator;
    if (FAILED(CreateMemoryAllocator(&allocator)))
        return nullptr;
    // Enough for the tests that take samples without waiting: the most one of them uses is ten.
    ALLOCATOR_PROPERTIES props{16, 16, 1, 0}, actual{};
    allocator->SetProperties(&props, &actual);
    allocator->Commit();
    return allocator;
}

// The caller gets the sample with one reference, which passes to the queue in Receive. With no
// buffer free the result is null at once instead of a wait.
IMediaSample* NumberedSample(IMemAllocator* allocator, BYTE n)
{
    IMediaSample* sample = nullptr;
    if (FAILED(allocator->GetBuffer(&sample, nullptr, nullptr, AM_GBF_NOWAIT)))
        return nullptr;
    BYTE* p = nullptr;
    sample->GetPointer(&p);
    p[0] = n;
    sample->SetActualDataLength(1);
    return sample;
}

}  // namespace

TEST(OutputQueue, DeliversInOrderInExactBatches)
{
    RecordingPin pin;
    CComPtr<IMemAllocator> allocator = CommittedAllocator();
    ASSERT_TRUE(allocator);
    {
        HRESULT hr = S_OK;
        // No automatic choice, a thread in any case, batches of three, and exact: a batch that is
        // not full is held back.
        COutputQueue queue(&pin, &hr, FALSE, TRUE, 3, TRUE);
        ASSERT_EQ(S_OK, hr);
        EXPECT_TRUE(queue.IsQueued());
        queue.NewSegment(5, 100, 1.0);
        for (BYTE i = 0; i < 7; ++i)
            ASSERT_EQ(S_OK, queue.Receive(NumberedSample(allocator, i)));
        // The seventh sample alone does not fill a batch; the end of stream pushes it out and must
        // arrive after it.
        queue.EOS();
        // Delivery happens on the queue's thread, so the test polls for the five lines, for at
        // least 2.5 seconds before it gives up.
        for (int i = 0; i < 500 && pin.Count() < 5; ++i)
            Sleep(5);
    }
    allocator->Decommit();
    std::lock_guard<std::mutex> guard(pin.mutex);
    EXPECT_EQ((std::vector<std::string>{"segment 5", "batch 0 1 2", "batch 3 4 5", "batch 6", "eos"}), pin.log);
}

TEST(OutputQueue, SendAnywayAndMarkersSendWhatIsThereAndAFlushForgetsTheCount)
{
    RecordingPin pin;
    CComPtr<IMemAllocator> allocator = CommittedAllocator();
    ASSERT_TRUE(allocator);
    auto waitFor = [&](size_t lines) {
        for (int i = 0; i < 500 && pin.Count() < lines; ++i)
            Sleep(5);
    };
    {
        HRESULT hr = S_OK;
        COutputQueue queue(&pin, &hr, FALSE, TRUE, 4, TRUE);
        ASSERT_EQ(S_OK, queue.Receive(NumberedSample(allocator, 1)));
        // One sample of four would otherwise stay in the queue.
        queue.SendAnyway();
        // Waits for the delivery, so that the samples sent next cannot join this batch.
        waitFor(1);
        // Two held samples go with the end of stream.
        ASSERT_EQ(S_OK, queue.Receive(NumberedSample(allocator, 2)));
        ASSERT_EQ(S_OK, queue.Receive(NumberedSample(allocator, 3)));
        queue.EOS();
        waitFor(3);
        // Three samples held before a flush do not count towards the next batch.
        for (BYTE n = 4; n < 7; ++n)
            ASSERT_EQ(S_OK, queue.Receive(NumberedSample(allocator, n)));
        queue.BeginFlush();
        queue.EndFlush();
        // Were the three dropped samples still counted, sample 7 would complete a batch by itself.
        // Instead all four go together.
        for (BYTE n = 7; n < 11; ++n)
            ASSERT_EQ(S_OK, queue.Receive(NumberedSample(allocator, n)));
        waitFor(6);
    }
    allocator->Decommit();
    std::lock_guard<std::mutex> guard(pin.mutex);
    EXPECT_EQ((std::vector<std::string>{"batch 1", "batch 2 3", "eos", "begin flush", "end flush", "batch 7 8 9 10"}),
              pin.log);
}

// A stream that comes in tight runs, with pauses long and short between them, so that the thread
// both watches for the next sample and sleeps: every sample arrives once and in order, and the
// queue ends at once while its thread is watching.
TEST(OutputQueue, ARunOfSamplesWithPausesArrivesWholeAndInOrder)
{
    RecordingPin pin;
    CComPtr<IMemAllocator> allocator = CommittedAllocator();
    ASSERT_TRUE(allocator);
    // At most 256, as the number of a sample has to fit in one byte.
    const int total = 240;
    {
        HRESULT hr = S_OK;
        // Batches of one, so nothing is held back to fill a batch and the thread passes samples on
        // as they come.
        COutputQueue queue(&pin, &hr, FALSE, TRUE, 1, FALSE);
        ASSERT_EQ(S_OK, hr);
        for (int n = 0; n < total; ++n) {
            IMediaSample* sample = nullptr;
            // Waits for a free buffer, unlike NumberedSample: 240 samples go through 16 buffers,
            // so each is used again once its sample is delivered.
            ASSERT_EQ(S_OK, allocator->GetBuffer(&sample, nullptr, nullptr, 0));
            BYTE* p = nullptr;
            sample->GetPointer(&p);
            p[0] = BYTE(n);
            sample->SetActualDataLength(1);
            ASSERT_EQ(S_OK, queue.Receive(sample));
            // A pause of 3 ms after every 40th sample and of at least 50 µs after every seventh,
            // to meet the thread in both of its ways of waiting.
            if (n % 40 == 39)
                Sleep(3);
            else if (n % 7 == 6)
                std::this_thread::sleep_for(std::chrono::microseconds(50));
        }
        queue.EOS();
        auto ended = [&] {
            std::lock_guard<std::mutex> guard(pin.mutex);
            return !pin.log.empty() && pin.log.back() == "eos";
        };
        for (int i = 0; i < 500 && !ended(); ++i)
            Sleep(5);
        ASSERT_EQ(S_OK, queue.Receive(NumberedSample(allocator, 0)));
        // Destroyed right after a sample: the thread may be watching for the next one.
    }
    allocator->Decommit();
    std::lock_guard<std::mutex> guard(pin.mutex);
    std::vector<int> got;
    for (const std::string& line : pin.log) {
        // What follows is the extra sample sent just before the queue was destroyed, which may or
        // may not have been delivered.
        if (line == "eos")
            break;
        // Drops the word "batch" and reads the numbers after it.
        std::istringstream words(line.substr(line.find(' ') + 1));
        for (int n; words >> n;)
            got.push_back(n);
    }
    std::vector<int> sent(total);
    for (int n = 0; n < total; ++n)
        sent[n] = n;
    EXPECT_EQ(sent, got);
}

TEST(OutputQueue, FlushDropsWhatIsWaiting)
{
    RecordingPin pin;
    CComPtr<IMemAllocator> allocator = CommittedAllocator();
    ASSERT_TRUE(allocator);
    {
        HRESULT hr = S_OK;
        // With exact batches of ten, sample 1 is still in the queue when the flush begins.
        COutputQueue queue(&pin, &hr, FALSE, TRUE, 10, TRUE);
        ASSERT_EQ(S_OK, queue.Receive(NumberedSample(allocator, 1)));
        queue.BeginFlush();
        // During a flush a sample is refused with S_FALSE, not with an error, and the queue still
        // takes over its reference.
        EXPECT_EQ(S_FALSE, queue.Receive(NumberedSample(allocator, 2)));
        queue.EndFlush();
        ASSERT_EQ(S_OK, queue.Receive(NumberedSample(allocator, 3)));
        // Sample 3 alone would not fill a batch of ten, so it has to be sent explicitly; its
        // arrival shows that the queue works again after the flush.
        queue.SendAnyway();
        for (int i = 0; i < 500 && pin.Count() < 3; ++i)
            Sleep(5);
    }
    allocator->Decommit();
    std::lock_guard<std::mutex> guard(pin.mutex);
    EXPECT_EQ((std::vector<std::string>{"begin flush", "end flush", "batch 3"}), pin.log);
}
