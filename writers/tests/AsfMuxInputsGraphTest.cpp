// The WMV writer filter's inputs while it writes: samples without times, the ends of the inputs and
// their restart, the interleaving window, and a source that feeds both inputs from one thread.

#include "AsfMuxClip.h"
#include "MuxGraph.h"

#include "dshow/base/OutputQueue.h"
#include "fixtures/Tools.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <thread>

using namespace asftest;
using namespace std::chrono_literals;

namespace {

// One RGB24 picture of 64 × 48: 64 × 3 = 192 bytes a row, already a multiple of four, so no row
// padding adds to the 9,216 bytes.
constexpr LONG kVideoBytes = 64 * 48 * 3;

// A rig of the inputs, writing into a file, paused so that the test can hand the pins samples.
struct PausedRig {
    // Inputs connect in the order of the list, so the index given to Give is the position of the
    // type in the constructor's braces. Connecting and naming the output both come before Pause.
    FilterRig rig;
    muxtest::SampleFactory samples{16, 1 << 16};
    std::vector<CAsfMuxInputPin*> inputs;

    explicit PausedRig(std::initializer_list<CMediaType> types, const char* name)
    {
        for (const CMediaType& mt : types)
            inputs.push_back(rig.AddInput(mt));
        rig.control->CreateFileSink((fixtures::ScratchDir(name) / "out.wmv").c_str(), TRUE, nullptr);
    }
    // Receive runs on the caller's thread, so when the filter makes an input wait, Give does not
    // return until the wait ends. Tests that expect a wait therefore call it through std::async.
    HRESULT Pause() { return rig.graph.control->Pause(); }
    // A sample to an input; its reference is given back.
    HRESULT Give(size_t input, LONG length, std::optional<REFERENCE_TIME> start,
                 std::optional<REFERENCE_TIME> stop = std::nullopt)
    {
        IMediaSample* s = samples.Make(length, start, stop);
        const HRESULT hr = inputs[input]->Receive(s);
        s->Release();
        return hr;
    }
    LONGLONG LastSampleTime()
    {
        // The start value of -1 matches none of the expected times, so a call that leaves it
        // untouched cannot pass for a real result.
        LONGLONG t = -1;
        rig.control->GetLastSampleTime(&t);
        return t;
    }
};

} // namespace

TEST(AsfMuxInputsGraph, SamplesWithoutTimesFollowTheLastStop)
{
    {
        // Times are in units of 100 ns: a frame of 400,000 lasts 40 ms. The sample at 2,000,000
        // has no stop, so it ends at 2,000,000 + 400,000 = 2,400,000, where the next one without
        // times must start.
        PausedRig video({Rgb24Type(64, 48, 400000)}, "asf-times-video");
        ASSERT_EQ(video.Pause(), S_OK);
        EXPECT_EQ(video.Give(0, kVideoBytes, std::nullopt), VFW_E_SAMPLE_TIME_NOT_SET) << "a first sample needs a time";
        EXPECT_EQ(video.Give(0, kVideoBytes, 2000000), S_OK);
        EXPECT_EQ(video.LastSampleTime(), 2000000);
        // Without a stop it lasts a frame, and the next without times starts there.
        EXPECT_EQ(video.Give(0, kVideoBytes, std::nullopt), S_OK);
        EXPECT_EQ(video.LastSampleTime(), 2400000);
    }
    {
        // Audio has no frame duration to fall back on, so the length comes from the byte count.
        // The second sample starts where the first ends, at 0 + 1,000,000.
        PausedRig audio({PcmType(2, 48000)}, "asf-times-audio");
        ASSERT_EQ(audio.Pause(), S_OK);
        EXPECT_EQ(audio.Give(0, 19200, 0), S_OK);
        // 19,200 bytes at 192,000 bytes a second last 0.1 s.
        EXPECT_EQ(audio.Give(0, 19200, std::nullopt), S_OK);
        EXPECT_EQ(audio.LastSampleTime(), 1000000) << "without video, audio gives the progress";
    }
}

TEST(AsfMuxInputsGraph, InputsEndAndRestart)
{
    // With FALSE the file completes only after both inputs have ended; with TRUE the end of the
    // audio alone completes it. Each pass builds a rig of its own, so no ended input carries over.
    for (const BOOL endAll : {FALSE, TRUE}) {
        PausedRig r({Rgb24Type(64, 48, 400000), PcmType(2, 48000)}, "asf-ends");
        r.rig.control->SetEndAllOnFirstEnd(endAll);
        // One thread feeds both inputs here, so a Give that waited for the other input would hold
        // up the very sample it waits for.
        r.rig.control->SetInterleaveWait(FALSE);
        ASSERT_EQ(r.Pause(), S_OK);
        ASSERT_EQ(r.Give(0, kVideoBytes, 0), S_OK);
        // 7,680 bytes at 192,000 bytes a second last 0.04 s, or 400,000 units: as long as one
        // video frame.
        ASSERT_EQ(r.Give(1, 7680, 0), S_OK);
        EXPECT_EQ(r.inputs[1]->EndOfStream(), S_OK);
        // S_FALSE is a success code, so the test compares the exact value; SUCCEEDED would not
        // tell a refused sample from a written one.
        EXPECT_EQ(r.Give(1, 7680, 400000), S_FALSE) << "an ended input takes nothing";
        if (!endAll) {
            EXPECT_TRUE(QueuedEvents(r.rig.graph).empty()) << "the video still runs";
            EXPECT_EQ(r.Give(0, kVideoBytes, 400000), S_OK);
            EXPECT_EQ(r.inputs[0]->EndOfStream(), S_OK);
        }
        // Comparing the whole list proves that two ended inputs give one completion and not one
        // each. The call also empties the queue.
        EXPECT_EQ(QueuedEvents(r.rig.graph), std::vector<LONG>{EC_COMPLETE}) << "end all: " << endAll;
        // In the TRUE pass the video was never told to end itself, yet it must refuse samples just
        // as the audio does.
        EXPECT_EQ(r.Give(0, kVideoBytes, 800000), S_FALSE);
        EXPECT_EQ(r.rig.control->RestartInputs(), S_OK);
        EXPECT_EQ(r.Give(0, kVideoBytes, 800000), S_OK) << "written again after a restart";
        EXPECT_EQ(r.rig.graph.control->Stop(), S_OK);
    }
}

TEST(AsfMuxInputsGraph, AudioWaitsWhileItIsHalfASecondAhead)
{
    PausedRig r({Rgb24Type(64, 48, 400000), PcmType(2, 48000)}, "asf-window");
    // The video samples come from the test's own thread, which has to stay free to send the next
    // one while the audio is held.
    r.rig.control->SetVideoNeverWaits(TRUE);
    ASSERT_EQ(r.Pause(), S_OK);
    ASSERT_EQ(r.Give(0, kVideoBytes, 0), S_OK);
    ASSERT_EQ(r.Give(1, 7680, 0), S_OK);
    // The audio at 10,000,000 is 1 s ahead of the video at 0, so this call blocks and needs its
    // own thread. The future is declared after the rig, and its destructor waits for the task, so
    // the rig outlives the call even when an ASSERT leaves the test early.
    auto ahead = std::async(std::launch::async, [&] { return r.Give(1, 7680, 10000000); });
    EXPECT_EQ(ahead.wait_for(300ms), std::future_status::timeout) << "a second ahead of the video";
    // The lead shrinks to 10,000,000 - 4,000,000 = 6,000,000, or 0.6 s, which must not release the
    // audio.
    ASSERT_EQ(r.Give(0, kVideoBytes, 4000000), S_OK);
    EXPECT_EQ(ahead.wait_for(300ms), std::future_status::timeout) << "still more than 0.5 s ahead";
    // Now the lead is 1,000,000, or 0.1 s. The limit for letting a waiting input go (0.2 s) is
    // lower than the one that makes it wait (0.5 s).
    ASSERT_EQ(r.Give(0, kVideoBytes, 9000000), S_OK) << "video never waits";
    ASSERT_EQ(ahead.wait_for(5s), std::future_status::ready) << "the video came within 0.2 s";
    EXPECT_EQ(ahead.get(), S_OK);
    // The next sample is 2.1 s ahead of the last video and comes on the test's thread; it returns
    // only because the switch takes effect while the filter is already paused.
    r.rig.control->SetInterleaveWait(FALSE);
    EXPECT_EQ(r.Give(1, 7680, 30000000), S_OK) << "no waiting when it is off";
    EXPECT_EQ(r.rig.graph.control->Stop(), S_OK);
}

TEST(AsfMuxInputsGraph, VideoWaitsForTheAudioAndOneInputNever)
{
    {
        PausedRig r({Rgb24Type(64, 48, 400000), PcmType(2, 48000)}, "asf-video-waits");
        ASSERT_EQ(r.Pause(), S_OK);
        // No audio has arrived yet, so even the first picture at time 0 has to wait.
        auto video = std::async(std::launch::async, [&] { return r.Give(0, kVideoBytes, 0); });
        EXPECT_EQ(video.wait_for(300ms), std::future_status::timeout) << "not 0.2 s behind the audio";
        // This one sample does two things: at 0.6 s it lets the video go, and being more than 0.5
        // s ahead of the picture at 0, it must then wait itself.
        auto audio = std::async(std::launch::async, [&] { return r.Give(1, 7680, 6000000); });
        ASSERT_EQ(video.wait_for(5s), std::future_status::ready) << "the audio caught up";
        EXPECT_EQ(video.get(), S_OK);
        EXPECT_EQ(audio.wait_for(300ms), std::future_status::timeout) << "the audio is 0.6 s ahead";
        // An ended input no longer counts in the interleaving; otherwise the audio would wait for
        // pictures that never come.
        EXPECT_EQ(r.inputs[0]->EndOfStream(), S_OK);
        ASSERT_EQ(audio.wait_for(5s), std::future_status::ready) << "the video's end lets it go";
        EXPECT_EQ(audio.get(), S_OK);
        EXPECT_EQ(r.rig.graph.control->Stop(), S_OK);
    }
    PausedRig one({PcmType(2, 48000)}, "asf-one-input");
    ASSERT_EQ(one.Pause(), S_OK);
    // The samples jump 5 s at a time, far past the window, and come from the test's thread, so a
    // wait would show as a stalled test.
    for (REFERENCE_TIME t : {0LL, 50000000LL, 100000000LL})
        EXPECT_EQ(one.Give(0, 7680, t), S_OK);
}

namespace {

KOBU_DEFINE_GUID(CLSID_OneThreadSource, 0x7A1B0343, 0x1111, 0x4222, 0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x73);

// A demultiplexer's shape: one thread delivers both streams, each through a queue of its own that
// holds only a few samples (its allocator has two buffers); the sound runs a second ahead.
class OneThreadSource : public CBaseFilter {
public:
    class Pin : public CQueuedOutputPin {
    public:
        Pin(OneThreadSource* filter, const CMediaType& mt, LONG size, const char* name, HRESULT* phr)
            : CQueuedOutputPin("Queued pin", filter, &filter->m_lock, phr, name), m_type(mt), m_size(size)
        {
        }
        HRESULT CheckMediaType(const CMediaType* pmt) override { return *pmt == m_type ? S_OK : S_FALSE; }
        HRESULT GetMediaType(int iPosition, CMediaType* pmt) override
        {
            if (iPosition != 0)
                return iPosition < 0 ? E_INVALIDARG : VFW_S_NO_MORE_ITEMS;
            *pmt = m_type;
            return S_OK;
        }
        HRESULT DecideBufferSize(IMemAllocator* alloc, ALLOCATOR_PROPERTIES* props) override
        {
            // With two buffers, a third GetDeliveryBuffer blocks until a sample is given back.
            // That is how a waiting audio input comes to stop the source's only thread.
            props->cBuffers = 2;
            props->cbBuffer = m_size;
            ALLOCATOR_PROPERTIES actual{};
            return alloc->SetProperties(props, &actual);
        }
        // The data must fit into the m_size bytes asked for in DecideBufferSize. A picture fills
        // its buffer exactly: 160 × 120 × 3 = 57,600 bytes. GetDeliveryBuffer can block, and it
        // fails once the allocator is decommitted, which ends the delivering thread during a stop.
        HRESULT Send(const std::vector<BYTE>& data, REFERENCE_TIME start, REFERENCE_TIME stop)
        {
            IMediaSample* sample = nullptr;
            HRESULT hr = GetDeliveryBuffer(&sample, nullptr, nullptr, 0);
            if (FAILED(hr))
                return hr;
            BYTE* p = nullptr;
            sample->GetPointer(&p);
            std::memcpy(p, data.data(), data.size());
            sample->SetActualDataLength(LONG(data.size()));
            sample->SetTime(&start, &stop);
            sample->SetSyncPoint(TRUE);
            hr = Deliver(sample);
            sample->Release();
            return hr;
        }

    private:
        CMediaType m_type;
        LONG m_size;
    };

    OneThreadSource(const Frames& frames, const SoundTrack& sound, HRESULT* phr)
        : CBaseFilter("One-thread source", nullptr, &m_lock, CLSID_OneThreadSource, phr), m_frames(frames),
          m_sound(sound)
    {
        m_video = new Pin(this, Rgb24Type(frames.width, frames.height), frames.width * frames.height * 3, "Video", phr);
        m_audio = new Pin(this, sound.type, 1 << 16, "Audio", phr);
    }
    // The thread uses both pins, so it has to finish before they are deleted.
    ~OneThreadSource() override
    {
        Join();
        delete m_video;
        delete m_audio;
    }
    int GetPinCount() override { return 2; }
    CBasePin* GetPin(int n) override { return n == 0 ? m_video : n == 1 ? m_audio : nullptr; }
    HRESULT Pause() override
    {
        // The state is read before the base class changes it. Only a start from stopped makes a
        // thread: going from running to paused keeps the old one, as assigning over a joinable
        // std::thread would terminate the program.
        const bool starting = m_State == State_Stopped;
        HRESULT hr = CBaseFilter::Pause();
        if (SUCCEEDED(hr) && starting) {
            m_stop = false;
            m_thread = std::thread([this] { Deliver(); });
        }
        return hr;
    }
    HRESULT Stop() override
    {
        // The order matters: the flag ends the loops, the base class's Stop then frees a thread
        // blocked on a buffer, and only after that can Join return. Joining first could wait
        // forever.
        m_stop = true;
        HRESULT hr = CBaseFilter::Stop();
        Join();
        return hr;
    }

private:
    void Join()
    {
        if (m_thread.joinable())
            m_thread.join();
    }
    // Before each picture at time t, all sound that starts before t + 1 s is sent. So a full
    // second of sound precedes the first picture, twice the lead at which the writer's audio input
    // starts to wait. A failed Send returns without ending either stream.
    void Deliver()
    {
        const std::vector<BYTE> picture(size_t(m_frames.width) * size_t(m_frames.height) * 3, 0x80);
        const REFERENCE_TIME lead = 10000000;
        size_t sound = 0;
        for (int i = 0; i < m_frames.count && !m_stop; ++i) {
            const REFERENCE_TIME t = i * m_frames.duration;
            while (sound < m_sound.samples.size() && *m_sound.samples[sound].start < t + lead && !m_stop) {
                const scripted::Sample& s = m_sound.samples[sound++];
                if (FAILED(m_audio->Send(s.data, *s.start, *s.stop)))
                    return;
            }
            if (FAILED(m_video->Send(picture, t, t + m_frames.duration)))
                return;
        }
        // Sends the sound that starts a second or more after the last picture, before both streams
        // are ended.
        while (sound < m_sound.samples.size() && !m_stop) {
            const scripted::Sample& s = m_sound.samples[sound++];
            if (FAILED(m_audio->Send(s.data, *s.start, *s.stop)))
                return;
        }
        m_video->DeliverEndOfStream();
        m_audio->DeliverEndOfStream();
    }

    CCritSec m_lock;
    Frames m_frames;
    SoundTrack m_sound;
    Pin* m_video = nullptr;
    Pin* m_audio = nullptr;
    std::thread m_thread;
    // Atomic because the thread that calls Stop sets it while the delivering thread reads it.
    std::atomic<bool> m_stop{false};
};

} // namespace

TEST(AsfMuxInputsGraph, OneThreadFeedingBothInputsRunsToTheEnd)
{
    Frames frames;
    frames.width = 160;
    frames.height = 120;
    frames.count = 50;
    const SoundTrack sound = MakeSound(Sound::Pcm, 2.0);
    const auto out = fixtures::ScratchDir("asf-one-thread") / "out.wmv";
    FilterRig rig;
    ASSERT_EQ(rig.control->CreateFileSink(out.c_str(), TRUE, nullptr), S_OK);
    HRESULT hr = S_OK;
    auto* source = new OneThreadSource(frames, sound, &hr);
    rig.sources.emplace_back(source);
    rig.graph.Add(source, "One thread");
    // FreeInput returns the first unconnected input, so the second call finds another pin once the
    // video is connected.
    ASSERT_EQ(rig.graph.Connect(source->GetPin(0), rig.FreeInput()), S_OK);
    ASSERT_EQ(rig.graph.Connect(source->GetPin(1), rig.FreeInput()), S_OK);
    // The audio input waits for the video, which waits in the source behind the audio's full
    // queue: the wait gives up once nothing moves for 2 s, and the rest is written as it comes.
    HRESULT stopped = E_FAIL;
    ASSERT_EQ(rig.RunAndStop(&stopped, nullptr, 30000), EC_COMPLETE);
    EXPECT_EQ(stopped, S_OK);
    // All 50 pictures and the exact PCM must be in the file: giving up the wait may change the
    // order of writing but must lose nothing.
    EXPECT_EQ(muxtest::ProbeStream(out, "v:0", "stream=nb_read_frames")["nb_read_frames"], "50");
    EXPECT_EQ(DecodedPcm(out), sound.pcm);
}
