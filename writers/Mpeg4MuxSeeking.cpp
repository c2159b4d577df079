// IMediaSeeking of the multiplexer: the position is how far the movie has been written, the rest
// is asked of (or passed to) the filters upstream.

#include "writers/Mpeg4Mux.h"

namespace Mpeg4MuxNamespace {

namespace {

// Each pointer in the list carries a reference from QueryInterface. Clearing the list keeps a
// released pointer from being used again.
void ReleaseAll(std::vector<IMediaSeeking*>& list)
{
    for (IMediaSeeking* s : list)
        s->Release();
    list.clear();
}

// A null format gives false, so callers that accept null have to test for it themselves.
bool IsMediaTime(const GUID* format) { return format && *format == TIME_FORMAT_MEDIA_TIME; }

} // namespace

// The lock covers just the building of the list. Callers talk to the peers after it is released,
// and the references keep those interfaces alive even if a pin disconnects meanwhile. The caller
// must pass the list to ReleaseAll.
std::vector<IMediaSeeking*> Mpeg4Mux::UpstreamSeeking()
{
    CAutoLock lock(&m_lock);
    std::vector<IMediaSeeking*> list;
    for (MuxInput* pin : m_inputs) {
        IPin* peer = pin->GetConnected();
        IMediaSeeking* seeking = nullptr;
        if (peer && SUCCEEDED(peer->QueryInterface(IID_IMediaSeeking, reinterpret_cast<void**>(&seeking))) && seeking)
            list.push_back(seeking);
    }
    return list;
}

HRESULT Mpeg4Mux::GetCapabilities(DWORD* pCapabilities)
{
    CheckPointer(pCapabilities, E_POINTER);
    // The result is a union: the current position is answered here, and a capability counts as
    // soon as one upstream filter reports it. Peers that fail add nothing.
    DWORD caps = AM_SEEKING_CanGetCurrentPos;
    std::vector<IMediaSeeking*> upstream = UpstreamSeeking();
    for (IMediaSeeking* s : upstream) {
        DWORD c = 0;
        if (SUCCEEDED(s->GetCapabilities(&c)))
            caps |= c;
    }
    ReleaseAll(upstream);
    *pCapabilities = caps;
    return S_OK;
}

HRESULT Mpeg4Mux::CheckCapabilities(DWORD* pCapabilities)
{
    CheckPointer(pCapabilities, E_POINTER);
    DWORD own = 0;
    GetCapabilities(&own);
    // S_OK requires each requested bit to be present. Asking for seeking and duration when just
    // duration is available gives S_FALSE.
    return (*pCapabilities & ~own) == 0 ? S_OK : S_FALSE;
}

HRESULT Mpeg4Mux::IsFormatSupported(const GUID* pFormat) { return IsMediaTime(pFormat) ? S_OK : S_FALSE; }

HRESULT Mpeg4Mux::QueryPreferredFormat(GUID* pFormat)
{
    CheckPointer(pFormat, E_POINTER);
    *pFormat = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

HRESULT Mpeg4Mux::GetTimeFormat(GUID* pFormat) { return QueryPreferredFormat(pFormat); }

HRESULT Mpeg4Mux::IsUsingTimeFormat(const GUID* pFormat) { return IsMediaTime(pFormat) ? S_OK : S_FALSE; }

HRESULT Mpeg4Mux::SetTimeFormat(const GUID* pFormat)
{
    // GUID_NULL is accepted and changes nothing, as media time is the one format in use.
    if (IsMediaTime(pFormat) || (pFormat && *pFormat == GUID_NULL))
        return S_OK;
    return VFW_E_NO_TIME_FORMAT;
}

HRESULT Mpeg4Mux::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                    const GUID* pSourceFormat)
{
    CheckPointer(pTarget, E_POINTER);
    // A null format stands for the current one, which is media time. Both sides are then the same
    // unit and the value passes through unchanged.
    if ((pTargetFormat && !IsMediaTime(pTargetFormat)) || (pSourceFormat && !IsMediaTime(pSourceFormat)))
        return VFW_E_NO_TIME_FORMAT;
    *pTarget = Source;
    return S_OK;
}

HRESULT Mpeg4Mux::GetDuration(LONGLONG* pDuration)
{
    CheckPointer(pDuration, E_POINTER);
    LONGLONG longest = 0;
    std::vector<IMediaSeeking*> upstream = UpstreamSeeking();
    for (IMediaSeeking* s : upstream) {
        LONGLONG d = 0;
        // The longest input decides: 10 s and 12 s give 12 s, or 120000000 units of 100 ns. With
        // no answer from upstream the result is 0.
        if (SUCCEEDED(s->GetDuration(&d)) && d > longest)
            longest = d;
    }
    ReleaseAll(upstream);
    *pDuration = longest;
    return S_OK;
}

HRESULT Mpeg4Mux::GetStopPosition(LONGLONG* pStop)
{
    std::vector<IMediaSeeking*> upstream = UpstreamSeeking();
    // The first connected input that offers seeking speaks for the rest. The call has to finish
    // before ReleaseAll drops its reference.
    const HRESULT hr = upstream.empty() ? E_NOINTERFACE : upstream.front()->GetStopPosition(pStop);
    ReleaseAll(upstream);
    return hr;
}

HRESULT Mpeg4Mux::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop)
{
    std::vector<IMediaSeeking*> upstream = UpstreamSeeking();
    // Both values come from upstream, so the current position here can differ from
    // GetCurrentPosition, which reports writing progress.
    const HRESULT hr = upstream.empty() ? E_NOINTERFACE : upstream.front()->GetPositions(pCurrent, pStop);
    ReleaseAll(upstream);
    return hr;
}

HRESULT Mpeg4Mux::GetRate(double* pdRate)
{
    std::vector<IMediaSeeking*> upstream = UpstreamSeeking();
    // Like the stop position, the rate is taken from the first upstream filter, with E_NOINTERFACE
    // if there is none.
    const HRESULT hr = upstream.empty() ? E_NOINTERFACE : upstream.front()->GetRate(pdRate);
    ReleaseAll(upstream);
    return hr;
}

HRESULT Mpeg4Mux::GetCurrentPosition(LONGLONG* pCurrent)
{
    CheckPointer(pCurrent, E_POINTER);
    std::shared_ptr<MovieBuilder> movie;
    {
        CAutoLock lock(&m_lock);
        // The shared pointer is copied under the lock and used outside it, so Stop may drop
        // m_movie meanwhile without destroying the builder in use. Without a movie the answer is
        // the last final duration, which is 0 before the first run.
        movie = m_movie;
        if (!movie) {
            *pCurrent = m_finalDuration;
            return S_OK;
        }
    }
    *pCurrent = movie->LastWrittenTime();
    return S_OK;
}

HRESULT Mpeg4Mux::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags)
{
    std::vector<IMediaSeeking*> upstream = UpstreamSeeking();
    HRESULT result = S_OK;
    for (IMediaSeeking* s : upstream) {
        // The positions are meant as media time, so a filter that refuses this format is skipped
        // without counting as a failure.
        if (FAILED(s->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME)))
            continue;
        const HRESULT hr = s->SetPositions(pCurrent, dwCurrentFlags, pStop, dwStopFlags);
        // The first failure is kept, yet the remaining filters still get the call. With no
        // upstream filters the result is S_OK.
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
    }
    ReleaseAll(upstream);
    return result;
}

HRESULT Mpeg4Mux::SetRate(double dRate)
{
    std::vector<IMediaSeeking*> upstream = UpstreamSeeking();
    HRESULT result = S_OK;
    for (IMediaSeeking* s : upstream) {
        if (FAILED(s->SetTimeFormat(&TIME_FORMAT_MEDIA_TIME)))
            continue;
        // Handled as in SetPositions: the rate goes to each filter that takes media time, and the
        // first error is returned.
        const HRESULT hr = s->SetRate(dRate);
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
    }
    ReleaseAll(upstream);
    return result;
}

HRESULT Mpeg4Mux::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest)
{
    // Either pointer may be null. The range starts at 0 and ends at the longest upstream duration.
    if (pEarliest)
        *pEarliest = 0;
    if (pLatest)
        return GetDuration(pLatest);
    return S_OK;
}

HRESULT Mpeg4Mux::GetPreroll(LONGLONG* pllPreroll)
{
    CheckPointer(pllPreroll, E_POINTER);
    LONGLONG largest = 0;
    std::vector<IMediaSeeking*> upstream = UpstreamSeeking();
    for (IMediaSeeking* s : upstream) {
        LONGLONG p = 0;
        // The largest preroll is reported so that it covers the input that needs the most.
        if (SUCCEEDED(s->GetPreroll(&p)) && p > largest)
            largest = p;
    }
    ReleaseAll(upstream);
    *pllPreroll = largest;
    return S_OK;
}

} // namespace Mpeg4MuxNamespace
