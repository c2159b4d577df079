// The Meta pin's records: one per video frame, in presentation order, carrying the camera and GPS
// values that the file's metadata track, GPS log or fixed location gives for the frame's time; a
// picture reaches the renderer no sooner than its record.

#include "Mp4PlayerSupport.h"
#include "Mp4TestSupport.h"

#include "fixtures/Tools.h"

#include <gtest/gtest.h>

#include <sched.h>

#include <cmath>
#include <sstream>

using namespace mp4play;
using namespace fixtures;

namespace {

constexpr int kPoints = 5;   // one metadata sample per 200 ms over the 1-s clip

GpsPoint PointAt(int i)
{
    GpsPoint p;
    p.latitude = 48.1 + i * 0.01;
    p.longitude = -11.5 - i * 0.01;
    p.altitude = 500 + i * 10;
    p.speed = 2 + i;
    p.course = 90 + i;
    p.year = 2021, p.month = 6, p.day = 15, p.hour = 8, p.minute = 9, p.second = 10 + i * 0.2;
    return p;
}

struct SourceCase {
    const char* name;
    Mp4TrackSpec (*track)();
    bool course;   // the source carries a course
};

Mp4TrackSpec Nmea()
{
    std::vector<Bytes> s;
    for (int i = 0; i < kPoints; ++i)
        s.push_back(TextSample(NmeaRmc(PointAt(i)) + "\r\n" + NmeaGga(PointAt(i)) + "\r\n"));
    return MetadataTrack("text", "text", s, 1000, 200);
}

Mp4TrackSpec Gpmf()
{
    std::vector<Bytes> s;
    for (int i = 0; i < kPoints; ++i) {
        GpmfGps g;
        g.gpsu = "210615080910.000";
        g.entries.assign(1, Gps5Entry(PointAt(i)));
        s.push_back(GpmfSample(g));
    }
    return MetadataTrack("meta", "gpmd", s, 1000, 200);
}

Mp4TrackSpec Camm()
{
    std::vector<Bytes> s;
    for (int i = 0; i < kPoints; ++i)
        s.push_back(CammGpsPacket(PointAt(i), 1623744550.0 + i * 0.2, 3, 4));
    return MetadataTrack("camm", "camm", s, 1000, 200);
}

Mp4TrackSpec Rtmd()
{
    std::vector<Bytes> s;
    for (int i = 0; i < kPoints; ++i) {
        RtmdSpec r;
        r.point = PointAt(i);
        r.second = 30 + i;
        s.push_back(RtmdSample(r));
    }
    return MetadataTrack("meta", "rtmd", s, 1000, 200);
}

// exiftool's latitudes of the timed metadata, in file order.
std::vector<double> ExiftoolLatitudes(const std::filesystem::path& path)
{
    auto r = RunProgram({"exiftool", "-ee", "-n", "-s", "-GPSLatitude", path.string()});
    std::vector<double> out;
    for (const auto& line : OutputLines(r.out)) {
        const auto colon = line.find(':');
        if (colon != std::string::npos && line.rfind("GPSLatitude", 0) == 0)
            out.push_back(std::stod(line.substr(colon + 1)));
    }
    return out;
}

} // namespace

TEST(Mp4FrameRecordsGraph, EveryFrameCarriesTheFixOfItsTime)
{
    const SourceCase cases[] = {
        {"nmea", Nmea, true},
        {"gpmf", Gpmf, false},
        {"camm", Camm, true},
        {"rtmd", Rtmd, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto path = CameraClip(c.name, {c.track()});
        ASSERT_TRUE(path);
        DemuxGraph g(*path);
        ASSERT_EQ(g.built, S_OK);
        const auto codes = g.RunToEnd();
        const auto frames = g.video->Samples().size();
        const auto records = MetaSamples(g.meta->Samples());
        ASSERT_EQ(records.size(), frames);
        for (size_t i = 0; i < records.size(); ++i) {
            const Mp4MetaSample& r = records[i];
            EXPECT_EQ(r.frameNumber, int64_t(i));
            EXPECT_EQ(r.time, int64_t(i) * 400000);
            const GpsPoint want = PointAt(int(r.time / 2000000));
            ASSERT_TRUE(r.gps && r.latitudeValid && r.longitudeValid) << "frame " << i;
            EXPECT_NEAR(r.latitude / 3600, want.latitude, 1e-5) << "frame " << i;
            EXPECT_NEAR(r.longitude / 3600, want.longitude, 1e-5) << "frame " << i;
            EXPECT_FALSE(r.fixedLocation);
            if (!c.course) {
                EXPECT_FALSE(r.courseValid);
            }
        }
        // exiftool reads the same positions from the track, in the same order.
        if (HaveProgram("exiftool")) {
            const auto theirs = ExiftoolLatitudes(*path);
            std::vector<double> ours;
            for (const auto& r : records)
                if (ours.empty() || std::fabs(ours.back() - r.latitude / 3600) > 1e-7)
                    ours.push_back(r.latitude / 3600);
            if (!theirs.empty()) {
                ASSERT_EQ(ours.size(), theirs.size());
                for (size_t i = 0; i < ours.size(); ++i)
                    EXPECT_NEAR(ours[i], theirs[i], 1e-5);
            }
        }
    }
}

TEST(Mp4FrameRecordsGraph, AFrameWhoseSourceFailsStillGetsItsRecordMarkedInvalid)
{
    // The third of five NMEA samples is damaged: its frames keep their records without a position.
    std::vector<Bytes> s;
    for (int i = 0; i < kPoints; ++i)
        s.push_back(i == 2 ? TextSample("$GPXXX,garbage") : TextSample(NmeaRmc(PointAt(i)) + "\r\n" + NmeaGga(PointAt(i)) + "\r\n"));
    auto path = CameraClip("nmea-damaged", {MetadataTrack("text", "text", s, 1000, 200)});
    ASSERT_TRUE(path);
    DemuxGraph g(*path);
    ASSERT_EQ(g.built, S_OK);
    g.RunToEnd();
    const auto records = MetaSamples(g.meta->Samples());
    ASSERT_EQ(records.size(), g.video->Samples().size());
    for (size_t i = 0; i < records.size(); ++i) {
        const bool damaged = records[i].time / 2000000 == 2;
        EXPECT_EQ(bool(records[i].latitudeValid), !damaged) << "frame " << i;
        EXPECT_EQ(bool(records[i].gps), !damaged) << "frame " << i;
        EXPECT_EQ(records[i].frameNumber, int64_t(i));
    }
}

TEST(Mp4FrameRecordsGraph, AFixedLocationGoesWithEveryFrame)
{
    const auto phone = SamplePath("android-with-gps.mp4");
    if (phone.empty())
        GTEST_SKIP() << "no samples folder";
    DemuxGraph g(phone);
    ASSERT_EQ(g.built, S_OK);
    g.RunToEnd();
    const auto records = MetaSamples(g.meta->Samples());
    ASSERT_EQ(records.size(), g.video->Samples().size());
    ASSERT_FALSE(records.empty());
    // exiftool's reading of the movie's location.
    double latitude = 51.4169, longitude = -0.0806;
    if (HaveProgram("exiftool")) {
        auto r = RunProgram({"exiftool", "-n", "-s3", "-GPSLatitude", "-GPSLongitude", phone.string()});
        const auto lines = OutputLines(r.out);
        ASSERT_GE(lines.size(), 2u);
        latitude = std::stod(lines[0]);
        longitude = std::stod(lines[1]);
    }
    for (const auto& r : records) {
        EXPECT_TRUE(r.gps && r.fixedLocation && r.latitudeValid && r.longitudeValid);
        EXPECT_FALSE(r.altitudeValid);   // "+51.4169-000.0806": two components
        EXPECT_NEAR(r.latitude / 3600, latitude, 1e-6);
        EXPECT_NEAR(r.longitude / 3600, longitude, 1e-6);
    }
}

// On one processor the decoder runs one thread and shows a picture as soon as it has its references,
// before the next anchor picture is read and the records of its group are numbered; the paused panel
// still gets the record of the picture on screen.
TEST(Mp4FrameRecordsGraph, APausedSeekOnOneProcessorShowsThePictureWithItsRecord)
{
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof all, &all), 0);
    int first = 0;
    while (!CPU_ISSET(first, &all))
        ++first;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(first, &one);
    ASSERT_EQ(sched_setaffinity(0, sizeof one, &one), 0);
    struct Restore {
        cpu_set_t set;
        ~Restore() { sched_setaffinity(0, sizeof set, &set); }
    } restore{all};

    for (const char* name : {"h264-aac-2997", "hevc-ac3"}) {
        SCOPED_TRACE(name);
        auto path = Clip(name);
        ASSERT_TRUE(path);
        Player p;
        ASSERT_EQ(p.Build(*path), S_OK) << p.graph.LastError();
        ASSERT_EQ(p.graph.Pause(), S_OK) << p.graph.LastError();
        for (int64_t k : {9, 17}) {
            SCOPED_TRACE(k);
            ASSERT_EQ(p.graph.SeekToFrame(k), S_OK);
            ASSERT_EQ(p.graph.Pause(), S_OK) << p.graph.LastError();
            Mp4MetaSample sample{};
            SYSTEMTIME date{};
            bool exposure = false;
            Mp4ExposureValues values;
            ASSERT_TRUE(p.graph.GetCurrentMetadata(&sample, &date, &exposure, &values));
            EXPECT_EQ(sample.frameNumber, k);
        }
    }
}
