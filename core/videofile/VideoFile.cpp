/*
 * Opens a video file and works out its type from its bytes, not from its name. Open closes the
 * previous file, clears the recorded failure, reads the header and lets Detect try the formats in
 * turn: AVI, raw DV, transport stream, program stream, MP4. The verdict is left in m_type and
 * m_codec, with m_packetSize for transport streams. Failed steps are recorded through Fail, and
 * GetFailureText words the last one; Close resets the file's state but keeps that record, so the
 * text is still there after a failed open.
 */
#include "core/videofile/VideoFile.h"

#include "core/base/ReplacementFile.h"
#include "core/text/StatusText.h"
#include "core/videofile/VideoFileInternal.h"
#include "win32/Kernel.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <memory>
#include <new>

using namespace videofile;

namespace {

constexpr uint32_t kBlanks = FourCC("    ");
// The media layer's codes for a file whose structure is broken or ends early: their texts tell the
// user what is wrong with the file, where a read fault would blame the disk.
constexpr HRESULT kInvalidFileFormat = static_cast<HRESULT>(0x8004022Fu);
constexpr HRESULT kFileTooShort = static_cast<HRESULT>(0x80040243u);
constexpr int64_t kTsProbeBytes = 3145616;   // 16,732 packets of 188 bytes
constexpr int64_t kTsMinFileSize = 94000;
constexpr int64_t kHdvMinFileSize = 48128;   // 256 packets: the smallest file the HDV readers load
constexpr int64_t kAvchdProbeBytes = 376000; // the head an AVCHD clip is judged on, unless it is all there is
constexpr char kCutShortText[] = "The file ends before its first whole frame: it may have been cut off while it was "
                                 "copied.";

struct TypeNames {
    const char* shortName;
    const char* longName;
};
// The look-ups index this with type - 1, so the entries must stay in VideoFileType order.
constexpr TypeNames kTypeNames[] = {
    {"DV AVI 1", "DV AVI Type 1"}, {"DV AVI 2", "DV AVI Type 2"}, {"Raw DV", "Raw DV"},
    {"HDV2", "HDV2 (1080)"},       {"HDV1", "HDV1 (720)"},       {"AVCHD", "AVCHD M2TS"},
    {"MPEG-2 PS", "MPEG-2 Program Stream"}, {"MP4 / MOV", "MP4 / MOV"}, {"DV MOV", "DV MOV"},
};

std::unique_ptr<BYTE[]> Allocate(size_t size)
{
    return std::unique_ptr<BYTE[]>(new (std::nothrow) BYTE[size]);
}

// Offset of the PES payload inside a 188-byte packet that starts a payload; 0 when the headers
// do not fit the packet.
size_t PesPayloadOffset(const BYTE* packet, bool needPtsDts)
{
    size_t q = 4;
    // An adaptation field precedes the payload: its length byte and as many bytes as it counts are
    // skipped.
    if (packet[3] & 0x20)
        q += 1 + packet[4];
    // pes[8] is the last fixed header byte read below, so nine bytes from q must lie inside the
    // packet.
    if (q + 9 > 188)
        return 0;
    const BYTE* pes = packet + q;
    // Both top bits set means the header carries a PTS and a DTS.
    if (needPtsDts && (pes[7] & 0xC0) != 0xC0)
        return 0;
    // The ninth header byte counts the optional bytes after it: without an adaptation field and
    // with a count of 10, the payload starts at 4 + 9 + 10 = 23.
    const size_t payload = q + 9 + pes[8];
    return payload < 188 ? payload : 0;
}

// The pattern has to begin before byte 48 of the packet and end inside it; a payload that starts
// at 48 or later is not searched at all.
bool FindInPacket(const BYTE* packet, size_t from, const BYTE* pattern, size_t length)
{
    for (size_t o = from; o < 48 && o + length <= 188; ++o)
        if (std::memcmp(packet + o, pattern, length) == 0)
            return true;
    return false;
}

} // namespace

namespace videofile {

// Checks the first four 80-byte DIF blocks, a header, two subcode blocks and a VAUX block, by
// their section bits, and the first three also by sequence and block number. The caller must
// supply at least 241 bytes.
bool HasDvSequenceSignature(const BYTE* b, BYTE seq)
{
    return (b[0] & 0xF0) == 0x10 && b[1] == seq && b[2] == 0x00 && (b[80] & 0xF0) == 0x30 && b[81] == seq &&
           b[82] == 0x00 && (b[160] & 0xF0) == 0x30 && b[161] == seq && b[162] == 0x01 && (b[240] & 0xF0) == 0x50;
}

bool HasRawDvSignature(const BYTE* b)
{
    // The sequence number sits in the high four bits, so 0x07 is sequence 0 and 0x67 is sequence
    // 6, which starts at 6 x 12000 = 72000. The buffer must reach past 72240.
    return HasDvSequenceSignature(b, 0x07) && HasDvSequenceSignature(b + 72000, 0x67);
}

bool FindPacketFraming(const BYTE* b, size_t size, size_t& start, size_t& stride)
{
    // The two usual layouts are tried first, on four sync bytes each: bare 188-byte packets, then
    // 192-byte ones with four bytes ahead of the sync.
    if (size >= 565 && b[0] == 0x47 && b[188] == 0x47 && b[376] == 0x47 && b[564] == 0x47) {
        start = 0;
        stride = 188;
        return true;
    }
    if (size >= 581 && b[4] == 0x47 && b[196] == 0x47 && b[388] == 0x47 && b[580] == 0x47) {
        start = 4;
        stride = 192;
        return true;
    }
    for (size_t p = 0; p < 188 && p < size; ++p) {
        if (b[p] != 0x47)
            continue;
        // Any other spacing needs ten more sync bytes at equal steps, since a single 0x47 may be
        // plain payload. Strides go up from the shortest, so once p + 10 * c passes the end the
        // longer ones cannot fit either.
        for (size_t c = 188; c <= 375; ++c) {
            if (p + 10 * c >= size)
                break;
            bool all = true;
            for (size_t k = 1; k <= 10 && all; ++k)
                all = b[p + k * c] == 0x47;
            if (all) {
                start = p;
                stride = c;
                return true;
            }
        }
    }
    return false;
}

} // namespace videofile

const char* GetFileTypeShortName(int32_t type)
{
    return type >= 1 && size_t(type) <= std::size(kTypeNames) ? kTypeNames[type - 1].shortName : "?";
}

const char* GetFileTypeLongName(int32_t type)
{
    return type >= 1 && size_t(type) <= std::size(kTypeNames) ? kTypeNames[type - 1].longName : "?";
}

CVideoFile::CVideoFile()
{
    m_packs.Reset();
}

CVideoFile::~CVideoFile()
{
    Close();
}

// Leaves the handle, the writable flag and the failure record alone; Close deals with the first
// two and ClearFailure with the last.
void CVideoFile::ResetState()
{
    m_type = 0;
    m_codec = 0;
    m_fileSize = 0;
    m_packetSize = 0;
    m_index.clear();
    // clear alone keeps the capacity; this asks for the memory of a long index back.
    m_index.shrink_to_fit();
    m_frameCount = 0;
    m_presentCount = 0;
    m_frameSize = 0;
    m_largestBlock = 0;
    m_moviOffset = 0;
    m_videoChunkId = 0;
    m_copyCursor = 0;
    m_indexBuilt = false;
    m_indexRebuilt = false;
    m_fieldRate = 0;
    m_frameRate = 0;
    m_rateCode = 2;
    m_rateDecided = false;
    m_linePeriod = 6.4e-05;
    m_packs.Reset();
    m_current = DvFrameRecord{};
    m_previous = DvFrameRecord{};
    ClearMetadataMaps();
    m_metaChunks.clear();
    m_metaChunksSize = 0;
    m_reelName.reset();
    m_tdatTimecode.reset();
    m_reelNameRead = false;
    m_tdatTimecodeRead = false;
    m_csvRangeStart = 0;
    m_csvRangeEnd = std::numeric_limits<int64_t>::max();
}

void CVideoFile::Close()
{
    if (m_file) {
        CloseHandle(m_file);
        m_file = nullptr;
    }
    m_writable = false;
    ResetState();
}

// Returns false so that a caller can record and return in one statement. For an open failure it
// picks up the system's last error, so it must run before another system call can replace that.
bool CVideoFile::Fail(VideoFileError error, const char* step)
{
    m_lastError = error;
    m_lastStep = step;
    switch (error) {
    case VideoFileOpenFailed: {
        const DWORD systemError = ::GetLastError();
        // A system error of 0 would convert to S_OK and read as success, so a general open error
        // takes its place.
        m_lastResult = HRESULT_FROM_WIN32(systemError ? systemError : ERROR_OPEN_FAILED);
        break;
    }
    case VideoFileReadFailed: m_lastResult = HRESULT_FROM_WIN32(ERROR_READ_FAULT); break;
    case VideoFileShortRead: m_lastResult = HRESULT_FROM_WIN32(ERROR_HANDLE_EOF); break;
    case VideoFileWriteFailed: m_lastResult = HRESULT_FROM_WIN32(ERROR_WRITE_FAULT); break;
    case VideoFileOutOfMemory: m_lastResult = E_OUTOFMEMORY; break;
    case VideoFileBadStructure: m_lastResult = HRESULT_FROM_WIN32(ERROR_BAD_FORMAT); break;
    case VideoFileCancelled: m_lastResult = HRESULT_FROM_WIN32(ERROR_CANCELLED); break;
    case VideoFileOk: m_lastResult = E_FAIL; break;
    }
    return false;
}

bool CVideoFile::FailStructure(const char* step)
{
    Fail(VideoFileReadFailed, step);
    // Must follow Fail, which has just set the result to a read fault.
    m_lastResult = kInvalidFileFormat;
    return false;
}

std::string CVideoFile::GetFailureText() const
{
    if (m_lastError == VideoFileOk)
        return {};
    // Tested ahead of the plain short read, which would otherwise match first and hide the more
    // exact text.
    if (m_damaged && m_lastError == VideoFileShortRead)
        return kCutShortText;
    // A short read is a file that ends before its structure does.
    if (m_lastError == VideoFileShortRead)
        return FormatStatusCode(kFileTooShort);
    return FormatStatusCode(m_lastResult);
}

void CVideoFile::ClearFailure()
{
    m_lastError = VideoFileOk;
    m_lastResult = S_OK;
    m_lastStep = "";
    m_damaged = false;
}

void CVideoFile::FailDamaged(const char* step, bool cutShort)
{
    if (cutShort)
        Fail(VideoFileShortRead, step);
    else
        FailStructure(step);
    m_damaged = true;
}

// On failure only status is written; type and codec keep the caller's values.
HANDLE CVideoFile::Open(const char* path, bool writable, int32_t* status, int32_t* type, uint32_t* codec)
{
    Close();
    ClearFailure();
    // The failure is recorded first; closing must not change the system's error the caller formats.
    auto closeWith = [&](VideoFileOpenStatus result) -> HANDLE {
        const DWORD systemError = ::GetLastError();
        Close();
        SetLastError(systemError);
        if (status)
            *status = result;
        return nullptr;
    };
    if (!path) {
        Fail(VideoFileOpenFailed, "opening the file");
        return closeWith(OpenStatusCannotOpen);
    }
    // Copies that a killed job left beside the file go as soon as anyone opens it again.
    CReplacementFile::RemoveStaleCopies(path);
    // Writing takes the file exclusively. Reading lets other readers in but no writer, so the
    // bytes cannot change while they are being parsed.
    HANDLE h = CreateFile(path, writable ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ, writable ? 0 : FILE_SHARE_READ,
                          nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
    if (h == INVALID_HANDLE_VALUE || !h) {
        Fail(VideoFileOpenFailed, "opening the file");
        return closeWith(OpenStatusCannotOpen);
    }
    m_file = h;
    m_writable = writable;
    m_fileSize = SizeOf(h);
    bool failed = false;
    if (!ReadExact(h, m_header, sizeof m_header, &failed)) {
        // A read error counts as a file that cannot be opened, while a clean but short read means
        // the file is smaller than the header and is examined as damaged.
        Fail(failed ? VideoFileOpenFailed : VideoFileShortRead, "reading the header");
        if (!failed)
            TellDamage();
        return closeWith(failed ? OpenStatusCannotOpen : OpenStatusShortRead);
    }
    const VideoFileOpenStatus result = Detect();
    // TellDamage runs while the file is still open and its state intact, as closeWith resets both.
    if (result == OpenStatusShortRead || result == OpenStatusUnknownType)
        TellDamage();
    if (result != OpenStatusOk)
        return closeWith(result);
    if (status)
        *status = OpenStatusOk;
    if (type)
        *type = m_type;
    if (codec)
        *codec = m_codec;
    return m_file;
}

// Accepts AVI files alone, by the RIFF and AVI marks, and does not run Detect, so m_type stays 0.
HANDLE CVideoFile::OpenForWriting(const char* path)
{
    Close();
    ClearFailure();
    if (!path)
        return nullptr;
    HANDLE h = CreateFile(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN,
                          nullptr);
    if (h == INVALID_HANDLE_VALUE || !h) {
        Fail(VideoFileOpenFailed, "opening the file for writing");
        return nullptr;
    }
    m_file = h;
    m_writable = true;
    m_fileSize = SizeOf(h);
    if (!ReadExact(h, m_header, sizeof m_header)) {
        Fail(VideoFileReadFailed, "reading the header");
        return nullptr;
    }
    if (Le32(m_header) != FourCC("RIFF") || Le32(m_header + 8) != FourCC("AVI "))
        return nullptr;
    return m_file;
}

// Swaps the handle for one with other access and keeps all that was parsed. False does not mean
// the file is closed: if the old access can be had again the object stays usable, and otherwise
// Close clears it.
bool CVideoFile::Reopen(const char* path, bool writable)
{
    ClearFailure();
    if (!m_file || !path)
        return false;
    const bool previous = m_writable;
    // The old handle has to go first: an exclusive open would fail against our own handle.
    CloseHandle(m_file);
    m_file = nullptr;
    auto open = [path](bool rw) {
        HANDLE h = CreateFile(path, rw ? GENERIC_READ | GENERIC_WRITE : GENERIC_READ, rw ? 0 : FILE_SHARE_READ, nullptr,
                              OPEN_EXISTING, FILE_FLAG_SEQUENTIAL_SCAN, nullptr);
        return h == INVALID_HANDLE_VALUE ? nullptr : h;
    };
    if (HANDLE h = open(writable)) {
        m_file = h;
        m_writable = writable;
        m_fileSize = SizeOf(h);
        return true;
    }
    // Saved for the caller, because the second open and Close can both change the last error.
    const DWORD systemError = ::GetLastError();
    Fail(VideoFileOpenFailed, "reopening the file");
    if (HANDLE h = open(previous)) {
        m_file = h;
        m_writable = previous;
    } else {
        Close();
    }
    SetLastError(systemError);
    return false;
}

int32_t CVideoFile::GetTsChunkSize() const
{
    return m_file ? m_packetSize : 0;
}

bool CVideoFile::Seek(int64_t offset)
{
    return SeekTo(m_file, offset);
}

// Moves the file position, so a sequential read afterwards goes on from the end of this one.
bool CVideoFile::ReadAt(int64_t offset, void* buffer, DWORD count)
{
    return Seek(offset) && ReadExact(m_file, buffer, count);
}

VideoFileOpenStatus CVideoFile::Detect()
{
    // Starts over from the beginning, whatever was read before, and leaves the position just after
    // the header, which the AVI branch relies on.
    if (!Seek(0)) {
        Fail(VideoFileReadFailed, "seeking to the start");
        return OpenStatusCannotOpen;
    }
    bool failed = false;
    if (!ReadExact(m_file, m_header, sizeof m_header, &failed)) {
        Fail(VideoFileReadFailed, "reading the header");
        return failed ? OpenStatusReadFailed : OpenStatusShortRead;
    }
    if (Le32(m_header) == FourCC("RIFF") && Le32(m_header + 8) == FourCC("AVI ")) {
        // Fixed offsets, valid when the header list comes first with a 56-byte main header: 12 +
        // 12 + 64 + 12 + 8 = 108 is the first stream's type, and its handler follows at 112.
        const uint32_t streamType = Le32(m_header + 108);
        if (streamType == FourCC("iavs")) {
            if (Le32(m_header + 112) != FourCC("dvsd"))
                return OpenStatusUnknownType;
            m_type = VideoFileDvAvi1;
            m_codec = FourCC("dvsd");
            return OpenStatusOk;
        }
        if (streamType == FourCC("vids")) {
            BYTE format[48];
            if (!ReadExact(m_file, format, sizeof format, &failed)) {
                Fail(VideoFileReadFailed, "reading the stream format");
                return failed ? OpenStatusReadFailed : OpenStatusShortRead;
            }
            // The read went on from byte 164, where the 56-byte stream header ends. Eight bytes of
            // chunk header and 16 of BITMAPINFOHEADER lead to the compression code at 164 + 8 + 16
            // = 188, byte 24 of this buffer.
            const uint32_t compression = Le32(format + (188 - 164));
            static constexpr uint32_t kDvCodecs[] = {FourCC("dvsd"), FourCC("CDVC"), FourCC("DVSD"), FourCC("DVCS"),
                                                     FourCC("DSVD"), FourCC("dv25"), FourCC("52vd")};
            // Codes are compared exactly, so spellings that differ in case need entries of their
            // own.
            if (std::find(std::begin(kDvCodecs), std::end(kDvCodecs), compression) == std::end(kDvCodecs))
                return OpenStatusUnknownType;
            m_type = VideoFileDvAvi2;
            m_codec = compression;
            return OpenStatusOk;
        }
        return OpenStatusUnknownType;
    }
    if (DetectRawDv()) {
        m_type = VideoFileRawDv;
        m_codec = FourCC("dvsd");
        return OpenStatusOk;
    }
    if (DetectTransportStream()) {
        m_codec = kBlanks;
        return OpenStatusOk;
    }
    // A failed scan may have stored a packet size once it found the framing, before it gave up on
    // the streams.
    m_packetSize = 0;
    if (DetectProgramStream()) {
        m_type = VideoFileMpeg2Ps;
        m_codec = kBlanks;
        return OpenStatusOk;
    }
    if (DetectMp4())
        return OpenStatusOk;
    return OpenStatusUnknownType;
}

bool CVideoFile::DetectRawDv()
{
    if (m_fileSize < static_cast<int64_t>(kDvFrameSize525))
        return false;
    // Seven sequences of 12000 bytes, which just takes in sequence 6 that the signature test looks
    // at.
    constexpr DWORD kSize = 84000;
    auto buffer = Allocate(kSize);
    if (!buffer || !ReadAt(0, buffer.get(), kSize))
        return false;
    return HasRawDvSignature(buffer.get());
}

bool CVideoFile::DetectTransportStream()
{
    // The lower of the two limits, 48128; each scan's own minimum is applied at the end.
    if (m_fileSize < std::min<int64_t>(kHdvMinFileSize, kTsMinFileSize))
        return false;
    auto buffer = Allocate(kTsProbeBytes);
    if (!buffer || !Seek(0))
        return false;
    DWORD got = 0;
    // A file shorter than the probe is normal here, so the result is ignored and got tells how
    // much there is to scan.
    ReadExact(m_file, buffer.get(), kTsProbeBytes, nullptr, &got);
    // One read of the head serves both: HDV is tried first, then AVCHD.
    return (m_fileSize >= kHdvMinFileSize && ScanTransportStream(buffer.get(), got, true)) ||
           (m_fileSize >= kTsMinFileSize && ScanTransportStream(buffer.get(), got, false));
}

bool CVideoFile::ScanTransportStream(const BYTE* b, DWORD got, bool hdv)
{
    // HDV is judged on the whole probe, or on the whole of a shorter file; so is an AVCHD clip cut
    // short, whose sound may not have begun before the cut.
    const bool wholeFile = int64_t(got) == m_fileSize;
    const bool wholeProbe = got == kTsProbeBytes || (wholeFile && got >= kHdvMinFileSize);
    // A file of 100,000 bytes read whole passes for both kinds. If the read stops early in a
    // larger file, HDV is refused, and AVCHD goes on only with 376,000 bytes or more.
    if (hdv ? !wholeProbe : got < kAvchdProbeBytes && !wholeFile)
        return false;
    size_t start = 0, stride = 0;
    if (!FindPacketFraming(b, got, start, stride))
        return false;
    // The size of 256 packets: 48128 bytes at a stride of 188, 49152 at 192.
    m_packetSize = static_cast<int32_t>(stride * 256);

    static constexpr BYTE kSequenceHeader[] = {0x00, 0x00, 0x01, 0xB3};
    static constexpr BYTE kAccessUnitDelimiter[] = {0x00, 0x00, 0x00, 0x01, 0x09};
    bool video = false, audio = false, aux = false;
    int videoPid = 0;
    for (size_t at = start; at + 188 <= got; at += stride) {
        const BYTE* packet = b + at;
        // Lost sync ends the scan, and the verdict rests on the packets seen so far.
        if (packet[0] != 0x47)
            break;
        // The PID is 13 bits across two bytes: 0x48 0x10 gives 0x08 << 8 | 0x10 = 0x810, and the
        // 0x40 bit of that first byte marks a payload start.
        const int pid = (packet[1] & 0x1F) << 8 | packet[2];
        const bool payloadStart = (packet[1] & 0x40) != 0;
        if (hdv) {
            if ((pid == 0x810 || pid == 0x1000) && !video) {
                if (payloadStart) {
                    // HDV video counts only from a packet with both time stamps and an MPEG-2
                    // sequence header near its start; the PID alone is not enough.
                    const size_t payload = PesPayloadOffset(packet, true);
                    if (payload && FindInPacket(packet, payload, kSequenceHeader, sizeof kSequenceHeader)) {
                        video = true;
                        videoPid = pid;
                    }
                }
            } else if (pid == 0x814 || pid == 0x1002) {
                aux = true;
            } else if (pid == 0x811 || pid == 0xF02) {
                audio = true;
            }
            // All three streams must turn up, in whatever order. The video PID alone tells 720
            // from 1080; the other two are accepted from either set.
            if (video && aux && audio) {
                m_type = videoPid == 0x1000 ? VideoFileHdv720 : VideoFileHdv1080;
                return true;
            }
        } else {
            if (pid == 0x1011 && !video) {
                if (payloadStart) {
                    // Time stamps are not asked for here; the H.264 access unit delimiter is the
                    // proof of video.
                    const size_t payload = PesPayloadOffset(packet, false);
                    if (payload && FindInPacket(packet, payload, kAccessUnitDelimiter, sizeof kAccessUnitDelimiter))
                        video = true;
                }
            } else if (pid == 0x1100) {
                audio = true;
            }
            if (video && audio) {
                m_type = VideoFileAvchd;
                return true;
            }
        }
    }
    // Video without sound passes only when the whole file was scanned and is shorter than the
    // probe. In a longer file the missing sound counts against AVCHD, and HDV has no such
    // exception.
    if (!hdv && video && wholeFile && got < kTsProbeBytes) {
        m_type = VideoFileAvchd;
        return true;
    }
    return false;
}

bool CVideoFile::DetectProgramStream()
{
    if (m_fileSize < 65536)
        return false;
    BYTE b[4100];
    if (!ReadAt(0, b, sizeof b))
        return false;
    static constexpr BYTE kPack[] = {0x00, 0x00, 0x01, 0xBA};
    // Expects 2048-byte packs, so three pack headers in a row at 0, 2048 and 4096, the last
    // needing bytes up to 4099. Bytes 14 to 16 must be the next start code prefix, right after a
    // 14-byte MPEG-2 pack header without stuffing.
    return std::memcmp(b, kPack, 4) == 0 && std::memcmp(b + 2048, kPack, 4) == 0 &&
           std::memcmp(b + 4096, kPack, 4) == 0 && b[14] == 0 && b[15] == 0 && b[16] == 1;
}

