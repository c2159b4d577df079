// What the HDV overlay AVI's pictures hold, decoded by ffmpeg: alpha only around the chosen items
// with the opacity of the outline, no custom text in the fixed layout, right-to-left dates, the
// layouts laid over the tape's own frames to look at, a marked range, the display duration, and the
// samples that come out of time order.

#include "HdvBurnTestSupport.h"

#include "core/testsupport/OverlayLook.h"
#include "core/testsupport/PlayerTestSupport.h"
#include "dshow/base/Guids.h"
#include "dshow/testsupport/ScriptedFilters.h"
#include "fixtures/Tools.h"
#include "ui/UiTest.h"

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <cstring>

namespace {

namespace fs = std::filesystem;
using namespace hdvtest;

const fixtures::HdvClip& Tape1080() { return Clip("alpha1080", Plan1080()); }
const fixtures::HdvClip& Tape720() { return Clip("alpha720", Plan720()); }

// Tapes of eight frames, for what one of the first frames shows. The tests that look at the drawn
// pixels write them uncompressed: the lossless compressor's first picture alone costs seconds, and
// the overlay AVI tests judge what it writes.
fixtures::HdvClipPlan Shortened(fixtures::HdvClipPlan plan)
{
    plan.frames = 8;
    return plan;
}
const fixtures::HdvClip& ShortTape1080() { return Clip("alpha1080short", Shortened(Plan1080())); }
const fixtures::HdvClip& ShortTape720() { return Clip("alpha720short", Shortened(Plan720())); }

fs::path OutputOf(const std::string& name)
{
    static const fs::path dir = fixtures::ScratchDir("hdv-overlay-alpha");
    return dir / (name + ".avi");
}

uint32_t Bits(std::initializer_list<HdvItem> items)
{
    uint32_t mask = 0;
    for (HdvItem i : items)
        mask |= 1u << int(i);
    return mask;
}

using testsupport::AlphaPixels;
using testsupport::ReadAlphaPixels;

// Each item's text (at most 12 characters) with its outline or box around it.
std::vector<QRect> ItemBoxes(const CM2TAlphaTrans& a, std::initializer_list<HdvItem> items)
{
    std::vector<QRect> boxes;
    const HdvTextLayout& l = a.Layout();
    const int margin = std::max(3, l.Margin() + 1);
    for (HdvItem item : items) {
        const POINT at = l.Place(OverlayItemOfBit(int(item)));
        boxes.push_back(QRect(at.x - margin, at.y - 3, 12 * l.CellWidth() + 2 * margin, l.CellHeight() + 6));
    }
    return boxes;
}

TEST(HdvOverlayAlphaGraph, AlphaOnlyAroundTheItemsWithTheOutlinesOpacity)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    const auto items = {HdvItemTimecode, HdvItemRecTime, HdvItemRecDate, HdvItemShutter, HdvItemGain,
                        HdvItemWhiteBalance};
    struct Case {
        int transparency, opacity;
        bool box;
        int32_t layout;
    };
    for (const Case c : {Case{0, 255, false, 0}, Case{50, 127, false, 0}, Case{100, 0, false, 0},
                         Case{50, 127, true, 0}, Case{0, 255, false, 2}}) {
        SCOPED_TRACE(std::to_string(c.transparency) + (c.box ? " boxed" : "") + " layout " + std::to_string(c.layout));
        const fs::path out = OutputOf("opacity" + std::to_string(c.transparency));
        std::vector<QRect> allowed;
        OverlayAviJob job;
        job.compressor = "Uncompressed";
        job.setUp = [&](CM2TAviBurnGraph& g) {
            g.m_positionType = c.layout;
            g.m_itemMask = Bits(items);
            g.SetTextLevels(100, 0, c.transparency, c.box);
        };
        job.afterRun = [&](CM2TAviBurnGraph& g) {
            EXPECT_EQ(g.Alpha()->Opacity(), c.opacity);
            allowed = ItemBoxes(*g.Alpha(), items);
        };
        const OverlayAviResult r = RunOverlayAvi(ShortTape1080().path, out, job);
        ASSERT_EQ(r.build, S_OK) << r.error;
        ASSERT_EQ(r.end, EC_COMPLETE);
        const QImage frame = OverlayFrame(out, 3, 1440, 1080);
        ASSERT_FALSE(frame.isNull());
        const AlphaPixels p = ReadAlphaPixels(frame, allowed);
        EXPECT_EQ(p.outside, 0);
        EXPECT_EQ(p.highest, c.opacity);
        if (c.opacity > 0) {
            EXPECT_GT(p.atHighest, 500);
        }
        fs::remove(out);
    }
}

TEST(HdvOverlayAlphaGraph, FixedLayoutNeverDrawsTheCustomText)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    auto run = [](const std::string& name, int32_t layout, bool custom) {
        OverlayAviJob job;
        job.compressor = "Uncompressed";
        job.setUp = [&](CM2TAviBurnGraph& g) {
            g.m_positionType = layout;
            g.m_itemMask = 0x77FF;
            if (custom) {
                g.SetCustomText(true, 0x055A, "Tape @f");
                g.SetDateFormat("%A %d %B %Y");
            }
        };
        const OverlayAviResult r = RunOverlayAvi(ShortTape1080().path, OutputOf(name), job);
        EXPECT_EQ(r.end, EC_COMPLETE) << r.error;
        auto sums = FrameChecksums(OutputOf(name));
        fs::remove(OutputOf(name));
        return sums;
    };
    for (int32_t layout : {1, 2}) {
        SCOPED_TRACE(layout);
        const auto plain = run("plain", layout, false), custom = run("custom", layout, true);
        ASSERT_FALSE(plain.empty());
        EXPECT_EQ(plain, custom);
    }
    // The advanced layout draws it.
    EXPECT_NE(run("plainAdvanced", 0, false), run("customAdvanced", 0, true));
}

TEST(HdvOverlayAlphaGraph, RightToLeftChangesOnlyTheDateAndTime)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    const auto items = {HdvItemTimecode, HdvItemRecTime, HdvItemRecDate, HdvItemGain};
    QImage frames[2];
    std::vector<QRect> dates;
    for (int rtl = 0; rtl < 2; ++rtl) {
        const fs::path out = OutputOf(rtl ? "rtl" : "ltr");
        OverlayAviJob job;
        job.compressor = "Uncompressed";
        job.setUp = [&](CM2TAviBurnGraph& g) {
            g.m_positionType = 0;
            g.m_itemMask = Bits(items);
            g.m_locale = rtl ? 0x040D : 0x0409;
            g.m_localeSet = true;
        };
        job.afterRun = [&](CM2TAviBurnGraph& g) {
            EXPECT_EQ(g.Alpha()->RightToLeft(), rtl == 1);
            dates = ItemBoxes(*g.Alpha(), {HdvItemRecTime, HdvItemRecDate});
        };
        const OverlayAviResult r = RunOverlayAvi(ShortTape1080().path, out, job);
        ASSERT_EQ(r.build, S_OK) << r.error;
        frames[rtl] = OverlayFrame(out, 2, 1440, 1080);
        ASSERT_FALSE(frames[rtl].isNull());
        fs::remove(out);
    }
    int elsewhere = 0;
    for (int y = 0; y < 1080; ++y)
        for (int x = 0; x < 1440; ++x)
            if (frames[0].pixel(x, y) != frames[1].pixel(x, y) &&
                std::none_of(dates.begin(), dates.end(), [&](const QRect& r) { return r.contains(x, y); }))
                ++elsewhere;
    EXPECT_EQ(elsewhere, 0);
}

// A right-to-left date in a custom format longer than its place grows leftwards from the place's
// right edge, as it reads, and leaves the iris's place beside it free.
TEST(HdvOverlayAlphaGraph, ALongRightToLeftDateGrowsLeftwards)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    const fs::path out = OutputOf("rtl-long");
    std::vector<QRect> date, iris;
    int cell = 0;
    OverlayAviJob job;
    job.setUp = [&](CM2TAviBurnGraph& g) {
        g.m_positionType = 0;
        g.m_itemMask = Bits({HdvItemRecDate});
        g.m_locale = 0x040D;
        g.m_localeSet = true;
        g.SetFont("Arial", 45, 1);
        g.SetDateFormat("%A %d %B %Y");
    };
    job.afterRun = [&](CM2TAviBurnGraph& g) {
        date = ItemBoxes(*g.Alpha(), {HdvItemRecDate});
        iris = ItemBoxes(*g.Alpha(), {HdvItemIris});
        cell = g.Alpha()->Layout().CellWidth();
    };
    const OverlayAviResult r = RunOverlayAvi(ShortTape1080().path, out, job);
    ASSERT_EQ(r.build, S_OK) << r.error;
    const QImage frame = OverlayFrame(out, 2, 1440, 1080);
    fs::remove(out);
    ASSERT_FALSE(frame.isNull());
    ASSERT_EQ(date.size(), 1u);
    const AlphaPixels p = ReadAlphaPixels(frame, date);
    EXPECT_GT(p.box.width(), 14 * cell);
    EXPECT_LE(p.box.right(), date[0].right());
    EXPECT_FALSE(p.box.intersects(iris[0]));
}

// Laid over the tape's own frame, shown at 16:9, for the eye.
TEST(HdvOverlayAlphaGraph, LayoutsOverTheTape)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    struct Case {
        const char* name;
        bool is720;
        testsupport::OverlayLook look;
    };
    const Case cases[] = {
        {"1080-fixed90", false, {2, 0x77FF, false, 0, nullptr, nullptr}},
        {"1080-fixed80", false, {1, 0x77FF, false, 0, nullptr, nullptr}},
        {"1080-advanced", false, {0, 0x77FF, false, 0, nullptr, "@F"}},
        {"1080-boxes", false, {0, 0x77FF, true, 0, nullptr, nullptr}},
        {"1080-rtl", false, {0, 0x77FF, false, 0x040D, "%A %d %B %Y", nullptr}},
        {"720-fixed90", true, {2, 0x77FF, false, 0, nullptr, nullptr}},
        {"720-advanced", true, {0, 0x77FF, false, 0, nullptr, "@F"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const fs::path out = OutputOf(std::string("look-") + c.name);
        const fixtures::HdvClip& tape = c.is720 ? ShortTape720() : ShortTape1080();
        OverlayAviJob job;
        job.is720 = c.is720;
        job.compressor = "Uncompressed";
        job.setUp = [&](CM2TAviBurnGraph& g) { testsupport::ApplyOverlayLook(g, c.look); };
        const OverlayAviResult r = RunOverlayAvi(tape.path, out, job);
        ASSERT_EQ(r.build, S_OK) << r.error;
        ASSERT_EQ(r.end, EC_COMPLETE);
        const int w = c.is720 ? 1280 : 1440, h = c.is720 ? 720 : 1080;
        const QImage look = testsupport::Composite(tape.path, out, 5, w, h);
        ASSERT_FALSE(look.isNull());
        const QImage shown = look.scaled(h * 16 / 9, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        EXPECT_TRUE(shown.save(QString::fromStdString(KobuScreenshotPath(std::string("hdv-overlay-") + c.name + ".png"))));
        fs::remove(out);
    }
}

// A GOP's position and its I picture's frame in presentation order.
struct GopFrames {
    int64_t position = 0;
    int key = 0;
};

std::vector<GopFrames> Gops(const fixtures::HdvClip& clip)
{
    std::vector<GopFrames> gops;
    for (const fixtures::HdvPicture& p : clip.pictures) {
        if (p.gopStart)
            gops.push_back({p.position, p.displayIndex});
    }
    return gops;
}

TEST(HdvOverlayAlphaGraph, MarkedRangeIsTheWholeTapesFramesBetweenTheMarks)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    const uint32_t noProgress = 0x77FF & ~Bits({HdvItemFileProgress});
    for (bool is720 : {false, true}) {
        SCOPED_TRACE(is720 ? "720p" : "1080");
        const fixtures::HdvClip& tape = is720 ? Tape720() : Tape1080();
        const auto gops = Gops(tape);
        ASSERT_GE(gops.size(), 3u);
        auto run = [&](const std::string& name, std::function<void(CM2TAviBurnGraph&)> range) {
            const fs::path out = OutputOf(name);
            OverlayAviJob job;
            job.is720 = is720;
            job.compressor = "Uncompressed";
            job.setUp = [&](CM2TAviBurnGraph& g) { g.m_itemMask = noProgress; };
            job.beforeRun = range;
            const OverlayAviResult r = RunOverlayAvi(tape.path, out, job);
            EXPECT_EQ(r.end, EC_COMPLETE) << r.error;
            EXPECT_EQ(r.progress.empty() ? -1 : r.progress.back(), r.duration);
            auto sums = FrameChecksums(out);
            fs::remove(out);
            return sums;
        };
        const auto whole = run("whole", nullptr);
        ASSERT_EQ(int(whole.size()), ProbedFrames(tape.path));
        struct Case {
            const char* name;
            int inGop, inIndex, outGop, outIndex;
            int first, last;   // frames of the whole tape
        };
        // A GOP's frames count from its I picture; the range ends with the I picture at the Out
        // mark and the frames asked after it.
        const int in = gops[1].key;
        const Case cases[] = {
            {"to an I frame", 1, 0, 2, 0, in, gops[2].key},
            {"two frames past an I frame", 1, 0, 2, 2, in, gops[2].key + 2},
            {"in one GOP", 1, 2, 1, 6, in + 2, in + 6},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            const auto part = run(c.name, [&](CM2TAviBurnGraph& g) {
                g.SetRange(gops[size_t(c.inGop)].position, c.inIndex, gops[size_t(c.outGop)].position, c.outIndex);
            });
            const auto at = [&](const std::string& sum) { return std::find(whole.begin(), whole.end(), sum) - whole.begin(); };
            ASSERT_FALSE(part.empty());
            ASSERT_EQ(int(part.size()), c.last - c.first + 1) << at(part.front()) << ".." << at(part.back());
            EXPECT_EQ(part.front(), whole[size_t(c.first)]);
            EXPECT_EQ(part.back(), whole[size_t(c.last)]);
        }
    }
}

TEST(HdvOverlayAlphaGraph, AfterTheDisplayDurationTheFramesAreTransparent)
{
    if (!HaveFfmpeg())
        GTEST_SKIP() << "ffmpeg missing";
    const fs::path out = OutputOf("display");
    OverlayAviJob job;
    job.compressor = "Uncompressed";
    job.setUp = [](CM2TAviBurnGraph& g) {
        g.m_itemMask = 0x77FF;
        g.SetOptions(1, 5, 1);   // five frames
    };
    const OverlayAviResult r = RunOverlayAvi(Tape1080().path, out, job);
    ASSERT_EQ(r.end, EC_COMPLETE);
    const auto sums = FrameChecksums(out);
    ASSERT_GE(sums.size(), 10u);
    EXPECT_GT(ReadAlphaPixels(OverlayFrame(out, 4, 1440, 1080), {QRect(0, 0, 1440, 1080)}).highest, 0);
    const QImage sixth = OverlayFrame(out, 5, 1440, 1080);
    EXPECT_TRUE(std::all_of(sixth.constBits(), sixth.constBits() + sixth.sizeInBytes(), [](uchar b) { return b == 0; }));
    for (size_t i = 5; i < sums.size(); ++i)
        EXPECT_EQ(sums[i], sums[5]) << i;
    fs::remove(out);
}

// A 720p Meta sample as the reader writes it: the header, then the pack payload.
std::vector<BYTE> Sample720(int64_t position, int32_t pictureType)
{
    M2TMetaSample s;
    s.header.streamTime = 90000 + position;
    s.header.position = position;
    s.header.rateCode = 7;
    s.header.pictureType = pictureType;
    const fixtures::Bytes payload = fixtures::Hdv720PackPayload(fixtures::HdvCameraValues{}, true);
    s.header.payloadLength = int32_t(std::min(payload.size(), size_t(kM2TMetaPayloadMax)));
    std::memcpy(s.payload, payload.data(), size_t(s.header.payloadLength));
    const BYTE* b = reinterpret_cast<const BYTE*>(&s);
    return std::vector<BYTE>(b, b + s.Bytes());
}

TEST(HdvAlphaTransGraph, EqualTimesAreDrawnAndEarlierOnesCounted)
{
    using namespace scripted;
    auto* alpha = new CM2TAlphaTrans;
    CComPtr<IBaseFilter> alphaRef(alpha);
    alpha->Set720(true, 48128);
    alpha->SetFrameSize(320, 180);
    alpha->SetDisplayItems(0x77FF, false);
    constexpr REFERENCE_TIME d = 166833;
    const std::vector<Sample> script = {
        Timed(Sample720(0, 1), 0, d),
        Timed(Sample720(48128, 3), d, 2 * d),
        Timed(Sample720(96256, 3), d, 2 * d),          // the same time: drawn
        Timed(Sample720(144384, 3), d / 2, d),         // earlier: counted, not drawn
        Timed(Sample720(192512, 3), 2 * d, 3 * d),
    };
    CMediaType meta;
    meta.SetType(&MEDIATYPE_Stream);
    meta.SetSubtype(&MEDIASUBTYPE_None);
    HRESULT hr = S_OK;
    auto* source = new ScriptSource(&hr, meta, script, 2, 512);
    CComPtr<IBaseFilter> sourceRef(source);
    auto* sink = new CaptureRenderer(&hr);
    CComPtr<IBaseFilter> sinkRef(sink);
    Graph graph;
    graph.Add(source, "Source");
    graph.Add(alpha, "M2T Alpha");
    graph.Add(sink, "Sink");
    ASSERT_EQ(graph.Connect(source->Output(), PinOf(alpha, PINDIR_INPUT)), S_OK);
    ASSERT_EQ(graph.Connect(PinOf(alpha, PINDIR_OUTPUT), sink->Input()), S_OK);
    EXPECT_EQ(graph.RunToEnd(), EC_COMPLETE);
    const auto frames = sink->Samples();
    ASSERT_EQ(frames.size(), 4u);
    EXPECT_EQ(frames[2].start, d);
    EXPECT_EQ(alpha->GetLostFrames(), 1);
    // 720p progress: the last drawn sample's position in the reader's chunks.
    EXPECT_EQ(alpha->GetProgressFrame(), 4);
    // Something is drawn on each frame.
    for (const auto& f : frames)
        EXPECT_TRUE(std::any_of(f.data.begin(), f.data.end(), [](BYTE b) { return b != 0; }));
}

} // namespace
