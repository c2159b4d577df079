// The reader thread of the HDV demultiplexers: reads the file from the start position in chunks of
// 256 packets, routes the video, audio and camera-pack packets, keeps the timestamps continuous
// across recording breaks by rewriting the PES headers in place, stamps the samples with times from
// the chosen start frame and ends each pin's stream at the stop position.

#include "hdv/HdvDemultiplexor.h"

#include "core/ts/TsPacket.h"
#include "dshow/base/Errors.h"
#include "win32/Kernel.h"

#include <cstdlib>
#include <utility>

namespace {

void RewriteTimestamps(BYTE* packet, const TsPesHeader& pes, int64_t offset)
{
    if (pes.hasPts)
        WritePesTimestamp(packet + pes.ptsOffset, pes.pts + offset);
    if (pes.hasDts)
        WritePesTimestamp(packet + pes.dtsOffset, pes.dts + offset);
}

bool ShowsSequenceHeader(const BYTE* p, int32_t es)
{
    for (int32_t i = es; i + 4 <= es + 16 && i + 4 <= kTsPacketBytes; ++i)
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1 && p[i + 3] == 0xB3)
            return true;
    return false;
}

} // namespace

void HdvDemultiplexor::WalkVideoPacket(HdvReadRun& run, BYTE* p, int64_t position)
{
    TsDemuxOutputPin* video = Pin(VideoPin);
    int32_t from = TsPayloadOffset(p);
    if (from < 0)
        return;
    bool timed = false, newSegment = false;
    REFERENCE_TIME t = 0;
    if (TsPayloadUnitStart(p)) {
        if (position >= m_stopPosition.load()) {
            run.videoDone = true;
            video->DeliverEndOfStream();
            return;
        }
        TsPesHeader pes;
        if (!ParseTsPesHeader(p, from, &pes))
            return;
        const bool reference = pes.hasPts && pes.hasDts;
        const int64_t d = m_frameDuration;
        if (reference) {
            // A jump of more than three frames between reference pictures is a recording break
            // (or the wrap of the 33-bit clock): from here on the stream continues three frames on.
            const int64_t a = pes.pts + m_correction;
            if (run.lastReferencePts >= 0 && std::llabs(run.lastReferencePts - a) > 3 * d)
                m_correction += run.lastReferencePts + 3 * d - a;
        }
        if (m_correction != 0)
            RewriteTimestamps(p, pes, m_correction);
        const int64_t pts = pes.pts + m_correction;
        if (pes.hasPts) {
            t = SampleTime(pts);
            timed = true;
        }
        if (reference) {
            run.lastReferencePts = pts;
            const bool gopStart = ShowsSequenceHeader(p, pes.esOffset);
            if (!run.started && gopStart) {
                run.started = true;
                newSegment = true;
            }
            OnReferencePicture(run, (pes.dts + m_correction) & (kTsTimestampWrap - 1), pts, pes.pts, gopStart,
                               p + pes.esOffset, kTsPacketBytes - pes.esOffset, position);
        }
        from = pes.esOffset;
    }
    if (run.started)
        video->DeliverData(p + from, kTsPacketBytes - from, timed ? &t : nullptr, nullptr, nullptr, newSegment);
}

void HdvDemultiplexor::WalkAudioPacket(HdvReadRun& run, BYTE* p, int64_t position)
{
    TsDemuxOutputPin* audio = Pin(AudioPin);
    int32_t from = TsPayloadOffset(p);
    if (from < 0)
        return;
    bool timed = false, newSegment = false;
    REFERENCE_TIME t = 0;
    if (TsPayloadUnitStart(p)) {
        TsPesHeader pes;
        if (!ParseTsPesHeader(p, from, &pes))
            return;
        if (m_correction != 0)
            RewriteTimestamps(p, pes, m_correction);
        from = pes.esOffset;
        if (pes.hasPts) {
            const int64_t pts = pes.pts + m_correction;
            if (position >= m_stopGopPosition.load() && pts >= m_stopPts.load()) {
                run.audioDone = true;
                audio->DeliverEndOfStream();
                return;
            }
            // Sound before the start frame is left out; after the first sample a PES with an early
            // time is appended to the sample being filled.
            if (pts >= m_gopFirstPts && SampleTime(pts) >= 0) {
                t = SampleTime(pts);
                timed = true;
                newSegment = std::exchange(run.audioWaiting, false);
            }
        }
    }
    if (run.audioWaiting)
        return;
    audio->DeliverData(p + from, kTsPacketBytes - from, timed ? &t : nullptr, nullptr, nullptr, newSegment);
}

bool HdvDemultiplexor::WalkChunk(HdvReadRun& run, BYTE* chunk, int32_t bytes, int32_t firstPacket)
{
    return WalkPackets(chunk, bytes, firstPacket, run.chunkBase, [&](BYTE* p, int64_t position, uint16_t pid) {
        if (pid == m_pids.video) {
            if (!run.videoDone)
                WalkVideoPacket(run, p, position);
        } else if (pid == m_pids.pack) {
            OnPackPacket(run, p, position);
        } else if (pid == m_pids.audio) {
            if ((run.started || run.audioUnpaced) && !run.audioDone)
                WalkAudioPacket(run, p, position);
        }
    });
}

void HdvDemultiplexor::EndRun(HdvReadRun& run, HRESULT error)
{
    EndRange();
    EndStreams(run.videoDone, run.audioDone, error);
}

DWORD HdvDemultiplexor::ThreadMain()
{
    if (!Pin(VideoPin) || !m_readBuffer)
        return 0;
    bool connected = false;
    for (PinIndex pin : {VideoPin, AudioPin, MetaPin})
        connected = connected || Pin(pin)->IsConnected();
    if (!connected)
        return 0;
    HdvReadRun run;
    run.audioUnpaced = !Pin(VideoPin)->IsConnected();
    const int64_t start = m_startPosition;
    int64_t stop = 0;
    double rate = 1.0;
    GetTimes(nullptr, &stop, &rate);
    m_correction = 0;
    BeginRun(run);
    for (PinIndex pin : {VideoPin, AudioPin, MetaPin})
        if (Pin(pin)->IsConnected())
            Pin(pin)->CBaseOutputPin::DeliverNewSegment(start, stop, rate);
    if (start >= stop) {
        EndRun(run, S_OK);
        return 0;
    }
    ReadChunks(
        start, m_readBuffer.get(),
        [&](int32_t bytes, int32_t first, int64_t base) {
            run.chunkBase = base;
            return WalkChunk(run, m_readBuffer.get(), bytes, first);
        },
        [&](HRESULT hr) { EndRun(run, hr); });
    return 0;
}
