#include "core/export/testsupport/ExportChecks.h"

#include "fixtures/Tools.h"

#include <unistd.h>

#include <cstdlib>
#include <sstream>

namespace exporttest {

std::string GpxSchemaErrors(const std::filesystem::path& gpx)
{
    const fixtures::ProgramResult r =
        fixtures::RunProgram({"xmllint", "--noout", "--nonet", "--schema", KOBU_GPX_SCHEMA, gpx.string()});
    if (r.exitCode == 0)
        return {};
    return r.err.empty() ? "xmllint could not run" : r.err;
}

std::vector<TrackPoint> GpsbabelPoints(const std::filesystem::path& gpx, std::string* error)
{
    std::vector<TrackPoint> points;
    const fixtures::ProgramResult r =
        fixtures::RunProgram({"gpsbabel", "-t", "-i", "gpx", "-f", gpx.string(), "-o", "unicsv", "-F", "-"});
    if (r.exitCode != 0) {
        if (error)
            *error = r.err.empty() ? "gpsbabel could not run" : r.err;
        return points;
    }
    const std::vector<std::string> lines = fixtures::OutputLines(r.out);
    // The first line names the columns.
    int lat = -1, lon = -1;
    for (size_t i = 0; i < lines.size(); ++i) {
        const std::vector<std::string> f = fixtures::CsvFields(lines[i]);
        if (i == 0) {
            for (size_t k = 0; k < f.size(); ++k) {
                if (f[k] == "Latitude")
                    lat = int(k);
                else if (f[k] == "Longitude")
                    lon = int(k);
            }
            continue;
        }
        if (lat < 0 || lon < 0 || f.size() <= size_t(std::max(lat, lon)))
            continue;
        points.push_back({std::strtod(f[size_t(lat)].c_str(), nullptr), std::strtod(f[size_t(lon)].c_str(), nullptr)});
    }
    if (lat < 0 && error)
        *error = "gpsbabel wrote no position columns:\n" + r.out;
    return points;
}

std::vector<CueSpan> FfprobeCues(const std::filesystem::path& srt, std::string* error)
{
    std::vector<CueSpan> cues;
    const fixtures::ProgramResult r =
        fixtures::RunProgram({"ffprobe", "-v", "error", "-f", "srt", "-select_streams", "s", "-show_entries",
                              "stream=codec_type:packet=pts_time,duration_time", "-of", "csv=p=0", srt.string()});
    if (r.exitCode != 0) {
        if (error)
            *error = r.err.empty() ? "ffprobe could not run" : r.err;
        return cues;
    }
    bool subtitles = false;
    for (const std::string& line : fixtures::OutputLines(r.out)) {
        const std::vector<std::string> f = fixtures::CsvFields(line);
        if (f.size() == 1 && f[0] == "subtitle") {
            subtitles = true;
            continue;
        }
        if (f.size() >= 2) {
            const double start = std::strtod(f[0].c_str(), nullptr);
            cues.push_back({start, start + std::strtod(f[1].c_str(), nullptr)});
        }
    }
    if (!subtitles) {
        cues.clear();
        if (error)
            *error = "ffprobe found no subtitle stream:\n" + r.out;
    }
    return cues;
}

int RunTestsUnderLocale(const std::string& locale, const std::string& filter, const std::filesystem::path& folder,
                        std::string* output)
{
    char self[4096];
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return -1;
    self[n] = 0;
    const fixtures::ProgramResult r =
        fixtures::RunProgram({"env", "LC_ALL=" + locale, "LANG=" + locale, "KOBU_EXPORT_LOCALE_DIR=" + folder.string(),
                              self, "--gtest_filter=" + filter});
    if (output)
        *output = r.out + r.err;
    return r.exitCode;
}

std::filesystem::path LocaleChildFolder()
{
    const char* dir = std::getenv("KOBU_EXPORT_LOCALE_DIR");
    return dir ? std::filesystem::path(dir) : std::filesystem::path();
}

} // namespace exporttest
