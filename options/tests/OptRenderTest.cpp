// The options page "Rendering": the renderer choice and the renderers that cannot be chosen, the
// forced ratio, the rotation renderer's caption and the warning about madVR with Intel decoders.

#include "options/OptGeneral.h"
#include "options/OptRender.h"

#include "PageTestSupport.h"
#include "com/ObjBase.h"
#include "dshow/base/DShow.h"
#include "resources/OptRenderIds.h"
#include "shell/ShellApi.h"
#include "ui/UiTest.h"
#include "win32/MessageBox.h"
#include "win32/Registry.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// Runs the rendering page inside a real options sheet and checks what its buttons show, enable and
// hand back. A test fills the page's members, lets RunPage or a sheet of its own call back with
// the live window, clicks there, and reads the members again once the sheet is gone. Outside the
// page, the tests steer the outcome through two pieces of global state, a registered COM class for
// madVR and a registry key for the LAV decoder. Message boxes and opened web pages are recorded
// rather than shown, so the records have to be cleared before a test counts them.
constexpr CLSID kMadVr{0xE1A8B82A, 0x32CE, 0x4B0D, {0xBE, 0x0D, 0xAA, 0x68, 0xC7, 0x72, 0xE4, 0x23}};
// Relative to HKEY_CLASSES_ROOT. Creation and both deletions share this constant, so the key that
// is made is also the key that is removed.
constexpr char kLavVideoKey[] = "CLSID\\{EE30215D-164F-4A92-A4EB-9D4C13390F9F}";
// First line of the caption; the page adds a second line that depends on whether madVR was found.
constexpr char kRotation[] = "Use third-party rotation-capable renderer";

// Compares with FALSE because a BOOL may be any non-zero value when it means yes.
bool Enabled(HWND dlg, int id) { return IsWindowEnabled(GetDlgItem(dlg, id)) != FALSE; }

// madVR stands in as any filter that the renderer's class id creates.
void InstallMadVr()
{
    // The outer object is ignored and nullptr passed on, so this class cannot be aggregated. The
    // requested interface id goes straight through, which lets the caller ask for whatever the
    // null renderer offers.
    KobuRegisterClass(kMadVr, "madVR", [](IUnknown*, REFIID riid, void** ppv) {
        return CoCreateInstance(CLSID_NullRenderer, nullptr, CLSCTX_INPROC_SERVER, riid, ppv);
    });
}

void InstallLavVideo()
{
    HKEY h = nullptr;
    // A volatile key is not kept in the saved registry, so a run that dies before TearDown leaves
    // no lasting entry. A failing ASSERT here ends this helper but not the test that called it.
    ASSERT_EQ(RegCreateKeyEx(HKEY_CLASSES_ROOT, kLavVideoKey, 0, nullptr, REG_OPTION_VOLATILE, KEY_ALL_ACCESS, nullptr,
                             &h, nullptr),
              ERROR_SUCCESS);
    const char name[] = "LAV Video Decoder";
    // The size counts the terminating null, as REG_SZ data should: 17 characters and the null make
    // 18 bytes.
    RegSetValueEx(h, nullptr, 0, REG_SZ, reinterpret_cast<const BYTE*>(name), DWORD(sizeof name));
    RegCloseKey(h);
}

class OptRenderUi : public testing::Test {
protected:
    void SetUp() override
    {
        KobuClearUiTestRecords();
        KobuClearRecordedShellExecutes();
        KobuUiPump();
    }
    // Runs after a failed assertion too, and removes both installations whether or not the test
    // made them. Without it a later test would find madVR or the LAV decoder present.
    void TearDown() override
    {
        KobuUnregisterClass(kMadVr);
        RegDeleteTree(HKEY_CLASSES_ROOT, kLavVideoKey);
    }

};

} // namespace

TEST_F(OptRenderUi, EachRendererValueShowsItsButtonAndComesBack)
{
    struct Case {
        const char* name;
        // The stored value put in, the button expected to be checked, and the value expected after
        // the sheet closes. For 0 and 9 the two values differ: neither has a button, so EVR is
        // shown and 5 comes back.
        int value, button, back;
    };
    const Case cases[] = {
        {"none stored", 0, IDC_RENDER_EVR, 5},          {"VMR7 windowless", 1, IDC_RENDER_VMR7_WINDOWLESS, 1},
        {"VMR9 windowless", 2, IDC_RENDER_VMR9_WINDOWLESS, 2}, {"VMR7 windowed", 3, IDC_RENDER_VMR7_WINDOWED, 3},
        {"VMR9 windowed", 4, IDC_RENDER_VMR9_WINDOWED, 4}, {"EVR", 5, IDC_RENDER_EVR, 5},
        {"unknown", 9, IDC_RENDER_EVR, 5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        COptRender page;
        page.m_renderer = c.value;
        page.m_forceRatio = TRUE;
        // Ratio 2 belongs to the 16:9 button and ratio 1 to 4:3. Setting it here shows that the
        // renderer buttons and the ratio buttons do not uncheck one another.
        page.m_forcedRatio = 2;
        RunPage(page, [&](HWND dlg, HWND) {
            // Goes over the whole group, so a second checked button fails as surely as a missing
            // one.
            for (int id : {IDC_RENDER_EVR, IDC_RENDER_VMR9_WINDOWLESS, IDC_RENDER_VMR9_WINDOWED,
                           IDC_RENDER_VMR7_WINDOWLESS, IDC_RENDER_VMR7_WINDOWED})
                EXPECT_EQ(Checked(dlg, id), id == c.button) << id;
            EXPECT_TRUE(Checked(dlg, IDC_RENDER_RATIO_16_9));
            EXPECT_FALSE(Checked(dlg, IDC_RENDER_RATIO_4_3));
        });
        EXPECT_EQ(page.m_renderer, c.back);
        EXPECT_EQ(page.m_forcedRatio, 2);
        EXPECT_TRUE(page.m_forceRatio);
    }
}

TEST_F(OptRenderUi, MissingRenderersCannotBeChosenButStayShown)
{
    COptRender page;
    // The stored renderer is one of those reported missing. Its button is disabled yet stays
    // checked, and 2 comes back, so opening the page on a machine without VMR9 does not lose the
    // choice.
    page.m_renderer = 2;
    page.m_vmr9Available = FALSE;
    page.m_vmr7Available = FALSE;
    RunPage(page, [&](HWND dlg, HWND) {
        EXPECT_TRUE(Checked(dlg, IDC_RENDER_VMR9_WINDOWLESS));
        EXPECT_FALSE(Enabled(dlg, IDC_RENDER_VMR9_WINDOWLESS));
        EXPECT_FALSE(Enabled(dlg, IDC_RENDER_VMR9_WINDOWED));
        EXPECT_FALSE(Enabled(dlg, IDC_RENDER_VMR7_WINDOWLESS));
        EXPECT_FALSE(Enabled(dlg, IDC_RENDER_VMR7_WINDOWED));
        EXPECT_TRUE(Enabled(dlg, IDC_RENDER_EVR));
    });
    EXPECT_EQ(page.m_renderer, 2);

    // The opposite case: the stored EVR is missing while VMR9 keeps its default of being
    // available, so the user can move away from 5 to 4.
    COptRender noEvr;
    noEvr.m_renderer = 5;
    noEvr.m_evrAvailable = FALSE;
    RunPage(noEvr, [&](HWND dlg, HWND) {
        EXPECT_FALSE(Enabled(dlg, IDC_RENDER_EVR));
        EXPECT_TRUE(Enabled(dlg, IDC_RENDER_VMR9_WINDOWED));
        KobuTestClick(GetDlgItem(dlg, IDC_RENDER_VMR9_WINDOWED));
    });
    EXPECT_EQ(noEvr.m_renderer, 4);
}

TEST_F(OptRenderUi, ForcingTheRatioEnablesItsButtons)
{
    COptRender page;
    page.m_renderer = 5;
    // Set although no madVR is registered in this test. The flag must survive the page even when
    // no such renderer is detected, as the last two checks confirm.
    page.m_rotationRenderer = TRUE;
    RunPage(page, [&](HWND dlg, HWND sheet) {
        EXPECT_FALSE(Checked(dlg, IDC_RENDER_FORCE_RATIO));
        EXPECT_FALSE(Enabled(dlg, IDC_RENDER_RATIO_16_9));
        EXPECT_FALSE(Enabled(dlg, IDC_RENDER_RATIO_4_3));
        // The ratio was left at its default, and a button is checked even while the group is
        // disabled, so forcing the ratio starts from a valid choice.
        EXPECT_TRUE(Checked(dlg, IDC_RENDER_RATIO_16_9));
        KobuTestClick(GetDlgItem(dlg, IDC_RENDER_FORCE_RATIO));
        EXPECT_TRUE(Enabled(dlg, IDC_RENDER_RATIO_16_9));
        EXPECT_TRUE(Enabled(dlg, IDC_RENDER_RATIO_4_3));
        KobuTestClick(GetDlgItem(dlg, IDC_RENDER_RATIO_4_3));
        EXPECT_TRUE(Checked(dlg, IDC_RENDER_EVR));   // the renderer choice is a group of its own
        EXPECT_TRUE(KobuSaveWindowScreenshot(sheet, KobuScreenshotPath("options-rendering.png")));
    });
    EXPECT_TRUE(page.m_forceRatio);
    EXPECT_EQ(page.m_forcedRatio, 1);
    EXPECT_EQ(page.m_renderer, 5);
    EXPECT_TRUE(page.m_rotationRenderer);
    EXPECT_FALSE(page.m_madVrDetected);
}

TEST_F(OptRenderUi, RotationCaptionTellsWhetherMadVrWasFoundOnce)
{
    // The order matters: the second pass registers madVR and nothing in the loop takes it away
    // again, so the pass without it has to come first.
    for (bool installed : {false, true}) {
        SCOPED_TRACE(installed ? "madVR" : "no madVR");
        if (installed)
            InstallMadVr();
        COptRender page;
        // A second page is needed so that the first can be left and entered again; its values play
        // no part in the checks.
        COptGeneral other;
        other.SetGeneralOptions(1, 70, 1, 0, FALSE, FALSE, FALSE, FALSE, FALSE, 70);
        CPropertySheet sheet("Options");
        sheet.AddPage(&page);
        sheet.AddPage(&other);
        const std::string want = std::string(kRotation) +
                                 (installed ? "\r\n(renderer: madVR)" : "\r\n(none detected, setting ignored)");
        // Has to be set before DoModal, which does not return until the callback clicks OK.
        KobuOnNextModal([&](HWND hwnd) {
            EXPECT_EQ(ItemText(page.m_hWnd, IDC_RENDER_ROTATION), want);
            // Leaving and returning activates the page a second time. If the detection line were
            // appended on each activation, the caption would now carry it twice.
            sheet.SetActivePage(1);
            sheet.SetActivePage(0);
            EXPECT_EQ(ItemText(page.m_hWnd, IDC_RENDER_ROTATION), want);
            if (installed) {
                EXPECT_TRUE(KobuSaveWindowScreenshot(hwnd, KobuScreenshotPath("options-rendering-madvr.png")));
            }
            KobuTestClick(GetDlgItem(hwnd, IDOK));
        });
        ASSERT_EQ(sheet.DoModal(), IDOK);
        EXPECT_EQ(page.m_madVrDetected != 0, installed);
    }
}

TEST_F(OptRenderUi, MadVrWithIntelDecodersWarnsWhenTheBoxIsChecked)
{
    struct Case {
        const char* name;
        bool madVr, quickSync, lav;
        int answer;
        // Number of warnings expected after the box has been checked and then unchecked, so 1 also
        // proves that unchecking stays silent.
        size_t boxes;
        bool opensBrowser;
    };
    const Case cases[] = {
        {"LAV installed: OK only", true, true, true, IDOK, 1, false},
        {"LAV offered, Yes", true, true, false, IDYES, 1, true},
        {"LAV offered, No", true, true, false, IDNO, 1, false},
        {"no Intel decoder", true, false, false, IDYES, 0, false},
        {"no madVR", false, true, false, IDYES, 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The fixture clears the records once per test, but this loop counts them per case, so
        // they are cleared here as well.
        KobuClearUiTestRecords();
        KobuClearRecordedShellExecutes();
        // Both installations are set or removed explicitly because the case before may have left
        // the other state behind. This happens before the page is made, so the page finds the
        // right state whenever it looks.
        if (c.madVr)
            InstallMadVr();
        else
            KobuUnregisterClass(kMadVr);
        if (c.lav)
            InstallLavVideo();
        else
            RegDeleteTree(HKEY_CLASSES_ROOT, kLavVideoKey);
        COptRender page;
        page.m_quickSyncChosen = c.quickSync;
        // Queued ahead of the click, since the box opens and is answered inside it. The two cases
        // without a warning queue an answer that no box takes.
        KobuQueueMessageBoxAnswer(c.answer);
        RunPage(page, [&](HWND dlg, HWND) {
            KobuTestClick(GetDlgItem(dlg, IDC_RENDER_ROTATION));
            // The box stays checked whatever the answer was: the warning informs but does not undo
            // the choice.
            EXPECT_TRUE(Checked(dlg, IDC_RENDER_ROTATION));
            KobuTestClick(GetDlgItem(dlg, IDC_RENDER_ROTATION));   // unchecking says nothing
        });
        const auto boxes = KobuRecordedMessageBoxes();
        ASSERT_EQ(boxes.size(), c.boxes);
        if (c.boxes) {
            const KobuMessageBox& box = boxes[0];
            EXPECT_EQ(box.caption, "Warning: madVR used with Intel video decoders");
            // Searching backwards from position 0 can match at the start alone, which makes this a
            // prefix test.
            EXPECT_EQ(box.text.rfind("There is a known issue on SOME computers", 0), 0u);
            // The character between the last two words is a no-break space; an ordinary space in
            // the message would not be found.
            EXPECT_NE(box.text.find("Tools>Options>Video\u00A0Decoders"), std::string::npos);
            if (c.lav) {
                // With LAV present there is nothing to offer, so the masked style must hold no
                // Yes/No type and no Help button.
                EXPECT_EQ(box.style & (MB_TYPEMASK | MB_ICONMASK | MB_HELP), MB_OK | MB_ICONEXCLAMATION);
                EXPECT_EQ(box.text.find("LAV Filters web site"), std::string::npos);
            } else {
                // The default-button bits are compared too: No must be the default, so that
                // pressing Enter does not open the browser.
                EXPECT_EQ(box.style & (MB_TYPEMASK | MB_ICONMASK | MB_HELP | MB_DEFMASK),
                          MB_YESNO | MB_ICONEXCLAMATION | MB_HELP | MB_DEFBUTTON2);
                EXPECT_EQ(box.helpId, 1007u);
                EXPECT_NE(box.text.find("Do you wish to go to the LAV Filters web site ?"), std::string::npos);
            }
        }
        const auto opened = KobuRecordedShellExecutes();
        // An ASSERT because the lines below index the first record.
        ASSERT_EQ(opened.size(), c.opensBrowser ? 1u : 0u);
        if (c.opensBrowser) {
            EXPECT_EQ(opened[0].verb, "open");
            EXPECT_EQ(opened[0].file, kLavFiltersDownloadUrl);
            EXPECT_EQ(opened[0].show, SW_SHOWNORMAL);
        }
        // The last click unchecked the box, so the page hands back FALSE in all five cases.
        EXPECT_FALSE(page.m_rotationRenderer);
    }
}
