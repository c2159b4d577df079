// The AVCHD metadata export: opening the clip and learning its facts, the recording-date sources,
// and the packet walk that collects each video access unit's first packets.

#include "avchd/AVCMetaExport.h"

#include "avchd/AvcDemultiplexor.h"
#include "avchd/AvcMdpmWalk.h"
#include "core/base/FileHelpers.h"
#include "core/camera/AvcDateSource.h"
#include "core/camera/H264Parser.h"
#include "core/export/ExportTexts.h"
#include "core/export/ScopedCLocale.h"
#include "core/export/MetaCsvLayout.h"
#include "core/text/TimeCode.h"
#include "core/ts/TsPacket.h"
#include "win32/Kernel.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <new>

namespace {

constexpr int64_t kSmallestClip = 94000;
constexpr DWORD kReadBufferBytes = 1048476;
constexpr DWORD kFirstReadBytes = 376000;
constexpr int32_t kLargestPacket = 200;
// A unit is given up to this many packets, counted from its start; later packets of the same
// picture are passed over.
constexpr int32_t kUnitPackets = 14;
// Units wait for the next reference picture; a stream without delimiters must not make them wait
// for ever.
constexpr size_t kPendingLimit = 512;

// The line period of shutter values (standard and high definition) by the FrameRateType.
double LinePeriod(int32_t rateType, bool sd)
{
    switch (rateType) {
    case 1:
    case 2: return sd ? 0.000064 : 0.00003542;
    case 5:
    case 6: return sd ? 0.000032 : 0.0000178;
    case 7:
    case 8: return sd ? 0.000031746 : 0.000014773;
    default: return sd ? 0.000063492 : 0.000029546;
    }
}

// The highest frame number of a time code at the FrameRateType.
int32_t HighestFrame(int32_t rateType)
{
    // Indexed by the rate type, 0 to 8; a type outside the table counts as 29. SetRateFacts adds 1
    // to get the time code's frames per second, so 29 gives 30.
    static const int32_t highest[] = {29, 23, 24, 29, 29, 47, 49, 59, 59};
    return rateType >= 0 && rateType <= 8 ? highest[rateType] : 29;
}

template <class T>
bool Allocate(std::vector<T>& buffer, size_t size)
{
    // Turns a failed allocation into a false return, so that Open can report it as an export
    // error. On success the buffer has the new size and is filled with zeros.
    try {
        buffer.assign(size, T{});
    } catch (const std::bad_alloc&) {
        return false;
    }
    return true;
}

} // namespace

CAVCMetaExport::CAVCMetaExport()
{
    dateSource = DateSourceAutomatic;
    // The texts keep a pointer to this object, so a copied or moved exporter would leave them
    // pointing at the old one.
    m_texts.settings = this;
    m_tags.Clear();
}

CAVCMetaExport::~CAVCMetaExport()
{
    // The worker reads through m_clip, so it has to be stopped before the handle is closed.
    StopWorker();
    CloseClip();
}

void CAVCMetaExport::CloseClip()
{
    if (m_clip)
        CloseHandle(m_clip);
    m_clip = nullptr;
}

bool CAVCMetaExport::Read(BYTE* buffer, DWORD count, DWORD* got) { return ReadInput(m_clip, -1, buffer, count, got); }

bool CAVCMetaExport::Seek(int64_t position)
{
    LARGE_INTEGER at;
    at.QuadPart = position;
    return SetFilePointerEx(m_clip, at, nullptr, FILE_BEGIN) != FALSE;
}

// Opens the clip and learns its packet layout, frame rate, length and date source; Walk relies on
// all of these. Each check after OpenInput ends through fail, which closes the clip again.
bool CAVCMetaExport::Open(const char* path)
{
    const ScopedCLocale numbers;
    CloseClip();
    ClearError();
    // The error code is an argument, so GetLastError is read before CloseClip runs and could
    // change it.
    auto fail = [&](int32_t kind, DWORD error = 0) {
        CloseClip();
        return Fail(kind, error);
    };
    if (!OpenInput(path, &m_clip, &m_fileSize))
        return false;
    if (m_fileSize < kSmallestClip)
        return fail(ExportErrorFormat);
    // ReadFirstPts, FindFirstGop and Walk later read whole chunks into this buffer, so a chunk
    // must fit in it.
    if (!Allocate(m_read, kReadBufferBytes))
        return fail(ExportErrorMemory);
    DWORD got = 0;
    if (!Read(m_read.data(), kReadBufferBytes, &got))
        return fail(ExportErrorRead, GetLastError());
    if (got < kFirstReadBytes)
        return fail(ExportErrorFormat);
    if (!ProbeTsPacketLayout(m_read.data(), got, &m_layout) || m_layout.packetSize > kLargestPacket)
        return fail(ExportErrorFormat);
    AvcStreamProbe probe;
    if (!ProbeAvcStream(m_clip, &probe))
        return fail(ExportErrorFormat);
    m_rateNum = probe.frameRateNum;
    // The factor stretches the frame duration; values below 1 count as 1, so the denominator is
    // not wiped out.
    m_rateDen = int64_t(probe.frameRateDen) * std::max(1, probe.frameRateFactor);
    m_height = probe.height;
    m_durationMs = probe.durationMs;
    m_hasCameraMetadata = probe.dateFound;
    // 0x7FFFFFFF marks an unknown zone. Known ones are in minutes: 540 becomes 32400 seconds.
    m_zoneKnown = probe.timeZone != 0x7FFFFFFF;
    m_zoneSeconds = m_zoneKnown ? probe.timeZone * 60 : 0;
    // The rate and height must be set before this call, and the duration and metadata flag before
    // ResolveDateSource.
    SetRateFacts();
    ResolveDateSource(path);
    if (!Seek(m_layout.leadingOffset))
        return fail(ExportErrorRead, GetLastError());
    if (!Allocate(m_unit, size_t(m_layout.packetSize) * kUnitPackets))
        return fail(ExportErrorMemory);
    m_totalPackets = (m_fileSize - m_layout.leadingOffset) / m_layout.packetSize;
    return true;
}

void CAVCMetaExport::SetRateFacts()
{
    // A stream without timing information would divide by zero: it counts as 29.97.
    if (m_rateNum <= 0 || m_rateDen <= 0) {
        m_rateNum = 30000;
        m_rateDen = 1001;
    }
    const int64_t duration = FrameDuration100ns(m_rateNum, m_rateDen);
    // One frame in 90 kHz ticks: 1001 * 90000 / 30000 = 3003. At 24000/1001 the result of 3753.75
    // is rounded to 3754.
    m_frameTicks = std::max<int64_t>(1, std::llround(double(m_rateDen) * 90000.0 / double(m_rateNum)));
    // The durations of 29.97 and 59.94 frames per second are not whole numbers of 100 ns, so the
    // neighbouring values are accepted as well.
    m_dropFrame = duration == 333666 || duration == 333667 || (duration >= 166832 && duration <= 166834);
    m_texts.dropFrame = m_dropFrame;
    // 400000 and 200000 are the durations at 25 and 50 frames per second.
    m_texts.shutterSeries = duration == 400000 || duration == 200000 ? 2 : 4;
    m_rateType = FrameRateTypeOfDuration(duration, FrameRate2997Drop);
    // Below 701 lines the standard-definition line period is used: 576 falls under it, 720 does
    // not.
    m_texts.linePeriod = LinePeriod(m_rateType, m_height < 701);
    m_timeCodeRate = HighestFrame(m_rateType) + 1;
}

// The leading colons are needed, because the member's own name hides the free function.
bool CAVCMetaExport::FindPlaylistDate(const char* path) { return ::FindPlaylistDate(path, &m_baseTime, &m_playlistPath); }

bool CAVCMetaExport::UseFileCreationTime(const char* path) { return ReadClipCreationTime(path, &m_baseTime); }

bool CAVCMetaExport::UseFileWriteTime(const char* path)
{
    int64_t t = 0;
    if (!ReadClipLastWriteTime(path, &t))
        return false;
    // Milliseconds times 10000 are 100 ns units: a clip of 60000 ms moves the base back by
    // 600000000.
    m_baseTime = subtractDuration ? t - m_durationMs * 10000 : t;
    return true;
}

// Checks the mode asked for and writes back the one in force, or DateSourceNone when it cannot be
// met. Since the request is overwritten, dateSource must be set again before another Open if a
// different choice is wanted. The methods called here also fill m_baseTime.
void CAVCMetaExport::ResolveDateSource(const char* path)
{
    bool valid = false;
    int32_t mode = dateSource;
    switch (mode) {
    case DateSourceEmbedded: valid = m_hasCameraMetadata; break;
    case DateSourcePlaylist: valid = FindPlaylistDate(path); break;
    case DateSourceCreation: valid = UseFileCreationTime(path); break;
    case DateSourceLastWrite: valid = UseFileWriteTime(path); break;
    // Automatic stops at the playlist; the file times are used when asked for by name.
    case DateSourceAutomatic:
        if (m_hasCameraMetadata) {
            mode = DateSourceEmbedded;
            valid = true;
        } else if (FindPlaylistDate(path)) {
            mode = DateSourcePlaylist;
            valid = true;
        }
        break;
    default: break;
    }
    dateSource = valid ? mode : int32_t(DateSourceNone);
}

// Reports in units of 256 packets, counted from the start of the range. With 192-byte packets and
// a start of 1920000, the first packet is 10000, so a counter of 12560 gives 2560 / 256 = 10.
int64_t CAVCMetaExport::GetProgress() const
{
    // Relaxed order is enough, as the counter is read alone and guards no other data.
    const int64_t counter = m_packetCounter.load(std::memory_order_relaxed);
    if (range.startPosition <= 0)
        return counter / 256;
    const int64_t v = (counter - range.startPosition / m_layout.packetSize) / 256;
    // Before Walk has set the counter to the first packet, the difference is negative and is shown
    // as 0.
    return std::clamp<int64_t>(v, 0, m_totalPackets / 256);
}

// Looks for the first video PTS in the first chunk. Finding none is not an error: the method still
// returns true and m_haveFirstPts is not set.
bool CAVCMetaExport::ReadFirstPts()
{
    if (!Seek(m_layout.leadingOffset))
        return Fail(ExportErrorRead, GetLastError());
    DWORD got = 0;
    if (!Read(m_read.data(), DWORD(m_layout.ChunkSize()), &got))
        return Fail(ExportErrorRead, GetLastError());
    // Starts behind the packet's extra header and checks for a whole transport packet, so a
    // cut-off one at the end is not read.
    for (DWORD at = DWORD(m_layout.headerSkip); at + kTsPacketBytes <= got; at += DWORD(m_layout.packetSize)) {
        const BYTE* p = m_read.data() + at;
        TsPesHeader pes;
        if (p[0] == 0x47 && TsPid(p) == kAvcVideoPid && TsPayloadUnitStart(p) &&
            ParseTsPesHeader(p, TsPayloadOffset(p), &pes) && pes.hasPts) {
            m_firstPts = pes.pts;
            m_haveFirstPts = true;
            break;
        }
    }
    return true;
}

// Finds where the first GOP starts, within kAvcScanChunks chunks. Without one m_firstGop stays -1,
// which turns off the filter in EndUnit, and the result is still true.
bool CAVCMetaExport::FindFirstGop()
{
    m_firstGop = -1;
    m_inFirstGop = false;
    if (!Seek(m_layout.leadingOffset))
        return Fail(ExportErrorRead, GetLastError());
    const DWORD chunk = DWORD(m_layout.ChunkSize());
    int64_t counter = 0;
    for (int32_t chunks = 0; chunks < kAvcScanChunks; ++chunks) {
        DWORD got = 0;
        if (!Read(m_read.data(), chunk, &got))
            return Fail(ExportErrorRead, GetLastError());
        for (DWORD at = 0; at + DWORD(m_layout.packetSize) <= got; at += DWORD(m_layout.packetSize), ++counter) {
            const BYTE* p = m_read.data() + at + m_layout.headerSkip;
            if (p[0] == 0x47 && TsPid(p) == kAvcVideoPid && AVCDemultiplexor::IsGopStartPacket(p)) {
                // Counted from the leading offset, as the unit positions in EndUnit are, so the
                // two can be compared directly.
                m_firstGop = counter * m_layout.packetSize;
                return true;
            }
        }
        if (got < chunk)
            break;
    }
    return true;
}

// The clip is closed on success and failure alike, so another export needs a new Open.
bool CAVCMetaExport::Export()
{
    const bool ok = Walk();
    CloseClip();
    return ok;
}

bool CAVCMetaExport::Walk()
{
    if (mode == ExportGpsTrack)
        Write(CGpxTrackWriter::Header());
    else if (mode != ExportSubtitles && writeHeader)
        Write(kMetaCsvHeader);
    if (WriteFailed())
        return false;
    const int32_t size = m_layout.packetSize, skip = m_layout.headerSkip;
    int64_t first = 0;
    // The first PTS is needed when the range starts inside the clip and the date does not come
    // from the camera's own data.
    if (range.startPosition > 0) {
        if (dateSource != DateSourceEmbedded && !ReadFirstPts())
            return false;
        // Rounds down to a whole packet: 1000000 / 192 gives packet 5208.
        first = range.startPosition / size;
    }
    if (!FindFirstGop())
        return false;
    // The searches above moved the file position, so this seek has to follow them.
    if (!Seek(m_layout.leadingOffset + first * size))
        return Fail(ExportErrorRead, GetLastError());
    // The counter stays absolute within the clip, so that unit positions are right for a range
    // that starts later.
    m_packetCounter = first;
    m_tags.Clear();

    const DWORD chunk = DWORD(m_layout.ChunkSize());
    Step step = Step::Go;
    for (bool more = true; more && step == Step::Go;) {
        DWORD got = 0;
        if (!Read(m_read.data(), chunk, &got))
            return Fail(ExportErrorRead, GetLastError());
        // A short read marks the end of the clip; its whole packets are still handled.
        more = got == chunk;
        const int32_t packets = int32_t(got / DWORD(size));
        for (int32_t k = 0; k < packets && step == Step::Go; ++k) {
            if (Cancelled())
                return false;
            const BYTE* p = m_read.data() + size_t(k) * size + skip;
            // A packet without the sync byte ends the export as a format error; no attempt is made
            // to find the next one.
            if (p[0] != 0x47)
                return Fail(ExportErrorFormat);
            const int64_t counter = m_packetCounter.load(std::memory_order_relaxed);
            if (TsPid(p) == kAvcVideoPid)
                step = VideoPacket(p, counter);
            m_packetCounter.store(counter + 1, std::memory_order_relaxed);
        }
    }
    // The last unit has no following start packet to close it, so it is closed here.
    if (step == Step::Go && m_collecting)
        step = EndUnit();
    if (step == Step::Failed)
        return false;
    if (mode == ExportGpsTrack) {
        Write(m_gpx.End());
    } else {
        // Units still waiting are flushed when the clip ran out. In these modes a range end comes
        // out of Flush itself, so it is not called again.
        if (step == Step::Go)
            step = Flush();
        if (step == Step::Failed)
            return false;
        // The last cue is written whether the clip or the range ended.
        if (mode == ExportSubtitles)
            Write(m_cues.Close(FrameMilliseconds(m_framesWritten, m_rateNum, m_rateDen)));
    }
    return !WriteFailed();
}

// Gathers the payload of one access unit. A start packet closes the unit before it and opens a new
// one; the unit is also closed once it has kUnitPackets packets, after which packets are ignored
// until the next start.
CAVCMetaExport::Step CAVCMetaExport::VideoPacket(const BYTE* p, int64_t counter)
{
    const int32_t at = TsPayloadOffset(p);
    if (TsPayloadUnitStart(p)) {
        if (m_collecting) {
            const Step s = EndUnit();
            // After a range end or failure the new unit is not begun.
            if (s != Step::Go)
                return s;
        }
        TsPesHeader pes;
        // A damaged header: the unit is passed over.
        if (!ParseTsPesHeader(p, at, &pes))
            return Step::Go;
        m_collecting = true;
        m_unitCounter = counter;
        m_unitHasPts = pes.hasPts;
        m_unitPts = pes.pts;
        m_unitBytes = 0;
        m_unitPackets = 0;
        AppendPayload(p + pes.esOffset, kTsPacketBytes - pes.esOffset);
    } else if (m_collecting && at >= 0) {
        AppendPayload(p + at, kTsPacketBytes - at);
    }
    // EndUnit clears m_collecting, so a unit closed here is not closed again by the next start
    // packet.
    return m_collecting && m_unitPackets >= kUnitPackets ? EndUnit() : Step::Go;
}

void CAVCMetaExport::AppendPayload(const BYTE* data, int32_t bytes)
{
    const int32_t room = int32_t(m_unit.size()) - m_unitBytes;
    // Limits the copy to the room left. With 188-byte packets the buffer has 14 * 188 = 2632
    // bytes, and 14 payloads of at most 184 bytes need 2576. The packet is counted even if nothing
    // was copied.
    const int32_t n = std::clamp(bytes, 0, room);
    std::memcpy(m_unit.data() + m_unitBytes, data, size_t(n));
    m_unitBytes += n;
    ++m_unitPackets;
}

// Reads the camera data and type of the collected unit, gives it a display time and applies the
// first-GOP filter. A GPS track is written at once in stream order; for the other modes the unit
// joins m_pending.
CAVCMetaExport::Step CAVCMetaExport::EndUnit()
{
    m_collecting = false;
    AvcUnitCamera unit;
    WalkAvcUnitCamera(m_unit.data(), m_unitBytes, &unit);
    // An unknown type becomes 255, so it counts neither as the start of a GOP nor as a reference
    // picture.
    const int32_t type = unit.pictureType < 0 ? 255 : unit.pictureType;
    bool gps = false;
    if (unit.HasList()) {
        // Tags carry over from unit to unit, because a list may hold just some of them. An intra
        // picture with a list of its own starts afresh.
        if (type == 0)
            m_tags.Clear();
        const BYTE* list = unit.List();
        // The count byte is not relied on alone: entries take 5 bytes after it, so a list of 51
        // bytes yields at most 10, even if the count says 12.
        const int32_t count = std::min<int32_t>(list[0], (unit.listLength - 1) / 5);
        for (int32_t i = 0; i < count; ++i) {
            const BYTE* e = list + 1 + 5 * i;
            if (e[0] == 0xFF)
                continue;
            std::memcpy(&m_tags.entries[e[0]], e, sizeof(MetaTagEntry));
            gps = gps || e[0] == 0xB0;
        }
    }
    const int64_t position = m_unitCounter * m_layout.packetSize;
    int64_t key;
    // A PTS wraps round at 33 bits, so it is unwrapped against the previous key. Without a PTS the
    // unit is placed one frame later: 180000 becomes 183003 at 3003 ticks. A first unit without
    // one gets 0.
    if (m_unitHasPts)
        key = m_haveKey ? UnwrapTimestamp(m_unitPts, m_lastKey) : m_unitPts;
    else
        key = m_haveKey ? m_lastKey + m_frameTicks : 0;
    // Stored before the filters below, so that units they drop still carry the timeline on.
    m_lastKey = key;
    m_haveKey = true;
    // Only the frames the player shows: from the first GOP start on, which reads as the
    // demultiplexer does whether its leading pictures are frames.
    int64_t gopPosition = type == 0 ? position : -1;
    if (m_firstGop >= 0) {
        if (position < m_firstGop)
            return Step::Go;
        // A walk that starts behind the first GOP does not meet this position, so m_inFirstGop
        // stays false and no picture is taken for a leading one.
        if (position == m_firstGop) {
            m_firstGopKey = key;
            m_inFirstGop = true;
            // NAL unit type 5 is an IDR slice, which no later picture may reach behind for
            // reference.
            m_firstGopIdr = AvcFirstSliceType(m_unit.data(), size_t(m_unitBytes)) == 5;
        } else if (m_inFirstGop && type == 0) {
            m_inFirstGop = false;
        } else if (m_inFirstGop && key < m_firstGopKey) {
            // Pictures shown before the first GOP's own picture are dropped when it is not an IDR,
            // since they may refer to pictures before the clip. After an IDR they are kept and
            // given that GOP's position.
            if (!m_firstGopIdr)
                return Step::Go;
            gopPosition = m_firstGop;
        }
    }
    if (mode == ExportGpsTrack) {
        if (!gps)
            return Step::Go;
        if (range.startPosition >= 0) {
            if (position < range.startPosition)
                return Step::Go;
            // The end is inclusive: a unit exactly at endPosition is still written.
            if (position > range.endPosition)
                return Step::RangeEnd;
        }
        ParseGpsFix();
        WriteGpxPoint();
        // Replaced after the point is written, so that until then it holds the fix before this
        // one.
        m_previousFix = m_fix;
        return WriteFailed() ? Step::Failed : Step::Go;
    }
    // Types 0 and 1 are the pictures that others wait for. With units arriving as I, P, B, B, P,
    // the first P flushes the I, and the second P flushes the first P together with both B units.
    if (type == 0 || type == 1 || m_pending.size() >= kPendingLimit) {
        const Step s = Flush();
        if (s != Step::Go)
            return s;
    }
    // The first unit with a given display time wins; another with the same key changes nothing.
    const auto [it, added] = m_pending.try_emplace(key);
    if (added) {
        it->second.gopPosition = gopPosition;
        // The tags are copied because m_tags goes on changing while this unit waits.
        it->second.tags = m_tags;
    }
    return Step::Go;
}
