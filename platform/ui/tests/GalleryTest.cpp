// Pictures for a person to judge: a dialog with one control of each kind, a property sheet and a
// file dialog, saved into <build>/screenshots.

#include "ui/AfxDlgs.h"
#include "ui/UiTest.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

constexpr UINT kGallery = 9401, kPage = 9402;
// The ids count up from 400 in this order, so a name added in the middle shifts the ones after it.
// Code and template both use the names and stay in step.
enum : int {
    kPush = 400, kDefault, kCheck, kRadio1, kRadio2, kGroup, kLabel, kIcon, kEdit, kDropList, kDropDown, kListBox, kList,
    kTree, kTrack, kSpinEdit, kSpin, kProgress, kTab, kRich, kScroll
};

// Registers the gallery dialog and the property page before the tests run. The order of the
// controls counts: kSpin has UDS_AUTOBUDDY and pairs with the control just before it, so kSpinEdit
// must stay directly ahead of it.
const bool g_registered = [] {
    KobuRegisterDialog(KobuDialogTemplate{
        kGallery, "Every control", 0, 0, 400, 262, DS_SETFONT | DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU, 0,
        "MS Shell Dlg", 8,
        {
            {kGroup, "Button", "Buttons", 7, 7, 120, 98, BS_GROUPBOX | WS_VISIBLE},
            {kPush, "Button", "&Push", 14, 20, 50, 14, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
            {kDefault, "Button", "Default", 70, 20, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
            {kCheck, "Button", "&Check box", 14, 40, 100, 10, BS_AUTOCHECKBOX | WS_TABSTOP | WS_VISIBLE},
            {kRadio1, "Button", "Radio &one", 14, 54, 100, 10, BS_AUTORADIOBUTTON | WS_GROUP | WS_TABSTOP | WS_VISIBLE},
            {kRadio2, "Button", "Radio &two", 14, 66, 100, 10, BS_AUTORADIOBUTTON | WS_VISIBLE},
            {kIcon, "Static", "#128", 14, 80, 20, 20, SS_ICON | WS_VISIBLE},
            {kLabel, "Static", "A static text", 40, 86, 80, 8, SS_LEFT | WS_VISIBLE | WS_GROUP},
            {kEdit, "Edit", "Edit text", 134, 7, 120, 14, ES_AUTOHSCROLL | WS_BORDER | WS_TABSTOP | WS_VISIBLE},
            {kDropList, "ComboBox", "", 134, 26, 120, 60, CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP | WS_VISIBLE},
            {kDropDown, "ComboBox", "", 134, 45, 120, 60, CBS_DROPDOWN | WS_VSCROLL | WS_TABSTOP | WS_VISIBLE},
            {kListBox, "ListBox", "", 134, 64, 120, 41, LBS_NOTIFY | WS_BORDER | WS_VSCROLL | WS_TABSTOP | WS_VISIBLE},
            {kList, WC_LISTVIEW, "", 261, 7, 132, 98, LVS_REPORT | LVS_SHOWSELALWAYS | WS_BORDER | WS_TABSTOP | WS_VISIBLE},
            {kTree, WC_TREEVIEW, "", 7, 112, 120, 80,
             TVS_HASBUTTONS | TVS_HASLINES | TVS_LINESATROOT | TVS_SHOWSELALWAYS | WS_BORDER | WS_TABSTOP | WS_VISIBLE},
            {kTrack, TRACKBAR_CLASS, "", 134, 112, 160, 22, TBS_AUTOTICKS | TBS_ENABLESELRANGE | WS_TABSTOP | WS_VISIBLE},
            {kSpinEdit, "Edit", "", 300, 114, 40, 14, ES_NUMBER | WS_BORDER | WS_TABSTOP | WS_VISIBLE},
            {kSpin, UPDOWN_CLASS, "", 340, 114, 10, 14, UDS_AUTOBUDDY | UDS_SETBUDDYINT | UDS_ALIGNRIGHT | UDS_ARROWKEYS | WS_VISIBLE},
            {kProgress, PROGRESS_CLASS, "", 134, 140, 259, 10, WS_BORDER | WS_VISIBLE},
            {kTab, WC_TABCONTROL, "", 134, 156, 259, 36, WS_TABSTOP | WS_VISIBLE},
            {kRich, "RichEdit20W", "", 7, 198, 300, 38, ES_MULTILINE | ES_READONLY | WS_BORDER | WS_VSCROLL | WS_VISIBLE},
            {kScroll, "ScrollBar", "", 7, 242, 300, 10, SBS_HORZ | WS_VISIBLE},
            {IDOK, "Button", "OK", 313, 222, 80, 14, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
            {IDCANCEL, "Button", "Cancel", 313, 240, 80, 14, BS_PUSHBUTTON | WS_TABSTOP | WS_VISIBLE},
        }});
    // The page is a child window, and its caption "General" is the text of its tab unless the page
    // sets a title of its own. The id 0xFFFF is for a label that no code needs to reach.
    KobuRegisterDialog(KobuDialogTemplate{kPage, "General", 0, 0, 220, 110, DS_SETFONT | WS_CHILD | WS_CAPTION, 0, "MS Shell Dlg", 8,
                                          {
                                              {0xFFFF, "Static", "Seek step in seconds:", 7, 9, 90, 8, WS_VISIBLE},
                                              {500, "Edit", "10", 100, 7, 40, 14, ES_NUMBER | WS_BORDER | WS_TABSTOP | WS_VISIBLE},
                                              {501, "Button", "Remember the window position", 7, 30, 150, 10,
                                               BS_AUTOCHECKBOX | WS_TABSTOP | WS_VISIBLE},
                                          }});
    return true;
}();

// Gives the controls visible content, so that the picture shows them in use: ticked, selected,
// part filled or scrolled.
class CGallery : public CDialog {
public:
    CGallery() : CDialog(kGallery) {}
    BOOL OnInitDialog() override
    {
        CDialog::OnInitDialog();
        CheckDlgButton(kCheck, BST_CHECKED);
        CheckRadioButton(kRadio1, kRadio2, kRadio2);
        // Both combo boxes get the same three strings through the plain window message, which
        // passes the text's address in the LPARAM.
        for (int id : {kDropList, kDropDown})
            for (const char* s : {"NTSC", "PAL", "Automatic"})
                SendDlgItemMessage(id, CB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
        // Neither the combo box nor the list box sorts, so index 1 is the second string added:
        // "PAL" here and "Second line" below.
        SendDlgItemMessage(kDropList, CB_SETCURSEL, 1);
        // CBS_DROPDOWN has an edit field, so it can show text that isn't in its list; the
        // CBS_DROPDOWNLIST box above can only show one of its entries.
        SetDlgItemText(kDropDown, "Typed");
        for (const char* s : {"First line", "Second line", "Third line", "Fourth line"})
            SendDlgItemMessage(kListBox, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(s));
        SendDlgItemMessage(kListBox, LB_SETCURSEL, 1);

        auto* list = static_cast<CListCtrl*>(GetDlgItem(kList));
        // The check boxes must be switched on before SetCheck can tick a row.
        list->SetExtendedStyle(LVS_EX_CHECKBOXES | LVS_EX_FULLROWSELECT);
        list->InsertColumn(0, "File", LVCFMT_LEFT, 110);
        list->InsertColumn(1, "Size", LVCFMT_RIGHT, 70);
        const char* names[] = {"tape1.avi", "tape2.m2t", "party.mts", "beach.mp4"};
        // A row has to exist before its second column can take text. The sizes are made up from
        // the row number: 1234, 2468, 3702 and 4936.
        for (int i = 0; i < 4; ++i) {
            list->InsertItem(i, names[i]);
            list->SetItemText(i, 1, std::to_string((i + 1) * 1234).c_str());
        }
        list->SetCheck(0);
        // The selected row is not the ticked one, so the picture shows the two states apart.
        list->SetItemState(2, LVIS_SELECTED, LVIS_SELECTED);

        auto* tree = static_cast<CTreeCtrl*>(GetDlgItem(kTree));
        // The handle is kept as the parent of the next two items.
        HTREEITEM burn = tree->InsertItem("Burn-in");
        tree->InsertItem("Positioning", burn);
        tree->InsertItem("Appearance", burn);
        tree->InsertItem("General");
        // Expanding comes after the children are added, because an item without children has
        // nothing to open.
        tree->Expand(burn, TVE_EXPAND);
        tree->SelectItem(burn);

        auto* track = static_cast<CSliderCtrl*>(GetDlgItem(kTrack));
        // The range comes first, as the tick spacing, selection and position are all values within
        // it: a tick every 10, 20 to 60 marked, the thumb at 40.
        track->SetRange(0, 100, TRUE);
        track->SetTicFreq(10);
        track->SetSelection(20, 60);
        track->SetPos(40);
        auto* spin = static_cast<CSpinButtonCtrl*>(GetDlgItem(kSpin));
        spin->SetRange32(0, 99);
        // UDS_SETBUDDYINT makes the spin control write its position into its buddy, so the edit
        // box beside it shows 25 without being set here.
        spin->SetPos32(25);
        auto* progress = static_cast<CProgressCtrl*>(GetDlgItem(kProgress));
        progress->SetRange32(0, 100);
        progress->SetPos(65);
        auto* tab = static_cast<CTabCtrl*>(GetDlgItem(kTab));
        tab->InsertItem(0, "Video");
        tab->InsertItem(1, "Audio");
        tab->InsertItem(2, "Metadata");

        static const char rtf[] = "{\\rtf1\\ansi{\\fonttbl{\\f0 Arial;}}\\f0\\fs18 A {\\b rich} edit with a link: "
                                  "{\\field{\\*\\fldinst HYPERLINK \"https://example.org\"}{\\fldrslt example.org}}.\\par}";
        EDITSTREAM es{};
        // Reading position of the stream callback. It can live on the stack, because StreamIn
        // reads to the end before it returns.
        struct Source {
            const char* text;
            size_t at;
        } src{rtf, 0};
        es.dwCookie = reinterpret_cast<DWORD_PTR>(&src);
        // The lambda captures nothing, so that it converts to the plain function pointer the
        // stream expects. Its state comes through the cookie instead.
        es.pfnCallback = [](DWORD_PTR cookie, LPBYTE buffer, LONG cb, LONG* pcb) -> DWORD {
            auto* s = reinterpret_cast<Source*>(cookie);
            // Hands out the smaller of what is asked for and what is left. With 100 bytes left and
            // requests for 60, it gives 60, then 40, then 0, and the 0 ends the stream.
            const LONG n = std::min<LONG>(cb, static_cast<LONG>(std::strlen(s->text) - s->at));
            std::memcpy(buffer, s->text + s->at, static_cast<size_t>(n));
            s->at += static_cast<size_t>(n);
            *pcb = n;
            // Zero means no error; a nonzero value would stop the reading.
            return 0;
        };
        static_cast<CRichEditCtrl*>(GetDlgItem(kRich))->StreamIn(SF_RTF, es);
        auto* scroll = static_cast<CScrollBar*>(GetDlgItem(kScroll));
        scroll->SetScrollRange(0, 100);
        scroll->SetScrollPos(30);
        return TRUE;
    }
};

} // namespace

TEST(ControlGalleryUi, EveryControlInOneDialog)
{
    KobuUiPump();
    CGallery dlg;
    // A modeless dialog returns here at once, so the test can show it, let it paint and take the
    // picture without a modal loop.
    ASSERT_TRUE(dlg.Create(kGallery));
    dlg.ShowWindow(SW_SHOW);
    // Lets the controls paint before the picture is taken.
    KobuUiPump();
    EXPECT_TRUE(KobuSaveWindowScreenshot(dlg.m_hWnd, KobuScreenshotPath("control-gallery.png")));
    dlg.DestroyWindow();
}

TEST(ControlGalleryUi, PropertySheetAndFileDialog)
{
    KobuUiPump();
    // Both pages come from one template, so both would have the tab text "General". PSP_USETITLE
    // with pszTitle gives the second its own, "Rendering".
    CPropertyPage general(kPage), other(kPage);
    other.m_psp.dwFlags |= PSP_USETITLE;
    other.m_psp.pszTitle = "Rendering";
    CPropertySheet sheet("Options");
    sheet.AddPage(&general);
    sheet.AddPage(&other);
    // Runs while the sheet is open: takes the picture, then presses Cancel, without which DoModal
    // would not return IDCANCEL.
    KobuOnNextModal([&](HWND hwnd) {
        EXPECT_TRUE(KobuSaveWindowScreenshot(hwnd, KobuScreenshotPath("property-sheet.png")));
        sheet.PressButton(PSBTN_CANCEL);
    });
    EXPECT_EQ(sheet.DoModal(), IDCANCEL);

    // The buffer's starting content is the name the dialog proposes.
    char file[260] = "clip.avi";
    OPENFILENAME ofn{};
    ofn.lStructSize = sizeof ofn;
    ofn.lpstrFilter = "AVI (*.avi)\0*.AVI\0All (*.*)\0*.*\0\0";
    ofn.lpstrFile = file;
    ofn.nMaxFile = sizeof file;
    ofn.lpstrInitialDir = "/tmp";
    ofn.lpstrTitle = "Save the clip as";
    ofn.Flags = OFN_EXPLORER | OFN_HIDEREADONLY;
    // The handler only takes the picture. No answer is queued, so the dialog is cancelled and the
    // call below returns FALSE.
    KobuOnNextModal([](HWND hwnd) { EXPECT_TRUE(KobuSaveWindowScreenshot(hwnd, KobuScreenshotPath("file-dialog.png"))); });
    EXPECT_FALSE(GetSaveFileName(&ofn));
}
