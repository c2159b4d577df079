/*
 * Turns the EXIF values of a .THM picture into short texts and copies them into a table row or a
 * subtitle cue. ReadThmExportDate reads the picture once and formats it twice, because the iris
 * text differs between the two. A value that is missing or has no name mostly becomes an empty
 * text, which leaves its column blank.
 */
#include "core/export/ThmExportTexts.h"

#include "core/camera/CompanionDates.h"
#include "core/camera/ExifItemTexts.h"
#include "core/export/ExportTexts.h"
#include "core/text/Printf.h"

#include <string_view>

namespace {

std::string Exposure(int32_t program, int32_t mode)
{
    // A program of 1 or more wins; otherwise the mode decides, so program 0 with mode 1 gives
    // MANL.
    if (program >= 1)
        return ExifExposureProgramText(program);
    switch (mode) {
    case 0: return "AUTO";
    case 1: return "MANL";
    case 2: return "BRKT";
    default: return mode < 0 ? "" : "????";
    }
}

std::string WhiteBalance(int32_t light, int32_t balance)
{
    // Without a light source the balance decides: 0 gives AWB, above 0 MANUAL, negative a blank.
    if (light < 1)
        return balance < 0 ? "" : balance == 0 ? "AWB" : "MANUAL";
    const std::string_view named = ExifLightSourceText(light);
    return named == "------" ? std::string() : std::string(named);
}

std::string Gain(int32_t control)
{
    static const char* const names[] = {"LOUP", "HIUP", "LODN", "HIDN"};
    return control >= 1 && control <= 4 ? names[control - 1] : "";
}

} // namespace

ThmExportTexts MakeThmExportTexts(const JpegExifValues& v, bool cue)
{
    ThmExportTexts t;
    if (v.exposureTime > 0) {
        // Up to half a second the text is the rounded reciprocal: 0.004 s gives 250. Longer times
        // are seconds, so 2 s gives 2.0s.
        t.shutter = v.exposureTime <= 0.5f ? Printf("%d", int(1.0 / v.exposureTime + 0.5))
                                           : FixedText(v.exposureTime, 1) + "s";
    }
    if (v.fNumber > 0)
        t.iris = (cue ? "f" : "") + FixedText(v.fNumber, 1);
    t.exposure = Exposure(v.exposureProgram, v.exposureMode);
    t.gain = Gain(v.gainControl);
    // Decimals shrink with distance: 0.75 keeps two, 2.5 one, 12 none.
    if (v.subjectDistance >= 10000)
        t.focus = "INF";
    else if (v.subjectDistance > 0)
        t.focus = FixedText(v.subjectDistance, v.subjectDistance < 1 ? 2 : v.subjectDistance < 10 ? 1 : 0);
    t.whiteBalance = WhiteBalance(v.lightSource, v.whiteBalance);
    return t;
}

bool ReadThmExportDate(const char* source, int64_t* date, ThmExportTexts* cells, ThmExportTexts* cues)
{
    FILETIME when;
    JpegExifValues exif;
    // On failure the three outputs stay untouched.
    if (!ReadThmDate(source, &when, &exif))
        return false;
    *date = FileTimeValue(when);
    *cells = MakeThmExportTexts(exif, false);
    *cues = MakeThmExportTexts(exif, true);
    return true;
}

void PutThmTexts(const ThmExportTexts& t, MetaCsvRow* row)
{
    row->shutter = t.shutter;
    row->iris = t.iris;
    row->gain = t.gain;
    row->exposure = t.exposure;
    row->whiteBalance = t.whiteBalance;
    row->focus = t.focus;
}

void PutThmTexts(const ThmExportTexts& t, CueTexts* cue)
{
    cue->shutter = t.shutter;
    cue->iris = t.iris;
    cue->gain = t.gain;
    cue->exposure = t.exposure;
    cue->whiteBalance = t.whiteBalance;
    cue->focus = t.focus;
}
