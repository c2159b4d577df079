/*
 * Builds one camera recording for the program-stream export tests, works out which GOP each of its
 * frames belongs to, and runs exports on it. Recording puts the records from RecordAt into an
 * ffmpeg clip, and FrameGops then reads the finished file with ffprobe. Both keep their result in
 * statics behind their own mutex, so the work is shared by a whole test process. FrameGops calls
 * Recording while it holds its own lock, so Recording must not call back into FrameGops.
 */
#include "PsExportTestSupport.h"

#include "fixtures/Tools.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <map>
#include <mutex>

namespace psexport {

namespace {

fixtures::AriRationalValue Rational(uint16_t numerator, uint16_t denominator)
{
    return {numerator, denominator, false};
}

} // namespace

fixtures::AriRecordValues RecordAt(int gop)
{
    fixtures::AriRecordValues v;
    v.timeZoneMinutes = 60;
    v.second = gop;
    v.iris = 180;
    v.shutterValue = 60;
    v.exposureMode = 2;
    v.gain = gop >= 2 ? 3 : 0;
    v.whiteBalance = gop >= 3 ? 1 : 0;
    v.gps = true;
    v.latitudeRef = 'N';
    v.latitude[0] = Rational(51, 1);
    v.latitude[1] = Rational(30, 1);
    // Tenths keep the fraction in whole numbers: 264 / 10 is 26.4 seconds and 300 / 10 is 30.0.
    v.latitude[2] = Rational(gop == 1 ? 300 : 264, 10);
    v.longitudeRef = 'W';
    v.longitude[0] = Rational(0, 1);
    v.longitude[1] = Rational(4, 1);
    v.longitude[2] = Rational(502, 10);
    // The GPS block itself stays on and the longitude keeps its values; marking the three latitude
    // parts absent is enough to leave GOP 2 without a position.
    if (gop == 2)
        for (auto* part : {&v.latitude[0], &v.latitude[1], &v.latitude[2]})
            part->absent = true;
    v.altitude = Rational(35, 1);
    v.gpsTime[0] = Rational(13, 1);
    v.gpsTime[1] = Rational(30, 1);
    v.gpsTime[2] = Rational(uint16_t(gop), 1);
    v.speedRef = 'K';
    v.speed = Rational(36, 1);
    v.directionRef = 'T';
    v.direction = Rational(90, 1);
    v.gpsDate = "2010:07:15";
    return v;
}

const std::filesystem::path& Recording()
{
    static std::mutex lock;
    static std::filesystem::path path;
    std::lock_guard<std::mutex> guard(lock);
    if (!path.empty())
        return path;
    std::string error;
    const auto clip = fixtures::PsClip({}, &error);
    if (!clip) {
        ADD_FAILURE() << "ffmpeg: " << error;
        // A path that is not empty counts as built, so a failed ffmpeg run is reported once and
        // not repeated by later callers.
        path = "missing";
        return path;
    }
    const fixtures::PsBytes stream = fixtures::InsertCameraRecords(
        fixtures::LoadBytes(*clip), [](int gop) { return std::optional<fixtures::AriRecordValues>(RecordAt(gop)); });
    path = fixtures::ScratchDir("PsExportRecording") / "MOV001.MOD";
    fixtures::SaveBytes(path, stream);
    return path;
}

const std::vector<int>& FrameGops()
{
    static std::mutex lock;
    static std::vector<int> gops;
    std::lock_guard<std::mutex> guard(lock);
    if (!gops.empty())
        return gops;
    const fixtures::ProgramResult r = fixtures::RunProgram({"ffprobe", "-v", "error", "-select_streams", "v",
                                                            "-show_entries", "packet=pts,flags", "-of", "csv=p=0",
                                                            Recording().string()});
    std::map<long long, int> byPts;
    int gop = -1;
    for (const std::string& line : fixtures::OutputLines(r.out)) {
        const std::vector<std::string> f = Fields(line);
        if (f.size() < 2)
            continue;
        if (f[1].find('K') != std::string::npos)
            ++gop;
        byPts[std::atoll(f[0].c_str())] = gop;
    }
    for (const auto& [pts, g] : byPts)
        gops.push_back(g);
    return gops;
}

exporttest::ExportOutcome RunPsExport(const std::filesystem::path& path,
                                      const std::function<void(CPSMetaExport&)>& settings,
                                      const std::string& outputName)
{
    // All exports share this folder, so two runs with the same output name write to the same path.
    static const std::filesystem::path folder = fixtures::ScratchDir("PsExportOutput");
    return exporttest::OpenAndRunExport<CPSMetaExport>(path, settings, folder / outputName);
}

} // namespace psexport
