// The "Video Decoders" and "Audio Decoders" options pages in a property sheet driven through the
// test hook; Select runs the real selection dialog over the installed decoders.

#include "options/OptCodecs.h"
#include "options/OptCodecsAudio.h"
#include "options/tests/PageSheetRun.h"

#include "codecs/CodecIds.h"
#include "core/codecs/MakerCodecInterfaces.h"
#include "resources/OptCodecsIds.h"
#include "ui/WinUser.h"

#include <functional>

using namespace pagetest;

namespace {

// The counter and the answer live at file scope because FakeQuery takes no arguments; tests set
// the answer and read the count through them.
int g_queries = 0;
QuickSyncQueryResult g_answer;

QuickSyncQueryResult FakeQuery()
{
    ++g_queries;
    return g_answer;
}

// Replaces the global QuickSync query with the fake for each test, so the marks do not depend on
// the machine's graphics hardware, and puts the previous query back afterwards.
class OptCodecsPagesUi : public testing::Test {
protected:
    void SetUp() override
    {
        KobuUiPump();
        KobuClearUiTestRecords();
        m_previous = g_queryQuickSync;
        g_queryQuickSync = FakeQuery;
        g_queries = 0;
        g_answer = {S_OK, true, 2, false};
    }
    void TearDown() override
    {
        g_queryQuickSync = m_previous;
        // Released here as well, so a test that ends early cannot leave Shift held down for the
        // next one.
        KobuSetKeyStateForTesting(VK_SHIFT, false);
    }
    QuickSyncQuery m_previous = nullptr;
};

const CLSID kNone{};

// Clicks Select; inside the dialog, once its search has ended, chooses the entry named choice
// (nullptr: Cancel). report receives the dialog's test-report flag; with it, the button is pressed
// by its command, since a mouse click takes the key state from the real keyboard.
void SelectInDialog(CWnd& page, UINT button, const char* choice, BYTE* report = nullptr)
{
    bool ran = false;
    KobuOnNextModal([&](HWND hwnd) {
        ran = true;
        // FromHandlePermanent finds only an object already attached to the window, never a
        // temporary wrapper, so the cast reaches the page's real dialog and its members.
        auto* dialog = static_cast<DecoderSelectDialog*>(CWnd::FromHandlePermanent(hwnd));
        ASSERT_NE(dialog, nullptr);
        if (report)
            *report = dialog->m_showTestReport;
        // The dialog searches for decoders on a worker thread. Waiting for it, for up to a minute,
        // keeps the test from looking in a half-filled list.
        if (dialog->m_workerThread) {
            EXPECT_EQ(WaitForSingleObject(dialog->m_workerThread, 60000), WAIT_OBJECT_0);
        }
        // Handles the messages still queued when the search ended, before the list is used.
        KobuUiPump();
        // Sends the button's command directly, so the dialog has handled it by the time the call
        // returns.
        auto command = [&](int id) {
            dialog->SendMessage(WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(hwnd, id)));
        };
        if (!choice) {
            command(IDCANCEL);
            return;
        }
        // Starting at -1 searches the whole list for the full name. A missing entry gives a
        // negative index, and the assertion then prints the name that was sought.
        const int index = dialog->m_list.FindStringExact(-1, choice);
        ASSERT_GE(index, 0) << choice;
        dialog->m_list.SetCurSel(index);
        command(IDOK);
    });
    if (report)
        page.SendMessage(WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                         reinterpret_cast<LPARAM>(page.GetDlgItem(static_cast<int>(button))->m_hWnd));
    else
        Click(page, button);
    // Fails when the button opened no dialog, since none of the checks in the hook would have run.
    EXPECT_TRUE(ran);
}

// The index follows the order of SetDecoders and GetDecoders: 0 is MPEG-2, 1 is AVC, 2 is HEVC and
// 3 is MPEG-4.
struct VideoChoices {
    CLSID id[4];
    std::string name[4];
};

// Reads what the page has stored, not what its controls show, which is how the tests tell a
// displayed name from a committed one.
VideoChoices Committed(const COptCodecs& page, int* dv)
{
    VideoChoices v{};
    CString n[4];
    page.GetDecoders(dv, &v.id[0], &n[0], &v.id[1], &n[1], &v.id[2], &n[2], &v.id[3], &n[3]);
    for (int i = 0; i < 4; ++i)
        v.name[i] = n[i].GetString();
    return v;
}

} // namespace

TEST_F(OptCodecsPagesUi, QuickSyncMarkFollowsTheMediaSdkAnswer)
{
    struct Case {
        const char* name;
        QuickSyncQueryResult answer;
        const char* mark;
    };
    // A failed query wins over everything else. Otherwise the low part of the number decides:
    // 0x201 is marked as software like 1, 0x102 as hardware like 2, and 0x100 counts as none. The
    // partial flag gives /p even where the second field would give /z, and that field matters for
    // software only.
    const Case cases[] = {
        {"no session", {E_FAIL, true, 2, false}, " (unsupported/f)"},
        {"unknown", {S_OK, true, -1, false}, " (unsupported/x)"},
        {"none", {S_OK, true, 0x100, false}, " (unsupported)"},
        {"software partial", {S_OK, false, 1, true}, " (software/p)"},
        {"software intel", {S_OK, true, 0x201, false}, " (software)"},
        {"software other", {S_OK, false, 1, false}, " (software/z)"},
        {"hardware partial", {S_OK, true, 2, true}, " (hardware/p)"},
        {"hardware", {S_OK, false, 0x102, false}, " (hardware)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(QuickSyncSupportMark(c.answer), c.mark);
    }
}

TEST_F(OptCodecsPagesUi, VideoPageShowsChoicesWithTheMarkOnlyForDisplay)
{
    COptCodecs page;
    COptCodecsAudio audio;
    page.SetDecoders(&CLSID_QsvMpeg2Decoder, "Intel QuickSync MPEG-2 Video Decoder", &CLSID_KobuH264VideoDecoder,
                     "KOBU H.264 Video Decoder", &kNone, "Not selected", &kNone, "Not selected");
    // Must be set before the sheet runs, because the page asks when it is activated.
    g_answer = {S_OK, false, 1, false};
    EXPECT_EQ(RunSheet({&page, &audio},
                       [&](CPropertySheet& sheet) {
                           EXPECT_EQ(Text(page, IDC_CODECS_MPEG2_NAME), "Intel QuickSync MPEG-2 Video Decoder (software/z)");
                           EXPECT_EQ(Text(page, IDC_CODECS_AVC_NAME), "KOBU H.264 Video Decoder");
                           EXPECT_EQ(Text(page, IDC_CODECS_HEVC_NAME), "Not selected");
                           // One query serves the page, and only the QuickSync entry gets a mark;
                           // the other names are shown as they were set.
                           EXPECT_EQ(g_queries, 1);
                           Screenshot(sheet, "options-video-decoders.png");
                           // Every activation asks again.
                           sheet.SetActivePage(1);
                           // Coming back to the page is its second activation, hence a count of 2.
                           sheet.SetActivePage(0);
                           EXPECT_EQ(g_queries, 2);
                           PressOk(sheet);
                       }),
              IDOK);
    // Starts at -1, so reading 0 afterwards shows that GetDecoders wrote the value.
    int dv = -1;
    const VideoChoices v = Committed(page, &dv);
    EXPECT_EQ(dv, 0);
    EXPECT_EQ(v.id[0], CLSID_QsvMpeg2Decoder);
    // The stored name has no mark. If the mark were saved with it, the next display would add
    // another.
    EXPECT_EQ(v.name[0], "Intel QuickSync MPEG-2 Video Decoder");
}

TEST_F(OptCodecsPagesUi, SelectTakesTheChoiceAndCancelKeepsIt)
{
    COptCodecs page;
    COptCodecsAudio audio;
    page.SetDecoders(&kNone, "Not selected", &kNone, "Not selected", &kNone, "Not selected", &kNone, "Not selected");
    EXPECT_EQ(RunSheet({&page, &audio},
                       [&](CPropertySheet& sheet) {
                           SelectInDialog(page, IDC_CODECS_HEVC_SELECT, "KOBU HEVC Video Decoder");
                           EXPECT_EQ(Text(page, IDC_CODECS_HEVC_NAME), "KOBU HEVC Video Decoder");
                           // A null choice cancels the dialog, which must leave the name as it
                           // was.
                           SelectInDialog(page, IDC_CODECS_MPEG4_SELECT, nullptr);
                           EXPECT_EQ(Text(page, IDC_CODECS_MPEG4_NAME), "Not selected");
                           // Leaving the page and returning must keep the new choice and not
                           // reload the names set at the start.
                           sheet.SetActivePage(1);
                           sheet.SetActivePage(0);
                           EXPECT_EQ(Text(page, IDC_CODECS_HEVC_NAME), "KOBU HEVC Video Decoder");
                           EXPECT_EQ(Text(page, IDC_CODECS_MPEG2_NAME), "Not selected");
                           // No QuickSync decoder is chosen, so even two activations ask nothing.
                           EXPECT_EQ(g_queries, 0);
                           PressOk(sheet);
                       }),
              IDOK);
    int dv = -1;
    const VideoChoices v = Committed(page, &dv);
    EXPECT_EQ(v.id[2], CLSID_KobuHevcVideoDecoder);
    EXPECT_EQ(v.name[2], "KOBU HEVC Video Decoder");
    EXPECT_EQ(v.id[3], kNone);
    EXPECT_EQ(v.name[3], "Not selected");
}

TEST_F(OptCodecsPagesUi, CancelledSheetAndUnshownPageKeepWhatWasSet)
{
    COptCodecsAudio audio;
    COptCodecs page;
    page.SetDecoders(&CLSID_KobuMpeg2VideoDecoder, "M", &CLSID_QsvAvcDecoder, "Q", &kNone, "", &kNone, "Not selected");
    audio.SetDecoders(&kNone, "Not selected", &kNone, "Not selected");
    // The audio page comes first and the video page is never shown. That is why no query is made
    // below, although a QuickSync decoder is set.
    EXPECT_EQ(RunSheet({&audio, &page},
                       [&](CPropertySheet& sheet) {
                           SelectInDialog(audio, IDC_CODECS_AAC_SELECT, "KOBU AAC Audio Decoder");
                           PressCancel(sheet);
                       }),
              IDCANCEL);
    // The choice was accepted in the dialog, but cancelling the sheet keeps it out of the stored
    // values.
    EXPECT_EQ(audio.Aac().clsid, kNone);
    EXPECT_EQ(g_queries, 0);
    int dv = -1;
    const VideoChoices v = Committed(page, &dv);
    EXPECT_EQ(dv, 0);
    EXPECT_EQ(v.id[1], CLSID_QsvAvcDecoder);
    EXPECT_EQ(v.name[1], "Q");
}

TEST_F(OptCodecsPagesUi, AudioPageSelectsWithShiftForTheTestReport)
{
    COptCodecsAudio audio;
    audio.SetDecoders(&kNone, "Not selected", &CLSID_KobuAacAudioDecoder, "KOBU AAC Audio Decoder");
    // 9 is neither of the expected flag values, so a report that was never written fails the
    // checks.
    BYTE reportPlain = 9, reportShift = 9;
    EXPECT_EQ(RunSheet({&audio},
                       [&](CPropertySheet& sheet) {
                           EXPECT_EQ(Text(audio, IDC_CODECS_AC3_NAME), "Not selected");
                           EXPECT_EQ(Text(audio, IDC_CODECS_AAC_NAME), "KOBU AAC Audio Decoder");
                           Screenshot(sheet, "options-audio-decoders.png");
                           // Passing a report pointer makes the helper send the button's command,
                           // so the key state set by the test is the one that counts.
                           SelectInDialog(audio, IDC_CODECS_AC3_SELECT, nullptr, &reportPlain);
                           KobuSetKeyStateForTesting(VK_SHIFT, true);
                           SelectInDialog(audio, IDC_CODECS_AAC_SELECT, nullptr, &reportShift);
                           // Shift is released before OK, so the rest of the sheet runs with a
                           // normal key state.
                           KobuSetKeyStateForTesting(VK_SHIFT, false);
                           PressOk(sheet);
                       }),
              IDOK);
    EXPECT_EQ(reportPlain, 0);
    EXPECT_EQ(reportShift, 1);
    // Both dialogs were cancelled, so the decoder set at the start must still be there after OK.
    EXPECT_EQ(audio.Aac().clsid, CLSID_KobuAacAudioDecoder);
}
