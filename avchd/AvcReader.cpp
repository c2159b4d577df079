// The reader thread of the AVCHD demultiplexer: reads the clip from the start position in chunks
// of 256 packets, routes the video and audio packets to their pins, repairs timestamp jumps by
// rewriting the PES headers in place, and hands each video access unit to the camera-data assembly.

#include "avchd/AvcDemultiplexor.h"

#include "core/base/FileHelpers.h"
#include "core/ts/TsPacket.h"
#include "dshow/base/Errors.h"
#include "win32/Kernel.h"

#include <cstdlib>
#include <utility>

namespace {

constexpr int32_t kMetaAfterPackets = 12;   // an access unit's camera data is looked at after this many packets

// Moves both timestamps by the same offset, which keeps the distance between decoding and
// presentation time. The header struct keeps the values as parsed, so callers still have to add
// the offset to pes.pts themselves.
void RewriteTimestamps(BYTE* packet, const TsPesHeader& pes, int64_t offset)
{
    if (pes.hasPts)
        WritePesTimestamp(packet + pes.ptsOffset, pes.pts + offset);
    if (pes.hasDts)
        WritePesTimestamp(packet + pes.dtsOffset, pes.dts + offset);
}

} // namespace

// State of one pass of the reader thread, made anew by each ThreadMain. The two streams are tied
// together through it: the offset found on the video is applied to the sound too, and sound waits
// for videoStarted.
struct AVCDemultiplexor::ReadRun {
    int64_t chunkBase = 0;
    int64_t ptsOffset = 0;
    bool videoStarted = false, audioStarted = false;
    bool videoDone = false, audioDone = false;
    // Already corrected by ptsOffset; -1 until the first reference picture, which therefore is not
    // tested for a jump.
    int64_t lastReferencePts = -1;
    int32_t picturesSinceI = 0;
    // Units of type 2 or above since the last reference picture.
    int32_t bRun = 0;
    // Packets of the current video unit delivered so far; 0 when no unit waits for its camera
    // data.
    int32_t pendingPackets = 0;
    bool metaPending = false;
    bool videoDiscontinuity = false, audioDiscontinuity = false;
    int64_t unitPosition = 0, unitRawPts = 0, unitPts = 0;
    bool lpcm = false;
    bool audio = false;

    // False until the first timestamp, which is taken as it is. Video and audio share this state,
    // so both land in the same period.
    bool unwrapping = false;
    int64_t lastUnwrapped = 0;

    // The raw timestamp in the 2^33 period of the last one seen.
    int64_t Unwrap(int64_t raw)
    {
        lastUnwrapped = unwrapping ? UnwrapTimestamp(raw, lastUnwrapped) : raw;
        unwrapping = true;
        return lastUnwrapped;
    }
};

// Reads the unit's bytes out of the video pin's pending sample, so it has to run before the next
// unit is delivered. The marks are cleared even when no sample could be used, so a unit is tried
// only once.
void AVCDemultiplexor::AddPendingMeta(ReadRun& run)
{
    if (!run.videoStarted || run.pendingPackets == 0)
        return;
    TsDemuxOutputPin* meta = Pin(MetaPin);
    IMediaSample* sample = Pin(VideoPin)->PendingSample();
    BYTE* data = nullptr;
    if (meta && meta->IsConnected() && sample && sample->GetActualDataLength() > 0 && SUCCEEDED(sample->GetPointer(&data)))
        AddMetaSample(data, sample->GetActualDataLength(), run.unitPts, run.unitRawPts, run.unitPosition);
    run.pendingPackets = 0;
    run.metaPending = false;
}

void AVCDemultiplexor::WalkVideoPacket(ReadRun& run, BYTE* p, int64_t position)
{
    TsDemuxOutputPin* video = Pin(VideoPin);
    const bool start = TsPayloadUnitStart(p);
    int32_t from = TsPayloadOffset(p);
    if (from < 0)
        return;
    bool timed = false;
    REFERENCE_TIME t = 0;
    if (start) {
        // Has to come before unitPts, unitRawPts and unitPosition are overwritten below, as they
        // still describe the previous unit.
        AddPendingMeta(run);
        // Tested only where a unit starts, so a unit that began before the stop position is
        // delivered whole.
        if (position >= m_stopPosition.load()) {
            run.videoDone = true;
            video->DeliverEndOfStream();
            return;
        }
        TsPesHeader pes;
        if (!ParseTsPesHeader(p, from, &pes))
            return;
        const BYTE* es = p + pes.esOffset;
        const bool delimiter = kTsPacketBytes - pes.esOffset >= 6 && es[0] == 0 && es[1] == 0 && es[2] == 0 &&
                               es[3] == 1 && es[4] == 0x09;
        const int type = delimiter ? es[5] >> 5 : 2;
        const int64_t pts = pes.hasPts ? run.Unwrap(pes.pts) : 0;
        if (pes.hasPts) {
            run.picturesSinceI = (type == 0 ? 0 : run.picturesSinceI) + 1;
            if (type <= 1) {
                const int32_t n = run.bRun;
                run.bRun = 0;
                // After n B pictures the next reference should lie n + 1 frames past the last one.
                // With n = 2 and 3003 ticks a frame that is 9009 ticks; a distance above 5 frames
                // and 3 ticks, 15018, counts as a jump, and the offset is changed so that this
                // picture lands exactly on the 9009.
                const int64_t corrected = pts + run.ptsOffset;
                // The unit after an I picture is never tested: a B picture may show before it.
                if (run.lastReferencePts >= 0 && n + 1 > 0 && run.picturesSinceI != 2 &&
                    std::llabs(corrected - run.lastReferencePts) > FrameTicks(n + 3) + n + 1)
                    run.ptsOffset += run.lastReferencePts + FrameTicks(n + 1) - corrected;
            } else {
                ++run.bRun;
            }
        }
        // Done after the jump test, so the packet that revealed a jump is already written with the
        // new offset.
        if (run.ptsOffset != 0)
            RewriteTimestamps(p, pes, run.ptsOffset);
        if (pes.hasPts) {
            const int64_t corrected = pts + run.ptsOffset;
            if (type <= 1)
                run.lastReferencePts = corrected;
            t = SampleTime(corrected);
            timed = true;
            run.unitRawPts = pes.pts;
            run.unitPts = corrected;
            if (!run.videoStarted && type == 0) {
                run.videoStarted = true;
                run.videoDiscontinuity = true;
            }
        }
        run.unitPosition = position;
        from = pes.esOffset;
    }
    if (!run.videoStarted)
        return;
    // Long units are looked at after 12 packets instead of at their end. This clears metaPending,
    // so the unit's remaining packets are no longer counted.
    if (run.pendingPackets >= kMetaAfterPackets)
        AddPendingMeta(run);
    if (start) {
        run.pendingPackets = 1;
        run.metaPending = true;
    } else if (run.metaPending) {
        ++run.pendingPackets;
    }
    // The media times carry no times here: the start is the unit's position in the file, the stop
    // its repaired 90 kHz timestamp.
    const REFERENCE_TIME mediaStart = run.unitPosition, mediaStop = run.unitPts;
    video->DeliverData(p + from, kTsPacketBytes - from, timed ? &t : nullptr, &mediaStart, &mediaStop,
                       std::exchange(run.videoDiscontinuity, false));
}

void AVCDemultiplexor::WalkAudioPacket(ReadRun& run, BYTE* p, int64_t position)
{
    TsDemuxOutputPin* audio = Pin(AudioPin);
    int32_t from = TsPayloadOffset(p);
    if (from < 0)
        return;
    bool timed = false;
    REFERENCE_TIME t = 0;
    if (TsPayloadUnitStart(p)) {
        TsPesHeader pes;
        if (!ParseTsPesHeader(p, from, &pes))
            return;
        if (run.ptsOffset != 0)
            RewriteTimestamps(p, pes, run.ptsOffset);
        // An LPCM payload begins with a four-byte header that is not sound.
        from = pes.esOffset + (run.lpcm ? 4 : 0);
        if (from > kTsPacketBytes)
            return;
        if (pes.hasPts) {
            const int64_t raw = run.Unwrap(pes.pts);
            // Both conditions are needed: sound stored behind the stop GOP may still belong to
            // pictures before the stop, and is delivered until its own timestamp reaches
            // m_stopPts.
            if (position >= m_stopGopPosition.load() && raw >= m_stopPts.load()) {
                run.audioDone = true;
                audio->DeliverEndOfStream();
                return;
            }
            // Compared after the repair: sound after a join backwards is not below the GOP.
            const int64_t corrected = raw + run.ptsOffset;
            if (corrected >= m_gopFirstPts) {
                t = SampleTime(corrected);
                // Sound that would begin before time zero does not start the stream.
                if (t >= 0) {
                    timed = true;
                    if (!run.audioStarted) {
                        run.audioStarted = true;
                        run.audioDiscontinuity = true;
                    }
                }
            }
        }
    }
    if (!run.audioStarted)
        return;
    // The stream stores samples high byte first and PCM output wants the low byte first: 12 34
    // becomes 34 12. The swap is made in the read buffer itself.
    if (run.lpcm && m_pcmOutput)
        for (int32_t i = from; i + 1 < kTsPacketBytes; i += 2)
            std::swap(p[i], p[i + 1]);
    audio->DeliverData(p + from, kTsPacketBytes - from, timed ? &t : nullptr, nullptr, nullptr,
                       std::exchange(run.audioDiscontinuity, false));
}

bool AVCDemultiplexor::WalkChunk(ReadRun& run, BYTE* chunk, int32_t bytes, int32_t firstPacket)
{
    return WalkPackets(chunk, bytes, firstPacket, run.chunkBase, [&](BYTE* p, int64_t position, uint16_t pid) {
        // A stream that has reached its end gets no more packets, while the other one goes on to
        // its own end.
        if (pid == kAvcVideoPid && !run.videoDone)
            WalkVideoPacket(run, p, position);
        else if (pid == kAvcAudioPid && run.audio && !run.audioDone && run.videoStarted)
            WalkAudioPacket(run, p, position);
    });
}

// The last unit has no successor to trigger its camera data, so it is added here, before the
// samples are released. The flags tell EndStreams which pins have already had their end of stream.
void AVCDemultiplexor::EndRun(ReadRun& run, HRESULT error)
{
    AddPendingMeta(run);
    ReleaseMetaSamples();
    EndStreams(run.videoDone, run.audioDone, error);
}

DWORD AVCDemultiplexor::ThreadMain()
{
    if (!Pin(VideoPin) || !m_readBuffer || !m_working || !m_latest)
        return 0;
    ReadRun run;
    const int64_t start = m_startPosition;
    ClearMetaSamples();
    m_picturesSinceI = 0;
    m_latest->listLength = 0;
    OutputPin(VideoPin)->ArmDelimiterSplit();
    run.audio = m_audio.type == AvcAudioAc3 || m_audio.type == AvcAudioLpcm;
    run.lpcm = m_audio.type == AvcAudioLpcm;
    // An empty range reads nothing but still ends the streams, so the filters downstream are not
    // left waiting.
    if (start >= m_stopPosition.load()) {
        EndRun(run, S_OK);
        return 0;
    }
    const int32_t chunk = m_layout.ChunkSize();
    // Rounds down to a whole chunk: with chunks of 49152 bytes a start at 100000 gives 98304.
    m_batchPosition = start / chunk * chunk;
    ReadChunks(
        start, m_readBuffer.get(),
        [&](int32_t bytes, int32_t first, int64_t base) {
            run.chunkBase = base;
            return WalkChunk(run, m_readBuffer.get(), bytes, first);
        },
        [&](HRESULT hr) { EndRun(run, hr); });
    return 0;
}
