/*
 * Implements a seekable source, a copying transform and a recording renderer whose samples carry
 * nothing but a frame number. The source writes its frame counter into each buffer, the transform
 * passes the bytes on and the renderer reads the number back, so a test can tell exactly which
 * frames came through after a seek, a flush or an error. Seeks reach the source pin while its
 * thread may be streaming, so m_seekLock guards its position and Restart brings the thread to a
 * halt around a change. The helpers at the end find pins and wait for graph events.
 */
#include "TestFilters.h"

#include <cstring>

// Shared by the source and the transform, so their types agree in all but the subtype. There is no
// format block, and the fixed sample size is that of one frame number.
CMediaType TestType(const GUID& subtype)
{
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Video);
    mt.SetSubtype(&subtype);
    mt.SetFormatType(&FORMAT_None);
    mt.SetSampleSize(sizeof(LONGLONG));
    return mt;
}

// ---------------------------------------------------------------------------------------------

CTestSourcePin::CTestSourcePin(CTestSource* pFilter, HRESULT* phr, LPCSTR name, LONGLONG frames,
                               REFERENCE_TIME frameDuration)
    : CSourceStream("Test source pin", phr, pFilter, name),
      CSourceSeeking("Test source seeking", static_cast<IPin*>(this), phr, &m_seekLock),
      m_frameDuration(frameDuration)
{
    // The whole stream is selected at first: 10 frames of 400000 make both the duration and the
    // stop position 4000000.
    m_rtDuration = frames * frameDuration;
    m_rtStop = m_rtDuration;
}

// The pin has two base classes that answer for interfaces; IMediaSeeking comes from the seeking
// one and everything else from the stream.
HRESULT CTestSourcePin::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IMediaSeeking)
        return CSourceSeeking::NonDelegatingQueryInterface(riid, ppv);
    return CSourceStream::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CTestSourcePin::OnThreadCreate()
{
    CAutoLock lock(&m_seekLock);
    m_streamTime = 0;
    // Whole-number division picks the frame that contains the start: a start of 1000000 with
    // frames of 400000 gives frame 2. frameDuration must not be 0.
    m_frame = m_rtStart / m_frameDuration;
    return S_OK;
}

HRESULT CTestSourcePin::OnThreadStartPlay()
{
    {
        // The position is taken here, once the thread has stopped: a sample it was still filling
        // while a seek began must not move it.
        CAutoLock lock(&m_seekLock);
        // Sample times begin at 0 again with every segment, while m_frame keeps the absolute
        // position in the stream.
        m_streamTime = 0;
        m_frame = m_rtStart / m_frameDuration;
    }
    m_discontinuity = true;
    // Delivered after the lock is released, so that a downstream filter that is slow to answer
    // does not hold up seeking.
    return DeliverNewSegment(m_rtStart, m_rtStop, m_dRateSeeking);
}

// m_frame decides what is delivered and m_streamTime when: after a seek to frame 5, the first
// sample contains 5 but starts at time 0.
HRESULT CTestSourcePin::FillBuffer(IMediaSample* pSample)
{
    CAutoLock lock(&m_seekLock);
    // A frame is delivered if it begins before the stop: with frames of 400000 and a stop at
    // 1000000, frame 2 (at 800000) still goes out and frame 3 ends the stream.
    if (m_frame * m_frameDuration >= m_rtStop)
        return S_FALSE;
    // Returns the chosen result in place of this frame, without moving on, so a test can provoke a
    // streaming error at a known place.
    if (m_frame == failAtFrame)
        return failWith;
    BYTE* p = nullptr;
    pSample->GetPointer(&p);
    std::memcpy(p, &m_frame, sizeof(m_frame));
    pSample->SetActualDataLength(sizeof(m_frame));
    REFERENCE_TIME start = m_streamTime, stop = m_streamTime + m_frameDuration;
    pSample->SetTime(&start, &stop);
    pSample->SetSyncPoint(TRUE);
    pSample->SetDiscontinuity(m_discontinuity);
    // Only the first sample after a start or a seek is marked.
    m_discontinuity = false;
    m_streamTime = stop;
    ++m_frame;
    return S_OK;
}

HRESULT CTestSourcePin::GetMediaType(CMediaType* pmt)
{
    *pmt = TestType(subtype);
    return S_OK;
}

HRESULT CTestSourcePin::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProps)
{
    pProps->cBuffers = 2;
    // Ample for the 8 bytes of a frame number.
    pProps->cbBuffer = 64;
    if (pProps->cbAlign < 1)
        pProps->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    return pAlloc->SetProperties(pProps, &actual);
}

// The order matters. The flush frees a thread that is blocked downstream, so that Stop can return;
// only with the thread halted may the flush end, or old samples could follow it; Pause then starts
// the loop again through OnThreadStartPlay. m_seekLock must not be held here, because FillBuffer
// needs it before the thread can halt. Without a thread there is nothing to do, as OnThreadCreate
// takes up the new position.
void CTestSourcePin::Restart()
{
    if (ThreadExists()) {
        DeliverBeginFlush();
        Stop();
        DeliverEndFlush();
        Pause();
    }
}

HRESULT CTestSourcePin::ChangeStart()
{
    Restart();
    return S_OK;
}

// Restarts only if the position has already reached the new stop. With frame 10 of 400000 next, a
// stop of 3000000 restarts the stream, while with 5000000 the thread goes on and FillBuffer meets
// the new stop in time.
HRESULT CTestSourcePin::ChangeStop()
{
    bool past;
    {
        CAutoLock lock(&m_seekLock);
        past = m_frame * m_frameDuration >= m_rtStop;
    }
    if (past)
        Restart();
    return S_OK;
}

CTestSource::CTestSource(HRESULT* phr, LONGLONG frames, REFERENCE_TIME frameDuration, int pins)
    : CSource("Test source", nullptr, CLSID_TestSource)
{
    for (int i = 0; i < pins; ++i) {
        char name[16];
        std::snprintf(name, sizeof(name), "Out%d", i + 1);
        // The pins register with the source by themselves. They are called "Out", "Out2", "Out3"
        // and so on, the first without a number.
        new CTestSourcePin(this, phr, i == 0 ? "Out" : name, frames, frameDuration);
    }
}

// ---------------------------------------------------------------------------------------------

CTestTransform::CTestTransform(LPUNKNOWN pUnk, HRESULT*, const GUID& from, const GUID& to)
    : CTransformFilter("Test transform", pUnk, CLSID_TestTransform), m_from(from), m_to(to)
{
}

CUnknown* CTestTransform::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr) { return new CTestTransform(pUnk, phr); }

// Copies only the payload; the base class has already carried the times and flags over to the
// output sample.
HRESULT CTestTransform::Transform(IMediaSample* pIn, IMediaSample* pOut)
{
    BYTE* src = nullptr;
    BYTE* dst = nullptr;
    pIn->GetPointer(&src);
    pOut->GetPointer(&dst);
    LONG n = pIn->GetActualDataLength();
    std::memcpy(dst, src, static_cast<size_t>(n));
    pOut->SetActualDataLength(n);
    ++transformed;
    return S_OK;
}

HRESULT CTestTransform::CheckInputType(const CMediaType* mtIn)
{
    return (*mtIn->Type() == MEDIATYPE_Video && *mtIn->Subtype() == m_from) ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

// The input type is ignored because CheckInputType has already settled it; only the output subtype
// matters.
HRESULT CTestTransform::CheckTransform(const CMediaType*, const CMediaType* mtOut)
{
    return *mtOut->Subtype() == m_to ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CTestTransform::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp)
{
    pProp->cBuffers = 2;
    pProp->cbBuffer = 64;
    if (pProp->cbAlign < 1)
        pProp->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    return pAlloc->SetProperties(pProp, &actual);
}

HRESULT CTestTransform::GetMediaType(int iPosition, CMediaType* pMediaType)
{
    if (iPosition < 0)
        return E_INVALIDARG;
    // One type is offered, at position 0. This success code ends the enumeration, whereas a
    // negative position is an error.
    if (iPosition > 0)
        return VFW_S_NO_MORE_ITEMS;
    *pMediaType = TestType(m_to);
    return S_OK;
}

// ---------------------------------------------------------------------------------------------

CTestRenderer::CTestRenderer(HRESULT* phr, const GUID& accepts)
    : CBaseRenderer(CLSID_TestRenderer, "Test renderer", nullptr, phr), m_accepts(accepts)
{
}

HRESULT CTestRenderer::CheckMediaType(const CMediaType* pmt)
{
    return (*pmt->Type() == MEDIATYPE_Video && *pmt->Subtype() == m_accepts) ? S_OK : S_FALSE;
}

// Each sample must hold at least the 8 bytes of a frame number. GetTime leaves both times at 0
// when the sample has none.
HRESULT CTestRenderer::DoRenderSample(IMediaSample* pSample)
{
    BYTE* p = nullptr;
    pSample->GetPointer(&p);
    Rendered r{};
    std::memcpy(&r.frame, p, sizeof(r.frame));
    pSample->GetTime(&r.start, &r.stop);
    r.discontinuity = pSample->IsDiscontinuity() == S_OK;
    std::lock_guard<std::mutex> guard(m_mutex);
    m_samples.push_back(r);
    return S_OK;
}

// The base class calls this for a sample that arrives while paused. The same sample is rendered
// once the graph runs, so its frame can appear in Samples as well.
void CTestRenderer::OnReceiveFirstSample(IMediaSample* pSample)
{
    BYTE* p = nullptr;
    pSample->GetPointer(&p);
    std::memcpy(&firstFrameShown, p, sizeof(firstFrameShown));
    ++firstSamples;
}

HRESULT CTestRenderer::BeginFlush()
{
    // Counted before the base class acts, so a flush is counted whatever the base returns.
    ++flushes;
    return CBaseRenderer::BeginFlush();
}

HRESULT CTestRenderer::EndFlush() { return CBaseRenderer::EndFlush(); }

std::vector<CTestRenderer::Rendered> CTestRenderer::Samples()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    return m_samples;
}

void CTestRenderer::Clear()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_samples.clear();
}

// ---------------------------------------------------------------------------------------------

HRESULT AddToGraph(IGraphBuilder* pGraph, CBaseFilter* pFilter, LPCSTR name)
{
    return pGraph->AddFilter(static_cast<IBaseFilter*>(pFilter), name);
}

// Adds no reference: the pin belongs to the filter and is valid only as long as the filter is.
IPin* FirstPin(CBaseFilter* pFilter, PIN_DIRECTION dir)
{
    for (int i = 0; i < pFilter->GetPinCount(); ++i) {
        CBasePin* p = pFilter->GetPin(i);
        PIN_DIRECTION d;
        p->QueryDirection(&d);
        if (d == dir)
            return p;
    }
    return nullptr;
}

// Waits up to timeoutMs for the first event and then takes only what is already queued. param1, if
// given, gets one entry per code in the same order; the parameters are freed here, so only plain
// values among them remain usable.
std::vector<LONG> DrainEvents(IMediaEventEx* pEvents, LONG timeoutMs, std::vector<LONG_PTR>* param1)
{
    std::vector<LONG> codes;
    LONG code;
    LONG_PTR p1, p2;
    LONG wait = timeoutMs;
    while (pEvents->GetEvent(&code, &p1, &p2, wait) == S_OK) {
        codes.push_back(code);
        if (param1)
            param1->push_back(p1);
        pEvents->FreeEventParams(code, p1, p2);
        wait = 0;
    }
    return codes;
}

// Events ahead of the wanted one are freed and lost to later calls. Each of them starts the
// timeout afresh. param1 is written only on success.
bool WaitForEvent(IMediaEventEx* pEvents, LONG code, LONG timeoutMs, LONG_PTR* param1)
{
    LONG got;
    LONG_PTR p1, p2;
    while (pEvents->GetEvent(&got, &p1, &p2, timeoutMs) == S_OK) {
        pEvents->FreeEventParams(got, p1, p2);
        if (got == code) {
            if (param1)
                *param1 = p1;
            return true;
        }
    }
    return false;
}
