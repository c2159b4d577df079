#pragma once
// Small filters of the test tree: a push source with seeking, a copying transform, a converter
// for intelligent connection and a recording renderer.

#include "dshow/base/Renderer.h"
#include "dshow/base/Source.h"
#include "dshow/base/TransInPlace.h"
#include "dshow/base/Transform.h"

#include <atomic>
#include <mutex>
#include <vector>

// Test subtypes.
KOBU_FOURCC_GUID(MEDIASUBTYPE_Test1, 0x31545354);  // 'TST1'
KOBU_FOURCC_GUID(MEDIASUBTYPE_Test2, 0x32545354);  // 'TST2'
KOBU_FOURCC_GUID(MEDIASUBTYPE_Test3, 0x33545354);  // 'TST3'
KOBU_DEFINE_GUID(CLSID_TestSource, 0x7A1B0001, 0x1111, 0x4222, 0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x01);
KOBU_DEFINE_GUID(CLSID_TestTransform, 0x7A1B0002, 0x1111, 0x4222, 0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x02);
KOBU_DEFINE_GUID(CLSID_TestRenderer, 0x7A1B0003, 0x1111, 0x4222, 0x83, 0x33, 0x44, 0x44, 0x55, 0x55, 0x66, 0x03);

CMediaType TestType(const GUID& subtype);

class CTestSource;

// Frames of a fixed duration, each holding its frame number; seekable by time.
class CTestSourcePin : public CSourceStream, public CSourceSeeking {
public:
    CTestSourcePin(CTestSource* pFilter, HRESULT* phr, LPCSTR name, LONGLONG frames, REFERENCE_TIME frameDuration);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT FillBuffer(IMediaSample* pSample) override;
    HRESULT OnThreadCreate() override;
    HRESULT OnThreadStartPlay() override;
    HRESULT GetMediaType(CMediaType* pmt) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps) override;

    HRESULT ChangeStart() override;
    HRESULT ChangeStop() override;
    HRESULT ChangeRate() override { return S_OK; }

    // FillBuffer fails with this code at the given frame (-1: never).
    LONGLONG failAtFrame = -1;
    HRESULT failWith = E_FAIL;
    GUID subtype = MEDIASUBTYPE_Test1;

private:
    void Restart();

    CCritSec m_seekLock;
    REFERENCE_TIME m_frameDuration;
    LONGLONG m_frame = 0;       // next frame to deliver
    REFERENCE_TIME m_streamTime = 0;
    bool m_discontinuity = true;
};

class CTestSource : public CSource {
public:
    // pins: how many output pins (each the same stream).
    CTestSource(HRESULT* phr, LONGLONG frames, REFERENCE_TIME frameDuration, int pins = 1);
    CTestSourcePin* Pin(int n) { return static_cast<CTestSourcePin*>(m_paStreams[n]); }
};

// Copies each sample and changes the subtype from one to another.
class CTestTransform : public CTransformFilter {
public:
    CTestTransform(LPUNKNOWN pUnk, HRESULT* phr, const GUID& from = MEDIASUBTYPE_Test1,
                   const GUID& to = MEDIASUBTYPE_Test2);
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut) override;
    HRESULT CheckInputType(const CMediaType* mtIn) override;
    HRESULT CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;

    std::atomic<int> transformed{0};

private:
    GUID m_from;
    GUID m_to;
};

// Records what it renders.
class CTestRenderer : public CBaseRenderer {
public:
    struct Rendered {
        LONGLONG frame;
        REFERENCE_TIME start;
        REFERENCE_TIME stop;
        bool discontinuity;
    };
    CTestRenderer(HRESULT* phr, const GUID& accepts = MEDIASUBTYPE_Test1);

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT DoRenderSample(IMediaSample* pSample) override;
    void OnReceiveFirstSample(IMediaSample* pSample) override;
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

    std::vector<Rendered> Samples();
    REFERENCE_TIME SegmentStart() { return m_pInputPin->CurrentStartTime(); }
    void Clear();

    std::atomic<int> flushes{0};
    std::atomic<int> firstSamples{0};
    LONGLONG firstFrameShown = -1;

private:
    GUID m_accepts;
    std::mutex m_mutex;
    std::vector<Rendered> m_samples;
};

// Helpers.
HRESULT AddToGraph(IGraphBuilder* pGraph, CBaseFilter* pFilter, LPCSTR name);
IPin* FirstPin(CBaseFilter* pFilter, PIN_DIRECTION dir);  // no reference added
// Takes the queued events (waiting at most timeoutMs for the first).
std::vector<LONG> DrainEvents(IMediaEventEx* pEvents, LONG timeoutMs, std::vector<LONG_PTR>* param1 = nullptr);
// Waits for an event of the code; false on time-out.
bool WaitForEvent(IMediaEventEx* pEvents, LONG code, LONG timeoutMs, LONG_PTR* param1 = nullptr);
