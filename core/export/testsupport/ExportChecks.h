#pragma once
// Independent readers of what the exports write: xmllint against a GPX 1.0 subset schema,
// gpsbabel's reading of the track, ffprobe's reading of the subtitles, and the same test program
// run again under another locale.

#include <filesystem>
#include <string>
#include <vector>

namespace exporttest {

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

// Runs this test program's tests matching filter in a child whose locale is the given one (LC_ALL)
// and whose KOBU_EXPORT_LOCALE_DIR is folder; its exit code, with its output in *output.
int RunTestsUnderLocale(const std::string& locale, const std::string& filter, const std::filesystem::path& folder,
                        std::string* output = nullptr);
// The folder the parent gave (empty in a normal run: the child tests then skip).
std::filesystem::path LocaleChildFolder();

} // namespace exporttest
