/*
 * Turns a DV video sample into a metadata sample: BuildDvMetaRecord copies the timing, flags and
 * packs into a record of its own, and FillDvMetaSample later writes that record into an output
 * buffer. The record keeps no pointer to the video sample's data.
 */
#include "dv/DvMetaSample.h"

#include "core/text/TimeCode.h"

#include <cstring>
#include <new>

CMediaType DvMetaMediaType()
{
    CMediaType mt;
    mt.SetType(&MEDIATYPE_Stream);
    mt.SetSubtype(&MEDIASUBTYPE_None);
    mt.SetFormatType(&FORMAT_None);
    mt.SetSampleSize(1);
    mt.SetTemporalCompression(FALSE);
    return mt;
}

// The source pack decides between 25 and 30 frames; without it the sequence count does, so 12
// gives 25 and 10 gives 29.97 drop-frame. A missing timecode pack also counts as drop-frame.
int32_t DvMetaRateType(const DvPackTable& packs, int sequences)
{
    if (const BYTE* source = packs.Find(DvPackVauxSource)) {
        if (source[3] & 0x20)
            return FrameRate25;
        const BYTE* timecode = packs.Find(DvPackTimecode);
        if (!timecode || (timecode[1] & 0x40))
            return FrameRate2997Drop;
        return FrameRate30;
    }
    return sequences % 12 == 0 ? FrameRate25 : FrameRate2997Drop;
}

// The caller owns the record; null means that memory ran out.
DvMetaRecord* BuildDvMetaRecord(IMediaSample* pVideo, bool lastFrame)
{
    auto* record = new (std::nothrow) DvMetaRecord;
    if (!record)
        return nullptr;
    record->lastFrame = lastFrame ? 1 : 0;
    pVideo->GetTime(&record->start, &record->stop);
    LONGLONG mediaStart = 0, mediaStop = 0;
    // -1 marks a missing media time, which FillDvMetaSample recognises by its sign.
    record->mediaTime = pVideo->GetMediaTime(&mediaStart, &mediaStop) == S_OK ? mediaStart : -1;
    record->syncPoint = pVideo->IsSyncPoint() == S_OK;
    record->preroll = pVideo->IsPreroll() == S_OK;
    record->discontinuity = pVideo->IsDiscontinuity() == S_OK;

    BYTE* data = nullptr;
    pVideo->GetPointer(&data);
    const LONG length = pVideo->GetActualDataLength();
    const int sequences = length > 0 ? static_cast<int>(length / static_cast<LONG>(kDifSequenceSize)) : 0;
    record->sample.packs.Reset();
    if (data && sequences > 0)
        GatherDvPacks(record->sample.packs, data, static_cast<size_t>(length), sequences);
    record->sample.rateType = DvMetaRateType(record->sample.packs, sequences);
    return record;
}

HRESULT FillDvMetaSample(IMediaSample* pSample, const DvMetaRecord& record)
{
    CheckPointer(pSample, E_POINTER);
    BYTE* data = nullptr;
    HRESULT hr = pSample->GetPointer(&data);
    if (FAILED(hr))
        return hr;
    // Checked before anything is written, so a buffer that is too small is left untouched.
    if (pSample->GetSize() < kDvMetaSampleSize)
        return VFW_E_BUFFER_OVERFLOW;
    REFERENCE_TIME start = record.start, stop = record.stop;
    pSample->SetTime(&start, &stop);
    if (record.mediaTime >= 0) {
        LONGLONG mediaStart = record.mediaTime, mediaStop = record.mediaTime + 1;
        pSample->SetMediaTime(&mediaStart, &mediaStop);
    } else {
        // Buffers are reused, so a media time from an earlier sample has to be cleared explicitly.
        pSample->SetMediaTime(nullptr, nullptr);
    }
    pSample->SetSyncPoint(record.syncPoint);
    pSample->SetPreroll(record.preroll);
    pSample->SetDiscontinuity(record.discontinuity);
    std::memcpy(data, &record.sample, sizeof(record.sample));
    // The whole buffer is the sample, whatever length the buffer last carried.
    pSample->SetActualDataLength(kDvMetaSampleSize);
    return S_OK;
}
