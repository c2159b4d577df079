// The metadata panel filter behind the reader's "Meta" pin: its media types, the picture it draws
// (saved for a person to look at), dates by date source, positions and the GPS feed.

#include "PsTestSupport.h"

#include "core/testsupport/MapTestWindow.h"
#include "mpegps/PSVideoMetaTrans.h"
#include "mpegps/PsCompanionDates.h"
#include "core/base/ValueHelpers.h"
#include "core/graph/PanelFontFit.h"
#include "core/testsupport/PlayerTestSupport.h"
#include "ui/UiTest.h"
#include "win32/Kernel.h"
#include "win32/Messages.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cstring>

using namespace fixtures;
using namespace pstest;

namespace {

constexpr int64_t kTicks = 3600;

AriRecordValues GpsRecord(int second)
{
    AriRecordValues v;
    v.year = 2010;
    v.month = 7;
    v.day = 15;
    v.hour = 14;
    v.minute = 30;
    v.second = second;
    v.iris = 280;
    v.shutterValue = 250;
    v.gain = 6;
    v.whiteBalance = 20;
    v.exposureMode = 1;
    v.focusNumerator = 3;
    v.focusDenominator = 1000;
    v.gps = true;
    v.latitudeRef = 'N';
    v.latitude[0] = {48, 1};
    v.latitude[1] = {51, 1};
    v.latitude[2] = {uint16_t(2400 + second * 10), 100};
    v.longitudeRef = 'E';
    v.longitude[0] = {2, 1};
    v.longitude[1] = {21, 1};
    v.longitude[2] = {300, 100};
    v.altitude = {352, 10};
    v.speedRef = 'K';
    v.speed = {123, 10};
    v.directionRef = 'T';
    v.direction = {905, 10};
    return v;
}

// Three GOPs with a camera record in front of each I picture.
PsBytes RecordedStream(PsSyntheticLayout* layout = nullptr)
{
    PsSyntheticPlan s;
    for (int g = 0; g < 3; ++g) {
        const auto gop = IbbpGop(15, 90000 + g * 15 * kTicks, kTicks, g > 0);
        s.pictures.insert(s.pictures.end(), gop.begin(), gop.end());
    }
    s.packsBefore[0] = BuildAriPack(BuildAriRecord(GpsRecord(1)), -1, 0);
    s.packsBefore[13] = BuildAriPack(BuildAriRecord(GpsRecord(2)), -1, 0);
    s.packsBefore[28] = BuildAriPack(BuildAriRecord(GpsRecord(3)), -1, 0);
    return BuildSyntheticPs(s, layout);
}

// The reader, the panel filter and a recorder of the panel's pictures.
struct PanelGraph {
    DemuxGraph g{false, false, false};
    CPSVideoMetaTrans* panel = new CPSVideoMetaTrans();
    CComPtr<IBaseFilter> panelRef{panel};
    SampleSink* sink = new SampleSink();
    CComPtr<IBaseFilter> sinkRef{sink};

    bool Load(const std::filesystem::path& path)
    {
        if (g.Load(path) != PsLoaded)
            return false;
        if (g.graph->AddFilter(panel, "PS Metadata") != S_OK || g.graph->AddFilter(sink, "Panel Sink") != S_OK)
            return false;
        return g.graph->ConnectDirect(g.demux->GetPin(2), panel->GetPin(0), nullptr) == S_OK &&
               g.graph->ConnectDirect(panel->GetPin(1), sink->GetPin(0), nullptr) == S_OK;
    }
    // Runs to the end of the stream.
    void Run()
    {
        g.Pause();
        g.control->Run();
        for (int i = 0; i < 500 && sink->EndsOfStream() == 0; ++i)
            Sleep(10);
        g.control->Stop();
    }
};

void SavePanel(const Captured& c, int width, int height, const std::string& name)
{
    ASSERT_GE(c.data.size(), size_t(width) * size_t(height) * 4);
    ASSERT_TRUE(testsupport::SavePanelPicture(c.data.data(), width, height, name));
}

// Pixels of a colour (within a tolerance) in a rectangle of a bottom-up RGB32 picture.
int CountColour(const Captured& c, int width, int height, RECT r, COLORREF colour, int tolerance = 40)
{
    return testsupport::CountPanelColour(c.data.data(), width, height, r, colour, tolerance);
}

TEST(PsPanelGraph, MediaTypes)
{
    struct Case {
        int height, width;
    } cases[] = {{100, 768}, {50, 384}, {120, 768}};
    for (const Case& c : cases) {
        PanelGraph p;
        p.panel->SetPanelSize(700, c.height);
        CMediaType mt;
        EXPECT_EQ(E_UNEXPECTED, p.panel->GetMediaType(0, &mt));
        ASSERT_TRUE(p.Load(SaveStream("ps-panel-types", "clip.MPG", RecordedStream())));
        EXPECT_EQ(c.width, p.panel->PanelWidth()) << c.height;
        AM_MEDIA_TYPE connected{};
        ASSERT_EQ(S_OK, p.panel->GetPin(1)->ConnectionMediaType(&connected));
        EXPECT_EQ(MEDIASUBTYPE_RGB32, connected.subtype);
        const auto* vih = reinterpret_cast<const VIDEOINFOHEADER*>(connected.pbFormat);
        EXPECT_EQ(c.width, vih->bmiHeader.biWidth);
        EXPECT_EQ(c.height, vih->bmiHeader.biHeight);
        EXPECT_EQ(ULONG(c.width * c.height * 4), connected.lSampleSize);
        FreeMediaType(connected);
        // The height asked for, made smaller where 43 characters of it would not fit the panel.
        EXPECT_EQ(PanelFontHeightFor(c.height == 100 ? 32 : -14, c.width), p.panel->FontHeight());
        EXPECT_EQ(E_INVALIDARG, p.panel->GetMediaType(-1, &mt));
        EXPECT_EQ(VFW_S_NO_MORE_ITEMS, p.panel->GetMediaType(2, &mt));
        ASSERT_EQ(S_OK, p.panel->GetMediaType(1, &mt));
        EXPECT_EQ(MEDIASUBTYPE_RGB24, *mt.Subtype());
        CMediaType in;
        // RGB24 is offered but never taken; a wider RGB32 picture is.
        EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, p.panel->CheckTransform(&in, &mt));
        ASSERT_EQ(S_OK, p.panel->GetMediaType(0, &mt));
        reinterpret_cast<VIDEOINFOHEADER*>(mt.Format())->bmiHeader.biWidth = c.width + 64;
        EXPECT_EQ(S_OK, p.panel->CheckTransform(&in, &mt));
        reinterpret_cast<VIDEOINFOHEADER*>(mt.Format())->bmiHeader.biHeight = -c.height;
        EXPECT_EQ(S_OK, p.panel->CheckTransform(&in, &mt));
        reinterpret_cast<VIDEOINFOHEADER*>(mt.Format())->bmiHeader.biHeight = c.height + 1;
        EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, p.panel->CheckTransform(&in, &mt));
        // A VIDEOINFOHEADER2 type.
        CMediaType v2;
        v2.SetType(&MEDIATYPE_Video);
        v2.SetSubtype(&MEDIASUBTYPE_RGB32);
        v2.SetFormatType(&FORMAT_VideoInfo2);
        auto* h2 = reinterpret_cast<VIDEOINFOHEADER2*>(v2.AllocFormatBuffer(sizeof(VIDEOINFOHEADER2)));
        std::memset(h2, 0, sizeof *h2);
        h2->bmiHeader.biWidth = c.width;
        h2->bmiHeader.biHeight = c.height;
        EXPECT_EQ(S_OK, p.panel->CheckTransform(&in, &v2));
        CMediaType stream(&MEDIATYPE_Stream), video(&MEDIATYPE_Video);
        EXPECT_EQ(S_OK, p.panel->CheckInputType(&stream));
        EXPECT_EQ(E_FAIL, p.panel->CheckInputType(&video));
    }
}

TEST(PsPanelGraph, DrawsEveryPictureAndSavesThePanels)
{
    struct Case {
        const char* name;
        int mode;
        int clock;
        bool adjust;
        int height;
    } cases[] = {
        {"ps-panel-camera.png", 0, 1, false, 100},
        {"ps-panel-gps.png", 1, 2, true, 100},
        {"ps-panel-small.png", 0, 2, false, 50},
    };
    const auto path = SaveStream("ps-panel-draw", "clip.MPG", RecordedStream());
    for (const Case& c : cases) {
        PanelGraph p;
        p.panel->SetPanelSize(700, c.height);
        p.panel->SetPanelMode(c.mode);
        p.panel->SetDateTimeFormat(c.mode ? 3 : 1, c.clock);
        p.panel->SetTimeOffset(c.adjust, 0, 0, 0, 1, 0, 0);
        ASSERT_TRUE(p.Load(path));
        p.Run();
        const std::vector<Captured> out = p.sink->Samples();
        // One panel for every picture shown at or after time 0.
        ASSERT_EQ(size_t(43), out.size()) << c.name;
        const int width = p.panel->WidthInUse(), height = c.height;
        EXPECT_EQ(size_t(width * height * 4), out[20].data.size());
        EXPECT_EQ(out[20].start + 400000, out[20].stop);
        SavePanel(out[20], width, height, c.name);
        // Red item texts and the grey stream clock.
        EXPECT_GT(CountColour(out[20], width, height, {0, 0, width, height}, RGB(255, 32, 32)), 200) << c.name;
        EXPECT_GT(CountColour(out[20], width, height, {0, p.panel->RowY(3), width / 3, height}, RGB(128, 128, 128)),
                  20)
            << c.name;
    }
}

TEST(PsPanelGraph, SourceTagsTakeTheirColours)
{
    const auto path = SaveStream("ps-panel-tags", "clip.MOD", RecordedStream());
    struct Case {
        int mode;
        COLORREF colour;
    } cases[] = {{PsDateCamera, RGB(255, 32, 32)}, {PsDateMoi, RGB(180, 180, 0)}, {PsDateCreation, RGB(128, 128, 128)}};
    for (const Case& c : cases) {
        PanelGraph p;
        p.panel->SetDateSource(c.mode, true, 0, nullptr);
        ASSERT_TRUE(p.Load(path));
        p.Run();
        const std::vector<Captured> out = p.sink->Samples();
        ASSERT_FALSE(out.empty());
        const int width = p.panel->WidthInUse();
        // The tag sits right of the time, in the first row.
        const RECT tag = {p.panel->TagX(), 0, p.panel->ColumnX(3) - 2, 20};
        EXPECT_GT(CountColour(out[0], width, 100, tag, c.colour, 30), 5) << c.mode;
    }
}

TEST(PsPanelGraph, DatesBySource)
{
    const auto path = SaveStream("ps-panel-dates", "clip.MOD", RecordedStream());
    SYSTEMTIME moi{};
    moi.wYear = 2011;
    moi.wMonth = 5;
    moi.wDay = 15;
    moi.wHour = 17;
    moi.wMinute = 58;
    moi.wSecond = 48;
    FILETIME moiTime;
    ASSERT_TRUE(SystemTimeToFileTime(&moi, &moiTime));
    struct Case {
        const char* name;
        int mode;
        bool valid;
        bool adjust;
        int hour, second;   // of the snapshot after a seek to the second GOP
    } cases[] = {
        {"camera", PsDateCamera, true, false, 14, 2},
        {"camera adjusted", PsDateCamera, true, true, 16, 2},
        {"moi plus elapsed", PsDateMoi, true, false, 17, 48},
    };
    for (const Case& c : cases) {
        PanelGraph p;
        ASSERT_TRUE(p.Load(path));
        // The base is the source's date less the first PTS.
        p.panel->SetDateSource(c.mode, c.valid, FileTimeValue(moiTime) - p.g.demux->FirstVideoPts() * 1000 / 9,
                               nullptr);
        p.panel->SetTimeOffset(c.adjust, 0, 0, 0, 2, 0, 0);
        PsSyntheticLayout layout;
        RecordedStream(&layout);
        p.g.demux->SetStartPosition(layout.sequencePacks[1], 0);
        p.Run();
        BYTE header[MetaField::Header];
        BYTE* record = nullptr;
        SYSTEMTIME date{};
        p.panel->GetFirstFrameSnapshot(header, &record, &date);
        ASSERT_NE(nullptr, record) << c.name;
        std::free(record);
        EXPECT_EQ(c.hour, date.wHour) << c.name;
        EXPECT_EQ(c.second, date.wSecond) << c.name;
        int32_t type;
        std::memcpy(&type, header + MetaField::PictureType, 4);
        EXPECT_EQ(1, type) << c.name;
    }

    // Date source 7: the creation time plus the time since the first picture, in local time.
    PanelGraph p;
    ASSERT_TRUE(p.Load(path));
    FILETIME created;
    ASSERT_TRUE(ReadFileCreationTime(path.c_str(), &created));
    p.panel->SetDateSource(PsDateCreation, true, FileTimeValue(created) - p.g.demux->FirstVideoPts() * 1000 / 9,
                           nullptr);
    p.Run();
    SYSTEMTIME date{}, utc{}, local{};
    p.panel->GetFirstFrameSnapshot(nullptr, nullptr, &date);
    FileTimeToSystemTime(&created, &utc);
    SystemTimeToLocal(utc, local);
    EXPECT_EQ(local.wHour, date.wHour);
    EXPECT_EQ(local.wMinute, date.wMinute);
}

// Waits until the panel has drawn the first picture after a start or seek; the stream lock the
// position text takes makes sure that picture's fix was posted.
void WaitForFirstPanel(CPSVideoMetaTrans* panel)
{
    for (int i = 0; i < 500 && panel->FrameCounter() == 0; ++i)
        Sleep(10);
    std::string ignored;
    panel->GetGpsPositionText(&ignored);
}


TEST(PsPanelGraph, GpsFixesReachTheMapWindow)
{
    PsSyntheticLayout layout;
    const auto path = SaveStream("ps-panel-gps", "clip.MPG", RecordedStream(&layout));
    HWND map = testsupport::MapTestWindow();
    ASSERT_NE(nullptr, map);
    PanelGraph p;
    ASSERT_TRUE(p.Load(path));

    // Attaching posts the current fix at once (none yet).
    p.panel->SetNotifyWindow(map);
    std::vector<GpsFixMessage> fixes = testsupport::TakeGpsFixes(map);
    ASSERT_EQ(size_t(1), fixes.size());
    EXPECT_EQ(kGpsNoFix, fixes[0].latitude);

    // Paused: a seek gives one fix for its first picture; a seek to the same place none.
    p.g.Pause();
    WaitForFirstPanel(p.panel);
    fixes = testsupport::TakeGpsFixes(map);
    ASSERT_EQ(size_t(1), fixes.size());   // the first picture's
    p.g.demux->SetStartPosition(layout.sequencePacks[1], 0);
    WaitForFirstPanel(p.panel);
    fixes = testsupport::TakeGpsFixes(map);
    ASSERT_EQ(size_t(1), fixes.size());
    EXPECT_EQ(1, fixes[0].latitudeValid);
    EXPECT_NEAR(48.0 + (51 * 60 + 24.2) / 3600.0, fixes[0].latitude, 1e-9);
    EXPECT_NEAR(2.0 + (21 * 60 + 3.0) / 3600.0, fixes[0].longitude, 1e-9);
    EXPECT_EQ("48\xC2\xB0 51' 24.2\" N", GpsFixText(fixes[0].latitudeText));
    EXPECT_EQ("35.2 m", GpsFixText(fixes[0].altitudeText));
    EXPECT_EQ("12.3 km/h", GpsFixText(fixes[0].speedText));
    EXPECT_EQ("", GpsFixText(fixes[0].directionText));
    const int endsBefore = p.sink->EndsOfStream();
    p.g.demux->SetStartPosition(layout.sequencePacks[1], 0);
    WaitForFirstPanel(p.panel);
    EXPECT_TRUE(testsupport::TakeGpsFixes(map).empty());

    // The position text is that of the record read last: the sink takes every picture, so once the
    // stream has ended that is the last GOP's.
    for (int i = 0; i < 500 && p.sink->EndsOfStream() == endsBefore; ++i)
        Sleep(10);
    ASSERT_GT(p.sink->EndsOfStream(), endsBefore);
    std::string position;
    EXPECT_TRUE(p.panel->GetGpsPositionText(&position));
    EXPECT_EQ("48.856750,2.350833", position);

    // Detaching removes the fixes still queued.
    p.g.demux->SetStartPosition(layout.sequencePacks[2], 0);
    WaitForFirstPanel(p.panel);
    p.panel->SetNotifyWindow(nullptr);
    EXPECT_TRUE(testsupport::TakeGpsFixes(map).empty());
    p.g.Stop();
    DestroyWindow(map);
}

TEST(PsPanelGraph, FrameTimesAndPositions)
{
    PsSyntheticLayout layout;
    const auto path = SaveStream("ps-panel-positions", "clip.MPG", RecordedStream(&layout));
    PanelGraph p;
    ASSERT_TRUE(p.Load(path));
    int64_t position = -5;
    EXPECT_FALSE(p.panel->FindPositionAt(0, &position));
    p.Run();
    ASSERT_TRUE(p.panel->FindPositionAt(0, &position));
    EXPECT_EQ(layout.picturePacks[0], position);
    ASSERT_TRUE(p.panel->FindPositionAt(15 * kTicks * 1000 / 9 + 10, &position));
    EXPECT_GE(position, layout.sequencePacks[1] - 2048 * 4);
    EXPECT_LE(position, layout.picturePacks[13]);
    // Stopped: the last picture's position.
    EXPECT_EQ(S_OK, p.panel->GetFrameTime(&position));
    EXPECT_GT(position, layout.sequencePacks[2]);
}

TEST(PsPanelGraph, PrerollAndNegativeTimesDrawNothing)
{
    // Starting at frame 5 of the second GOP: the pictures before it come out at negative times.
    PsSyntheticLayout layout;
    const auto path = SaveStream("ps-panel-preroll", "clip.MPG", RecordedStream(&layout));
    PanelGraph p;
    ASSERT_TRUE(p.Load(path));
    p.g.demux->SetStartPosition(layout.sequencePacks[1], 5);
    p.Run();
    const std::vector<Captured> out = p.sink->Samples();
    ASSERT_FALSE(out.empty());
    EXPECT_EQ(0, out.front().start);
    for (const Captured& c : out)
        EXPECT_GE(c.start, 0);
    // 28 pictures from the second GOP's I picture on, less the first five.
    EXPECT_EQ(size_t(28 - 5), out.size());
}

} // namespace
