// Every GPS fix of an hour-long GPMF track (18 fixes a second) or of an hour-long NMEA track (one
// fix a second), read through the MP4 raw reader as a whole process. bench/run pairs it with
// exiftool extracting the same fixes (exiftool -ee -n -GPSLatitude -GPSLongitude FILE), which
// prints one latitude and one longitude line per fix.
//
//   bench_gps_read [--minutes=N] [--folder=DIR] [--gpmf|--nmea] [FILE]
//
// Without FILE it writes DIR/gps_read_gpmf.mp4 and DIR/gps_read_nmea.mov (N minutes, default 60;
// DIR defaults to the program's folder) unless they are there already, prints "input: PATH" for each
// and reads the one chosen (NMEA unless --gpmf). The files are kept for the paired runs.

#include "core/mp4/Mp4RawReader.h"
#include "fixtures/GpsFixtures.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

namespace fs = std::filesystem;
using namespace Mpeg4DemuxNamespace;

namespace {

struct Subject {
    fs::path file;
};
Subject g_gpmf, g_nmea;

fixtures::GpsPoint PointAt(double seconds)
{
    fixtures::GpsPoint p;
    p.latitude = 47.3 + 0.01 * std::sin(seconds / 600);
    p.longitude = 8.5 + 0.01 * std::cos(seconds / 600);
    p.altitude = 400 + 20 * std::sin(seconds / 300);
    p.speed = 5 + std::fmod(seconds, 7);
    p.course = std::fmod(seconds * 3, 360);
    p.year = 2021;
    p.month = 6;
    p.day = 15;
    const int whole = int(seconds);
    p.hour = 8 + whole / 3600;
    p.minute = whole / 60 % 60;
    p.second = std::fmod(seconds, 60);
    return p;
}

// Writes both files into the folder, once: files of that length made before are kept.
bool WriteFiles(const fs::path& folder, int minutes)
{
    const std::string length = minutes == 60 ? "" : "_" + std::to_string(minutes) + "min";
    g_gpmf.file = folder / ("gps_read_gpmf" + length + ".mp4");
    g_nmea.file = folder / ("gps_read_nmea" + length + ".mov");
    if (fs::exists(g_gpmf.file) && fs::exists(g_nmea.file))
        return true;
    const int seconds = minutes * 60;
    fixtures::Mp4MovieSpec gpmf;
    gpmf.tracks.push_back(fixtures::PlaceholderVideoTrack(1, 1000, uint32_t(seconds) * 1000));
    std::vector<fixtures::Bytes> samples;
    for (int s = 0; s < seconds; ++s) {
        fixtures::GpmfGps g;
        const fixtures::GpsPoint p = PointAt(s);
        char gpsu[32];
        std::snprintf(gpsu, sizeof gpsu, "210615%02d%02d%06.3f", p.hour, p.minute, p.second);
        g.gpsu = gpsu;
        for (int k = 0; k < 18; ++k)
            g.entries.push_back(fixtures::Gps5Entry(PointAt(s + k / 18.0)));
        samples.push_back(fixtures::GpmfSample(g));
    }
    gpmf.tracks.push_back(fixtures::MetadataTrack("meta", "gpmd", samples));

    fixtures::Mp4MovieSpec nmea;
    nmea.tracks.push_back(fixtures::PlaceholderVideoTrack(1, 1000, uint32_t(seconds) * 1000));
    samples.clear();
    for (int s = 0; s < seconds; ++s) {
        const fixtures::GpsPoint p = PointAt(s);
        samples.push_back(fixtures::TextSample(fixtures::NmeaRmc(p) + "\r\n" + fixtures::NmeaGga(p) + "\r\n"));
    }
    nmea.tracks.push_back(fixtures::MetadataTrack("text", "text", samples));
    // A half-written file never takes the name.
    auto write = [](const fs::path& path, const fixtures::Mp4MovieSpec& movie) {
        const fs::path part = path.string() + ".part";
        std::error_code error;
        if (!fixtures::WriteMovie(part, movie))
            return false;
        fs::rename(part, path, error);
        return !error;
    };
    return write(g_gpmf.file, gpmf) && write(g_nmea.file, nmea);
}

// Opens the file and reads every fix of its metadata track; the number of fixes with a position.
int64_t ReadAllFixes(const fs::path& path, double* checksum)
{
    CMP4RawReader reader;
    if (FAILED(reader.OpenFile(path.c_str())) || !reader.MetaTrack())
        return -1;
    Mp4Track& track = *reader.MetaTrack();
    const int32_t samples = track.Index()->sampleCount;
    int64_t count = 0;
    double sum = 0;
    GpsFixValues fix;
    if (track.Metadata().gpmf) {
        for (int32_t n = 0; n < samples; ++n)
            for (int32_t m = 0, fixes = track.GpmfFixCount(n); m < fixes; ++m)
                if (track.ParseGpmfGps5(n, m, &fix) == S_OK && fix.HasPosition())
                    ++count, sum += fix.latitude + fix.longitude;
    } else {
        for (int32_t n = 0; n < samples; ++n)
            if (reader.GetNmeaFix(n, &fix) == S_OK && fix.HasPosition())
                ++count, sum += fix.latitude + fix.longitude;
    }
    if (checksum)
        *checksum = sum;
    return count;
}

} // namespace

int main(int argc, char** argv)
{
    int minutes = 60;
    bool gpmf = false;
    fs::path folder, file;
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--minutes=", 10) == 0)
            minutes = std::atoi(argv[i] + 10);
        else if (std::strncmp(argv[i], "--folder=", 9) == 0)
            folder = argv[i] + 9;
        else if (std::strcmp(argv[i], "--gpmf") == 0 || std::strcmp(argv[i], "--nmea") == 0)
            gpmf = argv[i][2] == 'g';
        else if (std::strcmp(argv[i], "--read") == 0)
            continue;  // the older spelling of a plain read
        else if (argv[i][0] != '-')
            file = argv[i];
        else {
            std::fprintf(stderr, "usage: bench_gps_read [--minutes=N] [--folder=DIR] [--gpmf|--nmea] [FILE]\n");
            return 2;
        }
    }
    if (file.empty()) {
        if (folder.empty())
            folder = fs::canonical("/proc/self/exe").parent_path();
        if (minutes <= 0 || !WriteFiles(folder, minutes))
            return 1;
        std::printf("input: %s\ninput: %s\n", g_gpmf.file.c_str(), g_nmea.file.c_str());
        std::fflush(stdout);
        file = gpmf ? g_gpmf.file : g_nmea.file;
    }
    double sum = 0;
    const int64_t n = ReadAllFixes(file, &sum);
    std::fprintf(stderr, "%lld fixes\n", static_cast<long long>(n));
    return n > 0 ? 0 : 1;
}
