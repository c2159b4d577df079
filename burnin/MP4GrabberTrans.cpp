/*
 * Turns each timed metadata sample into a record keyed by its start time and adds it to the
 * burner's map, passing the stream on unaltered.
 */
#include "burnin/MP4GrabberTrans.h"

#include <algorithm>
#include <cstring>

CMP4GrabberTrans::CMP4GrabberTrans(HRESULT* phr)
    : CTransInPlaceFilter(nullptr, nullptr, CLSID_MP4GrabberTrans, phr, true)
{
    std::memset(&m_record, 0xFF, sizeof m_record);
}

HRESULT CMP4GrabberTrans::CheckInputType(const CMediaType* mtIn)
{
    if (!mtIn)
        return E_POINTER;
    return *mtIn->Type() == MEDIATYPE_Stream ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CMP4GrabberTrans::Transform(IMediaSample* pSample)
{
    if (!pSample)
        return E_POINTER;
    const long length = pSample->GetActualDataLength();
    REFERENCE_TIME start = 0, stop = 0;
    // Only S_OK means both times are set: VFW_S_NO_STOP_TIME skips the sample too, and the S_OK
    // returned keeps the stream running.
    if (pSample->GetTime(&start, &stop) != S_OK)
        return S_OK;
    BYTE* data = nullptr;
    if (FAILED(pSample->GetPointer(&data)) || !data)
        return S_OK;
    m_record.streamTime = uint64_t(start);
    // A negative length counts as 0, and a longer sample is cut to the record's size.
    const size_t taken = std::min<size_t>(length > 0 ? size_t(length) : 0, sizeof m_record.items);
    std::memcpy(m_record.items, data, taken);
    // A short sample must not pass on the previous frame's values as its own.
    std::memset(m_record.items + taken, 0xFF, sizeof m_record.items - taken);
    if (m_pMetaMap)
        m_pMetaMap->Add(&m_record);
    return S_OK;
}
