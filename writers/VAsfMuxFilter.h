#pragma once
// The base of the WMV writer filter: the filter lock (also the base filter's state lock), the Windows
// Media profile and writer, and the six operations each input pin hands over with its index.

#include "com/ComPtr.h"
#include "dshow/base/BaseFilter.h"
#include "wmf/WmsdkInterfaces.h"

class VAsfMuxFilter : public CBaseFilter {
public:
    virtual HRESULT InputQueryInternalConnections(WORD index, IPin** apPin, ULONG* nPin) = 0;
    virtual HRESULT InputCheckMediaType(WORD index, const CMediaType* pmt) = 0;
    virtual HRESULT InputActive(WORD index) = 0;
    virtual HRESULT InputInactive(WORD index) = 0;
    virtual HRESULT InputEndOfStream(WORD index) = 0;
    virtual HRESULT InputReceive(WORD index, IMediaSample* pSample) = 0;

    CCritSec* FilterLock() { return &m_lock; }

protected:
    VAsfMuxFilter(LPCTSTR pName, LPUNKNOWN pUnk, REFCLSID clsid, HRESULT* phr)
        : CBaseFilter(pName, pUnk, &m_lock, clsid, phr)
    {
    }

    CCritSec m_lock;
    CComPtr<IWMProfile> m_profile;
    CComPtr<IWMWriter> m_writer;
    CComPtr<IWMWriterAdvanced3> m_advanced;
    bool m_writing = false;  // between BeginWriting and EndWriting
};
