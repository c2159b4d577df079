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
    CheckPointer(pAlloc, E_POINTER);
    CheckPointer(pProperties, E_POINTER);
    ALLOCATOR_PROPERTIES request{};
    if (m_pInput->IsConnected() && InputPin()->PeekAllocator()) {
        HRESULT hr = InputPin()->PeekAllocator()->GetProperties(&request);
        if (FAILED(hr))
            return hr;
    } else {
        request.cBuffers = 1;
        request.cbBuffer = 1;
    }
    pProperties->cBuffers = request.cBuffers > 2 ? request.cBuffers : 2;
    pProperties->cbBuffer = request.cbBuffer > 1 ? request.cbBuffer : 1;
    pProperties->cbAlign = request.cbAlign;
    if (pProperties->cbAlign < 1)
        pProperties->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = pAlloc->SetProperties(pProperties, &actual);
    if (FAILED(hr))
        return hr;
    if (actual.cBuffers < pProperties->cBuffers || actual.cbBuffer < pProperties->cbBuffer ||
        actual.cbAlign < pProperties->cbAlign)
        return E_FAIL;
    return S_OK;
}
