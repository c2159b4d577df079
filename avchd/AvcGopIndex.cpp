// The GOP index of the AVCHD demultiplexer: no index of the whole clip is built; a position is
// located by searching back for its GOP start and scanning that one GOP.

#include "avchd/AvcDemultiplexor.h"

#include "core/ts/TsPacket.h"

#include <algorithm>
#include <iterator>

bool AVCDemultiplexor::IsGopStartPacket(const BYTE* p)
{
    TsPesHeader pes;
    if (!TsPayloadUnitStart(p) || !ParseTsPesHeader(p, TsPayloadOffset(p), &pes) || kTsPacketBytes - pes.esOffset < 6)
        return false;
    const BYTE* es = p + pes.esOffset;
    return es[0] == 0 && es[1] == 0 && es[2] == 0 && es[3] == 1 && es[4] == 0x09 && es[5] < 0x20;
}

int32_t AVCDemultiplexor::ScanGop(int64_t position, AvcGopScan* scan)
{
    *scan = AvcGopScan{};
    m_frameSet.clear();
    const int32_t chunk = m_layout.ChunkSize(), size = m_layout.packetSize;
    BYTE* buffer = m_indexBuffer.get();
    int64_t base = std::max<int64_t>(0, position) / chunk * chunk;
    int32_t first = int32_t((std::max<int64_t>(0, position) - base) / size) * size;
    int gopStarts = 0;
    int32_t count = 0, videoRun = 0, audioRun = 0;
    int64_t greatest = 0;
    bool ptsSeen = false;
    // The clip's first GOP after an IDR picture: its leading pictures, the B pictures that follow
    // the I picture before any other reference picture and show before it, are its first frames.
    bool ownLeading = false, leadingRun = false;
    int64_t iPts = 0;
    const auto result = [&](int32_t units) {
        if (ownLeading)
            scan->firstPts = *m_frameSet.begin();
        return units - scan->leadingCount;
    };
    for (;; base += chunk, first = 0) {
        const int32_t got = ReadAt(base, buffer, chunk);
        if (got <= 0)
            break;
        for (int32_t at = first; at + size <= got; at += size) {
            const BYTE* p = buffer + at + m_layout.headerSkip;
            if (p[0] != 0x47)
                continue;
            const uint16_t pid = TsPid(p);
            if (pid == kAvcAudioPid) {
                if (TsPayloadUnitStart(p)) {
                    scan->longestAudioRun = std::max(scan->longestAudioRun, audioRun);
                    audioRun = 0;
                }
                ++audioRun;
                continue;
            }
            if (pid != kAvcVideoPid)
                continue;
            if (!TsPayloadUnitStart(p)) {
                ++videoRun;
                continue;
            }
            scan->longestVideoRun = std::max(scan->longestVideoRun, videoRun);
            videoRun = 1;
            TsPesHeader pes;
            const bool parsed = ParseTsPesHeader(p, TsPayloadOffset(p), &pes);
            // Timestamps are taken into the period of the first one, across the 2^33 wrap.
            const int64_t unwrapped = parsed && pes.hasPts ? (ptsSeen ? UnwrapTimestamp(pes.pts, greatest) : pes.pts) : 0;
            const int64_t pts = parsed && pes.hasPts ? unwrapped : greatest - 1;
            if (parsed && pes.hasPts) {
                greatest = ptsSeen ? std::max(greatest, unwrapped) : unwrapped;
                ptsSeen = true;
            }
            const int64_t here = base + at;
            if (gopStarts == 2 && pts > scan->nextGopPts) {
                // This unit and the second GOP start belong to the next GOP.
                scan->scanEnd = here;
                return result(count - 1);
            }
            if (IsGopStartPacket(p) && gopStarts < 2) {
                if (++gopStarts == 1) {
                    scan->gopStart = here;
                    scan->firstPts = iPts = pts;
                    ownLeading = leadingRun = m_firstGopIdr && here == m_firstGopPosition;
                    count = 1;
                    m_frameSet.insert(pts);
                } else {
                    scan->nextGop = here;
                    scan->nextGopPts = pts;
                    ++count;
                    if (pts >= iPts)
                        m_frameSet.insert(pts);
                }
                continue;
            }
            if (gopStarts == 0)
                continue;
            ++count;
            const BYTE* es = p + pes.esOffset;
            const bool delimiter = parsed && kTsPacketBytes - pes.esOffset >= 6 && es[0] == 0 && es[1] == 0 &&
                                   es[2] == 0 && es[3] == 1 && es[4] == 0x09;
            leadingRun = leadingRun && !(delimiter && (es[5] >> 5) <= 1);
            if (pts >= iPts || (leadingRun && gopStarts == 1))
                m_frameSet.insert(pts);
            else if (gopStarts == 1)
                ++scan->leadingCount;
        }
    }
    // The end of the data: the GOP runs to it, and a second GOP start there is not counted.
    scan->scanEnd = scan->nextGop = m_duration;
    scan->longestAudioRun = std::max(scan->longestAudioRun, audioRun);
    return result(gopStarts == 2 ? count - 1 : count);
}

int64_t AVCDemultiplexor::GetGopFramePts(int32_t index)
{
    if (index < 0 || size_t(index) >= m_frameSet.size())
        return -1;
    return *std::next(m_frameSet.begin(), index);
}

bool AVCDemultiplexor::LocateFrame(int64_t position, TsGopLocation* w)
{
    *w = TsGopLocation{};
    if (!m_indexBuffer)
        return false;
    const int64_t p = std::max<int64_t>(0, position) / m_layout.packetSize * m_layout.packetSize;
    if (p <= m_firstGopPosition) {
        SetLocation(w, m_firstGopPosition, m_clipFirstPts, 0, m_firstGop.frameCount, m_firstGop.leadingCount,
                    m_firstGop.scanEnd, m_firstGop.nextGop);
        w->framePts = m_clipFirstPts;
        // The stop frame of this GOP is looked up in its own frames, not in the GOP scanned last.
        m_frameSet = m_firstGopFrames;
        return true;
    }
    if (p / m_layout.ChunkSize() * m_layout.ChunkSize() >= m_duration) {
        LastGopLocation(w);
        return true;
    }
    const int64_t g = FindGopStartBack(p, m_indexBuffer.get(), [](const BYTE* packet, int64_t) {
        return packet[0] == 0x47 && TsPid(packet) == kAvcVideoPid && IsGopStartPacket(packet);
    });
    if (g < 0)
        return false;
    AvcGopScan scan;
    const int32_t frames = ScanGop(g, &scan);
    InterpolateLocation(w, p, g, frames, scan.firstPts, scan.leadingCount, scan.scanEnd, scan.nextGop);
    return true;
}
