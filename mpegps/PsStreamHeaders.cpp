/*
 * Decodes sequence headers and audio packet headers from the caller's bytes into PsVideoParams and
 * PsAudioParams, and rewrites the aspect and display sizes of sequence headers. The video
 * functions share one walk: WalkLayout checks the start code, steps over matrices and extensions
 * and records offsets in a SequenceLayout, through which the others read or patch fields.
 * ParseSequenceHeader leaves its input alone and promotes the copy it keeps, while
 * PromoteWidescreen and SetSequenceAspect change the caller's buffer. The audio parsers write
 * their results after the checks have passed, so a refused header leaves the previous parameters
 * in place.
 */
#include "mpegps/PsStreamHeaders.h"

#include "core/base/ValueHelpers.h"
#include "core/camera/AudioFrameHeader.h"
#include "core/camera/StreamProbe.h"

#include <algorithm>

namespace {

// Where the parts of a sequence header lie, from its 00 00 01 B3.
struct SequenceLayout {
    int32_t end = 0;              // after the last extension read
    int32_t display = -1;         // the sequence display extension's 00 00 01 B5
    int32_t displaySizes = 0;     // its 14-bit sizes, from the start of the header
    // Offset of the sequence extension's start code, -1 while none was met; a later one replaces
    // an earlier one.
    int32_t sequenceExtension = -1;
};

uint32_t ReadBE32(const BYTE* p)
{
    return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// Walks the header and its extensions; onDisplay is given the place of every display extension's
// sizes.
template <typename OnDisplay>
bool WalkLayout(const BYTE* d, int32_t size, SequenceLayout* layout, OnDisplay onDisplay)
{
    if (size < 12 || d[0] != 0 || d[1] != 0 || d[2] != 1 || d[3] != 0xB3)
        return false;
    int32_t pos = 12;
    // A 64-byte intra matrix lies across bytes 11 to 75, which moves the flag of the second matrix
    // to bit 0 of byte 75. The extensions then begin at 12 + 64 = 76, or at 140 with both
    // matrices.
    if (d[11] & 2)
        pos = size > 75 && (d[75] & 1) ? 140 : 76;
    else if (d[11] & 1)
        pos = 76;
    // A header with cut-off matrices is refused here, before onDisplay can write anything; from
    // here on the walk cannot fail.
    if (pos > size)
        return false;
    // Extensions, while more than 11 bytes remain.
    while (size - pos > 11) {
        if (!(d[pos] == 0 && d[pos + 1] == 0 && d[pos + 2] == 1 && d[pos + 3] == 0xB5)) {
            // Zero bytes are stepped over singly, so padding before an extension is accepted; a
            // nonzero byte that starts no extension ends the walk.
            if (d[pos] == 0) {
                ++pos;
                continue;
            }
            break;
        }
        const int id = d[pos + 4] >> 4;
        if (id == 1) {
            layout->sequenceExtension = pos;
            pos += 10;
        } else if (id == 2) {
            // A colour description puts three more bytes before the sizes. Even then the sizes end
            // 12 bytes after pos, which the loop condition guarantees to exist, so a callback may
            // write all four bytes.
            const bool colour = d[pos + 4] & 1;
            layout->display = pos;
            layout->displaySizes = pos + (colour ? 8 : 5);
            onDisplay(layout->displaySizes);
            pos += colour ? 12 : 9;
        } else if (id == 5) {
            const int mode = (d[pos + 4] >> 2) & 3;
            pos += mode == 1 ? 11 : mode == 3 ? 6 : 4;
        } else {
            break;
        }
    }
    layout->end = std::min(pos, size);
    return true;
}

bool ReadLayout(const BYTE* d, int32_t size, SequenceLayout* layout)
{
    return WalkLayout(d, size, layout, [](int32_t) {});
}

// The display size of the header's own coded size, at the display extension's sizes.
void WriteDisplaySizes(BYTE* d, int32_t sizesAt)
{
    const uint32_t width = uint32_t((d[4] << 4) | (d[5] >> 4));
    const uint32_t height = uint32_t(((d[5] & 0x0F) << 8) | d[6]);
    // Width in the top 14 bits, a marker bit, height in the next 14: 720x480 gives 0x0B420F00. The
    // marker has to be written as 1, since the whole field is replaced.
    const uint32_t bits = (width << 18) | (1u << 17) | (height << 3);
    for (int i = 0; i < 4; ++i)
        d[sizesAt + i] = BYTE(bits >> (24 - 8 * i));
}

void DisplaySizes(const BYTE* d, const SequenceLayout& l, int32_t* width, int32_t* height)
{
    const uint32_t bits = ReadBE32(d + l.displaySizes);
    *width = int32_t(bits >> 18);
    *height = int32_t((bits >> 3) & 0x3FFF);
}

bool Promotable(const BYTE* d, const SequenceLayout& l)
{
    if (l.display < 0 || l.displaySizes + 4 > l.end)
        return false;
    const int32_t width = (d[4] << 4) | (d[5] >> 4);
    int32_t dw, dh;
    DisplaySizes(d, l, &dw, &dh);
    // 540 is three quarters of 720, the width a 4:3 window takes from a 16:9 picture. Promote sets
    // the aspect code to 3, so a promoted header fails this test and is not changed again.
    return (d[7] >> 4) == 2 && (width == 720 || width == 704) && dw == 540 && (dh == 480 || dh == 576);
}

void Promote(BYTE* d, const SequenceLayout& l)
{
    d[7] = BYTE((3 << 4) | (d[7] & 0x0F));
    WriteDisplaySizes(d, l.displaySizes);
}

void Reduce(int32_t* x, int32_t* y)
{
    const uint32_t g = Gcd(uint32_t(*x), uint32_t(*y));
    if (g > 1) {
        *x = int32_t(uint32_t(*x) / g);
        *y = int32_t(uint32_t(*y) / g);
    }
}

} // namespace

bool PsFrameRate(int32_t code, int32_t* numerator, int32_t* denominator, int32_t* ticks)
{
    // The tick counts are 90000 divided by the rate, rounded down: 24000/1001 gives 3753.75, kept
    // as 3753.
    static constexpr int32_t kRates[8][3] = {{24000, 1001, 3753}, {24, 1, 3750}, {25, 1, 3600}, {30000, 1001, 3003},
                                             {30, 1, 3000},       {50, 1, 1800}, {60000, 1001, 1501}, {60, 1, 1500}};
    // An unknown code sets the rate to 0/1 but leaves *ticks alone, so PsVideoParams keeps the
    // frame duration it had, 3003 by default.
    if (code < 1 || code > 8) {
        *numerator = 0;
        *denominator = 1;
        return false;
    }
    *numerator = kRates[code - 1][0];
    *denominator = kRates[code - 1][1];
    *ticks = kRates[code - 1][2];
    return true;
}

bool ParseSequenceHeader(const BYTE* d, int32_t size, PsVideoParams* p)
{
    SequenceLayout l;
    if (!ReadLayout(d, size, &l))
        return false;
    p->width = (d[4] << 4) | (d[5] >> 4);
    p->height = ((d[5] & 0x0F) << 8) | d[6];
    p->aspectCode = d[7] >> 4;
    p->frameRateCode = d[7] & 0x0F;
    PsFrameRate(p->frameRateCode, &p->rateNumerator, &p->rateDenominator, &p->frameTicks);
    const int32_t w = p->width, h = p->height;
    // Pixel aspect is display aspect times height over width: code 2 at 720x576 gives 2304:2160,
    // reduced to 16:15.
    switch (p->aspectCode) {
    case 2: p->aspectX = 4 * h; p->aspectY = 3 * w; break;
    case 3: p->aspectX = 16 * h; p->aspectY = 9 * w; break;
    case 4: p->aspectX = 221 * h; p->aspectY = 100 * w; break;
    default: p->aspectX = 1; p->aspectY = 1; break;
    }
    // A zero width or height ends here as square pixels, so Reduce gets two positive numbers.
    if (p->aspectX <= 0 || p->aspectY <= 0)
        p->aspectX = p->aspectY = 1;
    Reduce(&p->aspectX, &p->aspectY);
    if (l.sequenceExtension >= 0) {
        const BYTE* e = d + l.sequenceExtension;
        p->profile = e[4] & 7;
        p->level = e[5] >> 4;
        // A value found by an earlier call on the same params is kept.
        if (p->progressive == 0)
            p->progressive = (e[5] & 8) ? 2 : 1;
    }
    if (l.display >= 0 && l.displaySizes + 4 <= l.end)
        DisplaySizes(d, l, &p->displayWidth, &p->displayHeight);
    p->header.assign(d, d + l.end);
    if (Promotable(d, l)) {
        Promote(p->header.data(), l);
        p->aspectCode = 3;
        // The ratio so far is for the 540-wide window's 4:3; scaling by width/540 makes it fit the
        // full width. At 720x480, 8:9 becomes 5760:4860, reduced to 32:27.
        p->aspectX *= p->width;
        p->aspectY *= 540;
        Reduce(&p->aspectX, &p->aspectY);
        p->displayWidth = p->width;
        p->displayHeight = p->height;
    }
    return true;
}

bool PromoteWidescreen(BYTE* d, int32_t size)
{
    SequenceLayout l;
    if (!ReadLayout(d, size, &l) || !Promotable(d, l))
        return false;
    Promote(d, l);
    return true;
}

bool SetSequenceAspect(BYTE* d, int32_t size, int32_t aspectCode)
{
    // The walk reads nothing that the rewrite changes.
    SequenceLayout l;
    // The callback patches each display extension as it is met, whereas the layout would keep the
    // last one alone.
    if (!WalkLayout(d, size, &l, [d](int32_t sizesAt) { WriteDisplaySizes(d, sizesAt); }))
        return false;
    d[7] = BYTE((aspectCode << 4) | (d[7] & 0x0F));
    return true;
}

bool ParseAc3Header(const BYTE* payload, int32_t size, PsAudioParams* p)
{
    if (size < 4 || payload[1] == 0)
        return false;
    const int32_t pointer = (payload[2] << 8) | payload[3];
    if (pointer == 0)
        return false;
    // The pointer counts from its own last byte, so 1 means byte 4, just after the private header.
    // Zero means that no frame starts in this packet.
    const int32_t at = pointer + 3;
    if (at + 8 > size)
        return false;
    AudioFrameFormat ac3;
    // The AudioFrameFormat argument selects the overload that decodes the AC-3 frame header
    // itself.
    if (!::ParseAc3Header(payload + at, size_t(size - at), &ac3))
        return false;
    *p = PsAudioParams{};
    p->kind = PsAudioAc3;
    p->sampleRate = ac3.sampleRate;
    p->bitRate = ac3.bitRate;
    p->channels = ac3.channels;
    p->headerSkip = at;
    return true;
}

bool ParseLpcmHeader(const BYTE* payload, int32_t size, PsAudioParams* p)
{
    if (size < 7 || payload[1] == 0 || (payload[2] == 0 && payload[3] == 0))
        return false;
    const int quantisation = payload[5] >> 6;
    const int rate = (payload[5] >> 4) & 3;
    *p = PsAudioParams{};
    p->kind = PsAudioLpcm;
    // Byte 5 packs three fields: 0x01 means 16 bits, 48000 Hz and two channels, which makes 1536
    // kbit/s. Codes without a known meaning give 0 here and in the bit rate, yet the header is
    // still accepted.
    p->bitsPerSample = quantisation == 0 ? 16 : quantisation == 1 ? 20 : quantisation == 2 ? 24 : 0;
    p->sampleRate = rate == 0 ? 48000 : rate == 1 ? 96000 : 0;
    p->channels = (payload[5] & 7) + 1;
    p->bitRate = int32_t(int64_t(p->sampleRate) * p->channels * p->bitsPerSample / 1000);
    p->headerSkip = 7;
    return true;
}

bool ParseMpegAudioHeader(const BYTE* payload, int32_t size, PsAudioParams* p, bool* mpeg1)
{
    MpegAudioHeader h;
    if (size < 4 || !DecodeMpegAudioHeader(payload, &h))
        return false;
    *mpeg1 = h.version == 3;
    *p = PsAudioParams{};
    p->kind = PsAudioMpeg;
    p->sampleRate = h.sampleRate;
    p->bitRate = h.bitRate;
    p->channels = h.channels;
    return true;
}
