// The panel filter behind the demultiplexer's "Meta" pin: one picture per frame (saved for a person
// to look at), and the GPS feed to the map window.

#include "Mp4TestSupport.h"

#include "core/testsupport/MapTestWindow.h"
#include "mp4/MP4VideoMetaTrans.h"
#include "ui/UiTest.h"
#include "win32/Kernel.h"

#include <gtest/gtest.h>

#include <QImage>

using namespace mp4play;
using namespace fixtures;

namespace {

// Five positions, each 0.01 degree and one second after the last, stored as text samples of 200
// units at 1000 a second, so the track covers one second. The last point, 48.14 and 11.54, is the
// one the map test expects at the end.
std::optional<std::filesystem::path> GpsClip()
{
    std::vector<Bytes> s;
    for (int i = 0; i < 5; ++i) {
        GpsPoint p;
        p.latitude = 48.1 + i * 0.01;
        p.longitude = 11.5 + i * 0.01;
        p.altitude = 500 + i;
        p.speed = 3 + i;
        p.course = 90;
        p.hour = 8, p.minute = 9, p.second = 10 + i;
        // Both sentences are needed: RMC carries speed and course, GGA the altitude.
        s.push_back(TextSample(NmeaRmc(p) + "\r\n" + NmeaGga(p) + "\r\n"));
    }
    return CameraClip("panel-gps", {MetadataTrack("text", "text", s, 1000, 200)});
}

// The demultiplexer with the panel on its Meta pin and a recorder of the panel's pictures.
struct PanelGraph {
    // Takes the demultiplexer's Meta pin away from its present peer and puts the panel and a
    // recording sink behind it. The outcome is kept in connected, which a test must check before
    // running the graph.
    explicit PanelGraph(const std::filesystem::path& path, int32_t mode) : g(path)
    {
        panel->SetPanelSize(700, 100);
        panel->SetFrameRate(2, 400000);
        panel->SetPanelMode(mode);
        panel->SetDateSource(3, true, (int64_t(13264000000) + 8 * 3600) * 10000000, 1, false, 0, false, {});
        CBasePin* meta = g.demux->MetaPin();
        CComPtr<IPin> metaPeer;
        meta->ConnectedTo(&metaPeer);
        // Disconnect frees only the pin it is given, so both ends are released before the Meta pin
        // can be connected again.
        g.graph->Disconnect(metaPeer);
        g.graph->Disconnect(meta);
        g.graph->AddFilter(panel, "MP4 Metadata");
        g.graph->AddFilter(sink, "Panel Sink");
        connected = g.graph->ConnectDirect(meta, panel->GetPin(0), nullptr) == S_OK &&
                    g.graph->ConnectDirect(panel->GetPin(1), sink->GetPin(0), nullptr) == S_OK;
    }
    // Waits at most 1000 polls of 10 ms, about 10 seconds, for the end of stream. A timeout is not
    // reported here; it shows in the callers' checks.
    void Run()
    {
        g.control->Run();
        for (int i = 0; i < 1000 && sink->EndsOfStream() == 0; ++i)
            Sleep(10);
        g.Stop();
    }
    DemuxGraph g;
    // The raw pointer is for calling the panel's own methods; the CComPtr after it holds the
    // reference and must be declared later, as members are initialised in order.
    CMP4VideoMetaTrans* panel = new CMP4VideoMetaTrans();
    CComPtr<IBaseFilter> panelRef{panel};
    testsupport::SampleSink* sink = new testsupport::SampleSink();
    CComPtr<IBaseFilter> sinkRef{sink};
    bool connected = false;
};

// QImage wraps the captured bytes without copying, so the size is checked first: 700 x 100 pixels
// of 4 bytes. The rows are stored bottom-up, hence the mirroring.
void SavePanel(const testsupport::Captured& c, const std::string& name)
{
    ASSERT_EQ(c.data.size(), size_t(700 * 100 * 4));
    QImage image(c.data.data(), 700, 100, 700 * 4, QImage::Format_RGB32);
    ASSERT_TRUE(image.mirrored().save(QString::fromStdString(KobuScreenshotPath(name))));
}

// Bytes lie in the order blue, green, red. RGB(255, 32, 32) counts, but RGB(180, 180, 0) does not,
// because its green is too high.
int RedPixels(const testsupport::Captured& c)
{
    int n = 0;
    for (size_t i = 0; i + 3 < c.data.size(); i += 4)
        if (c.data[i + 2] > 150 && c.data[i + 1] < 90 && c.data[i] < 90)
            ++n;
    return n;
}

} // namespace

TEST(Mp4PanelGraph, EveryFrameGetsItsPanelPicture)
{
    auto path = GpsClip();
    ASSERT_TRUE(path);
    for (int mode : {0, 1}) {
        PanelGraph p(*path, mode);
        ASSERT_TRUE(p.connected);
        p.Run();
        const auto pictures = p.sink->Samples();
        ASSERT_EQ(pictures.size(), p.g.video->Samples().size());
        for (size_t i = 0; i < pictures.size(); ++i)
            EXPECT_EQ(pictures[i].start, int64_t(i) * 400000);
        EXPECT_GT(RedPixels(pictures[0]), 500);
        // Picture 12 starts at 0.48 s, inside the third GPS sample.
        SavePanel(pictures[12], mode == 0 ? "mp4-panel-camera.png" : "mp4-panel-gps.png");
    }
}

TEST(Mp4PanelGraph, TheMapWindowHearsOfThePosition)
{
    auto path = GpsClip();
    ASSERT_TRUE(path);
    HWND map = testsupport::MapTestWindow();
    ASSERT_NE(map, nullptr);
    {
        PanelGraph p(*path, 1);
        ASSERT_TRUE(p.connected);
        // Attaching posts at once: no frame has been shown yet.
        p.panel->SetNotifyWindow(map);
        auto fixes = testsupport::TakeGpsFixes(map);
        ASSERT_EQ(fixes.size(), 1u);
        EXPECT_EQ(fixes[0].latitude, kGpsNoFix);
        // Paused, the first frame posts its fix.
        p.g.Pause();
        for (int i = 0; i < 200 && p.sink->Samples().empty(); ++i)
            Sleep(10);
        fixes = testsupport::TakeGpsFixes(map);
        // One fix again, not two: taking the fixes earlier emptied the window's list.
        ASSERT_EQ(fixes.size(), 1u);
        EXPECT_EQ(fixes[0].latitudeValid, 1);
        // The fix holds degrees, unlike Mp4MetaSample, which holds arc seconds.
        EXPECT_NEAR(fixes[0].latitude, 48.1, 1e-6);
        EXPECT_EQ(GpsFixText(fixes[0].latitudeText), "48\xC2\xB0 06' 00.0\" N");
        // Running through five positions in one second posts at most three fixes (500-ms slots).
        p.Run();
        EXPECT_LE(testsupport::TakeGpsFixes(map).size(), 3u);
        std::string text;
        EXPECT_TRUE(p.panel->GetGpsPositionText(&text));
        EXPECT_EQ(text, "48.140000,11.540000");   // the last frame's
        // The panel lets go of the window before the graph is torn down and the window destroyed.
        p.panel->SetNotifyWindow(nullptr);
    }
    DestroyWindow(map);
}
