/*
 * Fills in codec name, profile, picture size, pixel aspect, frame rate and audio layout for the
 * tracks of an MP4 movie. The video call branches on the track kind: H.264, MPEG-4 Part 2 and
 * MPEG-2 pass one sync sample through the track's format handler and parse the headers in its
 * output, HEVC parses the stored configuration record, and DV scans whole frames for packs. Frame
 * rates that the headers do not give are worked out from sample count and duration. Audio is
 * described from the configuration bytes, with the bit rate checked against the track's totals.
 */
#include "core/mp4/Mp4CodecDescription.h"

#include "core/camera/AudioFrameHeader.h"
#include "core/camera/DvPackTable.h"
#include "core/camera/H264Parser.h"
#include "core/mp4/Mp4FormatHandler.h"
#include "dshow/base/Errors.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

using namespace Mpeg4DemuxNamespace;

namespace {

// Track times count 100 ns units, so this many make one second.
constexpr int64_t kUnits = 10000000;
// A first sample larger than this is not read for its headers.
constexpr int32_t kMaxDescribedSample = 64 << 20;

// Drops the emulation prevention byte, the 03 that an encoder puts after two zero bytes so that
// the payload cannot imitate a start code. The bytes 00 00 03 01 come out as 00 00 01. Bit fields
// must be read from this result, since a 03 left in place would shift all the fields after it.
std::vector<BYTE> Unescape(const BYTE* p, size_t n)
{
    std::vector<BYTE> out;
    out.reserve(n);
    int zeros = 0;
    for (size_t i = 0; i < n; ++i) {
        if (zeros >= 2 && p[i] == 3) {
            // The count restarts after a dropped byte, so in 00 00 03 00 00 03 both 03 bytes go.
            zeros = 0;
            continue;
        }
        zeros = p[i] == 0 ? zeros + 1 : 0;
        out.push_back(p[i]);
    }
    return out;
}

// Offset of the next 3- or 4-byte start code at or after 'from' (of its first zero byte); n when none.
size_t NextStartCode(const BYTE* p, size_t n, size_t from)
{
    // The pattern 00 00 01 is found first and then widened by one byte when a zero precedes it, so
    // that a four-byte code is reported from its first zero. The test i > from keeps the result
    // from falling before the starting offset.
    for (size_t i = from; i + 3 <= n; ++i)
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1)
            return (i > from && p[i - 1] == 0) ? i - 1 : i;
    return n;
}

// Halves both together until each fits in 31 bits.
void FitRate(uint64_t num, uint64_t den, Mp4VideoCodecInfo* info)
{
    // Reducing first lets exact ratios survive: 100 frames in 4 seconds arrive as 1000000000 over
    // 40000000 and leave as 25/1. Both callers pass a den above zero, which keeps the divisor
    // nonzero.
    const uint64_t g = Gcd64(num, den);
    num /= g;
    den /= g;
    // Halving loses low bits, so a ratio that is still too large after the reduction is stored
    // only approximately.
    while (num > 0x7FFFFFFF || den > 0x7FFFFFFF) {
        num >>= 1;
        den >>= 1;
    }
    info->frameRateNum = uint32_t(num);
    // A small den can be halved down to zero when num is very large. Storing 1 instead keeps the
    // stored fraction divisible.
    info->frameRateDen = uint32_t(den ? den : 1);
    info->frameRateFactor = 1;
}

// Decodes the variable-length form that SEI uses for both payload type and payload size: each FF
// byte adds 255 and the first other byte ends the number. FF FF 05 gives 255 + 255 + 5 = 515. It
// returns false when the data ends before that last byte, and pos then stands at the end.
bool ReadSeiHeaderValue(const std::vector<BYTE>& b, size_t& pos, uint32_t& value)
{
    value = 0;
    while (pos < b.size() && b[pos] == 0xFF) {
        value += 255;
        ++pos;
    }
    if (pos >= b.size())
        return false;
    value += b[pos++];
    return true;
}

// The first picture-timing message of an SEI unit (header byte first); false when it holds none.
bool ReadPictureTiming(const BYTE* p, size_t n, const AvcSpsInfo& sps, Mp4VideoCodecInfo* info)
{
    const std::vector<BYTE> b = Unescape(p, n);
    // Message parsing starts behind the one-byte NAL unit header.
    size_t pos = 1;
    // A message needs at least a type byte and a size byte. A single byte left over, such as the
    // trailing bits that close the unit, ends the loop.
    while (pos + 2 <= b.size()) {
        uint32_t type, size;
        // The size is compared with what remains after both header values were read, so the
        // payload reader below stays inside the buffer and pos cannot run past its end.
        if (!ReadSeiHeaderValue(b, pos, type) || !ReadSeiHeaderValue(b, pos, size) || size > b.size() - pos)
            return false;
        if (type == 1) {
            if (sps.picStructPresent) {
                CNalBitReader r;
                r.Init(b.data() + pos, size, false);
                // The two delay fields are present only when the SPS carries HRD parameters, and
                // their lengths come from there too. They must be passed over by exactly that many
                // bits to reach pic_struct.
                if (sps.nalHrd || sps.vclHrd)
                    r.SkipBits(sps.cpbRemovalDelayLength + sps.dpbOutputDelayLength);
                const uint32_t picStruct = r.ReadBits(4);
                if (!r.overrun) {
                    // Values 7 and 8 stand for a frame shown two or three times, so the factor
                    // records how many frame periods one coded picture fills.
                    if (picStruct == 7)
                        info->frameRateFactor = 2;
                    else if (picStruct == 8)
                        info->frameRateFactor = 3;
                    // An interlace value of 2 means the SPS allows field coding without settling
                    // it. The message decides: single-field pictures, 1 or 2, give 1 and anything
                    // else gives 0. A value already settled by the SPS is left alone.
                    if (info->interlace == 2)
                        info->interlace = (picStruct == 1 || picStruct == 2) ? 1 : 0;
                }
            }
            // Reports success even when the SPS says pic_struct is absent, because the message was
            // found and the caller need not search further SEI units.
            return true;
        }
        pos += size;
    }
    return false;
}

// Takes the three-bit profile code of the MPEG-2 sequence extension. Lower codes are the higher
// profiles, and an unlisted code gives an empty string, not null, so the caller can join the text
// without a check.
const char* Mpeg2ProfileText(int code)
{
    switch (code) {
    case 1: return "High";
    case 2: return "Spatial";
    case 3: return "SNR";
    case 4: return "Main";
    case 5: return "Simple";
    default: return "";
    }
}

const char* Mpeg2LevelText(int code)
{
    switch (code) {
    case 4: return "High";
    case 6: return "High-1440";
    case 8: return "Main";
    case 10: return "Low";
    default: return "";
    }
}

const char* HevcProfileName(int idc)
{
    static const char* const kNames[] = {"",        "Main",           "Main 10",        "Main Still",
                                         "Format Range", "High Throughput", "Multiview Main", "Scalable Main",
                                         "3D Main", "Screen Content", "Scalable Format Range"};
    // The range test guards the table: index 0 is an empty placeholder, and a five-bit profile
    // code can reach 31, far beyond the last entry.
    return idc >= 1 && idc <= 10 ? kNames[idc] : "";
}

int BitsFor(uint32_t resolution)
{
    // fixed_vop_time_increment takes the bits needed for values below the resolution.
    int bits = 0;
    // The largest value to store is resolution - 1, so that is the number whose bits are counted.
    // A resolution of 25 gives 24, which takes 5 bits, and 30000 gives 29999, which takes 15.
    // Resolutions of 0 and 1 both give 1 bit.
    for (uint32_t v = resolution > 1 ? resolution - 1 : 1; v; v >>= 1)
        ++bits;
    return std::max(bits, 1);
}

} // namespace

// Translates the profile_and_level_indication byte that follows the visual object sequence start
// code. Codes without an entry give an empty string, so the result can be assigned to a
// std::string directly.
const char* Mpeg4VisualProfileText(int code)
{
    switch (code) {
    case 0x01: return "Simple@L1";
    case 0x02: return "Simple@L2";
    case 0x03: return "Simple@L3";
    case 0x04: return "Simple@L4a";
    case 0x05: return "Simple@L5";
    case 0x06: return "Simple@L6";
    case 0x08: return "Simple@L0";
    case 0x09: return "Simple@L0b";
    case 0x10: return "Simple Scalable@L0";
    case 0x11: return "Simple Scalable@L1";
    case 0x12: return "Simple Scalable@L2";
    case 0x15: case 0x7F: return "AVC";
    case 0x21: return "Core@L1";
    case 0x22: return "Core@L2";
    case 0x32: return "Main@L2";
    case 0x33: return "Main@L3";
    case 0x34: return "Main@L4";
    case 0x42: return "N-bit@L2";
    case 0x51: return "Scalable Texture@L1";
    case 0x61: return "Simple Face Animation@L1";
    case 0x62: return "Simple Face Animation@L2";
    case 0x63: return "Simple FBA@L1";
    case 0x64: return "Simple FBA@L2";
    case 0x71: return "Basic Animated Texture@L1";
    case 0x72: return "Basic Animated Texture@L2";
    case 0x81: return "Hybrid@L1";
    case 0x82: return "Hybrid@L2";
    case 0x91: return "Advanced Real Time Simple@L1";
    case 0x92: return "Advanced Real Time Simple@L2";
    case 0x93: return "Advanced Real Time Simple@L3";
    case 0x94: return "Advanced Real Time Simple@L4";
    case 0xA1: return "Core Scalable@L1";
    case 0xA2: return "Core Scalable@L2";
    case 0xA3: return "Core Scalable@L3";
    case 0xB1: return "Advanced Coding Efficiency@L1";
    case 0xB2: return "Advanced Coding Efficiency@L2";
    case 0xB3: return "Advanced Coding Efficiency@L3";
    case 0xB4: return "Advanced Coding Efficiency@L4";
    case 0xC1: return "Advanced Core@L1";
    case 0xC2: return "Advanced Core@L2";
    case 0xD1: return "Advanced Scalable Texture@L1";
    case 0xD2: return "Advanced Scalable Texture@L2";
    case 0xD3: return "Advanced Scalable Texture@L3";
    case 0xE1: return "Simple Studio@L1";
    case 0xE2: return "Simple Studio@L2";
    case 0xE3: return "Simple Studio@L3";
    case 0xE4: return "Simple Studio@L4";
    case 0xE5: return "Core Studio@L1";
    case 0xE6: return "Core Studio@L2";
    case 0xE7: return "Core Studio@L3";
    case 0xE8: return "Core Studio@L4";
    case 0xF0: case 0xF1: return "Advanced Simple@L1";
    case 0xF2: return "Advanced Simple@L2";
    case 0xF3: return "Advanced Simple@L3";
    case 0xF4: return "Advanced Simple@L4";
    case 0xF5: return "Advanced Simple@L5";
    case 0xF7: return "Advanced Simple@L3b";
    case 0xF8: return "Fine Granularity Scalable@L0";
    case 0xF9: return "Fine Granularity Scalable@L1";
    case 0xFA: return "Fine Granularity Scalable@L2";
    case 0xFB: return "Fine Granularity Scalable@L3";
    case 0xFC: return "Fine Granularity Scalable@L4";
    case 0xFD: return "Fine Granularity Scalable@L5";
    default: return "";
    }
}

// Needs a sample in start-code form, not one with length prefixes. It takes the first SPS behind a
// four-byte start code, then follows the units after it for picture timing. On false, info has not
// been changed, because nothing is written before the SPS has been parsed.
bool DescribeAvcSample(const BYTE* p, size_t n, Mp4VideoCodecInfo* info)
{
    size_t sps = n;
    for (size_t i = 0; i + 5 <= n; ++i)
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 0 && p[i + 3] == 1 && (p[i + 4] & 0x60) != 0 &&
            (p[i + 4] & 0x1F) == 7) {
            sps = i + 4;
            break;
        }
    if (sps >= n)
        return false;
    // The payload begins one byte past the NAL header at sps. When no further start code follows,
    // the SPS runs to the end of the sample and the walk below has nothing to visit.
    const size_t end = NextStartCode(p, n, sps + 1);
    const std::vector<BYTE> rbsp = Unescape(p + sps + 1, end - sps - 1);
    // Every profile with chroma and bit-depth fields has them read, whatever the older profile
    // lists name.
    AvcSpsInfo s;
    if (!ParseAvcSpsInfo(rbsp.data(), rbsp.size(), false, s))
        return false;
    info->profileText = AvcProfileLevelText(s.profile, s.constraintFlags, s.level);
    info->width = s.width;
    info->height = s.height;
    info->shownWidth = s.shownWidth;
    info->shownHeight = s.shownHeight;
    // Frame-only coding is progressive, 0, and macroblock-adaptive streams count as interlaced, 1.
    // The remaining case gets 2 until a picture-timing message can settle it, and keeps 2 when
    // none is found.
    info->interlace = s.frameMbsOnly ? 0 : (s.mbAdaptiveFrameField ? 1 : 2);
    info->sarWidth = s.sarWidth;
    info->sarHeight = s.sarHeight;
    info->frameRateNum = 0;
    info->frameRateDen = 1;
    info->frameRateFactor = 1;
    // An H.264 tick lasts one field, so a frame takes two: a time scale of 60000 with 1001 units
    // per tick gives 60000/2002, about 29.97 frames a second. A zero tick count is refused, as it
    // would make the denominator zero.
    if (s.timingInfoPresent && s.numUnitsInTick != 0) {
        info->frameRateNum = s.timeScale;
        info->frameRateDen = 2 * s.numUnitsInTick;
    }

    // Visits the units after the SPS. Each round starts at the zeros of a start code, steps over
    // them and the 01, and finds the end of the unit by the next start code.
    for (size_t at = end; at < n;) {
        size_t nal = at;
        while (nal < n && p[nal] == 0)
            ++nal;
        if (nal >= n || p[nal] != 1 || nal + 1 >= n)
            break;
        ++nal;
        const size_t next = NextStartCode(p, n, nal);
        const int type = p[nal] & 0x1F;
        if (type == 6) {
            // An SEI unit without a timing message does not end the walk, as a later unit may hold
            // one.
            if (ReadPictureTiming(p + nal, next - nal, s, info))
                break;
        } else if (type != 9 && type != 7 && type != 8) {
            break;
        }
        at = next;
    }
    // A ratio that is missing or has a zero side is replaced by square pixels.
    if (info->sarWidth <= 0 || info->sarHeight <= 0)
        info->sarWidth = info->sarHeight = 1;
    // A rate above 150 frames a second is taken as unusable and cleared. DescribeVideo sees the
    // zero and falls back to the rate from the track's duration, which also sets the repeat factor
    // back to 1.
    if (info->frameRateDen != 0 && uint64_t(info->frameRateNum) > uint64_t(info->frameRateDen) * 150) {
        info->frameRateNum = 0;
        info->frameRateDen = 1;
    }
    return true;
}

// Searches the configuration record for SPS units and reads each from its first bit, since the
// size fields can only be reached by passing over the whole profile block. The loop does not stop
// at a match, so the last readable SPS sets the result. When none is readable, info stays as it
// was.
bool DescribeHevcConfig(const BYTE* record, size_t size, Mp4VideoCodecInfo* info)
{
    std::vector<ByteRange> units;
    if (!record || size > 0x7FFFFFFF || !HevcConfigNalUnits(record, int32_t(size), &units))
        return false;
    bool found = false;
    for (const ByteRange& u : units) {
        // The type sits in six bits below the top bit of the first byte, and 33 is the SPS. The
        // header takes two bytes, so a unit under three bytes has no payload.
        if (u.Size() < 3 || ((u.Data()[0] >> 1) & 0x3F) != 33)
            continue;
        const std::vector<BYTE> rbsp = Unescape(u.Data() + 2, size_t(u.Size() - 2));
        CNalBitReader r;
        r.Init(rbsp.data(), rbsp.size(), false);
        r.SkipBits(4);
        const uint32_t maxSubLayers = r.ReadBits(3);
        r.SkipBits(1);
        const uint32_t profileSpace = r.ReadBits(2);
        const uint32_t tier = r.ReadBits(1);
        const uint32_t profile = r.ReadBits(5);
        const uint32_t compatibility = r.ReadBits(32);
        const bool progressive = r.ReadBit() != 0;
        const bool interlaced = r.ReadBit() != 0;
        r.SkipBits(2);
        const uint32_t constraints = r.ReadBits(3);
        r.SkipBits(40);
        r.SkipBits(1);
        const uint32_t level = r.ReadBits(8);
        bool profilePresent[8] = {}, levelPresent[8] = {};
        // All the presence flags come before the data of the first sub-layer, so they have to be
        // collected in one pass and used in a second.
        for (uint32_t i = 0; i < maxSubLayers; ++i) {
            profilePresent[i] = r.ReadBit() != 0;
            levelPresent[i] = r.ReadBit() != 0;
        }
        // When there are sub-layers, their flags are padded to eight pairs. With 2 sub-layers, 12
        // padding bits follow; with none there is no padding at all.
        if (maxSubLayers > 0)
            r.SkipBits(2 * (8 - int(maxSubLayers)));
        for (uint32_t i = 0; i < maxSubLayers; ++i) {
            // A sub-layer profile block is 2 + 1 + 5 + 32 + 48 = 88 bits, and its level is one
            // more byte.
            if (profilePresent[i])
                r.SkipBits(88);
            if (levelPresent[i])
                r.SkipBits(8);
        }
        r.ReadUE();
        const uint32_t chroma = r.ReadUE();
        if (chroma == 3)
            r.ReadBit();
        const uint32_t width = r.ReadUE();
        uint32_t height = r.ReadUE();
        uint32_t shownWidth = width;
        if (r.ReadBit()) {
            // The conformance window, in chroma sample units (SubWidthC, SubHeightC).
            const uint64_t left = r.ReadUE(), right = r.ReadUE();
            const uint64_t top = r.ReadUE(), bottom = r.ReadUE();
            // Window offsets count chroma samples and have to be scaled to luma. In 4:2:0 a
            // 1088-line picture with a bottom offset of 4 loses 4 * 2 = 8 lines and becomes 1080.
            // The sums are 64 bits wide so that large offsets cannot wrap, and a cut as large as
            // the picture is ignored.
            const uint64_t cutX = (left + right) * (chroma == 1 || chroma == 2 ? 2 : 1);
            const uint64_t cut = (top + bottom) * (chroma == 1 ? 2 : 1);
            if (cut < height)
                height = uint32_t(height - cut);
            if (cutX < width)
                shownWidth = uint32_t(width - cutX);
        }
        // Overrun is checked once after all the reads, and this unit is then passed over without
        // touching info. The size limits keep the later casts to int32_t from turning negative.
        if (r.overrun || chroma > 3 || width > 0x7FFFFFFF || height > 0x7FFFFFFF)
            continue;

        bool max8bit = false;
        // Flag j of the compatibility word sits at bit 31 - j, so the shift by 21 brings flag 10
        // to bit 0 and the mask covers flags 10 down to 4. These are the profiles for which the
        // constraint bits carry a bit-depth limit.
        const bool rangeProfile = (profile >= 4 && profile <= 10) || ((compatibility >> (31 - 10)) & 0x7F) != 0;
        if (rangeProfile)
            max8bit = (constraints & 1) != 0;
        std::string text;
        if (profileSpace == 0) {
            if (profile != 0) {
                text = HevcProfileName(int(profile));
                if (profile == 7 && max8bit)
                    text += " 10";
            }
            if (level != 0) {
                char lv[32];
                std::snprintf(lv, sizeof lv, "%g/", level / 30.0);
                if (profile != 0 && !text.empty())
                    text += "@";
                text += lv;
                text += tier ? "High" : "Main";
            }
        }
        info->profileText = text;
        info->width = int32_t(width);
        info->height = int32_t(height);
        info->shownWidth = int32_t(shownWidth);
        info->shownHeight = int32_t(height);
        info->sarWidth = info->sarHeight = 1;
        info->interlace = progressive ? 0 : (interlaced ? 1 : 0);
        found = true;
    }
    return found;
}

// Scans the start of the sample for a visual object sequence header, which gives the profile, and
// a video object layer header, which gives aspect, size and interlacing. They may come in either
// order and the first of each counts. There is no failure result: width and height remain 0, and
// interlace 2, when the layer header is absent or cut short.
void DescribeMpeg4Visual(const BYTE* p, size_t n, Mp4VideoCodecInfo* info)
{
    bool vol = false, vos = false;
    // At most the first 256 offsets are tried. Stopping 6 bytes before the end keeps the reads of
    // p[i + 3] and p[i + 4] inside the sample.
    const size_t limit = n > 6 ? std::min<size_t>(256, n - 6) : 0;
    info->width = info->height = 0;
    info->sarWidth = info->sarHeight = 0;
    info->interlace = 2;
    for (size_t i = 0; i < limit && !(vol && vos); ++i) {
        if (p[i] != 0 || p[i + 1] != 0 || p[i + 2] != 1)
            continue;
        const BYTE code = p[i + 3];
        if (code == 0xB0 && !vos) {
            vos = true;
            info->profileText = Mpeg4VisualProfileText(p[i + 4]);
        } else if (code >= 0x20 && code <= 0x2F && !vol) {
            vol = true;
            CNalBitReader r;
            r.Init(p + i + 4, n - i - 4, false);
            r.ReadBit();
            r.ReadBits(8);
            // The version is 1 unless the layer states its own. It matters further down, where an
            // extra four-bit field follows shape 3 only in other versions.
            uint32_t verid = 1;
            if (r.ReadBit()) {
                verid = r.ReadBits(4);
                r.ReadBits(3);
            }
            switch (r.ReadBits(4)) {
            case 0: case 1: info->sarWidth = 1, info->sarHeight = 1; break;
            case 2: info->sarWidth = 12, info->sarHeight = 11; break;
            case 3: info->sarWidth = 10, info->sarHeight = 11; break;
            case 4: info->sarWidth = 16, info->sarHeight = 11; break;
            case 5: info->sarWidth = 40, info->sarHeight = 33; break;
            // Code 15 announces an explicit ratio, sent as two bytes right here. They must be read
            // even if unused, or the fields behind them would be misaligned.
            case 15:
                info->sarWidth = int32_t(r.ReadBits(8));
                info->sarHeight = int32_t(r.ReadBits(8));
                break;
            default: break;
            }
            if (r.ReadBit()) {
                r.ReadBits(2);
                r.ReadBit();
                // The optional buffer parameters are 79 bits including their marker bits, and
                // nothing in them is needed here.
                if (r.ReadBit())
                    r.SkipBits(79);
            }
            const uint32_t shape = r.ReadBits(2);
            if (shape == 3 && verid != 1)
                r.ReadBits(4);
            r.ReadBit();
            const uint32_t resolution = r.ReadBits(16);
            r.ReadBit();
            // The fixed time increment has no length of its own. Its width follows from the
            // resolution just read, which is why that value is kept.
            if (r.ReadBit())
                r.SkipBits(BitsFor(resolution));
            if (shape != 2) {
                int32_t width = 0, height = 0;
                // Only a rectangular layer, shape 0, carries its size in this header, with marker
                // bits around both numbers. Other shapes reach the interlaced flag with a size of
                // 0.
                if (shape == 0) {
                    r.ReadBit();
                    width = int32_t(r.ReadBits(13));
                    r.ReadBit();
                    height = int32_t(r.ReadBits(13));
                    r.ReadBit();
                }
                const int interlaced = r.ReadBit();
                if (!r.overrun) {
                    info->width = width;
                    info->height = height;
                    info->interlace = interlaced;
                }
            }
        }
    }
}

// Reads the MPEG-2 sequence header and then the extensions behind it. The header must start within
// the first 48 bytes and be present with all its 12 bytes; otherwise false is returned and info is
// unchanged. Profile and interlacing come only from the sequence extension, so without one they
// keep the values the caller passed in.
bool DescribeMpeg2Sequence(const BYTE* p, size_t n, Mp4VideoCodecInfo* info)
{
    size_t at = n;
    for (size_t i = 0; i + 4 <= std::min<size_t>(48, n); ++i)
        if (p[i] == 0 && p[i + 1] == 0 && p[i + 2] == 1 && p[i + 3] == 0xB3) {
            at = i;
            break;
        }
    if (at + 12 > n)
        return false;
    const BYTE* h = p + at;
    // Width and height are 12 bits each and share the middle byte: 2D 01 E0 gives 0x2D0 = 720 and
    // 0x1E0 = 480.
    const int32_t width = h[4] << 4 | h[5] >> 4;
    const int32_t height = (h[5] & 0x0F) << 8 | h[6];
    info->width = width;
    info->height = height;
    // Of 720 samples a line, 704 count as the active picture for the aspect. A 4:3 frame of 720 by
    // 576 gives 4 * 576 over 3 * 704, reduced to 12/11.
    const int32_t w = width == 720 ? 704 : width;
    info->sarWidth = info->sarHeight = 0;
    // Stores x/y in lowest terms. A zero side would come from a zero width or height and leaves
    // the ratio at 0/0, meaning unknown.
    auto setAspect = [&](uint64_t x, uint64_t y) {
        if (x == 0 || y == 0)
            return;
        const uint64_t g = Gcd64(x, y);
        info->sarWidth = int32_t(x / g);
        info->sarHeight = int32_t(y / g);
    };
    switch (h[7] >> 4) {
    case 1: info->sarWidth = info->sarHeight = 1; break;
    case 2: setAspect(4ull * uint64_t(height), 3ull * uint64_t(w)); break;
    case 3: setAspect(16ull * uint64_t(height), 9ull * uint64_t(w)); break;
    // 2.21:1 frames, taken from the display ratio as the others are.
    case 4: setAspect(221ull * uint64_t(height), 100ull * uint64_t(w)); break;
    default: break;
    }
    static constexpr uint32_t kRates[9][2] = {{0, 1},     {24000, 1001}, {24, 1},       {25, 1}, {30000, 1001},
                                              {30, 1},    {50, 1},       {60000, 1001}, {60, 1}};
    const int rate = h[7] & 0x0F;
    info->frameRateNum = rate <= 8 ? kRates[rate][0] : 0;
    info->frameRateDen = rate <= 8 ? kRates[rate][1] : 1;
    info->frameRateFactor = 1;

    size_t pos = at + 12;
    // Each quantiser matrix takes 64 bytes. The flag for the second one follows the first matrix
    // when that is present, so it moves from the last bit of byte 11 to the last bit of byte 11 +
    // 64 = 75. Both cases must be told apart to find where the extensions begin.
    if (h[11] & 2) {
        pos += 64;
        if (at + 76 <= n && (h[75] & 1))
            pos += 64;
    } else if (h[11] & 1) {
        pos += 64;
    }
    const size_t limit = std::min<size_t>(960, n);
    while (pos + 6 <= limit) {
        if (p[pos] == 0 && p[pos + 1] == 0 && p[pos + 2] == 1) {
            // Extensions are the only units read here. Any other start code, such as a picture
            // group or user data, ends the scan.
            if (p[pos + 3] != 0xB5)
                break;
            const BYTE* e = p + pos;
            switch (e[4] >> 4) {
            case 1:
                info->interlace = (e[5] & 0x08) ? 0 : 1;
                // Profile code 4 with level code 8 reads "Main@Main". The progressive flag taken
                // just above shares its byte with the level, in the bit below it.
                info->profileText = std::string(Mpeg2ProfileText(e[4] & 7)) + "@" + Mpeg2LevelText(e[5] >> 4);
                pos += 10;
                break;
            // A sequence display extension is 9 bytes long, or 12 when its colour description is
            // included.
            case 2: pos += (e[4] & 1) ? 12 : 9; break;
            case 5: {
                const int mode = (e[4] >> 2) & 3;
                pos += mode == 1 ? 11 : (mode == 3 ? 6 : 4);
                break;
            }
            default: pos += 1; break;
            }
        } else if (p[pos] == 0) {
            ++pos;
        } else {
            break;
        }
    }
    return true;
}

// ---------------------------------------------------------------------------------------------

bool CMP4RawReader::ReadFirstSample(std::vector<BYTE>& buffer, int32_t* written)
{
    *written = 0;
    Mp4SampleIndex& index = *m_video->Index();
    // Parameter sets are looked for in a sync sample, as that is where decoding can begin.
    const int32_t n = m_video->SyncTable()->SyncSampleBefore(0);
    // The unique_ptr takes ownership of the new handler, so it is released on every return below.
    std::unique_ptr<FormatHandler> handler(m_video->Format()->CreateHandler());
    if (!handler)
        return false;
    // The handler's stream is started before it is asked to write. Its output, not the bytes
    // stored in the file, is what the header parsers search for start codes.
    handler->StartStream();
    // The buffer is sized for the handler's output, which can differ from the stored sample size.
    // *written gives the part that was filled; the rest of the buffer stays zero, so callers must
    // pass *written on as the length.
    const int32_t capacity = handler->MaxOutputSize(index.largestSampleSize);
    if (capacity <= 0 || capacity > kMaxDescribedSample)
        return false;
    try {
        buffer.assign(size_t(capacity), 0);
    } catch (const std::bad_alloc&) {
        // Running out of memory counts as a sample that could not be read, so the caller gets
        // S_FALSE and no exception passes through.
        return false;
    }
    AtomReader* reader = this;
    *written = handler->WriteData(buffer.data(), capacity, &reader, index.GetSampleOffset(n), index.SampleSize(n));
    return *written > 0;
}

void CMP4RawReader::RateFromDuration(Mp4VideoCodecInfo* info) const
{
    // Rounds the duration to steps of 0.1 ms, which hides small errors in the sample times, and
    // then divides count by seconds. 300 samples in 10.01 s give u = 100100 and g = 100, so the
    // rate is 300 * 100 over 1001, or 30000/1001.
    const int64_t d = m_video->TimeTable()->TotalDuration();
    int64_t u = d / 1000;
    if (d - 1000 * u > 499)
        ++u;
    // A duration that rounds to nothing gives no rate. It is reported as 0/1, which also avoids a
    // division by zero further on.
    if (u <= 0) {
        info->frameRateNum = 0;
        info->frameRateDen = 1;
        info->frameRateFactor = 1;
        return;
    }
    const uint64_t g = Gcd64(10000, uint64_t(u));
    FitRate(uint64_t(m_video->Index()->sampleCount) * (10000 / g), uint64_t(u) / g, info);
}

// Reads up to ten frames for the packs that hold aspect, time code, recording date and audio mode,
// and stores them in the reader's dv fields. Picture size and rate do not depend on those packs:
// they follow from the frame size alone, so they are set even when no frame could be read.
HRESULT CMP4RawReader::DescribeDv(Mp4VideoCodecInfo* info)
{
    info->codecName = "DV25";
    info->profileText.clear();
    info->sarWidth = info->sarHeight = 0;
    info->frameRateFactor = 1;
    info->interlace = 1;
    Mp4SampleIndex& index = *m_video->Index();
    const int32_t largest = index.largestSampleSize;
    std::vector<BYTE> frame;
    // Samples over 1 MiB are not loaded. The empty vector then keeps the loop below from running.
    if (largest > 0 && largest <= (1 << 20)) {
        try {
            frame.resize(size_t(largest));
        } catch (const std::bad_alloc&) {
            return E_OUTOFMEMORY;
        }
    }
    for (int32_t n = 0; n < std::min(index.sampleCount, 10) && !frame.empty(); ++n) {
        int32_t got = 0;
        if (FAILED(m_video->ReadSample(n, frame.data(), largest, &got)))
            break;
        // The fields are reset for each frame, so the final values come from one frame and are not
        // mixed from several. -1 marks a value that was not found, and 1500 minutes a zone that is
        // not known.
        dvDropFrame = 1;
        dvTimeZone = 1500;
        dvWide = dvAudioFrequency = dvAudioBits = dvAudioLocked = -1;
        bool wide = false, timecode = false, date = false, audio = false;
        // Only whole DIF sequences are parsed, so a short read cannot lead the pack offsets past
        // the bytes received.
        for (int32_t s = 0; s + 1 <= got / int32_t(kDifSequenceSize); ++s) {
            const BYTE* seq = frame.data() + size_t(s) * kDifSequenceSize;
            auto subcode = [&](auto&& visit) {
                for (int i = 0; i < kDvSubcodePacksPerSequence; ++i)
                    visit(seq + DvSubcodePackOffset(i));
            };
            if (!wide) {
                subcode([&](const BYTE* pk) {
                    if (!wide && pk[0] == DvPackVauxSourceControl)
                        dvWide = (pk[2] & 7) != 0, wide = true;
                });
                // The video auxiliary area is searched only when the subcode packs of this
                // sequence held no source control pack.
                for (int i = 0; i < kDvVauxPacksPerSequence && !wide; ++i) {
                    const BYTE* pk = seq + DvVauxPackOffset(i);
                    if (pk[0] == DvPackVauxSourceControl)
                        dvWide = (pk[2] & 7) != 0, wide = true;
                }
            }
            subcode([&](const BYTE* pk) {
                // A low digit of 10 or more is not valid BCD, so a pack filled with FF is rejected
                // and the search goes on.
                if (!timecode && pk[0] == DvPackTimecode && (pk[4] & 0x0F) < 10) {
                    dvDropFrame = (pk[1] >> 6) & 1;
                    timecode = true;
                }
                auto bcd = [](BYTE b) { return (b >> 4) <= 9 && (b & 0x0F) <= 9; };
                if (!date && pk[0] == DvPackRecDate && bcd(pk[2] & 0x3F) && bcd(pk[3] & 0x1F) && bcd(pk[4])) {
                    date = true;
                    const BYTE z = pk[1];
                    // The hour is BCD with two bits for the tens. The byte 19 hex gives 9 + 10 =
                    // 19 hours, or 1140 minutes, which becomes 1140 - 1440 = -300. Results run
                    // from -660 to 720, so they cannot be mistaken for 1500.
                    const int hours = (z & 0x0F) + ((z >> 4) & 3) * 10;
                    if (z == 0xFF || hours > 24) {
                        dvTimeZone = 1500;
                    } else {
                        dvTimeZone = hours * 60;
                        if (dvTimeZone >= 780)
                            dvTimeZone -= 1440;
                    }
                }
            });
            for (int k = 0; k < kDvAauxPacksPerSequence && !audio; ++k) {
                const BYTE* pk = seq + DvAauxPackOffset(k);
                if (pk[0] != DvPackAauxSource)
                    continue;
                // The first source pack of a frame settles the audio. If its rate code is not
                // listed, the frequency stays -1 and the next frame is tried.
                audio = true;
                dvAudioLocked = 1 - (pk[1] >> 7);
                // Rates are kept in units of 100 Hz, so 480 is 48 kHz.
                switch ((pk[4] >> 3) & 7) {
                case 0: dvAudioFrequency = 480; break;
                case 1: dvAudioFrequency = 441; break;
                case 2: dvAudioFrequency = 320; break;
                default: break;
                }
                // The quantisation codes of the AAUX source pack: 16-bit linear, 12-bit
                // non-linear, 20-bit linear.
                switch (pk[4] & 7) {
                case 0: dvAudioBits = 16; break;
                case 1: dvAudioBits = 12; break;
                case 2: dvAudioBits = 20; break;
                default: break;
                }
            }
        }
        // Aspect and audio rate decide when to stop. A frame lacking either leads on to the next
        // one, up to the tenth.
        if (dvWide != -1 && dvAudioFrequency != -1)
            break;
    }
    // A 525-line DV frame has 10 DIF sequences and a 625-line frame has 12, so a remainder of 12 %
    // 10 = 2 selects 576 lines at 25 frames a second.
    if ((largest / int32_t(kDifSequenceSize)) % 10 != 0) {
        info->width = 720;
        info->height = 576;
        info->frameRateNum = 25;
        info->frameRateDen = 1;
    } else {
        info->width = 720;
        info->height = 480;
        // 525/60 DV runs at 30000/1001 frames a second whether its time code drops frames or not.
        info->frameRateNum = 30000;
        info->frameRateDen = 1001;
    }
    return S_OK;
}

// Sets the codec name before any parsing, so it is there even when the headers could not be used,
// which S_FALSE reports. Track kinds that cannot be described return VFW_E_UNSUPPORTED_VIDEO.
HRESULT CMP4RawReader::DescribeVideo(Mp4VideoCodecInfo* info)
{
    const Mp4TrackFormat& f = *m_video->Format();
    switch (f.kind) {
    case Mp4KindH264: {
        info->codecName = "H.264/AVC";
        std::vector<BYTE> b;
        int32_t written = 0;
        if (!ReadFirstSample(b, &written))
            return S_FALSE;
        if (!DescribeAvcSample(b.data(), size_t(written), info))
            return S_FALSE;
        // A zero numerator means that the SPS had no usable timing, so the average over the whole
        // track is used.
        if (info->frameRateNum == 0)
            RateFromDuration(info);
        return S_OK;
    }
    case Mp4KindHevc:
        info->codecName = "H.265/HEVC";
        if (!DescribeHevcConfig(f.configuration.Data(), size_t(f.configurationLength), info))
            return S_FALSE;
        RateFromDuration(info);
        return S_OK;
    case Mp4KindMpeg4Video: {
        info->codecName = "MPEG-4 Part 2";
        std::vector<BYTE> b;
        int32_t written = 0;
        if (!ReadFirstSample(b, &written))
            return S_FALSE;
        DescribeMpeg4Visual(b.data(), size_t(written), info);
        Mp4TimeTable& time = *m_video->TimeTable();
        int64_t total = time.TotalDuration();
        int64_t count = m_video->Index()->sampleCount;
        // The first and last samples are left out of the average, since their durations often
        // differ from the rest. This needs at least three samples; with fewer, all of them count.
        if (count > 2) {
            total -= time.GetSampleDuration(0) + time.GetSampleDuration(int32_t(count - 1));
            count -= 2;
        }
        if (total > 0)
            FitRate(uint64_t(count) * kUnits, uint64_t(total), info);
        else
            info->frameRateNum = 0, info->frameRateDen = 1, info->frameRateFactor = 1;
        return S_OK;
    }
    case Mp4KindMpeg2Video: {
        info->codecName = "MPEG-2";
        std::vector<BYTE> b;
        int32_t written = 0;
        if (!ReadFirstSample(b, &written))
            return S_FALSE;
        if (written < 1024)
            return E_UNEXPECTED;
        return DescribeMpeg2Sequence(b.data(), size_t(written), info) ? S_OK : S_FALSE;
    }
    case Mp4KindDv:
        if (IsDv25())
            return DescribeDv(info);
        return VFW_E_UNSUPPORTED_VIDEO;
    default:
        return VFW_E_UNSUPPORTED_VIDEO;
    }
}

// Starts from a cleared structure and fills in what the container knows before the stream is
// parsed. Duration, frame count and rotation are therefore present even when the result is an
// error or S_FALSE.
HRESULT CMP4RawReader::GetVideoCodecInfo(Mp4VideoCodecInfo* info)
{
    *info = Mp4VideoCodecInfo{};
    if (!m_movie || !m_video)
        return E_UNEXPECTED;
    info->durationMs = m_movie->duration100ns / 10000;
    info->frameCount = m_video->Index()->sampleCount;
    info->rotation = m_video->Rotation();
    const HRESULT hr = DescribeVideo(info);
    // A codec branch that sets no display size leaves it at 0, and the coded size is then used for
    // it.
    if (info->shownWidth <= 0 || info->shownHeight <= 0) {
        info->shownWidth = info->width;
        info->shownHeight = info->height;
    }
    // The description is kept in the reader whatever hr says, but not when the movie or video
    // track is missing, as that returns earlier.
    m_codec = *info;
    return hr;
}

HRESULT CMP4RawReader::GetAudioCodecInfo(Mp4AudioCodecInfo* info)
{
    *info = Mp4AudioCodecInfo{};
    if (!m_movie || !m_audio)
        return E_UNEXPECTED;
    const Mp4TrackFormat& f = *m_audio->Format();
    const BYTE* c = f.configuration.Data();
    // The average the sample description states, unless the track's samples say otherwise: a stated
    // rate below half or above one and a half times the measured one is no average of these samples
    // (some cameras write another figure there), and the measured rate is what other readers give.
    auto bitRate = [&]() {
        const int64_t duration = m_audio->TimeTable()->TotalDuration();
        const int64_t bytes = m_audio->Index()->totalBytes;
        // Bytes times 8 bits, over a duration in 100 ns units, come to kilobits a second as bytes
        // * 80000 / duration. 160000 bytes in 10 s give 128. Adding half the duration rounds to
        // nearest, and the product is taken in 128 bits so it cannot overflow.
        const int64_t measured = duration > 0 ? int64_t((__int128(bytes) * 80000 + duration / 2) / duration) : 0;
        const int64_t stated = f.averageBitRate > 0 ? f.averageBitRate / 1000 : 0;
        // With 128 measured, a stated rate from 65 to 191 is kept. If nothing could be measured, a
        // stated rate above zero is used as it is.
        if (stated > 0 && (measured <= 0 || (2 * stated > measured && 2 * stated < 3 * measured)))
            return int32_t(stated);
        return int32_t(measured);
    };
    switch (f.kind) {
    case Mp4KindAac: {
        info->formatCode = 4;
        if (!f.configurationFromEsds || f.configurationLength < 2)
            return E_FAIL;
        // The configuration packs 5 bits of object type, 4 of rate index and 4 of channel setup.
        // The bytes 12 10 hex give type 2 (LC), index 4 (44100 Hz) and setup 2 (left and right).
        const int object = c[0] >> 3;
        switch (object) {
        case 1: info->profileText = "Main"; break;
        case 2: case 17: info->profileText = "LC"; break;
        case 3: info->profileText = "SSR"; break;
        case 4: case 19: info->profileText = "LTP"; break;
        default: break;
        }
        static constexpr int32_t kRates[16] = {96000, 88200, 64000, 48000, 44100, 32000, 24000, 22050,
                                               16000, 12000, 11025, 8000,  7350,  0,     0,     0};
        int32_t rate = kRates[(c[0] & 7) << 1 | c[1] >> 7];
        if (rate <= 24000 && object != 5)
            rate *= 2;
        info->sampleRate = rate;
        const int config = (c[1] >> 3) & 0x0F;
        static const char* const kText[8] = {"",
                                             "C",
                                             "L R",
                                             "L C R",
                                             "Front: L C R, Side: C",
                                             "Front: L C R, Side: L R",
                                             "Front: L C R, Side: L R, LFE",
                                             "Front: L C R, Side: L R, Back: L R, LFE"};
        info->channelText = config < 8 ? kText[config] : "";
        // Setup 7 is the one listed layout whose number is not its channel count: it has seven
        // full channels and an LFE.
        info->channels = config == 7 ? 8 : config;
        info->bitRateKbps = bitRate();
        return S_OK;
    }
    case Mp4KindAc3: {
        info->formatCode = 3;
        if (f.configurationLength != 3)
            return E_FAIL;
        // The top two bits of the first byte select the rate. The second byte holds the three-bit
        // channel mode, with the LFE flag just below it.
        static constexpr int32_t kRates[4] = {48000, 44100, 32000, 32000};
        info->sampleRate = kRates[c[0] >> 6];
        const int acmod = (c[1] >> 3) & 7;
        info->channels = Ac3FullChannels(acmod);
        info->channelText = Ac3ChannelLayout(acmod);
        if (c[1] & 0x04) {
            // The channel mode counts only full-range channels, so the LFE is added to both the
            // text and the count.
            info->channelText += ", LFE";
            ++info->channels;
        }
        info->bitRateKbps = bitRate();
        return S_OK;
    }
    case Mp4KindPcm: {
        // The configuration bytes may be read as a WAVEFORMATEX only when HasWaveFormat says so,
        // which is why this test stands before the copy.
        if ((f.fourcc != Mp4FourCC("lpcm") && f.fourcc != Mp4FourCC("sowt") && f.fourcc != Mp4FourCC("twos")) ||
            !f.HasWaveFormat()) {
            info->formatCode = 1;
            return VFW_E_UNSUPPORTED_AUDIO;
        }
        info->formatCode = 5;
        WAVEFORMATEX wf;
        // Copying into a local structure avoids reading the raw bytes through a pointer that may
        // not be aligned for it.
        std::memcpy(&wf, c, sizeof wf);
        info->bitsPerSample = wf.wBitsPerSample;
        info->sampleRate = int32_t(wf.nSamplesPerSec);
        info->channels = wf.nChannels;
        // Several audio tracks with a mono first track are presented as one source with a channel
        // per track. Three tracks give 3 channels and the text "CH1, CH2, CH3".
        if (info->channels == 1 && m_audioTrackCount > 1) {
            info->channels = m_audioTrackCount;
            for (int32_t i = 1; i <= m_audioTrackCount; ++i)
                info->channelText += "CH" + std::to_string(i) + (i < m_audioTrackCount ? ", " : "");
        }
        // PCM has a constant rate, so it is computed and not measured: 48000 * 16 * 2 / 1000 =
        // 1536. It uses the channel count after the adjustment above, so it covers all the mono
        // tracks together.
        info->bitRateKbps = int32_t(int64_t(info->sampleRate) * info->bitsPerSample * info->channels / 1000);
        return S_OK;
    }
    default:
        info->formatCode = 1;
        return VFW_E_UNSUPPORTED_AUDIO;
    }
}
