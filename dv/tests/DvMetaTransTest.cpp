// The DV metadata panel: for frames of every kind of camera data, the panel picture holds exactly
// the DV item texts at the panel's places; its media types, sizes, snapshot and frame numbers.

#include "core/graph/PanelFontFit.h"
#include "DvSourceTestSupport.h"

#include "core/base/DateAdjust.h"
#include "core/text/TimeCode.h"
#include "dshow/base/Allocator.h"
#include "dshow/base/Errors.h"
#include "dshow/base/Guids.h"
#include "dv/DVRawSource.h"
#include "dv/DvMetaSample.h"
#include "dv/DvMetaTrans.h"
#include "gdi/WinGdi.h"
#include "ui/UiTest.h"

#include <QImage>

#include <cstring>
#include <functional>

namespace {

using namespace dvsrc;
using fixtures::DvFrameDesc;

// One row sets both the filter and the reference drawing. Rows may stop early, and the remaining
// members then keep the defaults given here.
struct PanelCase {
    const char* name;
    DvSystem system;
    std::function<void(DvFrameDesc&)> edit;   // changes to a recording frame
    int32_t dateOrder = 1;
    bool twelveHour = false;
    // The rows use 100 or 50. Below 100 the reference also halves the width.
    int32_t panelHeight = 100;
    bool vmr7 = false;
    bool frameNumbers = false;
    int32_t dropStyle = 0;
    bool adjust = false;
    // Null saves no picture; otherwise only the first frame is saved under this name.
    const char* screenshot = nullptr;
};
void PrintTo(const PanelCase& c, std::ostream* os) { *os << c.name; }

// A nullptr edit becomes an empty std::function, which the test checks before calling. The second
// row ends at twelveHour, so it runs at height 100 with no adjustment.
const PanelCase kPanelCases[] = {
    {"PalDayMonthYear24h", DvSystem::Pal, nullptr, 1, false, 100, false, false, 0, false, "dv-panel-full.png"},
    {"NtscMonthDayYear12h", DvSystem::Ntsc, [](DvFrameDesc& d) { d.recTime = fixtures::RecTimePack(15, 4, 5); }, 2,
     true},
    {"PalYearFirstHalfSize", DvSystem::Pal, nullptr, 3, false, 50, false, false, 0, false, "dv-panel-half.png"},
    {"PalNoTimecodeNoCameraNoDate", DvSystem::Pal,
     [](DvFrameDesc& d) {
         // With these packs taken out, both sides must agree on what is drawn for data that is
         // absent.
         d.timecode.reset();
         d.userBits.reset();
         d.camera1.reset();
         d.camera2.reset();
         d.shutter.reset();
         d.recDate.reset();
         d.recTime.reset();
     }},
    {"NtscVmr7FrameNumbersDropStyle", DvSystem::Ntsc, nullptr, 1, false, 100, true, true, 1},
    {"NtscNonDropTimecodeHalf12h", DvSystem::Ntsc,
     [](DvFrameDesc& d) { d.timecode = fixtures::DvTimecode{1, 2, 3, 4, false}; }, 2, true, 50},
    {"PalCameraPacksAdjusted", DvSystem::Pal,
     [](DvFrameDesc& d) {
         d.camera1 = fixtures::Camera1Pack(20, 1, 4, 0x21, 0x40);
         d.camera2 = fixtures::Camera2Pack(true);
         d.shutter = fixtures::ShutterPack(0x20);
         // This is the only row that sets the wide flag, and the Is16x9 check at the end of the
         // test relies on that.
         d.wide = true;
     },
     3, true, 100, false, false, 0, true},
};

// The panel of the test: what the filter must draw, drawn here from the item texts.
struct Reference {
    int32_t width, height;
    std::vector<BYTE> pixels;
};

// Draws one panel with plain GDI calls into a bitmap of its own and returns the bytes. Texts come
// from CDvItemTexts, as the comparison is about places, fonts and colours. The order of drawing
// matters, since each text takes the font and colour selected at that moment.
Reference DrawReference(const PanelCase& c, const DvPackTable& packs, int64_t frame)
{
    const bool pal = c.system == DvSystem::Pal;
    Reference r;
    // PAL gives 768 or 384, NTSC 720 or 360, and NTSC with the VMR7 panel 640.
    r.width = (pal ? 768 : c.vmr7 ? 640 : 720) / (c.panelHeight < 100 ? 2 : 1);
    r.height = c.panelHeight;
    // The panel's height of font, made smaller where 43 characters of it would not fit the width.
    const int fontHeight = PanelFontHeightFor(c.panelHeight == 100 ? (pal ? 32 : c.vmr7 ? 29 : 31) : -14, r.width);

    CDvItemTexts texts(DvTextVariant::Panel);
    DvTextSettings& s = texts.Settings();
    // PAL has one rate, while for NTSC it has to be worked out from the packs of the frame.
    s.rateType = pal ? FrameRate25 : DvMetaRateType(packs, 10);
    s.dropSeparatorStyle = c.dropStyle;
    s.frameNumberMode = c.frameNumbers;
    s.dateOrder = c.dateOrder;
    s.twelveHour = c.twelveHour;
    s.linePeriod = pal ? 64e-6 : 63.492e-6;
    DvTextFrame f;
    f.packs = &packs;
    f.frameNumber = frame;
    // A fresh value for each drawing, so no date from an earlier frame can enter the reference.
    DvLastValidDateTime last;
    bool dateValid = false, timeValid = false;
    DvPackDateTime(packs, 90, last, f.time, &dateValid, &timeValid);
    // The amounts must stay the same as those the test passes to SetDateTimeAdjust.
    if (c.adjust)
        AdjustSystemTime(f.time, 0, 0, 1, 2, 0, 0);

    HDC dc = CreateCompatibleDC(nullptr);
    BITMAPINFO info{};
    // A positive height makes the bitmap bottom-up, so the first bytes are the lowest row. At 32
    // bits a pixel the rows need no padding.
    info.bmiHeader = {sizeof(BITMAPINFOHEADER), r.width, r.height, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bitmap = CreateDIBSection(dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    HGDIOBJ oldBitmap = SelectObject(dc, bitmap);
    auto font = [](int h, const char* face) {
        return CreateFont(h, 0, 0, 0, 700, 0, 0, 0, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                          ANTIALIASED_QUALITY, DEFAULT_PITCH, face);
    };
    // The small fonts are fractions of the main one in whole numbers: a height of 32 gives 18 and
    // 13, and -14 gives -8 and -5, rounded towards zero.
    HFONT main = font(fontHeight, "Courier New"), ampm = font(fontHeight * 7 / 12, "Arial"),
          prefix = font(fontHeight * 5 / 12, "Arial");
    SetBkColor(dc, 0);
    HGDIOBJ oldFont = SelectObject(dc, main);
    SIZE size{};
    TEXTMETRIC mainMetrics{}, ampmMetrics{};
    // The width of eight characters in the main font tells where the time ends and the AM/PM mark
    // may begin.
    GetTextExtentPoint32(dc, "00:00:00", 8, &size);
    const int textWidth = size.cx;
    GetTextMetrics(dc, &mainMetrics);
    SelectObject(dc, ampm);
    GetTextExtentPoint32(dc, "AM", 2, &size);
    const int ampmWidth = size.cx + 2;
    GetTextMetrics(dc, &ampmMetrics);

    const int w = r.width, h = r.height;
    // Columns start at characters 0, 13, 25, 31 and 37 of 43, plus a margin of two pixels. At a
    // width of 768 that is 2, 234, 448, 555 and 662. Multiplying before dividing keeps the
    // rounding under one pixel.
    const int x[5] = {2, 13 * w / 43 + 2, 25 * w / 43 + 2, 31 * w / 43 + 2, 37 * w / 43 + 2};
    // The third of the height is rounded down before it is doubled: 100 gives rows at 0, 33 and
    // 66, and 50 gives 0, 16 and 32.
    const int y[3] = {0, h / 3, 2 * (h / 3)};
    const int ampmX = x[1] + textWidth + 4;
    // The sign for an adjusted time stands after the AM/PM mark, or in the mark's place with a
    // 24-hour clock.
    const int prefixX = ampmX + 4 + (c.twelveHour ? ampmWidth : 0);

    // COLORREF holds blue in the high byte and red in the low one, so this is red and 0xFF4040
    // below is blue.
    SetTextColor(dc, 0x2020FF);
    if (c.adjust) {
        SelectObject(dc, prefix);
        // The sign takes two bytes in UTF-8, hence the length of 2.
        TextOut(dc, prefixX, 2, "\u00B1", 2);
    }
    SelectObject(dc, main);
    // Columns and rows count from 1 here, as in the table of items below.
    auto item = [&](DvTextItem i, int column, int row) {
        const std::string t = texts.Text(i, f);
        TextOut(dc, x[column - 1], y[row - 1], t.c_str(), int(t.size()));
    };
    // Only the first element names the tuple; the others take their type from it. Date, time,
    // audio mode and counter are drawn separately below, the last two in other colours.
    for (auto [i, column, row] : {std::tuple{DvTextTimecode, 1, 1}, {DvTextUserBits, 1, 2}, {DvTextShutter, 3, 1},
                                  {DvTextIris, 3, 2}, {DvTextExposure, 3, 3}, {DvTextGain, 4, 1},
                                  {DvTextFocusPosition, 4, 2}, {DvTextFocusMode, 4, 3}, {DvTextWhiteBalance, 5, 1},
                                  {DvTextStabiliser, 5, 2}})
        item(i, column, row);
    const std::string time = texts.Text(DvTextRecTime, f);
    // TimeMark is given no frame, so the time text has to be made first for the mark to belong to
    // it.
    const char* mark = texts.TimeMark();
    TextOut(dc, x[1], y[0], time.c_str(), int(time.size()));
    item(DvTextRecDate, 2, 2);
    if (c.twelveHour && mark) {
        SelectObject(dc, ampm);
        // Moving the mark down by the difference of the ascents puts both fonts on one baseline:
        // with ascents of 25 and 14 it starts 11 pixels lower.
        TextOut(dc, ampmX, y[0] + mainMetrics.tmAscent - ampmMetrics.tmAscent, mark, 2);
        SelectObject(dc, main);
    }
    SetTextColor(dc, 0xFF4040);
    item(DvTextAudioMode, 5, 3);
    SetTextColor(dc, 0x808080);
    item(DvTextCounter, 1, 3);

    // GDI may still hold back drawing calls; they must be finished before the bitmap's memory is
    // read directly.
    GdiFlush();
    // The memory belongs to the bitmap, so the pixels are copied out before it is deleted.
    r.pixels.assign(static_cast<BYTE*>(bits), static_cast<BYTE*>(bits) + size_t(w) * size_t(h) * 4);
    // The old objects go back first, because an object should not be deleted while it is selected
    // into a device context.
    SelectObject(dc, oldFont);
    SelectObject(dc, oldBitmap);
    for (HGDIOBJ o : {HGDIOBJ(main), HGDIOBJ(ampm), HGDIOBJ(prefix), HGDIOBJ(bitmap)})
        DeleteObject(o);
    DeleteDC(dc);
    return r;
}

void SavePanel(const std::vector<BYTE>& pixels, int width, int height, const std::string& name)
{
    // QImage only wraps the pixels here, with no copy. It expects the top row first, so the
    // bottom-up panel is flipped before saving.
    QImage image(pixels.data(), width, height, width * 4, QImage::Format_RGB32);
    ASSERT_TRUE(image.mirrored().save(QString::fromStdString(KobuScreenshotPath(name))));
}

// Raw DV source → panel filter → capture renderer, run to the end without a clock.
struct PanelGraph {
    scripted::Graph g;
    CComPtr<IBaseFilter> source, panelHold, captureHold;
    // These plain pointers reach the members of the concrete classes; the holds above keep the
    // objects alive.
    CDvMetaTrans* panel = nullptr;
    scripted::CaptureRenderer* capture = nullptr;

    // Loads the file, applies the settings and connects from the source onwards. The settings must
    // be in place before the connection, as the size of the panel's output type depends on them.
    HRESULT Build(const fs::path& path, const std::function<void(CDvMetaTrans&)>& settings)
    {
        HRESULT hr = S_OK;
        auto* raw = new CDVRawSource(&hr);
        source = raw;
        if (!raw->Pin()->Load(path.c_str()))
            return E_FAIL;
        panel = new CDvMetaTrans;
        panelHold = panel;
        settings(*panel);
        panel->UpdateLayout();
        capture = new scripted::CaptureRenderer(&hr);
        captureHold = capture;
        g.Add(source, "Raw DV Reader");
        g.Add(panel, "DV Metadata Filter");
        g.Add(capture, "Capture");
        // The panel's input is connected first, because the width it offers at its output follows
        // from the input type.
        if (FAILED(hr = g.Connect(scripted::PinOf(source, PINDIR_OUTPUT), scripted::PinOf(panel, PINDIR_INPUT))))
            return hr;
        return g.Connect(scripted::PinOf(panel, PINDIR_OUTPUT), capture->Input());
    }
};

class DvPanelFrames : public testing::TestWithParam<PanelCase> {};

// Writes two frames to a raw file, plays them through the filter and compares each received
// picture byte for byte with the reference drawn from the same frame.
TEST_P(DvPanelFrames, DrawsTheItemTextsAtTheirPlaces)
{
    const PanelCase& c = GetParam();
    std::vector<std::vector<BYTE>> frames;
    for (int n = 0; n < 2; ++n) {
        DvFrameDesc d = fixtures::RecordingFrame(c.system, n, {10, 0, 0, 0, c.system == DvSystem::Ntsc}, 2004, 7, 1,
                                                 9, 30, 15);
        // The edit runs on both frames, so a row that sets a fixed timecode gives both the same
        // one.
        if (c.edit)
            c.edit(d);
        frames.push_back(fixtures::MakeDvFrame(d));
    }
    const fs::path path = dvtest::Write(fixtures::ScratchDir("dv-panel"), std::string(c.name) + ".dv", c.system,
                                        frames, dvtest::Options(fixtures::DvContainer::Raw));
    PanelGraph pg;
    ASSERT_EQ(S_OK, pg.Build(path, [&](CDvMetaTrans& p) {
        p.m_panelHeight = c.panelHeight;
        p.m_vmr7Panel = c.vmr7;
        p.m_dateOrder = c.dateOrder;
        p.m_twelveHour = c.twelveHour;
        p.m_dropSeparatorStyle = c.dropStyle;
        p.m_frameNumberMode = c.frameNumbers;
        p.m_dateSourceMode = 2;
        p.m_dateSourceAvailable = true;
        p.SetDateTimeAdjust(c.adjust, 0, 0, 1, 2, 0, 0);
    }));
    ASSERT_EQ(EC_COMPLETE, pg.g.RunToEnd());
    const auto received = pg.capture->Samples();
    ASSERT_EQ(frames.size(), received.size());

    for (size_t n = 0; n < frames.size(); ++n) {
        SCOPED_TRACE(n);
        DvPackTable packs;
        packs.Reset();
        // The packs are read from the frames as written, not asked of the filter, so a pack lost
        // on its way through the graph shows up as a difference.
        GatherDvPacks(packs, frames[n].data(), frames[n].size(), fixtures::DvSequences(c.system));
        const Reference r = DrawReference(c, packs, int64_t(n));
        ASSERT_EQ(r.pixels.size(), received[n].data.size());
        // Comparing inside EXPECT_TRUE keeps a failure from printing whole pictures.
        EXPECT_TRUE(r.pixels == received[n].data);
        if (c.screenshot && n == 0)
            SavePanel(received[n].data, r.width, r.height, c.screenshot);
    }
    // Two frames have gone through, and the snapshot still has the number of the first.
    EXPECT_EQ(0, pg.panel->SnapshotFrameNumber());
    EXPECT_EQ(c.system == DvSystem::Pal ? FrameRate25 : DvMetaRateType(pg.panel->SnapshotPacks(), 10),
              pg.panel->RateType());
    // Building a std::string makes this compare the characters and not the two pointers.
    EXPECT_EQ(c.name == std::string("PalCameraPacksAdjusted"), pg.panel->Is16x9());
}

INSTANTIATE_TEST_SUITE_P(Table, DvPanelFrames, testing::ValuesIn(kPanelCases),
                         [](const testing::TestParamInfo<PanelCase>& info) { return std::string(info.param.name); });

TEST(DvMetaTrans, MediaTypes)
{
    CComPtr<IBaseFilter> hold;
    auto* panel = new CDvMetaTrans;
    hold = panel;
    CMediaType meta = DvMetaMediaType();
    EXPECT_EQ(S_OK, panel->CheckInputType(&meta));
    CMediaType dv = dvtest::DvVideoType(true);
    EXPECT_EQ(S_OK, panel->CheckInputType(&dv));
    CMediaType audio = scripted::PcmType(48000, 2, 16);
    EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, panel->CheckInputType(&audio));

    // NTSC input at half height: 360 wide; PAL 384.
    panel->m_panelHeight = 50;
    CMediaType ntsc = dvtest::DvVideoType(false);
    // The input type decides the width, so it is set before the output type is asked for.
    panel->SetMediaType(PINDIR_INPUT, &ntsc);
    CMediaType ntscOut;
    ASSERT_EQ(S_OK, panel->GetMediaType(0, &ntscOut));
    EXPECT_EQ(360, panel->m_panelWidth);
    // The same filter changes from NTSC to PAL and must not keep the 360 of before.
    panel->SetMediaType(PINDIR_INPUT, &dv);
    CMediaType out;   // types are filled fresh, as the pins ask for them
    ASSERT_EQ(S_OK, panel->GetMediaType(0, &out));
    EXPECT_EQ(384, panel->m_panelWidth);
    EXPECT_EQ(S_OK, panel->CheckTransform(&dv, &out));
    EXPECT_EQ(ULONG(384 * 50 * 4), out.GetSampleSize());
    CMediaType rgb24;
    ASSERT_EQ(S_OK, panel->GetMediaType(1, &rgb24));
    EXPECT_EQ(MEDIASUBTYPE_RGB24, *rgb24.Subtype());
    // RGB24 is listed as the second type, yet the transform from DV turns it down.
    EXPECT_EQ(VFW_E_TYPE_NOT_ACCEPTED, panel->CheckTransform(&dv, &rgb24));
    // The end of the list is reported with a success code, so the exact value is compared; an
    // index below zero is an error.
    EXPECT_EQ(VFW_S_NO_MORE_ITEMS, panel->GetMediaType(2, &out));
    EXPECT_EQ(E_INVALIDARG, panel->GetMediaType(-1, &out));
}

TEST(DvMetaTrans, AdjustmentOfNothingIsOff)
{
    CComPtr<IBaseFilter> hold;
    auto* panel = new CDvMetaTrans;
    hold = panel;
    // Switching on with all amounts at zero leaves the adjustment off; a single 1 in the last
    // place is enough to enable it.
    panel->SetDateTimeAdjust(true, 0, 0, 0, 0, 0, 0);
    EXPECT_FALSE(panel->AdjustEnabled());
    panel->SetDateTimeAdjust(true, 0, 0, 0, 0, 0, 1);
    EXPECT_TRUE(panel->AdjustEnabled());
}

// Samples straight into Transform: the frame number from the media time, moved on for a sample
// before the segment start, never for one of no length.
TEST(DvMetaTrans, FrameNumberOfSamplesBeforeTheSegment)
{
    CComPtr<IBaseFilter> hold;
    auto* panel = new CDvMetaTrans;
    hold = panel;
    HRESULT hr = S_OK;
    CComPtr<IMemAllocator> allocator(new CMemAllocator("test", nullptr, &hr));
    // Two buffers, as each call below holds an input and an output at once. Both go back when the
    // call ends, so the next GetBuffer does not wait.
    ALLOCATOR_PROPERTIES want{2, 768 * 100 * 4, 1, 0}, got{};
    ASSERT_EQ(S_OK, allocator->SetProperties(&want, &got));
    ASSERT_EQ(S_OK, allocator->Commit());
    auto transform = [&](REFERENCE_TIME start, REFERENCE_TIME stop, LONGLONG media) {
        CComPtr<IMediaSample> in, out;
        allocator->GetBuffer(&in, nullptr, nullptr, 0);
        allocator->GetBuffer(&out, nullptr, nullptr, 0);
        // The input carries no data, as only its times matter for the frame number.
        in->SetActualDataLength(0);
        in->SetTime(&start, &stop);
        LONGLONG mediaStop = media + 1;
        in->SetMediaTime(&media, &mediaStop);
        EXPECT_EQ(S_OK, panel->Transform(in, out));
        return panel->FrameNumber();
    };
    EXPECT_EQ(7, transform(0, 400000, 7));
    // The sample is 200000 long and starts 400000 early, which is two of its own lengths, and 7
    // becomes 9. The next calls expect 7 again, so the shift does not carry over.
    EXPECT_EQ(9, transform(-400000, -200000, 7));
    EXPECT_EQ(7, transform(-400000, 0, 7));         // ends at the start: DV input needs a quarter of it
    EXPECT_EQ(7, transform(-400000, -400000, 7));   // no length: no share of a frame
    // Only 10000 of its 390000 lie between its end and the start, far less than a quarter.
    EXPECT_EQ(7, transform(-400000, -10000, 7));    // too little of it: DV input
    allocator->Decommit();
}

} // namespace
