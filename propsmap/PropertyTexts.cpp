/*
 * Turns raw numbers and codes from recordings into the texts of the properties pages. The
 * functions keep no state and can be called in any order; many return an empty text when the value
 * is missing or unknown. Larger texts are built from the smaller ones: sizes from CountText, frame
 * rates from RateText, the AVCHD zone from ZoneOffsetText.
 */
#include "propsmap/PropertyTexts.h"

#include "core/base/ValueHelpers.h"
#include "core/text/Printf.h"
#include "core/text/TimeCode.h"

#include <cctype>
#include <cstdlib>
#include <numeric>

std::string CountText(uint64_t count) { return FormatUInt64Grouped(count); }

// The units are cut, not rounded: 2047 bytes show as 1 KiB. At the boundary 1073741823 bytes show
// as 1048575 KiB and one byte more as 1024 MiB.
std::string SizeText(uint64_t bytes)
{
    if (bytes < (uint64_t(1) << 30))
        return CountText(bytes / 1024) + " KiB (" + CountText(bytes) + " bytes)";
    return CountText(bytes / 1048576) + " MiB (" + CountText(bytes) + " bytes)";
}

std::string RateText(double framesPerSecond) { return FormatDoubleLocale(4, double(float(framesPerSecond))); }

std::string FrameRateText(uint32_t num, uint32_t den, int32_t multiplier)
{
    if (num == 0 || den == 0)
        return {};
    // A multiplier of 0 or below counts as 1, which also keeps the divisor from being 0. With
    // 60000 / 1001 and a multiplier of 2 the rate is 29.97, marked as doubled.
    const int32_t m = multiplier > 0 ? multiplier : 1;
    std::string text = RateText(double(num) / (double(den) * m));
    if (m == 2)
        text += " (frame doubling)";
    else if (m == 3)
        text += " (frame tripling)";
    return text;
}

std::string TimecodeText(int32_t rateCode, int64_t frames)
{
    int32_t h = 0, m = 0, s = 0, f = 0;
    FramesToTimecode(rateCode, frames, h, m, s, f);
    return Printf(rateCode == FrameRate2997Drop ? "%02d:%02d:%02d;%02d" : "%02d:%02d:%02d:%02d", h, m, s, f);
}

const char* DvSystemText(int32_t rateCode)
{
    switch (rateCode) {
    case FrameRate25: return "625 (PAL)";
    case FrameRate30: return "525 (NTSC, non-drop frame)";
    case FrameRate2997Drop: return "525 (NTSC, drop frame)";
    default: return "";
    }
}

const char* DvVideoSizeText(int32_t rateCode) { return rateCode == FrameRate25 ? "720 x 576" : "720 x 480"; }

const char* DvAspectText(int32_t wide) { return wide == 0 ? "4 x 3" : wide == 1 ? "16 x 9" : ""; }

// A rate of 441 gives "44.1 KHz" and 480 gives "48 KHz". Any locked value other than 1 reads as
// unlocked.
std::string DvAudioText(int32_t rate100Hz, int32_t bits, int32_t locked)
{
    if (rate100Hz < 0)
        return {};
    std::string text = rate100Hz % 10 != 0 ? Printf("%d.%d KHz", rate100Hz / 10, rate100Hz % 10)
                                           : Printf("%d KHz", rate100Hz / 10);
    if (bits >= 0)
        text += Printf(", %d bit", bits);
    text += locked == 1 ? ", locked" : ", unlocked";
    return text;
}

// The sign is written on its own because -30 / 60 is 0 and would lose it: -30 gives "-0:30".
std::string DvTimeZoneText(int32_t minutes)
{
    return Printf("%c%d:%02d\n", minutes < 0 ? '-' : '+', std::abs(minutes) / 60, std::abs(minutes) % 60);
}

// The hours are two decimal digits, the units in the low four bits and the tens in bits 4 and 5.
// For 0x59 that is 9 + 10 = 19 hours, or 1140 minutes; bit 6 is set, so no half hour is added. On
// failure minutes is left untouched.
bool DvTimeZoneMinutes(uint8_t zone, bool halfHours, int32_t* minutes)
{
    const int32_t hours = (zone & 0x0F) + 10 * ((zone >> 4) & 3);
    if (zone == 0xFF || hours > 24)
        return false;
    int32_t m = hours * 60;
    if (halfHours && !(zone & 0x40))
        m += 30;
    // Hours past 12 stand for zones west of UTC: 1140 becomes -300, five hours behind. Exactly 720
    // stays +12 hours.
    if (m > 720)
        m -= 1440;
    *minutes = m;
    return true;
}

std::string ZoneOffsetText(int32_t minutes, bool lineFeed)
{
    return Printf("%c%02d:%02d%s", minutes < 0 ? '-' : '+', std::abs(minutes) / 60, std::abs(minutes) % 60,
                  lineFeed ? "\n" : "");
}

std::string DurationText(int64_t milliseconds)
{
    if (milliseconds <= 0)
        return {};
    // Half a second rounds up: 1499 ms is 1 second and 1500 ms is 2. The hours wrap at a day, so
    // 25 hours read "01:00:00".
    const int64_t s = (milliseconds + 500) / 1000;
    return Printf("%02d:%02d:%02d", int((s / 3600) % 24), int((s / 60) % 60), int(s % 60));
}

// Bits per millisecond equal kilobits per second, hence the last division by 1000: 1,000,000 bytes
// over 8000 ms give 1.00 Mbps.
std::string BitrateText(uint64_t fileBytes, int64_t milliseconds)
{
    if (milliseconds <= 0)
        return {};
    // The number formatting drops the zero before the decimal separator: a rate below 1 Mbps reads
    // "0.88", not ".88".
    std::string text = FormatDoubleLocale(2, double(fileBytes) * 8 / double(milliseconds) / 1000.0);
    // Tests for a digit and not for a point, as the decimal separator depends on the user's
    // locale.
    if (!text.empty() && !std::isdigit(static_cast<unsigned char>(text[0])))
        text.insert(0, "0");
    return text + " Mbps";
}

std::string Mpeg2AspectText(int32_t aspectCode, uint32_t width, uint32_t height)
{
    switch (aspectCode) {
    case 1: {
        // The divisor is 0 only when both sides are 0. For 1920 x 1080 it is 120, which gives "16
        // x 9".
        const uint32_t g = std::gcd(width, height);
        if (g == 0)
            return {};
        return Printf("%u x %u", width / g, height / g);
    }
    case 2: return "4 x 3";
    case 3: return "16 x 9";
    default: return {};
    }
}

namespace {

const char* ProfileName(int32_t code)
{
    switch (code) {
    case 1: return "High";
    case 2: return "Spatial";
    case 3: return "SNR";
    case 4: return "Main";
    case 5: return "Simple";
    default: return "";
    }
}

const char* LevelName(int32_t code)
{
    switch (code) {
    case 4: return "High";
    case 6: return "High-1440";
    case 8: return "Main";
    case 10: return "Low";
    default: return "";
    }
}

} // namespace

// An unknown code leaves its side of the "@" empty, so profile 4 with an unknown level reads
// "Main@".
std::string Mpeg2ProfileLevelText(int32_t profile, int32_t level)
{
    return std::string(ProfileName(profile)) + "@" + LevelName(level);
}

std::string SamplingText(int32_t hertz)
{
    if (hertz <= 0)
        return {};
    // The remainder is padded to three digits: 22050 must read "22.050 kHz", not "22.50 kHz".
    return hertz % 1000 != 0 ? Printf("%d.%03d kHz", hertz / 1000, hertz % 1000) : Printf("%d kHz", hertz / 1000);
}

std::string ChannelsText(int32_t channels, const std::string& layout)
{
    if (channels <= 0)
        return {};
    return layout.empty() ? Printf("%d", channels) : Printf("%d (%s)", channels, layout.c_str());
}

// Both arguments are the raw codes of the audio header, where the layer counts backwards: version
// 3 with layer 1 is "MPEG-1 Layer 3".
std::string MpegAudioText(int32_t versionId, int32_t layer)
{
    std::string text = versionId == 3 ? "MPEG-1" : versionId == 2 ? "MPEG-2" : versionId == 0 ? "MPEG-2.5" : "";
    text += layer == 3 ? " Layer 1" : layer == 2 ? " Layer 2" : layer == 1 ? " Layer 3" : "";
    return text;
}

// A maker code outside the three leaves the model alone, without a leading space.
std::string CameraMakerText(uint16_t maker, const std::string& model)
{
    std::string text = maker == 0x103 ? "Panasonic" : maker == 0x108 ? "Sony" : maker == 0x1011 ? "Canon" : "";
    if (!model.empty())
        text += (text.empty() ? "" : " ") + model;
    return text;
}

std::string AvchdTimeZoneText(uint8_t zone)
{
    // All four hour bits set means that no zone was recorded.
    if ((zone & 0x1E) == 0x1E)
        return {};
    // For 0x13 the hour bits give 9 and bit 0 adds 30, so 570 minutes read "+09:30"; 0x33 has bit
    // 5 set too and reads "-09:30".
    const int32_t minutes = ((zone >> 1) & 0x0F) * 60 + ((zone & 1) ? 30 : 0);
    return ZoneOffsetText((zone & 0x20) ? -minutes : minutes, true);
}
