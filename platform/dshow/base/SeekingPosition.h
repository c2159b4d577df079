#pragma once
// IMediaPosition in seconds over the same object's IMediaSeeking, shared by the seeking
// pass-through and the graph manager. An answer is written only when the call it comes from
// succeeded; the seek tests write false on a failure and return it.

#include "dshow/base/Interfaces.h"

class CSeekingPosition : public IMediaPosition {
public:
    HRESULT get_Duration(REFTIME* plength) override;
    HRESULT put_CurrentPosition(REFTIME llTime) override;
    HRESULT get_CurrentPosition(REFTIME* pllTime) override;
    HRESULT get_StopTime(REFTIME* pllTime) override;
    HRESULT put_StopTime(REFTIME llTime) override;
    HRESULT get_PrerollTime(REFTIME* pllTime) override;
    HRESULT put_PrerollTime(REFTIME llTime) override;
    HRESULT put_Rate(double dRate) override;
    HRESULT get_Rate(double* pdRate) override;
    HRESULT CanSeekForward(LONG* pCanSeekForward) override;
    HRESULT CanSeekBackward(LONG* pCanSeekBackward) override;

protected:
    virtual ~CSeekingPosition() = default;
    // The object's own IMediaSeeking, not counted.
    virtual IMediaSeeking* PositionSeeking() = 0;
    // IMediaSeeking::GetPositions over the object's current and stop positions.
    HRESULT PositionsOf(LONGLONG* pCurrent, LONGLONG* pStop);

private:
    HRESULT CanSeek(DWORD capability, LONG* pCan);
};
