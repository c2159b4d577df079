/*
 * Joins the leading cells of a row into one CSV line, keeping empty cells so that later values
 * stay under their headings.
 */
#include "core/export/MetaCsvLayout.h"

std::string MetaCsvRow::Line(int columns) const
{
    // The order must match kMetaCsvHeader. A count of 13 stops after focusMode, and 20 leaves out
    // only trackRef.
    const std::string* cells[kColumns] = {&progress, &timeCode,     &userBits,  &date,     &time,          &shutter,
                                          &iris,     &stabiliser,   &gain,      &exposure, &whiteBalance,  &focus,
                                          &focusMode, &latitude,    &longitude, &altitude, &altitudeUnits, &speed,
                                          &speedUnits, &track,      &trackRef};
    std::string line;
    line.reserve(128);
    for (int i = 0; i < columns && i < kColumns; ++i) {
        if (i)
            line += ',';
        line += *cells[i];
    }
    line += "\r\n";
    return line;
}
