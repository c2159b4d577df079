/*
 * Accepts PCM audio with a non-empty format block and leaves every sample's contents alone.
 */
#include "core/graph/AudioTrans.h"

CAudioTrans::CAudioTrans(LPUNKNOWN pUnk, HRESULT* phr)
    : CWATransInPlaceFilter("Audio Trans", pUnk, CLSID_AudioTrans, phr, true)
{
}

CAudioTrans::~CAudioTrans() = default;

HRESULT CAudioTrans::CheckInputType(const CMediaType* mtIn)
{
    if (*mtIn->Type() == MEDIATYPE_Audio && *mtIn->Subtype() == MEDIASUBTYPE_PCM && mtIn->Format() &&
        mtIn->FormatLength() > 0)
        return S_OK;
    return VFW_E_TYPE_NOT_ACCEPTED;
}

// S_OK keeps the sample in the stream; S_FALSE would drop it.
HRESULT CAudioTrans::Transform(IMediaSample*) { return S_OK; }
