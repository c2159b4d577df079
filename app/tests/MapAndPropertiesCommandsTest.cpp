// File > Properties, Display Map and Browser Map driven through the main window: the sheet's pages
// by the open file's family, the stored map token's cases (missing, damaged, another user's, lower
// case, the shortest token the options page stores), one map window at a time, and the address the
// desktop's browser is given.

#include "PlayerSupport.h"

#include "options/MapTokenRecord.h"
#include "propsmap/MapDialog.h"
#include "resources/ResourceIds.h"
#include "shell/ShellApi.h"
#include "ui/AfxCmn.h"
#include "web/WebEngineModule.h"
#include "web/WebEngineSetup.h"

#include <algorithm>
#include <filesystem>
#include <cctype>
#include <regex>

using namespace playertest;

namespace {

// A token of the map service's form, n bytes long.
std::string Token(size_t n)
{
    // Counting starts with the three bytes of the prefix, so the first letter added is 'd' (3 %
    // 26), 'z' comes at size 25 and 'a' follows at 26. The result depends on n alone, so a case
    // stores the same token at each run. An n below 3 still gives the bare prefix.
    std::string token = "pk.";
    while (token.size() < n)
        token += char('a' + token.size() % 26);
    return token;
}

// The bytes of a UTF-16 name, low byte first, closed by a two-byte zero: u"s" becomes 73 00 00 00.
// The string holds zero bytes, so it must be passed on as a std::string and not through c_str(),
// which would end at the first of them.
std::string Utf16Name(const std::u16string& name)
{
    std::string bytes;
    for (char16_t c : name) {
        bytes += char(c & 0xFF);
        bytes += char(c >> 8);
    }
    return bytes + std::string(2, '\0');
}

// File > Display Map chosen with the clip open: the boxes it showed.
std::vector<KobuMessageBox> DisplayMapBoxes(TestMainDlg& dlg, const std::filesystem::path& clip)
{
    // The records are cleared after the file is ready, so a box shown while opening is not counted
    // as the command's. The checks here are EXPECT because ASSERT cannot be used in a function
    // that returns a value; after a failed wait the command is still sent.
    OpenPath(dlg, clip);
    EXPECT_TRUE(WaitFor([&] { return dlg.GraphReady(); }, kSettle));
    KobuClearUiTestRecords();
    SendCommand(dlg, ID_FILE_DISPLAY_MAP);
    return KobuRecordedMessageBoxes();
}

// The tests compare this text whole, so the no-break space between "Display" and "Map" and the two
// line breaks have to stay. It is expected when there is no record, or one that is cut short or
// not hexadecimal.
const char kTokenRequired[] =
    "A Mapbox Access Token is required to display the map images. Please set your Mapbox Access Token in "
    "Tools>Options>Add-ons>Display\u00A0Map\n\nClick the Help button below for details of how to create your own "
    "Mapbox account and your Mapbox Access Token.";
// Expected for a record that is hexadecimal and of full length but has a changed first byte or was
// encoded for another user name.
const char kTokenProblem[] =
    "There seems to be a problem with the Mapbox Access Token that is required to display the map images. Please "
    "set your Mapbox Access Token in Tools>Options>Add-ons>Display\u00A0Map";

} // namespace

// Each family is opened in turn and its sheet is read from inside the modal hook, which copies the
// caption and tab names out to be compared once the command has returned. Of these families only
// AVCHD is expected to have a second page.
TEST_F(PlayerWindowUi, PropertiesShowThePagesOfTheOpenFilesFamily)
{
    struct Case {
        const char* name;
        Family family;
        std::vector<std::string> tabs;
    };
    const Case cases[] = {
        {"DV AVI", Family::DvAvi, {"General"}},
        {"HDV", Family::Hdv1080, {"General"}},
        {"AVCHD with GPS", Family::Avchd, {"General", "Geotagging"}},
        {"program stream", Family::MpegPs, {"General"}},
        {"MP4", Family::Mp4, {"General"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = Make(c.family);
        ASSERT_TRUE(path);
        ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
            OpenPath(dlg, *path);
            ASSERT_TRUE(WaitFor([&] { return dlg.GraphReady(); }, kSettle));
            std::vector<std::string> tabs;
            std::string caption;
            // The hook has to be in place before the command is sent, since the sheet is modal and
            // the command does not return until it closes. It fills the two locals by reference;
            // if no sheet appears they stay empty and both comparisons fail.
            KobuOnNextModal([&](HWND sheet) {
                KobuUiPump();
                char text[64] = {};
                ::GetWindowText(sheet, text, sizeof text);
                caption = text;
                HWND tab = PropSheet_GetTabControl(sheet);
                // Without a tab control the loop does not run, and the empty list fails the
                // comparison with the expected pages.
                for (int i = 0; tab && i < TabCtrl_GetItemCount(tab); ++i) {
                    char name[64] = {};
                    TCITEM item{};
                    item.mask = TCIF_TEXT;
                    item.pszText = name;
                    item.cchTextMax = sizeof name;
                    TabCtrl_GetItem(tab, i, &item);
                    tabs.push_back(name);
                }
                // Ends the modal sheet, which lets the command below return.
                KobuTestClick(GetDlgItem(sheet, IDOK));
            });
            SendCommand(dlg, ID_FILE_PROPERTIES);
            EXPECT_EQ(caption, "File properties");
            EXPECT_EQ(tabs, c.tabs);
            EXPECT_TRUE(dlg.GraphOpen()) << "the file stays open";
        }));
    }
}

TEST_F(PlayerWindowUi, TheMapCommandReadsTheStoredTokenAndOpensOneMapWindow)
{
    const auto clip = Make(Family::Mp4);
    ASSERT_TRUE(clip);
    SetWebNetworkAllowed(false);
    const std::string user = MapTokenUserName();
    std::string lower = EncodeMapTokenRecord(Token(86), user);
    ASSERT_FALSE(lower.empty());
    // The character goes through unsigned char because tolower is undefined for negative values.
    std::transform(lower.begin(), lower.end(), lower.begin(), [](unsigned char ch) { return char(std::tolower(ch)); });
    // Not stored as it is: two of the damaged records below are made from it.
    const std::string valid = EncodeMapTokenRecord(Token(kMapTokenMinBytes), user);
    struct Case {
        const char* name;
        std::string stored;   // empty: none
        const char* error;    // null: the map window opens
    };
    // Each damaged record has one defect. 63 digits is an odd count and cannot be whole bytes, 'G'
    // is the first letter past the hexadecimal digits, and "00" replaces the first byte while the
    // length stays the same.
    const Case cases[] = {
        {"none stored", "", kTokenRequired},
        {"63 hexadecimal characters", valid.substr(0, 63), kTokenRequired},
        {"not hexadecimal", std::string(70, 'G'), kTokenRequired},
        {"a wrong check byte", "00" + valid.substr(2), kTokenProblem},
        {"another user's", EncodeMapTokenRecord(Token(86), Utf16Name(u"somebody-else")), kTokenProblem},
        {"the shortest token, in lower case", lower, nullptr},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A null value removes the entry, so the first case has no record at all rather than an
        // empty one.
        app->WriteProfileString("Options", "AoM", c.stored.empty() ? nullptr : c.stored.c_str());
        ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
            const auto boxes = DisplayMapBoxes(dlg, *clip);
            ASSERT_GE(boxes.size(), 1u);
            EXPECT_EQ(boxes[0].caption, "Display Map add-on is currently in beta");
            // rfind from position 0 can match only at the start, so this checks how the notice
            // begins and leaves the rest of its wording free.
            EXPECT_EQ(boxes[0].text.rfind("Please note that the Display Map facility", 0), 0u);
            if (c.error) {
                ASSERT_EQ(boxes.size(), 2u);
                EXPECT_EQ(boxes[1].caption, "Error");
                EXPECT_EQ(boxes[1].text, c.error);
                EXPECT_EQ(dlg.m_pMapDlg, nullptr);
                // Leaves only the lambda; the loop goes on to the next case.
                return;
            }
            ASSERT_EQ(boxes.size(), 1u);
            ASSERT_NE(dlg.m_pMapDlg, nullptr);
            CMapDialog* map = dlg.m_pMapDlg;
            ASSERT_TRUE(WaitFor([&] { return map->IsMapReady(); }, kSettle)) << "the recording did not reach it";
            // A second Display Map only brings the window forward.
            KobuClearUiTestRecords();
            SendCommand(dlg, ID_FILE_DISPLAY_MAP);
            EXPECT_TRUE(KobuRecordedMessageBoxes().empty());
            EXPECT_EQ(dlg.m_pMapDlg, map);
            // SendMessage returns after the close has been handled, so the main window's pointer
            // can be checked at once. From here on the local pointer must not be used.
            map->SendMessage(WM_CLOSE);
            EXPECT_EQ(dlg.m_pMapDlg, nullptr);
        }));
    }
    app->WriteProfileString("Options", "AoM", nullptr);
}

// A program whose web engine module is missing or damaged says so, opens no map window and plays on.
TEST_F(PlayerWindowUi, WithoutItsWebEngineTheMapCommandSaysSoAndOpensNothing)
{
    const auto clip = Make(Family::Mp4);
    ASSERT_TRUE(clip);
    SetWebNetworkAllowed(false);
    // A good token for the current user, so the command gets past the token checks and the error
    // can only be about the engine.
    const std::string token = EncodeMapTokenRecord(Token(kMapTokenMinBytes), MapTokenUserName());
    app->WriteProfileString("Options", "AoM", token.c_str());
    const std::string missing = (std::filesystem::temp_directory_path() / "kobu-no-such-web-engine.so").string();
    struct Case {
        const char* name;
        std::string module;
        const char* why;
    };
    // The two cases fail at different steps: the first path has no file to load, while the second
    // names a real library that is not an engine. The reason looked for in the message tells them
    // apart.
    const Case cases[] = {
        {"missing", missing, "kobu-no-such-web-engine.so"},
        {"another library", "libm.so.6", "not a web engine module"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        KobuSetWebEngineModulePathForTesting(c.module);
        ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
            const auto boxes = DisplayMapBoxes(dlg, *clip);
            ASSERT_EQ(boxes.size(), 2u);
            EXPECT_EQ(boxes[1].caption, "Error");
            EXPECT_EQ(boxes[1].text.rfind("The map cannot be shown: the web engine it needs could not be loaded.", 0), 0u)
                << boxes[1].text;
            EXPECT_NE(boxes[1].text.find(c.why), std::string::npos) << boxes[1].text;
            EXPECT_EQ(dlg.m_pMapDlg, nullptr);
            EXPECT_TRUE(dlg.GraphOpen());
        }));
    }
    KobuSetWebEngineModulePathForTesting("");
    app->WriteProfileString("Options", "AoM", nullptr);
}

TEST_F(PlayerWindowUi, BrowserMapOpensThePanelsPositionOrSaysThereIsNone)
{
    struct Case {
        const char* name;
        Family family;
        const char* box;     // null: the browser is asked
        bool nothing;        // no box and no browser
    };
    const Case cases[] = {
        {"DV", Family::DvAvi, nullptr, true},
        {"HDV", Family::Hdv1080, nullptr, true},
        {"MP4 without GPS", Family::Mp4, "No geotagging information available", false},
        {"AVCHD with GPS", Family::Avchd, nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const auto path = Make(c.family);
        ASSERT_TRUE(path);
        ASSERT_TRUE(Run([&](TestMainDlg& dlg) {
            OpenPath(dlg, *path);
            ASSERT_TRUE(WaitFor([&] { return dlg.GraphReady(); }, kSettle));
            // Paused, the recording stays at one position while the command is tried.
            Click(dlg, IDC_PAUSE);
            ASSERT_TRUE(WaitFor([&] { return Paused(dlg); }, kSettle));
            KobuClearUiTestRecords();
            KobuClearRecordedShellExecutes();
            if (c.family == Family::Avchd) {
                // The panel has drawn a frame with its fix once the position can be told.
                WaitFor([&] {
                    // Each try starts with empty records, so boxes and calls from earlier tries do
                    // not add up and the last try leaves exactly one call. If no try succeeds, the
                    // size check below fails, which is why the result of the wait is not used.
                    KobuClearRecordedShellExecutes();
                    KobuClearUiTestRecords();
                    SendCommand(dlg, ID_FILE_BROWSER_MAP);
                    return !KobuRecordedShellExecutes().empty();
                }, kSettle);
            } else {
                SendCommand(dlg, ID_FILE_BROWSER_MAP);
            }
            const auto boxes = KobuRecordedMessageBoxes();
            const auto calls = KobuRecordedShellExecutes();
            // This has to be tested first: DV and HDV also have a null box, which would otherwise
            // mean that the browser is expected.
            if (c.nothing) {
                EXPECT_TRUE(boxes.empty());
                EXPECT_TRUE(calls.empty());
            } else if (c.box) {
                ASSERT_EQ(boxes.size(), 1u);
                EXPECT_EQ(boxes[0].text, c.box);
                EXPECT_EQ(boxes[0].caption, "Browser map");
                EXPECT_TRUE(calls.empty());
            } else {
                EXPECT_TRUE(boxes.empty());
                ASSERT_EQ(calls.size(), 1u);
                EXPECT_EQ(calls[0].verb, "open");
                EXPECT_EQ(calls[0].show, SW_SHOWNORMAL);
                // Both coordinates need six decimals, and \1 makes q repeat the ll pair exactly:
                // ll=12.345678,-98.765432 passes only with q=12.345678,-98.765432. The host is
                // left open, but regex_match covers the whole address, so nothing may follow q.
                static const std::regex address(
                    R"(https://.+/maps\?&t=h&z=15&spn=0\.01,0\.01&ll=(-?\d+\.\d{6},-?\d+\.\d{6})&q=\1)");
                EXPECT_TRUE(std::regex_match(calls[0].file, address)) << calls[0].file;
            }
        }));
    }
}
