// Multiplexing H.264 and AAC into MP4 through the media graph, for pairing with ffmpeg:
//
//     bench_mp4_mux [INPUT [OUTPUT]]
//
// INPUT's first H.264 video and AAC audio streams (a Matroska file made with ffmpeg when none is
// given: --megabytes=N sets its size, 2048 by default) are read with libavformat by a source
// filter with one pin per stream, which delivers each packet as a sample without copying it, and
// written by the MP4 multiplexer through the file writer to
// OUTPUT (INPUT.kobu.mp4 by default). Prints the bytes read and megabytes per second; pair it with
// `ffmpeg -i INPUT -map 0:v:0 -map 0:a:0 -c copy OUTPUT.mp4` (bench/run does).

#include "com/ComPtr.h"
#include "com/OleAuto.h"
#include "dshow/base/Streams.h"
#include "fixtures/Tools.h"
#include "writers/Mpeg4Mux.h"

extern "C" {
#include <libavformat/avformat.h>
}

#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <deque>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>

namespace {

// Runs a remux as a push graph with a reading thread in front of it. The reader takes packets from
// libavformat and puts each into the queue of its stream's pin; each pin's own thread draws them
// out through an allocator that wraps a packet as a media sample, stamps times and the key flag on
// it and sends it downstream. Ownership of a packet passes from reader to queue to sample, and the
// last release of the sample frees it. A null packet marks the end of a stream. Both queues must
// be closed before the reader can be joined.
KOBU_DEFINE_GUID(CLSID_BenchPacketSource, 0x7A1B0311, 0x1111, 0x4222, 0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x51);

// REFERENCE_TIME counts units of 100 ns, so this is one second.
constexpr REFERENCE_TIME kUnits = 10000000;

struct Packet {
    AVPacket* packet = nullptr;  // null: end of stream
};

// Packets of one stream on their way from the reading thread to the pin's thread; bounded, so
// that reading keeps at most a few seconds ahead. Each side wakes the other only when it crosses
// a mark (empty, or half full), so that the threads hand over packets in runs.
class PacketQueue {
public:
    // Takes ownership of p in every case: it is queued, or freed if the queue has been closed.
    // Blocks while the queue is full.
    void Push(AVPacket* p)
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Once 64 packets are waiting, the reader sleeps until 32 are left, not just until one
        // place is free, so it then has room for a run of 32 packets before it can block again.
        if (m_items.size() >= kLimit)
            m_room.wait(lock, [&] { return m_items.size() <= kLimit / 2 || m_closed; });
        if (m_closed) {
            av_packet_free(&p);
            return;
        }
        m_items.push_back(p);
        // The popping thread sleeps only on an empty queue, so the step from 0 to 1 is the one
        // push that has to wake it. This relies on there being a single popping thread.
        if (m_items.size() == 1)
            m_ready.notify_one();
    }
    // Null at the end.
    AVPacket* Pop()
    {
        std::unique_lock<std::mutex> lock(m_mutex);
        // Packets still queued when End() is called are handed out first; null comes only once the
        // queue is empty and ended or closed.
        m_ready.wait(lock, [&] { return !m_items.empty() || m_ended || m_closed; });
        if (m_items.empty())
            return nullptr;
        AVPacket* p = m_items.front();
        m_items.pop_front();
        // Pops remove one packet at a time, so a queue that had filled up must pass through
        // exactly 32 on its way down, and a waiting reader can't miss this wake-up.
        if (m_items.size() == kLimit / 2)
            m_room.notify_one();
        return p;
    }
    void End()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_ended = true;
        m_ready.notify_all();
    }
    // Drops what is queued and wakes both sides: a blocked Push frees its packet and returns, a
    // blocked Pop returns null. Unlike End(), it doesn't let the remaining packets drain.
    void Close()
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        m_closed = true;
        for (AVPacket* p : m_items)
            av_packet_free(&p);
        m_items.clear();
        m_ready.notify_all();
        m_room.notify_all();
    }

private:
    static constexpr size_t kLimit = 64;
    std::mutex m_mutex;
    std::condition_variable m_ready, m_room;
    std::deque<AVPacket*> m_items;
    // Neither flag is ever cleared, so a queue serves a single run.
    bool m_ended = false, m_closed = false;
};

// A sample over the data of one packet, which it keeps until its last reference goes.
class PacketSample : public CMediaSample {
public:
    // The sample's buffer is the packet's own data. A null packet gives an empty sample, which
    // only carries the end of the stream to FillBuffer.
    PacketSample(CBaseAllocator* allocator, AVPacket* packet, HRESULT* phr)
        : CMediaSample("Packet sample", allocator, phr, packet ? packet->data : nullptr, packet ? packet->size : 0),
          packet(packet)
    {
    }
    ~PacketSample() override { av_packet_free(&packet); }
    AVPacket* packet;
};

// Hands out the queued packets of one stream as samples, without copying them; like the
// demultiplexers that deliver from their own read buffers.
class PacketAllocator : public CBaseAllocator {
public:
    PacketAllocator(PacketQueue& queue, HRESULT* phr) : CBaseAllocator("Packet allocator", nullptr, phr), m_queue(queue) {}
    // Accepts whatever is asked for and changes nothing: the buffers are the packets themselves,
    // so their size and number are not this allocator's to set.
    HRESULT SetProperties(ALLOCATOR_PROPERTIES* request, ALLOCATOR_PROPERTIES* actual) override
    {
        *actual = *request;
        return S_OK;
    }
    // Nominal figures for a filter that asks: 64 buffers of 1 MiB, alignment 1, no prefix. Nothing
    // is allocated from them, and a packet may be larger.
    HRESULT GetProperties(ALLOCATOR_PROPERTIES* props) override
    {
        *props = ALLOCATOR_PROPERTIES{64, 1 << 20, 1, 0};
        return S_OK;
    }
    HRESULT Commit() override { return S_OK; }
    HRESULT Decommit() override { return S_OK; }
    // Blocks in Pop() until the reader supplies a packet or the queue ends or closes; the time and
    // flag arguments are ignored. Each sample handed out holds a reference on the allocator, given
    // back in ReleaseBuffer, so the allocator outlives its samples.
    HRESULT GetBuffer(IMediaSample** sample, REFERENCE_TIME*, REFERENCE_TIME*, DWORD) override
    {
        HRESULT hr = S_OK;
        auto* s = new PacketSample(this, m_queue.Pop(), &hr);
        AddRef();
        s->AddRef();
        *sample = s;
        return S_OK;
    }
    HRESULT ReleaseBuffer(IMediaSample* sample) override
    {
        // The sample goes first, because Release() may drop the last reference and destroy this
        // allocator.
        delete static_cast<PacketSample*>(static_cast<CMediaSample*>(sample));
        Release();
        return S_OK;
    }

protected:
    void Free() override {}

private:
    PacketQueue& m_queue;
};

class PacketPin : public CSourceStream {
public:
    PacketPin(CSource* filter, HRESULT* phr, const char* name, CMediaType mt, AVRational timeBase,
              REFERENCE_TIME defaultDuration)
        : CSourceStream("Packet pin", phr, filter, name), m_mt(std::move(mt)), m_timeBase(timeBase),
          m_defaultDuration(defaultDuration)
    {
    }
    PacketQueue queue;

    HRESULT GetMediaType(CMediaType* pmt) override
    {
        *pmt = m_mt;
        return S_OK;
    }
    // Always imposes the pin's own allocator instead of asking the input pin for one, since only
    // this allocator can wrap queued packets. TRUE declares the samples read-only: downstream
    // filters must not write into the packet data.
    HRESULT DecideAllocator(IMemInputPin* pin, IMemAllocator** alloc) override
    {
        HRESULT hr = S_OK;
        auto* allocator = new PacketAllocator(queue, &hr);
        allocator->AddRef();
        *alloc = allocator;
        return pin->NotifyAllocator(allocator, TRUE);
    }
    // Nothing to settle here, because DecideAllocator is replaced above and doesn't negotiate
    // sizes.
    HRESULT DecideBufferSize(IMemAllocator*, ALLOCATOR_PROPERTIES*) override { return S_OK; }
    HRESULT OnThreadStartPlay() override { return DeliverNewSegment(0, MAX_TIME, 1.0); }
    // The casts hold because every sample comes from PacketAllocator. S_FALSE on a null packet
    // makes the base class's loop send end of stream and finish.
    HRESULT FillBuffer(IMediaSample* sample) override
    {
        const AVPacket* p = static_cast<PacketSample*>(static_cast<CMediaSample*>(sample))->packet;
        if (!p)
            return S_FALSE;
        sample->SetActualDataLength(p->size);
        const AVRational units{1, int(kUnits)};
        // Converts from the stream's time base to 100 ns units, with dts standing in for a missing
        // pts. With a time base of 1/1000, pts 80 becomes 800000, and a duration of 40 gives a
        // stop time of 1200000.
        REFERENCE_TIME start = av_rescale_q(p->pts != AV_NOPTS_VALUE ? p->pts : p->dts, m_timeBase, units);
        REFERENCE_TIME stop = start + (p->duration > 0 ? av_rescale_q(p->duration, m_timeBase, units) : m_defaultDuration);
        sample->SetTime(&start, &stop);
        sample->SetSyncPoint((p->flags & AV_PKT_FLAG_KEY) != 0);
        bytes += uint64_t(p->size);
        return S_OK;
    }

    // Payload bytes of the packets delivered, without container overhead. Written by the pin's
    // thread without a lock, so read it only after the graph has stopped.
    uint64_t bytes = 0;

private:
    CMediaType m_mt;
    AVRational m_timeBase;
    REFERENCE_TIME m_defaultDuration;
};

// Reads the file on a thread of its own and hands each stream's packets to its pin.
class PacketSource : public CSource {
public:
    PacketSource(HRESULT* phr, AVFormatContext* ctx, int video, int audio)
        : CSource("Packet source", nullptr, CLSID_BenchPacketSource), m_ctx(ctx), m_video(video), m_audio(audio)
    {
        AVStream* v = ctx->streams[video];
        AVStream* a = ctx->streams[audio];
        // Length of a frame in 100 ns units: 25/1 gives 400000 and 30000/1001 gives 333667. An
        // unknown rate is taken as 25 frames a second.
        const REFERENCE_TIME frame = v->avg_frame_rate.num ? av_rescale(kUnits, v->avg_frame_rate.den, v->avg_frame_rate.num) : 400000;
        m_videoPin = new PacketPin(this, phr, "Video", VideoType(v->codecpar, frame), v->time_base, frame);
        m_audioPin = new PacketPin(this, phr, "Audio", AudioType(a->codecpar), a->time_base, 200000);
    }
    // Must run before the base class destroys the pins, whose queues the reader uses; destroying a
    // thread that is still joinable would also end the program.
    ~PacketSource() override { StopReading(); }

    HRESULT Pause() override
    {
        CAutoLock lock(&m_cStateLock);
        // Tested before CSource::Pause() changes the state. Only the step out of the stopped state
        // starts a reader; a pause while running must not start a second one.
        if (m_State == State_Stopped)
            m_reader = std::thread([this] { Read(); });
        return CSource::Pause();
    }
    HRESULT Stop() override
    {
        HRESULT hr = CSource::Stop();
        StopReading();
        return hr;
    }
    IPin* VideoPin() { return m_videoPin; }
    IPin* AudioPin() { return m_audioPin; }
    uint64_t Bytes() const { return m_videoPin->bytes + m_audioPin->bytes; }

private:
    static CMediaType VideoType(const AVCodecParameters* par, REFERENCE_TIME frame)
    {
        // The avcC record's parameter sets, each behind a 16-bit length, as MPEG2VIDEOINFO keeps them.
        std::vector<BYTE> sets;
        const BYTE* c = par->extradata;
        const int n = par->extradata_size;
        int p = 5;
        // Two lists follow the five fixed bytes: SPS, counted in the low 5 bits, then PPS, counted
        // in a whole byte. With E1 00 07 at offset 5, count is 1 and len is 7, so 9 bytes (length
        // and set) are copied from offset 6 and p moves to 15, the PPS count. Every step is
        // checked against n, so a truncated record yields shorter sets rather than a read past its
        // end.
        for (int list = 0; list < 2 && p < n; ++list) {
            const int count = list == 0 ? (c[p] & 0x1F) : c[p];
            ++p;
            for (int i = 0; i < count && p + 2 <= n; ++i) {
                const int len = (c[p] << 8) | c[p + 1];
                sets.insert(sets.end(), c + p, c + std::min(n, p + 2 + len));
                p += 2 + len;
            }
        }
        // The parameter sets start at dwSequenceHeader, the structure's trailing array, so its
        // offset and not sizeof gives the size of the fixed part.
        std::vector<BYTE> block(offsetof(MPEG2VIDEOINFO, dwSequenceHeader) + sets.size());
        MPEG2VIDEOINFO info{};
        info.hdr.AvgTimePerFrame = frame;
        info.hdr.dwPictAspectRatioX = 16;
        info.hdr.dwPictAspectRatioY = 9;
        info.hdr.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        info.hdr.bmiHeader.biWidth = par->width;
        info.hdr.bmiHeader.biHeight = par->height;
        info.cbSequenceHeader = DWORD(sets.size());
        info.dwProfile = n > 1 ? c[1] : 0;
        info.dwLevel = n > 3 ? c[3] : 0;
        // For AVC1 this field holds the size of the NAL unit length prefix, which avcC stores less
        // one: low bits 3 mean 4 bytes.
        info.dwFlags = n > 4 ? DWORD((c[4] & 3) + 1) : 4;
        std::memcpy(block.data(), &info, offsetof(MPEG2VIDEOINFO, dwSequenceHeader));
        std::memcpy(block.data() + offsetof(MPEG2VIDEOINFO, dwSequenceHeader), sets.data(), sets.size());
        CMediaType mt;
        mt.SetType(&MEDIATYPE_Video);
        mt.SetSubtype(&MEDIASUBTYPE_AVC1);
        mt.SetFormatType(&FORMAT_MPEG2Video);
        mt.SetFormat(block.data(), ULONG(block.size()));
        return mt;
    }
    static CMediaType AudioType(const AVCodecParameters* par)
    {
        // The codec's extradata follows the WAVEFORMATEX directly, and cbSize tells the reader of
        // the block how long it is.
        std::vector<BYTE> block(sizeof(WAVEFORMATEX) + size_t(par->extradata_size));
        WAVEFORMATEX wfx{};
        wfx.wFormatTag = WAVE_FORMAT_RAW_AAC1;
        wfx.nChannels = WORD(par->ch_layout.nb_channels);
        wfx.nSamplesPerSec = DWORD(par->sample_rate);
        wfx.wBitsPerSample = 16;
        wfx.cbSize = WORD(par->extradata_size);
        std::memcpy(block.data(), &wfx, sizeof(wfx));
        if (par->extradata_size)
            std::memcpy(block.data() + sizeof(wfx), par->extradata, size_t(par->extradata_size));
        CMediaType mt;
        mt.SetType(&MEDIATYPE_Audio);
        mt.SetSubtype(&MEDIASUBTYPE_RAW_AAC1);
        mt.SetFormatType(&FORMAT_WaveFormatEx);
        mt.SetFormat(block.data(), ULONG(block.size()));
        return mt;
    }
    void Read()
    {
        for (;;) {
            AVPacket* p = av_packet_alloc();
            // A read error ends the loop just as the end of the file does.
            if (av_read_frame(m_ctx, p) < 0) {
                av_packet_free(&p);
                break;
            }
            if (p->stream_index == m_video)
                m_videoPin->queue.Push(p);
            else if (p->stream_index == m_audio)
                m_audioPin->queue.Push(p);
            else
                av_packet_free(&p);
        }
        // Both queues are ended whichever stream ran out first, so each pin can drain its packets
        // and then signal end of stream.
        m_videoPin->queue.End();
        m_audioPin->queue.End();
    }
    // Can be called repeatedly: after the join the thread is no longer joinable. The queues are
    // closed first because the reader may be asleep in Push() on a full one, and join() would then
    // never return.
    void StopReading()
    {
        if (!m_reader.joinable())
            return;
        m_videoPin->queue.Close();
        m_audioPin->queue.Close();
        m_reader.join();
    }

    AVFormatContext* m_ctx;
    int m_video, m_audio;
    PacketPin* m_videoPin;
    PacketPin* m_audioPin;
    std::thread m_reader;
};

std::string MakeInput(long megabytes)
{
    // A minute of 1080p at about 40 Mbit/s, repeated to the size asked for.
    const auto piece = fixtures::FfmpegClip(
        {"-f", "lavfi", "-i", "testsrc2=size=1920x1080:rate=25:duration=60", "-f", "lavfi", "-i",
         "sine=frequency=440:sample_rate=48000:duration=60", "-c:v", "libx264", "-preset", "ultrafast", "-b:v", "40M",
         "-pix_fmt", "yuv420p", "-g", "50", "-c:a", "aac", "-b:a", "192k", "-ac", "2"},
        "mkv");
    if (!piece)
        return {};
    const long pieceMegabytes = long(std::filesystem::file_size(*piece) >> 20);
    // Rounds up to whole pieces, less one because -stream_loop counts the extra passes. For 2048
    // MB and a 300 MB piece: 2347 / 300 = 7, so 6 loops and about 2100 MB.
    const long loops = std::max(0L, (megabytes + pieceMegabytes - 1) / std::max(1L, pieceMegabytes) - 1);
    if (loops == 0)
        return piece->string();
    const auto target = fixtures::CacheDir() / ("mux-input-" + std::to_string(megabytes) + "MB.mkv");
    if (!std::filesystem::exists(target)) {
        // Written under another name and renamed when complete, so an interrupted run leaves no
        // partial file that the exists() test would accept. The name still ends in .mkv, from
        // which ffmpeg chooses the container.
        const auto tmp = target.string() + ".tmp.mkv";
        auto r = fixtures::RunProgram({"ffmpeg", "-v", "error", "-nostdin", "-y", "-stream_loop", std::to_string(loops),
                                       "-i", piece->string(), "-c", "copy", tmp});
        if (r.exitCode != 0)
            return {};
        std::filesystem::rename(tmp, target);
    }
    return target.string();
}

} // namespace

int main(int argc, char** argv)
{
    long megabytes = 2048;
    std::vector<std::string> args;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a.rfind("--megabytes=", 0) == 0)
            megabytes = std::stol(a.substr(12));
        else
            args.push_back(a);
    }
    const std::string input = args.size() > 0 ? args[0] : MakeInput(megabytes);
    if (input.empty()) {
        std::fprintf(stderr, "no input\n");
        return 1;
    }
    if (args.empty())
        std::printf("input: %s\n", input.c_str());
    const std::string output = args.size() > 1 ? args[1] : input + ".kobu.mp4";

    AVFormatContext* ctx = nullptr;
    if (avformat_open_input(&ctx, input.c_str(), nullptr, nullptr) < 0 || avformat_find_stream_info(ctx, nullptr) < 0) {
        std::fprintf(stderr, "cannot read %s\n", input.c_str());
        return 1;
    }
    const int video = av_find_best_stream(ctx, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
    const int audio = av_find_best_stream(ctx, AVMEDIA_TYPE_AUDIO, -1, -1, nullptr, 0);
    // Seven bytes cover the five fixed bytes of an avcC record and the two parameter set counts
    // that VideoType reads.
    if (video < 0 || audio < 0 || ctx->streams[video]->codecpar->codec_id != AV_CODEC_ID_H264 ||
        ctx->streams[audio]->codecpar->codec_id != AV_CODEC_ID_AAC ||
        ctx->streams[video]->codecpar->extradata_size < 7) {
        std::fprintf(stderr, "%s needs H.264 (with an avcC record) and AAC streams\n", input.c_str());
        return 1;
    }

    CoInitializeEx(nullptr, COINIT_MULTITHREADED);
    // Opening and probing the input are not timed; building the graph, running it, stopping it and
    // releasing it are.
    const auto started = std::chrono::steady_clock::now();
    uint64_t bytes = 0;
    {
        HRESULT hr = S_OK;
        auto* source = new PacketSource(&hr, ctx, video, audio);
        CComPtr<IBaseFilter> sourceRef(source);
        auto* mux = new Mpeg4MuxNamespace::Mpeg4Mux(nullptr, &hr);
        CComPtr<IBaseFilter> muxRef(mux);
        CComPtr<IBaseFilter> writer;
        CoCreateInstance(CLSID_FileWriter, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&writer));
        CComPtr<IFileSinkFilter2> sink;
        writer->QueryInterface(IID_PPV_ARGS(&sink));
        sink->SetFileName(output.c_str(), nullptr);
        sink->SetMode(AM_FILE_OVERWRITE);
        CComPtr<IGraphBuilder> graph;
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph));
        CComPtr<IMediaFilter> mediaFilter;
        graph->QueryInterface(IID_PPV_ARGS(&mediaFilter));
        // Without a reference clock no filter waits for presentation times, so the graph runs as
        // fast as it can.
        mediaFilter->SetSyncSource(nullptr);
        graph->AddFilter(source, "Source");
        graph->AddFilter(mux, "MP4 Mux");
        graph->AddFilter(writer, "File writer");
        CComPtr<IEnumPins> pins;
        writer->EnumPins(&pins);
        CComPtr<IPin> writerIn;
        pins->Next(1, &writerIn, nullptr);
        // The order matters: pin 0 takes video, pin 1 audio, and the last pin is used as the
        // output. The pin count is read only after both inputs are connected, so it reflects any
        // pins added by then.
        if (FAILED(graph->ConnectDirect(source->VideoPin(), mux->GetPin(0), nullptr)) ||
            FAILED(graph->ConnectDirect(source->AudioPin(), mux->GetPin(1), nullptr)) ||
            FAILED(graph->ConnectDirect(mux->GetPin(mux->GetPinCount() - 1), writerIn, nullptr))) {
            std::fprintf(stderr, "cannot connect the graph\n");
            return 1;
        }
        CComPtr<IMediaControl> control;
        CComPtr<IMediaEvent> events;
        graph->QueryInterface(IID_PPV_ARGS(&control));
        graph->QueryInterface(IID_PPV_ARGS(&events));
        if (FAILED(control->Run())) {
            std::fprintf(stderr, "cannot run the graph\n");
            return 1;
        }
        LONG code = 0;
        events->WaitForCompletion(INFINITE, &code);
        // Stop() is evaluated first, so the graph is stopped even when the wait ended with an
        // event other than EC_COMPLETE.
        if (FAILED(control->Stop()) || code != EC_COMPLETE) {
            std::fprintf(stderr, "the run failed (event %ld)\n", long(code));
            return 1;
        }
        // Read after Stop(), when the pins' threads no longer change the counters.
        bytes = source->Bytes();
        graph->RemoveFilter(source);
    }
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    // Only after the block above has released the source, whose reader uses ctx.
    avformat_close_input(&ctx);
    std::printf("%llu bytes in %.3f s: %.1f MB/s\n", static_cast<unsigned long long>(bytes), seconds,
                double(bytes) / (1 << 20) / seconds);
    return 0;
}
