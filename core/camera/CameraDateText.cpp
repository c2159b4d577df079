/*
 * Accepts a sample when its length prefix, leading "20" and four separators match, then lets
 * sscanf split the text; a false return leaves the outputs unwritten.
 */
#include "core/camera/CameraDateText.h"

#include <cstdio>
#include <cstring>

bool ReadCameraDateText(const BYTE* sample, int32_t* year, int32_t* month, int32_t* day, int32_t* hour,
                        int32_t* minute, double* seconds)
{
    BYTE b[kCameraDateTextSize + 1] = {};
    std::memcpy(b, sample, kCameraDateTextSize);
    if (b[0] != 0 || b[1] != 0x18 || b[2] != '2' || b[3] != '0' || b[6] != '/' || b[9] != '/' || b[15] != ':' ||
        b[18] != ':')
        return false;
    // The 19 characters of text fill bytes 2 to 20, so this ends the string right after the
    // seconds.
    b[21] = 0;
    int y, mo, d, h, mi, s;
    if (std::sscanf(reinterpret_cast<const char*>(b + 2), "%4d/%2d/%2d %2d:%2d:%2d", &y, &mo, &d, &h, &mi, &s) != 6)
        return false;
    *year = y;
    *month = mo;
    *day = d;
    *hour = h;
    *minute = mi;
    *seconds = s;
    return true;
}
