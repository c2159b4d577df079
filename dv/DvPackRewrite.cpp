/*
 * Reads and writes dates, times and time codes as BCD digits inside five-byte packs, the id first.
 * The time-code writer builds on the time writer and then sets the frames byte with its flag bits.
 */
#include "dv/DvPackRewrite.h"

void ClearDvPack(BYTE* pack, BYTE id)
{
    pack[0] = id;
    pack[1] = pack[2] = pack[3] = pack[4] = 0xFF;
}

void SetDVDatePack(BYTE* pack, int year, int month, int day)
{
    pack[4] = ToBcd(year % 100);
    // The upper bits beside the digits survive: 0xFF with month 12 becomes 0xE0 | 0x12 = 0xF2.
    pack[3] = static_cast<BYTE>((pack[3] & 0xE0) | ToBcd(month));
    pack[2] = static_cast<BYTE>((pack[2] & 0xC0) | ToBcd(day));
}

BYTE SetDVTimePack(BYTE* pack, int hours, int minutes, int seconds)
{
    const BYTE old = pack[2] & 0x80;
    pack[4] = static_cast<BYTE>((pack[4] & 0xC0) | ToBcd(hours));
    pack[3] = static_cast<BYTE>((pack[3] & 0x80) | ToBcd(minutes));
    pack[2] = static_cast<BYTE>((pack[2] & 0x80) | ToBcd(seconds));
    return old;
}

bool ReadDvTimePack(const BYTE* pack, int& hours, int& minutes, int& seconds, int& frames)
{
    // Rejects a pack filled by ClearDvPack, whose low hour digit reads 15.
    if ((pack[4] & 0xF) > 9)
        return false;
    hours = 10 * ((pack[4] >> 4) & 3) + (pack[4] & 0xF);
    minutes = 10 * ((pack[3] >> 4) & 7) + (pack[3] & 0xF);
    seconds = 10 * ((pack[2] >> 4) & 7) + (pack[2] & 0xF);
    frames = 10 * ((pack[1] >> 4) & 3) + (pack[1] & 0xF);
    return true;
}

void WriteDvTimecodePack(BYTE* pack, bool pal, bool drop, int hours, int minutes, int seconds, int frames)
{
    SetDVTimePack(pack, hours, minutes, seconds);
    // At 30 fps bit 6 is dropped here, so only the drop argument decides it.
    BYTE keep = pal ? (pack[1] & 0xC0) : (pack[1] & 0x80);
    if (!pal && drop)
        keep |= 0x40;
    pack[1] = static_cast<BYTE>(keep | ToBcd(frames));
}
