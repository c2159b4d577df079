/*
 * Passes audio through unchanged while noting the format attached to the first sample after
 * streaming starts. A later CheckInputType writes that format into the type proposed to it, so a
 * new connection can be made with what the decoder delivered. The lock guards the recorded type
 * and the sample counter.
 */
#include "core/graph/AcceptingTrans.h"

#include <cstring>

CAcceptingTrans::CAcceptingTrans(LPUNKNOWN pUnk, HRESULT* phr)
    : CTransInPlaceFilter("Accept Audio", pUnk, CLSID_AcceptingTrans, phr, true)
{
    m_mtRecorded.InitMediaType();
    m_mtRecorded.majortype = GUID_NULL;
}

CAcceptingTrans::~CAcceptingTrans() = default;

HRESULT CAcceptingTrans::CheckInputType(const CMediaType* mtIn)
{
    if (*mtIn->Type() != MEDIATYPE_Audio || *mtIn->Subtype() != MEDIASUBTYPE_PCM ||
        *mtIn->FormatType() != FORMAT_WaveFormatEx || !mtIn->Format())
        return VFW_E_TYPE_NOT_ACCEPTED;
    CAutoLock lock(&m_recordLock);
    if (m_mtRecorded.majortype != GUID_NULL && m_mtRecorded.Format()) {
        // The recorded wave format (up to its extra-size field) goes into the proposed type.
        ULONG n = sizeof(WAVEFORMATEX);
        if (n > m_mtRecorded.FormatLength())
            n = m_mtRecorded.FormatLength();
        if (n > mtIn->FormatLength())
            n = mtIn->FormatLength();
        std::memcpy(mtIn->Format(), m_mtRecorded.Format(), n);
    }
    return S_OK;
}

HRESULT CAcceptingTrans::StartStreaming()
{
    CAutoLock lock(&m_recordLock);
    // The first Transform raises this to 0, the one value at which a type is recorded. An earlier
    // recording stays until a sample brings a new type.
    m_llSamples = -1;
    return S_OK;
}

HRESULT CAcceptingTrans::Transform(IMediaSample* pSample)
{
    CAutoLock lock(&m_recordLock);
    if (++m_llSamples == 0) {
        AM_MEDIA_TYPE* pmt = nullptr;
        if (pSample->GetMediaType(&pmt) == S_OK && pmt) {
            m_mtRecorded = *pmt;
            DeleteMediaType(pmt);
        }
    }
    return S_OK;
}

bool CAcceptingTrans::GetInputMediaType(AM_MEDIA_TYPE* pmt)
{
    CAutoLock lock(&m_recordLock);
    if (!pmt || m_mtRecorded.majortype == GUID_NULL)
        return false;
    return SUCCEEDED(CopyMediaType(pmt, &m_mtRecorded));
}
