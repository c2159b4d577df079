/*
 * Arranges the texts of one subtitle cue in lines. SubtitleCueLines picks the arrangement by
 * layout number: 1 to 4 use only date and time, while 0 and 5 also depend on the flavour and pad
 * their columns with spaces. Padding never shortens, so an overlong text pushes the rest of its
 * line to the right.
 */
#include "core/export/SubtitleCueLayout.h"

#include "core/export/ExportTexts.h"

namespace {

constexpr char kEnd[] = "\r\n";
// The first line break ends the last text line, the second makes the blank line that closes a
// SubRip cue.
constexpr char kLast[] = "\r\n\r\n";

std::string Pad(const std::string& text, size_t width) { return PadRight(text, width); }

std::string AllMetadata(CueFlavour flavour, const CueTexts& t)
{
    const std::string indent(13, ' ');
    switch (flavour) {
    case CueFlavour::Camera:
        // Each line is 43 characters wide. Progress takes 25, the 13 and 12 of the two columns
        // above it, so the columns after it line up.
        return Pad(t.timeCode, 13) + Pad(t.time, 12) + Pad(t.shutter, 6) + Pad(t.gain, 6) + Pad(t.whiteBalance, 6) +
               kEnd + Pad(t.userBits, 13) + Pad(t.date, 12) + Pad(t.iris, 6) + Pad(t.focus, 6) +
               Pad(t.stabiliser, 6) + kEnd + Pad(t.progress, 25) + Pad(t.exposure, 6) + Pad(t.focusMode, 12) + kLast;
    case CueFlavour::Thm:
        return indent + Pad(t.time, 12) + Pad(t.shutter, 6) + Pad(t.gain, 6) + Pad(t.whiteBalance, 6) + kEnd + indent +
               Pad(t.date, 12) + Pad(t.iris, 6) + Pad(t.focus, 6) + std::string(6, ' ') + kEnd +
               Pad(t.progress, 25) + Pad(t.exposure, 6) + std::string(12, ' ') + kLast;
    case CueFlavour::Gps:
        return indent + Pad(t.time, 12) + kEnd + indent + Pad(t.date, 12) + kEnd + Pad(t.progress, 25) + kLast;
    case CueFlavour::DateOnly:
    default: {
        const std::string tail(18, ' ');
        return indent + Pad(t.time, 12) + tail + kEnd + indent + Pad(t.date, 12) + tail + kEnd +
               Pad(t.progress, 25) + tail + kLast;
    }
    }
}

std::string DateTimeAndGps(CueFlavour flavour, const CueTexts& t, bool decimalDegrees)
{
    if (flavour == CueFlavour::DateOnly || flavour == CueFlavour::Thm)
        return Pad(t.time, 12) + kEnd + Pad(t.date, 12) + kEnd + kLast;
    // A decimal position such as -123.45678 takes 10 characters, while one in degrees, minutes and
    // seconds with three-digit degrees takes 16.
    const size_t w = decimalDegrees ? 12 : 18;
    const std::string indent(12, ' ');
    // The blank 12 characters on the third line put the altitude below latitude and longitude.
    return Pad(t.time, 12) + Pad(t.latitude, w) + Pad(t.speed, 12) + kEnd + Pad(t.date, 12) + Pad(t.longitude, w) +
           Pad(t.track, 12) + kEnd + indent + Pad(t.altitude, w) + indent + kLast;
}

} // namespace

std::string SubtitleCueLines(int32_t layout, CueFlavour flavour, const CueTexts& t, bool decimalDegrees)
{
    switch (layout) {
    case 0: return AllMetadata(flavour, t);
    case 1: return t.date + kEnd + t.time + kLast;
    case 2: return t.time + kEnd + t.date + kLast;
    case 3: return t.date + "  " + t.time + kLast;
    case 4: return t.time + "  " + t.date + kLast;
    case 5: return DateTimeAndGps(flavour, t, decimalDegrees);
    // An unknown layout gives no text, whereas an unknown flavour in layout 0 is laid out as
    // DateOnly.
    default: return {};
    }
}
