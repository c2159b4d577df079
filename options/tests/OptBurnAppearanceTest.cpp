// The "Burn-in::Appearance" options page in a property sheet driven through the test hook: values
// round-trip page ↔ controls, each check message keeps the page, the Burn-in page's layout switches
// its controls, a long logo path is refused whole, and the page leaves a screenshot.

#include "options/OptBurn.h"
#include "options/OptBurnAppearance.h"

#include "resources/OptBurnAppearanceIds.h"
#include "resources/OptBurnIds.h"
#include "ui/AfxDlgs.h"
#include "ui/UiTest.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <string>

namespace {

// Opens the appearance page, alone or next to the Burn-in page, in a real modal sheet and works
// its controls while DoModal is running. Values go into the page before the sheet opens, are
// compared as control texts inside the action, and are read back from the page once the sheet has
// closed. An action has to end by pressing OK or Cancel, or DoModal would not return. Answers to
// message boxes are queued before the click that raises them.
class OptBurnAppearanceUi : public testing::Test {
protected:
    void SetUp() override
    {
        KobuUiPump();
        KobuClearUiTestRecords();
    }
};

// Runs the action inside the sheet's modal loop and returns the id that closed the sheet. The
// handler is registered before DoModal because DoModal blocks. The flag makes the test fail if the
// action was never called, since its checks would otherwise be skipped in silence. The pages
// belong to the caller and must outlive the call.
INT_PTR RunSheet(std::initializer_list<CPropertyPage*> pages, const std::function<void(CPropertySheet&)>& action)
{
    CPropertySheet sheet("Options");
    for (CPropertyPage* p : pages)
        sheet.AddPage(p);
    bool ran = false;
    KobuOnNextModal([&](HWND) {
        ran = true;
        action(sheet);
    });
    const INT_PTR result = sheet.DoModal();
    EXPECT_TRUE(ran);
    return result;
}

void PressOk(CPropertySheet& sheet) { KobuTestClick(::GetDlgItem(sheet.m_hWnd, IDOK)); }
void PressCancel(CPropertySheet& sheet) { KobuTestClick(::GetDlgItem(sheet.m_hWnd, IDCANCEL)); }

// Gives the newest text only, so that a test raising several messages can check them one by one.
std::string LastBox()
{
    const auto boxes = KobuRecordedMessageBoxes();
    return boxes.empty() ? std::string() : std::string(boxes.back().text);
}

std::string Text(CWnd& page, UINT id)
{
    CString s;
    page.GetDlgItemText(static_cast<int>(id), s);
    return std::string(s);
}

bool Enabled(CWnd& page, UINT id) { return page.GetDlgItem(id)->IsWindowEnabled(); }

TEST_F(OptBurnAppearanceUi, ValuesRoundTripThroughTheControls)
{
    COptBurnAppearance page;
    // Heights are kept in tenths, so 4 is shown as 0.4. Style 3 is bold (1) plus italic (2). As
    // the face does not exist, the test later takes whatever face the page shows as the expected
    // one.
    page.SetFont("NoSuchFaceAtAll", 4, 3);
    page.SetCustomText("@f");
    // The transparency of 150 is shown as 99, the top of its range, while the height of 250 tenths
    // is shown as 25.0.
    page.SetLogo("/tmp/logo.png", 150, 250);
    page.m_customDateOn = 1;
    page.m_customDateFormat = "%Y";
    page.SetAdvancedLayout(TRUE);
    std::string firstFace;
    const INT_PTR result = RunSheet({&page}, [&](CPropertySheet& sheet) {
        EXPECT_EQ(Text(page, IDC_BAPP_HEIGHT), "0.4");
        EXPECT_EQ(Text(page, IDC_BAPP_LOGO_TR), "99");
        EXPECT_EQ(Text(page, IDC_BAPP_LOGO_H), "25.0");
        EXPECT_EQ(Text(page, IDC_BAPP_LOGO_PATH), "/tmp/logo.png");
        EXPECT_EQ(Text(page, IDC_BAPP_TEXT_PREVIEW), "myfile");
        // The year depends on the day of the run, so only its four digits are counted.
        EXPECT_EQ(Text(page, IDC_BAPP_DATE_PREVIEW).size(), 4u);
        EXPECT_EQ(page.IsDlgButtonChecked(IDC_BAPP_BOLD), BST_CHECKED);
        EXPECT_EQ(page.IsDlgButtonChecked(IDC_BAPP_ITALIC), BST_CHECKED);
        EXPECT_TRUE(Enabled(page, IDC_BAPP_DATE_FORMAT));
        EXPECT_FALSE(Enabled(page, IDC_BAPP_TIME_FORMAT));
        firstFace = Text(page, IDC_BAPP_FONT);
        KobuSaveWindowScreenshot(sheet.m_hWnd, KobuScreenshotPath("OptBurnAppearancePage.png"));

        // A height of 0.4 keeps the page.
        KobuQueueMessageBoxAnswer(IDOK);
        PressOk(sheet);
        // Unlike the transparency, a stored height out of range is not corrected on opening; it is
        // shown as it is and refused at OK.
        EXPECT_EQ(LastBox(), "Text height must be a percentage in the range 1.0 to 30.0");
        page.SetDlgItemText(IDC_BAPP_HEIGHT, "12.34");
        // Replaces the text just set, so OK sees 12.3, which comes back as 123.
        page.SetDlgItemText(IDC_BAPP_HEIGHT, "12.3");
        page.SetDlgItemText(IDC_BAPP_LOGO_TR, "");
        KobuQueueMessageBoxAnswer(IDOK);
        PressOk(sheet);
        EXPECT_EQ(LastBox(), "Logo image transparency must be a percentage in the range 0 to 99");
        page.SetDlgItemText(IDC_BAPP_LOGO_TR, "0");
        page.SetDlgItemText(IDC_BAPP_LOGO_H, "x");
        KobuQueueMessageBoxAnswer(IDOK);
        PressOk(sheet);
        EXPECT_EQ(LastBox(), "Logo image height must be a percentage in the range 1.0 to 99.9");
        page.SetDlgItemText(IDC_BAPP_LOGO_H, "50.0");
        // Clears the italic bit, which takes the style from 3 to 1.
        KobuTestClick(page.GetDlgItem(IDC_BAPP_ITALIC)->m_hWnd);
        PressOk(sheet);
    });
    EXPECT_EQ(result, IDOK);
    CString face;
    int32_t height = 0, style = 0;
    page.GetFont(&face, &height, &style);
    EXPECT_EQ(std::string(face), firstFace);
    EXPECT_EQ(height, 123);
    EXPECT_EQ(style, 1);
    CString logo;
    // Starts at a value other than the expected 0, so that GetLogo has to write it.
    uint32_t tr = 7;
    int32_t logoHeight = 0;
    page.GetLogo(&logo, &tr, &logoHeight);
    EXPECT_EQ(std::string(logo), "/tmp/logo.png");
    EXPECT_EQ(tr, 0u);
    EXPECT_EQ(logoHeight, 500);
}

TEST_F(OptBurnAppearanceUi, FixedLayoutOfTheBurnPageDisablesTheControls)
{
    COptBurn burn;
    COptBurnAppearance look;
    // This pointer is how the Burn-in page reaches the page whose controls it switches.
    burn.m_appearancePage = &look;
    burn.m_textLayout = 0;
    RunSheet({&burn, &look}, [&](CPropertySheet& sheet) {
        // The first activation creates the page's window. It stays in being after the switch back,
        // so its controls can still be examined while the Burn-in page is in front.
        sheet.SetActivePage(1);
        KobuUiPump();
        EXPECT_TRUE(Enabled(look, IDC_BAPP_FONT));
        EXPECT_TRUE(Enabled(look, IDC_BAPP_COMMENT));
        sheet.SetActivePage(0);
        KobuUiPump();
        KobuTestClick(burn.GetDlgItem(IDC_BURN_LAYOUT_FIXED80)->m_hWnd);
        EXPECT_FALSE(Enabled(look, IDC_BAPP_FONT));
        EXPECT_FALSE(Enabled(look, IDC_BAPP_LOGO_BROWSE));
        EXPECT_TRUE(Enabled(look, IDC_BAPP_COMMENT));
        // The flag follows the box, the edit stays off under a fixed layout.
        look.CheckDlgButton(IDC_BAPP_CUSTOM_DATE, BST_CHECKED);
        // CheckDlgButton sets the mark without notifying the page, so the click notification is
        // sent by hand.
        look.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_BAPP_CUSTOM_DATE, BN_CLICKED),
                         reinterpret_cast<LPARAM>(look.GetDlgItem(IDC_BAPP_CUSTOM_DATE)->m_hWnd));
        EXPECT_EQ(look.m_customDateOn, 1);
        EXPECT_FALSE(Enabled(look, IDC_BAPP_DATE_FORMAT));
        PressCancel(sheet);
    });
}

TEST_F(OptBurnAppearanceUi, BrowseRefusesUnreadableAndOverlongPathsAndKeepsThePrevious)
{
    // The extension is that of a picture and the content is not, so only reading the file can
    // reveal it.
    const std::string bad = testing::TempDir() + "not-a-picture.png";
    FILE* f = fopen(bad.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    fputs("no picture here", f);
    fclose(f);
    // A real file whose path is past 260 characters.
    std::string longPath = testing::TempDir();
    // Three folders of 100 characters each pass 260 in total while each single name stays within
    // the usual limit of 255.
    for (int i = 0; i < 3; ++i) {
        longPath += std::string(100, char('a' + i)) + "/";
        std::filesystem::create_directories(longPath);
    }
    longPath += "logo.png";
    std::filesystem::copy_file(bad, longPath, std::filesystem::copy_options::overwrite_existing);

    COptBurnAppearance page;
    page.SetLogo("/tmp/old.png", 0, 100);
    page.SetAdvancedLayout(TRUE);
    RunSheet({&page}, [&](CPropertySheet& sheet) {
        KobuQueueFileDialogAnswer({bad});
        KobuQueueMessageBoxAnswer(IDOK);
        KobuTestClick(page.GetDlgItem(IDC_BAPP_LOGO_BROWSE)->m_hWnd);
        EXPECT_EQ(LastBox(), "Could not open/read logo image file - the file type is not a supported png, gif, jpg or "
                             "tif file\r\n\r\n" + bad);
        EXPECT_EQ(Text(page, IDC_BAPP_LOGO_PATH), "/tmp/old.png");

        KobuQueueFileDialogAnswer({longPath});
        KobuQueueMessageBoxAnswer(IDOK);
        KobuTestClick(page.GetDlgItem(IDC_BAPP_LOGO_BROWSE)->m_hWnd);
        // This file is no picture either, yet the message is about its length, so the length is
        // checked before the content.
        EXPECT_EQ(LastBox(), "The logo image file's pathname is longer than 260 characters\r\n\r\n" + longPath);
        EXPECT_EQ(Text(page, IDC_BAPP_LOGO_PATH), "/tmp/old.png");
        PressCancel(sheet);
    });
}

TEST_F(OptBurnAppearanceUi, LongStoredLogoPathIsKeptWhole)
{
    // The path has 305 characters. The limit of 260 applies to browsing, not to a path that is
    // already stored.
    const std::string longPath = "/" + std::string(300, 'b') + ".png";
    COptBurnAppearance page;
    page.SetLogo(longPath.c_str(), 0, 100);
    RunSheet({&page}, [&](CPropertySheet& sheet) {
        EXPECT_EQ(Text(page, IDC_BAPP_LOGO_PATH), longPath);
        PressOk(sheet);
    });
    CString logo;
    uint32_t tr = 0;
    int32_t h = 0;
    page.GetLogo(&logo, &tr, &h);
    EXPECT_EQ(std::string(logo), longPath);
}

} // namespace
