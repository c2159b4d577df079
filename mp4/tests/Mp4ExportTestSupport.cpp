/*
 * Builds the movies and runs the exports that the MP4/MOV export tests share. TablePoint turns an
 * index into a GPS fix, MetaMovie encodes a row of those fixes as samples of the chosen kind and
 * writes them beside a placeholder video track, and RunMp4Export puts a clip through the exporter.
 * Finished movies are remembered by kind, frame count and fix rate, behind a mutex.
 */
#include "Mp4ExportTestSupport.h"

#include "fixtures/Tools.h"

#include <map>
#include <mutex>

namespace mp4export {

fixtures::GpsPoint TablePoint(int i)
{
    fixtures::GpsPoint p;
    p.latitude = 51.5 + 0.001 * i;
    p.longitude = -0.08 - 0.001 * i;
    p.altitude = 35 + i;
    p.speed = 10;
    p.course = 90;
    p.year = 2021;
    p.month = 6;
    p.day = 15;
    p.hour = 10;
    // The start at 30 s carries into the minute: i = 29 gives 10:20:59 and i = 30 gives 10:21:00.
    // The hour does not carry, so i must stay below 2370.
    p.minute = 20 + (30 + i) / 60;
    p.second = (30 + i) % 60;
    return p;
}

const std::filesystem::path& MetaMovie(MetaKind kind, int frames, bool fixPerFrame)
{
    static std::mutex lock;
    static std::map<std::tuple<int, int, bool>, std::filesystem::path> movies;
    std::lock_guard<std::mutex> guard(lock);
    // A new key inserts an empty path, which marks a movie not yet written. References into a
    // std::map survive later insertions, so callers can keep the one returned.
    std::filesystem::path& path = movies[{int(kind), frames, fixPerFrame}];
    if (!path.empty())
        return path;
    // In whole numbers 90 * 1001 / 30000 is 3, and the added 1 covers the fix at time zero: 4
    // fixes for 90 frames.
    const int fixes = fixPerFrame ? frames : frames * 1001 / 30000 + 1;
    std::vector<fixtures::Bytes> samples;
    for (int i = 0; i < fixes; ++i) {
        const fixtures::GpsPoint p = TablePoint(i);
        switch (kind) {
        case MetaKind::Nmea:
            samples.push_back(fixtures::TextSample(fixtures::NmeaRmc(p) + "\r\n" + fixtures::NmeaGga(p) + "\r\n"));
            break;
        case MetaKind::Rtmd: {
            fixtures::RtmdSpec s;
            s.point = p;
            s.second = p.second;
            s.minute = p.minute;
            samples.push_back(fixtures::RtmdSample(s));
            break;
        }
        case MetaKind::Camm: samples.push_back(fixtures::CammGpsPacket(p, 1623752430.0 + i, 0, 0)); break;
        }
    }
    // Indexed by MetaKind, so the rows must keep the order of the enumerators.
    static const char* const handlers[][2] = {{"text", "text"}, {"meta", "rtmd"}, {"camm", "camm"}};
    fixtures::Mp4MovieSpec plan;
    plan.quickTime = true;
    plan.creationTime = 3706000000u;   // 2021-06-08 12:26:40 UTC
    plan.tracks.push_back(fixtures::PlaceholderVideoTrack(uint32_t(frames)));
    plan.tracks.push_back(fixtures::MetadataTrack(handlers[int(kind)][0], handlers[int(kind)][1], samples,
                                                  fixPerFrame ? 30000 : 1000, fixPerFrame ? 1001 : 1000));
    path = fixtures::ScratchDir("Mp4ExportMovie-" + std::to_string(int(kind)) + "-" + std::to_string(frames) +
                                (fixPerFrame ? "f" : "")) /
           "clip.mov";
    fixtures::WriteMovie(path, plan);
    return path;
}

exporttest::ExportOutcome RunMp4Export(const std::filesystem::path& path,
                                       const std::function<void(CMP4MetaExport&)>& settings,
                                       const std::string& outputName)
{
    static const std::filesystem::path folder = fixtures::ScratchDir("Mp4ExportOutput");
    return exporttest::OpenAndRunExport<CMP4MetaExport>(path, settings, folder / outputName);
}

} // namespace mp4export
