// The options pages "Add-ons" and "Add-ons::Display Map": the disclaimer, the token's checks, storing
// and clearing the stored token at once, whatever the sheet's end.

#include "options/OptAddons.h"
#include "options/OptAddonsDisplayMap.h"

#include "PageTestSupport.h"
#include "options/MapTokenRecord.h"
#include "resources/OptAddonsDisplayMapIds.h"
#include "resources/OptAddonsIds.h"
#include "resources/SetMapTokenIds.h"
#include "ui/UiTest.h"
#include "win32/MessageBox.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>

namespace {

// Runs the add-on pages in real property sheets with scripted clicks, then checks which message
// boxes were recorded and what the profile entry "AoM" holds. Answers and modal handlers have to
// be registered before the click that opens a box or dialog, because that click does not return
// until the dialog has closed. The box records and the profile entry outlive a single test, so the
// fixture clears the records before each test and the entry before and after it.
class OptAddonsUi : public testing::Test {
protected:
    void SetUp() override
    {
        KobuClearUiTestRecords();
        KobuUiPump();
        // Has to come before the first profile call, so that the entries land under a key of the
        // tests' own.
        m_app.SetRegistryKey("KOBU Tests");
        // A null value deletes the entry instead of storing an empty one.
        m_app.WriteProfileString("Options", "AoM", nullptr);
    }
    void TearDown() override { m_app.WriteProfileString("Options", "AoM", nullptr); }

    std::string Stored() { return m_app.GetProfileString("Options", "AoM", "").GetString(); }

    // Runs the Display Map page in a sheet, presses its button and ends the sheet with endButton.
    void PressOnPage(int button, const std::function<void()>& beforePress = {}, int endButton = IDOK)
    {
        // A new page for each press: what one press leaves for the next is in the profile, not in
        // page members.
        COptAddonsDisplayMap page;
        RunPage(
            page,
            [&](HWND dlg, HWND) {
                // Runs once the sheet is already open, so a KobuOnNextModal registered here
                // catches the dialog that the button opens and not the sheet itself.
                if (beforePress)
                    beforePress();
                KobuTestClick(GetDlgItem(dlg, button));
            },
            endButton);
    }

    // Agrees to the disclaimer and types text into the token dialog.
    void StoreThroughTheDialog(const std::string& typed, int endButton = IDOK)
    {
        KobuQueueMessageBoxAnswer(IDYES);
        PressOnPage(
            IDC_DISPLAY_MAP_SET_TOKEN,
            [typed] {
                // Both lambdas hold their own copy of the text, since the inner one runs only
                // after the outer one has returned.
                KobuOnNextModal([typed](HWND token) {
                    SetDlgItemText(token, IDC_MAP_TOKEN_EDIT, typed.c_str());
                    KobuTestClick(GetDlgItem(token, IDOK));
                });
            },
            endButton);
    }

    CWinApp m_app{"KOBU Pro 7"};
};

} // namespace

TEST_F(OptAddonsUi, PagesShowTheirTextsAndScreenshots)
{
    COptAddons head;
    COptAddonsDisplayMap map;
    CPropertySheet sheet("Options");
    sheet.AddPage(&head);
    sheet.AddPage(&map);
    KobuOnNextModal([&](HWND hwnd) {
        EXPECT_EQ(ItemText(head.m_hWnd, IDC_ADDONS_COMMENT), "Option pages in this section are used for settings of Add-ons");
        EXPECT_TRUE(KobuSaveWindowScreenshot(hwnd, KobuScreenshotPath("options-addons.png")));
        // A property page gets its window when it is first activated, so the second page's texts
        // can be read only after this call.
        sheet.SetActivePage(1);
        const std::string text = ItemText(map.m_hWnd, IDC_DISPLAY_MAP_COMMENT);
        EXPECT_NE(text.find("The account provides you with your own Mapbox Public Access Token."), std::string::npos);
        EXPECT_NE(text.find("entered your Access Token here.\n\nYou can also click the \"Clear Tokens\" button to remove "
                            "any previously stored access tokens."),
                  std::string::npos);
        EXPECT_EQ(ItemText(map.m_hWnd, IDC_DISPLAY_MAP_SET_TOKEN), "Set Mapbox Access Token");
        EXPECT_EQ(ItemText(map.m_hWnd, IDC_DISPLAY_MAP_CLEAR_TOKENS), "Clear Tokens");
        EXPECT_TRUE(KobuSaveWindowScreenshot(hwnd, KobuScreenshotPath("options-addons-display-map.png")));
        KobuTestClick(GetDlgItem(hwnd, IDOK));
    });
    ASSERT_EQ(sheet.DoModal(), IDOK);
    EXPECT_TRUE(KobuRecordedMessageBoxes().empty());
}

TEST_F(OptAddonsUi, DisagreeingRemovesTheStoredToken)
{
    // The seed's content does not matter here; it only has to be gone afterwards.
    m_app.WriteProfileString("Options", "AoM", "00AB");
    PressOnPage(IDC_DISPLAY_MAP_SET_TOKEN);   // the default button is the second one
    const auto boxes = KobuRecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "Disclaimer");
    // The masks pick out the buttons, icon, default button and help flag, so other style bits may
    // change without failing the test.
    EXPECT_EQ(boxes[0].style & (MB_TYPEMASK | MB_ICONMASK | MB_DEFMASK | MB_HELP),
              MB_YESNO | MB_ICONQUESTION | MB_DEFBUTTON2 | MB_HELP);
    EXPECT_EQ(boxes[0].helpId, 1008u);
    // Searching backwards from position 0 can match only at the start, which makes this a test for
    // the prefix.
    EXPECT_EQ(boxes[0].text.rfind("Disclaimer: We are not responsible for any fees", 0), 0u);
    EXPECT_NE(boxes[0].text.find("\n\nClick the Agree button only if"), std::string::npos);
    // Only the captions are changed. The ids remain IDYES and IDNO, so the caller still tests for
    // those.
    EXPECT_EQ(boxes[0].buttons, (std::vector<KobuMessageBoxButton>{{IDYES, "Agree"}, {IDNO, "Disagree"}, {IDHELP, "Help"}}));
    EXPECT_EQ(Stored(), "");
    // The renaming ends with the disclaimer.
    MessageBox(nullptr, "Next", "Box", MB_YESNO);
    // A later box with the same buttons must have its stock captions back.
    EXPECT_EQ(KobuRecordedMessageBoxes().back().buttons, (std::vector<KobuMessageBoxButton>{{IDYES, "&Yes"}, {IDNO, "&No"}}));
}

// The disclaimer as a person sees it: Agree answers as Yes did and runs the token dialog.
TEST_F(OptAddonsUi, AgreeOnTheShownDisclaimerLeadsToTheTokenDialog)
{
    bool tokenDialog = false;
    PressOnPage(IDC_DISPLAY_MAP_SET_TOKEN, [&] {
        // The hook is set to 0 just for the opening of the disclaimer; its handler sets -1 again
        // before Agree opens the token dialog.
        KobuSetUiTestHook(0);
        KobuOnNextModal([&](HWND box) {
            KobuSetUiTestHook(-1);
            EXPECT_EQ(ItemText(box, IDYES), "Agree");
            EXPECT_EQ(ItemText(box, IDNO), "Disagree");
            // MB_DEFBUTTON2 puts the focus on Disagree, so a hasty Enter does not agree.
            EXPECT_EQ(GetFocus(), GetDlgItem(box, IDNO));
            EXPECT_TRUE(KobuSaveWindowScreenshot(box, KobuScreenshotPath("options-display-map-disclaimer.png")));
            KobuOnNextModal([&](HWND token) {
                tokenDialog = true;
                KobuTestClick(GetDlgItem(token, IDCANCEL));
            });
            KobuTestClick(GetDlgItem(box, IDYES));
        });
    });
    // Repeated out here in case the handler never ran, so that the setting does not leak into
    // later tests.
    KobuSetUiTestHook(-1);
    EXPECT_TRUE(tokenDialog);
}

TEST_F(OptAddonsUi, TokensOfTheRightLengthAreStoredAtOnce)
{
    struct Case {
        const char* name;
        std::string typed;
        std::string token;
        bool stored;
    };
    // The accepted lengths are 85 to 97, tested on both sides of each end. The spaced text is 103
    // characters long, 97 of them token, so it passes only if white space is dropped before
    // counting. The wrong prefix keeps a valid length of 90, which leaves the prefix as the sole
    // reason for refusal.
    const Case cases[] = {
        {"84 refused", MapTestToken(84), MapTestToken(84), false},
        {"85 stored", MapTestToken(85), MapTestToken(85), true},
        {"97 stored", MapTestToken(97), MapTestToken(97), true},
        {"98 refused", MapTestToken(98), MapTestToken(98), false},
        {"spaces and breaks do not count", " " + MapTestToken(97).substr(0, 50) + "\r\n\t" + MapTestToken(97).substr(50) + " \n",
         MapTestToken(97), true},
        {"wrong prefix", "sk" + MapTestToken(90).substr(2), "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KobuClearUiTestRecords();
        m_app.WriteProfileString("Options", "AoM", "00AB");
        StoreThroughTheDialog(c.typed, IDCANCEL);   // the sheet's Cancel does not undo it
        const auto boxes = KobuRecordedMessageBoxes();
        // The disclaimer comes first, the verdict on the token second.
        ASSERT_EQ(boxes.size(), 2u);
        if (c.stored) {
            EXPECT_EQ(boxes[1].text, "The Access Token has been stored.");
            EXPECT_EQ(boxes[1].caption, "Token Stored");
            EXPECT_EQ(boxes[1].style & MB_ICONMASK, MB_ICONINFORMATION);
            std::string token;
            // The entry holds an encoded record, so it is decoded with the same user name before
            // the token is compared.
            EXPECT_EQ(DecodeMapTokenRecord(Stored(), MapTokenUserName(), &token), MapTokenState::Read);
            EXPECT_EQ(token, c.token);
        } else {
            EXPECT_EQ(boxes[1].text, "The Access Token seems to be invalid.");
            EXPECT_EQ(boxes[1].caption, "Invalid Token");
            EXPECT_EQ(boxes[1].style & MB_ICONMASK, MB_ICONSTOP);
            // A refused token must leave the earlier entry as it was.
            EXPECT_EQ(Stored(), "00AB");
        }
    }
}

TEST_F(OptAddonsUi, CancellingTheTokenDialogKeepsTheStoredToken)
{
    m_app.WriteProfileString("Options", "AoM", "00AB");
    KobuQueueMessageBoxAnswer(IDYES);
    PressOnPage(IDC_DISPLAY_MAP_SET_TOKEN, [] {
        KobuOnNextModal([](HWND token) {
            SetDlgItemText(token, IDC_MAP_TOKEN_EDIT, MapTestToken(90).c_str());
            KobuTestClick(GetDlgItem(token, IDCANCEL));
        });
    });
    // Only the disclaimer was shown; cancelling brings no message of its own.
    EXPECT_EQ(KobuRecordedMessageBoxes().size(), 1u);
    EXPECT_EQ(Stored(), "00AB");
}

TEST_F(OptAddonsUi, ClearTokensConfirmsEvenWhenNothingIsStored)
{
    for (bool stored : {true, false}) {
        SCOPED_TRACE(stored ? "stored" : "nothing stored");
        KobuClearUiTestRecords();
        if (stored)
            StoreThroughTheDialog(MapTestToken(90));
        // Drops the boxes from storing the token, so that the count below covers the Clear button
        // alone.
        KobuClearUiTestRecords();
        PressOnPage(IDC_DISPLAY_MAP_CLEAR_TOKENS);
        const auto boxes = KobuRecordedMessageBoxes();
        ASSERT_EQ(boxes.size(), 1u);
        EXPECT_EQ(boxes[0].text, "The Access Tokens have been cleared.");
        EXPECT_EQ(boxes[0].caption, "Tokens Cleared");
        EXPECT_EQ(boxes[0].style & MB_ICONMASK, MB_ICONINFORMATION);
        EXPECT_EQ(Stored(), "");
    }
}
