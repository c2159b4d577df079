#pragma once
// The layout of a 25 Mb/s DV frame (IEC 61834, SMPTE 314M) as the DV filters use it: DIF
// sequences of 150 blocks of 80 bytes, the VAUX and AAUX packs, and the audio samples shuffled
// over the audio blocks.

#include "dshow/base/MediaTypes.h"

#include <cstdint>

namespace dvdif {

constexpr int kBlockSize = 80;
constexpr int kSequenceSize = 12000;
constexpr int kFrameSize525 = 120000;
constexpr int kFrameSize625 = 144000;
constexpr REFERENCE_TIME kFrameTime525 = 333667;
constexpr REFERENCE_TIME kFrameTime625 = 400000;

// Pack ids.
constexpr BYTE kAauxSource = 0x50;
constexpr BYTE kAauxControl = 0x51;
constexpr BYTE kVauxSource = 0x60;
constexpr BYTE kVauxControl = 0x61;

// Offset of audio block k (0..8) within a DIF sequence.
constexpr int AudioBlockOffset(int k) { return 480 + 1280 * k; }

// Where the packs lie inside a sequence: 12 subcode packs (blocks 1 and 2, six sync blocks each),
// 45 VAUX packs (blocks 3, 4 and 5, fifteen each) and 9 AAUX packs (one per audio block).
constexpr int kSubcodePacksPerSequence = 12;
constexpr int kVauxPacksPerSequence = 45;
constexpr int kAauxPacksPerSequence = 9;
constexpr int SubcodePackOffset(int i) { return (i < 6 ? 1 : 2) * kBlockSize + 6 + 8 * (i % 6); }
constexpr int VauxPackOffset(int i) { return (3 + i / 15) * kBlockSize + 3 + 5 * (i % 15); }
constexpr int AauxPackOffset(int k) { return AudioBlockOffset(k) + 3; }
static_assert(SubcodePackOffset(0) == 86 && SubcodePackOffset(5) == 126);
static_assert(SubcodePackOffset(6) == 166 && SubcodePackOffset(11) == 206);
static_assert(VauxPackOffset(0) == 243 && VauxPackOffset(14) == 313);
static_assert(VauxPackOffset(15) == 323 && VauxPackOffset(30) == 403);
static_assert(AauxPackOffset(0) == (6 * kBlockSize) + 3 && AauxPackOffset(8) == 483 + 8 * 1280);
static_assert(kSequenceSize == 150 * kBlockSize && kFrameSize525 == 10 * kSequenceSize &&
              kFrameSize625 == 12 * kSequenceSize);

// True when the frame's header block says 625/50 (the DSF bit).
bool IsPal(const BYTE* frame);
// Whole DIF sequences in a frame of that size that starts with a header block.
int Sequences(LONG size);
// The frame looks like DV: a header block, subcode and VAUX blocks where they belong.
bool LooksLikeFrame(const BYTE* frame, LONG size);
// The frame size of the header's system.
inline LONG FrameSize(bool pal) { return pal ? kFrameSize625 : kFrameSize525; }

// The four data bytes of a pack as the DWORD the format blocks carry (first data byte lowest).
inline DWORD PackDword(const BYTE* pack)
{
    return DWORD(pack[1]) | (DWORD(pack[2]) << 8) | (DWORD(pack[3]) << 16) | (DWORD(pack[4]) << 24);
}
// The audio-mode nibble of an AAUX source pack held as a DWORD.
inline int AudioMode(DWORD aauxSource) { return int((aauxSource >> 8) & 0x0F); }

// The DVINFO of a frame: the first AAUX source and control packs of each half of the sequences
// (a source pack without audio mode does not count), and the first VAUX source and control packs;
// 0xFFFFFFFF where a pack is not found.
void ReadDvInfo(const BYTE* frame, LONG size, DVINFO* info);

// Gives each of the six pack words of into that is still 0xFFFFFFFF (not found) the word of from;
// true when one changed. A stream's format block is its frames' packs: a pack the first frame lacks
// is taken from the first later frame that has it.
bool FillDvInfo(const DVINFO& from, DVINFO* into);
// Every pack word found.
bool DvInfoComplete(const DVINFO& info);

// The picture is 16:9 by a VAUX source control pack held as a DWORD (0xFFFFFFFF, no pack: 4:3):
// a wide display mode, or a letter-boxed or squeezed picture.
inline bool IsWidePicture(DWORD vauxControl)
{
    if (vauxControl == 0xFFFFFFFF)
        return false;
    const DWORD mode = (vauxControl >> 16) & 3;
    return mode == 2 || mode == 3 || ((vauxControl >> 8) & 7) != 0;
}

// The audio of one half of the sequences (pair 0 the first, 1 the second) as its AAUX source pack
// tells it.
struct AudioInfo {
    bool valid = false;
    int rate = 0;        // 48000, 44100 or 32000
    int samples = 0;     // per channel in this frame
    bool twelveBit = false;
    bool fourChannel = false;  // 12-bit, two stereo pairs
    bool pal = false;
};
bool ReadAudioInfo(const BYTE* frame, LONG size, int pair, AudioInfo* info);

// Decodes the stereo pair (0, or 1 in four-channel material) into interleaved 16-bit samples
// (info.samples × 2 values). Returns the samples per channel written.
int DecodeAudio(const BYTE* frame, LONG size, int pair, const AudioInfo& info, int16_t* out);

// Samples per channel that frame number n carries at that rate, so that the sum over frames
// follows the frame rate exactly.
int SamplesForFrame(int rate, bool pal, LONGLONG n);
// Smallest and largest sample counts a frame may carry.
int MinSamples(int rate, bool pal);
int MaxSamples(int rate, bool pal);

// The AAUX source and control packs (id and four data bytes) that WriteAudio puts in the
// sequences of one half (0 or 1).
void AauxPacks(int rate, bool pal, int pairs, int half, int samples, BYTE source[5], BYTE control[5]);

// Writes audio into the audio blocks with their AAUX source and control packs (the other AAUX
// packs of the blocks are left as they are). pairs: 1 writes 16-bit stereo (left in the first
// half, right in the second), 2 writes two 12-bit stereo pairs at 32 kHz. Each stereo[p] holds
// samples × 2 interleaved values (a null pointer writes silence); samples is held between
// MinSamples and MaxSamples.
void WriteAudio(BYTE* frame, LONG size, int rate, int pairs, const int16_t* const stereo[2], int samples);

// The 12-bit nonlinear samples of four-channel material.
int16_t Expand12(uint16_t sample);
uint16_t Compress12(int16_t sample);

} // namespace dvdif
