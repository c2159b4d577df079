// The "Burn-in::Output" options page in a property sheet driven through the test hook.

#include "options/OptBurnOutput.h"
#include "options/tests/PageSheetRun.h"

#include "core/base/ProcessHelpers.h"
#include "resources/OptBurnOutputIds.h"

#include "com/ObjBase.h"
#include "dshow/base/DShow.h"

using namespace pagetest;

namespace {

// Runs the burn output page in a real sheet under a chosen Windows version, with or without a
// registered encoder, and checks the types offered, the group of controls shown, the refusals at
// OK and the values stored. The version record and the class registration are global to the
// process, so the fixture sets a known state before each of its tests and puts it back afterwards.
// Both have to be in place before the sheet opens, because the page decides what to offer while it
// is being filled. Members set on the page beforehand reach the controls on opening and come back
// from them at OK.
constexpr CLSID kMpeg2Encoder{0x5F5AFF4A, 0x2F7F, 0x4279, {0x88, 0xC2, 0xCD, 0x88, 0xEB, 0x39, 0xD1, 0x44}};

// Gives its tests Windows 6.1 without an encoder as the starting point. That version is neither
// before Vista nor as late as 10, so the refusal of AVI resizing and the removal of the MPG types
// by version appear only where a test changes the major number.
class OptBurnOutputUi : public testing::Test {
protected:
    void SetUp() override
    {
        // The copy has to be taken before the next two lines overwrite the global record.
        m_saved = WindowsVersion;
        WindowsVersion.major = 6;
        WindowsVersion.minor = 1;
        // A computer without the MPEG-2 encoder unless a test installs one.
        KobuUnregisterClass(kMpeg2Encoder);
        KobuUiPump();
        KobuClearUiTestRecords();
    }
    void TearDown() override
    {
        WindowsVersion = m_saved;
        KobuUnregisterClass(kMpeg2Encoder);
    }
    // Registers a class that hands out a Null Renderer, so creating the encoder succeeds on a
    // computer that has none. The requested interface and the result code pass straight through;
    // nothing is ever encoded.
    static void InstallEncoder()
    {
        KobuRegisterClass(kMpeg2Encoder, "Microsoft MPEG-2 Video Encoder", [](IUnknown*, REFIID riid, void** ppv) {
            return CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, riid, ppv);
        });
    }
    WindowsVersionRecord m_saved;
};

// Collects the entries in list order, because the tests check them by position.
std::vector<std::string> TypeList(CWnd& page)
{
    auto* list = static_cast<CComboBox*>(page.GetDlgItem(IDC_BOUT_TYPE));
    std::vector<std::string> items;
    for (int i = 0; i < list->GetCount(); ++i) {
        CString s;
        list->GetLBText(i, s);
        items.emplace_back(s.GetString());
    }
    return items;
}

// IsWindowVisible also requires the parents to be visible, so this is true only while the page
// itself is showing.
bool Visible(CWnd& page, UINT id) { return ::IsWindowVisible(page.GetDlgItem(static_cast<int>(id))->m_hWnd) != FALSE; }

// Finds the entry by its item data, since its position depends on which types are listed.
// SetCurSel does not notify the parent, so the change is sent by hand. If the type is not in the
// list, the selection stays as it was and the notification still goes out.
void ChooseType(CWnd& page, int32_t type)
{
    auto* list = static_cast<CComboBox*>(page.GetDlgItem(IDC_BOUT_TYPE));
    for (int i = 0; i < list->GetCount(); ++i)
        if (static_cast<int32_t>(list->GetItemData(i)) == type)
            list->SetCurSel(i);
    page.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_BOUT_TYPE, CBN_SELCHANGE),
                     reinterpret_cast<LPARAM>(list->m_hWnd));
}

// Setting the position by code raises no scroll message, so one is sent. It carries no position,
// which means the page has to ask the slider for it.
void MoveSlider(CWnd& page, UINT id, int pos)
{
    auto* slider = static_cast<CSliderCtrl*>(page.GetDlgItem(static_cast<int>(id)));
    slider->SetPos(pos);
    page.SendMessage(WM_HSCROLL, MAKEWPARAM(SB_ENDSCROLL, 0), reinterpret_cast<LPARAM>(slider->m_hWnd));
}

} // namespace

TEST(OptBurnOutputTexts, RatesAndPlayingTime)
{
    // The argument is in tenths of a megabit per second. A rate of 9.3 Mbps times 60 / 8 is 69.75
    // MB per minute, shown as 69.7; 24.0 Mbps gives exactly 180.0.
    EXPECT_EQ(Mp4BitrateText(93), "SD: 1.7 Mbps (12.7 MB/min)\r\nHD: 9.3 Mbps (69.7 MB/min)");
    EXPECT_EQ(Mp4BitrateText(240), "SD: 4.4 Mbps (33.0 MB/min)\r\nHD: 24.0 Mbps (180.0 MB/min)");
    // The time does not fall in plain proportion to the rate: 488 minutes at 1.0 Mbps divided by
    // 9.3 would be about 52, yet 63 is expected.
    EXPECT_EQ(DvdPlayingTimeText(93), "(approx 63 mins for DVD SL)");
    EXPECT_EQ(DvdPlayingTimeText(94), "(approx 62 mins for DVD SL)");
    EXPECT_EQ(DvdPlayingTimeText(10), "(approx 488 mins for DVD SL)");
}

TEST(OptBurnOutputSetters, CineformQualityIsClampedAndNeverOpenedPageKeepsValues)
{
    // This test does not use the fixture, so it saves and restores the version record itself.
    const WindowsVersionRecord saved = WindowsVersion;
    WindowsVersion.major = 5;
    COptBurnOutput page;
    // Quality is held within 1 to 5: 0 becomes 1 and 9 becomes 5.
    page.SetMp4CineformQuality(0);
    page.SetAviCineformQuality(9);
    EXPECT_EQ(page.m_mp4CineformQuality, 1);
    EXPECT_EQ(page.m_aviCineformQuality, 5);
    page.m_aviResize = true;
    page.m_aviWidth = 1000;
    bool resize = true;
    int w = 0, h = 0;
    page.GetAviResize(&resize, &w, &h);
    // With major version 5 the getter reports no resizing although the member is true. The
    // dimensions are still delivered, with 480 as the height nobody set.
    EXPECT_FALSE(resize);
    EXPECT_EQ(w, 1000);
    EXPECT_EQ(h, 480);
    WindowsVersion = saved;
}

TEST_F(OptBurnOutputUi, TypeListOffersMpgOnlyWithTheEncoderBeforeWindows10)
{
    struct Case {
        const char* name;
        uint32_t major;
        bool encoder;
        size_t count;
    };
    // The two MPG entries need both conditions, an encoder and a version below 10, so either one
    // failing leaves six entries.
    const Case cases[] = {{"windows 7 with encoder", 6, true, 8}, {"windows 7 without", 6, false, 6},
                          {"windows 10 with encoder", 10, true, 6}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WindowsVersion.major = c.major;
        // The else branch matters: the first case's registration would otherwise still be there
        // for the second.
        if (c.encoder)
            InstallEncoder();
        else
            KobuUnregisterClass(kMpeg2Encoder);
        COptBurnOutput page;
        RunSheet({&page}, [&](CPropertySheet& sheet) {
            const auto items = TypeList(page);
            ASSERT_EQ(items.size(), c.count);
            EXPECT_EQ(items[0], "MP4 file with AVC/H.264 video (recommended)");
            // The MPG entries follow the first six, so these positions hold in the short list as
            // well as in the long one.
            EXPECT_EQ(items[5], "WMV file with Windows Media Video 8");
            if (c.count == 8) {
                EXPECT_EQ(items[7], "MPG file with MPEG-2 video (DVD specs)");
            }
            PressOk(sheet);
        });
    }
}

TEST_F(OptBurnOutputUi, ValuesRoundTripAndOneGroupIsShown)
{
    // Without the encoder the MPG types chosen further down would not be in the list.
    InstallEncoder();
    COptBurnOutput page;
    page.m_outputType = BurnOutWmv;
    page.m_wmvQuality = 20;
    page.m_wmvAudio = true;
    page.m_wmvWidth = 640;
    page.m_h264Rate = 120;
    page.m_aviCineformQuality = 4;
    page.m_aviTransparent = true;
    page.SetCompressorName("Some Codec");
    RunSheet({&page}, [&](CPropertySheet& sheet) {
        EXPECT_TRUE(Visible(page, IDC_BOUT_WMV_GROUP));
        EXPECT_FALSE(Visible(page, IDC_BOUT_H264_GROUP));
        EXPECT_FALSE(Visible(page, IDC_BOUT_AVI_COMPRESSOR));
        EXPECT_EQ(Text(page, IDC_BOUT_WMV_QUALITY_TEXT), "20");
        EXPECT_EQ(Text(page, IDC_BOUT_WMV_WIDTH), "640");
        EXPECT_TRUE(Enabled(page, IDC_BOUT_WMV_PCM));
        Screenshot(sheet, "options-burn-output-wmv.png");
        // Switching the audio off also disables the PCM box that depends on it.
        Click(page, IDC_BOUT_WMV_AUDIO);
        EXPECT_FALSE(Enabled(page, IDC_BOUT_WMV_PCM));
        // Typed while the WMV group is showing and checked after the sheet has closed on another
        // type: a hidden group's values are stored too.
        page.SetDlgItemText(IDC_BOUT_WMV_HEIGHT, "576");

        ChooseType(page, BurnOutMp4H264);
        EXPECT_TRUE(Visible(page, IDC_BOUT_H264_GROUP));
        EXPECT_FALSE(Visible(page, IDC_BOUT_WMV_GROUP));
        EXPECT_EQ(Text(page, IDC_BOUT_H264_RATE_TEXT), "12.0");
        // The slider counts in tenths, so 240 is shown as 24.0.
        MoveSlider(page, IDC_BOUT_H264_RATE, 240);
        EXPECT_EQ(Text(page, IDC_BOUT_H264_RATE_TEXT), "24.0");
        EXPECT_EQ(Text(page, IDC_BOUT_H264_BITRATE_TEXT), Mp4BitrateText(240));
        Screenshot(sheet, "options-burn-output-h264.png");

        ChooseType(page, BurnOutMpgDvd);
        MoveSlider(page, IDC_BOUT_DVD_RATE, 94);
        EXPECT_EQ(Text(page, IDC_BOUT_DVD_RATE_TEXT), "9.4 Mbps");
        EXPECT_EQ(Text(page, IDC_BOUT_DVD_TIME_TEXT), "(approx 62 mins for DVD SL)");
        Screenshot(sheet, "options-burn-output-mpg-dvd.png");
        // These types are only brought up for their screenshots; their group has no text checks
        // here.
        for (auto [type, name] : {std::pair{BurnOutMpg, "mpg"}, std::pair{BurnOutMp4Mpeg2, "mp4-mpeg2"},
                                  std::pair{BurnOutMp4Cineform, "mp4-cineform"}}) {
            ChooseType(page, type);
            Screenshot(sheet, std::string("options-burn-output-") + name + ".png");
        }

        ChooseType(page, BurnOutAvi);
        EXPECT_EQ(Text(page, IDC_BOUT_AVI_COMPRESSOR), "Some Codec");
        EXPECT_TRUE(Enabled(page, IDC_BOUT_AVI_CROP));
        Screenshot(sheet, "options-burn-output-avi.png");
        ChooseType(page, BurnOutAviCineform);
        Screenshot(sheet, "options-burn-output-avi-cineform.png");
        PressOk(sheet);
    });
    // The type chosen last is the one stored, while the settings made under the earlier types are
    // kept beside it.
    EXPECT_EQ(page.m_outputType, BurnOutAviCineform);
    EXPECT_EQ(page.m_wmvQuality, 20);
    EXPECT_FALSE(page.m_wmvAudio);
    EXPECT_EQ(page.m_wmvWidth, 640);
    EXPECT_EQ(page.m_wmvHeight, 576);
    EXPECT_EQ(page.m_h264Rate, 240);
    EXPECT_EQ(page.m_dvdRate, 94);
    EXPECT_EQ(page.m_aviCineformQuality, 4);
    EXPECT_TRUE(page.m_aviTransparent);
    EXPECT_STREQ(page.m_compressorName.GetString(), "Some Codec");
}

TEST_F(OptBurnOutputUi, MissingEncoderTurnsStoredMpgIntoH264)
{
    COptBurnOutput page;
    page.m_outputType = BurnOutMpg;
    RunSheet({&page}, [&](CPropertySheet& sheet) {
        // The message appears while the page is being opened, so it is already recorded when this
        // action starts.
        const auto boxes = KobuRecordedMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].caption, "MPG output type is not available on this computer");
        EXPECT_EQ(boxes[0].helpId, 1012u);
        EXPECT_TRUE(Visible(page, IDC_BOUT_H264_GROUP));
        PressOk(sheet);
    });
    // The replacement is not just for display: OK stores it over the MPG type.
    EXPECT_EQ(page.m_outputType, BurnOutMp4H264);
}

TEST_F(OptBurnOutputUi, OnlyTheShownDimensionsAreChecked)
{
    struct Case {
        const char* name;
        int32_t type;
        UINT edit;
        const char* text;
        const char* message;   // empty: accepted
    };
    // Each row puts one bad value into a page that is otherwise left at its defaults. 1924 breaks
    // both rules of its field, being over 1920 and no multiple of 16, and the range message is the
    // one expected, so the range is checked first. In the last row 1000 is no multiple of 16, but
    // its group is hidden and OK accepts it.
    const Case cases[] = {
        {"wmv too wide", BurnOutWmv, IDC_BOUT_WMV_WIDTH, "2000", "WMV Resize width must be in the range 100 to 1920"},
        {"wmv odd", BurnOutWmv, IDC_BOUT_WMV_WIDTH, "722", "WMV Resize width must be an exact multiple of 4"},
        {"wmv empty height", BurnOutWmv, IDC_BOUT_WMV_HEIGHT, "", "WMV Resize height must be in the range 100 to 1080"},
        {"h264 low height", BurnOutMp4H264, IDC_BOUT_H264_HEIGHT, "100",
         "MP4 AVC/H.264 Resize height must be in the range 128 to 1080"},
        {"mp4 mpeg-2 low height", BurnOutMp4Mpeg2, IDC_BOUT_MP4M2_HEIGHT, "120",
         "MP4 MPEG-2 Resize height must be in the range 128 to 1080"},
        {"avi cineform width", BurnOutAviCineform, IDC_BOUT_AVICF_WIDTH, "1000",
         "AVI Cineform Resize width must be an exact multiple of 16"},
        {"mp4 cineform width", BurnOutMp4Cineform, IDC_BOUT_MP4CF_WIDTH, "1924",
         "MP4 Cineform Resize width must be in the range 128 to 1920"},
        {"avi height", BurnOutAvi, IDC_BOUT_AVI_HEIGHT, "99", "AVI Resize height must be in the range 100 to 1080"},
        {"hidden group not checked", BurnOutWmv, IDC_BOUT_AVICF_WIDTH, "1000", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        COptBurnOutput page;
        page.m_outputType = c.type;
        KobuClearUiTestRecords();
        const INT_PTR result = RunSheet({&page}, [&](CPropertySheet& sheet) {
            page.SetDlgItemText(static_cast<int>(c.edit), c.text);
            if (*c.message == 0) {
                PressOk(sheet);
                return;
            }
            EXPECT_EQ(RefusalOnOk(sheet, page), c.message);
            // After a refusal the focus must be in the field at fault.
            EXPECT_TRUE(FocusIn(page, c.edit));
            // 640 suits each field in the table: it is 16 times 40 and lies within both the width
            // and the height ranges. The same sheet can therefore be closed with OK.
            page.SetDlgItemText(static_cast<int>(c.edit), "640");
            PressOk(sheet);
        });
        EXPECT_EQ(result, IDOK);
        if (*c.message == 0) {
            EXPECT_TRUE(KobuRecordedMessageBoxes().empty());
        }
    }
}

TEST_F(OptBurnOutputUi, StoredValuesOutOfRangeAreClampedWhenFilled)
{
    COptBurnOutput page;
    page.m_outputType = BurnOutWmv;
    // 1000 is within the range but off the step of 16, so it is lowered to 62 * 16 = 992. The
    // other values lie outside their ranges and go to the nearer end, for example a rate of 900 to
    // 400.
    page.m_aviCineformWidth = 1000;
    page.m_wmvWidth = 5000;
    page.m_h264Height = 100;
    page.m_mpgRate = 900;
    page.m_mp4CineformQuality = 0;
    KobuClearUiTestRecords();
    RunSheet({&page}, [&](CPropertySheet& sheet) {
        EXPECT_EQ(Text(page, IDC_BOUT_WMV_WIDTH), "1920");
        ChooseType(page, BurnOutAviCineform);
        // The value is already corrected when it is shown, before OK is pressed.
        EXPECT_EQ(Text(page, IDC_BOUT_AVICF_WIDTH), "992");
        PressOk(sheet);
    });
    // Stored values are corrected without a message, whereas the same 1000 typed into the visible
    // field is refused.
    EXPECT_TRUE(KobuRecordedMessageBoxes().empty());
    EXPECT_EQ(page.m_aviCineformWidth, 992);
    EXPECT_EQ(page.m_wmvWidth, 1920);
    EXPECT_EQ(page.m_h264Height, 128);
    EXPECT_EQ(page.m_mpgRate, 400);
    EXPECT_EQ(page.m_mp4CineformQuality, 1);
}

TEST_F(OptBurnOutputUi, SpinsStepToMultiplesOfFour)
{
    COptBurnOutput page;
    page.m_outputType = BurnOutWmv;
    page.m_wmvWidth = 720;
    RunSheet({&page}, [&](CPropertySheet& sheet) {
        auto* spin = static_cast<CSpinButtonCtrl*>(page.GetDlgItem(IDC_BOUT_WMV_WIDTH_SPIN));
        // Plays the part of the up-down control: it announces a step, lets the page change iDelta
        // during the call, and returns the position that the control would then move to.
        const auto step = [&](int pos, int delta) {
            NMUPDOWN n{};
            n.hdr.hwndFrom = spin->m_hWnd;
            n.hdr.idFrom = IDC_BOUT_WMV_WIDTH_SPIN;
            n.hdr.code = UDN_DELTAPOS;
            n.iPos = pos;
            n.iDelta = delta;
            page.SendMessage(WM_NOTIFY, IDC_BOUT_WMV_WIDTH_SPIN, reinterpret_cast<LPARAM>(&n));
            return pos + n.iDelta;
        };
        EXPECT_EQ(step(720, 1), 724);
        EXPECT_EQ(step(720, -1), 716);
        // From a value off the grid the step goes to the next multiple of 4 in its direction, so
        // the change is 2 here and not 4.
        EXPECT_EQ(step(722, 1), 724);
        EXPECT_EQ(step(722, -1), 720);
        PressOk(sheet);
    });
}

TEST_F(OptBurnOutputUi, ResizeRefusedBeforeVistaAndWithoutResizer)
{
    // Vista is major version 6, so 5 stands for a system before it.
    WindowsVersion.major = 5;
    COptBurnOutput page;
    page.m_outputType = BurnOutAvi;
    RunSheet({&page}, [&](CPropertySheet& sheet) {
        KobuQueueMessageBoxAnswer(IDOK);
        Click(page, IDC_BOUT_AVI_RESIZE);
        // The click ticks the box first; the page has to take the tick away again along with its
        // message.
        EXPECT_FALSE(Checked(page, IDC_BOUT_AVI_RESIZE));
        const auto boxes = KobuRecordedMessageBoxes();
        ASSERT_FALSE(boxes.empty());
        EXPECT_EQ(boxes.back().caption, "Resizing AVI not available on this version of Windows");
        PressOk(sheet);
    });
    EXPECT_FALSE(page.m_aviResize);
}

// Each dimension's two messages, shown for the output type that holds the dimension.
TEST_F(OptBurnOutputUi, EachDimensionRefusesValuesOutOfRangeAndOffItsStep)
{
    // Without the encoder the two MPG rows would open on the H.264 type and their fields would be
    // hidden.
    InstallEncoder();
    struct Case {
        int32_t type;
        UINT edit;
        const char* outOfRange;
        const char* rangeMessage;
        const char* offStep;
        const char* stepMessage;
    };
    // The values off the step lie inside their ranges, so only the step rule can refuse them. For
    // the Cineform widths that value is 132, which is a multiple of 4 but not of 16. Text that is
    // no number, or no text, gets the range message.
    const Case cases[] = {
        {BurnOutWmv, IDC_BOUT_WMV_WIDTH, "99", "WMV Resize width must be in the range 100 to 1920", "102",
         "WMV Resize width must be an exact multiple of 4"},
        {BurnOutWmv, IDC_BOUT_WMV_HEIGHT, "1081", "WMV Resize height must be in the range 100 to 1080", "102",
         "WMV Resize height must be an exact multiple of 4"},
        {BurnOutAvi, IDC_BOUT_AVI_WIDTH, "1921", "AVI Resize width must be in the range 100 to 1920", "102",
         "AVI Resize width must be an exact multiple of 4"},
        {BurnOutAvi, IDC_BOUT_AVI_HEIGHT, "99", "AVI Resize height must be in the range 100 to 1080", "102",
         "AVI Resize height must be an exact multiple of 4"},
        {BurnOutMpg, IDC_BOUT_MPG_WIDTH, "99", "MPG Resize width must be in the range 100 to 1920", "102",
         "MPG Resize width must be an exact multiple of 4"},
        {BurnOutMpg, IDC_BOUT_MPG_HEIGHT, "x", "MPG Resize height must be in the range 100 to 1080", "102",
         "MPG Resize height must be an exact multiple of 4"},
        {BurnOutMp4H264, IDC_BOUT_H264_WIDTH, "127", "MP4 AVC/H.264 Resize width must be in the range 128 to 1920", "130",
         "MP4 AVC/H.264 Resize width must be an exact multiple of 4"},
        {BurnOutMp4H264, IDC_BOUT_H264_HEIGHT, "127", "MP4 AVC/H.264 Resize height must be in the range 128 to 1080", "130",
         "MP4 AVC/H.264 Resize height must be an exact multiple of 4"},
        {BurnOutMp4Mpeg2, IDC_BOUT_MP4M2_WIDTH, "1924", "MP4 MPEG-2 Resize width must be in the range 128 to 1920", "130",
         "MP4 MPEG-2 Resize width must be an exact multiple of 4"},
        {BurnOutMp4Mpeg2, IDC_BOUT_MP4M2_HEIGHT, "127", "MP4 MPEG-2 Resize height must be in the range 128 to 1080", "130",
         "MP4 MPEG-2 Resize height must be an exact multiple of 4"},
        {BurnOutMp4Cineform, IDC_BOUT_MP4CF_WIDTH, "127", "MP4 Cineform Resize width must be in the range 128 to 1920", "132",
         "MP4 Cineform Resize width must be an exact multiple of 16"},
        {BurnOutMp4Cineform, IDC_BOUT_MP4CF_HEIGHT, "99", "MP4 Cineform Resize height must be in the range 100 to 1080", "102",
         "MP4 Cineform Resize height must be an exact multiple of 4"},
        {BurnOutAviCineform, IDC_BOUT_AVICF_WIDTH, "127", "AVI Cineform Resize width must be in the range 128 to 1920", "132",
         "AVI Cineform Resize width must be an exact multiple of 16"},
        {BurnOutAviCineform, IDC_BOUT_AVICF_HEIGHT, "", "AVI Cineform Resize height must be in the range 100 to 1080", "102",
         "AVI Cineform Resize height must be an exact multiple of 4"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rangeMessage);
        COptBurnOutput page;
        page.m_outputType = c.type;
        const INT_PTR result = RunSheet({&page}, [&](CPropertySheet& sheet) {
            // Both bad values are tried in the same sheet, which works because a refused OK leaves
            // it open.
            for (auto [text, message] : {std::pair{c.outOfRange, c.rangeMessage}, std::pair{c.offStep, c.stepMessage}}) {
                page.SetDlgItemText(static_cast<int>(c.edit), text);
                EXPECT_EQ(RefusalOnOk(sheet, page), message);
                EXPECT_TRUE(FocusIn(page, c.edit));
            }
            // 480 is 16 times 30 and inside the ranges of both widths and heights, so it ends any
            // row.
            page.SetDlgItemText(static_cast<int>(c.edit), "480");
            // Removes the two expected refusals, so that the check after the sheet sees only what
            // the final OK raised.
            KobuClearRecordedMessageBoxes();
            PressOk(sheet);
        });
        EXPECT_EQ(result, IDOK);
        EXPECT_TRUE(KobuRecordedMessageBoxes().empty());
    }
}
