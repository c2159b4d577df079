/*
 * Feeds sync samples of a metadata track to the rtmd payload parser. Probe and HasGps judge the
 * track by its first sync sample; ReadValues steps back from a requested sample to the sync sample
 * that covers it.
 */
#include "core/mp4/Mp4RtmdReader.h"

#include "core/mp4/Mp4Track.h"

bool Mp4RtmdReader::ReadFirst(std::vector<BYTE>& buffer, int32_t* size)
{
    const auto& index = m_track.Index();
    if (m_track.GetKind() != Mp4KindRtmd || !index || index->largestSampleSize <= 64)
        return false;
    return SUCCEEDED(m_track.ReadMetaSample(m_track.SyncTable()->SyncSampleBefore(0), buffer, size));
}

bool Mp4RtmdReader::Probe()
{
    std::vector<BYTE> b;
    int32_t size = 0;
    return ReadFirst(b, &size) && IsRtmdPayload(b.data(), size);
}

bool Mp4RtmdReader::HasGps()
{
    std::vector<BYTE> b;
    int32_t size = 0;
    return ReadFirst(b, &size) && RtmdPayloadHasGps(b.data(), size);
}

HRESULT Mp4RtmdReader::ReadValues(int32_t n, RtmdValues* values, GpsFixValues* fix)
{
    // Unlike ReadFirst, this tests neither the track kind nor the index pointer, so the index must
    // already be loaded.
    if (m_track.Index()->largestSampleSize <= 2)
        return E_FAIL;
    std::vector<BYTE> buffer;
    int32_t size = 0;
    const HRESULT hr = m_track.ReadMetaSample(m_track.SyncTable()->SyncSampleBefore(n), buffer, &size);
    if (FAILED(hr))
        return hr;
    return ReadRtmdPayload(buffer.data(), size, values, fix) ? S_OK : E_FAIL;
}
