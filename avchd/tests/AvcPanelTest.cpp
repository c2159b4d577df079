// The AVCHD metadata panel filter fed sample by sample: its geometry, the picture it draws in both
// layouts (saved for a person to look at), dates by source, the snapshot, the time map and the GPS
// feed to the map window.

#include "avchd/AVCVideoMetaTrans.h"
#include "core/testsupport/MapTestWindow.h"
#include "com/ComPtr.h"
#include "core/testsupport/PlayerTestSupport.h"
#include "core/camera/H264Parser.h"
#include "dshow/base/Allocator.h"
#include "dshow/base/Guids.h"
#include "fixtures/FileContents.h"
#include "fixtures/MdpmWriter.h"
#include "fixtures/Tools.h"
#include "ui/UiTest.h"
#include "ui/WinUser.h"
#include "win32/Kernel.h"
#include "win32/Messages.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <vector>

namespace {

// One sample of the "Meta" pin for a list of entries.
std::vector<BYTE> SampleBytes(const std::vector<fixtures::MdpmEntry>& entries, int64_t pts, int64_t position,
                              int32_t pictureType = 0)
{
    AvcMetaSample s{};
    s.rawPts = pts;
    s.position = position;
    s.pictureType = pictureType;
    s.list[0] = BYTE(entries.size());
    for (size_t i = 0; i < entries.size(); ++i)
        std::memcpy(s.list + 1 + i * 5, entries[i].data(), 5);
    s.listLength = 1 + int32_t(entries.size()) * 5;
    std::vector<BYTE> bytes(size_t(AvcMetaSampleLength(s)));
    std::memcpy(bytes.data(), &s, bytes.size());
    return bytes;
}

// The panel with its output type set as a renderer of the given bitmap width would set it.
struct Panel {
    CAVCVideoMetaTrans* filter = new CAVCVideoMetaTrans();
    CComPtr<IBaseFilter> ref{filter};
    int width;
    int height;
    std::vector<BYTE> out;
    CMediaType type;
    bool announce;

    explicit Panel(int surfaceWidth = 800, int panelHeight = 100, int panelWidth = 800)
        : width(surfaceWidth), height(panelHeight), announce(surfaceWidth != panelWidth)
    {
        filter->GetPin(1);
        filter->SetPanelSize(panelWidth, panelHeight);
        filter->SetVideoFormat(1920, 1080, 30000, 1001);
        const CMediaType mt = testsupport::PanelOutputType(surfaceWidth, panelHeight);
        filter->SetMediaType(PINDIR_OUTPUT, &mt);
        type = mt;
        filter->SetPanelSize(panelWidth, panelHeight);
        filter->SetPanelLayout();
        out.assign(size_t(surfaceWidth) * size_t(panelHeight) * 4, 0xAB);
    }

    HRESULT Feed(std::vector<BYTE> bytes, REFERENCE_TIME start, bool preroll = false)
    {
        // A renderer that wants another stride says so with the first sample's type.
        const HRESULT hr =
            testsupport::TransformPanelSample(filter, bytes, start, start + 333667, preroll, out, announce ? &type : nullptr);
        announce = false;
        return hr;
    }

    // Pixels of about the colour in the rectangle (top-down coordinates).
    int Count(RECT r, COLORREF colour, int tolerance = 60) const
    {
        return testsupport::CountPanelColour(out.data(), width, height, r, colour, tolerance);
    }

    void Save(const std::string& name) const
    {
        ASSERT_TRUE(testsupport::SavePanelPicture(out.data(), width, height, name));
    }
};

std::vector<fixtures::MdpmEntry> CameraEntries(int second = 24, bool gps = true)
{
    fixtures::CameraValues v;
    v.year = 2008;
    v.month = 12;
    v.day = 31;
    v.hour = 23;
    v.minute = 16;
    v.second = second;
    v.tcHours = 1;
    v.tcMinutes = 2;
    v.tcSeconds = 3;
    v.tcFrames = 4;
    v.gainDb = 9;
    v.exposureDenominator = 250;
    if (gps)
        v.gps = fixtures::MdpmGps{35.689556, -139.758333};
    return fixtures::MdpmEntries(v);
}

constexpr COLORREF kRed = RGB(255, 32, 32);
constexpr COLORREF kOlive = RGB(180, 180, 0);
constexpr COLORREF kGrey = RGB(128, 128, 128);

// The MDPM list of the first access unit of the real clip.
std::vector<fixtures::MdpmEntry> RealClipEntries()
{
    const auto path = fixtures::SamplePath("exiftool-M2TS.mts");
    std::vector<fixtures::MdpmEntry> entries;
    if (path.empty() || !std::filesystem::exists(path))
        return entries;
    const std::vector<BYTE> ts = fixtures::FileContents<std::vector<BYTE>>(path);
    std::vector<BYTE> es;
    for (size_t i = 0; i + 192 <= ts.size(); i += 192) {
        const BYTE* t = ts.data() + i + 4;
        if ((((t[1] & 0x1F) << 8) | t[2]) != 0x1011 || !(t[3] & 0x10))
            continue;
        size_t at = 4 + ((t[3] & 0x20) ? 1 + t[4] : 0);
        if (t[1] & 0x40)
            at += 9 + t[at + 8];
        es.insert(es.end(), t + at, t + 188);
    }
    for (size_t i = 0; i + 4 < es.size() && entries.empty(); ++i) {
        if (!(es[i] == 0 && es[i + 1] == 0 && es[i + 2] == 1 && (es[i + 3] & 0x1F) == 6))
            continue;
        const BYTE* p = es.data() + i;
        BYTE* copy = nullptr;
        int32_t offset = 0, length = 0;
        if (!FindMdpmSeiPayload(&p, int32_t(es.size() - i), &copy, &offset, &length))
            continue;
        const int count = copy[offset];
        for (int e = 0; e < count && 1 + (e + 1) * 5 <= length; ++e) {
            fixtures::MdpmEntry entry;
            std::memcpy(entry.data(), copy + offset + 1 + e * 5, 5);
            entries.push_back(entry);
        }
        std::free(copy);
    }
    return entries;
}

} // namespace

TEST(AvcPanelTest, LayoutOfEachPanelHeight)
{
    struct Case {
        const char* what;
        int height, width, mode;
        bool twelveHour;
        int font, column2, column5;
    } cases[] = {
        {"camera layout", 100, 800, 0, false, 32, 800 * 13 / 43 + 2, 800 * 37 / 43 + 2},
        {"GPS layout", 100, 800, 1, false, 32, 800 * 14 / 43 + 2, 800 * 31 / 43 + 2},
        {"small panel", 99, 400, 0, true, -14, 400 * 13 / 43 + 2, 400 * 37 / 43 + 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Panel p(c.width, c.height, c.width);
        p.filter->SetPanelMode(c.mode);
        p.filter->SetDateTimeFormat(1, c.twelveHour ? 2 : 1);
        ASSERT_EQ(S_OK, p.Feed(SampleBytes(CameraEntries(), 90000, 0), 0));
        EXPECT_EQ(c.font, p.filter->FontHeight());
        EXPECT_EQ(2, p.filter->ColumnX(1));
        EXPECT_EQ(c.column2, p.filter->ColumnX(2));
        EXPECT_EQ(c.column5, p.filter->ColumnX(5));
        EXPECT_EQ(c.height / 3, p.filter->RowY(2));
        EXPECT_EQ((c.height / 3) * 2, p.filter->RowY(3));
        EXPECT_GT(p.filter->LabelX(), c.mode == 0 ? c.column2 : 2);
    }
}

TEST(AvcPanelTest, VideoFormatSetsRateKindAndLinePeriod)
{
    struct Case {
        int height, num, den;
        bool ntsc;
        int kind;
        double line;
    } cases[] = {
        {1080, 30000, 1001, true, 4, 0.000029546}, {1080, 25, 1, false, 2, 0.00003542},
        {576, 25, 1, false, 2, 0.000064},         {1080, 60000, 1001, true, 4, 0.000014773},
        {1080, 50, 1, false, 2, 0.0000178},        {480, 0, 1, false, 4, 0.000063492},
    };
    for (const Case& c : cases) {
        CAVCVideoMetaTrans* f = new CAVCVideoMetaTrans();
        CComPtr<IBaseFilter> ref(f);
        f->SetVideoFormat(0, c.height, c.num, c.den);
        EXPECT_EQ(c.ntsc, f->Ntsc()) << c.num;
        EXPECT_EQ(c.kind, f->RateKind()) << c.num;
        EXPECT_DOUBLE_EQ(c.line, f->LinePeriod()) << c.num;
    }
}

TEST(AvcPanelTest, DrawsBothLayoutsAndSavesThem)
{
    struct Case {
        const char* name;
        int mode;
        bool twelveHour;
    } cases[] = {{"avchd-panel-camera.png", 0, false}, {"avchd-panel-gps.png", 1, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Panel p;
        p.filter->SetPanelMode(c.mode);
        p.filter->SetDateTimeFormat(3, c.twelveHour ? 2 : 1);
        p.filter->SetDateSource(DateSourceEmbedded, true, 0);
        p.filter->SetPanelLayout();
        ASSERT_EQ(S_OK, p.Feed(SampleBytes(CameraEntries(), 90000 * 3600, 0, 1), 0));
        // Red items, the grey clock in row 3 of column 1, and nothing outside the picture's rows.
        EXPECT_GT(p.Count({0, 0, 800, 33}, kRed), 200);
        EXPECT_GT(p.Count({0, 66, 200, 100}, kGrey), 50);
        EXPECT_EQ(0, p.Count({0, 0, 800, 100}, RGB(0xAB, 0xAB, 0xAB), 0));
        p.Save(c.name);
    }
}

TEST(AvcPanelTest, SourceLabelsTakeTheirColours)
{
    struct Case {
        const char* what;
        int32_t mode;
        COLORREF colour;
        bool adjust;
    } cases[] = {
        {"embedded", DateSourceEmbedded, kRed, false},
        {"playlist", DateSourcePlaylist, kOlive, false},
        {"creation", DateSourceCreation, kGrey, false},
        {"last write adjusted", DateSourceLastWrite, kGrey, true},
    };
    int widths[2] = {};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Panel p;
        p.filter->SetDateSource(c.mode, true, 125000000000000000LL);
        p.filter->SetTimeOffset(c.adjust, 0, 0, 0, c.adjust ? 1 : 0, 0, 0);
        ASSERT_EQ(S_OK, p.Feed(SampleBytes(CameraEntries(), 90000, 0), 0));
        const RECT label{p.filter->LabelX(), 0, p.filter->LabelX() + 60, 20};
        EXPECT_GT(p.Count(label, c.colour, 30), 5);
        // Items after the label take its colour; camera items show placeholders outside mode 2.
        const RECT time{p.filter->ColumnX(2), 0, p.filter->ColumnX(2) + 60, 33};
        EXPECT_GT(p.Count(time, c.colour, 30), 20);
        if (c.mode == DateSourceEmbedded || c.mode == DateSourceLastWrite) {
            int right = 0;
            for (int x = label.left; x < label.right; ++x)
                if (p.Count({x, label.top, x + 1, label.bottom}, c.colour, 30) > 0)
                    right = x;
            widths[c.adjust ? 1 : 0] = right - label.left;
        }
        p.Save(std::string("avchd-panel-label-") + std::to_string(c.mode) + ".png");
    }
    // "±" makes the adjusted label wider.
    EXPECT_GT(widths[1], widths[0]);
}

TEST(AvcPanelTest, RealClipShowsTheRecordingDateExiftoolReads)
{
    const auto entries = RealClipEntries();
    if (entries.empty())
        GTEST_SKIP() << "samples missing";
    Panel p;
    p.filter->SetVideoFormat(1920, 1080, 25, 1);
    p.filter->SetDateTimeFormat(3, 1);
    p.filter->SetDateSource(DateSourceEmbedded, true, 0);
    ASSERT_EQ(S_OK, p.Feed(SampleBytes(entries, 0, 0), 0));
    const AvcMetaSnapshot s = p.filter->Snapshot();
    CAvcItemTexts texts;
    texts.Settings().dateOrder = 3;
    texts.Settings().rateKind = p.filter->RateKind();
    texts.Settings().linePeriod = p.filter->LinePeriod();
    const AvcTextFrame frame{&s.tags, &s.date, s.pts90k, s.pictureType};
    EXPECT_EQ("2008-12-31", texts.Text(AvcTextDate, frame));
    EXPECT_EQ("23:16:24", texts.Text(AvcTextTime, frame));
    EXPECT_EQ("9dB", texts.Text(AvcTextGain, frame));
    EXPECT_EQ("f2.4", texts.Text(AvcTextIris, frame));
    EXPECT_EQ("25", texts.Text(AvcTextShutter, frame));
    p.Save("avchd-panel-exiftool-m2ts.png");
}

TEST(AvcPanelTest, DatesBySourceAndAdjustment)
{
    // The playlist's 2024-02-29 06:00:00 as the first frame's date; the frame 1.5 s later.
    SYSTEMTIME base{};
    base.wYear = 2024;
    base.wMonth = 2;
    base.wDay = 29;
    base.wHour = 6;
    FILETIME ft;
    SystemTimeToFileTime(&base, &ft);
    const int64_t source = int64_t((uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
    const int64_t firstPts = 90000;
    Panel p;
    p.filter->SetDateSource(DateSourcePlaylist, true, source - firstPts * 1000 / 9);
    p.filter->SetTimeOffset(true, 0, 0, 1, 0, 0, 0);
    ASSERT_EQ(S_OK, p.Feed(SampleBytes(CameraEntries(), firstPts + 135000, 0), 0));
    AvcMetaSnapshot s = p.filter->Snapshot();
    EXPECT_EQ(3, s.date.wMonth);
    EXPECT_EQ(1, s.date.wDay);
    EXPECT_EQ(6, s.date.wHour);
    EXPECT_EQ(1, s.date.wSecond);

    // An invalid source gives no date rather than one of 1601.
    Panel q;
    q.filter->SetDateSource(DateSourcePlaylist, false, 0);
    ASSERT_EQ(S_OK, q.Feed(SampleBytes(CameraEntries(), firstPts, 0), 0));
    EXPECT_EQ(0, q.filter->Snapshot().date.wYear);
}

TEST(AvcPanelTest, TimeStampCountsFromTheStreamsFirstTimeStamp)
{
    // A camera's clip starts at 2.386 s of its clock: its first frame reads as a clip that starts at 0.
    const int64_t first = 214740;
    for (const int64_t later : {int64_t(0), int64_t(135000)}) {
        SCOPED_TRACE(later);
        Panel clip, reference, raw;
        clip.filter->SetTimeOrigin(first);
        ASSERT_EQ(S_OK, clip.Feed(SampleBytes(CameraEntries(), first + later, 0), 0));
        ASSERT_EQ(S_OK, reference.Feed(SampleBytes(CameraEntries(), later, 0), 0));
        ASSERT_EQ(S_OK, raw.Feed(SampleBytes(CameraEntries(), first + later, 0), 0));
        EXPECT_TRUE(clip.out == reference.out);
        EXPECT_FALSE(clip.out == raw.out) << "the time stamp is drawn";
        // The still commands keep the stream's own time, which the dates are reckoned from.
        EXPECT_EQ(clip.filter->Snapshot().pts90k, first + later);
    }
    // A frame shown before the origin (a leading picture) reads 0, not a wrapped day.
    Panel early, zero;
    early.filter->SetTimeOrigin(first);
    ASSERT_EQ(S_OK, early.Feed(SampleBytes(CameraEntries(), first - 3003, 0), 0));
    ASSERT_EQ(S_OK, zero.Feed(SampleBytes(CameraEntries(), 0, 0), 0));
    EXPECT_TRUE(early.out == zero.out);
}

TEST(AvcPanelTest, SkipsPrerollAndNegativeTimesAndKeepsTheFirstFrame)
{
    Panel p;
    EXPECT_EQ(S_FALSE, p.Feed(SampleBytes(CameraEntries(20), 100, 1), -1));
    EXPECT_EQ(S_FALSE, p.Feed(SampleBytes(CameraEntries(21), 200, 2), 0, true));
    EXPECT_EQ(0, p.Count({0, 0, 800, 100}, RGB(0, 0, 0), 0));
    ASSERT_EQ(S_OK, p.Feed(SampleBytes(CameraEntries(22), 300, 3), 0));
    ASSERT_EQ(S_OK, p.Feed(SampleBytes(CameraEntries(23), 400, 4), 333667));
    const AvcMetaSnapshot s = p.filter->Snapshot();
    EXPECT_EQ(300, s.pts90k);
    EXPECT_EQ(22, s.date.wSecond);
    int64_t position = 0;
    EXPECT_TRUE(p.filter->AlignToFrameTime(333667 + 10, &position));
    EXPECT_EQ(4, position);
    EXPECT_TRUE(p.filter->AlignToFrameTime(100, &position));
    EXPECT_EQ(3, position);
    EXPECT_FALSE(p.filter->AlignToFrameTime(-1, &position));
    // A length cut inside the list reads only the whole entries.
    std::vector<BYTE> cut = SampleBytes(CameraEntries(), 500, 5);
    cut.resize(size_t(kAvcMetaHeaderBytes) + 1 + 5 * 2);
    EXPECT_EQ(S_OK, p.Feed(cut, 2 * 333667));
}

TEST(AvcPanelTest, WiderSurfaceKeepsThePositions)
{
    Panel p(832, 100, 800);
    ASSERT_EQ(S_OK, p.Feed(SampleBytes(CameraEntries(), 90000, 0), 0));
    EXPECT_EQ(832, p.filter->SurfaceWidth());
    EXPECT_EQ(800 * 37 / 43 + 2, p.filter->ColumnX(5));
    EXPECT_EQ(0, p.Count({0, 0, 832, 100}, RGB(0xAB, 0xAB, 0xAB), 0));
}

TEST(AvcPanelTest, AttachingTheMapWindowPostsTheCurrentFix)
{
    HWND map = testsupport::MapTestWindow();
    ASSERT_NE(nullptr, map);
    {
        // No GPS yet: one record with no fix.
        Panel p;
        p.filter->SetDateSource(DateSourceEmbedded, true, 0);
        p.filter->SetNotifyWindow(map);
        std::vector<GpsFixMessage> fixes = testsupport::TakeGpsFixes(map);
        ASSERT_EQ(1u, fixes.size());
        EXPECT_EQ(kGpsNoFix, fixes[0].latitude);
        EXPECT_EQ(kGpsNoFix, fixes[0].longitude);
        EXPECT_EQ(0, fixes[0].latitudeValid);
        EXPECT_EQ(0, fixes[0].longitudeValid);
        // Stopped, frames post nothing; detaching discards what is queued.
        ASSERT_EQ(S_OK, p.Feed(SampleBytes(CameraEntries(), 90000, 0), 0));
        EXPECT_TRUE(testsupport::TakeGpsFixes(map).empty());
        PostMessage(map, WM_GPS_FIX, WPARAM(new GpsFixMessage()), 0);
        p.filter->SetNotifyWindow(nullptr);
        EXPECT_TRUE(testsupport::TakeGpsFixes(map).empty());

        // With a position: the values written.
        p.filter->SetNotifyWindow(map);
        fixes = testsupport::TakeGpsFixes(map);
        ASSERT_EQ(1u, fixes.size());
        EXPECT_EQ(1, fixes[0].latitudeValid);
        EXPECT_NEAR(35.689556, fixes[0].latitude, 1e-5);
        EXPECT_NEAR(-139.758333, fixes[0].longitude, 1e-5);
        EXPECT_EQ("35\xC2\xB0 41' 22.4\" N", GpsFixText(fixes[0].latitudeText));
        EXPECT_EQ("139\xC2\xB0 45' 30.0\" W", GpsFixText(fixes[0].longitudeText));
        std::string text;
        EXPECT_TRUE(p.filter->GetGpsPositionText(&text));
        EXPECT_EQ("35.689556,-139.758333", text);
        // Another window: the old one's queue is emptied, nothing posted.
        PostMessage(map, WM_GPS_FIX, WPARAM(new GpsFixMessage()), 0);
        HWND other = testsupport::MapTestWindow();
        p.filter->SetNotifyWindow(other);
        EXPECT_TRUE(testsupport::TakeGpsFixes(map).empty());
        EXPECT_TRUE(testsupport::TakeGpsFixes(other).empty());
        p.filter->SetNotifyWindow(nullptr);
        DestroyWindow(other);
    }
    DestroyWindow(map);
}
