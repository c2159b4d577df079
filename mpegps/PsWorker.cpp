// The reader's worker: walks the packs from the start position block by block, keeps the time
// stamps continuous, hands video and audio payloads to their pins and makes one MetaSample307 per
// picture, in display order, for the "Meta" pin.

#include "mpegps/PSDemultiplexor.h"

#include "dshow/base/Errors.h"
#include "mpegps/PSDemuxOutputPin.h"
#include "win32/Kernel.h"

#include <algorithm>
#include <cstring>

// Runs one pass from m_startPosition and returns 0 when it finished or was stopped, 1 after a read
// error. Per-run state is reset first, so the thread can be run again after a seek. Each pack goes
// through PackStep, which feeds the pins; this method handles what spans packs: the lead-in, the
// block reads, the last group and the ends of stream.
DWORD PSDemultiplexor::ThreadMain()
{
    int64_t start = m_startPosition;
    const int64_t stop = m_stopPosition;
    const double rate = m_rate;
    m_workerStart = start;
    // A copy for the whole run: SampleTime counts from this frame, so a later change of
    // m_frameIndex cannot shift the times halfway.
    m_workerFrameIndex = m_frameIndex;
    m_continuityOffset = 0;
    m_havePreviousAnchor = false;
    m_group = Group{};
    m_videoStarted = m_videoEnded = m_audioEnded = m_audioTimed = false;
    const PinIndex pins[] = {VideoPin, AudioPin, MetaPin};
    for (PinIndex i : pins)
        if (Pin(i)->IsConnected())
            Pin(i)->DeliverNewSegment(start, stop, rate);
    // An empty range still gives the connected pins a new segment, followed by the end of stream
    // on all three, without reading the file.
    if (start >= stop) {
        for (PinIndex i : pins)
            Pin(i)->DeliverEndOfStream();
        return 0;
    }
    BYTE* buffer = m_workerBuffer.data();
    bool failed = false;
    // GetLastError is read before anything else is called, since another call could replace the
    // code; without a code the event carries E_FAIL.
    auto fail = [&] {
        const DWORD error = GetLastError();
        // The error goes first: the ends of stream it sends would otherwise let a renderer report
        // the run complete before it.
        NotifyEvent(EC_ERRORABORT, error ? HRESULT_FROM_WIN32(error) : E_FAIL, 0);
        EndAllStreams();
        return DWORD(1);
    };

    // A camera record among the three packs before the start reaches the first pictures.
    const int64_t startPack = start / kPsPackSize * kPsPackSize;
    const int64_t before = std::max<int64_t>(0, startPack - 3 * kPsPackSize);
    const int32_t got = ReadAt(before, buffer, 3 * kPsPackSize, &failed);
    if (failed)
        return fail();
    if (got <= 0)
        return 0;
    // The search runs forward, so the earliest record of the three packs becomes the new start and
    // the main loop reads that pack again. With a start of 0 nothing lies before it and the loop
    // ends at once.
    for (int32_t at = 0; at + kPsPackSize <= got && before + at < start; at += kPsPackSize) {
        if (IsAriDataPack(buffer + at, kPsPackSize)) {
            start = before + at;
            break;
        }
    }

    int64_t block = start / kPsBlockSize * kPsBlockSize;
    // Offset of the start pack inside its block. It applies to the first block alone and is set to
    // 0 after it.
    int32_t first = int32_t(start - block) / kPsPackSize * kPsPackSize;
    // Clears the header fields left by an earlier run; bytes after the header stay until a record
    // overwrites them.
    std::memset(m_meta.bytes, 0, MetaField::Header);
    m_recordEmitted = false;
    for (;;) {
        m_blockPosition = block;
        const int32_t length = ReadAt(block, buffer, kPsBlockSize, &failed);
        if (failed)
            return fail();
        // Ending before the size it had when loaded, the file was cut while being read: its end is
        // not the recording's.
        if (length < kPsBlockSize && block + length < m_fileSize) {
            SetLastError(ERROR_HANDLE_EOF);
            return fail();
        }
        if (length <= 0)
            break;   // the file ended before the stop position
        // The last argument is the number of block bytes behind this pack, which lets
        // FindPictureType look past the pack's end. It is 0 for the last pack of a block and
        // negative for a partial one.
        for (int32_t at = first; at < length; at += kPsPackSize) {
            if (PackStep(buffer + at, std::min(kPsPackSize, length - at), block + at, length - at - kPsPackSize) ==
                PackResult::Stopped) {
                // A stop drops what the pins still hold and sends no end of stream.
                for (PinIndex i : pins)
                    Pin(i)->ReleasePendingSamples();
                return 0;
            }
        }
        first = 0;
        block += length;
        m_blockPosition = block;
        // The stop position is read afresh, so it may move during the run. It is checked between
        // blocks; inside a block VideoPacket ends the video at the first picture at or past it.
        if (block >= m_stopPosition.load())
            break;
    }
    // A group is normally sent when the next anchor or record arrives. The last one has no
    // successor, so it is sent here, unless a record has already done so.
    if (!m_recordEmitted)
        EmitGroup(block);
    EndAllStreams();
    return 0;
}

// The flags keep a stream that ended at its own stop point from being ended twice. The metadata
// stream has no such flag, because in a run that reads packs it ends here alone, after the last
// group.
void PSDemultiplexor::EndAllStreams()
{
    if (!m_videoEnded)
        Pin(VideoPin)->DeliverEndOfStream();
    if (!m_audioEnded)
        Pin(AudioPin)->DeliverEndOfStream();
    Pin(MetaPin)->DeliverEndOfStream();
    m_videoEnded = m_audioEnded = true;
}

// Converts 90 kHz ticks to 100 ns units, counted from the start frame: 3003 ticks become 333666.
// With a frame index of 3, the picture three frames after m_gopIPts gets time 0 and earlier ones
// come out negative.
REFERENCE_TIME PSDemultiplexor::SampleTime(int64_t correctedPts) const
{
    return (correctedPts - m_workerFrameIndex * m_video.frameTicks - m_gopIPts) * 1000 / 9;
}

PSDemultiplexor::PackResult PSDemultiplexor::PackStep(BYTE* pack, int32_t available, int64_t position,
                                                      int32_t followingBytes)
{
    // The stop request is checked once per pack, so a stop does not wait for the rest of the
    // block.
    if (StopRequested())
        return PackResult::Stopped;
    PsPesPacket pes;
    if (!FindPesPacket(pack, available, &pes))
        return PackResult::Continue;
    switch (pes.streamId) {
    case kPsVideoStream: VideoPacket(pack, pes, position, followingBytes); break;
    case kPsPrivateStream1: PrivatePacket(pack, pes, position); break;
    case kPsMpegAudioStream: MpegAudioPacket(pack, pes, position); break;
    default: break;
    }
    return PackResult::Continue;
}

// Rewrites the stamps inside the pack itself, so the file's own values are gone afterwards. A
// caller that needs the original time must read it before, as VideoPacket does, or subtract
// m_continuityOffset, as AudioTime does.
void PSDemultiplexor::ApplyContinuity(BYTE* pack, const PsPesPacket& pes)
{
    if (m_continuityOffset == 0)
        return;
    BYTE* header = pack + pes.start;
    if (pes.HasPts())
        WritePesTimestamp(header + kPesPtsOffset, ReadPesTimestamp(header + kPesPtsOffset) + m_continuityOffset);
    if (pes.ptsDtsFlags == 3)
        WritePesTimestamp(header + kPesDtsOffset, ReadPesTimestamp(header + kPesDtsOffset) + m_continuityOffset);
}

void PSDemultiplexor::VideoPacket(BYTE* pack, const PsPesPacket& pes, int64_t position, int32_t followingBytes)
{
    if (m_videoEnded)
        return;
    const int64_t ticks = m_video.frameTicks;
    const int64_t streamPts = pes.HasPts() ? ReadPesTimestamp(pack + pes.start + kPesPtsOffset) : 0;
    if (pes.ptsDtsFlags == 3) {
        // An anchor more than three frames away from the one before is pulled to three frames after it.
        const int64_t anchorTime = streamPts + m_continuityOffset;
        // With 3003 ticks per frame and the previous anchor at 90000, an anchor at 500000 changes
        // the offset by -400991 and lands on 99009. A distance of exactly three frames passes
        // unchanged. The offset then stays for later packets, audio included.
        if (m_havePreviousAnchor && std::abs(anchorTime - m_previousAnchorTime) > 3 * ticks)
            m_continuityOffset += m_previousAnchorTime + 3 * ticks - anchorTime;
    }
    ApplyContinuity(pack, pes);
    const int64_t correctedPts = streamPts + m_continuityOffset;
    if (pes.ptsDtsFlags == 3) {
        m_previousAnchorTime = correctedPts;
        m_havePreviousAnchor = true;
    }

    BYTE* payload = pack + pes.payload;
    const LONG length = pes.payloadLength;
    int32_t type = 0;
    // No picture starts here, so the packet continues an earlier one and goes out without a time.
    // This comes before the stop check, so the last picture is still delivered whole when it runs
    // past the stop position.
    if (!FindPictureType(pack, pes.end, position, &type, pack + kPsPackSize, followingBytes)) {
        if (m_videoStarted)
            Pin(VideoPin)->DeliverPayload(payload, length, nullptr, false);
        return;
    }
    // The group still open is left for a following record or for the end of ThreadMain.
    if (position >= m_stopPosition.load()) {
        m_videoEnded = true;
        Pin(VideoPin)->DeliverEndOfStream();
        return;
    }
    if (type == 1 || type == 2) {
        // Only now is the number of B pictures in the previous group known. If a record came in
        // between, PrivatePacket has already sent that group, and sending it again would repeat
        // its pictures.
        if (!m_recordEmitted)
            EmitGroup(position);
        m_recordEmitted = false;
        Group next;
        if (pes.HasPts()) {
            next.correctedPts = correctedPts;
            next.streamPts = streamPts;
        } else {
            // The length of the new group is not known yet, so the previous group's count stands
            // in: after three pictures at 90000 the estimate is 99009.
            next.correctedPts = m_group.correctedPts + m_group.count * ticks;
            next.streamPts = m_group.streamPts + m_group.count * ticks;
            // The next anchor's jump is measured from this one: measured from the anchor before,
            // it would be pulled back over this one's pictures and two pictures would share a time.
            if (m_havePreviousAnchor)
                m_previousAnchorTime = next.correctedPts;
        }
        next.position = position;
        next.type = type;
        next.count = 1;
        m_group = next;
    } else {
        ++m_group.count;
    }
    bool discontinuity = false;
    if (type == 1) {
        if (length >= 4 && payload[0] == 0 && payload[1] == 0 && payload[2] == 1 && payload[3] == 0xB3)
            PromoteWidescreen(payload, pes.end - pes.payload);
        if (!m_videoStarted) {
            m_videoStarted = true;
            discontinuity = true;
        }
    }
    if (!m_videoStarted)
        return;
    const REFERENCE_TIME time = SampleTime(correctedPts);
    Pin(VideoPin)->DeliverPayload(payload, length, pes.HasPts() ? &time : nullptr, discontinuity);
}

// Expects ApplyContinuity to have run on the pack. Returns false when audio has ended, after
// sending the end of stream; true with *timed false means that the packet has no usable time.
bool PSDemultiplexor::AudioTime(const BYTE* pack, const PsPesPacket& pes, int64_t position, bool* timed,
                                REFERENCE_TIME* time, bool negativeAllowed)
{
    *timed = false;
    if (!pes.HasPts())
        return true;
    const int64_t streamPts = ReadPesTimestamp(pack + pes.start + kPesPtsOffset) - m_continuityOffset;
    // Both the place in the file and the stream's own time must have reached their limits, so
    // audio stored behind the stop position but heard before the stop time is still delivered.
    if (position >= m_audioStopPosition.load() && streamPts >= m_stopTime.load()) {
        m_audioEnded = true;
        Pin(AudioPin)->DeliverEndOfStream();
        return false;
    }
    if (streamPts < m_gopIPts)
        return true;
    *time = SampleTime(streamPts + m_continuityOffset);
    *timed = negativeAllowed || *time >= 0;
    return true;
}

void PSDemultiplexor::PrivatePacket(BYTE* pack, const PsPesPacket& pes, int64_t position)
{
    ApplyContinuity(pack, pes);
    if (pes.payloadLength <= 0)
        return;
    const BYTE* payload = pack + pes.payload;
    if (const BYTE* record = AriRecordOf(pack, pes)) {
        // Goes before the copy: the pictures collected so far are sent with the record that m_meta
        // held until now, and the new one applies to those after it.
        EmitGroup(position + kPsPackSize);
        std::memcpy(m_meta.bytes + MetaField::Header, record, kAriRecordSize);
        m_meta.Set<int32_t>(MetaField::RecordLength, kAriRecordSize);
        m_meta.Set<int64_t>(MetaField::RecordPosition, position);
        m_recordEmitted = true;
        return;
    }
    const BYTE sub = payload[0];
    const bool ac3 = sub == kPsAc3SubStream && m_audio.kind == PsAudioAc3;
    const bool lpcm = sub == kPsLpcmSubStream && m_audio.kind == PsAudioLpcm;
    if ((!ac3 && !lpcm) || m_audioEnded)
        return;
    // AC-3 frames run on across packets: everything after the four-byte private header is audio
    // (the first-access-unit pointer only tells where the first frame starts).
    const int32_t skip = ac3 ? 4 : m_audio.headerSkip;
    if (pes.payloadLength <= skip)
        return;
    const BYTE* data = payload + skip;
    LONG length = pes.payloadLength - skip;
    bool timed = false;
    REFERENCE_TIME time = 0;
    if (!AudioTime(pack, pes, position, &timed, &time, false))
        return;
    bool discontinuity = false;
    // Audio starts with a packet that has a time. For AC-3 the data is also cut to the first 0B 77
    // sync word, so that a decoder begins on a frame; a packet without one is dropped and the next
    // is tried.
    if (!m_audioTimed) {
        if (!timed)
            return;
        if (ac3) {
            const BYTE* sync = nullptr;
            for (LONG i = 0; i + 1 < length && !sync; ++i)
                if (data[i] == 0x0B && data[i + 1] == 0x77)
                    sync = data + i;
            if (!sync)
                return;
            length -= LONG(sync - data);
            data = sync;
        }
        discontinuity = true;
        m_audioTimed = true;
    }
    Pin(AudioPin)->DeliverPayload(data, length, timed ? &time : nullptr, discontinuity);
}

void PSDemultiplexor::MpegAudioPacket(BYTE* pack, const PsPesPacket& pes, int64_t position)
{
    if (m_audioEnded || m_audio.kind != PsAudioMpeg)
        return;
    ApplyContinuity(pack, pes);
    bool timed = false;
    REFERENCE_TIME time = 0;
    // Unlike the private streams, MPEG audio may start with a time before 0.
    if (!AudioTime(pack, pes, position, &timed, &time, true))
        return;
    bool discontinuity = false;
    if (!m_audioTimed) {
        if (!timed)
            return;
        discontinuity = true;
        m_audioTimed = true;
    }
    Pin(AudioPin)->DeliverPayload(pack + pes.payload, pes.payloadLength, timed ? &time : nullptr, discontinuity);
}

// Sends the group as n samples in display order: the B pictures first, the anchor last, although
// the anchor comes first in the file. With n = 3 and an anchor at 99009 the times are 93003, 96006
// and 99009, before SampleTime converts them.
void PSDemultiplexor::EmitGroup(int64_t endPosition)
{
    const int32_t n = m_group.count;
    if (n < 1)
        return;
    const int64_t ticks = m_video.frameTicks;
    int64_t t = std::max<int64_t>(0, m_group.correctedPts - int64_t(n - 1) * ticks);
    int64_t r = std::max<int64_t>(0, m_group.streamPts - int64_t(n - 1) * ticks);
    m_meta.Set<int32_t>(MetaField::FrameRateCode, m_video.frameRateCode);
    const uint64_t anchor = uint64_t(m_group.position);
    const uint64_t span = uint64_t(endPosition) - anchor;
    for (int32_t k = 0; k < n; ++k) {
        const int32_t type = k < n - 1 ? 3 : m_group.type;
        if (type == 1)
            m_pictureCounter = 0;
        const REFERENCE_TIME time = SampleTime(t);
        // Spreads the pictures evenly over a stretch before the anchor that is as long as the
        // group: with an anchor at 1000000, a span of 300000 and n = 3 the positions are 800000,
        // 900000 and 1000000. The values are unsigned, hence the test against the anchor before
        // subtracting.
        const uint64_t back = span * uint64_t(n - 1 - k) / uint64_t(n);
        const int64_t position = back > anchor ? 0 : int64_t(anchor - back);
        m_meta.Set<int64_t>(MetaField::StreamPts, r);
        m_meta.Set<int64_t>(MetaField::Position, position);
        m_meta.Set<int32_t>(MetaField::Block, int32_t(position / kPsBlockSize));
        m_meta.Set<int32_t>(MetaField::SinceI, m_pictureCounter);
        m_meta.Set<int32_t>(MetaField::PictureType, type);
        Pin(MetaPin)->DeliverPayload(m_meta.bytes, m_meta.Length(), &time, false);
        t += ticks;
        r += ticks;
        ++m_pictureCounter;
    }
}
