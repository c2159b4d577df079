/*
 * Hands the class id and name to the base renderer, which does the rest.
 */
#include "dshow/renderers/NullRenderer.h"

CNullRenderer::CNullRenderer(LPUNKNOWN pUnk, HRESULT* phr) : CBaseRenderer(CLSID_NullRenderer, "Null Renderer", pUnk, phr) {}

CUnknown* CNullRenderer::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr)
{
    return KobuNewUnknown<CNullRenderer>(phr, pUnk, phr);
}
