#pragma once
// "DV Splitter" (CLSID_DVSplitter): interleaved DV frames in (DVINFO format), the frames out on a
// "DVVidOut0" pin as dvsd video, and the audio of the AAUX packs as 16-bit PCM on "AudOut00"
// (and, for four-channel 12-bit material, the second stereo pair on "AudOut01"). A DVINFO whose
// first AAUX source pack carries no audio mode gives no audio pin. Each output delivers from a
// queue of its own, so that a renderer holding one stream does not hold up the other. The video
// goes out in the input's own memory when the input's allocator is writable and has buffers to
// spare for what the video pin holds; otherwise it is copied.

#include "dshow/base/BaseFilter.h"
#include "dshow/filters/DvInterfaces.h"
#include "dshow/base/OutputQueue.h"
#include "dshow/base/PosPassThru.h"
#include "com/ComPtr.h"
#include "dshow/filters/SampleLender.h"

#include <vector>

class CDVSplitterFilter;

class CDVSplitterInputPin : public CBaseInputPin {
public:
    CDVSplitterInputPin(CDVSplitterFilter* pFilter, HRESULT* phr);

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT SetMediaType(const CMediaType* pmt) override;
    HRESULT BreakConnect() override;
    HRESULT Receive(IMediaSample* pSample) override;
    HRESULT EndOfStream() override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;
    HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;
    HRESULT QueryId(LPSTR* Id) override { return AMGetTaskMemString("Input", Id); }
    HRESULT NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;
    HRESULT GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps) override;

    // True when the video may go out in the input's memory.
    bool Lends() const { return m_bLends; }

private:
    CDVSplitterFilter* m_pSplitter;
    bool m_bLends = false;
};

class CDVSplitterOutputPin : public CQueuedOutputPin {
    friend class CDVSplitterFilter;

public:
    // audioPair -1 for the video pin.
    CDVSplitterOutputPin(CDVSplitterFilter* pFilter, HRESULT* phr, LPCSTR pName, int audioPair);

    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override;
    HRESULT Active() override;
    HRESULT Inactive() override;

    int AudioPair() const { return m_audioPair; }
    // The type the pin offers; a change while streaming goes out on the next sample.
    void SetOfferedType(const CMediaType& mt) { m_offered = mt; }
    const CMediaType& OfferedType() const { return m_offered; }

private:
    CDVSplitterFilter* m_pSplitter;
    int m_audioPair;
    CMediaType m_offered;
    bool m_bTypeChanged = false;  // the next sample carries the pin's new type
    KobuPosPassThru m_position;
    CComPtr<CSampleLender> m_pLender;  // the video pin's samples over the input's memory
};

class CDVSplitterFilter : public CBaseFilter, public IDVSplitter {
public:
    CDVSplitterFilter(LPUNKNOWN pUnk, HRESULT* phr);
    ~CDVSplitterFilter() override;
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;

    // IDVSplitter
    HRESULT DiscardAlternateVideoFrames(int nDiscard) override;

private:
    friend class CDVSplitterInputPin;
    friend class CDVSplitterOutputPin;

    // Makes the output pins for the input's DVINFO (the connected ones are kept).
    void CreateOutputs(const DVINFO& info);
    void RemoveUnconnectedOutputs();
    template <class F>
    void ForEachConnectedOutput(F f)
    {
        for (int i = 1; i < GetPinCount(); ++i) {
            auto* pPin = static_cast<CDVSplitterOutputPin*>(GetPin(i));
            if (pPin && pPin->IsConnected())
                f(pPin);
        }
    }
    HRESULT ProcessFrame(IMediaSample* pSample);
    // The pin that passes seeking upstream: the video pin, else the first connected audio pin.
    bool IsSeekingPin(const CDVSplitterOutputPin* pPin) const;
    static CMediaType VideoType(bool pal);
    static CMediaType AudioType(int rate);

    CCritSec m_lock;
    CCritSec m_receiveLock;
    CDVSplitterInputPin* m_pInput = nullptr;
    std::vector<CDVSplitterOutputPin*> m_outputs;  // video first
    // Pins taken away while the input reconnects: a caller that enumerated them may still hold
    // them, so they live as long as the filter.
    std::vector<CDVSplitterOutputPin*> m_removed;
    bool m_pal = true;
    int m_discard = 0;
    LONGLONG m_frames = 0;  // frames received since the stream started
    std::vector<int16_t> m_audio;
    std::vector<IMediaSample*> m_ready;  // a frame's samples, made before any is delivered
};
