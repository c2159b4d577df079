// The GOP index of the HDV demultiplexers: no index of the whole file is built; a position is
// located by searching back for its GOP start and scanning that one GOP.

#include "hdv/HdvDemultiplexor.h"

#include "core/ts/TsPacket.h"

#include <algorithm>
#include <iterator>

namespace {

// Whether the PES payload that starts at es shows a sequence header start code before limit.
bool ShowsSequenceHeader(const BYTE* p, int32_t es, int32_t limit)
{
    limit = std::min(limit, kTsPacketBytes);
    for (int32_t i = es; i + 4 <= limit; ++i)
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1 && p[i + 3] == 0xB3)
            return true;
    return false;
}

} // namespace

bool HdvDemultiplexor::IsGopStartPacket(const BYTE* p) const
{
    if (p[0] != 0x47 || TsPid(p) != m_pids.video || !TsPayloadUnitStart(p))
        return false;
    TsPesHeader pes;
    return ParseTsPesHeader(p, TsPayloadOffset(p), &pes) && ShowsSequenceHeader(p, pes.esOffset, 48);
}

int32_t HdvDemultiplexor::ScanGop(int64_t position, HdvGopScan* scan)
{
    *scan = HdvGopScan{};
    m_frameSet.clear();
    const int32_t chunk = m_layout.ChunkSize(), size = m_layout.packetSize;
    BYTE* buffer = m_indexBuffer.get();
    if (!buffer)
        return 0;
    const int64_t from = std::max<int64_t>(0, position);
    int64_t base = from / chunk * chunk;
    int32_t first = int32_t((from - base) / size) * size;
    int gopStarts = 0;
    int32_t count = 0, audioRun = 0;
    int64_t greatest = 0;
    int64_t end = base;
    // The file's first GOP when closed: its leading pictures, the B pictures (no DTS) that follow
    // the I picture before any other reference picture and show before it, are its first frames.
    bool ownLeading = false, leadingRun = false;
    int64_t iPts = 0;
    const auto result = [&](int32_t pictures) {
        scan->longestAudioRun = std::max(scan->longestAudioRun, audioRun);
        if (ownLeading)
            scan->firstPts = *m_frameSet.begin();
        return pictures - scan->leadingCount;
    };
    for (;; base += chunk, first = 0) {
        const int32_t got = ReadAt(base, buffer, chunk);
        if (got <= 0)
            break;
        end = base + got;
        for (int32_t at = first; at + size <= got; at += size) {
            const BYTE* p = buffer + at + m_layout.headerSkip;
            if (p[0] != 0x47)
                continue;
            const uint16_t pid = TsPid(p);
            if (pid == m_pids.audio) {
                if (TsPayloadUnitStart(p)) {
                    scan->longestAudioRun = std::max(scan->longestAudioRun, audioRun);
                    audioRun = 1;
                } else {
                    ++audioRun;
                }
                continue;
            }
            if (pid != m_pids.video || !TsPayloadUnitStart(p))
                continue;
            ++count;
            TsPesHeader pes;
            const bool parsed = ParseTsPesHeader(p, TsPayloadOffset(p), &pes);
            const int64_t pts = parsed && pes.hasPts ? pes.pts : greatest - 1;
            const int64_t here = base + at;
            if (gopStarts == 2 && pts > scan->nextGopPts) {
                // This picture shows after the next GOP's start: the next GOP has begun.
                scan->scanEnd = here;
                return result(count - 1);
            }
            greatest = count == 1 && gopStarts == 0 ? pts : std::max(greatest, pts);
            const bool gopStart = parsed && ShowsSequenceHeader(p, pes.esOffset, pes.esOffset + 16);
            if (gopStart && gopStarts == 0) {
                gopStarts = 1;
                scan->gopStart = here;
                scan->firstPts = iPts = pts;
                ownLeading = leadingRun = m_firstGopClosed && here == m_firstGopPosition;
                count = 1;
                m_frameSet.insert(pts);
            } else if (gopStart && gopStarts == 1) {
                gopStarts = 2;
                scan->nextGop = here;
                scan->nextGopPts = pts;
                if (pts >= iPts)
                    m_frameSet.insert(pts);
            } else if (gopStarts == 1) {
                leadingRun = leadingRun && !(parsed && pes.hasDts);
                if (pts >= iPts || leadingRun)
                    m_frameSet.insert(pts);
                else
                    ++scan->leadingCount;
            } else if (gopStarts == 2 && pts >= iPts) {
                m_frameSet.insert(pts);
            }
        }
    }
    // The end of the data (or a read that failed): the GOP runs to it.
    scan->scanEnd = scan->nextGop = end;
    return result(gopStarts == 2 ? count - 1 : count);
}

int64_t HdvDemultiplexor::GetGopFramePts(int32_t index)
{
    if (index < 0 || size_t(index) >= m_frameSet.size())
        return -1;
    return *std::next(m_frameSet.begin(), index);
}

bool HdvDemultiplexor::LocateFrame(int64_t position, TsGopLocation* w)
{
    *w = TsGopLocation{};
    if (!m_indexBuffer)
        return false;
    const int64_t p = std::max<int64_t>(0, position) / m_layout.packetSize * m_layout.packetSize;
    if (p <= m_firstGopPosition) {
        SetLocation(w, m_firstGopPosition, m_firstGop.firstPts, 0, m_firstGop.frameCount, m_firstGop.leadingCount,
                    m_firstGop.scanEnd, m_firstGop.nextGop);
        w->framePts = m_firstGop.firstPts;
        // A stop frame of this GOP is looked up in its own frames, not in the GOP scanned last.
        m_frameSet = m_firstGopFrames;
        return true;
    }
    if (p >= m_duration) {
        LastGopLocation(w);
        return true;
    }
    // A GOP start beyond the last GOP's was merged into it by the end scan.
    const int64_t g = FindGopStartBack(p, m_indexBuffer.get(), [&](const BYTE* packet, int64_t at) {
        return at <= m_lastGop.position && IsGopStartPacket(packet);
    });
    if (g < 0)
        return false;
    HdvGopScan scan;
    const int32_t frames = ScanGop(g, &scan);
    InterpolateLocation(w, p, g, frames, scan.firstPts, scan.leadingCount, scan.scanEnd, scan.nextGop);
    return true;
}
