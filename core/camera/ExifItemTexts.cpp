/*
 * Turns EXIF codes and distances into the fixed short texts of the displays.
 */
#include "core/camera/ExifItemTexts.h"

#include "core/text/Printf.h"

const char* ExifLightSourceText(int32_t v)
{
    switch (v) {
    case 1: return "DAYLGT";
    case 2: return "FLUORT";
    case 3: return "INCAND";
    case 4: return "FLASH";
    case 9: return "FINE";
    case 10: return "CLOUDY";
    case 11: return "SHADE";
    case 12: return "D5700";
    case 13: return "N4600";
    case 14: return "W3900";
    case 15: return "WW3200";
    case 17: return "STD A";
    case 18: return "STD B";
    case 19: return "STD C";
    case 20: return "D55";
    case 21: return "D65";
    case 22: return "D75";
    case 23: return "D50";
    case 24: return "ISO TN";
    default: return "------";
    }
}

const char* ExifExposureProgramText(int32_t v)
{
    static const char* const names[] = {"MANL", "NORM", "IRIS", "SHUT", "CREA", "ACTN", "PORT", "LAND"};
    // The range test comes first because it guards the table index; the names start at value 1, so
    // 2 reads names[1], "NORM".
    return v >= 1 && v <= 8 ? names[v - 1] : "????";
}

std::string ExifDistanceText(double d)
{
    // The range is chosen before rounding, so 9.96 still takes one decimal and gives "10.0".
    if (d < 1)
        return Printf("%.2f", d);
    if (d < 10)
        return Printf("%.1f", d);
    return Printf("%.0f", d);
}
