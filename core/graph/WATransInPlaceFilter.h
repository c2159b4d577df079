#pragma once
// CWATransInPlaceFilter: the platform's in-place transform with two numbers changed: the output
// allocator gets at least two buffers, also when every sample must be copied.

#include "dshow/base/Streams.h"

class CWATransInPlaceFilter;

class CWATransInPlaceInputPin : public CTransInPlaceInputPin {
public:
    CWATransInPlaceInputPin(LPCTSTR pObjectName, CWATransInPlaceFilter* pFilter, HRESULT* phr, LPCSTR pName);
    HRESULT NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly) override;
};

class CWATransInPlaceOutputPin : public CTransInPlaceOutputPin {
public:
    CWATransInPlaceOutputPin(LPCTSTR pObjectName, CWATransInPlaceFilter* pFilter, HRESULT* phr, LPCSTR pName);
};

class CWATransInPlaceFilter : public CTransInPlaceFilter {
public:
    CWATransInPlaceFilter(LPCTSTR pName, LPUNKNOWN pUnk, REFCLSID clsid, HRESULT* phr, bool bModifiesData = true);

    CBasePin* GetPin(int n) override;
    HRESULT DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProperties) override;
};
