// The decoder selection dialogs: the search of each kind, the list, the choice, Properties, the
// special first entries, the boxes of a diagnostic search, aborting decoders, cancelling and help.

#include "decoders/DecoderSelectDialog.h"

#include "FakeDecoders.h"
#include "SearchDialogRun.h"
#include "codecs/CodecIds.h"
#include "com/ComPtr.h"
#include "core/base/ProcessHelpers.h"
#include "core/codecs/MakerCodecInterfaces.h"
#include "core/codecs/MFTAudioDecoderFilter.h"
#include "dshow/base/Streams.h"
#include "resources/ResourceIds.h"
#include "ui/Prsht.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

using fakedec::Behaviour;
using fakedec::Creation;
using fakedec::Output;
using fakedec::Registration;
using fakedec::TestClsid;
using searchtest::BoxRecorder;
using searchtest::Command;
using searchtest::Items;
using searchtest::RunSearchDialog;
using searchtest::Select;
using searchtest::WindowText;

namespace {

// The maker's QuickSync decoder as the tests want it: absent, or reporting an implementation.
class FakeQuickSync : public CBaseFilter, public IQuickSyncInfo {
public:
    // The fake reports CLSID_QsvAvcDecoder as its own class id whatever class the factory was
    // asked for, so the id of a listed entry cannot be checked through this object; the tests
    // compare with the kind's own table entry instead.
    explicit FakeQuickSync(DWORD code) : CBaseFilter("quicksync", nullptr, &m_lock, CLSID_QsvAvcDecoder), m_code(code)
    {
    }
    // Both bases bring in their own IUnknown. The macro gives the class one QueryInterface, AddRef
    // and Release that go to the owner, which for this object without an outer one means its
    // NonDelegatingQueryInterface below.
    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override
    {
        // The base filter does not know this interface, so it has to be answered here before the
        // call is passed on. The cast picks the IQuickSyncInfo part of the object, and
        // GetInterface adds the reference that the caller must release.
        if (riid == IID_IQuickSyncInfo)
            return GetInterface(static_cast<IQuickSyncInfo*>(this), ppv);
        return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
    }
    // Without pins the fake cannot be connected to a test source. A QuickSync entry that appears
    // in the list therefore got there through GetImplementation and not through a connection test.
    int GetPinCount() override { return 0; }
    CBasePin* GetPin(int) override { return nullptr; }
    HRESULT GetImplementation(DWORD* code) override
    {
        *code = m_code;
        return S_OK;
    }

private:
    CCritSec m_lock;
    DWORD m_code;
};

// Read by FakeMakerCodec at each call, so a test sets it before it runs the dialog. It is signed
// so that -1 stays apart from the codes a filter can report; zero and above are handed to the fake
// as its implementation code. SetUp puts it back to -1.
int g_quickSyncCode = -1;   // -1: the maker's library cannot make it

// Stands in for the dialog's factory hook and ignores the class id, so every kind gets the same
// fake. On success the caller owns one reference: the base classes start an object at a count of
// zero, and the AddRef here raises it to one.
HRESULT FakeMakerCodec(REFCLSID, IBaseFilter** filter)
{
    // On this path the output pointer is not written, so a caller may rely on the result code
    // alone.
    if (g_quickSyncCode < 0)
        return E_FAIL;
    *filter = new FakeQuickSync(DWORD(g_quickSyncCode));
    (*filter)->AddRef();
    return S_OK;
}

// Each test starts with the Windows version read afresh, no recorded UI activity, and a maker
// library that cannot create QuickSync. Both the version and the factory hook are global, which is
// why TearDown puts them back for the tests that follow.
class DecoderSelectUi : public testing::Test {
protected:
    void SetUp() override
    {
        QueryWindowsVersion();
        // Pumping comes before the clearing, so whatever the pump itself records is dropped too
        // and does not count towards the coming test.
        KobuUiPump();
        KobuClearUiTestRecords();
        // The hook is a static member shared by every dialog. The old value has to be saved before
        // the fake is installed, or TearDown would have nothing to restore.
        m_previousMaker = DecoderSelectDialog::s_createMakerCodec;
        DecoderSelectDialog::s_createMakerCodec = FakeMakerCodec;
        g_quickSyncCode = -1;
    }
    void TearDown() override
    {
        DecoderSelectDialog::s_createMakerCodec = m_previousMaker;
        // Reads the version again because a test may have overwritten WindowsVersion, as the AC-3
        // test does with 6.2 and 0.3.
        QueryWindowsVersion();
    }

    DecoderSelectDialog::MakerCodecFactory m_previousMaker = nullptr;
};

// One expected row of the list. The class id is held by address and the name as a literal, so both
// must outlive the table; the global ids and string literals used below do.
struct Listed {
    const CLSID* clsid;
    const char* name;
};

// What the dialog of one kind must show, and the input type that a fake decoder has to accept to
// be tested for it. The file field goes into the screenshot name, and listed is in the expected
// order of the rows.
struct KindCase {
    DecoderStreamKind kind;
    const char* file;
    const char* caption;
    const char* note;
    const GUID* major;
    const GUID* subtype;
    std::vector<Listed> listed;
};

const std::vector<KindCase>& KindCases()
{
    // Built on the first call and kept for the whole run, so the references handed out stay valid.
    // The order matters: the Shift search test takes the AVC entry as KindCases()[2].
    static const std::vector<KindCase> cases = {
        {DecoderStreamKind::Aac, "aac", "Select AAC Audio Decoder",
         "This will be used to decode the audio of some MP4/MOV files. Please note that these are third-party codecs "
         "which may not be fully compatible with AAC audio.",
         &MEDIATYPE_Audio, &MEDIASUBTYPE_RAW_AAC1,
         {{&CLSID_KobuAacAudioDecoder, "KOBU AAC Audio Decoder"},
          {&CLSID_DtvDvdAudioDecoder, "Microsoft DTV-DVD Audio Decoder"}}},
        {DecoderStreamKind::Ac3, "ac3", "Select AC-3 Audio Decoder",
         "This will be used to decode the audio of most AVCHD and MPEG-2 Program Stream files. Please note that these "
         "are third-party codecs which may not be fully compatible with AVCHD audio.",
         &MEDIATYPE_Audio, &MEDIASUBTYPE_DOLBY_AC3,
         {{&CLSID_MFTAudioDecoderFilter, "Microsoft AC-3 Audio Decoder"},
          {&CLSID_KobuAc3AudioDecoder, "KOBU AC-3 Audio Decoder"}}},
        {DecoderStreamKind::Avc, "avc", "Select AVC/H.264 Video Decoder",
         "This will be used to decode the video of AVCHD files and some MP4/MOV files. Please note that these are "
         "third-party codecs which may not be fully compatible with all resolutions.",
         &MEDIATYPE_Video, &MEDIASUBTYPE_H264,
         {{&CLSID_KobuH264VideoDecoder, "KOBU H.264 Video Decoder"},
          {&CLSID_DtvDvdVideoDecoder, "Microsoft DTV-DVD Video Decoder"}}},
        {DecoderStreamKind::Hevc, "hevc", "Select HEVC/H.265 Video Decoder",
         "This will be used to decode the video of some MP4/MOV files. Please note that these are third-party codecs "
         "which may not be fully compatible with all resolutions.",
         &MEDIATYPE_Video, &MEDIASUBTYPE_HVC1, {{&CLSID_KobuHevcVideoDecoder, "KOBU HEVC Video Decoder"}}},
        {DecoderStreamKind::Mpeg4, "mpeg4", "Select MPEG-4 Part 2 Video Decoder",
         "This will be used to decode the video of some MP4/MOV files. Please note that these are third-party codecs "
         "which may not be fully compatible with MPEG-4 Part 2 video.",
         &MEDIATYPE_Video, &MEDIASUBTYPE_MP4V,
         {{&CLSID_KobuMpeg4VideoDecoder, "KOBU MPEG-4 Video Decoder"}, {&CLSID_Mpeg4sDecoder, "Mpeg4s Decoder DMO"}}},
        {DecoderStreamKind::Mpeg2, "mpeg2", "Select MPEG-2 Video Decoder",
         "This will be used to decode the video of HDV and MPEG-2 Program Stream files. Please note that these are "
         "third-party codecs which may not be fully compatible with all resolutions.",
         &MEDIATYPE_Video, &MEDIASUBTYPE_MPEG2_VIDEO,
         {{&CLSID_KobuMpeg2VideoDecoder, "KOBU MPEG-2 Video Decoder"},
          {&CLSID_DtvDvdVideoDecoder, "Microsoft DTV-DVD Video Decoder"}}},
    };
    return cases;
}

// The names in row order, for a direct comparison with the rows of the dialog's list.
std::vector<std::string> Names(const KindCase& c)
{
    std::vector<std::string> names;
    for (const Listed& l : c.listed)
        names.emplace_back(l.name);
    return names;
}

// A decoder that takes the kind's stream but proposes a picture or sound the system cannot use.
Behaviour WrongOutput(const KindCase& c)
{
    // Input types are copied from the case, so the connection from the test source can succeed and
    // the decoder fails on what it offers afterwards: float samples for audio, RGB24 for video.
    // The RGB24 picture has the full 1080 lines, which leaves the subtype as the difference from
    // Good.
    Behaviour b;
    b.major = c.major;
    b.subtype = c.subtype;
    if (*c.major == MEDIATYPE_Audio)
        b.outputs = {{&MEDIASUBTYPE_IEEE_FLOAT, &FORMAT_WaveFormatEx}};
    else
        b.outputs = {{&MEDIASUBTYPE_RGB24, &FORMAT_VideoInfo2, 1080}};
    return b;
}

// A video decoder that passes the test: it takes the given type and offers NV12. The height is
// that of the offered picture, so the MPEG-4 tests pass 720 to match their 1280 x 720 test stream,
// while the other kinds use the default.
Behaviour Good(const GUID* major, const GUID* subtype, LONG height = 1080)
{
    Behaviour b;
    b.major = major;
    b.subtype = subtype;
    b.outputs = {{&MEDIASUBTYPE_NV12, &FORMAT_VideoInfo2, height}};
    return b;
}

std::vector<std::string> Texts(const std::vector<KobuMessageBox>& boxes)
{
    std::vector<std::string> texts;
    for (const KobuMessageBox& b : boxes)
        texts.push_back(b.text);
    return texts;
}

} // namespace

TEST_F(DecoderSelectUi, EachKindListsTestsAndHandsOutTheChoice)
{
    for (const KindCase& c : KindCases()) {
        SCOPED_TRACE(c.caption);
        // Registered before the installed decoders in merit, and rejected for its output.
        Registration wrong(TestClsid(10), "Wrong Output Test Decoder", WrongOutput(c), MERIT_PREFERRED + 1);
        // Created before the dialog, so it outlives it and also catches a box that is raised while
        // the dialog is ending.
        BoxRecorder boxes;
        DecoderSelectDialog dialog(c.kind, nullptr);
        // The current choice is the second entry where there is one.
        const size_t current = c.listed.size() > 1 ? 1 : 0;
        dialog.m_currentClsid = *c.listed[current].clsid;
        // Picks the other row where there are two: size 2 with current 1 gives 2 - 1 - 1 = 0. With
        // the single HEVC row it is 1 - 1 - 0 = 0, the same row again. For the five kinds with two
        // rows the test thus proves that OK hands out a changed choice.
        const size_t chosen = c.listed.size() - 1 - current;
        // The callback runs when the search has ended and the list is filled. It has to close the
        // dialog itself, since RunSearchDialog returns the dialog's result.
        const INT_PTR result = RunSearchDialog(dialog, [&] {
            EXPECT_EQ(WindowText(dialog.m_hWnd), c.caption);
            EXPECT_EQ(WindowText(::GetDlgItem(dialog.m_hWnd, IDC_CODEC_NOTE)), c.note);
            EXPECT_EQ(Items(dialog.m_list), Names(c));
            EXPECT_EQ(dialog.m_list.GetCurSel(), static_cast<int>(current));
            EXPECT_TRUE(dialog.m_list.IsWindowEnabled());
            EXPECT_TRUE(dialog.m_ok.IsWindowEnabled());
            // Neither the installed decoders nor the special entries have property pages.
            EXPECT_FALSE(dialog.m_properties.IsWindowEnabled());
            // "Properties" stands level with the closed list.
            CRect list, button;
            dialog.m_list.GetWindowRect(&list);
            dialog.m_properties.GetWindowRect(&button);
            EXPECT_EQ(button.top, list.top);
            EXPECT_EQ(button.Height(), list.Height());
            EXPECT_TRUE(KobuSaveWindowScreenshot(dialog.m_hWnd,
                                                 KobuScreenshotPath(std::string("decoder-select-") + c.file + ".png")));
            // Passes the control id along with the row, so that the dialog is told of the change
            // as it would be by a user's click.
            Select(dialog, dialog.m_list, static_cast<int>(chosen), IDC_CODEC_LIST);
            Command(dialog, IDOK);
        });
        EXPECT_EQ(result, IDOK);
        EXPECT_EQ(dialog.m_currentClsid, *c.listed[chosen].clsid);
        EXPECT_STREQ(dialog.m_currentName.GetString(), c.listed[chosen].name);
        // The streamed part is evaluated only when the check fails, and then there is at least one
        // box, so front() is not called on an empty list.
        EXPECT_TRUE(boxes.Boxes().empty()) << Texts(boxes.Boxes()).front();
    }
}

TEST_F(DecoderSelectUi, ShiftSearchAsksAndReportsEveryStep)
{
    // In merit order: the KOBU decoder, then these four, then the DTV-DVD decoder.
    Registration wrong(TestClsid(11), "Wrong Output Test Decoder", WrongOutput(KindCases()[2]), MERIT_NORMAL + 4);
    // The refused decoder behaves well in every respect, with the right input and an NV12 output.
    // What gets it turned down is this class id alone, so the value must stay as it is.
    const CLSID rejected{0x25AD5720, 0x4DE0, 0x4CF8, {0x95, 0x2A, 0x2A, 0xEF, 0x53, 0xAC, 0x43, 0x21}};
    Registration refused(rejected, "Refused Test Decoder", Good(&MEDIATYPE_Video, &MEDIASUBTYPE_H264), MERIT_NORMAL + 3);
    Registration skipped(TestClsid(12), "Skipped Test Decoder", Good(&MEDIATYPE_Video, &MEDIASUBTYPE_H264),
                         MERIT_NORMAL + 2);
    Registration broken(TestClsid(13), "Broken Test Decoder", Good(&MEDIATYPE_Video, &MEDIASUBTYPE_H264),
                        MERIT_NORMAL + 1);
    // Throws while it is being created. The dialog must turn that into an ordinary failed step,
    // reported below as a bind failure with 0x80004005, the value of E_FAIL.
    broken.behaviour().creation = Creation::Throw;
    // Answers No for one decoder. Zero leaves the answer to the recorder, and the reports expected
    // below show that the other prompts then count as Yes.
    BoxRecorder boxes([](const KobuMessageBox& box) {
        return box.text == "Test this decoder ?\n\nSkipped Test Decoder" ? IDNO : 0;
    });
    CAVCDecoderSelect dialog;
    // Set directly in place of a held Shift key. It must be set before the dialog runs, because
    // the prompts come up during the search.
    dialog.m_showTestReport = 1;
    RunSearchDialog(dialog, [&] {
        EXPECT_EQ(Items(dialog.m_list),
                  (std::vector<std::string>{"KOBU H.264 Video Decoder", "Microsoft DTV-DVD Video Decoder"}));
        Command(dialog, IDCANCEL);
    });
    // Six decoders give eleven boxes: a prompt for each, followed by a report for all but the
    // skipped one. The refused decoder is still asked about first, so the rejection by class id
    // comes after the prompt.
    const std::vector<std::string> expected = {
        "Test this decoder ?\n\nKOBU H.264 Video Decoder",
        "Decoder:\tKOBU H.264 Video Decoder\r\nStatus:\tOK",
        "Test this decoder ?\n\nWrong Output Test Decoder",
        "Decoder:\tWrong Output Test Decoder\r\nStatus:\tFailed\r\nReason:\tWrong output Media Type",
        "Test this decoder ?\n\nRefused Test Decoder",
        "Decoder:\tRefused Test Decoder\r\nStatus:\tFailed\r\nReason:\tRejected",
        "Test this decoder ?\n\nSkipped Test Decoder",
        "Test this decoder ?\n\nBroken Test Decoder",
        "Decoder:\tBroken Test Decoder\r\nStatus:\tFailed\r\nReason:\tBind 0x80004005",
        "Test this decoder ?\n\nMicrosoft DTV-DVD Video Decoder",
        "Decoder:\tMicrosoft DTV-DVD Video Decoder\r\nStatus:\tOK",
    };
    const auto recorded = boxes.Boxes();
    EXPECT_EQ(Texts(recorded), expected);
    for (const KobuMessageBox& box : recorded) {
        EXPECT_EQ(box.owner, nullptr);
        // Searching backwards from position 0 can match only at the very start, so this is a
        // prefix test that tells prompts from reports.
        if (box.text.rfind("Test this", 0) == 0) {
            EXPECT_EQ(box.caption, "Codec test results");
            EXPECT_EQ(box.style, MB_YESNO | MB_ICONQUESTION);
        } else {
            EXPECT_EQ(box.caption, "Codec test results");
            EXPECT_EQ(box.style, MB_OK | MB_ICONINFORMATION);
        }
    }
    // A rejected decoder is never connected.
    EXPECT_EQ(refused.behaviour().connects, 0);
}

TEST_F(DecoderSelectUi, AacPromptIsCaptionedCodecFound)
{
    BoxRecorder boxes;
    CAACDecoderSelect dialog;
    dialog.m_showTestReport = 1;
    RunSearchDialog(dialog, [&] { Command(dialog, IDCANCEL); });
    const auto recorded = boxes.Boxes();
    // Two AAC decoders with a prompt and a report each make four boxes. The assertion also guards
    // the indexing that follows.
    ASSERT_EQ(recorded.size(), 4u);
    EXPECT_EQ(recorded[0].text, "Test this decoder ?\n\nKOBU AAC Audio Decoder");
    // The AAC prompt has a caption of its own, where the AVC prompts share the caption of the
    // reports; the report caption is the same for both kinds.
    EXPECT_EQ(recorded[0].caption, "Codec Found");
    EXPECT_EQ(recorded[1].caption, "Codec test results");
}

TEST_F(DecoderSelectUi, DecodersThatAbortOrFaultAreSkippedAndAbortsWarnedOnce)
{
    const Behaviour hevc = Good(&MEDIATYPE_Video, &MEDIASUBTYPE_HVC1);
    {
        // These registrations live in an inner block, because the class id of the faulting decoder
        // is registered again further down and the aborting ones must be gone by then.
        Registration abort1(TestClsid(20), "Aborting Test Decoder 1", hevc, MERIT_NORMAL + 3);
        Registration abort2(TestClsid(21), "Aborting Test Decoder 2", hevc, MERIT_NORMAL + 2);
        Registration fault(TestClsid(22), "Faulting Test Decoder", hevc, MERIT_NORMAL + 1);
        abort1.behaviour().creation = Creation::Abort;
        abort2.behaviour().creation = Creation::Abort;
        fault.behaviour().creation = Creation::Fault;
        BoxRecorder boxes;
        CHEVCDecoderSelect dialog;
        RunSearchDialog(dialog, [&] {
            EXPECT_EQ(Items(dialog.m_list), std::vector<std::string>{"KOBU HEVC Video Decoder"});
            // Two of the three bad decoders abort. The faulting one is left out of the list as
            // well but does not count here.
            EXPECT_EQ(dialog.m_abortFaultCount, 2u);
            Command(dialog, IDCANCEL);
        });
        const auto recorded = boxes.Boxes();
        // One warning covers both aborts. The assertion stops the test before it would index an
        // empty list.
        ASSERT_EQ(recorded.size(), 1u);
        EXPECT_EQ(recorded[0].caption, "Abort fault occurred");
        EXPECT_EQ(recorded[0].style & MB_ICONMASK, MB_ICONEXCLAMATION);
        // Unlike the prompts and reports of a diagnostic search, which have no owner, this box
        // belongs to a window.
        EXPECT_NE(recorded[0].owner, nullptr);
        EXPECT_EQ(recorded[0].text.rfind("Warning: One or more third-party decoders that were found", 0), 0u);
    }
    // A fault alone is skipped without a warning.
    Registration fault(TestClsid(22), "Faulting Test Decoder", hevc, MERIT_NORMAL + 1);
    fault.behaviour().creation = Creation::Fault;
    BoxRecorder boxes;
    CHEVCDecoderSelect dialog;
    RunSearchDialog(dialog, [&] {
        EXPECT_EQ(Items(dialog.m_list), std::vector<std::string>{"KOBU HEVC Video Decoder"});
        Command(dialog, IDCANCEL);
    });
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(DecoderSelectUi, DecoderRegisteredTwiceIsListedTwiceAndTheLaterChosen)
{
    // Both registrations share a class id and a display name, so the last argument, the instance
    // name, is what keeps them as two separate entries. The merits place "twice-a" above
    // "twice-b".
    Registration first(TestClsid(30), "Twice Test Decoder", Good(&MEDIATYPE_Video, &MEDIASUBTYPE_MP4V, 720),
                       MERIT_NORMAL + 2, "twice-a");
    Registration second(TestClsid(30), "Twice Test Decoder", Good(&MEDIATYPE_Video, &MEDIASUBTYPE_MP4V, 720),
                        MERIT_NORMAL + 1, "twice-b");
    CMPEG4DecoderSelect dialog;
    dialog.m_currentClsid = TestClsid(30);
    RunSearchDialog(dialog, [&] {
        EXPECT_EQ(Items(dialog.m_list), (std::vector<std::string>{"KOBU MPEG-4 Video Decoder", "Twice Test Decoder",
                                                                  "Twice Test Decoder", "Mpeg4s Decoder DMO"}));
        // Rows 1 and 2 both carry the current class id. The later match wins, so the selection is
        // 2 and not 1.
        EXPECT_EQ(dialog.m_list.GetCurSel(), 2);
        Command(dialog, IDCANCEL);
    });
    // A choice that is not listed selects the first entry, which OK then hands out.
    CMPEG4DecoderSelect other;
    // No decoder is registered in this test under this id, so the search ends without a match for
    // the current choice.
    other.m_currentClsid = TestClsid(99);
    EXPECT_EQ(RunSearchDialog(other, [&] {
                  EXPECT_EQ(other.m_list.GetCurSel(), 0);
                  Command(other, IDOK);
              }),
              IDOK);
    EXPECT_EQ(other.m_currentClsid, CLSID_KobuMpeg4VideoDecoder);
}

TEST_F(DecoderSelectUi, DmoEntryIsListedUnderItsOwnClassIdAndCreatedDirectly)
{
    // This platform keeps no DMO wrapper: an entry named "@device:dmo:{class id}{category}" binds
    // straight to a filter of its own class id, which is listed, tested and created like any other.
    const CLSID dmoCategory{0x4A69B442, 0x28BE, 0x4991, {0x96, 0x9C, 0xB5, 0x00, 0xAD, 0xF5, 0xD8, 0xA8}};
    // The name is the fixed prefix followed directly by two class ids in text form, the decoder's
    // own and then the category, with no separator between them.
    const std::string instance = "@device:dmo:" + KobuGuidText(TestClsid(31)) + KobuGuidText(dmoCategory);
    Registration dmo(TestClsid(31), "Dmo Test Decoder", Good(&MEDIATYPE_Video, &MEDIASUBTYPE_HVC1), MERIT_NORMAL + 1,
                     instance.c_str());
    // Gives the decoder property pages, which is why the Properties button is expected to be
    // enabled once this row is selected.
    dmo.behaviour().pages = true;
    BoxRecorder boxes;
    CHEVCDecoderSelect dialog;
    dialog.m_showTestReport = 1;
    dialog.m_currentClsid = TestClsid(31);
    EXPECT_EQ(RunSearchDialog(dialog, [&] {
                  EXPECT_EQ(Items(dialog.m_list),
                            (std::vector<std::string>{"KOBU HEVC Video Decoder", "Dmo Test Decoder"}));
                  EXPECT_EQ(dialog.m_list.GetCurSel(), 1);
                  EXPECT_TRUE(dialog.m_properties.IsWindowEnabled());
                  Command(dialog, IDOK);
              }),
              IDOK);
    EXPECT_EQ(dialog.m_currentClsid, TestClsid(31));
    EXPECT_STREQ(dialog.m_currentName.GetString(), "Dmo Test Decoder");
    // The KOBU decoder is tested in the same run and leaves its own boxes, so the report is
    // searched for among all texts and not expected at a fixed position.
    const auto texts = Texts(boxes.Boxes());
    EXPECT_NE(std::find(texts.begin(), texts.end(), "Decoder:\tDmo Test Decoder\r\nStatus:\tOK"), texts.end());
}

TEST_F(DecoderSelectUi, QuickSyncGoesFirstWhenItHasAnImplementation)
{
    // A null suffix means that no QuickSync entry is expected. That holds both when the filter
    // cannot be made (-1) and when it reports code 0. Code 0x102 must be taken as hardware just
    // like 2, so the dialog may not simply compare the whole code with 2.
    struct Case {
        int code;
        const char* suffix;
        bool hardware;
    };
    for (DecoderStreamKind kind : {DecoderStreamKind::Avc, DecoderStreamKind::Mpeg2}) {
        const DecoderKindInfo& info = DecoderKindOf(kind);
        for (const Case& c : {Case{-1, nullptr, false}, Case{0, nullptr, false}, Case{1, " (software)", false},
                              Case{2, " (hardware)", true}, Case{0x102, " (hardware)", true}}) {
            SCOPED_TRACE(c.code);
            g_quickSyncCode = c.code;
            BoxRecorder boxes;
            DecoderSelectDialog dialog(kind, nullptr);
            // Kept from inside the callback, because the owner of the warning is compared after
            // the dialog has closed, when its own handle can no longer be relied on.
            HWND window = nullptr;
            const INT_PTR result = RunSearchDialog(dialog, [&] {
                window = dialog.m_hWnd;
                const auto items = Items(dialog.m_list);
                // Keeps the checks below from reading the first row of an empty list. A failed
                // assertion here leaves the callback, not the whole test.
                ASSERT_FALSE(items.empty());
                EXPECT_EQ(dialog.m_firstIsQuickSync, c.suffix ? 1 : 0);
                EXPECT_EQ(dialog.m_quickSyncHardware, c.hardware ? 1 : 0);
                if (c.suffix) {
                    // The suffix belongs to the row text alone: after OK the handed-out name is
                    // checked below against the plain name without it.
                    EXPECT_EQ(items[0], std::string(info.quickSyncName) + c.suffix);
                    EXPECT_FALSE(dialog.m_properties.IsWindowEnabled());
                } else {
                    EXPECT_EQ(items[0].rfind("KOBU", 0), 0u);
                }
                Command(dialog, IDOK);
            });
            EXPECT_EQ(result, IDOK);
            const auto recorded = boxes.Boxes();
            if (c.suffix) {
                EXPECT_EQ(dialog.m_currentClsid, *info.quickSyncClsid);
                EXPECT_STREQ(dialog.m_currentName.GetString(), info.quickSyncName);
            }
            // Only a software implementation leads to a box. For code 1 the user is warned after
            // OK, while 2 and 0x102, and the runs without a QuickSync entry, must stay silent.
            if (c.suffix && !c.hardware) {
                // The warning with its Help button, and the choice stands.
                ASSERT_EQ(recorded.size(), 1u);
                EXPECT_EQ(recorded[0].caption, "Hardware Acceleration not available");
                EXPECT_EQ(recorded[0].text, CheckQuickSyncCpu());
                EXPECT_EQ(recorded[0].style, MB_OK | MB_ICONWARNING | MB_HELP);
                EXPECT_EQ(recorded[0].helpId, 1016u);
                EXPECT_EQ(recorded[0].owner, window);
                EXPECT_NE(recorded[0].callback, nullptr);
            } else {
                EXPECT_TRUE(recorded.empty());
            }
        }
    }
}

TEST_F(DecoderSelectUi, PlatformAc3DecoderGoesFirstFrom63On)
{
    CAC3DecoderSelect dialog;
    EXPECT_EQ(RunSearchDialog(dialog, [&] {
                  // Depends on the version that SetUp read being 6.3 or later. No current choice
                  // is set here, so the first row is selected by default.
                  EXPECT_EQ(dialog.m_firstIsBuiltIn, 1);
                  EXPECT_EQ(dialog.m_list.GetCurSel(), 0);
                  EXPECT_FALSE(dialog.m_properties.IsWindowEnabled());
                  Command(dialog, IDOK);
              }),
              IDOK);
    EXPECT_EQ(dialog.m_currentClsid, CLSID_MFTAudioDecoderFilter);
    EXPECT_STREQ(dialog.m_currentName.GetString(), "Microsoft AC-3 Audio Decoder");

    // Version 6.2 has no such entry; an unread version counts as older.
    for (uint32_t minor : {2u, 3u}) {
        // The first pass gives 6.2. The second gives 0.3, where major 0 stands for a version that
        // was not read; its minor of 3 shows that the minor number alone must not bring the entry
        // in.
        WindowsVersion.major = minor == 2 ? 6 : 0;
        WindowsVersion.minor = minor;
        CAC3DecoderSelect older;
        RunSearchDialog(older, [&] {
            EXPECT_EQ(older.m_firstIsBuiltIn, 0);
            EXPECT_EQ(Items(older.m_list), std::vector<std::string>{"KOBU AC-3 Audio Decoder"});
            Command(older, IDCANCEL);
        });
    }
}

TEST_F(DecoderSelectUi, PropertiesRetestRemovesADecoderItsChangesSpoiled)
{
    // Starts with 720 lines, so it passes the first search and is listed. The property pages then
    // change that height, which is what the two retests react to.
    Registration paged(TestClsid(40), "Paged Test Decoder", Good(&MEDIATYPE_Video, &MEDIASUBTYPE_MP4V, 720),
                       MERIT_NORMAL + 1);
    paged.behaviour().pages = true;
    // Needed before Properties is pressed: the frame can show the edit field that the callbacks
    // look for only if the page classes are registered.
    testpage::RegisterTestPages();
    BoxRecorder boxes;
    CMPEG4DecoderSelect dialog;
    dialog.m_currentClsid = CLSID_KobuMpeg4VideoDecoder;
    RunSearchDialog(dialog, [&] {
        // The steps below address rows by number, so a wrong list ends the callback here.
        ASSERT_EQ(Items(dialog.m_list), (std::vector<std::string>{"KOBU MPEG-4 Video Decoder", "Paged Test Decoder",
                                                                  "Mpeg4s Decoder DMO"}));
        EXPECT_FALSE(dialog.m_properties.IsWindowEnabled());
        Select(dialog, dialog.m_list, 1, IDC_CODEC_LIST);
        EXPECT_TRUE(dialog.m_properties.IsWindowEnabled());

        // Pages that keep the decoder suitable: it stays.
        KobuOnNextModal([](HWND frame) {
            HWND edit = nullptr;
            // Looks through all descendants of the frame. The edit field sits on a property page,
            // which is itself a child window, and GetDlgItem on the frame would search direct
            // children only.
            EnumChildWindows(
                frame,
                [](HWND child, LPARAM found) {
                    if (GetDlgCtrlID(child) == int(testpage::kValueEditId))
                        *reinterpret_cast<HWND*>(found) = child;
                    // Returning TRUE carries the enumeration on after a match, so the result is
                    // the last window with this id.
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&edit));
            ASSERT_NE(edit, nullptr);
            // The page takes the number as the decoder's output height. After OK the same value is
            // read back from the registration's first output.
            SetWindowText(edit, "1080");
            KobuSaveWindowScreenshot(frame, KobuScreenshotPath("decoder-select-properties.png"));
            searchtest::Command(*CWnd::FromHandle(frame), IDOK);
        });
        // The call returns once the modal property frame has closed, so the callback that fills it
        // in and closes it has to be set up beforehand. The dialog tests the decoder again before
        // the command is done, and the row count can be checked straight after.
        Command(dialog, IDC_CODEC_PROPERTIES);
        EXPECT_EQ(dialog.m_list.GetCount(), 3);
        EXPECT_EQ(paged.behaviour().outputs[0].height, 1080);

        // Pages that make it deliver 480 lines: it goes, with the box, and the next entry is selected.
        KobuOnNextModal([](HWND frame) {
            // The search for the field is repeated because the second Properties command opens a
            // new frame with new windows.
            HWND edit = nullptr;
            EnumChildWindows(
                frame,
                [](HWND child, LPARAM found) {
                    if (GetDlgCtrlID(child) == int(testpage::kValueEditId))
                        *reinterpret_cast<HWND*>(found) = child;
                    return TRUE;
                },
                reinterpret_cast<LPARAM>(&edit));
            ASSERT_NE(edit, nullptr);
            // The stream has 720 lines, so an output of 480 no longer fits it. The 1080 of the
            // first round was accepted.
            SetWindowText(edit, "480");
            searchtest::Command(*CWnd::FromHandle(frame), IDOK);
        });
        Command(dialog, IDC_CODEC_PROPERTIES);
        EXPECT_EQ(Items(dialog.m_list),
                  (std::vector<std::string>{"KOBU MPEG-4 Video Decoder", "Mpeg4s Decoder DMO"}));
        // The class ids must shrink together with the rows, since a row number is what leads to
        // the id that OK hands out. A leftover id would shift the choice by one.
        EXPECT_EQ(dialog.m_candidateClsids.size(), 2u);
        // The index stays at 1, but the row there is now the Mpeg4s decoder that moved up.
        EXPECT_EQ(dialog.m_list.GetCurSel(), 1);
        // The opener's choice is untouched until OK.
        EXPECT_EQ(dialog.m_currentClsid, CLSID_KobuMpeg4VideoDecoder);

        // A decoder without pages, asked all the same.
        Command(dialog, IDC_CODEC_PROPERTIES);
        Command(dialog, IDCANCEL);
    });
    const auto recorded = boxes.Boxes();
    // One box for the removal and one for the decoder without pages. The first Properties round,
    // which kept its decoder, must not add any.
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0].caption, "Decoder removed from list");
    EXPECT_EQ(recorded[0].text, DecoderKindOf(DecoderStreamKind::Mpeg4).removalText);
    EXPECT_EQ(recorded[0].style & MB_ICONMASK, MB_ICONWARNING);
    EXPECT_EQ(recorded[1].text, "Decoder does not have a properties dialog box");
    EXPECT_EQ(recorded[1].caption, "No properties dialog");
}

TEST_F(DecoderSelectUi, OkWaitsAndCancelEndsOnlyWhenTheSearchHasEnded)
{
    BoxRecorder boxes;
    CAVCDecoderSelect dialog;
    // Starts as false, so the test also fails if the callback that runs during the search is never
    // called.
    bool openAfterCancel = false;
    // Takes two callbacks: the first runs when the search has ended, the second while it is still
    // going on. In this test the second one acts first.
    const INT_PTR result = RunSearchDialog(
        dialog,
        [&] {
            // The completion ended the dialog without listing anything.
            EXPECT_EQ(dialog.m_list.GetCount(), 0);
            EXPECT_EQ(dialog.m_workerThread, nullptr);
        },
        [&] {
            EXPECT_FALSE(dialog.m_ok.IsWindowEnabled());
            EXPECT_FALSE(dialog.m_list.IsWindowEnabled());
            // The waiting text is itself a row of the disabled list. It must be gone at the end,
            // when the first callback expects a count of 0.
            EXPECT_EQ(Items(dialog.m_list), std::vector<std::string>{"Searching, please wait ..."});
            Command(dialog, IDOK);   // Enter while searching
            Command(dialog, IDCANCEL);
            // Cancel during the search merely asks the worker to stop. The window has to stay up
            // until the worker has ended, since the worker still uses the dialog.
            openAfterCancel = ::IsWindowVisible(dialog.m_hWnd) && dialog.m_stopRequested;
        });
    EXPECT_TRUE(openAfterCancel);
    EXPECT_EQ(result, IDCANCEL);
    // The Enter pressed during the search must not have handed anything out, so the choice is
    // still empty.
    EXPECT_EQ(dialog.m_currentClsid, GUID_NULL);
    EXPECT_TRUE(boxes.Boxes().empty());
}

TEST_F(DecoderSelectUi, SearchThatFindsNothingSaysSoAndEnds)
{
    // Hides every decoder that the platform would list for the kind, so HEVC needs one id and
    // MPEG-4 two. The help field tells whether the error box carries a Help button, which the two
    // kinds differ in.
    struct Case {
        DecoderStreamKind kind;
        std::vector<const CLSID*> hide;
        bool help;
    };
    const Case cases[] = {
        {DecoderStreamKind::Hevc, {&CLSID_KobuHevcVideoDecoder}, true},
        {DecoderStreamKind::Mpeg4, {&CLSID_KobuMpeg4VideoDecoder, &CLSID_Mpeg4sDecoder}, false},
    };
    for (const Case& c : cases) {
        // The hiding objects are kept for the whole pass of the loop, so they cover the complete
        // run of the dialog.
        std::vector<std::unique_ptr<searchtest::HiddenFilter>> hidden;
        for (const CLSID* clsid : c.hide)
            hidden.push_back(std::make_unique<searchtest::HiddenFilter>(&CLSID_LegacyAmFilterCategory, *clsid));
        BoxRecorder boxes;
        DecoderSelectDialog dialog(c.kind, nullptr);
        HWND window = nullptr;
        // There is no callback for the end of the search, because the dialog closes by itself when
        // nothing is found. The window handle therefore has to be taken while the search is still
        // running.
        EXPECT_EQ(RunSearchDialog(dialog, {}, [&] { window = dialog.m_hWnd; }), IDCANCEL);
        const auto recorded = boxes.Boxes();
        ASSERT_EQ(recorded.size(), 1u);
        EXPECT_EQ(recorded[0].text, DecoderKindOf(c.kind).noDecoderText);
        EXPECT_EQ(recorded[0].caption, "No decoders found");
        EXPECT_EQ(recorded[0].owner, window);
        EXPECT_EQ(recorded[0].style & MB_ICONMASK, MB_ICONERROR);
        EXPECT_EQ((recorded[0].style & MB_HELP) != 0, c.help);
        EXPECT_EQ(recorded[0].helpId, c.help ? 1010u : 0u);
    }
    EXPECT_STREQ(DecoderKindOf(DecoderStreamKind::Hevc).noDecoderText,
                 "No suitable installed HEVC/H.265 video decoders could be found");
}

TEST_F(DecoderSelectUi, SearchThatCannotRunSaysSoAndEnds)
{
    // No filter graph manager: the test graph cannot be built.
    CComPtr<IClassFactory> graphs;
    // Keeps the real factory of the filter graph, so that it can be registered again after the
    // run.
    ASSERT_EQ(CoGetClassObject(CLSID_FilterGraph, CLSCTX_INPROC_SERVER, nullptr, IID_IClassFactory,
                               reinterpret_cast<void**>(&graphs.p)),
              S_OK);
    KobuRegisterClass(CLSID_FilterGraph, "Filter Graph", [](IUnknown*, REFIID, void**) { return E_OUTOFMEMORY; });
    BoxRecorder boxes;
    CAVCDecoderSelect dialog;
    // A choice made earlier, so that the last check can show that a failed search leaves it alone.
    dialog.m_currentClsid = CLSID_KobuH264VideoDecoder;
    EXPECT_EQ(RunSearchDialog(dialog, {}), IDCANCEL);
    // Restored before any of the checks: a failed assertion returns at once and would otherwise
    // leave the later tests without a filter graph.
    KobuRegisterClassFactory(CLSID_FilterGraph, "Filter Graph", graphs);
    const auto recorded = boxes.Boxes();
    ASSERT_EQ(recorded.size(), 1u);
    EXPECT_EQ(recorded[0].text, "Failed to examine installed AVC video decoders");
    EXPECT_EQ(recorded[0].caption, "Error");
    EXPECT_EQ(recorded[0].style & MB_ICONMASK, MB_ICONERROR);
    EXPECT_EQ(dialog.m_currentClsid, CLSID_KobuH264VideoDecoder);
}

TEST_F(DecoderSelectUi, HelpOpensThePageOfTheKind)
{
    searchtest::RecordingHelpViewer viewer;
    CHEVCDecoderSelect dialog;
    RunSearchDialog(dialog, [&] {
        Command(dialog, IDHELP);
        // Context help as the F1 key sends it, for a control of the dialog. The second message
        // differs only in its context type, a menu item.
        HELPINFO info{sizeof(HELPINFO), HELPINFO_WINDOW, IDC_CODEC_LIST, nullptr, 0, {}};
        EXPECT_EQ(dialog.SendMessage(WM_HELP, 0, reinterpret_cast<LPARAM>(&info)), TRUE);
        info.iContextType = HELPINFO_MENUITEM;
        EXPECT_EQ(dialog.SendMessage(WM_HELP, 0, reinterpret_cast<LPARAM>(&info)), TRUE);
        Command(dialog, IDCANCEL);
    });
    // Three requests but two pages: the Help button and the window help each open one. The menu
    // item help is answered with TRUE as well, yet opens nothing.
    EXPECT_EQ(viewer.Pages(2), (std::vector<std::string>{"options_video_decoders.html?anchor=hevc",
                                                         "options_video_decoders.html?anchor=hevc"}));
    // The no-decoder box of a video kind offers the recommendations page.
    searchtest::HiddenFilter hidden(&CLSID_LegacyAmFilterCategory, CLSID_KobuHevcVideoDecoder);
    // Presses Help in a box that has the button and leaves other boxes to the recorder's default
    // answer.
    BoxRecorder boxes([](const KobuMessageBox& box) { return box.style & MB_HELP ? IDHELP : 0; });
    CHEVCDecoderSelect empty;
    RunSearchDialog(empty, {});
    // The same viewer is still recording, so the page opened from the error box comes third, after
    // the two from the first dialog.
    EXPECT_EQ(viewer.Pages(3).back(), "decoders_decoder_recommendations.html");
}
