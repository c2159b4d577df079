/*
 * Reads camera data from the compressed video passing through and hands one record per
 * time-stamped sample to the shared map, without changing the video bytes. Transform gathers tags
 * in m_tags across samples, so a record can carry values from earlier units.
 */
#include "burnin/AVCGrabberTrans.h"

#include "avchd/AvcFrameMeta.h"
#include "avchd/AvcMdpmWalk.h"

CAVCGrabberTrans::CAVCGrabberTrans(HRESULT* phr)
    : CTransInPlaceFilter("AVC grab", nullptr, CLSID_AVCGrabberTrans, phr, true)
{
    m_tags.Clear();
}

HRESULT CAVCGrabberTrans::CheckInputType(const CMediaType* mtIn)
{
    if (!mtIn)
        return E_POINTER;
    return *mtIn->Type() == MEDIATYPE_Video ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CAVCGrabberTrans::Transform(IMediaSample* pSample)
{
    if (!pSample)
        return E_POINTER;
    const long length = pSample->GetActualDataLength();
    m_bytes += length > 0 ? length : 0;
    REFERENCE_TIME start = 0, stop = 0;
    // Samples without both times are counted in bytes but get no record, and still pass on.
    if (pSample->GetTime(&start, &stop) != S_OK)
        return S_OK;
    ++m_samples;

    BYTE* data = nullptr;
    AvcUnitCamera unit;
    if (SUCCEEDED(pSample->GetPointer(&data)) && data && length > 0)
        WalkAvcUnitCamera(data, int32_t(length), &unit);
    if (unit.HasList()) {
        // Picture type 0 starts a fresh set. Other units only add or replace the tags they carry,
        // so a partial list keeps the earlier values.
        if (unit.pictureType == 0)
            m_tags.Clear();
        MetaTagTable seen;
        seen.Fill(unit.List(), unit.listLength);
        for (BYTE tag : kAvcRecordTags)
            if (seen.Find(tag))
                m_tags.entries[tag] = seen.entries[tag];
    }

    AvcRecordFields fields;
    fields.time = start;
    // 0xFF marks a unit in which no picture type was found.
    fields.pictureType = unit.pictureType < 0 ? 0xFF : unit.pictureType;
    LONGLONG mediaStart = 0, mediaStop = 0;
    if (pSample->GetMediaTime(&mediaStart, &mediaStop) == S_OK) {
        // The reader's media times: the unit's byte position and its 90 kHz time stamp.
        fields.position = mediaStart;
        fields.frameNumber = m_llFrameDuration > 0 ? int64_t(uint64_t(mediaStart) / uint64_t(m_llFrameDuration)) : 0;
        m_pts90k = mediaStop;
        // The decoder takes its timing from the stream times alone.
        pSample->SetMediaTime(nullptr, nullptr);
    } else {
        fields.position = -1;
        fields.frameNumber = -1;
    }
    // Without media times the previous sample's time stamp is repeated.
    fields.pts90k = m_pts90k;
    AvcFrameRecord record;
    BuildAvcFrameRecord(fields, m_tags, &record);
    if (m_pMetaMap)
        m_pMetaMap->Add(&record);
    return S_OK;
}
