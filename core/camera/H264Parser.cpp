/*
 * Reads H.264 parameter sets and SEI messages, and probes a camera's transport stream for picture
 * format, duration and recording date. CNalBitReader supplies the bits; ParseAvcSpsInfo turns them
 * into an AvcSpsInfo, whose HRD lengths and flags are needed to read the picture timing message
 * later. ProbeAvcStream reads blocks of the file and hands them to ProbeAvcStreamData, which takes
 * the first clock and the SPS from the head, asks back for the tail to find the last clock, then
 * walks the units behind the SPS for timing and date.
 */
#include "core/camera/H264Parser.h"

#include "core/base/FileHelpers.h"
#include "core/camera/TsPacketLayout.h"
#include "win32/Kernel.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

// Bit 7 is read first. Null data leaves current and end null, so the first read reports an overrun
// instead of touching memory.
void CNalBitReader::Init(const BYTE* data, size_t size, bool skipEmulation)
{
    current = data;
    end = data ? data + size : nullptr;
    bitPosition = 7;
    skipEmulationBytes = skipEmulation;
    zeroCount = 0;
    overrun = false;
}

// Moves to the next payload byte. zeroCount holds the zero bytes just passed, so whole-byte skips
// must come through here too or an emulation byte would be missed.
void CNalBitReader::Advance()
{
    if (!current || current >= end) {
        overrun = true;
        return;
    }
    if (skipEmulationBytes)
        zeroCount = *current == 0 ? zeroCount + 1 : 0;
    ++current;
    // For 00 00 03 01, leaving the second zero makes the count 2 with the 03 next; it is stepped
    // over and the reader lands on 01. The count restarts because the 03 breaks the run of zeros.
    if (skipEmulationBytes && current < end && *current == 0x03 && zeroCount >= 2) {
        ++current;
        zeroCount = 0;
    }
}

// Past the end this gives 0 and sets overrun, which stays set until the next Init. Callers can
// therefore read several fields and test overrun once afterwards.
int CNalBitReader::ReadBit()
{
    if (!current || current >= end) {
        overrun = true;
        return 0;
    }
    const int bit = (*current >> bitPosition) & 1;
    if (bitPosition == 0) {
        Advance();
        bitPosition = 7;
    } else {
        --bitPosition;
    }
    return bit;
}

// The first bit read becomes the highest. At most 32 bits are consumed, whatever count says.
uint32_t CNalBitReader::ReadBits(int count)
{
    uint32_t v = 0;
    for (int i = 0; i < count && i < 32; ++i)
        v = (v << 1) | uint32_t(ReadBit());
    return v;
}

// Exp-Golomb code: a run of n zeros, a one, then n more bits, giving 2^n - 1 plus those bits.
// 00101 has two zeros and the tail 01, so it yields 3 + 1 = 4.
uint32_t CNalBitReader::ReadUE()
{
    int zeros = 0;
    while (ReadBit() == 0) {
        if (overrun)
            return 0;
        // A longer run could not fit 32 bits; it is treated as an overrun so that corrupt data
        // stops the parse.
        if (++zeros > 31) {
            overrun = true;
            return 0;
        }
    }
    if (zeros == 0)
        return 0;
    const uint64_t v = (uint64_t(1) << zeros) - 1 + ReadBits(zeros);
    if (v > 0xFFFFFFFEu) {
        overrun = true;
        return 0;
    }
    return uint32_t(v);
}

// Maps the unsigned codes 1, 2, 3, 4 to 1, -1, 2, -2. The sum is taken in 64 bits so that adding 1
// cannot wrap.
int32_t CNalBitReader::ReadSE()
{
    const uint32_t k = ReadUE();
    if (k & 1)
        return int32_t((uint64_t(k) + 1) / 2);
    return -int32_t(k / 2);
}

void CNalBitReader::SkipBits(int64_t count)
{
    if (count <= 0)
        return;
    if (count <= bitPosition) {
        bitPosition -= int32_t(count);
        return;
    }
    // Finishes the current byte, then whole bytes, then the rest. Skipping 10 bits from bit 7 uses
    // 8 for this byte and leaves 2, so reading goes on at bit 5 of the next one.
    count -= bitPosition + 1;
    Advance();
    while (count >= 8 && !overrun) {
        Advance();
        count -= 8;
    }
    bitPosition = 7 - int32_t(count);
    // Stopping exactly at the end of the data is allowed; only a skip that needs bits of a byte
    // beyond it is an overrun.
    if (bitPosition < 7 && current >= end)
        overrun = true;
}

// Counts raw bytes, so emulation-prevention bytes still ahead are included and the result is an
// upper bound when they are being skipped.
int64_t CNalBitReader::BitsLeft() const
{
    if (!current || current >= end)
        return 0;
    return int64_t(end - current - 1) * 8 + bitPosition + 1;
}

namespace {

// These profiles carry chroma format, bit depths and scaling lists in the SPS. A profile missing
// here would have those bits read as the fields that follow them.
bool IsHighProfile(int profile)
{
    switch (profile) {
    case 100: case 110: case 122: case 244: case 44: case 83: case 86:
    case 118: case 128: case 138: case 139: case 134: case 135:
        return true;
    default:
        return false;
    }
}

// The list's values are not kept, but its length in bits depends on them: once next becomes 0, the
// remaining entries repeat the last value and have no delta in the stream.
void SkipScalingList(CNalBitReader& r, int size)
{
    int last = 8, next = 8;
    for (int j = 0; j < size && !r.overrun; ++j) {
        if (next != 0) {
            const int64_t delta = r.ReadSE();
            // Wraps into 0..255 for negative sums as well: last 8 with delta -10 gives -2, then
            // 254.
            next = int(((last + delta) % 256 + 256) % 256);
        }
        if (next != 0)
            last = next;
        // A first delta giving 0 means the default list: nothing more to read.
        if (j == 0 && next == 0)
            break;
    }
}

// Keeps just the three lengths, since the timing SEI needs the delay lengths to find its
// pic_struct. With both NAL and VCL parameters present, the second call overwrites the first one's
// values.
bool SkipHrd(CNalBitReader& r, AvcSpsInfo& info)
{
    const uint32_t cpbCount = r.ReadUE() + 1;
    if (cpbCount > 32)
        return false;
    r.SkipBits(8);  // bit_rate_scale, cpb_size_scale
    for (uint32_t i = 0; i < cpbCount && !r.overrun; ++i) {
        r.ReadUE();
        r.ReadUE();
        r.ReadBit();
    }
    r.SkipBits(5);  // initial_cpb_removal_delay_length_minus1
    info.cpbRemovalDelayLength = int(r.ReadBits(5)) + 1;
    info.dpbOutputDelayLength = int(r.ReadBits(5)) + 1;
    info.timeOffsetLength = int(r.ReadBits(5));
    return !r.overrun;
}

// Indexed by aspect_ratio_idc; row 0 means unspecified and is not handed out.
constexpr int32_t kSar[17][2] = {{0, 0},   {1, 1},   {12, 11}, {10, 11}, {16, 11}, {40, 33},
                                 {24, 11}, {20, 11}, {32, 11}, {80, 33}, {18, 11}, {15, 11},
                                 {64, 33}, {160, 99}, {4, 3},  {3, 2},   {2, 1}};

} // namespace

bool AvcTableSampleAspect(int idc, int32_t& width, int32_t& height)
{
    // The outputs stay untouched for an unlisted code, so the caller's defaults survive.
    if (idc < 1 || idc > 16)
        return false;
    width = kSar[idc][0];
    height = kSar[idc][1];
    return true;
}

// Expects the bytes after the NAL header. skipEmulation must be true for raw stream bytes and
// false for bytes already unescaped, or a genuine 03 would be dropped. Fields have variable
// length, so even unwanted ones must be read in order. On false, info may be partly filled.
bool ParseAvcSpsInfo(const BYTE* data, size_t size, bool skipEmulation, AvcSpsInfo& info)
{
    info = AvcSpsInfo{};
    CNalBitReader r;
    r.Init(data, size, skipEmulation);
    info.profile = int(r.ReadBits(8));
    info.constraintFlags = int(r.ReadBits(8));
    info.level = int(r.ReadBits(8));
    info.spsId = r.ReadUE();
    if (r.overrun || info.spsId > 31)
        return false;
    if (IsHighProfile(info.profile)) {
        info.chromaFormat = r.ReadUE();
        if (info.chromaFormat > 3)
            return false;
        if (info.chromaFormat == 3)
            info.separateColourPlane = r.ReadBit() != 0;
        info.bitDepthLuma = r.ReadUE() + 8;
        info.bitDepthChroma = r.ReadUE() + 8;
        if (info.bitDepthLuma > 14 || info.bitDepthChroma > 14)
            return false;
        r.ReadBit();  // qpprime_y_zero_transform_bypass_flag
        if (r.ReadBit()) {
            // Six 4x4 lists of 16 entries come first, then the 8x8 lists of 64: two of them, or
            // six for 4:4:4.
            const int lists = info.chromaFormat != 3 ? 8 : 12;
            for (int i = 0; i < lists && !r.overrun; ++i)
                if (r.ReadBit())
                    SkipScalingList(r, i < 6 ? 16 : 64);
        }
    }
    const uint32_t log2MaxFrameNumMinus4 = r.ReadUE();
    if (log2MaxFrameNumMinus4 > 12)
        return false;
    info.frameNumBits = log2MaxFrameNumMinus4 + 4;
    const uint32_t pocType = r.ReadUE();
    if (pocType > 2)
        return false;
    // Each picture order count type has its own fields here; type 2 has none.
    if (pocType == 0) {
        if (r.ReadUE() > 12)
            return false;
    } else if (pocType == 1) {
        r.ReadBit();
        r.ReadSE();
        r.ReadSE();
        const uint32_t cycle = r.ReadUE();
        if (cycle > 255)
            return false;
        for (uint32_t i = 0; i < cycle && !r.overrun; ++i)
            r.ReadSE();
    }
    r.ReadUE();  // max_num_ref_frames
    r.ReadBit(); // gaps_in_frame_num_value_allowed_flag
    // 64-bit arithmetic keeps the + 1 and the multiplications below from wrapping before the range
    // check.
    const uint64_t widthMbs = uint64_t(r.ReadUE()) + 1;
    const uint64_t heightUnits = uint64_t(r.ReadUE()) + 1;
    info.frameMbsOnly = r.ReadBit() != 0;
    if (!info.frameMbsOnly)
        info.mbAdaptiveFrameField = r.ReadBit() != 0;
    r.ReadBit();  // direct_8x8_inference_flag
    if (r.ReadBit()) {
        info.cropLeft = r.ReadUE();
        info.cropRight = r.ReadUE();
        info.cropTop = r.ReadUE();
        info.cropBottom = r.ReadUE();
    }
    // Checked before the sizes are used, because reads past the end give 0 and would pass for a
    // picture of one macroblock.
    if (r.overrun)
        return false;
    // With field coding a height unit covers two macroblock rows: 68 units of frames only, or 34
    // units otherwise, both give 1088 lines.
    const uint64_t w = widthMbs * 16, h = (info.frameMbsOnly ? 1 : 2) * heightUnits * 16;
    if (w > 0x7FFFFFFF || h > 0x7FFFFFFF)
        return false;
    info.width = int32_t(w);
    info.height = int32_t(h);
    // Crop units of H.264 7.4.2.1.1: chroma subsampling, and two lines per unit for field coding.
    const uint32_t chromaType = info.separateColourPlane ? 0 : info.chromaFormat;
    const uint64_t unitX = (chromaType == 1 || chromaType == 2) ? 2 : 1;
    const uint64_t unitY = (chromaType == 1 ? 2 : 1) * (info.frameMbsOnly ? 1 : 2);
    // For 4:2:0 with frames only, a bottom crop of 4 removes 2 * 4 = 8 lines, turning 1088 into
    // 1080.
    const uint64_t cutX = unitX * (uint64_t(info.cropLeft) + info.cropRight);
    const uint64_t cutY = unitY * (uint64_t(info.cropTop) + info.cropBottom);
    // A crop that would leave nothing is ignored and the full coded size is shown.
    info.shownWidth = cutX < w ? int32_t(w - cutX) : info.width;
    info.shownHeight = cutY < h ? int32_t(h - cutY) : info.height;

    info.vuiPresent = r.ReadBit() != 0;
    if (info.vuiPresent) {
        if (r.ReadBit()) {
            info.aspectRatioIdc = int(r.ReadBits(8));
            // 255 means the ratio is written out as two 16-bit numbers; a zero in either leaves
            // the default ratio.
            if (info.aspectRatioIdc == 255) {
                const int32_t sw = int32_t(r.ReadBits(16)), sh = int32_t(r.ReadBits(16));
                if (sw > 0 && sh > 0) {
                    info.sarWidth = sw;
                    info.sarHeight = sh;
                }
            } else {
                AvcTableSampleAspect(info.aspectRatioIdc, info.sarWidth, info.sarHeight);
            }
        }
        if (r.ReadBit())  // overscan_info_present_flag
            r.ReadBit();
        if (r.ReadBit()) {  // video_signal_type_present_flag
            r.SkipBits(4);
            if (r.ReadBit())
                r.SkipBits(24);
        }
        if (r.ReadBit()) {  // chroma_loc_info_present_flag
            r.ReadUE();
            r.ReadUE();
        }
        info.timingInfoPresent = r.ReadBit() != 0;
        if (info.timingInfoPresent) {
            info.numUnitsInTick = r.ReadBits(32);
            info.timeScale = r.ReadBits(32);
            info.fixedFrameRate = r.ReadBit() != 0;
        }
        info.nalHrd = r.ReadBit() != 0;
        if (info.nalHrd && !SkipHrd(r, info))
            return false;
        info.vclHrd = r.ReadBit() != 0;
        if (info.vclHrd && !SkipHrd(r, info))
            return false;
        // The flag is there once if either HRD block was, so it has to follow both.
        if (info.nalHrd || info.vclHrd)
            r.ReadBit();  // low_delay_hrd_flag
        // Says whether timing messages carry a pic_struct; ReadSeiUnit relies on it.
        info.picStructPresent = r.ReadBit() != 0;
    }
    return !r.overrun;
}

bool ParseAvcSps(const BYTE* data, size_t size, int* profile, int* level, int32_t* width, int32_t* height,
                 int32_t* sarWidth, int32_t* sarHeight)
{
    *width = *height = *sarWidth = *sarHeight = 0;
    // Needs a four-byte start code and an SPS unit (type 7). On failure the sizes and ratio are 0,
    // while profile and level keep what the caller had in them.
    if (!data || size < 5 || data[0] != 0 || data[1] != 0 || data[2] != 0 || data[3] != 1 || (data[4] & 0x1F) != 7)
        return false;
    AvcSpsInfo info;
    if (!ParseAvcSpsInfo(data + 5, size - 5, true, info))
        return false;
    *profile = info.profile;
    *level = info.level;
    *width = info.width;
    *height = info.height;
    *sarWidth = info.sarWidth;
    *sarHeight = info.sarHeight;
    return true;
}

bool ParseAvcSpsForAspect(const BYTE* nal, size_t size, int32_t* width, int32_t* height, int32_t* sarWidth,
                          int32_t* sarHeight)
{
    *width = *height = *sarWidth = *sarHeight = 0;
    // Takes the unit from its NAL header on, without a start code.
    if (!nal || size < 2 || (nal[0] & 0x1F) != 7)
        return false;
    AvcSpsInfo info;
    if (!ParseAvcSpsInfo(nal + 1, size - 1, true, info))
        return false;
    *width = info.width;
    *height = info.height;
    *sarWidth = info.sarWidth;
    *sarHeight = info.sarHeight;
    return true;
}

namespace {

// Offset of the next 00 00 01 (or the 00 00 00 01 around it) at or after from; size when none.
size_t NextStartCode(const BYTE* p, size_t size, size_t from)
{
    // A zero before 00 00 01 is counted to the start code, so the preceding unit does not end in
    // it. The i > from test keeps the result from falling before from.
    for (size_t i = from; i + 3 <= size; ++i)
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1)
            return (i > from && p[i - 1] == 0) ? i - 1 : i;
    return size;
}

// Copies bytes without emulation-prevention bytes (a 03 after two zero bytes).
std::vector<BYTE> Unescape(const BYTE* p, size_t size)
{
    std::vector<BYTE> out;
    out.reserve(size);
    // Counts the zeros since the last dropped byte, so 00 00 03 00 00 03 01 loses both 03 bytes
    // and becomes 00 00 00 00 01.
    int zeros = 0;
    for (size_t i = 0; i < size; ++i) {
        if (zeros >= 2 && p[i] == 0x03) {
            zeros = 0;
            continue;
        }
        zeros = p[i] == 0 ? zeros + 1 : 0;
        out.push_back(p[i]);
    }
    return out;
}

// One SEI message header: type and size, each a run of 0xFF bytes plus a last byte.
bool ReadSeiHeader(const BYTE* p, size_t size, size_t& pos, uint32_t& type, uint32_t& length)
{
    type = 0;
    length = 0;
    // The bytes of a run add up: FF 10 gives 255 + 16 = 271. pos ends on the first payload byte.
    for (uint32_t* v : {&type, &length}) {
        for (;;) {
            if (pos >= size)
                return false;
            const BYTE b = p[pos++];
            *v += b;
            if (b != 0xFF)
                break;
        }
    }
    return true;
}

int Bcd(BYTE b)
{
    // Digits are not checked: 0x59 gives 59, but 0xFF gives 165.
    return (b >> 4) * 10 + (b & 0x0F);
}

} // namespace

// Returns the NAL unit type (1 to 5) of the first coded slice unit, 0 when there is none; other
// units are passed over.
int AvcFirstSliceType(const BYTE* data, size_t size)
{
    for (size_t i = 0; data && i + 3 < size; ++i) {
        if (data[i] != 0 || data[i + 1] != 0 || data[i + 2] != 1)
            continue;
        const int type = data[i + 3] & 0x1F;
        if (type >= 1 && type <= 5)
            return type;
        // Together with the loop's own step this moves past the three start code bytes.
        i += 2;
    }
    return 0;
}

// Finds the "MDPM" block in the SEI unit at *data. On success *copy is a malloc'd buffer the
// caller must free, with offset and length marking the entries inside it. Once a unit has been
// looked at, *data points to the next start code or the end, on failure too. Data without a start
// code is read as SEI messages from its first byte.
bool FindMdpmSeiPayload(const BYTE** data, int32_t count, BYTE** copy, int32_t* offset, int32_t* length)
{
    *copy = nullptr;
    *offset = 0;
    *length = 0;
    if (!data || !*data || count <= 0)
        return false;
    const BYTE* p = *data;
    size_t size = size_t(count), start = 0;
    if (size >= 5 && p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 1)
        start = 5;
    else if (size >= 4 && p[0] == 0 && p[1] == 0 && p[2] == 1)
        start = 4;
    const size_t endOfNal = NextStartCode(p, size, start);
    *data = p + endOfNal;
    // A unit of another type is passed over, so that a caller walking units always moves on.
    if (start != 0 && (p[start - 1] & 0x1F) != 6)
        return false;
    const size_t nalSize = endOfNal - start;
    if (nalSize <= 15)
        return false;

    std::vector<BYTE> bytes = Unescape(p + start, nalSize);
    size_t pos = 0;
    // Anything shorter cannot hold a header and the 16-byte identifier in front of the tag.
    while (bytes.size() - pos > 16) {
        uint32_t type, payloadSize;
        if (!ReadSeiHeader(bytes.data(), bytes.size(), pos, type, payloadSize))
            break;
        // Type 5 is unregistered user data: 16 identifier bytes, the tag, then the entries. The
        // first such message decides; without the tag the search ends.
        if (type == 5) {
            if (payloadSize < 19 || bytes.size() - pos < 20 || std::memcmp(&bytes[pos + 16], "MDPM", 4) != 0)
                return false;
            // The message may claim more than the unit holds; only what is there is handed on.
            const size_t available = bytes.size() - (pos + 20);
            const size_t claimed = payloadSize >= 20 ? size_t(payloadSize) - 20 : 0;
            BYTE* out = static_cast<BYTE*>(std::malloc(bytes.size()));
            if (!out)
                return false;
            std::memcpy(out, bytes.data(), bytes.size());
            *copy = out;
            *offset = int32_t(pos + 20);
            *length = int32_t(claimed < available ? claimed : available);
            return true;
        }
        // Comparing with what remains, not adding to pos first, keeps a huge claimed size from
        // moving pos out of the buffer.
        if (payloadSize > bytes.size() - pos)
            break;
        pos += payloadSize;
    }
    return false;
}

// The block is a count byte followed by five-byte entries, an id and four data bytes. Year and
// hour of -1 and a zone of 0x7FFFFFFF mean not found; month, day, minute and second are written
// only along with their entry, so test year and hour first.
void DecodeMdpmDateTime(const BYTE* entries, int32_t length, int* year, int* month, int* day, int* hour,
                        int* minute, int* second, int* timeZone)
{
    *year = -1;
    *hour = -1;
    *timeZone = 0x7FFFFFFF;
    if (!entries || length < 1)
        return;
    const int count = entries[0];
    bool dateSeen = false, timeSeen = false;
    for (int i = 0; i < count && !(dateSeen && timeSeen); ++i) {
        // Entry 2 starts at 11 and needs a length of at least 16; a count larger than the data
        // just ends the loop.
        const int32_t at = 1 + 5 * i;
        if (at + 5 > length)
            break;
        const BYTE* e = entries + at;
        if (e[0] == 0x18) {
            dateSeen = true;
            // Bit 0 is a half hour, bits 1 to 4 are hours, bit 5 is the minus sign. 0x13 gives 9 *
            // 60 + 30 = 570 minutes, 0x2A gives -300. 0xFF and offsets beyond twelve hours leave
            // the zone unset.
            if (e[1] != 0xFF) {
                int minutes = ((e[1] >> 1) & 0x0F) * 60 + ((e[1] & 1) ? 30 : 0);
                if (e[1] & 0x20)
                    minutes = -minutes;
                if (minutes <= 720 && minutes >= -720)
                    *timeZone = minutes;
            }
            *year = Bcd(e[2]) * 100 + Bcd(e[3]);
            *month = Bcd(e[4]);
        } else if (e[0] == 0x19) {
            // The day travels with the time, not with year and month, so a full date needs both
            // entries.
            timeSeen = true;
            *day = Bcd(e[1]);
            *hour = Bcd(e[2]);
            *minute = Bcd(e[3]);
            *second = Bcd(e[4]);
        }
    }
}

std::string AvcProfileLevelText(int profile, int constraintFlags, int level)
{
    const char* name = "Unknown";
    switch (profile) {
    case 44: name = "CAVLC 4:4:4 Intra"; break;
    case 66: name = "Baseline"; break;
    case 77: name = "Main"; break;
    case 83: name = "Scalable Baseline"; break;
    case 86: name = "Scalable High"; break;
    case 88: name = "Extended"; break;
    case 100: name = "High"; break;
    case 110: name = "High 10"; break;
    case 122: name = "High 4:2:2"; break;
    case 144: name = "High 4:4:4"; break;
    case 244: name = "High 4:4:4 Predictive"; break;
    default: break;
    }
    // Level 1b has two spellings: level 11 with constraint flag 3 in the Baseline, Main and
    // Extended profiles, and level 9 in the High ones. Other levels are tenths, so 41 gives
    // "@L4.1".
    const bool set3 = (constraintFlags & 0x10) != 0;
    bool oneB = false;
    if ((profile == 66 || profile == 77 || profile == 88) && level == 11 && set3)
        oneB = true;
    if ((profile == 100 || profile == 110 || profile == 122 || profile == 144 || profile == 244) && level == 9)
        oneB = true;
    char lv[32];
    if (oneB)
        std::snprintf(lv, sizeof lv, "@L1b");
    else
        std::snprintf(lv, sizeof lv, "@L%d.%d", level / 10, level % 10);
    return std::string(name) + lv;
}

namespace {

// These PIDs are fixed, not looked up in the program tables; a stream with its video elsewhere
// yields no SPS and the probe fails.
constexpr uint16_t kPcrPid = 0x1001;
constexpr uint16_t kVideoPid = 0x1011;

uint16_t PidOf(const BYTE* ts)
{
    return uint16_t(((ts[1] & 0x1F) << 8) | ts[2]);
}

// The PCR base of a packet with an adaptation field that carries one.
bool PcrOf(const BYTE* ts, int64_t& pcr)
{
    // The field must hold its flag byte and six clock bytes, hence a length of at least 7. Only
    // the 33-bit base at 90 kHz is taken.
    if (!(ts[3] & 0x20) || ts[4] < 7 || !(ts[5] & 0x10))
        return false;
    pcr = (int64_t(ts[6]) << 25) | (int64_t(ts[7]) << 17) | (int64_t(ts[8]) << 9) | (int64_t(ts[9]) << 1) |
          (ts[10] >> 7);
    return true;
}

// The payload of a 188-byte packet behind its adaptation field (and PES header when it starts one).
bool PayloadOf(const BYTE* ts, const BYTE*& p, size_t& n)
{
    // An adaptation field of length 7 puts the payload at 4 + 1 + 7 = 12, leaving 176 bytes. A
    // packet without payload is no error: n is 0 and p is left alone.
    size_t at = 4;
    if (ts[3] & 0x20)
        at += 1 + size_t(ts[4]);
    if (!(ts[3] & 0x10) || at >= 188) {
        n = 0;
        return true;
    }
    if (ts[1] & 0x40) {
        // PES header: start code prefix, stream id, length, two flag bytes, header data length.
        if (188 - at < 9 || ts[at] != 0 || ts[at + 1] != 0 || ts[at + 2] != 1)
            return false;
        at += 9 + size_t(ts[at + 8]);
        if (at > 188)
            return false;
    }
    p = ts + at;
    n = 188 - at;
    return true;
}

// Shared by all SEI units of one probe, so the first timing message and the first date block win
// and the walk can stop once both are seen.
struct SeiState {
    bool timingSeen = false;
    bool dateSeen = false;
};

void ReadSeiUnit(const BYTE* p, size_t n, const AvcSpsInfo& sps, AvcStreamProbe& out, SeiState& st)
{
    const std::vector<BYTE> bytes = Unescape(p, n);
    size_t pos = 1;  // after the NAL header
    while (pos < bytes.size() && !(st.timingSeen && st.dateSeen)) {
        if (bytes.size() - pos <= 2 && bytes[pos] == 0x80)
            break;  // rbsp trailing bits
        uint32_t type, size;
        if (!ReadSeiHeader(bytes.data(), bytes.size(), pos, type, size) || size > bytes.size() - pos)
            break;
        const BYTE* m = bytes.data() + pos;
        if (type == 1 && !st.timingSeen) {
            st.timingSeen = true;
            // Without pic_struct in the message there is nothing to refine, and the SPS values
            // stand.
            if (sps.picStructPresent) {
                CNalBitReader r;
                r.Init(m, size, false);
                // The two delays stand before pic_struct only when an HRD was declared; their
                // widths come from the SPS.
                if (sps.nalHrd || sps.vclHrd)
                    r.SkipBits(sps.cpbRemovalDelayLength + sps.dpbOutputDelayLength);
                const int picStruct = int(r.ReadBits(4));
                if (!r.overrun) {
                    // Values 7 and 8 mean the frame is shown two or three times.
                    if (picStruct == 7)
                        out.frameRateFactor = 2;
                    else if (picStruct == 8)
                        out.frameRateFactor = 3;
                    // 2 is the undecided state the SPS left: a single top or bottom field (1 or 2)
                    // settles it as interlaced, another value as not.
                    if (out.interlace == 2)
                        out.interlace = (picStruct == 1 || picStruct == 2) ? 1 : 0;
                }
            }
        } else if (type == 5 && !st.dateSeen && size >= 20 && std::memcmp(m + 16, "MDPM", 4) == 0) {
            st.dateSeen = true;
            DecodeMdpmDateTime(m + 20, int32_t(size - 20), &out.year, &out.month, &out.day, &out.hour,
                               &out.minute, &out.second, &out.timeZone);
            out.dateFound = true;
        }
        pos += size;
    }
}

} // namespace

// readTail fills the buffer with the end of the stream, starting on a packet boundary counted from
// the given first offset, and sets the length it really read. A false result can leave out partly
// filled, for example with a duration but no format.
bool ProbeAvcStreamData(const BYTE* head, size_t headSize,
                        const std::function<bool(BYTE*, size_t&, int, size_t)>& readTail, AvcStreamProbe& out)
{
    out = AvcStreamProbe{};
    if (!head || headSize < 376000)
        return false;
    TsPacketLayout layout;
    if (!ProbeTsPacketLayout(head, headSize, &layout))
        return false;
    const size_t psize = size_t(layout.packetSize);
    const size_t first = size_t(layout.leadingOffset);
    // Null once the 188 bytes no longer fit in the head, which is what ends the loops below.
    auto packetAt = [&](size_t k) -> const BYTE* {
        const size_t at = first + k * psize + size_t(layout.headerSkip);
        return at + 188 <= headSize ? head + at : nullptr;
    };

    bool havePcr = false;
    int64_t firstPcr = 0;
    for (size_t k = 0; const BYTE* ts = packetAt(k); ++k)
        if (ts[0] == 0x47 && PidOf(ts) == kPcrPid && PcrOf(ts, firstPcr)) {
            havePcr = true;
            break;
        }

    // Collect the payloads of 14 video packets from a PES start until they hold an SPS.
    std::vector<BYTE> video;
    size_t spsAt = 0;
    bool found = false;
    size_t k = 0;
    while (!found) {
        const BYTE* ts = nullptr;
        for (; (ts = packetAt(k)) != nullptr; ++k) {
            if (ts[0] != 0x47)
                return false;
            if (PidOf(ts) == kVideoPid && (ts[1] & 0x40))
                break;
        }
        if (!ts)
            return false;
        // Each round starts afresh at a later PES start, as k has moved on; running out of packets
        // ends the probe.
        video.clear();
        int taken = 0;
        for (; taken < 14; ++k) {
            ts = packetAt(k);
            if (!ts)
                return false;
            if (ts[0] != 0x47)
                return false;
            // Other streams' packets are interleaved and do not count towards the 14.
            if (PidOf(ts) != kVideoPid)
                continue;
            const BYTE* p = nullptr;
            size_t n = 0;
            if (!PayloadOf(ts, p, n))
                return false;
            video.insert(video.end(), p, p + n);
            ++taken;
        }
        for (size_t i = 0; i + 5 <= video.size(); ++i)
            if (video[i] == 0 && video[i + 1] == 0 && video[i + 2] == 0 && video[i + 3] == 1 &&
                (video[i + 4] & 0x60) != 0 && (video[i + 4] & 0x1F) == 7) {
                spsAt = i;
                found = true;
                break;
            }
    }

    if (havePcr) {
        // The last clock is found from the end: a first look reads a short tail, the whole block
        // only when that holds none. Both tails share their packets, so the clock found is the same.
        std::vector<BYTE> tail;
        int64_t lastPcr = 0;
        bool haveLast = false;
        for (const int32_t block : {kAvcProbeFirstLook, kAvcProbeBlock}) {
            tail.resize(static_cast<size_t>(block));
            size_t got = tail.size();
            if (!readTail(tail.data(), got, layout.packetSize, first))
                return false;
            for (size_t n = got / psize; n-- > 0 && !haveLast;) {
                const BYTE* ts = tail.data() + n * psize + size_t(layout.headerSkip);
                // With a header in front of each packet, the last one may not hold its full 188
                // bytes.
                if (size_t(ts - tail.data()) + 188 > got)
                    continue;
                if (ts[0] == 0x47 && PidOf(ts) == kPcrPid && PcrOf(ts, lastPcr))
                    haveLast = true;
            }
            // A tail starts within a packet of its size from the end, unless it reached the first packet.
            if (haveLast || got + psize <= tail.size())
                break;
        }
        if (haveLast) {
            // The base wraps at 2^33, so a smaller last clock gets one full turn added. It runs at
            // 90 ticks per millisecond: 8,100,000 ticks are 90,000 ms.
            int64_t d = lastPcr - firstPcr;
            if (d < 0)
                d += int64_t(1) << 33;
            out.durationMs = d / 90;
        }
    }

    // The SPS, without emulation-prevention bytes up to the next start code.
    const size_t spsEnd = NextStartCode(video.data(), video.size(), spsAt + 5);
    // The 5 skips the four-byte start code and the NAL header.
    const std::vector<BYTE> sps = Unescape(video.data() + spsAt + 5, spsEnd - (spsAt + 5));
    AvcSpsInfo info;
    if (!ParseAvcSpsInfo(sps.data(), sps.size(), false, info))
        return false;
    out.profileText = AvcProfileLevelText(info.profile, info.constraintFlags, info.level);
    out.width = info.width;
    out.height = info.height;
    out.shownWidth = info.shownWidth;
    out.shownHeight = info.shownHeight;
    // 0 is progressive and 1 interlaced; 2 means fields are possible and the timing message
    // decides.
    out.interlace = info.frameMbsOnly ? 0 : (info.mbAdaptiveFrameField ? 1 : 2);
    out.sarWidth = info.sarWidth;
    out.sarHeight = info.sarHeight;
    if (info.timingInfoPresent && info.numUnitsInTick != 0) {
        out.frameRateNum = info.timeScale;
        // A tick is a field, two to a frame: time scale 50 with 1 unit gives 50 / 2 = 25 frames
        // per second.
        out.frameRateDen = 2 * info.numUnitsInTick;
    }

    SeiState st;
    size_t at = spsEnd;
    // SEI units stand before the slices of their picture, so the walk passes delimiters (9) and
    // parameter sets (7, 8) and stops at the first other unit.
    while (at < video.size() && !(st.timingSeen && st.dateSeen)) {
        size_t nal = at;
        // Skipping all zeros accepts start codes of three and four bytes alike.
        while (nal < video.size() && video[nal] == 0)
            ++nal;
        if (nal >= video.size() || video[nal] != 1)
            break;
        ++nal;
        if (nal >= video.size())
            break;
        const size_t next = NextStartCode(video.data(), video.size(), nal);
        const int type = video[nal] & 0x1F;
        if (type == 6)
            ReadSeiUnit(video.data() + nal, next - nal, info, out, st);
        else if (type != 9 && type != 7 && type != 8)
            break;
        at = next;
    }
    return true;
}

bool ProbeAvcStream(HANDLE file, AvcStreamProbe* out)
{
    if (!out)
        return false;
    *out = AvcStreamProbe{};
    if (!file || file == INVALID_HANDLE_VALUE || SeekFile(file, FILE_BEGIN, 0, 0) < 0)
        return false;
    LARGE_INTEGER size{};
    if (!GetFileSizeEx(file, &size))
        return false;
    const int64_t fileSize = size.QuadPart;

    // The tail block starts at a packet boundary; a file shorter than two blocks overlaps itself.
    auto readTail = [&](BYTE* buffer, size_t& length, int packetSize, size_t first) {
        int64_t start = int64_t(first);
        // Rounds the start up to a whole packet. For 1000 bytes, a 400-byte buffer and 192-byte
        // packets from 0, the start 600 becomes 768 and 232 bytes are read.
        if (fileSize - start > int64_t(length))
            start += (fileSize - int64_t(length) - start + packetSize - 1) / packetSize * packetSize;
        const int64_t want = std::min<int64_t>(int64_t(length), fileSize - start);
        if (want <= 0)
            return false;
        // The 64-bit offset goes in as low and high halves, so files beyond 4 GB work.
        if (SeekFile(file, FILE_BEGIN, LONG(uint32_t(start)), LONG(uint32_t(uint64_t(start) >> 32))) < 0)
            return false;
        const DWORD read = ReadFileBytes(file, buffer, DWORD(want));
        if (LastReadFailed || int64_t(read) < want)
            return false;
        length = size_t(read);
        return true;
    };
    // The clock and the SPS sit in the first packets of a camera's file: a first look reads a
    // short head, the whole block only when the probe finds no duration or no SPS there.
    std::vector<BYTE> head;
    bool probed = false;
    for (const int32_t block : {kAvcProbeFirstHead, kAvcProbeBlock}) {
        if (SeekFile(file, FILE_BEGIN, 0, 0) < 0)
            return false;
        head.resize(static_cast<size_t>(block));
        const DWORD got = ReadFileBytes(file, head.data(), DWORD(head.size()));
        if (LastReadFailed)
            return false;
        probed = ProbeAvcStreamData(head.data(), got, readTail, *out);
        // A head shorter than requested means the file has ended, so a larger block would bring
        // nothing new. Otherwise the second round starts over with a cleared result.
        if ((probed && out->durationMs > 0) || got < head.size())
            break;
    }
    return probed;
}
