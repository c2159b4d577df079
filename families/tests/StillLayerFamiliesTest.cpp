// The still layer each family's description makes for the still-image commands: DV has none (its
// own overlay draws its stills), every other family's draws the frame its own player keeps and
// refuses another family's, leaving the picture as it was. The layers take the burn-in options'
// text formats under one name, each family mapping them onto its own texts.

#include "avchd/AVCLayerTrans.h"
#include "avchd/AvcStillFrame.h"
#include "com/ComPtr.h"
#include "core/base/VideoFileType.h"
#include "core/graph/StillLayerGraph.h"
#include "families/FamilyTable.h"
#include "hdv/HdvStillFrame.h"
#include "mp4/MP4LayerTrans.h"
#include "mp4/Mp4StillFrame.h"
#include "mpegps/PSLayerTrans.h"
#include "mpegps/PsStillFrame.h"
#include "win32/WinError.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

// A 24-bit row of 320 pixels takes 960 bytes, already a multiple of four, so kW * kH * 3 = 230400
// bytes hold the picture with no row padding.
constexpr int32_t kW = 320, kH = 240;

std::unique_ptr<CStillFrame> HdvFrame()
{
    auto f = std::make_unique<HdvStillFrame>();
    f->date = {2007, 5, 0, 12, 10, 30, 0, 0};
    return f;
}

std::unique_ptr<CStillFrame> AvcFrame()
{
    auto f = std::make_unique<AvcStillFrame>();
    f->date = {2024, 3, 0, 2, 9, 15, 0, 0};
    // 30000 / 1001 is about 29.97 frames a second, a rate no whole number can give.
    f->rateNum = 30000;
    f->rateDen = 1001;
    f->videoHeight = kH;
    return f;
}

std::unique_ptr<CStillFrame> PsFrame()
{
    auto f = std::make_unique<PsStillFrame>();
    f->date = {2010, 8, 0, 21, 17, 5, 0, 0};
    return f;
}

std::unique_ptr<CStillFrame> Mp4Frame()
{
    auto f = std::make_unique<Mp4StillFrame>();
    f->date = {2021, 6, 0, 15, 8, 0, 0, 0};
    f->frameDuration = 333667;
    return f;
}

// The frames come from functions, so each draw gets a new one. Both pointers are null together,
// and ownFrame alone decides whether the row is drawn.
struct Row {
    int32_t type;
    std::unique_ptr<CStillFrame> (*ownFrame)();    // null: the family has no still layer
    std::unique_ptr<CStillFrame> (*otherFrame)();
};

// The two HDV types share a layer but are offered different foreign frames, so HDV's refusal is
// tried against more than one other family.
const Row kRows[] = {
    {VideoFileDvAvi1, nullptr, nullptr},   {VideoFileDvAvi2, nullptr, nullptr},
    {VideoFileRawDv, nullptr, nullptr},    {VideoFileHdv1080, HdvFrame, Mp4Frame},
    {VideoFileHdv720, HdvFrame, AvcFrame}, {VideoFileAvchd, AvcFrame, PsFrame},
    {VideoFileMpeg2Ps, PsFrame, HdvFrame}, {VideoFileMp4, Mp4Frame, HdvFrame},
};

// Calls createStillLayer without checking it, so the family must have one. A null layer is passed
// back for the caller to assert on.
std::unique_ptr<CStillLayerGraph> CustomTextLayer(const FamilyDescription& family)
{
    std::unique_ptr<CStillLayerGraph> layer = family.createStillLayer();
    if (layer) {
        layer->m_layoutMode = 0;   // the user's positions: the custom text is drawn
        // With no item switched on, the custom text is what has to change the picture, whatever
        // data the frame carries.
        layer->m_itemMask = 0;
        layer->SetTextLevels(100, 0, 0, false);
        // Packed as CHdvBurnInItems takes it, X in the high byte and Y in the low one, 0x0A0A is
        // position 10, 10.
        layer->SetCustomText(true, 0x0A0A, "KOBU");
    }
    return layer;
}

} // namespace

TEST(StillLayerFamilies, EachLayerDrawsItsOwnPlayersFrameAndRefusesAnothers)
{
    for (const Row& r : kRows) {
        SCOPED_TRACE(r.type);
        const FamilyDescription* family = FindFamily(r.type);
        ASSERT_NE(family, nullptr);
        // Checks both ways: a DV type must have no layer and the other types must have one. It
        // also guards the call through the pointer in CustomTextLayer.
        ASSERT_EQ(family->createStillLayer != nullptr, r.ownFrame != nullptr);
        if (!r.ownFrame)
            continue;
        // One flat value everywhere, so any drawn pixel of another colour shows up when the whole
        // buffers are compared.
        const std::vector<BYTE> grey(size_t(kW) * kH * 3, 0x40);

        std::vector<BYTE> drawn = grey;
        std::unique_ptr<CStillLayerGraph> layer = CustomTextLayer(*family);
        ASSERT_NE(layer, nullptr);
        // The temporary frame lives until the end of the full expression, so the reference
        // DrawFrame gets is valid for the whole call.
        EXPECT_EQ(layer->DrawFrame("/clips/still.dat", *r.ownFrame(), drawn.data(), kW, kH, 24, 0), S_OK);
        EXPECT_NE(drawn, grey);

        std::vector<BYTE> refused = grey;
        // A new layer, so that the error text checked below can come only from the refused draw
        // and not from the earlier one.
        layer = CustomTextLayer(*family);
        EXPECT_EQ(layer->DrawFrame("/clips/still.dat", *r.otherFrame(), refused.data(), kW, kH, 24, 0), E_FAIL);
        EXPECT_FALSE(layer->LastError().empty());
        // The buffer must match byte for byte: a layer that drew first and refused afterwards
        // would fail here.
        EXPECT_EQ(refused, grey);
    }
}

TEST(StillLayerFamilies, TheTextFormatsReachEachFamilysTexts)
{
    const LayerTextFormats formats{3, 70, true, 1, true, true};
    auto* avc = new CAVCLayerTrans();
    // The CComPtr's reference keeps the filter alive and releases it at the end of the test. The
    // raw pointer stays for the class's own methods and must not be deleted.
    CComPtr<IBaseFilter> holdAvc(avc);
    avc->SetTextFormats(formats);
    const AvcTextSettings& a = avc->TextSettings();
    EXPECT_EQ(a.dateOrder, 3);
    EXPECT_TRUE(a.twelveHour);
    EXPECT_EQ(a.dropNotation, 1);
    EXPECT_TRUE(a.decimalDegrees);
    EXPECT_TRUE(a.imperialUnits);

    auto* ps = new CPSLayerTrans();
    CComPtr<IBaseFilter> holdPs(ps);
    ps->SetTextFormats(formats);
    const PsTextSettings& p = ps->TextSettings();
    EXPECT_EQ(p.dateOrder, 3);
    EXPECT_TRUE(p.twelveHour);
    // PS keeps its drop notation with the texts and not in the settings, so it is read from there.
    EXPECT_EQ(ps->Texts().dropNotation, 1);
    EXPECT_TRUE(p.decimalDegrees);
    EXPECT_TRUE(p.imperialUnits);

    auto* mp4 = new CMP4LayerTrans();
    CComPtr<IBaseFilter> holdMp4(mp4);
    mp4->SetTextFormats(formats);
    const Mp4TextSettings& m = mp4->TextSettings();
    EXPECT_EQ(m.dateOrder, 3);
    EXPECT_TRUE(m.twelveHour);
    EXPECT_EQ(m.dropNotation, 1);
    EXPECT_TRUE(m.decimalDegrees);
    EXPECT_TRUE(m.imperialUnits);
}
