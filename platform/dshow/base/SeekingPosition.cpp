/*
 * Translates between seconds held in a double and the 100 ns integers of IMediaSeeking. Getters
 * fetch through SecondsOf, setters convert first and then call SetPositions, and nothing is
 * cached, so each call reflects the seeking object at that moment.
 */
#include "dshow/base/SeekingPosition.h"

#include "dshow/base/ComBase.h"

#include <cmath>

namespace {

REFTIME ToSeconds(LONGLONG t) { return static_cast<REFTIME>(t) / UNITS; }
// Rounds to the nearest unit, since truncating would lose one whenever the product falls just
// below a whole number. 1.5 s becomes 15000000.
LONGLONG FromSeconds(REFTIME s) { return static_cast<LONGLONG>(std::llround(s * UNITS)); }

// Reads a time through get and writes it in seconds when that succeeded.
template <class Get>
HRESULT SecondsOf(REFTIME* out, Get get)
{
    // Checked before get runs, so a null pointer never costs a seeking call.
    CheckPointer(out, E_POINTER);
    LONGLONG t = 0;
    const HRESULT hr = get(&t);
    if (SUCCEEDED(hr))
        *out = ToSeconds(t);
    return hr;
}

} // namespace

HRESULT CSeekingPosition::get_Duration(REFTIME* plength)
{
    return SecondsOf(plength, [this](LONGLONG* t) { return PositionSeeking()->GetDuration(t); });
}

HRESULT CSeekingPosition::put_CurrentPosition(REFTIME llTime)
{
    LONGLONG t = FromSeconds(llTime);
    // Only the current position moves; the null stop with NoPositioning leaves the stop time as it
    // was.
    return PositionSeeking()->SetPositions(&t, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
}

HRESULT CSeekingPosition::get_CurrentPosition(REFTIME* pllTime)
{
    return SecondsOf(pllTime, [this](LONGLONG* t) { return PositionSeeking()->GetCurrentPosition(t); });
}

HRESULT CSeekingPosition::get_StopTime(REFTIME* pllTime)
{
    return SecondsOf(pllTime, [this](LONGLONG* t) { return PositionSeeking()->GetStopPosition(t); });
}

HRESULT CSeekingPosition::put_StopTime(REFTIME llTime)
{
    LONGLONG t = FromSeconds(llTime);
    return PositionSeeking()->SetPositions(nullptr, AM_SEEKING_NoPositioning, &t, AM_SEEKING_AbsolutePositioning);
}

HRESULT CSeekingPosition::get_PrerollTime(REFTIME* pllTime)
{
    return SecondsOf(pllTime, [this](LONGLONG* t) { return PositionSeeking()->GetPreroll(t); });
}

// Preroll can be read but not set through this interface.
HRESULT CSeekingPosition::put_PrerollTime(REFTIME) { return E_NOTIMPL; }

HRESULT CSeekingPosition::put_Rate(double dRate) { return PositionSeeking()->SetRate(dRate); }

HRESULT CSeekingPosition::get_Rate(double* pdRate) { return PositionSeeking()->GetRate(pdRate); }

HRESULT CSeekingPosition::CanSeek(DWORD capability, LONG* pCan)
{
    CheckPointer(pCan, E_POINTER);
    DWORD caps = 0;
    // On failure caps is ignored and the answer is false. Other success codes are folded into
    // S_OK.
    const HRESULT hr = PositionSeeking()->GetCapabilities(&caps);
    *pCan = (SUCCEEDED(hr) && (caps & capability)) ? OATRUE : OAFALSE;
    return SUCCEEDED(hr) ? S_OK : hr;
}

HRESULT CSeekingPosition::CanSeekForward(LONG* pCanSeekForward)
{
    return CanSeek(AM_SEEKING_CanSeekForwards, pCanSeekForward);
}

HRESULT CSeekingPosition::CanSeekBackward(LONG* pCanSeekBackward)
{
    return CanSeek(AM_SEEKING_CanSeekBackwards, pCanSeekBackward);
}

HRESULT CSeekingPosition::PositionsOf(LONGLONG* pCurrent, LONGLONG* pStop)
{
    // Either pointer may be null to skip that value. If the stop query fails, pCurrent has already
    // been written.
    if (pCurrent) {
        HRESULT hr = PositionSeeking()->GetCurrentPosition(pCurrent);
        if (FAILED(hr))
            return hr;
    }
    if (pStop)
        return PositionSeeking()->GetStopPosition(pStop);
    return S_OK;
}
