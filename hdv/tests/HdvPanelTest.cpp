// The HDV metadata panels fed sample by sample: their geometry, the picture they draw (saved for a
// person to look at), the date source's label and colours, AM/PM, skipped samples, a wider surface,
// the time map and the first frame's metadata.

#include "hdv/M2TVideoMetaTrans.h"
#include "hdv/M2TVideoMetaTrans720.h"

#include "com/ComPtr.h"
#include "core/graph/PanelFontFit.h"
#include "core/testsupport/PlayerTestSupport.h"
#include "dshow/base/Allocator.h"
#include "dshow/base/Guids.h"
#include "fixtures/HdvClipWriter.h"
#include "ui/UiTest.h"

#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>
#include <cstring>
#include <vector>

using fixtures::Bytes;
using fixtures::HdvCameraValues;

namespace {

constexpr COLORREF kRed = RGB(255, 32, 32);
constexpr COLORREF kGrey = RGB(128, 128, 128);

HdvCameraValues Values()
{
    HdvCameraValues v;
    v.year = 2007;
    v.month = 8;
    v.day = 14;
    v.hour = 21;
    v.minute = 20;
    v.second = 30;
    v.timecode = {1, 2, 3, 4, false};
    return v;
}

// A sample of the 1080 Meta pin: place k of a pack of three frames with these values.
std::vector<BYTE> Sample1080(const HdvCameraValues& v, int k, int64_t pts, int64_t position, bool noMetadata = false)
{
    const HdvCameraValues f[3] = {v, v, v};
    const Bytes payload = noMetadata ? Bytes{} : fixtures::Hdv1080PackPayload(f, 1, 0, false, 3, true, true);
    M2TMetaHeader h{};
    h.streamTime = pts;
    h.position = position;
    h.place = k;
    h.pictureType = k < 2 ? 2 : 1;
    h.noMetadata = noMetadata;
    h.payloadLength = int32_t(payload.size());
    std::vector<BYTE> bytes(sizeof h + payload.size());
    std::memcpy(bytes.data(), &h, sizeof h);
    if (!payload.empty())
        std::memcpy(bytes.data() + sizeof h, payload.data(), payload.size());
    return bytes;
}

std::vector<BYTE> Sample720(const HdvCameraValues& v, int64_t pts, int64_t position, bool timecode = true)
{
    const Bytes payload = fixtures::Hdv720PackPayload(v, timecode);
    M2TMetaHeader h{};
    h.streamTime = pts;
    h.position = position;
    h.rateCode = 7;
    h.pictureType = 1;
    h.payloadLength = int32_t(payload.size());
    std::vector<BYTE> bytes(sizeof h + payload.size());
    std::memcpy(bytes.data(), &h, sizeof h);
    if (!payload.empty())
        std::memcpy(bytes.data() + sizeof h, payload.data(), payload.size());
    return bytes;
}

// A panel with its output type set as a renderer of the given bitmap width would set it.
template <class Filter>
struct Panel {
    Filter* filter = new Filter();
    CComPtr<IBaseFilter> ref{filter};
    int width, height;
    std::vector<BYTE> out;
    CMediaType type;
    bool announce;

    explicit Panel(int surfaceWidth, int panelHeight = 100, int panelWidth = -1)
        : width(surfaceWidth), height(panelHeight), announce(panelWidth >= 0 && surfaceWidth != panelWidth)
    {
        filter->GetPin(1);
        if (panelWidth < 0)
            panelWidth = surfaceWidth;
        const CMediaType mt = testsupport::PanelOutputType(surfaceWidth, panelHeight);
        filter->SetMediaType(PINDIR_OUTPUT, &mt);
        type = mt;
        filter->SetPanelSize(panelWidth, panelHeight);
        filter->SetDateSource(2, true, 0);
        out.assign(size_t(surfaceWidth) * size_t(panelHeight) * 4, 0xAB);
    }

    HRESULT Feed(std::vector<BYTE> bytes, REFERENCE_TIME start, bool preroll = false, REFERENCE_TIME* stop = nullptr)
    {
        const HRESULT hr = testsupport::TransformPanelSample(filter, bytes, start, start + 1, preroll, out,
                                                             announce ? &type : nullptr, stop);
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

} // namespace

TEST(HdvPanelTest, GeometryOfEachPanelHeight)
{
    struct Case {
        const char* what;
        bool hd720;
        int height, width, font;
    };
    const Case cases[] = {
        {"1080, 100 pixels high", false, 100, 800, 32},
        {"1080, 66 pixels high", false, 66, 400, -14},
        {"720p, 100 pixels high", true, 100, 768, 32},
        {"720p, 66 pixels high", true, 66, 384, -14},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CHdvPanelFilter* f = c.hd720 ? static_cast<CHdvPanelFilter*>(new CM2TVideoMetaTrans720())
                                     : static_cast<CHdvPanelFilter*>(new CM2TVideoMetaTrans());
        CComPtr<IBaseFilter> ref(f);
        f->SetPanelSize(700, c.height);
        // The height asked for, made smaller where 43 characters of it would not fit the panel.
        EXPECT_EQ(f->FontHeight(), PanelFontHeightFor(c.font, 700));
        EXPECT_EQ(f->ColumnX(2), 700 * 13 / 43 + 2);
        EXPECT_EQ(f->ColumnX(5), 700 * 37 / 43 + 2);
        EXPECT_EQ(f->RowY(3), (c.height / 3) * 2);
        // The offered type takes the panel width of the height.
        CMediaType input;
        input.SetType(&MEDIATYPE_Stream);
        input.SetSubtype(&MEDIASUBTYPE_None);
        EXPECT_EQ(f->CheckInputType(&input), S_OK);
        input.SetSubtype(&MEDIASUBTYPE_RGB32);
        EXPECT_EQ(f->CheckInputType(&input), E_FAIL);
    }
}

TEST(HdvPanelTest, DrawsTheCameraItemsAndSavesThePanels)
{
    struct Case {
        const char* name;
        bool hd720;
        int width;
        bool twelveHour;
    };
    const Case cases[] = {
        {"hdv-panel-1080.png", false, 800, false},
        {"hdv-panel-1080-12h.png", false, 800, true},
        {"hdv-panel-720.png", true, 768, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto draw = [&](auto& p) {
            p.filter->SetDateTimeFormat(1, 90, c.twelveHour ? 2 : 1);
            const auto bytes = c.hd720 ? Sample720(Values(), 90000 * 3600, 0) : Sample1080(Values(), 2, 90000 * 3600, 0);
            ASSERT_EQ(S_OK, p.Feed(bytes, 0));
            // Red items in the first two rows, the grey clock in row 3 of column 1.
            EXPECT_GT(p.Count({0, 0, c.width, 60}, kRed), 300);
            EXPECT_GT(p.Count({0, 66, 200, 100}, kGrey), 50);
            EXPECT_EQ(0, p.Count({0, 0, c.width, 100}, RGB(0xAB, 0xAB, 0xAB), 0));
            // With the 12-hour clock, "PM" between the time and the label.
            if (c.twelveHour) {
                EXPECT_GT(p.Count({p.filter->LabelX() - 20, 0, p.filter->LabelX() - 2, 30}, kRed), 10);
            }
            p.Save(c.name);
        };
        if (c.hd720) {
            Panel<CM2TVideoMetaTrans720> p(c.width);
            draw(p);
        } else {
            Panel<CM2TVideoMetaTrans> p(c.width);
            draw(p);
        }
    }
}

TEST(HdvPanelTest, TheLabelAndColoursFollowTheDateSource)
{
    struct Case {
        const char* what;
        int32_t mode;
        bool adjust;
        COLORREF items;
    };
    const Case cases[] = {
        {"camera date, no adjustment", 2, false, kRed},
        {"last-write time, adjusted", 8, true, kGrey},
        {"creation time", 7, false, kGrey},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Panel<CM2TVideoMetaTrans> p(800);
        p.filter->SetDateSource(c.mode, true, 0);
        p.filter->SetDateTimeAdjust(c.adjust, 0, 0, 0, 1, 0, 0);
        ASSERT_EQ(S_OK, p.Feed(Sample1080(Values(), 0, 90000, 0), 0));
        // The items of the first row in their colour, none in the other.
        const COLORREF other = c.items == kRed ? kGrey : kRed;
        EXPECT_GT(p.Count({0, 0, 800, 30}, c.items, 30), 200);
        EXPECT_EQ(p.Count({0, 0, 800, 30}, other, 30), 0);
        // The label ends with "±" only when adjusted: more pixels in its box.
        const int label = p.Count({p.filter->LabelX(), 0, p.filter->ColumnX(3) - 2, 20}, c.items, 30);
        EXPECT_GT(label, 10);
    }
    // The "±" adds pixels to the label.
    Panel<CM2TVideoMetaTrans> plain(800), adjusted(800);
    adjusted.filter->SetDateTimeAdjust(true, 0, 0, 0, 1, 0, 0);
    plain.Feed(Sample1080(Values(), 0, 90000, 0), 0);
    adjusted.Feed(Sample1080(Values(), 0, 90000, 0), 0);
    const RECT box{plain.filter->LabelX(), 0, plain.filter->ColumnX(3) - 2, 20};
    EXPECT_GT(adjusted.Count(box, kRed, 30), plain.Count(box, kRed, 30));
}

TEST(HdvPanelTest, SkipsPrerollAndNegativeTimesAndKeepsTheFirstFrame)
{
    Panel<CM2TVideoMetaTrans> p(800);
    EXPECT_EQ(S_FALSE, p.Feed(Sample1080(Values(), 0, 90000, 100), -1));
    EXPECT_EQ(S_FALSE, p.Feed(Sample1080(Values(), 0, 90000, 100), 0, true));
    EXPECT_EQ(p.filter->FrameCounter(), 0);
    HdvCameraValues first = Values();
    first.second = 1;
    REFERENCE_TIME stop = 0;
    ASSERT_EQ(S_OK, p.Feed(Sample1080(first, 1, 93600, 1000), 0, false, &stop));
    EXPECT_EQ(stop, 400000);   // 25 frames a second
    ASSERT_EQ(S_OK, p.Feed(Sample1080(Values(), 2, 97200, 2000), 400000));
    EXPECT_EQ(p.filter->FrameCounter(), 2);
    M2TMetaHeader header{};
    DvPackTable main{}, frame{};
    bool shortPayload = true;
    int32_t rate = 0;
    SYSTEMTIME time{};
    p.filter->GetCurrentMetadata(&header, &main, &frame, &shortPayload, &rate, &time);
    EXPECT_EQ(header.streamTime, 93600);
    EXPECT_EQ(header.position, 1000);
    EXPECT_EQ(time.wSecond, 1);
    EXPECT_FALSE(shortPayload);
    EXPECT_EQ(rate, 2);
    EXPECT_TRUE(frame.Has(DvPackCamera1));
    EXPECT_TRUE(main.Has(DvPackTimecode));
    // A new segment starts the count again: the next frame is the snapshot.
    p.filter->NewSegment(0, 0, 1.0);
    ASSERT_EQ(S_OK, p.Feed(Sample1080(Values(), 2, 180000, 3000), 0));
    p.filter->GetCurrentMetadata(&header, nullptr, nullptr, nullptr, nullptr, &time);
    EXPECT_EQ(header.streamTime, 180000);
    EXPECT_EQ(time.wSecond, 30);
}

TEST(HdvPanelTest, TimeMapAnswersWhichFrameIsOnScreen)
{
    Panel<CM2TVideoMetaTrans> p(800);
    int64_t position = -1;
    EXPECT_FALSE(p.filter->FrameTimeAt(0, &position));
    // Not running: the last answer, 0 before any.
    EXPECT_EQ(p.filter->GetFrameTime(&position), S_OK);
    EXPECT_EQ(position, 0);
    for (int i = 0; i < 5; ++i)
        p.Feed(Sample1080(Values(), i % 3, 90000 + 3600 * i, 1000 * (i + 1)), REFERENCE_TIME(i) * 400000);
    ASSERT_TRUE(p.filter->FrameTimeAt(900000, &position));
    EXPECT_EQ(position, 3000);
    EXPECT_EQ(p.filter->TimeMapSize(), 5u);
    // 720p clears its map when streaming stops; 1080 keeps it.
    p.filter->StopStreaming();
    EXPECT_EQ(p.filter->TimeMapSize(), 5u);
    Panel<CM2TVideoMetaTrans720> q(768);
    q.Feed(Sample720(Values(), 90000, 4000), 0);
    EXPECT_EQ(q.filter->TimeMapSize(), 1u);
    q.filter->StopStreaming();
    EXPECT_EQ(q.filter->TimeMapSize(), 0u);
    // The 720p panel answers the last sample's position when not running.
    EXPECT_EQ(q.filter->GetFrameTime(&position), S_OK);
    EXPECT_EQ(position, 4000);
}

TEST(HdvPanelTest, AWiderSurfaceKeepsTheLayoutOfThePanel)
{
    Panel<CM2TVideoMetaTrans> p(832, 100, 800);
    ASSERT_EQ(S_OK, p.Feed(Sample1080(Values(), 0, 90000, 0), 0));
    EXPECT_EQ(p.filter->SurfaceWidth(), 832);
    EXPECT_EQ(p.filter->PanelWidth(), 800);
    EXPECT_EQ(p.filter->ColumnX(5), 800 * 37 / 43 + 2);
    EXPECT_EQ(0, p.Count({0, 0, 832, 100}, RGB(0xAB, 0xAB, 0xAB), 0));
    // Only RGB32 of at least the panel's width connects.
    CMediaType rgb24 = p.type;
    rgb24.SetSubtype(&MEDIASUBTYPE_RGB24);
    EXPECT_EQ(p.filter->CheckTransform(nullptr, &rgb24), VFW_E_TYPE_NOT_ACCEPTED);
    EXPECT_EQ(p.filter->CheckTransform(nullptr, &p.type), S_OK);
}

TEST(HdvPanelTest, WithoutARecordingTimeThe12HourClockShowsNoMark)
{
    Panel<CM2TVideoMetaTrans> p(800);
    p.filter->SetDateTimeFormat(1, 90, 2);
    // A trailing sample: no camera data at all.
    ASSERT_EQ(S_OK, p.Feed(Sample1080(Values(), 0, 90000, 0, true), 0));
    EXPECT_EQ(p.Count({p.filter->LabelX() - 20, 0, p.filter->LabelX() - 2, 30}, kRed, 30), 0);
    p.Save("hdv-panel-1080-empty.png");
}
