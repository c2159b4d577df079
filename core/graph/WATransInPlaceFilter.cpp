/*
 * Adapts the base in-place transform so that its pins and allocator requests ask for two buffers.
 * GetPin creates the derived pins, the input pin passes the count when an allocator is announced,
 * and DecideBufferSize passes it when the output side is negotiated.
 */
#include "core/graph/WATransInPlaceFilter.h"

CWATransInPlaceInputPin::CWATransInPlaceInputPin(LPCTSTR pObjectName, CWATransInPlaceFilter* pFilter, HRESULT* phr,
                                                 LPCSTR pName)
    : CTransInPlaceInputPin(pObjectName, pFilter, phr, pName)
{
}

HRESULT CWATransInPlaceInputPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly)
{
    return NotifyAllocatorCopying(pAllocator, bReadOnly, 2);
}

CWATransInPlaceOutputPin::CWATransInPlaceOutputPin(LPCTSTR pObjectName, CWATransInPlaceFilter* pFilter, HRESULT* phr,
                                                   LPCSTR pName)
    : CTransInPlaceOutputPin(pObjectName, pFilter, phr, pName)
{
}

CWATransInPlaceFilter::CWATransInPlaceFilter(LPCTSTR pName, LPUNKNOWN pUnk, REFCLSID clsid, HRESULT* phr,
                                             bool bModifiesData)
    : CTransInPlaceFilter(pName, pUnk, clsid, phr, bModifiesData)
{
}

// Pins are made on first request, the output only once the input exists. This override is what
// puts the derived pins in place of the base class's own. A failed allocation yields null, as does
// any index but 0 and 1.
CBasePin* CWATransInPlaceFilter::GetPin(int n)
{
    HRESULT hr = S_OK;
    if (!m_pInput)
        m_pInput = new (std::nothrow) CWATransInPlaceInputPin("WATransInPlace input pin", this, &hr, "Input");
    if (m_pInput && !m_pOutput)
        m_pOutput = new (std::nothrow) CWATransInPlaceOutputPin("WATransInPlace output pin", this, &hr, "Output");
    if (n == 0)
        return m_pInput;
    if (n == 1)
        return m_pOutput;
    return nullptr;
}

HRESULT CWATransInPlaceFilter::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProperties)
{
    return DecideBufferSizeAtLeast(pAlloc, pProperties, 2);
}
