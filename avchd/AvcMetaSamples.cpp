// The camera data of each AVCHD frame: the MDPM list lifted from the access unit's SEI, carried to
// access units without one, held until the next reference picture and sent in presentation order.

#include "avchd/AvcDemultiplexor.h"

#include "core/camera/H264Parser.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr int32_t kWalkMargin = 48;   // the leading units are looked for before the last 48 bytes

struct SeiCopy {
    BYTE* bytes = nullptr;
    ~SeiCopy() { std::free(bytes); }
};

} // namespace

void AVCDemultiplexor::ClearMetaSamples() { m_pendingMeta.clear(); }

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
    int32_t type = 15;
    SeiCopy sei;
    int32_t listOffset = 0, listLength = 0;
    bool found = false;
    const BYTE* p = data;
    const BYTE* walkEnd = data + (length > kWalkMargin ? length - kWalkMargin : 0);
    const BYTE* end = data + length;
    while (p < walkEnd && !found) {
        int32_t code = 0;
        if (end - p >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 1)
            code = 3;
        else if (end - p >= 5 && p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1)
            code = 4;
        if (!code) {
            ++p;
            continue;
        }
        const BYTE* nal = p + code;
        const int nalType = nal[0] & 0x1F;
        if (nalType == 9) {
            if (nal + 1 < end)
                type = nal[1] >> 5;
            if (type == 0 || type == 1)
                ReleaseMetaSamples();
            p = nal + 1;
        } else if (nalType == 7 || nalType == 8) {
            p = nal + 1;
        } else if (nalType == 6) {
            const BYTE* next = p;
            found = FindMdpmSeiPayload(&next, int32_t(end - p), &sei.bytes, &listOffset, &listLength);
            p = next > p ? next : nal + 1;
        } else {
            break;
        }
    }
    if (!found || listLength < 1) {
        RepeatMetaSample(type, correctedPts, rawPts, position);
        return;
    }
    AvcMetaSample& w = *m_working;
    w.rawPts = rawPts;
    w.position = w.unitPosition = position;
    w.chunkNumber = int32_t(position / m_layout.ChunkSize());
    w.pictureType = type;
    const BYTE* list = sei.bytes + listOffset;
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
    AvcMetaSample copy = m_latest->listLength > 0 ? *m_latest : *m_working;
    copy.rawPts = rawPts;
    copy.position = copy.unitPosition = position;
    copy.chunkNumber = int32_t(position / m_layout.ChunkSize());
    copy.pictureType = pictureType;
    if (m_latest->listLength == 0) {
        copy.listLength = 0;
        copy.list[0] = 0;
    }
    InsertMetaSample(copy, correctedPts);
}

void AVCDemultiplexor::ReleaseMetaSamples()
{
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
        sample->pastStop = sample->position >= stop || (sample->position >= stopGop && m_picturesSinceI > stopFrame);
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
