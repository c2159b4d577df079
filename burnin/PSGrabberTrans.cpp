/*
 * Accepts a stream connection only when its subtype is MEDIASUBTYPE_None, then offers each sample
 * to the map if one is set, and returns S_OK with or without it.
 */
#include "burnin/PSGrabberTrans.h"

#include "mpegps/PSMetaMap.h"

CPSGrabberTrans::CPSGrabberTrans(HRESULT* phr)
    : CTransInPlaceFilter(nullptr, nullptr, CLSID_PSGrabberTrans, phr, true)
{
}

HRESULT CPSGrabberTrans::CheckInputType(const CMediaType* mtIn)
{
    if (!mtIn)
        return E_POINTER;
    return *mtIn->Type() == MEDIATYPE_Stream && *mtIn->Subtype() == MEDIASUBTYPE_None ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CPSGrabberTrans::Transform(IMediaSample* pSample)
{
    if (!pSample)
        return E_POINTER;
    if (m_pMetaMap)
        m_pMetaMap->Put(pSample);
    return S_OK;
}
