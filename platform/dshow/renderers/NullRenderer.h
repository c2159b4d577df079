#pragma once
// "Null Renderer" (CLSID_NullRenderer): takes every type and discards the samples at their time.

#include "dshow/base/Renderer.h"

class CNullRenderer : public CBaseRenderer {
public:
    CNullRenderer(LPUNKNOWN pUnk, HRESULT* phr);
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
    HRESULT DoRenderSample(IMediaSample*) override { return S_OK; }
};
