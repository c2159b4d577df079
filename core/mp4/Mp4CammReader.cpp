/*
 * Looks through a metadata track for GPS packets: Probe tells whether one turns up early on, and
 * ReadFix loads the first one in a range of samples. Both step through the samples in index order
 * with ReadMetaSample and leave the packet layout to the functions of CammPacket.h.
 */
#include "core/mp4/Mp4CammReader.h"

#include "core/camera/CammPacket.h"
#include "core/mp4/Mp4Track.h"

#include <algorithm>
#include <vector>

namespace {

constexpr int64_t kOneSecond = 10000000;

} // namespace

bool Mp4CammReader::Probe()
{
    const auto& index = m_track.Index();
    const auto& time = m_track.TimeTable();
    if (m_track.GetKind() != Mp4KindCamm || !time || !index)
        return false;
    // The clamp keeps short tracks within the index. With no samples the bound falls to -1 or
    // lower, so the loop is skipped and Probe returns false.
    const int32_t last = std::min(time->SampleAtTime(kOneSecond), index->sampleCount - 1);
    std::vector<BYTE> b;
    for (int32_t n = 0; n <= last; ++n) {
        int32_t size = 0;
        if (FAILED(m_track.ReadMetaSample(n, b, &size)))
            return false;
        if (IsCammGpsPacket(b.data(), size))
            return true;
    }
    return false;
}

HRESULT Mp4CammReader::ReadFix(int32_t a, int32_t b, GpsFixValues* fix)
{
    const auto& index = m_track.Index();
    if (index->largestSampleSize <= 2)
        return E_FAIL;
    b = std::min(b, index->sampleCount - 1);
    std::vector<BYTE> buffer;
    for (int32_t n = m_track.SyncTable()->SyncSampleBefore(a); n <= b; ++n) {
        int32_t size = 0;
        const HRESULT hr = m_track.ReadMetaSample(n, buffer, &size);
        if (FAILED(hr))
            return hr;
        // A GPS packet shorter than its fields is passed over.
        if (!IsCammGpsPacket(buffer.data(), size))
            continue;
        ReadCammGpsPacket(buffer.data(), fix);
        return S_OK;
    }
    return S_OK;
}
