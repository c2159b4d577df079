// The HDV 720p demultiplexer: its pins and media type, its end scan, its positions, and the camera
// data of each GOP sent frame by frame with the time code counting on.

#include "hdv/M2TDemultiplexor720.h"

#include "core/graph/GraphPins.h"
#include "core/text/TimeCode.h"
#include "core/ts/TsPacket.h"

#include <algorithm>
#include <cstring>
#include <vector>

namespace {

// Turns the single camera pack of a GOP into one metadata sample per frame while the stream is
// read, and works out the end of the file and the current position. A GOP's first picture only
// stores its time code, timestamps and position; the pack packet after it fills m_working and
// sends three samples, and each later reference picture sends three more from the same m_working.
// m_timecodeFrame runs on through these calls, so they have to come in file order. The decoder
// connected to the video pin decides the time offset of the pins.
constexpr CLSID kQsvMpeg2Decoder{0xDD0B47B2, 0xBE12, 0x11E1, {0x94, 0x04, 0x57, 0xDE, 0x61, 0x88, 0x70, 0x9B}};
constexpr CLSID kDtvDvdDecoder{0x212690FB, 0x83E5, 0x4526, {0x8F, 0xD7, 0x74, 0x47, 0x8B, 0x79, 0x39, 0xCD}};
// In the 100 ns units of REFERENCE_TIME this is one second.
constexpr REFERENCE_TIME kDecoderOffset = 10000000;
constexpr int32_t kPackLengthAt = 6;   // the pack packet's length byte; its bytes follow

// The mask drops flag bits that share the byte with the tens digit: 0x65 with mask 0x30 gives 2 *
// 10 + 5 = 25, without the 0x40 drop-frame flag.
int Bcd(BYTE b, BYTE tensMask) { return ((b & tensMask) >> 4) * 10 + (b & 0x0F); }
BYTE ToBcd(int value, BYTE tensMask) { return BYTE((((value / 10) << 4) & tensMask) | (value % 10)); }

// The latest of the timestamps that lie within half the 33-bit clock after from (from itself when none).
int64_t LatestPts(int64_t from, const std::vector<int64_t>& pts)
{
    constexpr uint64_t kMask = (uint64_t(1) << 33) - 1;
    uint64_t latest = 0;
    for (const int64_t p : pts) {
        // The difference is taken modulo 2^33, so a wrapped clock still compares correctly: from
        // 2^33 - 3000 to 3000 is 6000 ahead. A picture 3003 before from comes out as 2^33 - 3003,
        // beyond half the clock, and is left out.
        const uint64_t ahead = uint64_t(p - from) & kMask;
        if (ahead < (uint64_t(1) << 32))
            latest = std::max(latest, ahead);
    }
    // The sum is not wrapped back, so it can reach 2^33 or more.
    return from + int64_t(latest);
}

} // namespace

M2TDemuxOutputPin720::M2TDemuxOutputPin720(TsDemultiplexor* filter, CCritSec* lock, HRESULT* phr, LPCSTR name)
    : TsDemuxOutputPin(filter, lock, phr, name)
{
    SetQueueBatch(10);
    m_syncPoints = false;
    m_stretchToNext = false;
}

REFERENCE_TIME M2TDemuxOutputPin720::SampleTime(REFERENCE_TIME t)
{
    // The cast relies on these pins being created with an M2TDemultiplexor720 as their filter, as
    // CreatePins does. Video, audio and metadata get the same shift and so stay aligned.
    return static_cast<M2TDemultiplexor720*>(m_pDemux)->NoOffset() ? t : t + kDecoderOffset;
}

M2TDemultiplexor720::M2TDemultiplexor720()
    : HdvDemultiplexor("M2TDemultiplexor720", HdvStreamPids{0x1000, 0x1002, 0xF02})
{
}

M2TDemultiplexor720::~M2TDemultiplexor720() { StopReader(); }

void M2TDemultiplexor720::CreatePins()
{
    HRESULT hr = S_OK;
    SetPins(new M2TDemuxOutputPin720(this, &m_filterLock, &hr, "Video"),
            new M2TDemuxOutputPin720(this, &m_filterLock, &hr, "Audio"),
            new M2TDemuxOutputPin720(this, &m_filterLock, &hr, "Meta"));
}

int32_t M2TDemultiplexor720::FrameDurationOf(int32_t code) const
{
    switch (code) {
    case 1: return 3753;
    case 2: return 3750;
    case 3: return 3600;
    case 4: return 3003;
    case 5: return 3000;
    case 6: return 1800;
    case 7: return 1501;
    case 8: return 1500;
    default: return 3003;
    }
}

void M2TDemultiplexor720::VideoFormat(MPEG2VIDEOINFO* info, CMediaType* type) const
{
    type->SetSampleSize(1);
    type->bFixedSizeSamples = TRUE;
    type->SetTemporalCompression(FALSE);
    info->hdr.bmiHeader.biWidth = 1280;
    info->hdr.bmiHeader.biHeight = 720;
}

void M2TDemultiplexor720::OnVideoPinConnected(CByteSeekingOutputPin* pin, IPin* receivePin)
{
    HdvDemultiplexor::OnVideoPinConnected(pin, receivePin);
    CLSID clsid{};
    GetPinFilterClassId(receivePin, &clsid);
    // Both flags are set anew at each video connection, so a change of decoder also changes the
    // offset and the preroll marking.
    m_noOffset = clsid != kQsvMpeg2Decoder;
    m_prerollMarking = clsid == kQsvMpeg2Decoder || clsid == kDtvDvdDecoder;
}

bool M2TDemultiplexor720::ScanLastGop()
{
    const int32_t chunk = m_layout.ChunkSize(), size = m_layout.packetSize;
    BYTE* buffer = m_indexBuffer.get();
    const int64_t lastPacket = (m_duration / size - 1) * size;
    if (lastPacket < 0)
        return false;
    int32_t count = 0;
    bool found = false;
    // The PTS of the pictures counted, to find the last one shown once the GOP start is known.
    std::vector<int64_t> shown;
    int64_t base = lastPacket / chunk * chunk;
    for (int32_t chunks = 0; chunks < kHdvEndScanChunks && base >= 0; ++chunks, base -= chunk) {
        const int32_t got = ReadAt(base, buffer, chunk);
        if (got <= 0)
            break;
        for (int32_t at = (got / size - 1) * size; at >= 0; at -= size) {
            const BYTE* p = buffer + at + m_layout.headerSkip;
            if (p[0] != 0x47 || TsPid(p) != m_pids.video || !TsPayloadUnitStart(p))
                continue;
            TsPesHeader pes;
            const bool parsed = ParseTsPesHeader(p, TsPayloadOffset(p), &pes);
            if (!found) {
                ++count;
                // Pictures lie in decoding order, where B pictures follow a reference picture
                // shown after them, so the last one in the file need not be the last one shown.
                // Hence all the timestamps are kept.
                if (parsed && pes.hasPts)
                    shown.push_back(pes.pts);
                if (IsGopStartPacket(p)) {
                    found = true;
                    m_lastGop.position = base + at;
                    m_lastGop.pts = parsed && pes.hasPts ? pes.pts : 0;
                }
            } else if (parsed && pes.hasPts && pes.hasDts) {
                // A last GOP of three pictures or fewer still shows one frame.
                m_lastGop.frameCount = std::max(1, count - 3);
                m_lastPicturePts = LatestPts(m_lastGop.pts, shown);
                return true;
            }
        }
    }
    // A file of one GOP (or whose last GOP is longer than the scan) keeps the GOP start it found.
    m_lastGop.frameCount = std::max(1, count - 3);
    // Reached without a GOP start too: the scan then returns false, but the frame count and this
    // PTS have already been overwritten.
    m_lastPicturePts = LatestPts(m_lastGop.pts, shown);
    return found;
}

bool M2TDemultiplexor720::ReadGopTimeCode(const BYTE* payload, int32_t length, uint32_t* g)
{
    // The sequence header has to start within the first 16 bytes. The first one found decides:
    // without a GOP header behind it the result is false and g stays untouched.
    for (int32_t s = 0; s <= 15 && s + 4 <= length; ++s) {
        if (payload[s] != 0 || payload[s + 1] != 0 || payload[s + 2] != 1 || payload[s + 3] != 0xB3)
            continue;
        const int32_t end = std::min(length, 178);
        // A sequence header takes at least 12 bytes with its start code, so the search begins
        // behind them. The margin of 8 keeps the four bytes after the GOP start code in range.
        for (int32_t i = s + 12; i + 8 <= end; ++i) {
            if (payload[i] == 0 && payload[i + 1] == 0 && payload[i + 2] == 1 && payload[i + 3] == 0xB8) {
                *g = uint32_t(payload[i + 4]) << 24 | uint32_t(payload[i + 5]) << 16 | uint32_t(payload[i + 6]) << 8 |
                     payload[i + 7];
                return true;
            }
        }
        return false;
    }
    return false;
}

void M2TDemultiplexor720::PrepareMetaSample(const BYTE* payload, int32_t length)
{
    // Leaves 5 bytes free for the time-code record that may be appended below.
    length = std::clamp(length, 0, kM2TMetaPayloadMax - 5);
    std::memcpy(m_working.payload, payload, size_t(length));
    m_working.header.payloadLength = length;
    BYTE* p = m_working.payload;
    // Whole 5-byte records after the first 5 bytes; a remainder is not counted.
    const int32_t packs = std::max(0, (length - 5) / 5);
    m_record13 = -1;
    for (int32_t i = 0; i < packs && m_record13 < 0; ++i)
        if (p[5 + 5 * i] == 0x13)
            m_record13 = 5 + 5 * i;
    if (m_record13 < 0) {
        // No time-code record: the next slot becomes an empty one, filled from the GOP header below.
        m_record13 = 5 + 5 * packs;
        // A payload shorter than 5 bytes is padded up to the first slot: length 3 fills bytes 3
        // and 4, puts the record at 5 and ends at 10. With length 23 there are 3 records, so the
        // slot at 20 overwrites the 3 leftover bytes and the payload ends at 25.
        if (length < m_record13)
            std::memset(p + length, 0xFF, size_t(m_record13 - length));
        std::memset(p + m_record13, 0xFF, 5);
        m_working.header.payloadLength = m_record13 + 5;
    }
    BYTE* r = p + m_record13;
    const uint32_t g = m_gopTimeCode;
    int hours, minutes, seconds, frames;
    // A recorded time code with both bytes at 0xFF is treated as missing and is also replaced from
    // the GOP header.
    if (r[1] == 0xFF && r[2] == 0xFF) {
        // The limits keep each value within its BCD field; two bits of tens hold 39 at most. For
        // example 0x04286200 gives frame 4, second 3, minute 2 and hour 1.
        frames = std::min(int(g >> 7 & 0x3F), 39);
        seconds = std::min(int(g >> 13 & 0x3F), 59);
        minutes = std::min(int(g >> 20 & 0x3F), 59);
        hours = std::min(int(g >> 26 & 0x1F), 29);
        r[0] = 0x13;
        r[1] = BYTE(ToBcd(frames, 0x30) | ((g >> 31) ? 0x40 : 0));
        r[2] = ToBcd(seconds, 0x70);
        r[3] = ToBcd(minutes, 0x70);
        r[4] = ToBcd(hours, 0x30);
    } else {
        frames = Bcd(r[1], 0x30);
        seconds = Bcd(r[2], 0x70);
        minutes = Bcd(r[3], 0x70);
        hours = Bcd(r[4], 0x30);
    }
    // Read back from the record, so it is right whether the time came from the pack or from the
    // GOP header.
    m_dropFrame = (r[1] & 0x40) != 0;
    // 50 and 60 Hz codes share the time-code type of 25 and 30. Codes outside 1 to 8 keep the type
    // already set.
    switch (m_frameRateCode) {
    case 1: case 2: m_rateType = FrameRate24; break;
    case 3: case 6: m_rateType = FrameRate25; break;
    case 4: case 7: m_rateType = m_dropFrame ? FrameRate2997Drop : FrameRate30; break;
    case 5: case 8: m_rateType = FrameRate30; break;
    default: break;
    }
    // As a plain frame number the time code can be counted on by one per frame; FramesToTimecode
    // handles the carry into seconds and minutes.
    m_timecodeFrame = TimecodeToFrames(hours, minutes, seconds, frames, m_rateType);
    M2TMetaHeader& h = m_working.header;
    h.noMetadata = 0;
    h.closedGop = (g >> 6) & 1;
    h.rateCode = m_frameRateCode;
    h.pictureType = 1;
    h.position = m_gopPosition;
    h.reserved60 = 0;
}

void M2TDemultiplexor720::SendMetaTriple(int64_t adjustedPts, int64_t filePts, bool intra)
{
    const int64_t d = m_frameDuration;
    M2TMetaHeader& h = m_working.header;
    for (int k = 0; k < 3; ++k) {
        h.position = m_gopPosition;
        // The recorded PTS of the frame the sample is timed for (the reference picture and the two
        // shown after it).
        h.streamTime = filePts + k * d;
        h.pictureType = k < 2 ? 2 : intra ? 1 : 3;
        // Fails until a pack has been prepared; the samples then go out without a time code
        // written into them.
        if (m_record13 >= 0 && m_record13 + 5 <= h.payloadLength) {
            int32_t hours = 0, minutes = 0, seconds = 0, frames = 0;
            FramesToTimecode(m_rateType, m_timecodeFrame, hours, minutes, seconds, frames);
            BYTE* r = m_working.payload + m_record13;
            r[1] = BYTE(ToBcd(frames, 0x30) | (m_dropFrame ? 0x40 : 0));
            r[2] = ToBcd(seconds, 0x70);
            r[3] = ToBcd(minutes, 0x70);
            r[4] = ToBcd(hours, 0x30);
        }
        // The delivery time comes from the adjusted PTS, while streamTime keeps the file's own.
        // With 3003 ticks a frame, a PTS of 90000 gives 90000, 93003 and 96006.
        const REFERENCE_TIME time = SampleTime(adjustedPts + k * d);
        if (TsDemuxOutputPin* meta = Pin(MetaPin))
            meta->DeliverData(reinterpret_cast<const BYTE*>(&m_working), m_working.Bytes(), &time, nullptr, nullptr,
                              false);
        // Counts even without a metadata pin, so the numbering does not depend on delivery.
        ++m_timecodeFrame;
    }
}

void M2TDemultiplexor720::BeginRun(HdvReadRun&)
{
    // Gives a pack that arrives before the run's first GOP start a position and timestamps to use.
    m_gopPosition = m_startPosition;
    m_gopAdjustedPts = m_gopFilePts = m_gopFirstPts;
}

void M2TDemultiplexor720::OnReferencePicture(HdvReadRun&, int64_t, int64_t pts, int64_t rawPts, bool gopStart,
                                             const BYTE* es, int32_t esLength, int64_t position)
{
    // A GOP start sends nothing here, because its camera data is still to come in the pack packet;
    // OnPackPacket sends its three samples.
    if (!gopStart) {
        SendMetaTriple(pts, rawPts, false);
        return;
    }
    uint32_t g = 0;
    // Without a readable GOP header all four values stay those of the GOP before, so they always
    // belong together.
    if (ReadGopTimeCode(es, esLength, &g)) {
        m_gopTimeCode = g;
        m_gopAdjustedPts = pts;
        m_gopFilePts = rawPts;
        m_gopPosition = position;
    }
}

void M2TDemultiplexor720::OnPackPacket(HdvReadRun&, BYTE* p, int64_t)
{
    // With 188-byte packets the data starts at byte 7, so at most 181 bytes fit; 182 is refused,
    // as is an empty pack.
    const int32_t n = p[kPackLengthAt];
    // A length that runs past the packet is no pack.
    if (n == 0 || n > kTsPacketBytes - (kPackLengthAt + 1))
        return;
    PrepareMetaSample(p + kPackLengthAt + 1, n);
    SendMetaTriple(m_gopAdjustedPts, m_gopFilePts, true);
}

HRESULT M2TDemultiplexor720::StepFrame(bool forward)
{
    const HRESULT hr = HdvDemultiplexor::StepFrame(forward);
    // Set after the base call, so a Stop, Pause or Run made during the step cannot clear it. It is
    // set even if the step failed.
    m_stepped = true;
    return hr;
}

HRESULT M2TDemultiplexor720::StepGop(bool forward)
{
    const HRESULT hr = HdvDemultiplexor::StepGop(forward);
    m_stepped = true;
    return hr;
}

HRESULT M2TDemultiplexor720::GetCurrentPosition(int64_t* position)
{
    CheckPointer(position, E_POINTER);
    if (!m_stepped) {
        *position = m_chunkBase.load();
        return S_OK;
    }
    // Spreads the GOP's bytes evenly over its frames: a GOP from 1000000 to 1300000 with 6 frames
    // puts frame 2 at 1100000. The last frame of the last GOP reports the end of the file instead.
    if (m_startPosition < m_lastGop.position || m_frameIndex < m_lastGop.frameCount - 1)
        *position = m_startPosition + (m_nextGopPosition - m_startPosition) * m_frameIndex / std::max(1, m_frameCount);
    else
        *position = m_duration;
    return S_OK;
}

HRESULT M2TDemultiplexor720::Stop()
{
    // Like Pause and Run, drops the stepped position before the base call, so the reader's chunk
    // is reported again whatever that call returns.
    m_stepped = false;
    return HdvDemultiplexor::Stop();
}

HRESULT M2TDemultiplexor720::Pause()
{
    m_stepped = false;
    return HdvDemultiplexor::Pause();
}

HRESULT M2TDemultiplexor720::Run(REFERENCE_TIME start)
{
    m_stepped = false;
    return HdvDemultiplexor::Run(start);
}
