// The playback graphs' events as the main window meets them, raised through each real graph's own
// event queue: an error closes the file and says so, a removed device closes it with the removal
// text whatever the family, and a display change rebuilds the renderers and leaves the file paused
// where it was.

#include "PlayerSupport.h"

#include "avchd/AVCPlayGraph.h"
#include "com/ComPtr.h"
#include "dv/DVPlayerGraph.h"
#include "hdv/M2TPlayGraph.h"
#include "mp4/MP4PlayGraph.h"
#include "mpegps/PSPlayGraph.h"
#include "resources/ResourceIds.h"

namespace fs = std::filesystem;
using namespace playertest;

namespace {

IUnknown* FilterGraphOf(TestMainDlg& dlg)
{
    return dlg.Player() ? dlg.Player()->Graph() : nullptr;
}

// Raises the event in the open graph's queue, as a filter of the graph does.
void Raise(TestMainDlg& dlg, LONG code, LONG_PTR p1, LONG_PTR p2 = 0)
{
    CComQIPtr<IMediaEventSink> sink(FilterGraphOf(dlg));
    ASSERT_TRUE(sink);
    ASSERT_EQ(S_OK, sink->Notify(code, p1, p2));
}

struct EventCase {
    const char* name;
    Family family;
    LONG code;
    LONG_PTR parameter;
    const char* caption;
    const char* text;
};

const HRESULT kDeviceRemoved = HRESULT_FROM_WIN32(1617);   // ERROR_DEVICE_REMOVED

const EventCase kEvents[] = {
    {"DvError", Family::DvAvi, EC_ERRORABORT, E_OUTOFMEMORY, "Error!", "Failed while attempting to play DV file"},
    {"PsError", Family::MpegPs, EC_ERRORABORT, E_OUTOFMEMORY, "Error!",
     "Failed while attempting to play MPEG-2 PS file"},
    {"DvDeviceRemoved", Family::RawDv, EC_ERRORABORT, kDeviceRemoved, "Device removed or unplugged",
     "The currently used DV device has been removed."},
    {"HdvError", Family::Hdv1080, EC_ERRORABORT, E_OUTOFMEMORY, "Error!", "Failed while attempting to play HDV file"},
    {"Hdv720DeviceRemoved", Family::Hdv720, EC_ERRORABORT, kDeviceRemoved, "Device removed or unplugged",
     "The currently used HDV device has been removed."},
    // The other stream families have no removal text of their own: they take DV's, and never "finished".
    {"AvchdDeviceRemoved", Family::Avchd, EC_ERRORABORT, kDeviceRemoved, "Device removed or unplugged",
     "The currently used DV device has been removed."},
    {"PsDeviceRemoved", Family::MpegPs, EC_ERRORABORT, kDeviceRemoved, "Device removed or unplugged",
     "The currently used DV device has been removed."},
    {"Mp4Error", Family::Mp4, EC_ERRORABORT, E_OUTOFMEMORY, "Error!", "Failed while attempting to play MP4/MOV file"},
    {"Mp4DeviceRemoved", Family::Mp4, EC_ERRORABORT, kDeviceRemoved, "Device removed or unplugged",
     "The currently used DV device has been removed."},
    {"DvMovError", Family::DvMov, EC_ERRORABORT, E_OUTOFMEMORY, "Error!", "Failed while attempting to play DV file"},
};

void PrintTo(const EventCase& c, std::ostream* os) { *os << c.name; }

class GraphEventUi : public PlayerWindowUi, public testing::WithParamInterface<EventCase> {};

} // namespace

TEST_P(GraphEventUi, ClosesTheFileAndSaysWhy)
{
    const EventCase& c = GetParam();
    const auto path = Make(c.family);
    if (!path && FromSamples(c.family))
        GTEST_SKIP() << "samples folder absent";
    ASSERT_TRUE(path);
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        OpenPath(dlg, *path);
        ASSERT_TRUE(WaitFor([&] { return Running(dlg); }, kSettle));
        KobuClearRecordedMessageBoxes();
        Raise(dlg, c.code, c.parameter);
        ASSERT_TRUE(WaitFor([&] { return !dlg.GraphOpen(); }, kSettle)) << "the file stayed open";
        const auto boxes = KobuRecordedMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, c.caption);
        EXPECT_NE(boxes[0].text.find(c.text), std::string::npos) << boxes[0].text;
        EXPECT_EQ(dlg.m_file.GetFileHandle(), nullptr);
        EXPECT_STREQ(dlg.m_strTitle.GetString(), "KOBU Pro 7");
        // A message that was already queued for the released graph does nothing.
        for (LPARAM instance : {LPARAM(0), LPARAM(dlg.m_nPlayerInstance), LPARAM(dlg.m_nPlayerInstance + 1)})
            dlg.SendMessage(WM_GRAPHEVENT, 0, instance);
        EXPECT_EQ(KobuRecordedMessageBoxes().size(), 1u);
    }));
}

INSTANTIATE_TEST_SUITE_P(Events, GraphEventUi, testing::ValuesIn(kEvents),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlayerWindowUi, AReleasedPlayersMessageLeavesTheOpenPlayersEventQueued)
{
    const auto dv = Make(Family::DvAvi), path = Make(Family::Mp4);
    ASSERT_TRUE(dv && path);
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        // The players of earlier files, one of another family, were released with their messages.
        OpenPath(dlg, *dv);
        ASSERT_TRUE(WaitFor([&] { return Running(dlg); }, kSettle));
        const LONG_PTR released = dlg.Player()->m_notifyInstance;
        OpenPath(dlg, *path);
        ASSERT_TRUE(WaitFor([&] { return Running(dlg); }, kSettle));
        ASSERT_NE(dlg.Player()->m_notifyInstance, released);
        KobuClearRecordedMessageBoxes();
        Raise(dlg, EC_ERRORABORT, E_OUTOFMEMORY);
        for (LPARAM instance : {LPARAM(0), LPARAM(released), LPARAM(dlg.Player()->m_notifyInstance + 1)})
            dlg.SendMessage(WM_GRAPHEVENT, 0, instance);
        EXPECT_TRUE(dlg.GraphOpen());
        EXPECT_TRUE(KobuRecordedMessageBoxes().empty());
        // The player's own message finds the error still queued.
        ASSERT_TRUE(WaitFor([&] { return !dlg.GraphOpen(); }, kSettle));
        const auto boxes = KobuRecordedMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_NE(boxes[0].text.find("Failed while attempting to play MP4/MOV file"), std::string::npos);
    }));
}

namespace {

// The input pin of the renderer downstream of the graph's filter of that name.
CComPtr<IPin> RendererPinAfter(IGraphBuilder* graph, const char* name)
{
    CComPtr<IBaseFilter> filter;
    CComPtr<IEnumPins> pins;
    CComPtr<IPin> in;
    if (FAILED(graph->FindFilterByName(name, &filter)) || FAILED(filter->EnumPins(&pins)))
        return in;
    for (CComPtr<IPin> pin; !in && pins->Next(1, &pin, nullptr) == S_OK; pin.Release()) {
        PIN_DIRECTION direction;
        if (SUCCEEDED(pin->QueryDirection(&direction)) && direction == PINDIR_OUTPUT)
            pin->ConnectedTo(&in);
    }
    return in;
}

// That pin in the open player, which must be the family's.
template <class Graph>
LONG_PTR PinAfter(TestMainDlg& dlg, const char* name)
{
    Graph* player = PlayerAs<Graph>(dlg);
    return player ? LONG_PTR(RendererPinAfter(player->Graph(), name).p) : 0;
}

struct DisplayChangeCase {
    const char* name;
    Family family;
    int32_t renderer;   // the option in force; 0 keeps the default
    // The video renderer's input pin, and a pin of another renderer whose display change is not the graph's.
    std::function<LONG_PTR(TestMainDlg&)> ours, other;
};

const DisplayChangeCase kDisplayChanges[] = {
    {"DvAvi", Family::DvAvi, 0,
     [](TestMainDlg& dlg) { return LONG_PTR(PlayerAs<CDVPlayerGraph>(dlg)->VideoRendererPin()); },
     [](TestMainDlg& dlg) { return LONG_PTR(PlayerAs<CDVPlayerGraph>(dlg)->MetaRenderer()); }},
    // The EVR follows display changes itself; a VMR-9 is rebuilt.
    {"Hdv720", Family::Hdv720, RendererVmr9Windowless,
     [](TestMainDlg& dlg) { return PinAfter<CM2TPlayGraph>(dlg, "MPEG Decoder"); },
     [](TestMainDlg& dlg) { return PinAfter<CM2TPlayGraph>(dlg, "M2T Metadata"); }},
    {"Mp4", Family::Mp4, RendererVmr9Windowless,
     [](TestMainDlg& dlg) { return PinAfter<CMP4PlayGraph>(dlg, "Video Decoder"); },
     [](TestMainDlg& dlg) { return PinAfter<CMP4PlayGraph>(dlg, "MP4 Metadata"); }},
};

void PrintTo(const DisplayChangeCase& c, std::ostream* os) { *os << c.name; }

class DisplayChangeUi : public PlayerWindowUi, public testing::WithParamInterface<DisplayChangeCase> {};

} // namespace

TEST_P(DisplayChangeUi, RebuildsTheRenderersAndPausesWhereItWas)
{
    const DisplayChangeCase& c = GetParam();
    const auto path = c.family == Family::DvAvi ? MakeLongDvAvi() : Make(c.family);
    ASSERT_TRUE(path);
    if (c.renderer)
        SetOption("Renderer", DWORD(c.renderer));
    ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
        OpenPath(dlg, *path);
        ASSERT_TRUE(WaitFor([&] { return Running(dlg); }, kSettle));
        // Early in the clip, so that slow builds still find it running.
        KobuClearRecordedMessageBoxes();
        const LONG_PTR other = c.other(dlg), ours = c.ours(dlg);
        ASSERT_TRUE(other && ours);
        Raise(dlg, EC_DISPLAY_CHANGED, other);
        PumpFor(200);
        EXPECT_TRUE(Running(dlg)) << "another renderer's display change is not this graph's";
        Raise(dlg, EC_DISPLAY_CHANGED, ours);
        ASSERT_TRUE(WaitFor([&] { return Paused(dlg); }, kSettle)) << "not paused after the reset";
        EXPECT_TRUE(KobuRecordedMessageBoxes().empty()) << KobuRecordedMessageBoxes().front().text;
        const int64_t frame = ReaderPosition(dlg);
        EXPECT_GT(frame, 0);
        EXPECT_EQ(dlg.m_sldSeek.GetPosition(false), frame);
        Click(dlg, IDC_PLAY);
        EXPECT_TRUE(WaitFor([&] { return Running(dlg); }, kSettle)) << "the rebuilt renderers do not play";
    }));
}

INSTANTIATE_TEST_SUITE_P(Resets, DisplayChangeUi, testing::ValuesIn(kDisplayChanges),
                         [](const auto& info) { return std::string(info.param.name); });
