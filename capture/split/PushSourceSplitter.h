#pragma once
// CPushSourceSplitter ("Push Source"): the source of the graph that writes one split or captured
// file. Its pin "Out" takes frames from the frame queue and delivers them as interleaved DV with
// the DVINFO given at Build, stamped from 0 at the run's frame duration; a new-file marker or the
// end ends its stream, and with it the file. It learns the audio mode of the file from the first
// frame that has audio, which finishing the file writes into its stream format. A frame the queue
// holds in a sample goes out in that sample's memory; one it copied is copied out.

#include "com/ComPtr.h"
#include "dshow/base/Streams.h"
#include "dshow/filters/SampleLender.h"

class CDVFrameQueue;
class CPushSourceSplitter;

KOBU_DEFINE_GUID(CLSID_PushSourceSplitter, 0x5827D2FE, 0x4AA5, 0x11DC, 0xB2, 0xB7, 0x12, 0x8C, 0x56, 0xD8, 0x95, 0x93);

class CPushPinSplitter : public CSourceStream {
public:
    CPushPinSplitter(HRESULT* phr, CPushSourceSplitter* pFilter);
    ~CPushPinSplitter() override;

    void SetQueue(CDVFrameQueue* queue, const DVINFO& info);
    // The DVINFO learned from the frames (its audio mode 0xF until a frame with audio came).
    DVINFO GetLearnedDvInfo();

protected:
    HRESULT GetMediaType(CMediaType* pMediaType) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest) override;
    HRESULT FillBuffer(IMediaSample* pSample) override;
    HRESULT Deliver(IMediaSample* pSample) override;
    HRESULT Active() override;
    HRESULT Inactive() override;

private:
    CCritSec m_pinLock;
    CDVFrameQueue* m_pQueue = nullptr;
    DVINFO m_dvInfo{};
    DVINFO m_learned{};
    bool m_bStarted = false;
    int m_frameSize = 0;
    LONGLONG m_frameDuration = 0;
    LONGLONG m_samples = 0;
    CComPtr<CSampleLender> m_pLender;   // while active
    IMediaSample* m_pHeld = nullptr;    // the sample of the frame FillBuffer took, for Deliver
};

class CPushSourceSplitter : public CSource {
public:
    explicit CPushSourceSplitter(HRESULT* phr);
    CPushPinSplitter* Pin() const { return m_pPin; }

private:
    CPushPinSplitter* m_pPin = nullptr;
};
