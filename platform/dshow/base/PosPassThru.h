#pragma once
// Seeking that a filter passes upstream through one of its input pins, and the renderer's variant
// that also answers the current position from the samples it rendered.

#include "dshow/base/ComBase.h"
#include "dshow/base/Interfaces.h"
#include "dshow/base/SeekingPosition.h"
#include "dshow/base/WxUtil.h"

class CPosPassThru : public CUnknown, public IMediaSeeking, public CSeekingPosition {
public:
    CPosPassThru(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr, IPin* pPin);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT SetPin(IPin* pPin);

    // IMediaSeeking
    HRESULT GetCapabilities(DWORD* pCapabilities) override;
    HRESULT CheckCapabilities(DWORD* pCapabilities) override;
    HRESULT IsFormatSupported(const GUID* pFormat) override;
    HRESULT QueryPreferredFormat(GUID* pFormat) override;
    HRESULT GetTimeFormat(GUID* pFormat) override;
    HRESULT IsUsingTimeFormat(const GUID* pFormat) override;
    HRESULT SetTimeFormat(const GUID* pFormat) override;
    HRESULT GetDuration(LONGLONG* pDuration) override;
    HRESULT GetStopPosition(LONGLONG* pStop) override;
    HRESULT GetCurrentPosition(LONGLONG* pCurrent) override;
    HRESULT ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                              const GUID* pSourceFormat) override;
    HRESULT SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags) override;
    HRESULT GetPositions(LONGLONG* pCurrent, LONGLONG* pStop) override;
    HRESULT GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest) override;
    HRESULT SetRate(double dRate) override;
    HRESULT GetRate(double* pdRate) override;
    HRESULT GetPreroll(LONGLONG* pllPreroll) override;

protected:
    IMediaSeeking* PositionSeeking() override { return this; }
    // The media time of the current position when this object knows it (E_FAIL otherwise).
    virtual HRESULT GetMediaTime(LONGLONG* pStartTime, LONGLONG* pEndTime);
    // The upstream pin's IMediaSeeking, with one reference.
    HRESULT GetPeerSeeking(IMediaSeeking** ppMS);

    IPin* m_pPin;  // the input pin, not counted
};

class CRendererPosPassThru : public CPosPassThru {
public:
    CRendererPosPassThru(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr, IPin* pPin);

    // Called by the renderer for every sample it renders, with times in the media's position
    // (the sample's times plus the segment start).
    HRESULT RegisterMediaTime(IMediaSample* pMediaSample);
    HRESULT RegisterMediaTime(LONGLONG StartTime, LONGLONG EndTime);
    HRESULT ResetMediaTime();
    // At the end of stream the position is the stop position.
    HRESULT EOS();

    HRESULT GetMediaTime(LONGLONG* pStartTime, LONGLONG* pEndTime) override;

private:
    CCritSec m_PositionLock;
    LONGLONG m_StartMedia = 0;
    LONGLONG m_EndMedia = 0;
    BOOL m_bReset = TRUE;
};

// Creates a pass-through for a filter that has one input pin and answers seeking for it.
HRESULT CreatePosPassThru(LPUNKNOWN pAgg, BOOL bRenderer, IPin* pPin, IUnknown** ppPassThru);

// A pin's or filter's seeking pass-through, made on the first request for IMediaSeeking or
// IMediaPosition and released with its holder.
class KobuPosPassThru {
public:
    KobuPosPassThru() = default;
    KobuPosPassThru(const KobuPosPassThru&) = delete;
    KobuPosPassThru& operator=(const KobuPosPassThru&) = delete;
    ~KobuPosPassThru();

    static bool Answers(REFIID riid) { return riid == IID_IMediaSeeking || riid == IID_IMediaPosition; }
    // riid's interface on a pass-through to pPin aggregated in pOwner.
    HRESULT QueryInterface(LPUNKNOWN pOwner, IPin* pPin, REFIID riid, void** ppv);
    // The same on a pass-through of a class of its own, made by make() (a new object or null).
    template <class Make>
    HRESULT QueryInterface(Make make, REFIID riid, void** ppv)
    {
        if (!m_pUnknown) {
            HRESULT hr = S_OK;
            HRESULT hrAdopt = Adopt(make(&hr), hr);
            if (FAILED(hrAdopt))
                return hrAdopt;
        }
        return m_pUnknown->QueryInterface(riid, ppv);
    }

private:
    // Keeps p's inner IUnknown; a failed p (or none) is deleted.
    HRESULT Adopt(CPosPassThru* p, HRESULT hrCreate);

    IUnknown* m_pUnknown = nullptr;
};
