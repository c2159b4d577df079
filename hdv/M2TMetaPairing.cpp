// The camera packs of the HDV 1080 demultiplexer: each pack PES is paired with the reference picture
// whose DTS its record 0x44 names (or waits for it) and sent as three samples, for the two B
// pictures shown before that picture and for the picture itself; at the end of the range the
// pictures left without a pack get header-only samples.

#include "hdv/M2TDemultiplexor.h"

#include "core/text/TimeCode.h"
#include "core/ts/TsPacket.h"

#include <algorithm>
#include <cstring>
#include <iterator>

namespace {

int Bcd(BYTE b, BYTE tensMask) { return ((b & tensMask) >> 4) * 10 + (b & 0x0F); }

// Two BCD digits with the tens in the bits of mask; the other bits of old are kept.
BYTE ToBcd(BYTE old, int value, BYTE tensMask)
{
    return BYTE((old & ~(tensMask | 0x0F)) | (((value / 10) << 4) & tensMask) | (value % 10));
}

} // namespace

void M2TDemultiplexor::ClearPendingMeta() { m_pendingMeta.clear(); }

void M2TDemultiplexor::BeginRun(HdvReadRun&)
{
    ClearPendingMeta();
    m_frameMap.clear();
    m_positionMap.clear();
    m_previousPosition = 0;
    m_lastPackTime = m_gopFirstPts;
    m_previousReferencePts = -1;
}

void M2TDemultiplexor::OnReferencePicture(HdvReadRun&, int64_t dts, int64_t pts, int64_t rawPts, bool, const BYTE*,
                                          int32_t, int64_t position)
{
    m_frameMap[dts] = Picture{pts, rawPts};
    m_positionMap[dts] = position;
    ReleasePendingMeta();
}

void M2TDemultiplexor::OnPackPacket(HdvReadRun&, BYTE* p, int64_t position)
{
    // Only the packet that starts a pack PES holds its header and records.
    const int32_t from = TsPayloadOffset(p);
    if (!TsPayloadUnitStart(p) || from < 0 || from + 6 > kTsPacketBytes || p[from] != 0 || p[from + 1] != 0 ||
        p[from + 2] != 1)
        return;
    const int32_t declared = p[from + 4] << 8 | p[from + 5];
    if (declared == 0)
        return;
    // The records that lie in this packet and fit the Meta pin's samples.
    const int32_t length = std::min({declared, kTsPacketBytes - from - 6, kM2TMetaPayloadMax});
    BYTE* payload = p + from + 6;
    if (m_correction != 0) {
        const int32_t r = FindHdvRecord(payload, length, 0x44, HdvRecord44::DemuxBytes);
        if (r >= 0)
            SetHdvRecordDtsKey(payload + r, HdvRecordDtsKey(payload + r) + m_correction);
    }
    ReleasePendingMeta();
    M2TMetaSample sample;
    sample.header.packPosition = position;
    sample.header.payloadLength = length;
    std::memcpy(sample.payload, payload, size_t(length));
    PairMetaSample(sample);
}

void M2TDemultiplexor::PairMetaSample(const M2TMetaSample& pack)
{
    const int32_t length = std::clamp(pack.header.payloadLength, 0, kM2TMetaPayloadMax);
    const int32_t r = FindHdvRecord(pack.payload, length, 0x44, HdvRecord44::DemuxBytes);
    if (r < 0)
        return;
    const int64_t key = HdvRecordDtsKey(pack.payload + r);
    auto entry = m_frameMap.lower_bound(key);
    if (entry == m_frameMap.end() || (entry->first != key && entry == m_frameMap.begin())) {
        // The picture has not been read yet: the pack waits for it.
        if (!m_pendingMeta.count(key)) {
            const BYTE* bytes = reinterpret_cast<const BYTE*>(&pack);
            m_pendingMeta.emplace(key, std::vector<BYTE>(bytes, bytes + kM2TMetaHeaderBytes + length));
        }
        return;
    }
    if (entry->first != key)
        entry = std::prev(entry);
    const int64_t adjusted = entry->second.adjustedPts, filePts = entry->second.filePts;
    m_frameMap.erase(entry);
    m_lastPackTime = adjusted;

    M2TMetaSample s = pack;
    s.header.payloadLength = length;
    s.header.reserved60 = 0;
    int64_t current = m_previousPosition, previous = m_previousPosition;
    auto at = m_positionMap.find(key);
    if (at == m_positionMap.end()) {
        const auto greater = m_positionMap.upper_bound(key);
        at = greater != m_positionMap.end() && greater != m_positionMap.begin() ? std::prev(greater)
                                                                                 : m_positionMap.end();
    }
    if (at != m_positionMap.end()) {
        current = at->second;
        m_previousPosition = current;
        m_positionMap.erase(at);
    }
    s.header.noMetadata = 0;
    s.header.closedGop = 0;

    BYTE* rec = s.payload + r;
    using namespace HdvRecord44;
    const bool drop = (rec[Timecode] & 0x40) != 0;
    const int32_t rateType = (rec[RateCode] & 0x0F) == 4 ? (drop ? FrameRate2997Drop : FrameRate30) : FrameRate25;
    const int64_t timecode = TimecodeToFrames(Bcd(rec[Timecode + 3], 0x30), Bcd(rec[Timecode + 2], 0x70),
                                              Bcd(rec[Timecode + 1], 0x70), Bcd(rec[Timecode], 0x30), rateType);
    const BYTE recordedType = rec[PictureType] & 0x0F;
    const int64_t d = m_frameDuration;
    // A reference picture shown one or two frames after the previous one (the stream's last
    // pictures) has fewer B pictures before it: samples for the others would repeat shown frames.
    int first = 0;
    if (m_previousReferencePts >= 0 && d > 0) {
        const int64_t frames = (adjusted - m_previousReferencePts + d / 2) / d;
        if (frames > 0 && frames < 3)
            first = int(3 - frames);
    }
    m_previousReferencePts = adjusted;
    for (int k = first; k < 3; ++k) {
        s.header.position = current > previous ? previous + (current - previous) * (k + 1) / 3 : current;
        s.header.chunk = int32_t(s.header.position / m_layout.ChunkSize());
        s.header.streamTime = filePts - (2 - k) * d;
        s.header.place = k;
        const BYTE type = k < 2 ? 2 : recordedType;
        rec[PictureType] = BYTE((rec[PictureType] & 0xF0) | type);
        s.header.pictureType = type;
        if (k > 0 && (rec[Advance] & 0x01) && (rec[Timecode + 3] & 0x30) <= 0x20) {
            int32_t h = 0, m = 0, sec = 0, f = 0;
            FramesToTimecode(rateType, timecode + k, h, m, sec, f);
            rec[Timecode + 3] = ToBcd(rec[Timecode + 3], h, 0x30);
            rec[Timecode + 2] = ToBcd(rec[Timecode + 2], m, 0x70);
            rec[Timecode + 1] = ToBcd(rec[Timecode + 1], sec, 0x70);
            rec[Timecode] = ToBcd(rec[Timecode], f, 0x30);
        }
        const REFERENCE_TIME time = SampleTime(adjusted - (2 - k) * d);
        if (TsDemuxOutputPin* meta = Pin(MetaPin))
            meta->DeliverData(reinterpret_cast<const BYTE*>(&s), s.Bytes(), &time, nullptr, nullptr, false);
    }
}

void M2TDemultiplexor::ReleasePendingMeta()
{
    for (auto it = m_pendingMeta.begin(); it != m_pendingMeta.end();) {
        M2TMetaSample copy;
        std::memcpy(&copy, it->second.data(), std::min(it->second.size(), sizeof copy));
        const int32_t length = std::clamp(copy.header.payloadLength, 0, kM2TMetaPayloadMax);
        if (FindHdvRecord(copy.payload, length, 0x44, HdvRecord44::DemuxBytes) < 0)
            break;
        const auto picture = m_frameMap.lower_bound(it->first);
        if (picture == m_frameMap.end())
            break;
        // An exact match is sent; a pack whose picture has already gone is dropped.
        if (picture->first == it->first)
            PairMetaSample(copy);
        it = m_pendingMeta.erase(it);
    }
}

void M2TDemultiplexor::SendTrailingMeta()
{
    const int32_t n = 3 * m_trailingCount;
    for (int32_t j = 0; j < n; ++j) {
        m_lastPackTime += m_frameDuration;
        M2TMetaHeader h{};
        h.streamTime = m_lastPackTime;
        h.position = m_duration - int64_t(n - j) * m_layout.packetSize;
        h.chunk = int32_t(h.position / m_layout.ChunkSize());
        h.place = j;
        h.noMetadata = 1;
        const REFERENCE_TIME time = SampleTime(m_lastPackTime);
        if (TsDemuxOutputPin* meta = Pin(MetaPin))
            meta->DeliverData(reinterpret_cast<const BYTE*>(&h), kM2TMetaHeaderBytes, &time, nullptr, nullptr, false);
    }
}
