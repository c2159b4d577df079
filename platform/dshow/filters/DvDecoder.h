#pragma once
// "DV Video Decoder" (CLSID_DVVideoCodec): dvsd video frames to RGB32, RGB24, YUY2 or UYVY pictures
// at the resolution IIPDVDec chooses (full, half, quarter or DC), over libavcodec's DV decoder;
// YUY2 and UYVY are packed straight from the decoded planes, RGB goes through libswscale. At full
// resolution the decoded planes themselves (I420 or Y41B, DvPlanarPicture.h) come first. Every
// input frame gives a picture: a frame that does not decode repeats the last good picture (black
// before the first), so that frame counts downstream stay true. The first output type is a
// VIDEOINFOHEADER2 that tells the picture's aspect (4:3, or 16:9 by the frames' VAUX source control
// pack), which the renderers keep; when the frames' aspect changes, the next picture carries the
// new type.

#include "dshow/filters/DvInterfaces.h"
#include "dshow/base/DvPlanarPicture.h"
#include "dshow/filters/FrameWorkerFilter.h"
#include "dshow/base/VideoFormats.h"

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

struct AVBufferPool;
struct AVBufferRef;

class CDVVideoDecoder : public CKobuFrameWorkerFilter, public IIPDVDec, public IKobuDvSegments {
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

    // IKobuDvSegments
    HRESULT LimitToSegments(const dvdif::SegmentSet* segments) override;

    HRESULT CheckInputType(const CMediaType* mtIn) override;
    HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt) override;
    HRESULT StartStreaming() override;
    HRESULT StopStreaming() override;

    // Frames are decoded several at a time, each by a worker of its own, and delivered in order.
    HRESULT Receive(IMediaSample* pSample) override;

private:
    struct SegmentLimit {
        dvdif::SegmentSet set;
        int count = 0;
    };
    struct Job : KobuFrameWorkers::Job {
        ~Job() override;
        AVBufferRef* input = nullptr;  // the frame with the decoder's padding
        LONG length = 0;
        KobuPictureLayout layout;
        bool planar = false;  // the codec's own planes, which lie at planes
        KobuPlanarPicture planes;
        LONG size = 0;  // bytes of the picture
        std::shared_ptr<const SegmentLimit> segments;  // null: all
    };
    struct Worker;

    // Picture size at the chosen resolution for a 625- or 525-line frame.
    void OutputSize(bool pal, LONG* width, LONG* height) const;
    bool InputIsPal() const;
    REFERENCE_TIME InputFrameTime() const;
    bool StartWorkers();
    bool Decode(Worker& worker, Job& job);
    HRESULT Deliver(Job& job, bool flushing);
    static void FillBlack(const Job& job, BYTE* pOut, bool yuy2, bool uyvy);
    // A picture of the other aspect: a connection that tells the aspect gets the new one with it.
    void FollowAspect(IMediaSample* pOut, bool wide);

    int m_resolution = DVRESOLUTION_FULL;
    std::atomic<bool> m_wide{false};  // the aspect of the frames: 16:9, else 4:3
    int m_workerCount = 1;
    std::vector<std::unique_ptr<Worker>> m_codecs;  // one for each worker
    AVBufferPool* m_inputPool = nullptr;  // the frames handed to the codecs
    std::mutex m_segmentLock;
    std::shared_ptr<const SegmentLimit> m_segments;
    size_t m_inputPoolSize = 0;
};
