/*
 * Gives the shared base renderer a concrete class and a factory that reports failed allocation
 * through phr.
 */
#include "dshow/NullRenderer.h"

CNullRenderer::CNullRenderer(LPUNKNOWN pUnk, HRESULT* phr) : CBaseRenderer(CLSID_NullRenderer, "Null Renderer", pUnk, phr) {}

CUnknown* CNullRenderer::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr)
{
    CUnknown* p = new (std::nothrow) CNullRenderer(pUnk, phr);
    if (!p && phr)
        *phr = E_OUTOFMEMORY;
    return p;
}
