/*
 * Gathers one frame's comparison values through the pack finders. Each field is set on every
 * Extract, found or not, so an object can be reused without values left over from the frame
 * before.
 */
#include "capture/split/SceneValues.h"

#include "core/base/UtcFields.h"
#include "core/camera/DvPackTable.h"

#include <cstring>

void SceneValues::ExtractTimecode(const BYTE* frame, int sequences)
{
    tcHours = tcMinutes = tcSeconds = tcFrames = -1;
    tcDropBit = false;
    if (const BYTE* pack = FindTimecodePack(frame, sequences)) {
        int h, m, s, f;
        ReadTimecodePack(pack, &h, &m, &s, &f);
        tcHours = h;
        tcMinutes = m;
        tcSeconds = s;
        tcFrames = f;
        tcDropBit = (pack[1] & 0x40) != 0;
    }
}

void SceneValues::Extract(const BYTE* frame, int sequences)
{
    ExtractTimecode(frame, sequences);

    dateTime = FindRecordingDateTime(frame, sequences);
    recordingValid = dateTime.Valid();
    if (recordingValid) {
        // Year 69 becomes 2069 and year 70 becomes 1970.
        const int year = dateTime.year < 70 ? 2000 + dateTime.year : 1900 + dateTime.year;
        recordingTime = UtcFieldsToUnixSeconds(year, dateTime.month, dateTime.day, dateTime.hours, dateTime.minutes,
                                             dateTime.seconds);
    } else {
        recordingTime = 0;
    }

    const BYTE* bits = FindUserBitsPack(frame, sequences);
    userBitsFound = bits != nullptr;
    // Skips the id byte and keeps the four data bytes.
    if (bits)
        std::memcpy(userBits, bits + 1, 4);
    else
        std::memset(userBits, 0, 4);

    const BYTE* control = FindVauxSourceControlPack(frame, sequences);
    // The flag is active low: a clear bit 7 means an index, while a missing pack means none.
    tapeIndex = control && (control[2] & 0x80) == 0;

    const BYTE* audio = FindAauxPack(frame, 0, sequences, DvPackAauxSource);
    // Here the id byte is kept too, so a missing pack reads as five 0xFF bytes.
    if (audio)
        std::memcpy(audioSource, audio, 5);
    else
        std::memset(audioSource, 0xFF, 5);
}
