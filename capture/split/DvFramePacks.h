#pragma once
// The packs that splitting and capture read from one DV frame, each found in the order those rules
// scan a frame: time code in the subcode areas; recording date and time, user bits and the tape
// index in the subcode then VAUX areas of each sequence; the audio source in the audio blocks.

#include "win32/WinTypes.h"

#include <cstddef>
#include <cstdint>

// 12 sequences for 625/50, 10 for 525/60.
constexpr int kDvFrameBytes625 = 144000;
constexpr int kDvFrameBytes525 = 120000;
constexpr int kDvSequenceBytes = 12000;

// A whole 25 Mbit/s frame: 120000 or 144000 bytes.
inline bool IsWholeDvFrameSize(size_t size) { return size == kDvFrameBytes525 || size == kDvFrameBytes625; }

// A time-code or date/time pack counts only while its fourth data byte's low digit is a digit.
inline bool IsValidTimePack(const BYTE* pack) { return (pack[4] & 0x0F) <= 9; }

// BCD with the tens masked.
inline int PackBcd(BYTE value, BYTE tensMask) { return ((value >> 4) & tensMask) * 10 + (value & 0x0F); }

// The frame counts: a VAUX source pack in the VAUX or subcode area of one of its sequences.
bool HasVauxSourcePack(const BYTE* frame, int sequences);
// The first VAUX source pack's system: 50 or 60 fields, 0 when there is none.
int DvFieldRate(const BYTE* frame, int sequences);

// The first pack of the id found in that order; null when there is none. Time code, date and
// time must be valid packs.
const BYTE* FindTimecodePack(const BYTE* frame, int sequences);
const BYTE* FindUserBitsPack(const BYTE* frame, int sequences);
const BYTE* FindVauxSourceControlPack(const BYTE* frame, int sequences);
// In the audio blocks of the sequences first..last-1.
const BYTE* FindAauxPack(const BYTE* frame, int first, int last, BYTE id);
// In the VAUX areas only.
const BYTE* FindVauxPack(const BYTE* frame, int sequences, BYTE id);

// The recording date and time: both packs or nothing.
struct DvRecordingDateTime {
    int year = -1;   // two digits
    int month = -1, day = -1, hours = -1, minutes = -1, seconds = -1;
    bool Valid() const { return year >= 0; }
};
DvRecordingDateTime FindRecordingDateTime(const BYTE* frame, int sequences);

// Hours, minutes, seconds and frames of a time-code pack.
void ReadTimecodePack(const BYTE* pack, int* hours, int* minutes, int* seconds, int* frames);
