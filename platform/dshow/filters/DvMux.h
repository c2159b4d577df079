#pragma once
// "DV Muxer" (CLSID_DVMux): dvsd video frames plus up to two PCM streams in, interleaved DV frames
// out (MEDIATYPE_Interleaved, DVINFO format) with the audio written into each frame's audio
// blocks: one 16-bit stereo stream at 48, 44.1 or 32 kHz, or two 32 kHz stereo streams as 12-bit
// four-channel audio. Each frame takes the samples its frame time holds, but a frame whose own
// audio blocks hold the very samples that come next in the stream (at the stream's rate there) is
// copied byte for byte and takes its own count; a frame whose audio has
// come is written into the output sample straight from its input sample (or, when the input's
// memory is writable and has buffers to spare, written in place and lent on), one that waits for
// its audio is kept without blocking the thread that delivers it, so video and audio may come from one
// thread or two; when they come from two threads, one that runs ahead (audio by more than a
// second, video by more than 25 frames) waits for the other, so that a file read
// stream by stream piles up neither. Without a connected audio input the frames pass unchanged.

#include "dshow/base/BaseFilter.h"
#include "dshow/base/PosPassThru.h"
#include "dshow/filters/SampleLender.h"

#include "com/ComPtr.h"

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <deque>
#include <mutex>
#include <thread>
#include <vector>

class CDVMuxFilter;

class CDVMuxInputPin : public CBaseInputPin {
public:
    // audio -1 for the video pin, else the audio stream number.
    CDVMuxInputPin(CDVMuxFilter* pFilter, HRESULT* phr, LPCSTR pName, int audio);

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT CompleteConnect(IPin* pReceivePin) override;
    HRESULT BreakConnect() override;
    HRESULT Receive(IMediaSample* pSample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;
    HRESULT NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;

    int Audio() const { return m_audio; }
    // True when a video frame may be written in its input's memory and lent on.
    bool Lends() const { return m_bLends; }

private:
    CDVMuxFilter* m_pMux;
    int m_audio;
    bool m_bLends = false;
};

class CDVMuxOutputPin : public CBaseOutputPin {
public:
    CDVMuxOutputPin(CDVMuxFilter* pFilter, HRESULT* phr);

    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override;
    HRESULT Active() override;
    HRESULT Inactive() override;

private:
    friend class CDVMuxFilter;
    CDVMuxFilter* m_pMux;
    KobuPosPassThru m_position;
    CComPtr<CSampleLender> m_pLender;  // frames written in the input's memory
    LONG m_bufferSize = 0;             // of the output's own buffers, which a lent frame may not pass
};

class CDVMuxFilter : public CBaseFilter {
public:
    CDVMuxFilter(LPUNKNOWN pUnk, HRESULT* phr);
    ~CDVMuxFilter() override;
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;
    HRESULT Stop() override;
    HRESULT Pause() override;

private:
    friend class CDVMuxInputPin;
    friend class CDVMuxOutputPin;

    struct FrameTimes {
        REFERENCE_TIME start = 0;
        REFERENCE_TIME stop = 0;
        HRESULT timeResult = E_FAIL;
        LONGLONG mediaStart = 0;
        LONGLONG mediaStop = 0;
        bool mediaTime = false;
        bool discontinuity = false;
    };
    struct QueuedFrame {
        std::vector<BYTE> data;
        FrameTimes times;
    };
    struct AudioState {
        std::deque<int16_t> samples;  // interleaved stereo
        bool ended = false;
        // Sampling rates announced by the stream, each with the queued values before it.
        std::deque<std::pair<size_t, int>> rateChanges;
        void Drop(size_t values)
        {
            samples.erase(samples.begin(), samples.begin() + static_cast<long>(values));
            for (auto& change : rateChanges)
                change.first -= std::min(change.first, values);
        }
    };

    // The connected audio inputs, in stream order.
    std::vector<CDVMuxInputPin*> ConnectedAudio();
    bool VideoIsPal();
    // The output's DVINFO as far as the connections tell it.
    void GuessDvInfo(DVINFO* info);
    CMediaType OutputType(const DVINFO& info);
    void UpdateAudioPins();

    HRESULT ReceiveVideo(IMediaSample* pSample);
    // Under m_streamLock.
    HRESULT QueueVideo(IMediaSample* pSample);
    HRESULT ReceiveAudio(int audio, IMediaSample* pSample);
    // Under m_streamLock.
    HRESULT QueueAudio(int audio, IMediaSample* pSample);
    // An audio sample announced another sampling rate: frames take it once the samples queued
    // before it are written.
    void SetAudioRate(int audio, int rate);
    void AudioEnded(int audio);
    void VideoEnded();
    // Sends every queued frame whose audio has come; under m_streamLock.
    HRESULT Push();
    // Under m_streamLock: the audio samples the next frame takes, or -1 while they have not come
    // and fewer than the most frames are waiting.
    int AudioNeeded(const BYTE* data, LONG size, size_t waiting);
    // Under m_streamLock: takes the frame's audio and sends the frame with it. source: the input
    // sample whose memory data is, or null for a frame kept in a copy.
    HRESULT SendFrame(BYTE* data, LONG size, const FrameTimes& t, int need, IMediaSample* source);
    // The samples per channel of the frame's own first pair of audio blocks (0: it holds none).
    static int OwnSamples(const BYTE* data, LONG size);
    // Under m_streamLock: the queued audio of every connected input starts with the samples that
    // the frame's own audio blocks hold, at their rate and in their pair, so the frame goes as it is
    // (silence only when it holds the count need the stream gives the frame).
    bool KeepsOwnAudio(const BYTE* data, LONG size, int own, int need, const std::vector<CDVMuxInputPin*>& audio);
    void ResetStreaming();
    // Under m_streamLock: tells a waiting thread how much audio (or video) is queued.
    void AudioQueued(int audio);
    void FramesQueued();
    // Without m_streamLock: return once the stream is no longer ahead, the other one has ended
    // or the streaming stopped. Video waits a second at most: an audio stream that sends nothing
    // for that long is taken as stalled until it sends again.
    void WaitForVideo(int audio);
    void WaitForAudio();
    void ReleaseWaits(bool mayWait);

    CCritSec m_lock;
    CCritSec m_streamLock;
    CDVMuxInputPin* m_pVideo = nullptr;
    std::vector<CDVMuxInputPin*> m_audio;  // always one free pin, at most two
    CDVMuxOutputPin* m_pOutput = nullptr;

    std::deque<QueuedFrame> m_frames;
    std::vector<std::vector<BYTE>> m_spare;
    std::vector<BYTE> m_cut;
    AudioState m_audioState[2];
    bool m_videoEnded = false;
    bool m_eosSent = false;
    bool m_firstFrame = true;
    // Frames whose packs the output's DVINFO was taken from.
    int m_infoFrames = 0;
    LONGLONG m_frameNumber = 0;
    int m_rate = 48000;
    std::vector<int16_t> m_scratch[2];

    std::mutex m_roomMutex;
    std::condition_variable m_room;
    std::atomic<size_t> m_audioQueued[2] = {0, 0};
    std::atomic<size_t> m_framesQueued{0};
    std::atomic<bool> m_mayWait{false};
    std::atomic<bool> m_audioStalled{false};
    std::atomic<std::thread::id> m_videoThread{};
    std::atomic<std::thread::id> m_audioThread{};
};
