#pragma once
// GPS fixes from NMEA sentences ("$GPRMC" and "$GPGGA"), as cameras store them in text samples.

#include "core/camera/GpsFixValues.h"

#include <cstddef>
#include <vector>

// The fields of one comma-separated sentence, each of at most fieldSize characters.
class NmeaFields {
public:
    NmeaFields(const char* sentence, size_t fieldSize);
    // The next field; null once the sentence is used up.
    const char* Next();
    // Passes over count fields; false when the sentence ends first.
    bool Skip(int count);

private:
    const char* m_next;
    std::vector<char> m_field;
};

// Degrees and minutes of a position field with the given number of degree digits, in seconds of arc.
bool ReadNmeaDegreesMinutes(const char* field, int degreeDigits, double* seconds);

// The text starts like an NMEA sentence ("$GP" and a five-letter tag).
bool LooksLikeNmea(const char* text);

// Reads the RMC and GGA sentences of a text (lines ended by CR or LF, which are overwritten) into
// the fix; no field is longer than fieldSize. A sentence cut short ends the reading.
void ReadNmeaSentences(char* text, size_t fieldSize, GpsFixValues* fix);
