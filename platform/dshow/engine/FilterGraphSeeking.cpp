/*
 * Answers seeking calls for the whole graph by asking each renderer and merging the replies.
 * RendererSeeking gathers the interfaces, Combined merges the result codes, and each method picks
 * the value that suits it: common capabilities, longest duration, latest stop. The position is
 * worked out as m_rtSegmentStart plus stream time multiplied by m_dRate, so SetPositions and
 * SetRate must keep those fields and the stream time in step. Methods nest while holding m_lock,
 * which therefore has to be recursive. Media time is the only format supported.
 */
#include "dshow/engine/FilterGraph.h"

#include <mutex>

// Seeking: every call goes to the renderers, which pass it upstream.

std::vector<ComPtr<IMediaSeeking>> CFilterGraph::RendererSeeking() const
{
    // Walks m_filters, so callers hold m_lock. Renderers without IMediaSeeking are left out; if
    // none offers it, the empty list makes Combined answer E_NOTIMPL.
    std::vector<ComPtr<IMediaSeeking>> list;
    for (const FilterEntry& e : m_filters) {
        if (!IsRenderer(e.filter))
            continue;
        ComPtr<IMediaSeeking> pMS;
        if (SUCCEEDED(e.filter->QueryInterface(IID_PPV_ARGS(&pMS))) && pMS)
            list.push_back(std::move(pMS));
    }
    return list;
}

namespace {

// Combines the answers of the renderers: the first failure wins, but E_NOTIMPL only when every
// renderer answered so.
class Combined {
public:
    // S_OK with E_NOTIMPL gives S_OK; E_NOTIMPL with E_FAIL gives E_FAIL; S_OK with E_FAIL gives
    // E_FAIL, though Any() is true. Callers that can live with one good answer test Any() first.
    void Add(HRESULT hr)
    {
        ++m_count;
        if (hr == E_NOTIMPL) {
            ++m_notImpl;
            return;
        }
        if (FAILED(hr) && SUCCEEDED(m_hr))
            m_hr = hr;
        if (SUCCEEDED(hr))
            m_any = true;
    }
    HRESULT Result() const
    {
        // An empty list counts as not implemented, so a graph without seekable renderers does not
        // report success.
        if (m_count == 0 || m_notImpl == m_count)
            return E_NOTIMPL;
        return m_hr;
    }
    bool Any() const { return m_any; }

private:
    int m_count = 0;
    int m_notImpl = 0;
    bool m_any = false;
    HRESULT m_hr = S_OK;
};

}  // namespace

HRESULT CFilterGraph::GetCapabilities(DWORD* pCapabilities)
{
    CheckPointer(pCapabilities, E_POINTER);
    CAutoLock lock(&m_lock);
    const std::vector<ComPtr<IMediaSeeking>> list = RendererSeeking();
    Combined c;
    // Starts with all bits set so that each answer can only remove some: 0x7 and 0x5 leave 0x5.
    // Renderers that fail do not narrow the result.
    DWORD caps = ~0u;
    for (IMediaSeeking* pMS : list) {
        DWORD one = 0;
        HRESULT hr = pMS->GetCapabilities(&one);
        c.Add(hr);
        if (SUCCEEDED(hr))
            caps &= one;
    }
    *pCapabilities = c.Any() ? caps : 0;
    HRESULT hr = c.Result();
    return hr == E_NOTIMPL ? E_NOTIMPL : (c.Any() ? S_OK : hr);
}

HRESULT CFilterGraph::CheckCapabilities(DWORD* pCapabilities)
{
    CheckPointer(pCapabilities, E_POINTER);
    DWORD caps = 0;
    HRESULT hr = GetCapabilities(&caps);
    if (FAILED(hr))
        return hr;
    // The parameter is both input and output: the wanted bits come in, those available go out.
    // Wanting 0x3 with 0x1 available stores 0x1 and returns S_FALSE; no overlap returns E_FAIL.
    DWORD wanted = *pCapabilities;
    DWORD have = wanted & caps;
    *pCapabilities = have;
    if (have == wanted)
        return S_OK;
    return have ? S_FALSE : E_FAIL;
}

HRESULT CFilterGraph::IsFormatSupported(const GUID* pFormat)
{
    CheckPointer(pFormat, E_POINTER);
    return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT CFilterGraph::QueryPreferredFormat(GUID* pFormat)
{
    CheckPointer(pFormat, E_POINTER);
    *pFormat = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

HRESULT CFilterGraph::GetTimeFormat(GUID* pFormat)
{
    CheckPointer(pFormat, E_POINTER);
    *pFormat = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

HRESULT CFilterGraph::IsUsingTimeFormat(const GUID* pFormat)
{
    CheckPointer(pFormat, E_POINTER);
    return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT CFilterGraph::SetTimeFormat(const GUID* pFormat)
{
    CheckPointer(pFormat, E_POINTER);
    // GUID_NULL is accepted too but changes nothing, as no format is stored.
    return (*pFormat == TIME_FORMAT_MEDIA_TIME || *pFormat == GUID_NULL) ? S_OK : E_INVALIDARG;
}

HRESULT CFilterGraph::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                        const GUID* pSourceFormat)
{
    CheckPointer(pTarget, E_POINTER);
    // A null format stands for the current one, which is media time, so a valid conversion is a
    // plain copy.
    if ((pTargetFormat && *pTargetFormat != TIME_FORMAT_MEDIA_TIME) ||
        (pSourceFormat && *pSourceFormat != TIME_FORMAT_MEDIA_TIME))
        return E_INVALIDARG;
    *pTarget = Source;
    return S_OK;
}

HRESULT CFilterGraph::GetDuration(LONGLONG* pDuration)
{
    CheckPointer(pDuration, E_POINTER);
    CAutoLock lock(&m_lock);
    const std::vector<ComPtr<IMediaSeeking>> list = RendererSeeking();
    Combined c;
    LONGLONG longest = 0;
    for (IMediaSeeking* pMS : list) {
        LONGLONG d = 0;
        HRESULT hr = pMS->GetDuration(&d);
        c.Add(hr);
        if (SUCCEEDED(hr) && d > longest)
            longest = d;
    }
    *pDuration = longest;
    // One renderer that knows its duration is enough; failures of the others are then ignored. If
    // none answers, the stored value is 0.
    return c.Any() ? S_OK : c.Result();
}

HRESULT CFilterGraph::GetStopPosition(LONGLONG* pStop)
{
    CheckPointer(pStop, E_POINTER);
    CAutoLock lock(&m_lock);
    const std::vector<ComPtr<IMediaSeeking>> list = RendererSeeking();
    Combined c;
    bool have = false;
    LONGLONG stop = 0;
    for (IMediaSeeking* pMS : list) {
        LONGLONG s = 0;
        HRESULT hr = pMS->GetStopPosition(&s);
        c.Add(hr);
        // The have flag lets the first answer count whatever its value, even 0 or less; after that
        // the latest stop wins.
        if (SUCCEEDED(hr) && (!have || s > stop)) {
            stop = s;
            have = true;
        }
    }
    *pStop = stop;
    return have ? S_OK : c.Result();
}

HRESULT CFilterGraph::GetCurrentPosition(LONGLONG* pCurrent)
{
    CheckPointer(pCurrent, E_POINTER);
    CAutoLock lock(&m_lock);
    // No stream time runs in a stopped graph, so the position saved by StopInternal or the last
    // seek is returned.
    if (m_state == State_Stopped) {
        *pCurrent = m_rtStoppedAt;
        return S_OK;
    }
    if (m_pClock) {
        // Playback follows the stream time.
        REFERENCE_TIME position = m_rtSegmentStart + static_cast<REFERENCE_TIME>(StreamTimeNow() * m_dRate);
        // RunInternal sets m_tStart slightly ahead of the clock, so stream time can be negative
        // just after a start; the position must not fall before the segment.
        if (position < m_rtSegmentStart)
            position = m_rtSegmentStart;
        LONGLONG stop = 0;
        bool completed;
        {
            // Notify sets this flag under the mutex from other threads. The lock is released
            // before GetStopPosition calls into the renderers.
            std::lock_guard<std::mutex> guard(m_eventMutex);
            completed = m_bCompleteSent;
        }
        // The clock keeps running after the last sample, so the position is held at the stop.
        // After completion it reports the stop even if the calculation falls short of it.
        if (SUCCEEDED(GetStopPosition(&stop)) && (position > stop || completed))
            position = stop;
        *pCurrent = position;
        return S_OK;
    }
    // Without a clock the renderers (or what they pass upstream to, a multiplexer) know how far
    // the stream has come; the slowest counts.
    const std::vector<ComPtr<IMediaSeeking>> list = RendererSeeking();
    bool have = false;
    LONGLONG position = 0;
    for (IMediaSeeking* pMS : list) {
        LONGLONG p = 0;
        if (SUCCEEDED(pMS->GetCurrentPosition(&p)) && (!have || p < position)) {
            position = p;
            have = true;
        }
    }
    *pCurrent = have ? position : m_rtSegmentStart;
    return S_OK;
}

HRESULT CFilterGraph::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop)
{
    return PositionsOf(pCurrent, pStop);
}

HRESULT CFilterGraph::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags)
{
    // Splits the positioning mode from modifier bits such as AM_SEEKING_ReturnTime. A mode of 0
    // leaves that position alone, and its pointer may then be null.
    DWORD startBits = dwCurrentFlags & AM_SEEKING_PositioningBitsMask;
    DWORD stopBits = dwStopFlags & AM_SEEKING_PositioningBitsMask;
    if (startBits)
        CheckPointer(pCurrent, E_POINTER);
    if (stopBits)
        CheckPointer(pStop, E_POINTER);
    CAutoLock lock(&m_lock);

    // Relative positions count from where the graph is now.
    LONGLONG current = 0;
    // Resolved once here so that all renderers get the same absolute target. At 30,000,000, an
    // offset of -10,000,000 becomes 20,000,000.
    if (startBits == AM_SEEKING_RelativePositioning || startBits == AM_SEEKING_IncrementalPositioning) {
        GetCurrentPosition(&current);
        current += *pCurrent;
        startBits = AM_SEEKING_AbsolutePositioning;
    } else if (startBits == AM_SEEKING_AbsolutePositioning) {
        current = *pCurrent;
    }

    // A running graph is paused for the seek and runs again afterwards.
    const FILTER_STATE oldState = m_state;
    // A change of the stop position alone does not interrupt playback.
    if (oldState == State_Running && startBits) {
        for (IBaseFilter* pFilter : DownstreamFirst())
            pFilter->Pause();
        m_state = State_Paused;
    }

    const std::vector<ComPtr<IMediaSeeking>> list = RendererSeeking();
    Combined c;
    for (IMediaSeeking* pMS : list) {
        // Each renderer gets its own copies, since SetPositions may write through its pointers and
        // would otherwise alter the target for the next one.
        LONGLONG cur = current, stop = stopBits ? *pStop : 0;
        DWORD curFlags = startBits ? (startBits | (dwCurrentFlags & ~AM_SEEKING_PositioningBitsMask)) : 0;
        c.Add(pMS->SetPositions(startBits ? &cur : nullptr, curFlags, stopBits ? &stop : nullptr, dwStopFlags));
    }
    HRESULT hr = c.Result();
    // One renderer that has moved is enough to move the graph's position, even if hr carries
    // another's failure.
    if (c.Any()) {
        if (startBits) {
            // After a seek the stream time starts again at 0, at the new position.
            m_rtSegmentStart = current;
            m_rtPausedStream = 0;
            m_rtStoppedAt = current;
            // A stopped graph needs no reset here, as PauseInternal does it when leaving the
            // stopped state.
            if (oldState != State_Stopped)
                ResetCompletion();
        }
        if ((dwCurrentFlags & AM_SEEKING_ReturnTime) && pCurrent)
            *pCurrent = current;
        if ((dwStopFlags & AM_SEEKING_ReturnTime) && pStop)
            GetStopPosition(pStop);
    }
    // With the state at paused, RunInternal skips PauseInternal and derives a new m_tStart from
    // the cleared stream time. Its failure is returned only if the seek itself succeeded.
    if (oldState == State_Running && startBits) {
        m_state = State_Paused;
        HRESULT hrRun = RunInternal(false);
        if (FAILED(hrRun) && SUCCEEDED(hr))
            hr = hrRun;
    }
    return hr;
}

HRESULT CFilterGraph::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest)
{
    // Either pointer may be null; the range starts at 0 and ends at the duration.
    if (pEarliest)
        *pEarliest = 0;
    if (pLatest)
        return GetDuration(pLatest);
    return S_OK;
}

HRESULT CFilterGraph::SetRate(double dRate)
{
    if (dRate == 0.0)
        return E_INVALIDARG;
    CAutoLock lock(&m_lock);
    const std::vector<ComPtr<IMediaSeeking>> list = RendererSeeking();
    Combined c;
    for (IMediaSeeking* pMS : list)
        c.Add(pMS->SetRate(dRate));
    HRESULT hr = c.Result();
    if (SUCCEEDED(hr)) {
        // The position reached so far stays; the new rate counts from here.
        m_rtSegmentStart += static_cast<REFERENCE_TIME>(StreamTimeNow() * m_dRate);
        if (m_state == State_Running && m_pClock) {
            REFERENCE_TIME now = 0;
            m_pClock->GetTime(&now);
            m_tStart = now;
        }
        m_rtPausedStream = 0;
        m_dRate = dRate;
    }
    return hr;
}

HRESULT CFilterGraph::GetRate(double* pdRate)
{
    CheckPointer(pdRate, E_POINTER);
    CAutoLock lock(&m_lock);
    *pdRate = m_dRate;
    return S_OK;
}

HRESULT CFilterGraph::GetPreroll(LONGLONG* pllPreroll)
{
    CheckPointer(pllPreroll, E_POINTER);
    *pllPreroll = 0;
    return S_OK;
}
