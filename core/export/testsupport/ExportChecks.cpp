/*
 * Checks exported files with outside programs and with a second run of the test program itself.
 * The xmllint, gpsbabel and ffprobe helpers each start a child process, turn its output into plain
 * values and hand back a reason when that fails. For locales, CompareExportsAcrossLocales runs the
 * same tests twice through RunTestsUnderLocale. The children learn their folder and recording from
 * environment variables, and the parent then compares the files they left.
 */
#include "core/export/testsupport/ExportChecks.h"

#include "fixtures/FileContents.h"
#include "fixtures/JpegExifWriter.h"
#include "fixtures/Tools.h"

#include <unistd.h>

#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <set>
#include <sstream>

namespace exporttest {

std::vector<uint8_t> ThmPicture(const std::string& date)
{
    using namespace fixtures;
    const std::vector<TiffTag> exif = {
        TiffRational(0x829A, 1, 250),   // exposure time
        TiffRational(0x829D, 28, 10),   // f-number
        TiffShort(0x8822, {2}),         // exposure program
        TiffAscii(0x9003, date),        // date/time original
        TiffShort(0x9208, {1}),         // light source
        TiffShort(0xA402, {0}),         // exposure mode
        TiffShort(0xA403, {0}),         // white balance
    };
    // The tags go into the Exif directory, which the main TIFF directory points to with tag
    // 0x8769.
    return MinimalJpeg({ExifApp1(TiffBlock({TiffDirectory(0x8769, exif)}, false))});
}

std::string GpxSchemaErrors(const std::filesystem::path& gpx)
{
    const fixtures::ProgramResult r =
        fixtures::RunProgram({"xmllint", "--noout", "--nonet", "--schema", KOBU_GPX_SCHEMA, gpx.string()});
    if (r.exitCode == 0)
        return {};
    // An empty result means the file is valid, so a failure without any message needs a text of
    // its own.
    return r.err.empty() ? "xmllint could not run" : r.err;
}

std::vector<TrackPoint> GpsbabelPoints(const std::filesystem::path& gpx, std::string* error)
{
    std::vector<TrackPoint> points;
    // The -t option asks for tracks, and "-" sends the table to standard output, where it is
    // parsed below.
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
        std::string line = lines[i];
        // A carriage return left on the line would stick to the last field and spoil the
        // comparison with a column name.
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        const std::vector<std::string> f = fixtures::CsvFields(line);
        if (i == 0) {
            for (size_t k = 0; k < f.size(); ++k) {
                if (f[k] == "Latitude")
                    lat = int(k);
                else if (f[k] == "Longitude")
                    lon = int(k);
            }
            continue;
        }
        // The larger index covers both columns, so a short row is skipped before either is read.
        if (lat < 0 || lon < 0 || f.size() <= size_t(std::max(lat, lon)))
            continue;
        points.push_back({std::strtod(f[size_t(lat)].c_str(), nullptr), std::strtod(f[size_t(lon)].c_str(), nullptr)});
    }
    // Tells a table without position columns, or no output at all, from a valid track that has no
    // points.
    if (lat < 0 && error)
        *error = "gpsbabel wrote no position columns:\n" + r.out;
    return points;
}

std::vector<CueSpan> FfprobeCues(const std::filesystem::path& srt, std::string* error)
{
    std::vector<CueSpan> cues;
    // The query prints the stream's type and the packets' times, and p=0 drops the section names.
    // A line with one field is thus the stream and one with two fields a packet, in whichever
    // order they come.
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
            // The packet gives a duration, not an end: a start of 1.001 and a duration of 1.001
            // end at 2.002.
            cues.push_back({start, start + std::strtod(f[1].c_str(), nullptr)});
        }
    }
    if (!subtitles) {
        // Drops what was collected, so that an error comes with an empty result.
        cues.clear();
        if (error)
            *error = "ffprobe found no subtitle stream:\n" + r.out;
    }
    return cues;
}

int RunTestsUnderLocale(const std::string& locale, const std::string& filter, const std::filesystem::path& folder,
                        const std::filesystem::path& input, std::string* output)
{
    char self[4096];
    // readlink writes no terminating zero, so one byte is kept free for it.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    if (n <= 0)
        return -1;
    self[n] = 0;
    // The env program sets the variables for the child alone; this process keeps its own locale.
    const fixtures::ProgramResult r =
        fixtures::RunProgram({"env", "LC_ALL=" + locale, "LANG=" + locale, "KOBU_EXPORT_LOCALE_DIR=" + folder.string(),
                              "KOBU_EXPORT_LOCALE_INPUT=" + input.string(), self, "--gtest_filter=" + filter});
    if (output)
        *output = r.out + r.err;
    return r.exitCode;
}

std::filesystem::path LocaleChildFolder()
{
    // getenv gives null for an unset variable, and a path must not be built from null.
    const char* dir = std::getenv("KOBU_EXPORT_LOCALE_DIR");
    return dir ? std::filesystem::path(dir) : std::filesystem::path();
}

std::filesystem::path LocaleChildInput()
{
    const char* path = std::getenv("KOBU_EXPORT_LOCALE_INPUT");
    return path ? std::filesystem::path(path) : std::filesystem::path();
}

std::string LocaleChildProblem()
{
    const char* wanted = std::getenv("LC_ALL");
    // A null locale only asks for the current one. LC_ALL in the environment proves nothing by
    // itself, because a program starts in the C locale until it calls setlocale.
    const char* numeric = std::setlocale(LC_NUMERIC, nullptr);
    if (!wanted || !numeric)
        return "no locale asked for or in force";
    // Only a German request is checked further; under other locales there is no comma to look for.
    if (std::strncmp(wanted, "de_DE", 5) != 0)
        return {};
    if (std::strncmp(numeric, "de_DE", 5) != 0)
        return std::string("the process runs under ") + numeric + " instead of " + wanted +
               " (is the locale generated? scripts/setup makes it)";
    char text[16];
    std::snprintf(text, sizeof text, "%.1f", 1.5);
    // The name alone is not enough: printf must really write the comma, or the comparison would
    // prove nothing.
    return std::strcmp(text, "1,5") == 0 ? std::string() : std::string("printf wrote ") + text + " under " + numeric;
}

std::string CompareExportsAcrossLocales(const std::string& childFilter, const std::filesystem::path& input)
{
    namespace fs = std::filesystem;
    const fs::path root = fixtures::ScratchDir("ExportLocales");
    const fs::path c = root / "C", german = root / "de_DE";
    fs::create_directories(c);
    fs::create_directories(german);
    std::string output;
    if (RunTestsUnderLocale("C", childFilter, c, input, &output) != 0)
        return "the child under C failed:\n" + output;
    if (RunTestsUnderLocale("de_DE.UTF-8", childFilter, german, input, &output) != 0)
        return "the child under de_DE.UTF-8 failed:\n" + output;
    auto read = [](const fs::path& p) {
        return fixtures::FileContents(p);
    };
    // The files of the C run set the names that the German run must match.
    std::set<std::string> names;
    for (const auto& e : fs::directory_iterator(c))
        names.insert(e.path().filename().string());
    // A filter that matches no test, or tests that skip, can still exit with 0. Without this check
    // two empty folders would pass as equal.
    if (names.empty())
        return "the child wrote nothing";
    for (const std::string& name : names) {
        if (!fs::exists(german / name))
            return name + " is missing under de_DE.UTF-8";
        if (read(c / name) != read(german / name))
            return name + " differs between C and de_DE.UTF-8";
    }
    return {};
}

} // namespace exporttest
