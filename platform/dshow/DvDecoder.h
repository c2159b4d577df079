#pragma once
// "DV Video Decoder" (CLSID_DVVideoCodec): dvsd video frames to RGB32, RGB24, YUY2 or UYVY pictures
// at the resolution IIPDVDec chooses (full, half, quarter or DC), over libavcodec's DV decoder;
// YUY2 and UYVY are packed straight from the decoded planes, RGB goes through libswscale. Every
// input frame gives a picture: a frame that does not decode repeats the last good picture (black
// before the first), so that frame counts downstream stay true.

#include "dshow/DvInterfaces.h"
#include "dshow/Transform.h"
#include "dshow/VideoFormats.h"

#include <condition_variable>
#include <deque>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

struct AVCodecContext;
struct AVFrame;
struct AVPacket;

class CDVVideoDecoder : public CTransformFilter, public IIPDVDec {
public:
    CDVVideoDecoder(LPUNKNOWN pUnk, HRESULT* phr);
    ~CDVVideoDecoder() override;
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // Frames in work at once: one worker each, as many as the processors of the affinity mask (at most 8).
    int WorkerCount() const { return m_workerCount; }

    // IIPDVDec
    HRESULT get_IPDisplay(int* displayPix) override;
    HRESULT put_IPDisplay(int displayPix) override;

    HRESULT CheckInputType(const CMediaType* mtIn) override;
    HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) override;
    HRESULT StartStreaming() override;
    HRESULT StopStreaming() override;

    // Frames are decoded several at a time, each by a worker of its own, and delivered in order.
    HRESULT Receive(IMediaSample* pSample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

private:
    struct Job {
        std::vector<BYTE> input;  // the frame with the decoder's padding
        LONG length = 0;
        IMediaSample* output = nullptr;
        KobuPictureLayout layout;
        bool started = false;
        bool done = false;
        bool decoded = false;
    };
    struct Worker;

    // Picture size at the chosen resolution for a 625- or 525-line frame.
    void OutputSize(bool pal, LONG* width, LONG* height) const;
    bool InputIsPal() const;
    REFERENCE_TIME InputFrameTime() const;
    void StartWorkers();
    void StopWorkers();
    void WorkerLoop(Worker* worker);
    // Delivers the jobs in stream order as they finish, from a thread of its own, so that a
    // picture goes out as soon as it is ready.
    void DeliveryLoop();
    // Waits until every job so far has gone out.
    void WaitDelivered();
    // Waits for every job and lets them go undelivered.
    void DropJobs();
    static void FillBlack(BYTE* pOut, const KobuPictureLayout& layout, bool yuy2, bool uyvy);

    int m_resolution = DVRESOLUTION_FULL;
    int m_workerCount = 1;
    std::vector<std::unique_ptr<Worker>> m_workers;
    std::thread m_delivery;
    bool m_delivering = false;  // a job is on its way downstream
    HRESULT m_hrDeliver = S_OK;
    std::mutex m_jobMutex;
    std::condition_variable m_workCond;  // a job is waiting
    std::condition_variable m_doneCond;  // a job is done
    std::deque<std::shared_ptr<Job>> m_jobs;  // in stream order
    bool m_quit = false;
    bool m_flushing = false;
    IMediaSample* m_pLast = nullptr;  // the last picture delivered, for a frame that does not decode
};
