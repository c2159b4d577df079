/*
 * Reads and writes the audio and the information packs of DV frames held in memory. Reading audio
 * takes two steps: ReadAudioInfo finds the source pack of one half and derives rate, sample width
 * and count from it, then DecodeAudio uses that result to undo the shuffle. WriteAudio goes the
 * other way and lays the packs and clears the blocks before it stores samples. Both directions
 * take their positions from the same place table, so a change there moves reading and writing
 * together. Nothing is kept between calls; frames and buffers belong to the caller.
 */
#include "dshow/filters/DvDif.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <vector>

namespace dvdif {

namespace {

constexpr int kAudioBlocks = 9;
constexpr int kAudioDataStart = 8;  // after the block id and the AAUX pack

// Where the samples of a channel lie, for S sequences per channel: the shuffle repeats every 9*S
// samples, so sample n is at offsets[n % (9*S)] (its sequence, audio block and data start) plus
// its word (16-bit) or group (12-bit) n / (9*S) times the word's width. Worked out once a frame,
// not with three divisions a sample.
class SamplePlaces {
public:
    SamplePlaces(int S, int width)
        : m_period(9 * S), m_width(width), m_offsets(size_t(m_period)), m_order(size_t(m_period))
    {
        for (int j = 0; j < m_period; ++j) {
            // With S = 5, j = 1 falls in sequence 2 and audio block 3, so its offset is 24000 +
            // 4320 + 8 = 28328. Sample 46, one period of 45 later, is the next 16-bit word, at
            // 28330.
            const int sequence = (j / 3 + 2 * (j % 3)) % S;
            // j % 3 picks a group of three blocks and j / (3 * S) one block of the group, so the
            // result stays in 0..8 and no two places share a block. S must be at least 1; the
            // callers check that first.
            const int block = 3 * (j % 3) + j / (3 * S);
            m_offsets[size_t(j)] = sequence * kSequenceSize + AudioBlockOffset(block) + kAudioDataStart;
            m_order[size_t(j)] = j;
        }
        std::sort(m_order.begin(), m_order.end(),
                  [&](int a, int b) { return m_offsets[size_t(a)] < m_offsets[size_t(b)]; });
    }
    // Calls visit(n, offset) for samples 0..count-1, place by place in the frame's order: each
    // block's words in a row, the blocks one after the other, so that the memory at base is walked
    // forward and fetched ahead of the visits.
    template <class Visit>
    void ForEachByPlace(const BYTE* base, int count, Visit visit) const
    {
        constexpr size_t kAhead = 4;
        for (size_t i = 0; i < m_order.size(); ++i) {
            if (i + kAhead < m_order.size()) {
                const BYTE* next = base + m_offsets[size_t(m_order[i + kAhead])];
                __builtin_prefetch(next);
                // The 72 data bytes of a block span more than one 64-byte cache line, so the last
                // byte is fetched as well as the first.
                __builtin_prefetch(next + kBlockSize - kAudioDataStart - 1);
            }
            // Samples are not visited in rising order, so visit must address its buffer by n. A
            // place whose first sample is already past count gets no visit.
            const int j = m_order[i];
            for (int n = j, offset = m_offsets[size_t(j)]; n < count; n += m_period, offset += m_width)
                visit(n, offset);
        }
    }

private:
    int m_period;
    int m_width;
    std::vector<int> m_offsets;
    std::vector<int> m_order;  // the places by offset
};

// The samples' 16-bit big-endian words, in one access each.
uint16_t LoadWord(const BYTE* b)
{
    // Copying through memcpy allows any alignment of b.
    uint16_t v;
    std::memcpy(&v, b, 2);
    return std::endian::native == std::endian::little ? uint16_t((v >> 8) | (v << 8)) : v;
}

void StoreWord(BYTE* b, uint16_t v)
{
    if constexpr (std::endian::native == std::endian::little)
        v = uint16_t((v >> 8) | (v << 8));
    std::memcpy(b, &v, 2);
}

int RateCode(int rate)
{
    switch (rate) {
    case 48000: return 0;
    case 44100: return 1;
    case 32000: return 2;
    default: return -1;
    }
}

const BYTE* FindAauxSource(const BYTE* frame, int firstSequence, int count)
{
    for (int s = firstSequence; s < firstSequence + count; ++s)
        for (int k = 0; k < kAudioBlocks; ++k) {
            // Source packs with audio mode 15 are passed over, so the search goes on to a later
            // block or sequence that describes real audio. Null means the range has none.
            const BYTE* pack = frame + s * kSequenceSize + AauxPackOffset(k);
            if (pack[0] == kAauxSource && (pack[2] & 0x0F) != 0x0F)
                return pack;
        }
    return nullptr;
}

} // namespace

bool IsPal(const BYTE* frame) { return (frame[3] & 0x80) != 0; }

int Sequences(LONG size) { return size > 0 ? int(size / kSequenceSize) : 0; }

bool LooksLikeFrame(const BYTE* frame, LONG size)
{
    // The size test comes first because the tests below read up to byte 240.
    if (!frame || size < kFrameSize525)
        return false;
    return (frame[0] & 0xF0) == 0x10 && (frame[80] & 0xF0) == 0x30 && (frame[160] & 0xF0) == 0x30 &&
           (frame[240] & 0xF0) == 0x50;
}

void ReadDvInfo(const BYTE* frame, LONG size, DVINFO* info)
{
    std::memset(info, 0, sizeof(*info));
    info->dwDVAAuxSrc = info->dwDVAAuxCtl = info->dwDVAAuxSrc1 = info->dwDVAAuxCtl1 = 0xFFFFFFFF;
    info->dwDVVAuxSrc = info->dwDVVAuxCtl = 0xFFFFFFFF;
    const int n = Sequences(size);
    // Flags record what was found, as a pack's own data could also be 0xFFFFFFFF and a later pack
    // must not replace it.
    bool src[2] = {false, false}, ctl[2] = {false, false}, vsrc = false, vctl = false;
    for (int s = 0; s < n; ++s) {
        const BYTE* seq = frame + s * kSequenceSize;
        // For 10 sequences, 0 to 4 are the first half and 5 to 9 the second, the same split the
        // audio channels use.
        const int half = s < n / 2 ? 0 : 1;
        for (int k = 0; k < kAudioBlocks; ++k) {
            const BYTE* pack = seq + AauxPackOffset(k);
            if (pack[0] == kAauxSource && !src[half] && (pack[2] & 0x0F) != 0x0F) {
                (half ? info->dwDVAAuxSrc1 : info->dwDVAAuxSrc) = PackDword(pack);
                src[half] = true;
            } else if (pack[0] == kAauxControl && !ctl[half]) {
                (half ? info->dwDVAAuxCtl1 : info->dwDVAAuxCtl) = PackDword(pack);
                ctl[half] = true;
            }
        }
        for (int i = 0; i < kVauxPacksPerSequence; ++i) {
            const BYTE* pack = seq + VauxPackOffset(i);
            if (pack[0] == kVauxSource && !vsrc) {
                info->dwDVVAuxSrc = PackDword(pack);
                vsrc = true;
            } else if (pack[0] == kVauxControl && !vctl) {
                info->dwDVVAuxCtl = PackDword(pack);
                vctl = true;
            }
        }
    }
}

bool FillDvInfo(const DVINFO& from, DVINFO* into)
{
    DWORD source[6], target[6];
    // This relies on the six pack words being the first members of DVINFO; what follows them in
    // the target is left alone.
    std::memcpy(source, &from, sizeof source);
    std::memcpy(target, into, sizeof target);
    bool changed = false;
    for (int i = 0; i < 6; ++i)
        if (target[i] == 0xFFFFFFFF && source[i] != 0xFFFFFFFF) {
            target[i] = source[i];
            changed = true;
        }
    std::memcpy(into, target, sizeof target);
    return changed;
}

bool DvInfoComplete(const DVINFO& info)
{
    DWORD words[6];
    std::memcpy(words, &info, sizeof words);
    return std::find(words, words + 6, 0xFFFFFFFFu) == words + 6;
}

int MinSamples(int rate, bool pal)
{
    switch (rate) {
    // A pack holds the count as an excess over this minimum in six bits. The widest span to
    // MaxSamples is 1944 - 1896 = 48, so every permitted count fits.
    case 48000: return pal ? 1896 : 1580;
    case 44100: return pal ? 1742 : 1452;
    case 32000: return pal ? 1264 : 1053;
    default: return 0;
    }
}

int MaxSamples(int rate, bool pal)
{
    switch (rate) {
    case 48000: return pal ? 1944 : 1620;
    case 44100: return pal ? 1786 : 1489;
    case 32000: return pal ? 1296 : 1080;
    default: return 0;
    }
}

int SamplesForFrame(int rate, bool pal, LONGLONG n)
{
    if (pal)
        return rate / 25;
    // 30000/1001 frames per second.
    const LONGLONG num = LONGLONG(rate) * 1001;
    // Taking the difference of two rounded-down totals keeps the error from adding up. At 48000 a
    // frame is worth 1601.6 samples: frames 0 to 4 get 1601, 1602, 1601, 1602 and 1602, together
    // exactly 8008.
    return int(((n + 1) * num) / 30000 - (n * num) / 30000);
}

bool ReadAudioInfo(const BYTE* frame, LONG size, int pair, AudioInfo* info)
{
    *info = AudioInfo{};
    const int n = Sequences(size);
    if (n < 2 || pair < 0 || pair > 1)
        return false;
    // Only the half that belongs to the pair is searched, so each half is described by its own
    // pack.
    const BYTE* pack = FindAauxSource(frame, pair * (n / 2), n / 2);
    if (!pack)
        return false;
    const int smp = (pack[4] >> 3) & 7;
    const int qu = pack[4] & 7;
    const int stype = pack[3] & 0x1F;
    info->pal = IsPal(frame);
    info->rate = smp == 0 ? 48000 : smp == 1 ? 44100 : smp == 2 ? 32000 : 0;
    if (!info->rate || qu > 1)
        return false;
    info->twelveBit = qu == 1;
    info->fourChannel = info->twelveBit && stype == 2;
    // In 16-bit material the second half holds the right channel of pair 0, so there is no pair 1
    // to report.
    if (pair == 1 && !info->fourChannel)
        return false;
    // For example, 48 kHz in a 525-line frame with 22 in the low six bits gives 1580 + 22 = 1602.
    // The field can reach 63, hence the check against the maximum below.
    info->samples = MinSamples(info->rate, info->pal) + (pack[1] & 0x3F);
    if (info->samples > MaxSamples(info->rate, info->pal))
        return false;
    // Set last: after a false return the other fields may be partly filled, but valid is still
    // false and DecodeAudio then writes nothing.
    info->valid = true;
    return true;
}

int16_t Expand12(uint16_t sample)
{
    // The 12-bit value is sign-extended first; the nibble taken next then selects the segment and
    // so the step size.
    uint16_t s = sample & 0xFFF;
    if (s >= 0x800)
        s |= 0xF000;
    int shift = (s & 0xF00) >> 8;
    uint16_t result;
    if (shift < 0x2 || shift > 0xD) {
        result = s;
    } else if (shift < 0x8) {
        --shift;
        // For 0x300 the nibble 3 becomes shift 2, and (768 - 512) << 2 = 1024.
        result = uint16_t((s - 256 * shift) << shift);
    } else {
        shift = 0xE - shift;
        // The negative side mirrors the positive one by complement: 0xCFF, the complement of
        // 0x300, gives -1025, the complement of 1024.
        result = uint16_t(((s + (256 * shift + 1)) << shift) - 1);
    }
    return int16_t(result);
}

uint16_t Compress12(int16_t sample)
{
    // Using -1 - sample instead of -sample keeps -32768 in range, as it becomes 32767.
    if (sample < 0)
        return uint16_t(~Compress12(int16_t(-1 - sample)) & 0xFFF);
    const int x = sample;
    if (x < 512)
        return uint16_t(x);
    // r is the number of low bits dropped, growing by one with each doubling of x from 512 on. For
    // 1024 it is 2, giving 256 + 512 = 768, which Expand12 turns back into 1024. The largest
    // input, 32767, gives 511 + 1536 = 2047.
    int r = 1;
    while (r < 6 && x >= (512 << r))
        ++r;
    int s = (x >> r) + 256 * r;
    if (s > 0x7FF)
        s = 0x7FF;
    return uint16_t(s);
}

int DecodeAudio(const BYTE* frame, LONG size, int pair, const AudioInfo& info, int16_t* out)
{
    if (!info.valid)
        return 0;
    const int S = Sequences(size) / 2;
    if (S < 1)
        return 0;
    if (!info.twelveBit) {
        // A block's 72 data bytes hold 36 words, so 5 sequences per channel hold 1620 samples. The
        // limit keeps reads inside the frame when the pack claims more than the size can carry.
        const int capacity = 36 * 9 * S;
        const int samples = info.samples < capacity ? info.samples : capacity;
        const SamplePlaces places(S, 2);
        // Left comes from the first S sequences and right from the next S; pair plays no part
        // here. out needs room for two values per sample.
        for (int ch = 0; ch < 2; ++ch) {
            const BYTE* channel = frame + ch * S * kSequenceSize;
            places.ForEachByPlace(channel, samples,
                                  [&](int n, int offset) { out[2 * n + ch] = int16_t(LoadWord(channel + offset)); });
        }
        return samples;
    }
    // Three bytes carry one left and one right sample, so a block holds 24 groups and 5 sequences
    // hold 1080.
    const int capacity = 24 * 9 * S;
    const int samples = info.samples < capacity ? info.samples : capacity;
    const BYTE* channels = frame + pair * S * kSequenceSize;
    SamplePlaces(S, 3).ForEachByPlace(channels, samples, [&](int n, int offset) {
        const BYTE* b = channels + offset;
        // The first two bytes are the upper eight bits of left and right; the third holds their
        // low nibbles, left in the upper half. WriteAudio packs them the same way.
        const uint16_t lc = uint16_t((b[0] << 4) | (b[2] >> 4));
        const uint16_t rc = uint16_t((b[1] << 4) | (b[2] & 0x0F));
        out[2 * n] = Expand12(lc);
        out[2 * n + 1] = Expand12(rc);
    });
    return samples;
}

void AauxPacks(int rate, bool pal, int pairs, int half, int samples, BYTE source[5], BYTE control[5])
{
    const bool twelveBit = pairs == 2;
    const int code = RateCode(rate) < 0 ? 0 : RateCode(rate);
    const int minimum = MinSamples(rate, pal);
    const int extra = samples > minimum ? samples - minimum : 0;
    source[0] = kAauxSource;
    // The fields mirror what ReadAudioInfo extracts. 1602 samples at 48 kHz in a 525-line frame
    // have an excess of 22, so this byte is 0xD6.
    source[1] = BYTE(0xC0 | (extra & 0x3F));
    source[2] = BYTE(twelveBit ? 0x20 : half);
    source[3] = BYTE(0xC0 | (pal ? 0x20 : 0) | (twelveBit ? 2 : 0));
    source[4] = BYTE(0xC0 | (code << 3) | (twelveBit ? 1 : 0));
    control[0] = kAauxControl;
    control[1] = 0x03;
    control[2] = 0xCF;
    control[3] = 0xA0;
    control[4] = 0xFF;
}

void WriteAudio(BYTE* frame, LONG size, int rate, int pairs, const int16_t* const stereo[2], int samples)
{
    const int seqs = Sequences(size);
    const int S = seqs / 2;
    const int code = RateCode(rate);
    if (S < 1 || code < 0 || pairs < 1 || pairs > 2)
        return;
    // The system is read from the frame itself, so its header block must be in place before audio
    // is written.
    const bool pal = IsPal(frame);
    const bool twelveBit = pairs == 2;
    const int minimum = MinSamples(rate, pal);
    // A raised count is also what is read from the caller: each non-null buffer must hold at least
    // the minimum, times two values.
    if (samples < minimum)
        samples = minimum;
    if (samples > MaxSamples(rate, pal))
        samples = MaxSamples(rate, pal);

    for (int s = 0; s < seqs; ++s) {
        BYTE* seq = frame + s * kSequenceSize;
        const int half = s < S ? 0 : 1;
        BYTE source[5], control[5];
        AauxPacks(rate, pal, pairs, half, samples, source, control);
        bool haveSource = false, haveControl = false;
        for (int k = 0; k < kAudioBlocks; ++k) {
            BYTE* block = seq + AudioBlockOffset(k);
            if ((block[0] & 0xF0) != 0x70) {
                // A block without its id: give it one.
                block[0] = 0x7F;
                block[1] = BYTE((s << 4) | 0x07);
                block[2] = BYTE(k);
            }
            BYTE* pack = block + 3;
            // A pack already present is rewritten where it stands, and only a missing one is added
            // after the loop.
            if (pack[0] == kAauxSource) {
                std::memcpy(pack, source, 5);
                haveSource = true;
            } else if (pack[0] == kAauxControl) {
                std::memcpy(pack, control, 5);
                haveControl = true;
            }
            // Clearing starts after the three id bytes and the five pack bytes, so it leaves both
            // intact.
            std::memset(block + kAudioDataStart, 0, kBlockSize - kAudioDataStart);
        }
        // The places the format gives the packs: blocks 3 and 4 of even sequences, 0 and 1 of odd.
        const int first = (s % 2) == 0 ? 3 : 0;
        if (!haveSource)
            std::memcpy(seq + AauxPackOffset(first), source, 5);
        if (!haveControl)
            std::memcpy(seq + AauxPackOffset(first + 1), control, 5);
    }

    // The audio blocks were cleared above: silence needs no writing.
    if (!twelveBit) {
        const int16_t* in = stereo[0];
        if (!in)
            return;
        const SamplePlaces places(S, 2);
        for (int ch = 0; ch < 2; ++ch) {
            BYTE* channel = frame + ch * S * kSequenceSize;
            places.ForEachByPlace(channel, samples,
                                  [&](int n, int offset) { StoreWord(channel + offset, uint16_t(in[2 * n + ch])); });
        }
        return;
    }
    // Two pairs must come with 32000: its maximum of 1080 or 1296 samples exactly fills the 24
    // groups of each place.
    const SamplePlaces places(S, 3);
    // The second pointer is read only here, so with pairs at 1 it is never looked at. A null pair
    // leaves its half silent while the other is still written.
    for (int pair = 0; pair < 2; ++pair) {
        const int16_t* in = stereo[pair];
        if (!in)
            continue;
        BYTE* channels = frame + pair * S * kSequenceSize;
        places.ForEachByPlace(channels, samples, [&](int n, int offset) {
            BYTE* b = channels + offset;
            const uint16_t lc = Compress12(in[2 * n]);
            const uint16_t rc = Compress12(in[2 * n + 1]);
            b[0] = BYTE(lc >> 4);
            b[1] = BYTE(rc >> 4);
            b[2] = BYTE(((lc & 0x0F) << 4) | (rc & 0x0F));
        });
    }
}

} // namespace dvdif
