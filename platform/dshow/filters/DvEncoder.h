#pragma once
// "DV Video Encoder" (CLSID_DVVideoEnc): RGB24 (or RGB32, YUY2, UYVY, or the DV codec's own planes,
// DvPlanarPicture.h) pictures of 720 × 576 or 720 × 480 to dvsd frames of 144000 or 120000 bytes
// over libavcodec's DV encoder. The frames
// have the fixed DIF layout of the format (header, subcode, VAUX, audio and video blocks at
// their places), so the video blocks of one frame can be copied into another at fixed offsets.
// IDVEnc chooses PAL or NTSC; without a choice the input's height decides.

#include "dshow/filters/DvInterfaces.h"
#include "dshow/base/DvPlanarPicture.h"
#include "dshow/filters/FrameWorkerFilter.h"
#include "dshow/base/VideoFormats.h"

#include <memory>
#include <mutex>
#include <vector>

class CDVVideoEncoder : public CKobuFrameWorkerFilter, public IDVEnc, public IKobuDvSegments {
public:
    CDVVideoEncoder(LPUNKNOWN pUnk, HRESULT* phr);
    ~CDVVideoEncoder() override;
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IDVEnc: video format 2000 (NTSC) or 2001 (PAL), DV format 2007 (dvsd), full resolution
    // (720 × 480/576, which the value 1000 also names).
    HRESULT get_IFormatResolution(int* VideoFormat, int* DVFormat, int* Resolution, BYTE fDVInfo,
                                  DVINFO* sDVInfo) override;
    HRESULT put_IFormatResolution(int VideoFormat, int DVFormat, int Resolution, BYTE fDVInfo,
                                  DVINFO* sDVInfo) override;

    // IKobuDvSegments: for the next picture only.
    HRESULT LimitToSegments(const dvdif::SegmentSet* segments) override;

    HRESULT CheckInputType(const CMediaType* mtIn) override;
    HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT StartStreaming() override;
    HRESULT StopStreaming() override;

    // Frames are encoded several at a time, each by a worker with a codec of its own, and
    // delivered in order.
    HRESULT Receive(IMediaSample* pIn) override;

    int WorkerCount() const { return m_workerCount; }

private:
    struct Job : KobuFrameWorkers::Job {
        ~Job() override;
        IMediaSample* input = nullptr;  // held until a worker has taken the picture
        bool planar = false;            // the codec's own planes, which lie at planes
        KobuPlanarPicture planes;
        KobuPictureLayout layout;       // else a packed picture
        LONGLONG number = 0;
        bool limited = false;  // only the segments of segments
        dvdif::SegmentSet segments;
    };
    struct Worker;

    bool IsPal() const;
    bool StartWorkers();
    bool Encode(Worker& worker, Job& job);
    HRESULT Deliver(Job& job, bool flushing);

    int m_videoFormat = 0;  // 0 until chosen
    int m_dvFormat = DVENCODERFORMAT_DVSD;
    int m_resolution = DVENCODERRESOLUTION_720x480;
    DVINFO m_dvInfo{};
    bool m_haveDvInfo = false;
    bool m_pal = true;
    LONGLONG m_frames = 0;
    int m_workerCount = 1;
    std::vector<std::unique_ptr<Worker>> m_codecs;  // one for each worker
    std::mutex m_segmentLock;
    bool m_limitNext = false;
    dvdif::SegmentSet m_nextSegments;
};
