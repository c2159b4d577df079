/*
 * Answers type and buffer questions from the input pin's current connection, so the input must be
 * connected before the output can be negotiated.
 */
#include "core/graph/AudioTransTypes.h"

HRESULT CheckAudioTransformOutput(const CMediaType* mtOut)
{
    if (*mtOut->Type() == MEDIATYPE_Audio && mtOut->Format())
        return S_OK;
    return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT GetInputConnectionType(CTransformInputPin* pInput, int iPosition, CMediaType* pMediaType)
{
    if (!pInput || !pInput->IsConnected())
        return E_UNEXPECTED;
    if (iPosition < 0)
        return E_INVALIDARG;
    // This is a success code and *pMediaType is left untouched, so callers must compare with S_OK.
    if (iPosition > 0)
        return VFW_S_NO_MORE_ITEMS;
    *pMediaType = pInput->CurrentMediaType();
    return S_OK;
}

HRESULT GetInputAllocatorProperties(CTransformInputPin* pInput, ALLOCATOR_PROPERTIES* pProperties)
{
    if (!pInput || !pInput->IsConnected())
        return E_UNEXPECTED;
    // PeekAllocator adds no reference, so none is released here.
    IMemAllocator* pInputAllocator = pInput->PeekAllocator();
    if (!pInputAllocator)
        return E_FAIL;
    return pInputAllocator->GetProperties(pProperties);
}
