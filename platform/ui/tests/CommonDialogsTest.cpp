// The classic open and save dialogs with hooks and templates, the colour and font pickers, as the
// test hook drives them.

#include "ui/AfxDlgs.h"
#include "ui/FileDialogs.h"
#include "ui/UiTest.h"

#include <QFileDialog>
#include <QWidget>
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

constexpr UINT kExtra = 9301;
constexpr int kLabel = 1086, kReel = 1087;

// The bool exists only so that its initialiser runs: the template is registered before main, and a
// test can then name it through MAKEINTRESOURCE(kExtra).
const bool g_registered = [] {
    KobuRegisterDialog(KobuDialogTemplate{kExtra, "", 0, 0, 300, 24, DS_SETFONT | DS_3DLOOK | DS_CONTROL | WS_CHILD | WS_CLIPSIBLINGS, 0,
                                          "MS Shell Dlg", 8,
                                          {
                                              {kLabel, "Static", "&Reel name:", 6, 6, 50, 8, WS_VISIBLE},
                                              {kReel, "Edit", "", 60, 4, 120, 14, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_VISIBLE},
                                          }});
    return true;
}();

// What SplitHook saw, and what it is told to do. It is global because the hook is a plain function
// pointer without a context argument; SetUp replaces it before each test.
struct HookLog {
    std::vector<UINT> codes;
    HWND dialog = nullptr;
    std::string reel;
    int refusals = 0;
} g_log;

// Fills the template's controls when the dialog is ready and reads them back when a file is
// accepted. A return of 0 leaves a message to the default handling.
UINT_PTR SplitHook(HWND hook, UINT message, WPARAM, LPARAM lParam)
{
    if (message != WM_NOTIFY)
        return 0;
    // OFNOTIFY begins with an NMHDR, so the code can be read from it for either notification.
    auto* n = reinterpret_cast<OFNOTIFY*>(lParam);
    g_log.codes.push_back(n->hdr.code);
    if (n->hdr.code == CDN_INITDONE) {
        // The hook is given the child window made from the template. The dialog with the OK button
        // is that window's parent.
        g_log.dialog = GetParent(hook);
        SetDlgItemText(hook, kReel, "Tape 7");
        SendDlgItemMessage(hook, kReel, EM_LIMITTEXT, 38, 0);
        CommDlg_OpenSave_SetControlText(GetParent(hook), IDOK, "&Split");
    } else if (n->hdr.code == CDN_FILEOK) {
        char text[64] = {};
        GetDlgItemText(hook, kReel, text, sizeof text);
        g_log.reel = text;
        // A refusal takes both the nonzero DWLP_MSGRESULT and the nonzero return. The dialog then
        // stays open and the next queued answer is tried, so refusals = 1 turns down the first
        // file and accepts the second.
        if (g_log.refusals > 0) {
            --g_log.refusals;
            SetWindowLongPtr(hook, DWLP_MSGRESULT, 1);
            return 1;
        }
    }
    return 0;
}

// Gives each test empty records, a fresh hook log and a folder holding two small files. The
// process id in the folder's name keeps test processes running at the same time apart.
class CommonDialogsUi : public testing::Test {
protected:
    void SetUp() override
    {
        KobuClearUiTestRecords();
        g_log = HookLog{};
        dir = std::filesystem::temp_directory_path() / ("kobu-commdlg-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir);
        std::ofstream(dir / "clip.avi") << "x";
        std::ofstream(dir / "other.dv") << "y";
    }
    void TearDown() override { std::filesystem::remove_all(dir); }
    std::filesystem::path dir;
};

} // namespace

TEST_F(CommonDialogsUi, OpenDialogReturnsTheChosenFile)
{
    char file[512] = {};
    char title[64] = {};
    OPENFILENAME ofn{};
    ofn.lStructSize = sizeof ofn;
    // Each filter is a label and a pattern, both ended by a zero, and an empty string ends the
    // list. The index counts from 1, so 2 means the DV AVI entry.
    ofn.lpstrFilter = "All (*.*)\0*.*\0DV AVI (*.avi)\0*.avi\0\0";
    ofn.nFilterIndex = 2;
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrFileTitle = title;
    ofn.nMaxFileTitle = sizeof title;
    ofn.lpstrInitialDir = dir.c_str();
    ofn.lpstrTitle = "Pick a clip";
    ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_EXPLORER | OFN_HIDEREADONLY;
    const std::string missing = (dir / "missing.avi").string();
    const std::string clip = (dir / "clip.avi").string();
    // Both answers serve a single call: OFN_FILEMUSTEXIST turns down the first and the same dialog
    // goes on to the second. That is why one dialog and one message box are recorded below.
    KobuQueueFileDialogAnswer({missing});
    KobuQueueFileDialogAnswer({clip});
    ASSERT_TRUE(GetOpenFileName(&ofn));
    EXPECT_EQ(std::string(file), clip);
    EXPECT_STREQ(title, "clip.avi");
    // Offsets count from the start of the path: "clip.avi" has 8 characters, and "avi" without its
    // dot has 3.
    EXPECT_EQ(ofn.nFileOffset, clip.size() - 8);
    EXPECT_EQ(ofn.nFileExtension, clip.size() - 3);
    EXPECT_EQ(ofn.nFilterIndex, 2u);
    const auto records = KobuRecordedFileDialogs();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].kind, "open");
    EXPECT_EQ(records[0].title, "Pick a clip");
    ASSERT_EQ(records[0].filters.size(), 2u);
    // The record keeps the label without the pattern in brackets: "DV AVI (*.avi)" becomes "DV
    // AVI".
    EXPECT_EQ(records[0].filters[1], std::make_pair(std::string("DV AVI"), std::string("*.avi")));
    EXPECT_EQ(records[0].filterIndex, 2);
    EXPECT_EQ(records[0].folder, dir.string());
    // The missing file was refused with the system's words.
    const auto boxes = KobuRecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "missing.avi\nFile not found.\nCheck the file name and try again.");

    // No answer: cancelled.
    EXPECT_FALSE(GetOpenFileName(&ofn));
    // An error of 0 after FALSE is how a caller tells a cancelled dialog from a failed one.
    EXPECT_EQ(CommDlgExtendedError(), 0u);
}

// Qt's browser is made only where something may look at it: a queued answer with nothing
// watching the dialog goes without it, and gives what it gave with it.
TEST_F(CommonDialogsUi, AnAnswerNobodyWatchesNeedsNoBrowser)
{
    struct Case {
        bool watched;
        bool browser;
    };
    for (const Case c : {Case{false, false}, Case{true, true}}) {
        KobuFileDialogSpec request;
        request.folder = dir.string();
        request.fileMustExist = true;
        // Stays at -1 if initDone never runs, so that can't be mistaken for a dialog with 0
        // browsers.
        int browsers = -1;
        request.initDone = [&](HWND dialog) {
            browsers = static_cast<int>(KobuWidgetOf(dialog)->findChildren<QFileDialog*>().size());
        };
        // Even an empty handler counts as watching, because it is given the dialog's window and
        // could look inside it.
        if (c.watched)
            KobuOnNextModal([](HWND) {});
        KobuQueueFileDialogAnswer({(dir / "clip.avi").string()});
        const KobuFileDialogResult r = KobuRunFileDialog(request);
        EXPECT_EQ(browsers, c.browser ? 1 : 0) << c.watched;
        ASSERT_TRUE(r.ok) << c.watched;
        EXPECT_EQ(r.paths, std::vector<std::string>{(dir / "clip.avi").string()});
    }
}

TEST_F(CommonDialogsUi, SaveDialogWithTemplateAndHook)
{
    char file[260] = {};
    // The buffer works both ways: its content is the proposed name, and the chosen path overwrites
    // it. The record shows only the file part, "proposal.avi".
    std::snprintf(file, sizeof file, "%s/proposal.avi", dir.c_str());
    OPENFILENAME ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.lpstrFilter = "AVI (*.avi)\0*.AVI\0\0";
    ofn.nFilterIndex = 1;
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrTitle = "Split to output file ...";
    ofn.lpstrDefExt = "avi";
    ofn.Flags = OFN_HIDEREADONLY | OFN_NOCHANGEDIR | OFN_ENABLEHOOK | OFN_EXPLORER | OFN_ENABLESIZING | OFN_ENABLETEMPLATE;
    ofn.lpfnHook = SplitHook;
    ofn.lpTemplateName = MAKEINTRESOURCE(kExtra);
    // The hook refuses "first", so the call has to end with "second".
    g_log.refusals = 1;
    std::string okText;
    // The caption is read while the dialog is open. Finding "&Split" there shows that CDN_INITDONE
    // reached the hook before this handler ran.
    KobuOnNextModal([&](HWND dialog) {
        char text[32] = {};
        GetWindowText(GetDlgItem(dialog, IDOK), text, sizeof text);
        okText = text;
    });
    KobuQueueFileDialogAnswer({(dir / "first").string()});
    KobuQueueFileDialogAnswer({(dir / "second").string()});
    ASSERT_TRUE(GetSaveFileName(&ofn));
    EXPECT_EQ(okText, "&Split");
    EXPECT_EQ(std::string(file), (dir / "second.avi").string());   // the default extension added
    EXPECT_EQ(g_log.reel, "Tape 7");
    // At least one CDN_INITDONE and two CDN_FILEOK, one for the refused file and one for the
    // accepted.
    ASSERT_GE(g_log.codes.size(), 3u);
    EXPECT_EQ(g_log.codes.front(), CDN_INITDONE);
    EXPECT_EQ(std::count(g_log.codes.begin(), g_log.codes.end(), CDN_FILEOK), 2);
    EXPECT_NE(g_log.dialog, nullptr);
    const auto records = KobuRecordedFileDialogs();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].kind, "save");
    EXPECT_EQ(records[0].fileName, "proposal.avi");
    EXPECT_EQ(records[0].defaultExtension, "avi");
}

TEST_F(CommonDialogsUi, SmallBuffersAndSeveralFiles)
{
    // The name "clip.avi" alone needs 9 bytes with its final zero, so the full path can't fit
    // whatever the temporary folder is called.
    char small[8] = {};
    OPENFILENAME ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.lpstrFile = small;
    ofn.nMaxFile = sizeof small;
    KobuQueueFileDialogAnswer({(dir / "clip.avi").string()});
    EXPECT_FALSE(GetOpenFileName(&ofn));
    EXPECT_EQ(CommDlgExtendedError(), static_cast<DWORD>(FNERR_BUFFERTOOSMALL));

    // Here the filter string uses bars where OPENFILENAME has zeros, with two bars at the end.
    CFileDialog dlg(TRUE, nullptr, nullptr, OFN_ALLOWMULTISELECT | OFN_FILEMUSTEXIST, "All (*.*)|*.*||");
    // One call with two paths is a single answer that selects both files; two calls would be two
    // answers, tried one after the other.
    KobuQueueFileDialogAnswer({(dir / "clip.avi").string(), (dir / "other.dv").string()});
    ASSERT_EQ(dlg.DoModal(), IDOK);
    std::vector<std::string> chosen;
    // GetNextPathName moves pos on and makes it null after the last path, which ends the loop.
    for (POSITION pos = dlg.GetStartPosition(); pos;)
        chosen.push_back(dlg.GetNextPathName(pos).GetString());
    EXPECT_EQ(chosen, (std::vector<std::string>{(dir / "clip.avi").string(), (dir / "other.dv").string()}));
}

TEST_F(CommonDialogsUi, ColourAndFontPickers)
{
    CColorDialog colour(RGB(1, 2, 3));
    KobuQueueColorAnswer(RGB(200, 100, 50));
    ASSERT_EQ(colour.DoModal(), IDOK);
    EXPECT_EQ(colour.GetColor(), RGB(200, 100, 50));
    // The first DoModal used up the only queued colour, so this one is cancelled. Both dialogs
    // count, hence the 2 below.
    EXPECT_EQ(colour.DoModal(), IDCANCEL);
    EXPECT_EQ(KobuRecordedColorDialogs(), 2);

    LOGFONT lf{};
    // A negative height is the character height in pixels. At 96 dots per inch 16 pixels are 16 *
    // 72 / 96 = 12 points, and GetSize answers in tenths of a point: 120.
    lf.lfHeight = -16;
    lf.lfWeight = FW_BOLD;
    std::strcpy(lf.lfFaceName, "DejaVu Sans");
    KobuQueueFontAnswer(lf);
    CFontDialog font;
    ASSERT_EQ(font.DoModal(), IDOK);
    EXPECT_EQ(font.GetFaceName(), CString("DejaVu Sans"));
    EXPECT_TRUE(font.IsBold());
    EXPECT_EQ(font.GetSize(), 120);
    EXPECT_EQ(KobuRecordedFontDialogs(), 1);
}
