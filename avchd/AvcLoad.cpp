// Loading an AVCHD clip: the packet layout, the first access units, the sequence header, the last
// GOP, and the media types of the pins.

#include "avchd/AvcDemultiplexor.h"

#include "avchd/AvcSpsTiming.h"
#include "core/base/FileHelpers.h"
#include "core/camera/H264Parser.h"
#include "core/text/Printf.h"
#include "core/text/StatusText.h"
#include "core/ts/TsPacket.h"
#include "win32/Kernel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <new>

namespace {

// Twelve packets carry at most 12 * 184 = 2208 payload bytes, so the packet limit is reached
// before this buffer is full.
constexpr int32_t kSequenceBufferBytes = 2444;
constexpr int kSequencePackets = 12;

// The start code at p (3 or 4 bytes) and the NAL header after it; 0 when there is none.
int32_t StartCodeLength(const BYTE* p, const BYTE* end)
{
    if (end - p >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 1)
        return 3;
    if (end - p >= 5 && p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1)
        return 4;
    return 0;
}

// Returns the first zero of the next start code, or end. A four-byte code is matched at its extra
// zero, so that zero goes with the code and not with the unit before it.
const BYTE* NextStartCode(const BYTE* p, const BYTE* end)
{
    for (; end - p >= 3; ++p)
        if (p[0] == 0 && p[1] == 0 && (p[2] == 1 || (end - p >= 4 && p[2] == 0 && p[3] == 1)))
            return p;
    return end;
}

} // namespace

std::string AvcLoadFailureText(int32_t reason)
{
    static constexpr ReasonWords kWords[] = {
        {AvcCannotOpen, kReasonCannotOpen},
        {AvcTooShort, "The file is shorter than 49,152 bytes, too short to hold an AVCHD recording: it may have been "
                      "cut off."},
        {AvcNoPacketLayout, "No transport-stream packets were found at the start of the file."},
        {AvcSeekFailed, "The file could not be read from its first packet."},
        {AvcNoReadBuffer, kReasonNoMemory},
        {AvcNoIndexBuffer, kReasonNoMemory},
        {AvcNoGopStart, "The file has no H.264 picture that starts a group of pictures (an I picture after an access "
                        "unit delimiter on the video stream, PID 0x1011), so there is nothing to play from."},
        {AvcNoSequenceHeader, "The file's H.264 video has no sequence and picture parameter sets, so its picture size "
                              "and frame rate are unknown."},
        {AvcNoMetaBuffer, kReasonNoMemory},
        {AvcNoLatestMetaBuffer, kReasonNoMemory},
        {AvcNoLastGop, kReasonNoLastGop},
    };
    return TextWithReason(Printf("Could not load AVC file (reason %d)", reason), reason, kWords);
}

AVCDemultiplexor::AVCDemultiplexor() : TsDemultiplexor("AVCDemultiplexor", CLSID_AVCDemultiplexor) {}

AVCDemultiplexor::~AVCDemultiplexor()
{
    StopReader();
    ClearMetaSamples();
}

// Does not stop the reader, so the caller must have done that first. Resetting m_file to
// INVALID_HANDLE_VALUE makes a second call harmless.
void AVCDemultiplexor::CloseClip()
{
    if (m_file != INVALID_HANDLE_VALUE)
        CloseHandle(m_file);
    m_file = INVALID_HANDLE_VALUE;
    m_readBuffer.reset();
    m_indexBuffer.reset();
    m_working.reset();
    m_latest.reset();
}

// Returns AvcLoaded or the reason for the failure. The steps build on each other: the packet
// layout sizes the buffers, the scans read through them, and the one-GOP case at the end compares
// the last GOP with the first. From opening the file onwards, each failure closes the clip again
// through fail.
int32_t AVCDemultiplexor::Load(const char* path)
{
    // A reader of an earlier load must not see the buffers change under it.
    StopReader();
    ClearMetaSamples();
    m_sequenceHeader.clear();
    m_working.reset();
    m_latest.reset();
    // The pins are made on the first load and kept for later ones.
    if (!Pin(VideoPin)) {
        HRESULT hr = S_OK;
        SetPins(new AVCDemuxOutputPin(this, &m_filterLock, &hr, "Video"),
                new AVCDemuxOutputPin(this, &m_filterLock, &hr, "Audio"),
                new AVCDemuxOutputPin(this, &m_filterLock, &hr, "Meta"));
    }
    auto fail = [&](int32_t reason) {
        CloseClip();
        return reason;
    };
    if (m_file != INVALID_HANDLE_VALUE)
        CloseHandle(m_file);
    m_path = path ? path : "";
    m_file = CreateFile(m_path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                        FILE_ATTRIBUTE_NORMAL | FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    ForgetFilePosition();
    if (m_file == INVALID_HANDLE_VALUE)
        return fail(AvcCannotOpen);
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(m_file, &size) || size.QuadPart < kAvcSmallestFile)
        return fail(AvcTooShort);
    // Cleared first, so a failed probe cannot leave the layout of an earlier clip behind.
    m_layout = TsPacketLayout{};
    const int32_t chunkSize = ProbePacketSize();
    // The probe moves the file pointer itself, so a position remembered from before no longer
    // holds.
    ForgetFilePosition();
    if (chunkSize == 0)
        return fail(AvcNoPacketLayout);
    // Despite its name this is a length in bytes, from the first packet to the end of the file.
    // ScanLastGop starts from it, and it serves as the stop position below.
    m_duration = size.QuadPart - m_layout.leadingOffset;
    if (SeekFile(m_file, FILE_BEGIN, LONG(uint32_t(m_layout.leadingOffset)), LONG(m_layout.leadingOffset >> 32)) < 0)
        return fail(AvcSeekFailed);
    m_filePosition = m_layout.leadingOffset;
    const size_t chunk = size_t(m_layout.ChunkSize());
    m_readBuffer.reset(new (std::nothrow) BYTE[chunk]);
    if (!m_readBuffer)
        return fail(AvcNoReadBuffer);
    // FindFirstAccessUnits, ReadSequenceHeader and ScanLastGop all read into this buffer, so each
    // overwrites what the one before left there.
    m_indexBuffer.reset(new (std::nothrow) BYTE[chunk]);
    if (!m_indexBuffer)
        return fail(AvcNoIndexBuffer);

    bool video = false, audio = false;
    // The return value is true only when both streams were found, so the two flags are looked at
    // instead: missing video ends the load, missing audio does not.
    FindFirstAccessUnits(&video, &audio);
    if (!video)
        return fail(AvcNoGopStart);
    if (!audio)
        m_audio = AvcAudioFormat{AvcAudioOther};

    m_firstGopIdr = ReadFirstGopIdr();
    m_firstGop = AvcGopScan{};
    const int32_t frames = ScanGop(0, &m_firstGop);
    // A scan that counts no frames still gives a GOP of one, since its first picture is known to
    // exist.
    m_firstGop.frameCount = std::max(1, frames);
    m_firstGopFrames = m_frameSet;
    m_clipFirstPts = m_firstGop.firstPts;
    // The first frame is the first shown: a leading picture after an IDR picture.
    if (m_firstGopIdr && m_firstVideoPts != 0)
        m_firstVideoPts = std::min(m_firstVideoPts, m_clipFirstPts);

    if (!ReadSequenceHeader())
        return fail(AvcNoSequenceHeader);

    m_working.reset(new (std::nothrow) AvcMetaSample{});
    if (!m_working)
        return fail(AvcNoMetaBuffer);
    m_latest.reset(new (std::nothrow) AvcMetaSample{});
    if (!m_latest)
        return fail(AvcNoLatestMetaBuffer);
    // Room for twice the longest run of audio packets, with a run taken as at least six: 192-byte
    // packets give no less than 2 * 192 * 6 = 2304 bytes.
    m_audioBufferBytes = 2 * m_layout.packetSize * std::max(6, m_firstGop.longestAudioRun);

    if (!ScanLastGop())
        return fail(AvcNoLastGop);
    // ScanLastGop leaves leading pictures out of its frame count. When the only GOP starts with an
    // IDR picture they are added back: 15 units with 2 leading count as 12 frames there and 14
    // here.
    if (m_lastGop.position == m_firstGopPosition && m_firstGopIdr) {
        // A clip of one GOP: its leading pictures are its first frames.
        m_lastGop.frameCount += m_lastGop.leadingCount;
        m_lastGop.leadingCount = 0;
        m_lastGop.pts = m_clipFirstPts;
    }

    m_startPosition = m_firstGopPosition;
    // The range runs to the end of the file, and the largest possible PTS means that no time
    // limits it.
    m_stopPosition = m_duration;
    m_stopGopPosition = m_duration;
    m_stopPts = std::numeric_limits<int64_t>::max();
    m_stopFrameIndex = 0;
    m_frameIndex = 0;
    m_frameCount = m_firstGop.frameCount;
    m_leadingCount = m_firstGop.leadingCount;
    m_nextGopPosition = m_firstGop.nextGop;
    // Leading pictures that decode are the first GOP's first frames (ScanGop counts them); those
    // that cannot are not given the times before the I picture, whose slots the outputs would
    // otherwise fill with copies of it.
    m_gopFirstPts = m_clipFirstPts;
    // Comes last, when the picture size, the frame rate and the audio format have all been
    // settled.
    BuildMediaTypes();
    return AvcLoaded;
}

// Returns the chunk size, or 0 when the read falls short or no layout is recognised; m_layout
// changes only on success. Load has already checked that the file holds at least the
// kAvcSmallestFile bytes asked for here.
int32_t AVCDemultiplexor::ProbePacketSize()
{
    std::vector<BYTE> head(static_cast<size_t>(kAvcSmallestFile));
    if (SeekFile(m_file, FILE_BEGIN, 0, 0) != 0 ||
        ReadFileBytes(m_file, head.data(), DWORD(head.size())) != DWORD(head.size()))
        return 0;
    TsPacketLayout layout;
    if (!ProbeTsPacketLayout(head.data(), head.size(), &layout))
        return 0;
    m_layout = layout;
    return layout.ChunkSize();
}

// Tries AC-3 first, then HDMV LPCM, using only the bytes of this one packet. m_audio changes only
// for a usable format; on false, FindFirstAccessUnits goes on to the next audio packet.
bool AVCDemultiplexor::ParseAudioHeader(const BYTE* packet)
{
    TsPesHeader pes;
    if (!TsPayloadUnitStart(packet) || !ParseTsPesHeader(packet, TsPayloadOffset(packet), &pes))
        return false;
    const BYTE* es = packet + pes.esOffset;
    const size_t left = size_t(kTsPacketBytes - pes.esOffset);
    AvcAudioFormat format;
    if (!ParseAc3Header(es, left, &format) && !ParseHdmvLpcmHeader(es, left, &format))
        return false;
    // Clears whatever the AC-3 attempt may have written here before the LPCM header matched.
    if (format.type == AvcAudioLpcm)
        format.ac3FrameBytes = 0;
    // A header that describes nothing a decoder could play is not this clip's audio.
    if (!IsUsableAudio(format))
        return false;
    m_audio = format;
    return true;
}

bool AVCDemultiplexor::FindFirstAccessUnits(bool* videoFound, bool* audioFound)
{
    *videoFound = *audioFound = false;
    m_firstVideoPts = 0;
    m_audio = AvcAudioFormat{};
    const int32_t chunk = m_layout.ChunkSize(), size = m_layout.packetSize;
    BYTE* buffer = m_indexBuffer.get();
    // The scan limit counts from the start of the file until video is found, and from this chunk
    // afterwards, so a late first picture does not use up the search for audio.
    int64_t videoChunk = -1;
    for (int64_t base = 0;; base += chunk) {
        const int32_t got = ReadAt(base, buffer, chunk);
        if (got <= 0)
            break;
        // A packet cut off at the end of the read is ignored.
        for (int32_t at = 0; at + size <= got; at += size) {
            // headerSkip leads past the bytes that precede the sync byte 0x47 in each stored
            // packet.
            const BYTE* p = buffer + at + m_layout.headerSkip;
            if (p[0] != 0x47 || !TsPayloadUnitStart(p))
                continue;
            const uint16_t pid = TsPid(p);
            if (pid == kAvcVideoPid && !*videoFound && IsGopStartPacket(p)) {
                *videoFound = true;
                videoChunk = base;
                m_firstGopPosition = base + at;
                TsPesHeader pes;
                // Without a PTS m_firstVideoPts stays 0, which Load takes as unknown.
                if (ParseTsPesHeader(p, TsPayloadOffset(p), &pes) && pes.hasPts)
                    m_firstVideoPts = pes.pts;
            } else if (pid == kAvcAudioPid && *videoFound && !*audioFound) {
                *audioFound = ParseAudioHeader(p);
            }
            if (*videoFound && *audioFound)
                return true;
        }
        // Neither a file without pictures nor a clip without usable audio is read to its end.
        if (base - (*videoFound ? videoChunk : 0) >= int64_t(kAvcScanChunks) * chunk)
            break;
    }
    return false;
}

// Joins the payloads of the first access unit, from at most twelve packets, and looks at the first
// slice in them. NAL unit type 5 is an IDR slice in H.264.
bool AVCDemultiplexor::ReadFirstGopIdr()
{
    const int32_t size = m_layout.packetSize;
    std::vector<BYTE> packets(size_t(size) * kSequencePackets);
    const int32_t got = ReadAt(m_firstGopPosition, packets.data(), int32_t(packets.size()));
    std::vector<BYTE> unit;
    for (int32_t at = 0; at + size <= got; at += size) {
        const BYTE* p = packets.data() + at + m_layout.headerSkip;
        if (p[0] != 0x47 || TsPid(p) != kAvcVideoPid)
            continue;
        int32_t from = TsPayloadOffset(p);
        if (TsPayloadUnitStart(p)) {
            TsPesHeader pes;
            // A second unit start means the first access unit is complete; a first one whose PES
            // header cannot be parsed leaves the unit empty.
            if (!unit.empty() || !ParseTsPesHeader(p, from, &pes))
                break;
            from = pes.esOffset;
        }
        if (from >= 0 && from < kTsPacketBytes)
            unit.insert(unit.end(), p + from, p + kTsPacketBytes);
    }
    return AvcFirstSliceType(unit.data(), unit.size()) == 5;
}

// Walks the NAL units at the head of one access unit and keeps the bytes from the first SPS to the
// unit after the first PPS. m_sequenceHeader is assigned only on success, but the size, timing and
// camera members change as soon as their units are met, even if the result is false.
bool AVCDemultiplexor::ExtractSequenceHeader(const BYTE* data, int32_t length)
{
    const BYTE* p = data;
    const BYTE* end = data + length;
    const BYTE* spsStart = nullptr;
    const BYTE* headerEnd = nullptr;
    bool ppsSeen = false;
    while (end - p >= 4) {
        const int32_t code = StartCodeLength(p, end);
        if (!code) {
            p = NextStartCode(p + 1, end);
            continue;
        }
        // The first unit met after the PPS marks the end of the header; units between the SPS and
        // the PPS stay inside it.
        if (ppsSeen && !headerEnd)
            headerEnd = p;
        const BYTE* nal = p + code;
        const int type = nal[0] & 0x1F;
        if (type == 6) {
            const BYTE* next = p;
            BYTE* copy = nullptr;
            int32_t offset = 0, listLength = 0;
            // Only the presence of camera data matters here, so the copy is freed at once, and
            // once the flag is set later SEI units are just stepped over.
            if (!m_hasCameraMetadata && FindMdpmSeiPayload(&next, int32_t(end - p), &copy, &offset, &listLength)) {
                m_hasCameraMetadata = true;
                std::free(copy);
            } else {
                next = NextStartCode(nal, end);
            }
            // Guards against standing still: if the search did not move next beyond p, the walk
            // goes on from the NAL header.
            p = next > p ? next : NextStartCode(nal, end);
        } else if (type == 9) {
            p = NextStartCode(nal, end);
        } else if (type == 7 && !spsStart) {
            spsStart = p;
            const BYTE* spsEnd = NextStartCode(nal, end);
            AvcSpsTiming timing;
            ParseSpsTiming(nal, size_t(spsEnd - nal), &timing);
            m_interlaceMode = timing.interlaceMode;
            m_aspectX = timing.aspectX;
            m_aspectY = timing.aspectY;
            m_rateNum = timing.rateNum;
            m_rateDen = timing.rateDen;
            m_picStructPresent = timing.picStructPresent;
            // ParseAvcSps is given a start code before the unit, whereas ParseSpsTiming above
            // takes the bare NAL unit.
            std::vector<BYTE> sps{0, 0, 0, 1};
            sps.insert(sps.end(), nal, spsEnd);
            int profile = 0, level = 0;
            int32_t width = 0, height = 0, sarX = 0, sarY = 0;
            if (ParseAvcSps(sps.data(), sps.size(), &profile, &level, &width, &height, &sarX, &sarY)) {
                m_profile = profile;
                m_level = level;
                m_width = width;
                // H.264 codes whole macroblocks of 16 lines, so 1080 lines are stored as 68 * 16 =
                // 1088.
                m_height = height == 1088 ? 1080 : height;
            } else {
                // An SPS that cannot be parsed does not fail the load; Main profile, level 4.0 and
                // 1920 x 1080 are assumed.
                m_profile = 77;
                m_level = 40;
                m_width = 1920;
                m_height = 1080;
            }
            p = spsEnd;
        } else if (type == 8 && spsStart && !ppsSeen) {
            ppsSeen = true;
            p = NextStartCode(nal, end);
        } else if (type == 7 || type == 8) {
            // Repeated parameter sets, and a PPS that comes before any SPS, are passed over.
            p = NextStartCode(nal, end);
        } else {
            // Any other unit, such as a slice, ends the head of the access unit.
            break;
        }
    }
    if (!spsStart || !ppsSeen)
        return false;
    // No unit followed the PPS. If the walk stopped at a start code with too few bytes behind it,
    // the header ends before that code.
    if (!headerEnd)
        headerEnd = p < end ? p : end;
    m_sequenceHeader.assign(spsStart, headerEnd);
    return true;
}

// Collects the payload of one video access unit at a time, from the start of the file, and hands
// each to ExtractSequenceHeader until one holds both parameter sets. The frame rate and the frame
// length in ticks are settled afterwards.
bool AVCDemultiplexor::ReadSequenceHeader()
{
    m_interlaceMode = 2;
    m_hasCameraMetadata = false;
    const int32_t chunk = m_layout.ChunkSize(), size = m_layout.packetSize;
    BYTE* buffer = m_indexBuffer.get();
    BYTE collected[kSequenceBufferBytes];
    int32_t used = 0, packets = 0;
    bool collecting = false, found = false;
    // Emptying the buffer after each try keeps the bytes of two access units from being joined.
    auto extract = [&] {
        if (collecting && used > 0)
            found = ExtractSequenceHeader(collected, used);
        collecting = false;
        used = packets = 0;
    };
    for (int64_t base = 0; !found && base < int64_t(kAvcScanChunks) * chunk; base += chunk) {
        const int32_t got = ReadAt(base, buffer, chunk);
        if (got <= 0)
            break;
        for (int32_t at = 0; at + size <= got && !found; at += size) {
            const BYTE* p = buffer + at + m_layout.headerSkip;
            if (p[0] != 0x47 || TsPid(p) != kAvcVideoPid)
                continue;
            int32_t from = TsPayloadOffset(p);
            if (TsPayloadUnitStart(p)) {
                // A new unit start completes the unit collected so far, which must be tried before
                // its bytes are replaced.
                extract();
                if (found)
                    break;
                TsPesHeader pes;
                // With collecting still false, the rest of this unit is skipped until the next
                // unit start.
                if (!ParseTsPesHeader(p, from, &pes))
                    continue;
                from = pes.esOffset;
                collecting = true;
            } else if (!collecting) {
                continue;
            }
            if (from < 0)
                continue;
            const int32_t take = std::min(kTsPacketBytes - from, kSequenceBufferBytes - used);
            std::memcpy(collected + used, p + from, size_t(take));
            used += take;
            // The head of the unit is tried after twelve packets; its remaining packets are then
            // skipped.
            if (++packets == kSequencePackets)
                extract();
        }
    }
    // The last unit collected has no following unit start to trigger its try.
    if (!found)
        extract();
    if (!found)
        return false;
    if (m_picStructPresent) {
        AvcStreamProbe probe;
        const bool probed = ProbeAvcStream(m_file, &probe);
        // The probe was given the file handle itself, so the remembered position may no longer
        // match.
        ForgetFilePosition();
        if (probed) {
            // A factor of 2 turns 60000/1001 into 60000/2002, that is 29.97 frames a second.
            m_rateDen *= std::max(1, probe.frameRateFactor);
            m_interlaceMode = probe.interlace;
        }
    }
    // The length of a frame in 90 kHz ticks, kept as a fraction to avoid rounding: 30000/1001
    // gives 90090000 / 30000 = 3003. A rate of 0 must not become the denominator.
    m_frameTicksNum = int64_t(m_rateDen) * 90000;
    m_frameTicksDen = m_rateNum > 0 ? m_rateNum : 1;
    return true;
}

bool AVCDemultiplexor::ScanLastGop()
{
    const int32_t chunk = m_layout.ChunkSize(), size = m_layout.packetSize;
    BYTE* buffer = m_indexBuffer.get();
    // The start of the last whole packet; a clip shorter than one packet makes this negative.
    const int64_t lastPacket = (m_duration / size - 1) * size;
    if (lastPacket < 0)
        return false;
    // The access units after the candidate GOP start, in decoding order: their PTS, and the count
    // of delimiters of B-type pictures since the last reference (for units without a PTS).
    std::vector<int64_t> after;
    int32_t count = 0, leadingByType = 0;
    int64_t lastPts = 0;
    bool ptsSeen = false;
    int64_t base = lastPacket / chunk * chunk;
    for (int32_t chunks = 0; chunks < kAvcScanChunks && base >= 0; ++chunks, base -= chunk) {
        const int32_t got = ReadAt(base, buffer, chunk);
        if (got <= 0)
            return false;
        for (int32_t at = (got / size - 1) * size; at >= 0; at -= size) {
            const BYTE* p = buffer + at + m_layout.headerSkip;
            if (p[0] != 0x47 || TsPid(p) != kAvcVideoPid || !TsPayloadUnitStart(p))
                continue;
            TsPesHeader pes;
            if (!ParseTsPesHeader(p, TsPayloadOffset(p), &pes))
                continue;
            ++count;
            if (pes.hasPts) {
                // The 33-bit PTS can wrap within the GOP, so each value is unwrapped against the
                // largest seen so far before the two are compared.
                pes.pts = ptsSeen ? UnwrapTimestamp(pes.pts, lastPts) : pes.pts;
                lastPts = ptsSeen ? std::max(lastPts, pes.pts) : pes.pts;
                ptsSeen = true;
            }
            const BYTE* es = p + pes.esOffset;
            const bool delimiter = kTsPacketBytes - pes.esOffset >= 6 && es[0] == 0 && es[1] == 0 && es[2] == 0 &&
                                   es[3] == 1 && (es[4] & 0x1F) == 9;
            // A unit without a delimiter is taken as a B type, so it can never be the GOP start.
            const int type = delimiter ? es[5] >> 5 : 2;
            if (!delimiter || type != 0) {
                if (pes.hasPts)
                    after.push_back(pes.pts);
                if (delimiter)
                    leadingByType = type == 1 ? 0 : leadingByType + 1;
                continue;
            }
            // Leading pictures follow the GOP start but show before it. The B pictures of a closed
            // GOP also follow it directly, yet show after it: the PTS tells them apart.
            int32_t leading = leadingByType;
            if (pes.hasPts && after.size() == size_t(count - 1))
                leading = int32_t(std::count_if(after.begin(), after.end(), [&](int64_t t) { return t < pes.pts; }));
            const int32_t n = count - leading;
            // When more than one unit remains, the last is left out: 15 units with 2 leading give
            // n = 13 and 12 frames.
            const int32_t frames = n > 1 ? n - 1 : n;
            if (count > 1 && frames > 0) {
                m_lastGop.position = base + at;
                m_lastGop.pts = pes.hasPts ? pes.pts : lastPts;
                m_lastGop.frameCount = frames;
                m_lastGop.leadingCount = leading;
                m_lastGop.lastPts = lastPts;
                return true;
            }
            count = leadingByType = 0;
            after.clear();
            ptsSeen = false;
            lastPts = 0;
        }
    }
    return false;
}

// Copies out the values of the latest load; null pointers are skipped and the result is S_OK in
// each case.
HRESULT AVCDemultiplexor::GetStreamInfo(int32_t* width, int32_t* height, int32_t* aspectX, int32_t* aspectY,
                                        int32_t* rateNum, int32_t* rateDen, int32_t* interlaceMode)
{
    if (width)
        *width = m_width;
    if (height)
        *height = m_height;
    if (aspectX)
        *aspectX = m_aspectX;
    if (aspectY)
        *aspectY = m_aspectY;
    if (rateNum)
        *rateNum = m_rateNum;
    if (rateDen)
        *rateDen = m_rateDen;
    if (interlaceMode)
        *interlaceMode = m_interlaceMode;
    return S_OK;
}
