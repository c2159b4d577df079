/*
 * Opens a real map window for the tests, feeds it a small movie with a GPS track, and reads back
 * what the page was told and what it drew. WaitFor runs the windows' messages until a condition
 * holds; opening the window and taking its picture both depend on it. TestTrack is the one source
 * of coordinates: GpxText's callers here and TrackMovie both use it, so a test can compare a file
 * or the page with the same six points. The page functions need the non-null window that OpenMap
 * returns.
 */
#include "MapTestSupport.h"

#include "core/testsupport/Mp4TestFixtures.h"
#include "fixtures/GpsFixtures.h"
#include "fixtures/Mp4BoxWriter.h"
#include "fixtures/Tools.h"
#include "ui/UiTest.h"
#include "web/WebEngineSetup.h"

#include <QJsonArray>
#include <QImage>
#include <QJsonDocument>
#include <QWidget>
#include <QTest>

#include <fstream>
#include <sstream>

namespace maptest {

bool WaitFor(const std::function<bool()>& condition, int ms)
{
    // Messages are run before the condition is looked at, so it sees the effect of what was
    // posted. False means that the time ran out.
    return QTest::qWaitFor(
        [&] {
            KobuUiPump(5);
            return condition();
        },
        ms);
}

CMapDialog* OpenMap(TestOwner& owner, const std::string& token)
{
    SetWebNetworkAllowed(false);
    auto* map = new CMapDialog(&owner);
    map->SetAccessToken(token);
    if (!map->Create()) {
        // Without a window there is no closing that would make the map delete itself, so it is
        // deleted by hand. Further down the window exists, and DestroyWindow stands there without
        // a delete after it.
        delete map;
        return nullptr;
    }
    map->ShowWindow(SW_SHOW);
    if (!WaitFor([&] { return map->Browser().IsDocumentReady(); })) {
        map->DestroyWindow();
        return nullptr;
    }
    return map;
}

std::vector<std::string> PageLog(CMapDialog* map)
{
    std::string json;
    std::vector<std::string> entries;
    // A failed call gives an empty list, on which a caller must not use back().
    if (!map->Browser().CallScript("kobuCallLog", {}, &json))
        return entries;
    for (const QJsonValue& v : QJsonDocument::fromJson(QByteArray::fromStdString(json)).array())
        entries.push_back(v.toString().toStdString());
    return entries;
}

std::string PageState(CMapDialog* map)
{
    std::string json;
    map->Browser().CallScript("kobuState", {}, &json);
    return json;
}

bool SaveMapScreenshot(CMapDialog* map, const std::string& name)
{
    // The marker's blue.
    const QColor marker(0x15, 0x65, 0xc0);
    // The result is not looked at: after ten seconds without the marker the picture is saved all
    // the same.
    WaitFor(
        [&] {
            const QImage shot = KobuWidgetOf(map->GetSafeHwnd())->grab().toImage();
            for (int y = 0; y < shot.height(); y += 2)
                for (int x = 0; x < shot.width(); x += 2)
                    if (shot.pixelColor(x, y) == marker)
                        return true;
            return false;
        },
        10000);
    return KobuSaveWindowScreenshot(map->GetSafeHwnd(), KobuScreenshotPath(name));
}

std::vector<TrackPoint> TestTrack()
{
    std::vector<TrackPoint> points;
    for (int i = 0; i < 6; ++i)
        points.push_back({48.137 + i * 0.002, 11.575 + i * 0.003});
    return points;
}

std::string GpxText(const std::vector<TrackPoint>& points)
{
    std::ostringstream gpx;
    gpx << "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\n"
           "<gpx version=\"1.0\" creator=\"test\" xmlns=\"http://www.topografix.com/GPX/1/0\"><trk><trkseg>\n";
    gpx.precision(9);
    for (const TrackPoint& p : points)
        gpx << "<trkpt lat=\"" << p.latitude << "\" lon=\"" << p.longitude << "\"></trkpt>\n";
    gpx << "</trkseg></trk></gpx>\n";
    return gpx.str();
}

std::filesystem::path TrackMovie(const std::string& name, bool withGpx)
{
    std::vector<fixtures::Bytes> samples;
    for (const TrackPoint& t : TestTrack()) {
        fixtures::GpsPoint p;
        p.latitude = t.latitude;
        p.longitude = t.longitude;
        // The count is taken before the sample is added, so the six fixes run from 09:30:00 to
        // 09:30:05.
        p.hour = 9, p.minute = 30, p.second = double(samples.size());
        samples.push_back(fixtures::TextSample(fixtures::NmeaRmc(p) + "\r\n" + fixtures::NmeaGga(p) + "\r\n"));
    }
    fixtures::Mp4MovieSpec plan;
    plan.timeScale = 1000;
    // Three seconds of H.264 pictures, the small clip's again and again at 25 a second.
    const auto avc = mp4test::SmallAvcStream();
    if (!avc || avc->samples.empty())
        return {};
    fixtures::Mp4TrackSpec video;
    video.handler = "vide";
    video.timeScale = avc->timeScale;
    video.width = avc->width;
    video.height = avc->height;
    video.sampleEntry = fixtures::VisualSampleEntry("avc1", avc->width, avc->height);
    video.sampleEntry.Add(fixtures::AvcC({avc->sps}, {avc->pps}));
    for (size_t i = 0; i < 75; ++i) {
        fixtures::Mp4Sample sample = avc->samples[i % avc->samples.size()];
        // On a scale of 12800 units a second, for example, each picture lasts 512.
        sample.duration = avc->timeScale / 25;
        sample.compositionOffset = 0;
        video.samples.push_back(sample);
    }
    plan.tracks.push_back(video);
    plan.tracks.push_back(fixtures::MetadataTrack("text", "text", samples, 1000, 500));
    const auto path = fixtures::ScratchDir("map-" + name) / (name + ".mov");
    fixtures::WriteMovie(path, plan);
    // The ending is added to the whole name: clip.mov gets clip.mov.gpx.
    if (withGpx)
        std::ofstream(path.string() + ".gpx", std::ios::binary) << GpxText(TestTrack());
    return path;
}

} // namespace maptest
