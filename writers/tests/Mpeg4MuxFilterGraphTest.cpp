// The multiplexer filter itself: its pins, its settings, stream control, its copy mode for
// upstream allocators with few buffers, seeking answers, and what it does with an output stream
// that fails or cannot be cut.

#include "MuxGraph.h"
#include "fixtures/FileContents.h"

#include <gtest/gtest.h>

#include <fstream>

using namespace muxtest;
using namespace Mpeg4MuxNamespace;

namespace {

KOBU_DEFINE_GUID(CLSID_StreamSink, 0x7A1B0321, 0x1111, 0x4222, 0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x61);

// A renderer of MEDIATYPE_Stream whose input pin is an IStream over memory: it can refuse to be
// cut, fail its writes, or claim to hold more than it does.
class StreamSink : public CBaseFilter {
public:
    // The pin is both the connection point and the stream the data is written to. Its behaviour is
    // steered by the public fields of the filter, which a test sets while the graph is stopped.
    class Pin : public CBaseInputPin, public IStream {
    public:
        Pin(StreamSink* filter, CCritSec* lock, HRESULT* phr) : CBaseInputPin("Sink pin", filter, lock, phr, "In"), m_sink(filter) {}
        DECLARE_IUNKNOWN
        HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override
        {
            // Both bases derive from IUnknown, so the cast picks the IStream side explicitly.
            // Everything else is left to the base class.
            if (riid == IID_IStream || riid == IID_ISequentialStream)
                return GetInterface(static_cast<IStream*>(this), ppv);
            return CBaseInputPin::NonDelegatingQueryInterface(riid, ppv);
        }
        HRESULT CheckMediaType(const CMediaType* pmt) override
        {
            return *pmt->Type() == MEDIATYPE_Stream ? S_OK : S_FALSE;
        }
        HRESULT EndOfStream() override
        {
            // A renderer has to report its own end. Without this event RunCollecting would sit in
            // GetEvent until its 10-second limit and return no EC_COMPLETE.
            m_sink->NotifyEvent(EC_COMPLETE, S_OK, 0);
            return S_OK;
        }
        HRESULT Read(void*, ULONG, ULONG*) override { return E_NOTIMPL; }
        HRESULT Write(const void* pv, ULONG cb, ULONG* written) override
        {
            // Fails before anything is stored or the position moves, so a refused write leaves the
            // sink as it was.
            if (m_sink->failWrites)
                return STG_E_MEDIUMFULL;
            auto& b = m_sink->bytes;
            // Grows only when the write passes the end. Overwriting earlier data keeps what lies
            // behind it, as in a file opened again without being cut.
            if (m_position + cb > b.size())
                b.resize(size_t(m_position + cb));
            std::memcpy(b.data() + m_position, pv, cb);
            m_position += cb;
            if (written)
                *written = cb;
            return S_OK;
        }
        HRESULT Seek(LARGE_INTEGER move, DWORD origin, ULARGE_INTEGER* position) override
        {
            // The end is the claimed size if that is larger than what is held. A test can thus
            // pretend there is an old file of more than 4 GiB without allocating it.
            const uint64_t end = std::max<uint64_t>(m_sink->bytes.size(), m_sink->claimedSize);
            m_position = uint64_t(move.QuadPart) + (origin == STREAM_SEEK_END ? end : 0);
            if (position)
                position->QuadPart = m_position;
            return S_OK;
        }
        HRESULT SetSize(ULARGE_INTEGER size) override
        {
            // Refusing here makes the sink an output that cannot be cut. When cutting is allowed
            // the claim is cleared too, so a later seek to the end finds the real size.
            if (!m_sink->canCut)
                return E_NOTIMPL;
            m_sink->bytes.resize(size_t(size.QuadPart));
            m_sink->claimedSize = 0;
            return S_OK;
        }
        HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
        HRESULT Commit(DWORD) override { return S_OK; }
        HRESULT Revert() override { return S_OK; }
        HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
        HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return E_NOTIMPL; }
        HRESULT Stat(STATSTG*, DWORD) override { return E_NOTIMPL; }
        HRESULT Clone(IStream**) override { return E_NOTIMPL; }

    private:
        StreamSink* m_sink;
        uint64_t m_position = 0;
    };

    explicit StreamSink(HRESULT* phr) : CBaseFilter("Stream sink", nullptr, &m_lock, CLSID_StreamSink, phr)
    {
        // Created in the body, when m_lock has been constructed. The filter owns the pin and
        // deletes it in its destructor.
        m_pin = new Pin(this, &m_lock, phr);
    }
    ~StreamSink() override { delete m_pin; }
    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override { return n == 0 ? m_pin : nullptr; }

    Bytes bytes;
    uint64_t claimedSize = 0;
    bool canCut = true;
    bool failWrites = false;

private:
    CCritSec m_lock;
    Pin* m_pin;
};

// A scripted pin that brings its own allocator of a given number of buffers.
class OwnAllocatorPin : public scripted::ScriptPin {
public:
    OwnAllocatorPin(CSource* filter, HRESULT* phr, const CMediaType& mt, std::vector<scripted::Sample> script,
                    LONG buffers, LONG size)
        : ScriptPin(filter, phr, mt, std::move(script), buffers, size), m_buffers(buffers), m_size(size)
    {
    }
    // Skips the usual negotiation: the receiving pin is not asked for an allocator or for its
    // requirements, it is just told which one is used. That is how a test forces a small buffer
    // count on the multiplexer. FALSE means the buffers are not read-only.
    HRESULT DecideAllocator(IMemInputPin* pin, IMemAllocator** alloc) override
    {
        HRESULT hr = CreateMemoryAllocator(alloc);
        if (FAILED(hr))
            return hr;
        ALLOCATOR_PROPERTIES request{m_buffers, m_size, 1, 0}, actual{};
        hr = (*alloc)->SetProperties(&request, &actual);
        if (SUCCEEDED(hr))
            hr = pin->NotifyAllocator(*alloc, FALSE);
        return hr;
    }

private:
    LONG m_buffers, m_size;
};

class OwnAllocatorSource : public CSource {
public:
    OwnAllocatorSource(HRESULT* phr, const CMediaType& mt, std::vector<scripted::Sample> script, LONG buffers, LONG size)
        : CSource("Own allocator source", nullptr, scripted::CLSID_ScriptSource)
    {
        // The pointer is not kept because the pin adds itself to the streams of CSource, where
        // Output finds it.
        new OwnAllocatorPin(this, phr, mt, std::move(script), buffers, size);
    }
    IPin* Output() { return m_paStreams[0]; }
};

CMediaType VideoType() { return VideoInfoType(FourccSubtype('X', 'V', 'I', 'D'), 320, 240, 12, 0); }
CMediaType SoundType() { return WaveType(WAVE_FORMAT_RAW_AAC1, 2, 48000, 16); }

// Frames follow each other without gaps, frame i running from i to i + 1 durations. Each is filled
// with its own number, which repeats after 256 frames.
std::vector<scripted::Sample> Frames(int count, REFERENCE_TIME duration = 400000, size_t size = 1000)
{
    std::vector<scripted::Sample> script;
    for (int i = 0; i < count; ++i)
        script.push_back(scripted::Timed(Bytes(size, BYTE(i)), i * duration, (i + 1) * duration));
    return script;
}

// Valid only for the index of an input. The output is the last pin, so with one input GetPin(1)
// must not be passed through this cast.
MuxInput* Input(Mpeg4Mux* mux, int n) { return static_cast<MuxInput*>(mux->GetPin(n)); }

// Frames from a scripted source through the mux into a stream sink.
struct SinkGraph {
    scripted::Graph graph;
    Mpeg4Mux* mux;
    StreamSink* sink;
    std::vector<CComPtr<IBaseFilter>> filters;

    explicit SinkGraph(int frames)
    {
        HRESULT hr = S_OK;
        mux = new Mpeg4Mux(nullptr, &hr);
        sink = new StreamSink(&hr);
        auto* source = new scripted::ScriptSource(&hr, VideoType(), Frames(frames));
        // New filters start with a reference count of zero. Holding them here first gives each an
        // owner before the graph adds and releases references of its own.
        for (IBaseFilter* f : {static_cast<IBaseFilter*>(mux), static_cast<IBaseFilter*>(sink),
                               static_cast<IBaseFilter*>(source)})
            filters.emplace_back(f);
        graph.Add(mux, "MP4 Mux");
        graph.Add(sink, "Sink");
        graph.Add(source, "Source");
        // The source must be connected first: that makes the mux add a second, free input and
        // moves its output from index 1 to index 2. The && keeps this order and skips the second
        // step if the first fails.
        connected = graph.Connect(source->Output(), mux->GetPin(0)) == S_OK &&
                    graph.Connect(mux->GetPin(2), sink->GetPin(0)) == S_OK;
    }
    bool connected = false;
};

// Runs the graph to its end, keeping the codes of the events on the way.
std::vector<LONG> RunCollecting(scripted::Graph& graph, std::vector<LONG_PTR>* second = nullptr)
{
    std::vector<LONG> codes;
    if (FAILED(graph.control->Run()))
        return codes;
    LONG code;
    LONG_PTR p1, p2;
    while (graph.events->GetEvent(&code, &p1, &p2, 10000) == S_OK) {
        codes.push_back(code);
        // Copied before FreeEventParams, after which the parameter may be used only as a number,
        // as the cookies are.
        if (second)
            second->push_back(p2);
        graph.events->FreeEventParams(code, p1, p2);
        if (code == EC_COMPLETE || code == EC_ERRORABORT)
            break;
    }
    // Stops the graph after a timeout as well as after a final event, so callers can look at the
    // output or run again.
    graph.control->Stop();
    return codes;
}

} // namespace

TEST(Mpeg4MuxFilterGraph, OneFreeInputPinFollowsTheConnections)
{
    const auto out = fixtures::ScratchDir("mp4mux-pins") / "out.mp4";
    MuxGraph g(out);
    EXPECT_EQ(InputNames(g.mux), (std::vector<std::string>{"Input 1"}));
    // One free input and the output. With two sources connected there are three inputs, the output
    // is at index 3, and index 4 is past the end.
    EXPECT_EQ(g.mux->GetPinCount(), 2);
    ASSERT_EQ(g.AddSource(VideoType(), Frames(2)), S_OK);
    ASSERT_EQ(g.AddSource(SoundType(), Frames(2, 200000, 100)), S_OK);
    EXPECT_EQ(InputNames(g.mux), (std::vector<std::string>{"Input 1", "Input 2", "Input 3"}));
    EXPECT_EQ(g.mux->GetPin(4), nullptr);
    PIN_DIRECTION dir;
    g.mux->GetPin(3)->QueryDirection(&dir);
    EXPECT_EQ(dir, PINDIR_OUTPUT);
    // Disconnecting the second input while the third is free removes the third.
    IPin* second = g.mux->GetPin(1);
    CComPtr<IPin> peer;
    second->ConnectedTo(&peer);
    // Disconnect releases one side only, so it is called for both pins. The input itself stays in
    // place, which is why the same pointer can be connected again below.
    ASSERT_EQ(g.graph.builder->Disconnect(peer), S_OK);
    ASSERT_EQ(g.graph.builder->Disconnect(second), S_OK);
    EXPECT_EQ(InputNames(g.mux), (std::vector<std::string>{"Input 1", "Input 2"}));
    ASSERT_EQ(g.graph.Connect(peer, second), S_OK);
    EXPECT_EQ(InputNames(g.mux), (std::vector<std::string>{"Input 1", "Input 2", "Input 3"}));
}

TEST(Mpeg4MuxFilterGraph, SettingsAnswerWhetherTheyChanged)
{
    HRESULT hr = S_OK;
    CComPtr<IBaseFilter> filter(new Mpeg4Mux(nullptr, &hr));
    CComPtr<IMuxFilter> mux;
    ASSERT_EQ(filter->QueryInterface(IID_PPV_ARGS(&mux)), S_OK);
    auto* impl = static_cast<Mpeg4Mux*>(static_cast<IBaseFilter*>(filter));
    // Setters answer S_OK for a change and S_FALSE when the value was already set; this getter
    // uses the same two codes for on and off. The S_FALSE answers to first calls also show the
    // defaults: start times not kept and a minimum duration of 0.
    EXPECT_EQ(mux->GetRecoveryIndex(), S_FALSE);
    EXPECT_EQ(mux->SetRecoveryIndex(TRUE), S_OK);
    EXPECT_EQ(mux->SetRecoveryIndex(TRUE), S_FALSE);
    EXPECT_EQ(mux->GetRecoveryIndex(), S_OK);
    EXPECT_EQ(mux->SetKeepStartTimes(FALSE), S_FALSE);
    EXPECT_EQ(mux->SetKeepStartTimes(TRUE), S_OK);
    EXPECT_EQ(mux->GetKeepStartTimes(), S_OK);
    EXPECT_EQ(mux->SetMinimumDuration(0), S_FALSE);
    EXPECT_EQ(mux->SetMinimumDuration(50000000), S_OK);
    REFERENCE_TIME minimum = 0;
    EXPECT_EQ(mux->GetMinimumDuration(&minimum), S_OK);
    EXPECT_EQ(minimum, 50000000);
    // Angles are brought into the range of a full turn, so -90 is stored as 270. 45 is accepted
    // and stored as it is, although the movie box does not turn the picture for it.
    EXPECT_EQ(mux->SetRotation(-90), S_OK);
    EXPECT_EQ(impl->Rotation(), 270);
    EXPECT_EQ(mux->SetRotation(45), S_OK);
    EXPECT_EQ(impl->Rotation(), 45);

    CComPtr<IMediaSeeking> seeking;
    ASSERT_EQ(filter->QueryInterface(IID_PPV_ARGS(&seeking)), S_OK);
    DWORD caps = 0;
    seeking->GetCapabilities(&caps);
    EXPECT_EQ(caps, DWORD(AM_SEEKING_CanGetCurrentPos));
    DWORD wanted = AM_SEEKING_CanSeekAbsolute;
    EXPECT_EQ(seeking->CheckCapabilities(&wanted), S_FALSE);
    EXPECT_EQ(seeking->IsFormatSupported(&TIME_FORMAT_MEDIA_TIME), S_OK);
    EXPECT_EQ(seeking->IsFormatSupported(&TIME_FORMAT_FRAME), S_FALSE);
    EXPECT_EQ(seeking->SetTimeFormat(&TIME_FORMAT_FRAME), VFW_E_NO_TIME_FORMAT);
    EXPECT_EQ(seeking->SetTimeFormat(&GUID_NULL), S_OK);
    LONGLONG stop = 0;
    EXPECT_EQ(seeking->GetStopPosition(&stop), E_NOINTERFACE);
    LONGLONG converted = 0;
    // A null source format stands for the current one, which is media time here, so the number
    // comes back unchanged.
    EXPECT_EQ(seeking->ConvertTimeFormat(&converted, &TIME_FORMAT_MEDIA_TIME, 42, nullptr), S_OK);
    EXPECT_EQ(converted, 42);
}

TEST(Mpeg4MuxFilterGraph, StopAtDiscardsFromItsTimeAndSaysSoOnce)
{
    const auto out = fixtures::ScratchDir("mp4mux-stop-at") / "out.mp4";
    {
        MuxGraph g(out);
        ASSERT_EQ(g.AddSource(VideoType(), Frames(50)), S_OK);
        ASSERT_EQ(g.ConnectWriter(), S_OK);
        CComPtr<IAMStreamControl> control;
        ASSERT_EQ(g.mux->GetPin(0)->QueryInterface(IID_PPV_ARGS(&control)), S_OK);
        const REFERENCE_TIME at = 10000000;
        ASSERT_EQ(control->StopAt(&at, FALSE, 77), S_OK);
        AM_STREAM_INFO info{};
        control->GetInfo(&info);
        // Before the run the request is pending. After it only the discarding flag is left: the
        // stop has taken place and is no longer defined.
        EXPECT_EQ(info.dwFlags, DWORD(AM_STREAM_INFO_STOP_DEFINED));
        EXPECT_EQ(info.dwStopCookie, 77u);
        std::vector<LONG_PTR> cookies;
        const std::vector<LONG> codes = RunCollecting(g.graph, &cookies);
        EXPECT_EQ(std::count(codes.begin(), codes.end(), LONG(EC_STREAM_CONTROL_STOPPED)), 1);
        for (size_t i = 0; i < codes.size(); ++i) {
            if (codes[i] == EC_STREAM_CONTROL_STOPPED) {
                EXPECT_EQ(cookies[i], 77);
            }
        }
        EXPECT_EQ(codes.back(), EC_COMPLETE);
        control->GetInfo(&info);
        // The scope ends here so that the graph and its filters are gone before the file is read.
        EXPECT_EQ(info.dwFlags, DWORD(AM_STREAM_INFO_DISCARDING));
    }
    const Bytes file = fixtures::FileContents<Bytes>(out);
    auto tables = ReadTrackTables(file, 0);
    ASSERT_TRUE(tables);
    // Frames last 40 ms, so frames 0 to 24 start before the 1 s limit. Frame 25 starts exactly on
    // it and is already discarded.
    EXPECT_EQ(tables->rows.size(), 25u);
}

TEST(Mpeg4MuxFilterGraph, StartAtTrimsPcmAndStartsTheMovieThere)
{
    const auto out = fixtures::ScratchDir("mp4mux-start-at") / "out.mov";
    {
        MuxGraph g(out);
        // Ten PCM samples of 100 ms (4,800 frames of 4 bytes).
        std::vector<scripted::Sample> script;
        for (int i = 0; i < 10; ++i)
            script.push_back(scripted::Timed(Bytes(19200, BYTE(i)), i * 1000000LL, (i + 1) * 1000000LL));
        ASSERT_EQ(g.AddSource(WaveType(WAVE_FORMAT_PCM, 2, 48000, 16), script, 19200), S_OK);
        ASSERT_EQ(g.ConnectWriter(), S_OK);
        CComPtr<IAMStreamControl> control;
        g.mux->GetPin(0)->QueryInterface(IID_PPV_ARGS(&control));
        const REFERENCE_TIME at = 2500000;
        ASSERT_EQ(control->StartAt(&at, 5), S_OK);
        const std::vector<LONG> codes = RunCollecting(g.graph);
        EXPECT_EQ(std::count(codes.begin(), codes.end(), LONG(EC_STREAM_CONTROL_STARTED)), 1);
    }
    // From 0.25 s: half of the third sample and the seven after it.
    auto a = ProbeStream(out, "a:0", "stream=codec_name,duration_ts");
    EXPECT_EQ(a["codec_name"], "pcm_s16le");
    // The third sample covers 0.2 to 0.3 s, so its second half gives 2,400 frames. With seven
    // whole samples that makes 36,000 frames, or 0.75 s.
    EXPECT_EQ(a["duration_ts"], std::to_string(2400 + 7 * 4800));
}

TEST(Mpeg4MuxFilterGraph, FewUpstreamBuffersMakeTheInputCopy)
{
    struct Case {
        const char* name;
        bool video;
        LONG buffers, size;
        bool copying;
        uint32_t ring;
    };
    // A 1,000,000-byte buffer gives a ring of 100 times its size. For 4,000,000 the ring stays at
    // 209,715,200 instead of 400,000,000, and for 65,536 it is 26,214,400 instead of 6,553,600.
    // Sound stops copying at 20 buffers, and 4 or 19 buffers give the same ring.
    const Case cases[] = {
        {"video, 4 of 1,000,000", true, 4, 1000000, true, 100000000},
        {"video, 8 of 4,000,000", true, 8, 4000000, true, 209715200},
        {"video, 4 of 65,536", true, 4, 65536, true, 26214400},
        {"audio, 4 of 4,096", false, 4, 4096, true, 1048576},
        {"audio, 19", false, 19, 4096, true, 1048576},
        {"audio, 20", false, 20, 4096, false, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto out = fixtures::ScratchDir("mp4mux-copy") / "out.mp4";
        MuxGraph g(out);
        HRESULT hr = S_OK;
        auto* source = new OwnAllocatorSource(&hr, c.video ? VideoType() : SoundType(),
                                              c.video ? Frames(30) : Frames(30, 200000, 100), c.buffers, c.size);
        g.sources.emplace_back(source);
        g.graph.Add(source, "Source");
        ASSERT_EQ(g.graph.Connect(source->Output(), g.FreeInput()), S_OK);
        EXPECT_EQ(Input(g.mux, 0)->Copying(), c.copying);
        if (c.copying) {
            EXPECT_EQ(Input(g.mux, 0)->CopyRingSize(), c.ring);
        }
        CComPtr<IMuxInputPin> pin;
        Input(g.mux, 0)->QueryInterface(IID_PPV_ARGS(&pin));
        IMemAllocator* agreed = nullptr;
        IMemAllocator* sub = nullptr;
        EXPECT_EQ(pin->GetAllocators(&agreed, &sub), S_OK);
        EXPECT_NE(agreed, nullptr);
        // The second allocator exists only in copy mode. Both pointers come with a reference that
        // the caller has to release.
        EXPECT_EQ(sub != nullptr, c.copying);
        if (agreed)
            agreed->Release();
        if (sub)
            sub->Release();
        if (c.buffers == 4 && !c.video) {
            // The copied samples make the same file.
            ASSERT_EQ(g.ConnectWriter(), S_OK);
            ASSERT_EQ(g.RunAndStop(), EC_COMPLETE);
            EXPECT_EQ(ProbeStream(out, "a:0", "stream=nb_frames")["nb_frames"], "30");
        }
    }
}

TEST(Mpeg4MuxFilterGraph, TheCopyBufferLimitCapsTheRing)
{
    const auto out = fixtures::ScratchDir("mp4mux-copy-limit") / "out.mp4";
    MuxGraph g(out);
    CComPtr<IMuxInputPin> pin;
    Input(g.mux, 0)->QueryInterface(IID_PPV_ARGS(&pin));
    // Set on the free pin before it connects, since the ring size is read right after the
    // connection. The same buffers without a limit give 100,000,000 in the test above.
    EXPECT_EQ(pin->SetCopyBufferLimit(30000000), S_OK);
    HRESULT hr = S_OK;
    auto* source = new OwnAllocatorSource(&hr, VideoType(), Frames(3), 4, 1000000);
    g.sources.emplace_back(source);
    g.graph.Add(source, "Source");
    ASSERT_EQ(g.graph.Connect(source->Output(), g.FreeInput()), S_OK);
    EXPECT_EQ(Input(g.mux, 0)->CopyRingSize(), 30000000u);
}

TEST(Mpeg4MuxFilterGraph, CurrentPositionIsTheMovieDurationAfterStop)
{
    const auto out = fixtures::ScratchDir("mp4mux-position") / "out.mp4";
    MuxGraph g(out);
    ASSERT_EQ(g.AddSource(VideoType(), Frames(25)), S_OK);
    ASSERT_EQ(g.ConnectWriter(), S_OK);
    CComPtr<IMediaSeeking> seeking;
    g.muxRef->QueryInterface(IID_PPV_ARGS(&seeking));
    // Starts at a value the filter would not report, so the 0 below shows that the call really
    // writes its result before any run. After the stop, 25 frames of 40 ms make 10,000,000.
    LONGLONG position = -5;
    seeking->GetCurrentPosition(&position);
    EXPECT_EQ(position, 0);
    ASSERT_EQ(g.RunAndStop(), EC_COMPLETE);
    seeking->GetCurrentPosition(&position);
    EXPECT_EQ(position, 10000000);
}

TEST(Mpeg4MuxFilterGraph, AnOutputThatCannotBeCutGetsAFreeBox)
{
    struct Case {
        const char* name;
        uint64_t extra;  // bytes beyond the movie an older file had
        bool canCut;
        const char* trailer;  // what follows 'moov'
    };
    const Case cases[] = {
        {"cut", 5000, true, ""},
        {"free box", 5000, false, "free"},
        {"too little for a box", 5, false, ""},
        {"free box with a 64-bit size", 0x100000010ULL, false, "free64"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        SinkGraph g(5);
        ASSERT_TRUE(g.connected);
        scripted::Graph& graph = g.graph;
        StreamSink* sink = g.sink;
        sink->canCut = c.canCut;
        ASSERT_EQ(RunCollecting(graph).back(), EC_COMPLETE);
        // Run again over what the first run left, claimed longer.
        const size_t movie = sink->bytes.size();
        // The second run writes a movie of the same length over the first, while the sink reports
        // extra bytes behind it, like a longer file being replaced.
        sink->claimedSize = movie + c.extra;
        ASSERT_EQ(RunCollecting(graph).back(), EC_COMPLETE);
        auto boxes = Children(sink->bytes, 0, sink->bytes.size());
        ASSERT_EQ(boxes.back().type, "moov");
        // The movie must end where it did before. Where a free box follows, it claims more bytes
        // than the sink holds, and 'moov' is still expected as the last box listed.
        EXPECT_EQ(boxes.back().offset + boxes.back().size, movie);
        const std::string trailer = c.trailer;
        if (trailer.empty()) {
            EXPECT_EQ(sink->bytes.size(), movie);
        } else if (trailer == "free") {
            // Only the 8-byte header is written, while its size covers the whole leftover of 5,000
            // bytes. A leftover of 5 cannot hold a header, so that case expects nothing.
            ASSERT_EQ(sink->bytes.size(), movie + 8);
            EXPECT_EQ(Be32(&sink->bytes[movie]), uint32_t(c.extra));
            EXPECT_EQ(std::string(sink->bytes.begin() + long(movie) + 4, sink->bytes.end()), "free");
        } else {
            ASSERT_EQ(sink->bytes.size(), movie + 16);
            // 0x100000010 does not fit in 32 bits. A size field of 1 says that the real size
            // follows the type as 64 bits, which makes the header 16 bytes.
            EXPECT_EQ(Be32(&sink->bytes[movie]), 1u);
            EXPECT_EQ(Be64(&sink->bytes[movie + 8]), c.extra);
        }
        graph.control->Stop();
    }
}

TEST(Mpeg4MuxFilterGraph, AFailedWriteAbortsTheGraph)
{
    // 40 frames are more than the 31 that fill a first chunk in the interleaving test, so a write
    // is due while the graph runs. The abort must be the first event, with no EC_COMPLETE ahead of
    // it.
    SinkGraph g(40);
    ASSERT_TRUE(g.connected);
    scripted::Graph& graph = g.graph;
    StreamSink* sink = g.sink;
    sink->failWrites = true;
    const std::vector<LONG> codes = RunCollecting(graph);
    ASSERT_FALSE(codes.empty());
    EXPECT_EQ(codes.front(), EC_ERRORABORT);
}
