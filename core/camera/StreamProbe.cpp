/*
 * Finds the first recording time, the audio format and camera flags in the opening part of a
 * recording, and a clip's date in an AVCHD playlist. The functions that take a file handle load
 * bytes from its start and pass them to a Scan function that works on memory alone. Transport
 * streams are walked through TsPackets, program streams pack by pack, each with a visitor that
 * returns true to stop. The time scans return a status that tells lost sync from nothing found,
 * while the other probes answer true or false. The playlist reader loads the whole file, since the
 * parser follows offsets inside it.
 */
#include "core/camera/StreamProbe.h"

#include "core/base/FileHelpers.h"
#include "core/camera/DvPackTable.h"
#include "core/camera/H264Parser.h"
#include "core/camera/PsPackWalk.h"
#include "core/camera/TsPacketLayout.h"
#include "win32/Kernel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <new>
#include <string>
#include <vector>

namespace {

// The transport stream blocks are multiples of 188 and the program stream blocks multiples of
// 2048: kPsDateBlock is 500 packs, kPsAudioBlock 48. The latter matters most, because
// ProbePsAudioCodec reads block after block and each must begin on a pack boundary.
constexpr size_t kHdvBlock = 3145616;
constexpr size_t kPsDateBlock = 1024000;
constexpr size_t kPsAriBlock = 3145728;
constexpr size_t kAvchdBlock = 5242380;
constexpr size_t kAudioBlock = 2096952;
constexpr size_t kPsAudioBlock = 98304;
constexpr int kPsAudioBlocks = 50;
constexpr size_t kPack = kPsPackBytes;

// A failure gives -1, which callers that only test for a minimum size reject along with small
// files.
int64_t FileSizeOf(HANDLE file)
{
    LARGE_INTEGER size{};
    return GetFileSizeEx(file, &size) ? size.QuadPart : -1;
}

// Reads up to count bytes from the start of the file; false when positioning or the read failed
// (*failed tells which was a read failure).
bool ReadHead(HANDLE file, std::vector<BYTE>& buffer, size_t count, size_t* got, bool* readFailed)
{
    *got = 0;
    *readFailed = false;
    if (!file || file == INVALID_HANDLE_VALUE || SeekFile(file, FILE_BEGIN, 0, 0) < 0)
        return false;
    try {
        buffer.assign(count, 0);
    } catch (const std::bad_alloc&) {
        // *readFailed stays false here, so a caller can tell this case from a failed read.
        return false;
    }
    *got = ReadFileBytes(file, buffer.data(), DWORD(count));
    *readFailed = LastReadFailed;
    // A short read counts as success; *got has the real count and the caller decides whether it is
    // enough.
    return !*readFailed;
}

// The tens mask leaves out the flag bits that share the byte with the tens digit.
bool ValidBcd(BYTE b, BYTE tensMask) { return ((b >> 4) & tensMask) <= 9 && (b & 0x0F) <= 9; }

// The century turns at 90, one year earlier than for NMEA dates: 89 gives 2089, 90 gives 1990.
int FourDigitYear(int twoDigits) { return twoDigits < 90 ? 2000 + twoDigits : 1900 + twoDigits; }

// The 13-bit packet id; the top three bits of byte 1 are flags. Bytes 50 11 give 0x1011.
uint16_t PidOf(const BYTE* p) { return uint16_t(((p[1] & 0x1F) << 8) | p[2]); }

// Offset of the payload inside a 188-byte packet (after the adaptation field, and after the PES
// header when the packet starts one); 0 when the packet carries no payload or its headers do not fit.
size_t PayloadOffset(const BYTE* p)
{
    if (!(p[3] & 0x10))
        return 0;
    size_t at = 4;
    // The adaptation field is its length byte plus that many bytes, so a length of 7 puts the
    // payload at 12.
    if (p[3] & 0x20)
        at += 1 + size_t(p[4]);
    if (at >= 188)
        return 0;
    // The start flag means a PES header comes first: nine fixed bytes, then as many as the ninth
    // says. From 4 with a header length of 10, the payload is at 23.
    if (p[1] & 0x40) {
        if (at + 9 > 188 || p[at] != 0 || p[at + 1] != 0 || p[at + 2] != 1)
            return 0;
        at += 9 + size_t(p[at + 8]);
        if (at >= 188)
            return 0;
    }
    return at;
}

// The packets of a buffer, each 188 bytes from its sync byte.
class TsPackets {
public:
    // Callers must check Ok before Walk, as the first sync and the stride mean nothing when the
    // probe failed. The stride is the probed packet size, so packets stored with extra bytes
    // around them are walked the same way.
    TsPackets(const BYTE* data, size_t size) : m_data(data), m_size(size)
    {
        TsPacketLayout layout;
        m_ok = ProbeTsPacketLayout(data, size, &layout);
        m_first = size_t(layout.FirstSync());
        m_stride = size_t(layout.packetSize);
    }
    bool Ok() const { return m_ok; }
    // Calls visit(packet) for each whole packet until it returns true; -1 when a packet lost its
    // sync byte, 1 when visit stopped the walk, 0 at the end of the buffer.
    template <class Visit>
    int Walk(Visit visit) const
    {
        // The last packet needs only its own 188 bytes, not a full stride.
        for (size_t at = m_first; at + 188 <= m_size; at += m_stride) {
            const BYTE* p = m_data + at;
            if (p[0] != 0x47)
                return -1;
            if (visit(p))
                return 1;
        }
        return 0;
    }

private:
    const BYTE* m_data;
    size_t m_size;
    size_t m_first = 0, m_stride = 188;
    bool m_ok = false;
};


// The sub-stream id and the bytes after it of a private stream 1 packet; false for other packets
// or one whose header does not fit.
bool PrivateStream(const BYTE* pes, const BYTE* end, const BYTE** subStream)
{
    if (end - pes < 10 || pes[3] != 0xBD)
        return false;
    // The sub-stream id follows the nine fixed header bytes and the optional ones: with pes[8] at
    // 5 it is byte 14.
    const size_t at = 9 + size_t(pes[8]);
    if (pes + at >= end)
        return false;
    *subStream = pes + at;
    return true;
}

// "ARI_DATA" right after a 0xFF sub-stream id: the camera record of a program stream.
const BYTE* AriRecord(const BYTE* pes, const BYTE* end)
{
    const BYTE* sub;
    // The order of the tests counts: sub is set only when PrivateStream succeeds, and the room for
    // eight bytes is checked before the comparison. The result points at the "A", so record
    // offsets such as 162 and 252 are counted from there.
    if (!PrivateStream(pes, end, &sub) || sub[0] != 0xFF || end - (sub + 1) < 8 ||
        std::memcmp(sub + 1, "ARI_DATA", 8) != 0)
        return nullptr;
    return sub + 1;
}

// Walks the NAL units of an Annex B buffer: visit(type, unitStart, bytesLeft) until it returns true.
template <class Visit>
void WalkNalUnits(const BYTE* p, size_t n, Visit visit)
{
    for (size_t i = 0; i + 3 < n; ++i) {
        if (p[i] != 0 || p[i + 1] != 0 || p[i + 2] != 1)
            continue;
        // A zero in front belongs to a four-byte start code, and the unit is handed over with it.
        // The bytes left run to the end of the buffer, not to the next unit.
        const size_t start = (i > 0 && p[i - 1] == 0) ? i - 1 : i;
        if (visit(p[i + 3] & 0x1F, p + start, n - start))
            return;
        // Together with the loop's own step this moves past the three start code bytes.
        i += 2;
    }
}

// FindMdpmSeiPayload hands back a heap copy that is freed here once decoded. The date is written
// only when both year and hour came out non-negative, so a failed unit leaves it as it was.
bool MdpmDate(const BYTE* unit, size_t left, ProbeDateTime* date)
{
    const BYTE* at = unit;
    BYTE* copy = nullptr;
    int32_t offset = 0, length = 0;
    if (left > 0x7FFFFFFF || !FindMdpmSeiPayload(&at, int32_t(left), &copy, &offset, &length))
        return false;
    int y, mo, d, h, mi, s, z;
    DecodeMdpmDateTime(copy + offset, length, &y, &mo, &d, &h, &mi, &s, &z);
    std::free(copy);
    if (y < 0 || h < 0)
        return false;
    *date = {y, mo, d, h, mi, s, z};
    return true;
}

} // namespace

const BYTE* FindHdvPackItem(const BYTE* p)
{
    size_t at = 4;
    if (p[3] & 0x20)
        at += 1 + size_t(p[4]);
    if (at + 6 > 188)
        return nullptr;
    // A private stream 1 header takes 14 bytes, anything else is passed over with 6.
    at += (p[at] == 0 && p[at + 1] == 0 && p[at + 2] == 1 && p[at + 3] == 0xBD) ? 14 : 6;
    while (at < 188) {
        const BYTE tag = p[at];
        if (tag == 0x44)
            return at + kHdvPackItemBytes <= 188 ? p + at : nullptr;
        // Tags below 0x40 are fixed five-byte items; higher ones carry their whole size in the
        // second byte. A size of zero would keep the loop on the same spot, so it ends the search.
        if (tag < 0x40) {
            at += 5;
        } else {
            if (at + 1 >= 188 || p[at + 1] == 0)
                return nullptr;
            at += p[at + 1];
        }
    }
    return nullptr;
}

// ---- HDV

int32_t ScanHdvFirstRecordingTime(const BYTE* data, size_t size, ProbeDateTime* date)
{
    *date = ProbeDateTime{};
    TsPackets packets(data, size);
    if (!packets.Ok())
        return ProbeNoSync;
    // Nothing is dated until a video packet with a sequence header has supplied a decoding time.
    // After that, either a 0x811 item at or past that time or a pair of DV packs from 0xF02
    // packets gives the date.
    bool video = false;
    int64_t dts = 0;
    bool haveDay = false, haveTime = false;
    ProbeDateTime found;
    const int walked = packets.Walk([&](const BYTE* p) {
        const uint16_t pid = PidOf(p);
        if ((pid == 0x810 || pid == 0x1000) && !video) {
            if (!(p[1] & 0x40))
                return false;
            size_t at = 4;
            if (p[3] & 0x20)
                at += 1 + size_t(p[4]);
            // Both timestamp flags must be set, since the decoding time is read from header bytes
            // 14 to 18; 19 bytes cover them.
            if (at + 19 > 188 || p[at] != 0 || p[at + 1] != 0 || p[at + 2] != 1 || p[at + 7] < 0xC0)
                return false;
            const BYTE* pes = p + at;
            const size_t payload = at + 9 + pes[8];
            for (size_t i = payload; i + 4 <= 188 && i <= 47; ++i)
                if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1 && p[i + 3] == 0xB3) {
                    // The 33 bits come in pieces of 3, 8, 7, 8 and 7, with marker bits shifted
                    // out.
                    dts = int64_t((pes[14] >> 1) & 7) << 30 | int64_t(pes[15]) << 22 | int64_t(pes[16] >> 1) << 15 |
                          int64_t(pes[17]) << 7 | int64_t(pes[18] >> 1);
                    video = true;
                    break;
                }
            return false;
        }
        if (!video)
            return false;
        if (pid == 0x811) {
            const BYTE* item = FindHdvPackItem(p);
            // Byte 42 is the last one read from the item.
            if (!item || item + 43 > p + 188)
                return false;
            // A 33-bit stamp as well, but little-endian, with its top bit in byte 14.
            const int64_t stamp = int64_t(item[14] & 1) << 32 |
                                  int64_t(uint32_t(item[10]) | uint32_t(item[11]) << 8 | uint32_t(item[12]) << 16 |
                                          uint32_t(item[13]) << 24);
            // An item stamped before the first picture's decoding time is passed over and the walk
            // goes on.
            if (stamp < dts || (item[30] & 6) != 6)
                return false;
            *date = {FourDigitYear(DvBcd(item[38], 0xF)), DvBcd(item[37], 1), DvBcd(item[36], 3),
                     DvBcd(item[42], 3),                  DvBcd(item[41], 7), DvBcd(item[40], 7), 0x7FFFFFFF};
            return true;
        }
        if (pid == 0xF02) {
            for (size_t at = 11; at <= 133; ++at) {
                if (std::memcmp(p + at, "DVPK", 4) != 0)
                    continue;
                // Counts the five-byte packs that fit after the five bytes of tag and header. From
                // offset 11 that is 34, the last ending at 185, and no offset lets a pack reach
                // past 187.
                const size_t count = (183 - at) / 5;
                for (size_t k = 0; k < count; ++k) {
                    const BYTE* pk = p + at + 5 + 5 * k;
                    if (pk[0] == 0xFF)
                        break;
                    if (pk[0] == 0x92 && !haveDay) {
                        // Digits above 9 mark a pack without a usable value; it is skipped and
                        // haveDay stays false, so a later pack can still supply the day.
                        if (!ValidBcd(pk[2], 3) || !ValidBcd(pk[3], 1) || !ValidBcd(pk[4], 0xF))
                            continue;
                        haveDay = true;
                        found.day = DvBcd(pk[2], 3);
                        found.month = DvBcd(pk[3], 1);
                        found.year = FourDigitYear(DvBcd(pk[4], 0xF));
                    } else if (pk[0] == 0x93 && !haveTime) {
                        if (!ValidBcd(pk[2], 7) || !ValidBcd(pk[3], 7) || !ValidBcd(pk[4], 3))
                            continue;
                        haveTime = true;
                        found.second = DvBcd(pk[2], 7);
                        found.minute = DvBcd(pk[3], 7);
                        found.hour = DvBcd(pk[4], 3);
                    }
                }
                break;
            }
            // Date and time may come from different packets, so both halves are kept in found and
            // written out together.
            if (haveDay && haveTime) {
                *date = found;
                return true;
            }
        }
        return false;
    });
    if (walked == 1)
        return ProbeFound;
    return walked < 0 ? ProbeNoSync : ProbeNothingFound;
}

int32_t ReadHdvFirstRecordingTime(HANDLE file, ProbeDateTime* date)
{
    *date = ProbeDateTime{};
    const int64_t size = FileSizeOf(file);
    if (size < 0)
        return ProbeReadError;
    // 94000 bytes are 500 packets of 188.
    if (size < 94000)
        return ProbeTooSmall;
    std::vector<BYTE> buffer;
    size_t got = 0;
    bool failed = false;
    if (!ReadHead(file, buffer, kHdvBlock, &got, &failed) && !failed)
        return buffer.empty() ? ProbeOutOfMemory : ProbeReadError;
    // The full block is required, so a file that passed the size check but is shorter than
    // kHdvBlock is still too small.
    if (got < kHdvBlock)
        return failed ? ProbeReadError : ProbeTooSmall;
    return ScanHdvFirstRecordingTime(buffer.data(), got, date);
}

// ---- Program streams

int32_t ScanPsFirstRecordingTime(const BYTE* data, size_t size, ProbeDateTime* date)
{
    *date = ProbeDateTime{};
    const int walked = WalkPsPacks(data, size, [&](const BYTE* pes, const BYTE* end) {
        const BYTE* ari = AriRecord(pes, end);
        // The five date bytes start at 162, hence 167; a first byte of 0xFF means the record has
        // no date and the walk goes on to the next.
        if (!ari || end - ari < 167 || ari[162] == 0xFF)
            return false;
        const BYTE* b = ari + 162;
        // Forty bits, big-endian: 14 for the year, 4 month, 5 day, 5 hour, 6 minute, 6 second.
        // Bytes 1F 69 9E C7 AD give 2010-06-15 12:30:45.
        const uint64_t bits = uint64_t(b[0]) << 32 | uint64_t(b[1]) << 24 | uint64_t(b[2]) << 16 |
                              uint64_t(b[3]) << 8 | b[4];
        date->year = int32_t(bits >> 26);
        date->month = int32_t((bits >> 22) & 0x0F);
        date->day = int32_t((bits >> 17) & 0x1F);
        date->hour = int32_t((bits >> 12) & 0x1F);
        date->minute = int32_t((bits >> 6) & 0x3F);
        date->second = int32_t(bits & 0x3F);
        return true;
    });
    if (walked == 1)
        return ProbeFound;
    return walked < 0 ? ProbeNoSync : ProbeNothingFound;
}

int32_t ReadPsFirstRecordingTime(HANDLE file, ProbeDateTime* date)
{
    *date = ProbeDateTime{};
    const int64_t size = FileSizeOf(file);
    if (size < 0)
        return ProbeReadError;
    // Ten packs at least.
    if (size < 20480)
        return ProbeTooSmall;
    std::vector<BYTE> buffer;
    size_t got = 0;
    bool failed = false;
    if (!ReadHead(file, buffer, kPsDateBlock, &got, &failed) && !failed)
        return buffer.empty() ? ProbeOutOfMemory : ProbeReadError;
    if (failed)
        return ProbeNothingFound;
    return ScanPsFirstRecordingTime(buffer.data(), got, date);
}

bool ScanPsForAriData(const BYTE* data, size_t size)
{
    const int walked = WalkPsPacks(data, size, [&](const BYTE* pes, const BYTE* end) {
        const BYTE* ari = AriRecord(pes, end);
        // A record whose two bytes are not both 2 does not end the search; a later one may match.
        return ari && end - ari >= 254 && ari[252] == 2 && ari[253] == 2;
    });
    return walked == 1;
}

bool ProbePsForAriData(HANDLE file)
{
    const int64_t size = FileSizeOf(file);
    if (size < 20480)
        return false;
    std::vector<BYTE> buffer;
    size_t got = 0;
    bool failed = false;
    if (!ReadHead(file, buffer, kPsAriBlock, &got, &failed))
        return false;
    return ScanPsForAriData(buffer.data(), got);
}

bool ScanPsAudioCodec(const BYTE* data, size_t size, int32_t* audio)
{
    // A pack without its header is skipped here, where WalkPsPacks would give up, so one damaged
    // pack does not hide the audio behind it.
    for (size_t pack = 0; pack + kPack <= size; pack += kPack) {
        const BYTE* p = data + pack;
        if (!IsPsPackStart(p))
            continue;
        int32_t code = 0;
        WalkPsPack(p, [&](const BYTE* pes, const BYTE* end) {
            if (pes[3] == 0xC0) {
                code = ProbeAudioMpeg;
                return true;
            }
            const BYTE* sub;
            if (!PrivateStream(pes, end, &sub) || end - sub < 4)
                return false;
            // The three bytes after the sub-stream id must not be empty: byte 1 and the pair 2 and
            // 3 have to be nonzero before the id is trusted to name the codec.
            if ((sub[0] == 0x80 || sub[0] == 0xA0) && sub[1] != 0 && (sub[2] | sub[3]) != 0) {
                code = sub[0] == 0x80 ? ProbeAudioAc3 : ProbeAudioLpcm;
                return true;
            }
            return false;
        });
        if (code) {
            *audio = code;
            return true;
        }
    }
    return false;
}

bool ProbePsAudioCodec(HANDLE file, int32_t* audio)
{
    *audio = 0;
    if (!file || file == INVALID_HANDLE_VALUE || SeekFile(file, FILE_BEGIN, 0, 0) < 0)
        return false;
    std::vector<BYTE> block;
    try {
        block.resize(kPsAudioBlock);
    } catch (const std::bad_alloc&) {
        return false;
    }
    // Reads on from where the last block ended, 50 blocks of 48 packs at most, that is 4915200
    // bytes. The one buffer is reused, so memory stays at a single block.
    for (int i = 0; i < kPsAudioBlocks; ++i) {
        const DWORD got = ReadFileBytes(file, block.data(), DWORD(block.size()));
        if (got == 0)
            break;
        if (ScanPsAudioCodec(block.data(), got, audio))
            return true;
    }
    return false;
}

// ---- AVCHD

int32_t ScanAvchdFirstRecordingTime(const BYTE* data, size_t size, ProbeDateTime* date)
{
    *date = ProbeDateTime{};
    TsPackets packets(data, size);
    if (!packets.Ok())
        return ProbeNoSync;
    std::vector<BYTE> pes;
    bool started = false, found = false;
    // Searches the collected PES packet and empties it for the next. The assignment inside the
    // condition both records the hit and makes the visitor return true, which stops the NAL walk.
    auto scan = [&]() {
        WalkNalUnits(pes.data(), pes.size(), [&](int type, const BYTE* unit, size_t left) {
            return type == 6 && MdpmDate(unit, left, date) && (found = true);
        });
        pes.clear();
    };
    const int walked = packets.Walk([&](const BYTE* p) {
        if (PidOf(p) != 0x1011)
            return false;
        // A new start completes the packet before it, which is scanned before the new payload is
        // added. Collecting matters because an SEI unit can spread over several transport packets.
        if (p[1] & 0x40) {
            if (started)
                scan();
            started = true;
        }
        // Payload ahead of the first start has no beginning and is dropped.
        const size_t at = started ? PayloadOffset(p) : 0;
        if (at)
            pes.insert(pes.end(), p + at, p + 188);
        return found;
    });
    // The last PES packet has no start after it to trigger its scan. This also runs after a lost
    // sync, and a date found then outranks the sync error.
    if (!found && started)
        scan();
    if (found)
        return ProbeFound;
    return walked < 0 ? ProbeNoSync : ProbeNothingFound;
}

int32_t ReadAvchdFirstRecordingTime(HANDLE file, ProbeDateTime* date)
{
    *date = ProbeDateTime{};
    std::vector<BYTE> buffer;
    size_t got = 0;
    bool failed = false;
    if (!ReadHead(file, buffer, kHdvBlock, &got, &failed))
        return failed ? ProbeReadError : (buffer.empty() ? ProbeOutOfMemory : ProbeReadError);
    if (got < 2 * 188)
        return ProbeTooSmall;
    return ScanAvchdFirstRecordingTime(buffer.data(), got, date);
}

bool ScanAvchdCameraFlag(const BYTE* data, size_t size)
{
    TsPackets packets(data, size);
    if (!packets.Ok())
        return false;
    std::vector<BYTE> video;
    int taken = 0;
    packets.Walk([&](const BYTE* p) {
        // Collection begins at a packet that starts a PES packet and takes twelve video packets
        // from there, counting those without payload.
        if (PidOf(p) != 0x1011 || (taken == 0 && !(p[1] & 0x40)))
            return false;
        if (const size_t at = PayloadOffset(p))
            video.insert(video.end(), p + at, p + 188);
        return ++taken == 12;
    });
    bool gps = false;
    WalkNalUnits(video.data(), video.size(), [&](int type, const BYTE* unit, size_t left) {
        // Parameter sets and delimiters may stand before the SEI and are passed over. Any other
        // type but 6 ends the search, as the metadata is expected ahead of the picture data.
        if (type == 7 || type == 8 || type == 9)
            return false;
        if (type != 6 || left > 0x7FFFFFFF)
            return true;
        const BYTE* at = unit;
        BYTE* copy = nullptr;
        int32_t offset = 0, length = 0;
        if (!FindMdpmSeiPayload(&at, int32_t(left), &copy, &offset, &length))
            return false;
        const BYTE* e = copy + offset;
        // The first byte counts the five-byte entries, cut down to what the payload holds: a
        // length of 21 has room for 4.
        const int32_t count = length >= 1 ? std::min<int32_t>(e[0], (length - 1) / 5) : 0;
        for (int32_t k = 0; k < count; ++k) {
            const BYTE* entry = e + 1 + 5 * k;
            // The first 0xB0 entry decides, whatever its bytes are.
            if (entry[0] == 0xB0) {
                gps = entry[1] == 2 && entry[2] == 2;
                break;
            }
        }
        // The copy belongs to this function. The first unit with such a payload ends the walk,
        // with or without the entry.
        std::free(copy);
        return true;
    });
    return gps;
}

bool ProbeAvchdCameraFlag(HANDLE file)
{
    const int64_t size = FileSizeOf(file);
    if (size < 94000)
        return false;
    std::vector<BYTE> buffer;
    size_t got = 0;
    bool failed = false;
    // At least 2000 packets of 188 bytes must have been read, more than the size check above asks
    // for.
    if (!ReadHead(file, buffer, kAvchdBlock, &got, &failed) || got < 376000)
        return false;
    return ScanAvchdCameraFlag(buffer.data(), got);
}

bool ScanTsAudioCodec(const BYTE* data, size_t size, int32_t* audio)
{
    *audio = 0;
    TsPackets packets(data, size);
    if (!packets.Ok())
        return false;
    bool decided = false;
    packets.Walk([&](const BYTE* p) {
        if (PidOf(p) != 0x1100 || !(p[1] & 0x40))
            return false;
        const size_t at = PayloadOffset(p);
        // 0B 77 is the AC-3 sync word. The first packet that starts a PES packet on this id
        // settles the matter: if neither pattern matches, the walk still stops and the result is
        // false.
        if (at && at + 2 <= 188) {
            if (p[at] == 0x0B && p[at + 1] == 0x77)
                *audio = ProbeAudioAc3, decided = true;
            else if (p[at] == 0x03 && p[at + 1] == 0xC0)
                *audio = ProbeAudioLpcm, decided = true;
        }
        return true;
    });
    return decided;
}

bool ProbeTsAudioCodec(HANDLE file, int32_t* audio)
{
    *audio = 0;
    std::vector<BYTE> buffer;
    size_t got = 0;
    bool failed = false;
    if (!ReadHead(file, buffer, kAudioBlock, &got, &failed))
        return false;
    return ScanTsAudioCodec(buffer.data(), got, audio);
}

// The caller must provide four readable bytes. Reserved versions, layers and rates do not fail the
// call; they leave the bit rate or sample rate at 0. FF FD E4 00 gives version 3, layer 2, bit
// rate 384, sample rate 48000 and 2 channels.
bool DecodeMpegAudioHeader(const BYTE* h, MpegAudioHeader* out)
{
    *out = MpegAudioHeader{};
    if (h[0] != 0xFF || h[1] < 0xE0)
        return false;
    const int version = (h[1] >> 3) & 3;
    const int layer = (h[1] >> 1) & 3;
    static constexpr int kV1[3][16] = {
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},      // Layer III
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},     // Layer II
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0}}; // Layer I
    static constexpr int kV2[3][16] = {
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0}};
    const int index = h[2] >> 4;
    int bitRate = 0;
    if (version != 1 && layer != 0)
        bitRate = version == 3 ? kV1[layer - 1][index] : kV2[layer - 1][index];
    static constexpr int kRates[3] = {44100, 48000, 32000};
    const int rateIndex = (h[2] >> 2) & 3;
    int rate = 0;
    // MPEG-2 halves the MPEG-1 rate and MPEG-2.5 quarters it: 44100, 22050, 11025.
    if (rateIndex < 3 && version != 1)
        rate = version == 3 ? kRates[rateIndex] : (version == 2 ? kRates[rateIndex] / 2 : kRates[rateIndex] / 4);
    out->version = version;
    out->layer = layer;
    out->bitRate = bitRate;
    out->sampleRate = rate;
    // Channel mode 3 is mono; the other three all carry two channels.
    out->channels = (h[3] >> 6) == 3 ? 1 : 2;
    return true;
}

bool ScanHdvAudioHeader(const BYTE* data, size_t size, MpegAudioHeader* header)
{
    *header = MpegAudioHeader{};
    TsPackets packets(data, size);
    if (!packets.Ok())
        return false;
    bool ok = false;
    packets.Walk([&](const BYTE* p) {
        const uint16_t pid = PidOf(p);
        if ((pid != 0x814 && pid != 0x1002) || !(p[1] & 0x40))
            return false;
        const size_t at = PayloadOffset(p);
        // Only the first starting audio packet is judged; a bad header there is not made up for by
        // a later one.
        ok = at && at + 4 <= 188 && DecodeMpegAudioHeader(p + at, header);
        return true;
    });
    return ok;
}

bool ProbeHdvAudioHeader(HANDLE file, MpegAudioHeader* header)
{
    *header = MpegAudioHeader{};
    std::vector<BYTE> buffer;
    size_t got = 0;
    bool failed = false;
    if (!ReadHead(file, buffer, kAudioBlock, &got, &failed))
        return false;
    return ScanHdvAudioHeader(buffer.data(), got, header);
}

// ---- AVCHD playlists

bool ParsePlaylistClipDate(const BYTE* b, size_t size, const char* key, BYTE* flag, ProbeDateTime* date)
{
    *date = ProbeDateTime{};
    // The item count at 64 and the start of the items at 68 need more than 68 bytes.
    if (size <= 68 || std::memcmp(b, "MPLS", 4) != 0)
        return false;
    // Neither reader checks bounds, so each use must follow a size test that covers it.
    auto be16 = [&](size_t at) { return uint32_t(b[at] << 8 | b[at + 1]); };
    auto be32 = [&](size_t at) { return uint32_t(be16(at)) << 16 | be16(at + 2); };
    const size_t extension = be32(16);
    // 354 bytes reach just past the entry count at 352. Testing the offset first keeps the
    // unsigned subtraction from wrapping.
    if (extension > size || size - extension < 354)
        return false;
    const uint32_t items = be16(64);
    size_t at = 68;
    // Index of the current recording, which can span several play items; runIn and runClip belong
    // to its first item.
    int run = -1;
    uint32_t runIn = 0;
    uint32_t runClip = 0xFFFF;
    for (uint32_t i = 0; i < items; ++i) {
        if (at + 2 > size)
            return false;
        const size_t length = be16(at);
        // The length leaves out its own two bytes. Sixteen is the least that still covers the
        // start time at 14 to 17.
        if (length < 16 || at + 2 + length > size)
            return false;
        const BYTE* item = b + at;
        // From 45 kHz ticks to milliseconds: 45000 gives 1000.
        const uint32_t in = be32(at + 14) * 2 / 90;
        // A connection value of 6 continues the previous item, so the run and its first clip stay
        // as they are.
        if (item[12] != 6) {
            ++run;
            runIn = in;
            runClip = 0;
            // The clip name "00012" becomes 12; a character that is no digit leaves 0xFFFF, which
            // is refused further down.
            for (int k = 0; k < 5; ++k) {
                if (item[2 + k] < '0' || item[2 + k] > '9') {
                    runClip = 0xFFFF;
                    break;
                }
                runClip = runClip * 10 + uint32_t(item[2 + k] - '0');
            }
        }
        if (std::memcmp(item + 2, key, 5) == 0) {
            const BYTE* ext = b + extension;
            const uint32_t count = be16(extension + 352);
            if (std::memcmp(ext + 24, "PLEX", 4) != 0 || count == 0 || runClip == 0xFFFF || run < 0)
                return false;
            // Entries are read only where the file holds them.
            const size_t room = (size - extension - 354) / 66;
            const size_t entries = std::min<size_t>(count, room);
            const BYTE* entry = nullptr;
            // With 0xFFFF in the first entry's clip field, entries are matched by position, one
            // for each run. Otherwise the entry carrying the number of the run's first clip is
            // taken.
            if (entries > 0 && be16(extension + 354 + 8) == 0xFFFF) {
                if (size_t(run) < entries)
                    entry = ext + 354 + 66 * size_t(run);
            } else {
                for (size_t e = 0; e < entries && !entry; ++e)
                    if (be16(extension + 354 + 66 * e + 8) == runClip)
                        entry = ext + 354 + 66 * e;
            }
            if (!entry)
                return false;
            *flag = entry[10];
            int year = ((entry[11] >> 4) * 10 + (entry[11] & 0x0F)) * 100 + (entry[12] >> 4) * 10 + (entry[12] & 0x0F);
            int month = DvBcd(entry[13], 0xF), day = DvBcd(entry[14], 0xF), hour = DvBcd(entry[15], 0xF),
                minute = DvBcd(entry[16], 0xF), second = DvBcd(entry[17], 0xF);
            // The entry dates the start of the run, so a later item adds its distance from there.
            // With 10:59:30 and 3690000 ms, the seconds carry into the minutes and those into the
            // hours, giving 12:01:00.
            if (in > runIn) {
                int64_t add = (in - runIn) / 1000;
                second += int(add % 60);
                add /= 60;
                minute += int(add % 60) + second / 60;
                second %= 60;
                add /= 60;
                hour += int(add % 24) + minute / 60;
                minute %= 60;
                add /= 24;
                day += int(add) + hour / 24;
                hour %= 24;
                auto monthDays = [](int y, int m) {
                    static constexpr int kDays[12] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
                    if (m == 2 && ((y % 4 == 0 && y % 100 != 0) || y % 400 == 0))
                        return 29;
                    // A month outside 1 to 12 counts 31 days and does not index the table.
                    return m >= 1 && m <= 12 ? kDays[m - 1] : 31;
                };
                // One carry is enough: the start times stay under 47721859 ms, about 13 hours, so
                // a valid starting time moves on by one day at most.
                if (day > monthDays(year, month)) {
                    day -= monthDays(year, month);
                    if (++month == 13) {
                        month = 1;
                        ++year;
                    }
                }
            }
            *date = {year, month, day, hour, minute, second, 0x7FFFFFFF};
            return true;
        }
        at += 2 + length;
    }
    return false;
}

bool ReadPlaylistClipDate(const char* clipName, const char* playlistPath, BYTE* flag, ProbeDateTime* date)
{
    *date = ProbeDateTime{};
    const char* name = clipName ? GetFileNamePart(clipName) : nullptr;
    if (!name || std::strlen(name) < 5) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    // The name must be exactly five characters before its dot, as in "00012.MTS", because the
    // parser compares five.
    if (name[5] != '.')
        return false;
    HANDLE file = CreateFile(playlistPath, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return false;
    const int64_t size = FileSizeOf(file);
    bool ok = false;
    // The upper limit keeps the size within the DWORD that ReadHead passes on.
    if (size > 68 && size < (int64_t(1) << 31)) {
        std::vector<BYTE> buffer;
        size_t got = 0;
        bool failed = false;
        // A partial read is refused, since the extension offset may point anywhere in the file.
        if (ReadHead(file, buffer, size_t(size), &got, &failed) && got == size_t(size))
            ok = ParsePlaylistClipDate(buffer.data(), got, name, flag, date);
    }
    CloseHandle(file);
    return ok;
}
