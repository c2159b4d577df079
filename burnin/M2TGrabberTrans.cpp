#include "burnin/M2TGrabberTrans.h"

#include "hdv/M2TFrameMetaMap.h"
#include "hdv/M2TFrameMetaRecord.h"
#include "hdv/M2TMetaSample.h"

CM2TGrabberTrans::CM2TGrabberTrans(HRESULT* phr)
    : CTransInPlaceFilter(nullptr, nullptr, CLSID_M2TGrabberTrans, phr, true)
{
}

HRESULT CM2TGrabberTrans::CheckInputType(const CMediaType* mtIn)
{
    if (!mtIn)
        return E_POINTER;
    return *mtIn->Type() == MEDIATYPE_Stream && *mtIn->Subtype() == MEDIASUBTYPE_None ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CM2TGrabberTrans::Transform(IMediaSample* pSample)
{
    if (!pSample)
        return E_POINTER;
    ++m_samples;
    REFERENCE_TIME start = 0, stop = 0;
    if (!m_pMetaMap || FAILED(pSample->GetTime(&start, &stop)))
        return S_OK;
    BYTE* data = nullptr;
    long length = pSample->GetActualDataLength();
    if (FAILED(pSample->GetPointer(&data)) || !data || length < 0)
        length = 0;
    const M2TMetaHeader header = ReadM2TMetaHeader(data, int32_t(length));
    // Packs only from a sample that holds its header and the payload it states.
    const int32_t held = int32_t(length) - kM2TMetaHeaderBytes;
    const bool whole = held >= 0 && header.payloadLength >= 0 && header.payloadLength <= held;
    const BYTE* payload = whole ? data + kM2TMetaHeaderBytes : nullptr;
    const int32_t payloadLength = whole ? header.payloadLength : 0;
    if (m_b720)
        CollectPacks720(m_packs, header, payload, payloadLength);
    else
        CollectPacks1080(m_packs, header, payload, payloadLength, header.place);
    M2TFrameMeta record = M2TFrameMetaOf(header, m_packs.main, m_packs.frame, m_packs.shortPayload, m_packs.rateType);
    if (m_b720) {
        // The 720p reader types each triple of samples by its last frame: the GOP's own I picture is
        // the first sample of its position, and no other sample is one.
        const bool gopStart = header.position != m_lastPosition;
        m_lastPosition = header.position;
        record.pictureType = gopStart ? 1 : record.pictureType == 1 ? 3 : record.pictureType;
    }
    m_pMetaMap->Add(start, record);
    return S_OK;
}
