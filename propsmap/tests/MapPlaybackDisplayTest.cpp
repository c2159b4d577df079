// The map window while an MP4 recording plays: its panel filter posts the shown frame's position,
// at most one every 500 ms, and the page's marker follows (also under Xvfb: ui.map.xvfb).

#include "MapTestSupport.h"

#include "com/ComPtr.h"
#include "core/testsupport/DemuxTestGraph.h"
#include "core/videofile/VideoFile.h"
#include "dshow/base/DShow.h"
#include "mp4/MP4VideoMetaTrans.h"
#include "mp4/Mpeg4Demultiplexor.h"
#include "ui/UiTest.h"
#include "web/WebEngineSetup.h"

#include <gtest/gtest.h>

#include <cstdlib>

using namespace maptest;

namespace {

// The recording played at its own pace: file source, demultiplexer, the panel on the "Meta" pin,
// null renderers for the rest.
struct PanelPlayback {
    // Members are destroyed in reverse order, so the panel's reference, the event and control
    // interfaces are released before the graph itself.
    CComPtr<IGraphBuilder> graph;
    CComPtr<IMediaControl> control;
    CComPtr<IMediaEventEx> events;
    // The plain pointer serves the calls to the class's own methods; panelRef below holds the
    // reference that keeps the filter alive. The order matters, since panelRef is initialised from
    // this pointer.
    CMP4VideoMetaTrans* panel = new CMP4VideoMetaTrans();
    CComPtr<IBaseFilter> panelRef{panel};
    // A constructor cannot return a failure. An early return leaves this false, and the test
    // asserts it before playing.
    bool built = false;

    explicit PanelPlayback(const std::filesystem::path& path)
    {
        CoCreateInstance(CLSID_FilterGraph, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&graph));
        graph->QueryInterface(IID_PPV_ARGS(&control));
        graph->QueryInterface(IID_PPV_ARGS(&events));
        CComPtr<IBaseFilter> source;
        CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&source));
        graph->AddFilter(source, "source");
        CComQIPtr<IFileSourceFilter> load(source);
        if (!load || FAILED(load->Load(path.c_str(), nullptr)))
            return;
        auto* demux = new Mpeg4Demultiplexor();
        // Holds the demultiplexer for the rest of the constructor; once added, the graph keeps a
        // reference of its own.
        CComPtr<IBaseFilter> demuxRef(demux);
        graph->AddFilter(demux, "MP4 Demux");
        CComPtr<IEnumPins> pins;
        source->EnumPins(&pins);
        CComPtr<IPin> out;
        pins->Next(1, &out, nullptr);
        if (FAILED(graph->ConnectDirect(out, demux->GetPin(0), nullptr)))
            return;
        panel->SetPanelSize(700, 100);
        panel->SetFrameRate(3, 333667);
        panel->SetPanelMode(1);
        panel->SetDateSource(3, true, (int64_t(13264000000) + 8 * 3600) * 10000000, 1, false, 0, false, {});
        graph->AddFilter(panel, "MP4 Metadata");
        // Starts at 1 because pin 0 is the input already joined to the source. Each output gets
        // its own null renderer, since the graph reports completion when its renderers have
        // reached the end of the stream.
        for (int i = 1; i < demux->GetPinCount(); ++i) {
            CBasePin* pin = demux->GetPin(i);
            CComPtr<IBaseFilter> sink;
            CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&sink));
            graph->AddFilter(sink, "sink");
            if (pin == demux->MetaPin()) {
                if (FAILED(graph->ConnectDirect(pin, panel->GetPin(0), nullptr)))
                    return;
                // From here on the panel's output stands in for the "Meta" pin, so the connection
                // code below serves both routes: demultiplexer to sink, or demultiplexer to panel
                // to sink.
                pin = panel->GetPin(1);
            }
            CComPtr<IEnumPins> in;
            sink->EnumPins(&in);
            CComPtr<IPin> input;
            in->Next(1, &input, nullptr);
            graph->ConnectDirect(pin, input, nullptr);
        }
        built = true;
    }
    // Empties the event queue without waiting, so it can be polled. Events other than completion
    // are freed and dropped.
    bool Ended()
    {
        LONG code = 0;
        LONG_PTR a = 0, b = 0;
        while (events->GetEvent(&code, &a, &b, 0) == S_OK) {
            events->FreeEventParams(code, a, b);
            if (code == EC_COMPLETE)
                return true;
        }
        return false;
    }
};

} // namespace

TEST(MapDisplayUi, TheMarkerFollowsThePlayingRecording)
{
    CWinApp app("KobuMapTest");
    app.SetRegistryKey("KOBU Tests");
    ClearWebRefusedRequests();
    TestOwner owner;
    CMapDialog* map = OpenMap(owner);
    ASSERT_NE(map, nullptr);
    const auto movie = TrackMovie("playing");
    map->ShowVideoFile(movie.c_str(), VideoFileMp4, true, false);
    ASSERT_TRUE(map->IsMapReady());
    auto log = PageLog(map);
    // The token, the recording and its track take entries 0 to 2, which is why positions are read
    // from index 3 later on.
    ASSERT_EQ(log.size(), 3u);
    EXPECT_EQ(log[0].substr(0, 2), "qZ");
    EXPECT_EQ(log[1].substr(0, 2), "qH");
    EXPECT_EQ(log[2].substr(0, 2), "qG");

    PanelPlayback playback(movie);
    ASSERT_TRUE(playback.built);
    // Attached before the graph runs so that positions from the start of playback reach the map.
    playback.panel->SetNotifyWindow(map->GetSafeHwnd());
    ASSERT_TRUE(SUCCEEDED(playback.control->Run()));
    ASSERT_TRUE(WaitFor([&] { return playback.Ended(); }, 60000));
    // The order counts: stop the graph, detach the window so that nothing more is posted to it,
    // then pump so that positions still queued reach the page before its log is read.
    playback.control->Stop();
    playback.panel->SetNotifyWindow(nullptr);
    KobuUiPump();

    // Every position the page was told is one of the track's, in the order of playback; the first
    // is the "no fix yet" of attaching.
    const auto points = TestTrack();
    log = PageLog(map);
    std::vector<double> latitudes;
    for (size_t i = 3; i < log.size(); ++i) {
        ASSERT_EQ(log[i].substr(0, 3), "qI ") << log[i];
        // Skips the three characters of "qI "; atof stops at the next space, so "qI 48.137000
        // 11.575000" gives 48.137.
        latitudes.push_back(std::atof(log[i].c_str() + 3));
    }
    ASSERT_GE(latitudes.size(), 3u);
    // 400 lies outside any real latitude and stands for no position.
    EXPECT_EQ(latitudes[0], 400.0);
    for (size_t i = 1; i < latitudes.size(); ++i) {
        // The log has six decimals, so rounding moves a value by at most 0.0000005, which is
        // within the tolerance.
        const bool onTrack = std::any_of(points.begin(), points.end(),
                                         [&](const TrackPoint& p) { return std::abs(p.latitude - latitudes[i]) < 1e-6; });
        EXPECT_TRUE(onTrack) << latitudes[i];
        // The first real position has just the 400 before it, so comparing starts with the second.
        // Equal neighbours are allowed.
        if (i > 1) {
            EXPECT_GE(latitudes[i], latitudes[i - 1]);
        }
    }
    // Three seconds of recording at most one position every 500 ms.
    EXPECT_LE(latitudes.size() - 1, 8u);
    // The marker must still be on the map after playback has stopped and the window is detached.
    EXPECT_EQ(PageState(map).find("\"marker\":null"), std::string::npos);
    EXPECT_TRUE(WebRefusedRequests().empty());
    EXPECT_TRUE(SaveMapScreenshot(map, "map-track-marker.png"));
    map->SendMessage(WM_CLOSE);
}
