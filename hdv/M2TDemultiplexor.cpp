// The HDV 1080 demultiplexer: its pins, its media type and the end scan that finds the last GOP and
// the newest camera pack.

#include "hdv/M2TDemultiplexor.h"

#include "core/graph/GraphPins.h"
#include "core/ts/TsPacket.h"

#include <algorithm>

namespace {

// Sets up the output side of the 1080 source filter and measures the end of the file. The end scan
// walks the packets backwards, a chunk at a time through m_indexBuffer, and leaves its results in
// members: the last GOP, the newest pack's time and the number of reference pictures after it. It
// also settles m_scanType when that is still 0. The media type takes its interlace flags from
// m_scanType, so a type built before it is known shows no interlacing.
constexpr CLSID kDtvDvdDecoder{0x212690FB, 0x83E5, 0x4526, {0x8F, 0xD7, 0x74, 0x47, 0x8B, 0x79, 0x39, 0xCD}};

} // namespace

M2TDemuxOutputPin::M2TDemuxOutputPin(TsDemultiplexor* filter, CCritSec* lock, HRESULT* phr, LPCSTR name)
    : TsDemuxOutputPin(filter, lock, phr, name)
{
    SetQueueBatch(16);
}

M2TDemultiplexor::M2TDemultiplexor() : HdvDemultiplexor("M2TDemultiplexor", HdvStreamPids{0x810, 0x814, 0x811}) {}

M2TDemultiplexor::~M2TDemultiplexor()
{
    // The reader thread works on the pending samples, so it has to end before they are cleared,
    // and while this class's overrides still exist.
    StopReader();
    ClearPendingMeta();
}

void M2TDemultiplexor::CreatePins()
{
    HRESULT hr = S_OK;
    SetPins(new M2TDemuxOutputPin(this, &m_filterLock, &hr, "Video"),
            new M2TDemuxOutputPin(this, &m_filterLock, &hr, "Audio"),
            new M2TDemuxOutputPin(this, &m_filterLock, &hr, "Meta"));
}

void M2TDemultiplexor::VideoFormat(MPEG2VIDEOINFO* info, CMediaType* type) const
{
    type->SetVariableSize();
    type->SetTemporalCompression(TRUE);
    type->SetSampleSize(1);
    // SetSampleSize with a non-zero size also marks the samples as fixed in size, so the flag has
    // to be cleared after that call.
    type->bFixedSizeSamples = FALSE;
    info->hdr.rcSource = {0, 0, 1440, 1080};
    info->hdr.rcTarget = {0, 0, 1440, 1080};
    // In units of 100 ns: code 3 is 25 frames a second; other codes are taken as 29.97, whose
    // 1001/30000 s is cut to 333666.
    info->hdr.AvgTimePerFrame = m_frameRateCode == 3 ? 400000 : 333666;
    // Interlaced, first field first, bob or weave. A scan type of 0 gets the same flags as a
    // progressive one.
    info->hdr.dwInterlaceFlags = m_scanType == 1 ? 0x85 : 0;
    info->hdr.bmiHeader.biWidth = 1440;
    info->hdr.bmiHeader.biHeight = 1080;
}

void M2TDemultiplexor::OnVideoPinConnected(CByteSeekingOutputPin* pin, IPin* receivePin)
{
    HdvDemultiplexor::OnVideoPinConnected(pin, receivePin);
    CLSID clsid{};
    GetPinFilterClassId(receivePin, &clsid);
    m_prerollMarking = clsid == kDtvDvdDecoder;
}

bool M2TDemultiplexor::ScanLastGop()
{
    const int32_t chunk = m_layout.ChunkSize(), size = m_layout.packetSize;
    BYTE* buffer = m_indexBuffer.get();
    // Start of the last whole packet, leaving out a cut-off tail: with 188-byte packets and 1000
    // bytes, 1000 / 188 = 5 and the result is 752. Less than one packet gives a negative value.
    const int64_t lastPacket = (m_duration / size - 1) * size;
    if (lastPacket < 0)
        return false;
    int32_t lastCount = 0, previousCount = 0, bCount = 0;
    bool found = false, packFound = false;
    m_trailingCount = 0;
    m_newestPackTime = 0;
    int64_t base = lastPacket / chunk * chunk;
    auto succeed = [&] {
        m_lastGop.frameCount = std::max(1, lastCount);
        return true;
    };
    for (int32_t chunks = 0; chunks < kHdvEndScanChunks && base >= 0; ++chunks, base -= chunk) {
        const int32_t got = ReadAt(base, buffer, chunk);
        if (got <= 0)
            break;
        for (int32_t at = (got / size - 1) * size; at >= 0; at -= size) {
            const BYTE* p = buffer + at + m_layout.headerSkip;
            if (p[0] != 0x47 || !TsPayloadUnitStart(p))
                continue;
            const uint16_t pid = TsPid(p);
            if (pid == m_pids.pack && !packFound) {
                const int32_t from = TsPayloadOffset(p);
                if (from < 0 || from + 6 > kTsPacketBytes)
                    continue;
                // The PES length, bounded by the packet.
                const int32_t length = std::min<int32_t>(p[from + 4] << 8 | p[from + 5], kTsPacketBytes - from - 6);
                const BYTE* payload = p + from + 6;
                // Going backwards, the first pack that holds record 0x44 is the newest. One
                // without it leaves packFound false, so an older pack is tried.
                const int32_t r = FindHdvRecord(payload, length, 0x44, HdvRecord44::Progressive + 1);
                if (r >= 0) {
                    packFound = true;
                    m_newestPackTime = HdvRecordDtsKey(payload + r);
                    if (m_scanType == 0)
                        m_scanType = (payload[r + HdvRecord44::Progressive] & 0x80) ? 2 : 1;
                }
                continue;
            }
            if (pid != m_pids.video)
                continue;
            ++(found ? previousCount : lastCount);
            TsPesHeader pes;
            const bool parsed = ParseTsPesHeader(p, TsPayloadOffset(p), &pes);
            if (!parsed || !pes.hasPts || !pes.hasDts) {
                if (!found)
                    ++bCount;
                continue;
            }
            // The time is 0 until a pack is found, so reference pictures behind the newest pack
            // count with any positive DTS; further back only a DTS beyond the pack's counts.
            if (pes.dts > m_newestPackTime)
                ++m_trailingCount;
            if (found) {
                // bCount now holds the B pictures that follow the GOP's first picture in the file.
                // I B B P B B P B B counts 9, and less 1 + 2 leaves 6. I B B alone leaves 0, so
                // its two B pictures join those counted in the GOP before, and the search for a
                // GOP start goes on.
                lastCount -= 1 + bCount;
                if (lastCount > 0)
                    return succeed();
                // A last GOP that keeps no frame is merged into the one before it.
                lastCount = previousCount + bCount;
                bCount = previousCount = 0;
                found = false;
                m_lastGop.pts = 0;
            } else if (IsGopStartPacket(p)) {
                found = true;
                m_lastGop.position = base + at;
                m_lastGop.pts = pes.pts;
            } else {
                bCount = 0;
            }
        }
    }
    if (!found)
        return false;
    // The scan ended before an earlier reference picture turned up. There is nothing to merge with
    // here, so succeed raises a count of 0 to 1.
    lastCount -= 1 + bCount;
    return succeed();
}
