// Full interleaving of "AVI Mux": chunks are held back per stream and written turn by turn (each
// turn the interleaving time long, the streams in their order), so that a player reading the file
// finds sound next to the pictures it belongs to.

#include "dshow/filters/AviMux.h"

#include <algorithm>
#include <limits>

HRESULT CAviMuxFilter::put_Mode(InterleavingMode mode)
{
    CAutoLock lock(&m_lock);
    if (m_State != State_Stopped)
        return VFW_E_WRONG_STATE;
    if (mode < INTERLEAVE_NONE || mode > INTERLEAVE_NONE_BUFFERED)
        return E_INVALIDARG;
    m_interleaveMode = mode;
    return S_OK;
}

HRESULT CAviMuxFilter::get_Mode(InterleavingMode* pMode)
{
    CheckPointer(pMode, E_POINTER);
    CAutoLock lock(&m_lock);
    *pMode = m_interleaveMode;
    return S_OK;
}

HRESULT CAviMuxFilter::put_Interleaving(const REFERENCE_TIME* prtInterleave, const REFERENCE_TIME* prtPreroll)
{
    CAutoLock lock(&m_lock);
    if (m_State != State_Stopped)
        return VFW_E_WRONG_STATE;
    if ((prtInterleave && *prtInterleave < 0) || (prtPreroll && *prtPreroll < 0))
        return E_INVALIDARG;
    if (prtInterleave)
        m_interleave = *prtInterleave;
    if (prtPreroll)
        m_preroll = *prtPreroll;
    return S_OK;
}

HRESULT CAviMuxFilter::get_Interleaving(REFERENCE_TIME* prtInterleave, REFERENCE_TIME* prtPreroll)
{
    CAutoLock lock(&m_lock);
    if (prtInterleave)
        *prtInterleave = m_interleave;
    if (prtPreroll)
        *prtPreroll = m_preroll;
    return S_OK;
}

HRESULT CAviMuxFilter::HoldChunk(size_t stream, const BYTE* pData, LONG length, REFERENCE_TIME start,
                                 REFERENCE_TIME end)
{
    if (m_held.size() < m_streams.size()) {
        m_held.resize(m_streams.size());
        m_reached.resize(m_streams.size(), std::numeric_limits<REFERENCE_TIME>::min());
    }
    m_held[stream].push_back(PendingChunk{std::vector<BYTE>(pData, pData + length), start});
    m_reached[stream] = std::max(m_reached[stream], end);
    return WriteHeldTurns(false);
}

void CAviMuxFilter::FillVideoLead()
{
    // An AVI has no start times: each stream plays from the file's start. A picture stream that
    // begins later than the sound (a decoder that could not show the first pictures) starts with
    // its first picture repeated over the frames it lacks, so that sound and pictures stay together.
    constexpr DWORD kVideoType = DWORD('v') | DWORD('i') << 8 | DWORD('d') << 16 | DWORD('s') << 24;
    REFERENCE_TIME origin = std::numeric_limits<REFERENCE_TIME>::max();
    for (const auto& held : m_held)
        if (!held.empty())
            origin = std::min(origin, held.front().start);
    // Sound before the start (an encoder's priming) is no time the pictures lack.
    origin = std::max<REFERENCE_TIME>(origin, 0);
    for (size_t i = 0; i < m_held.size() && i < m_streams.size(); ++i) {
        const Stream& s = m_streams[i];
        if (m_held[i].empty() || s.type != kVideoType || s.rate == 0)
            continue;
        const REFERENCE_TIME frame = REFERENCE_TIME(10000000.0 * s.scale / s.rate + 0.5);
        const REFERENCE_TIME lead = m_held[i].front().start - origin;
        if (frame <= 0 || lead < frame / 2)
            continue;
        const PendingChunk first = m_held[i].front();
        for (REFERENCE_TIME k = (lead + frame / 2) / frame; k > 0; --k)
            m_held[i].push_front(PendingChunk{first.data, first.start - k * frame});
    }
}

HRESULT CAviMuxFilter::WriteHeldTurns(bool all)
{
    // Streams after the first are due the preroll earlier.
    auto due = [&](size_t i) { return m_held[i].front().start - (i > 0 ? m_preroll : 0); };
    for (;;) {
        bool any = false;
        REFERENCE_TIME earliest = std::numeric_limits<REFERENCE_TIME>::max();
        for (size_t i = 0; i < m_held.size(); ++i)
            if (!m_held[i].empty()) {
                any = true;
                earliest = std::min(earliest, due(i));
            }
        if (!any)
            return S_OK;
        // A gap in the times: the next turn starts at the earliest chunk held.
        if (!m_turnSet || earliest >= m_turnStart + m_interleave) {
            m_turnStart = earliest;
            m_turnSet = true;
        }
        const REFERENCE_TIME turnEnd = m_turnStart + m_interleave;
        if (!all)
            for (size_t i = 0; i < m_streams.size(); ++i) {
                const CAviMuxInputPin* pin = m_streams[i].pin;
                const bool ended = pin && pin->m_bEndOfStream;
                const REFERENCE_TIME reached = i < m_reached.size() ? m_reached[i]
                                                                     : std::numeric_limits<REFERENCE_TIME>::min();
                if (!ended && reached < turnEnd)
                    return S_OK;
            }
        if (!m_leadFilled) {
            m_leadFilled = true;
            FillVideoLead();
        }
        for (size_t i = 0; i < m_held.size(); ++i)
            while (!m_held[i].empty() && due(i) < turnEnd) {
                const PendingChunk& c = m_held[i].front();
                const HRESULT hr = AppendChunk(m_streams[i], c.data.data(), LONG(c.data.size()));
                m_held[i].pop_front();
                if (FAILED(hr))
                    return hr;
            }
        m_turnStart = turnEnd;
    }
}
