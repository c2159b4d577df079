#pragma once
// Independent readers of what the exports write: xmllint against a GPX 1.0 subset schema,
// gpsbabel's reading of the track, ffprobe's reading of the subtitles, and the same test program
// run again under another locale.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace exporttest {

// A ".THM" picture with the EXIF date ("yyyy:mm:dd hh:mm:ss"), exposure 1/250 s, f/2.8, the normal
// program, daylight and automatic white balance.
std::vector<uint8_t> ThmPicture(const std::string& date);

// Empty when xmllint accepts the file against the schema, else its complaint.
std::string GpxSchemaErrors(const std::filesystem::path& gpx);

struct TrackPoint {
    double latitude = 0, longitude = 0;
};
// The points gpsbabel reads from a GPX file; empty with the reason in *error when it fails.
std::vector<TrackPoint> GpsbabelPoints(const std::filesystem::path& gpx, std::string* error = nullptr);

struct CueSpan {
    double start = 0, end = 0;   // seconds
};
// The cues ffprobe reads from an SRT file as subtitle packets; empty with the reason in *error.
std::vector<CueSpan> FfprobeCues(const std::filesystem::path& srt, std::string* error = nullptr);

// Runs this test program's tests matching filter in a child whose locale is the given one (LC_ALL),
// with KOBU_EXPORT_LOCALE_DIR the folder it writes into and KOBU_EXPORT_LOCALE_INPUT the recording
// it exports; its exit code, with its output in *output.
int RunTestsUnderLocale(const std::string& locale, const std::string& filter, const std::filesystem::path& folder,
                        const std::filesystem::path& input, std::string* output = nullptr);
// The folder and the recording the parent gave (empty in a normal run: the child tests then skip).
std::filesystem::path LocaleChildFolder();
std::filesystem::path LocaleChildInput();
// Empty when the child's locale is the one its parent asked for and in force (a German one writes
// "1,5" for printf's "%.1f" of 1.5), else what is wrong.
std::string LocaleChildProblem();
// Runs the child tests on the recording under LC_ALL=C and LC_ALL=de_DE.UTF-8 and compares every
// file they wrote; empty when both ran and wrote the same bytes, else what differed. The parent
// makes the recording: fixture writers are not made to run under other locales.
std::string CompareExportsAcrossLocales(const std::string& childFilter, const std::filesystem::path& input);

} // namespace exporttest
