// The camera data of each AVCHD frame: the MDPM list lifted from the access unit's SEI, carried to
// access units without one, held until the next reference picture and sent in presentation order.

#include "avchd/AvcDemultiplexor.h"

#include "avchd/AvcMdpmWalk.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

void AVCDemultiplexor::ClearMetaSamples() { m_pendingMeta.clear(); }

// Files a copy under its presentation time, then sets m_latest to the pending sample with the
// greatest time. That need not be the one just added: a picture arriving late with an earlier time
// leaves m_latest on the later one.
void AVCDemultiplexor::InsertMetaSample(const AvcMetaSample& sample, int64_t correctedPts)
{
    // Two units with the same time give one sample, the first one's.
    if (!m_pendingMeta.count(correctedPts)) {
        auto copy = std::make_unique<AvcMetaSample>(sample);
        m_pendingMeta.emplace(correctedPts, std::move(copy));
    }
    *m_latest = *m_pendingMeta.rbegin()->second;
}

void AVCDemultiplexor::AddMetaSample(const BYTE* data, int32_t length, int64_t correctedPts, int64_t rawPts,
                                     int64_t position)
{
    TsDemuxOutputPin* meta = Pin(MetaPin);
    if (!meta || !meta->IsConnected() || !m_working || !m_latest || !data)
        return;
    AvcUnitCamera unit;
    WalkAvcUnitCamera(data, length, &unit);
    const int32_t type = unit.pictureType < 0 ? 15 : unit.pictureType;
    // The release comes before this unit is inserted, so a reference picture opens the next batch
    // and does not end the old one.
    if (unit.referenceDelimiter)
        ReleaseMetaSamples();
    if (!unit.HasList()) {
        RepeatMetaSample(type, correctedPts, rawPts, position);
        return;
    }
    AvcMetaSample& w = *m_working;
    w.rawPts = rawPts;
    w.position = w.unitPosition = position;
    w.chunkNumber = int32_t(position / m_layout.ChunkSize());
    w.pictureType = type;
    const BYTE* list = unit.List();
    const int32_t listLength = unit.listLength;
    if (type == 0) {
        const int32_t n = std::min(listLength, kAvcMetaListMax);
        std::memcpy(w.list, list, size_t(n));
        w.listLength = TrimMetaList(w.list, n);
    } else {
        MergeMetaTags(w.list, &w.listLength, list, listLength);
    }
    InsertMetaSample(w, correctedPts);
}

void AVCDemultiplexor::RepeatMetaSample(int32_t pictureType, int64_t correctedPts, int64_t rawPts, int64_t position)
{
    if (!m_working || !m_latest)
        return;
    // m_latest is a copy of its own, so it still holds the last list after a release has emptied
    // the map.
    AvcMetaSample copy = m_latest->listLength > 0 ? *m_latest : *m_working;
    copy.rawPts = rawPts;
    copy.position = copy.unitPosition = position;
    copy.chunkNumber = int32_t(position / m_layout.ChunkSize());
    copy.pictureType = pictureType;
    // With no list in the latest sample the header comes from m_working, and its list has to be
    // emptied or old tags would be sent with this frame.
    if (m_latest->listLength == 0) {
        copy.listLength = 0;
        copy.list[0] = 0;
    }
    InsertMetaSample(copy, correctedPts);
}

void AVCDemultiplexor::ReleaseMetaSamples()
{
    // An empty map has no last element to read below and would make n zero in the division.
    if (m_pendingMeta.empty())
        return;
    TsDemuxOutputPin* meta = Pin(MetaPin);
    const int64_t newest = m_pendingMeta.rbegin()->second->position;
    const int64_t n = int64_t(m_pendingMeta.size());
    const int64_t stop = m_stopPosition, stopGop = m_stopGopPosition;
    const int32_t stopFrame = m_stopFrameIndex;
    int64_t k = 1;
    for (auto& [key, sample] : m_pendingMeta) {
        const REFERENCE_TIME time = SampleTime(key);
        m_picturesSinceI = sample->pictureType == 0 ? 0 : m_picturesSinceI + 1;
        sample->picturesSinceI = m_picturesSinceI;
        // This must use the sample's own position, which the next statement overwrites, and the
        // picture count updated just above.
        sample->pastStop = sample->position >= stop || (sample->position >= stopGop && m_picturesSinceI > stopFrame);
        // Spreads the batch evenly in presentation order: from 1000 to a newest position of 4000,
        // three samples get 2000, 3000 and 4000. The last one lands exactly on newest, where the
        // next batch starts.
        sample->position = m_batchPosition + (newest - m_batchPosition) * k / n;
        sample->chunkNumber = int32_t(sample->position / m_layout.ChunkSize());
        if (meta)
            meta->DeliverData(reinterpret_cast<const BYTE*>(sample.get()), AvcMetaSampleLength(*sample), &time, nullptr,
                              nullptr, false);
        ++k;
    }
    m_pendingMeta.clear();
    m_batchPosition = newest;
}
