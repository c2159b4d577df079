/*
 * Finds 5-byte packs at fixed offsets inside a raw DV frame and decodes their BCD time fields. The
 * searches walk the sequences in ascending order and return a pointer into the caller's frame, or
 * null, so a result lasts only as long as that buffer. Nothing here checks lengths: the buffer
 * must hold at least sequences * 12000 bytes.
 */
#include "capture/split/DvFramePacks.h"

#include "core/camera/DvPackTable.h"

namespace {

const BYTE* SequenceAt(const BYTE* frame, int s) { return frame + size_t(s) * kDvSequenceBytes; }

// The first pack of the id in the subcode areas, then (when asked) in the VAUX areas of each
// sequence, sequence by sequence.
template <class Accept>
const BYTE* FindInSequences(const BYTE* frame, int sequences, BYTE id, bool vaux, Accept accept)
{
    for (int s = 0; s < sequences; ++s) {
        const BYTE* seq = SequenceAt(frame, s);
        for (int i = 0; i < kDvSubcodePacksPerSequence; ++i) {
            const BYTE* p = seq + DvSubcodePackOffset(i);
            if (p[0] == id && accept(p))
                return p;
        }
        if (!vaux)
            continue;
        for (int i = 0; i < kDvVauxPacksPerSequence; ++i) {
            const BYTE* p = seq + DvVauxPackOffset(i);
            if (p[0] == id && accept(p))
                return p;
        }
    }
    return nullptr;
}

bool Any(const BYTE*) { return true; }

} // namespace

bool HasVauxSourcePack(const BYTE* frame, int sequences)
{
    return FindInSequences(frame, sequences, DvPackVauxSource, true, Any) != nullptr;
}

// Bit 5 of the third data byte decides: 0x20 gives 50, 0x00 gives 60. Only the VAUX areas are
// searched, so a frame whose sole source pack lies in a subcode area passes HasVauxSourcePack but
// yields 0 here.
int DvFieldRate(const BYTE* frame, int sequences)
{
    const BYTE* p = FindVauxPack(frame, sequences, DvPackVauxSource);
    if (!p)
        return 0;
    return (p[3] & 0x20) ? 50 : 60;
}

// A pack that fails IsValidTimePack does not end the search; the next copy in the frame is tried.
const BYTE* FindTimecodePack(const BYTE* frame, int sequences)
{
    return FindInSequences(frame, sequences, DvPackTimecode, false, IsValidTimePack);
}

const BYTE* FindUserBitsPack(const BYTE* frame, int sequences)
{
    return FindInSequences(frame, sequences, DvPackBinaryGroup, true, Any);
}

const BYTE* FindVauxSourceControlPack(const BYTE* frame, int sequences)
{
    return FindInSequences(frame, sequences, DvPackVauxSourceControl, true, Any);
}

const BYTE* FindAauxPack(const BYTE* frame, int first, int last, BYTE id)
{
    for (int s = first; s < last; ++s)
        for (int k = 0; k < kDvAauxPacksPerSequence; ++k) {
            const BYTE* p = SequenceAt(frame, s) + DvAauxPackOffset(k);
            if (p[0] == id)
                return p;
        }
    return nullptr;
}

const BYTE* FindVauxPack(const BYTE* frame, int sequences, BYTE id)
{
    for (int s = 0; s < sequences; ++s)
        for (int i = 0; i < kDvVauxPacksPerSequence; ++i) {
            const BYTE* p = SequenceAt(frame, s) + DvVauxPackOffset(i);
            if (p[0] == id)
                return p;
        }
    return nullptr;
}

DvRecordingDateTime FindRecordingDateTime(const BYTE* frame, int sequences)
{
    const BYTE* date = nullptr;
    const BYTE* time = nullptr;
    // Keeps the first valid pack of each kind and returns true once both are held, which ends the
    // loops. The two may come from different sequences.
    auto look = [&](const BYTE* p) {
        if (!date && p[0] == DvPackRecDate && IsValidTimePack(p))
            date = p;
        else if (!time && p[0] == DvPackRecTime && IsValidTimePack(p))
            time = p;
        return date && time;
    };
    for (int s = 0; s < sequences && !(date && time); ++s) {
        const BYTE* seq = SequenceAt(frame, s);
        bool done = false;
        for (int i = 0; i < kDvSubcodePacksPerSequence && !done; ++i)
            done = look(seq + DvSubcodePackOffset(i));
        for (int i = 0; i < kDvVauxPacksPerSequence && !done; ++i)
            done = look(seq + DvVauxPackOffset(i));
    }
    DvRecordingDateTime result;
    if (!date || !time)
        return result;
    // The masks drop flag bits above the tens digit: a month byte of 0xD2 gives (0xD & 1) * 10 + 2
    // = 12.
    result.year = PackBcd(date[4], 0x0F);
    result.month = PackBcd(date[3], 0x01);
    result.day = PackBcd(date[2], 0x03);
    result.hours = PackBcd(time[4], 0x03);
    result.minutes = PackBcd(time[3], 0x07);
    result.seconds = PackBcd(time[2], 0x07);
    return result;
}

// The bytes run from frames up to hours. A frames byte of 0x64 gives (6 & 3) * 10 + 4 = 24; its
// bit 6 is masked off here and read separately by SceneValues.
void ReadTimecodePack(const BYTE* pack, int* hours, int* minutes, int* seconds, int* frames)
{
    *hours = PackBcd(pack[4], 0x03);
    *minutes = PackBcd(pack[3], 0x07);
    *seconds = PackBcd(pack[2], 0x07);
    *frames = PackBcd(pack[1], 0x03);
}
