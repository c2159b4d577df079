// The About box: its text with the version, bitness and QuickSync state, the RTF stream, its link.

#include "app/AboutDlg.h"
#include "app/AutoRichEditCtrl.h"
#include "core/codecs/QuickSyncProbe.h"
#include "resources/ResourceIds.h"
#include "resources/VersionInfo.h"
#include "shell/ShellApi.h"
#include "ui/RichEdit.h"
#include "ui/UiTest.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>

namespace {

// The box, run modally, with the test's steps inside its loop.
void RunAbout(const std::function<void(CAboutDlg&)>& steps)
{
    CAboutDlg about;
    // The hook is set before DoModal, which does not return until the box ends.
    KobuOnNextModal([&](HWND) {
        // A failed ASSERT inside steps returns from steps alone, so EndDialog still runs and the
        // test cannot hang in the box.
        steps(about);
        about.EndDialog(IDOK);
    });
    about.DoModal();
}

// The control's character position of a byte of its window text: a paragraph end ("\r\n" in the
// text) is one character, and so is every UTF-8 sequence.
LONG CharPosition(const std::string& text, size_t byte)
{
    LONG chars = 0;
    for (size_t i = 0; i < byte; ++i) {
        const auto c = static_cast<unsigned char>(text[i]);
        // Bytes of the form 10xxxxxx continue a UTF-8 sequence whose first byte was counted, and a
        // line feed after a carriage return belongs to a counted paragraph end. In "é\r\nx" the x
        // is at byte 4 and at position 2.
        if ((c & 0xC0) == 0x80 || (c == '\n' && i > 0 && text[i - 1] == '\r'))
            continue;
        ++chars;
    }
    return chars;
}

} // namespace

TEST(AboutText, NamesTheVersionBitnessAndQuickSyncState)
{
    const std::string text = CAboutDlg::MakeAboutText().GetString();
    // Searching backwards from position 0 can match there alone, so this tests the start of the
    // text.
    EXPECT_EQ(text.rfind("{\\rtf1\\uc1\\deff0{\\fonttbl{\\f0\\fswiss\\fcharset0 Segoe UI;}}\\viewkind4\\pard\\sa80\\b\\f0\\fs24 ", 0), 0u);
    // The program's own word size.
    EXPECT_NE(text.find("Version " KOBU_VERSION_TEXT " (" + std::to_string(sizeof(void*) * 8) + " bit), QuickSync: "),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\\par Copy"), std::string::npos);
    EXPECT_NE(text.find("\\sa0\\par \\par " KOBU_WEB_ADDRESS " }"), std::string::npos);

    bool intel = false;
    bool partial = false;
    int32_t major = 0, minor = 0, status = 0, implementation = 0;
    // The test runs the probe itself, so the expected line follows whatever this machine reports.
    const HRESULT hr = QueryQuickSyncSupport(&intel, &major, &minor, &status, &implementation, &partial);
    char line[96];
    // The fields are letter, implementation, version and status: hardware 0x402 with version 1.30
    // and status 0 gives "QuickSync: Y/1026/1.30/0".
    std::snprintf(line, sizeof line, "QuickSync: %c/%d/%d.%d/%d\\par Copy",
                  CAboutDlg::QuickSyncLetter(hr, implementation, intel, partial), implementation, major, minor, status);
    EXPECT_NE(text.find(line), std::string::npos) << text;
}

TEST(AboutText, TheQuickSyncLetterFollowsTheProbe)
{
    // The first two rows share the implementation -1, and the failing result alone turns X into F.
    // The processor matters for plain software, N against Z, and partial acceleration gives the
    // lower-case letter. 0x402 counts as hardware just as 2 does.
    const struct {
        const char* name;
        HRESULT result;
        int32_t implementation;
        bool intel;
        bool partial;
        char letter;
    } cases[] = {
        {"probe failed", E_FAIL, -1, true, false, 'F'},
        {"no implementation", S_OK, -1, true, false, 'X'},
        {"automatic", S_OK, 0x100, true, false, 'U'},
        {"software on an Intel processor", S_OK, 1, true, false, 'N'},
        {"software elsewhere", S_OK, 1, false, false, 'Z'},
        {"software, partly accelerated", S_OK, 0x401, false, true, 'n'},
        {"hardware", S_OK, 0x402, true, false, 'Y'},
        {"hardware, partly accelerated", S_OK, 2, true, true, 'y'},
    };
    for (const auto& c : cases)
        EXPECT_EQ(CAboutDlg::QuickSyncLetter(c.result, c.implementation, c.intel, c.partial), c.letter) << c.name;
}

TEST(AboutText, StreamsInPiecesUntilTheTextIsEmpty)
{
    CString text("0123456789");
    BYTE buffer[8];
    LONG written = -1;
    // The cookie is the address of the string, and the callback cuts what it copies off the front,
    // so the string itself keeps the position in the stream.
    EXPECT_EQ(CAutoRichEditCtrl::StreamInCallback(reinterpret_cast<DWORD_PTR>(&text), buffer, 4, &written), 0u);
    EXPECT_EQ(written, 4);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 4), "0123");
    EXPECT_EQ(std::string(text), "456789");
    // Eight bytes are asked for and six are left: the count reports the shorter piece.
    EXPECT_EQ(CAutoRichEditCtrl::StreamInCallback(reinterpret_cast<DWORD_PTR>(&text), buffer, 8, &written), 0u);
    EXPECT_EQ(written, 6);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 6), "456789");
    EXPECT_TRUE(text.IsEmpty());
    // A count of 0 with a return value of 0 is how a rich edit control learns that the stream has
    // ended.
    EXPECT_EQ(CAutoRichEditCtrl::StreamInCallback(reinterpret_cast<DWORD_PTR>(&text), buffer, 8, &written), 0u);
    EXPECT_EQ(written, 0);
}

TEST(AboutBoxUi, ShowsItsTextAndOpensItsLinkOnce)
{
    KobuUiPump();
    KobuClearRecordedShellExecutes();
    RunAbout([](CAboutDlg& about) {
        KobuUiPump();
        char caption[64] = {};
        about.GetWindowText(caption, sizeof caption);
        EXPECT_STREQ(caption, "About KOBU Pro");
        // Without this mask the control would send no EN_LINK to the dialog.
        EXPECT_TRUE(about.m_text.GetEventMask() & ENM_LINK);

        // A text longer than one piece of the stream arrives whole.
        CString long_text("{\\rtf1 ");
        for (int i = 0; i < 2000; ++i)
            long_text += "word ";
        long_text += "end}";
        about.m_text.SetRTF(long_text);
        // "word " is 5 characters with its space, so 2000 of them make 10000, and "end" brings
        // 10003; the RTF group and its control word are not text.
        EXPECT_EQ(about.m_text.GetTextLength(), 2000 * 5 + 3);
        about.m_text.SetRTF(CAboutDlg::MakeAboutText());
        KobuUiPump();
        EXPECT_TRUE(KobuSaveWindowScreenshot(about.m_hWnd, KobuScreenshotPath("about.png")));

        CString all;
        about.m_text.GetWindowText(all);
        const std::string shown = all.GetString();
        EXPECT_NE(shown.find("KOBU Pro 7"), std::string::npos) << shown;
        EXPECT_NE(shown.find("Version " KOBU_VERSION_TEXT " (" + std::to_string(sizeof(void*) * 8) +
                             " bit), QuickSync: "),
                  std::string::npos)
            << shown;
        const size_t at = shown.find(KOBU_WEB_ADDRESS);
        ASSERT_NE(at, std::string::npos) << shown;

        // An arbitrary selection, read again below to show that handling the link does not move
        // it.
        about.m_text.SetSel(2, 5);
        ENLINK link{};
        link.nmhdr.hwndFrom = about.m_text.m_hWnd;
        link.nmhdr.idFrom = IDC_ABOUT_TEXT;
        link.nmhdr.code = EN_LINK;
        // The link range counts characters while find gives a byte offset, so the offset is
        // converted first.
        const LONG first = CharPosition(shown, at);
        link.chrg = CHARRANGE{first, first + static_cast<LONG>(std::strlen(KOBU_WEB_ADDRESS))};
        // The move is passed over with 0, and both button messages are answered with 1 as handled;
        // the single recorded call below shows that the pair opens the link once.
        for (UINT message : {static_cast<UINT>(WM_MOUSEMOVE), static_cast<UINT>(WM_LBUTTONDOWN), static_cast<UINT>(WM_LBUTTONUP)}) {
            link.msg = message;
            const LRESULT result = about.SendMessage(WM_NOTIFY, IDC_ABOUT_TEXT, reinterpret_cast<LPARAM>(&link));
            EXPECT_EQ(result, message == WM_MOUSEMOVE ? 0 : 1) << message;
        }
        long start = 0, end = 0;
        about.m_text.GetSel(start, end);
        EXPECT_EQ(start, 2);
        EXPECT_EQ(end, 5);
    });
    const auto calls = KobuRecordedShellExecutes();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].verb, "open");
    EXPECT_EQ(calls[0].file, KOBU_WEB_ADDRESS);
    EXPECT_EQ(calls[0].show, SW_SHOWNORMAL);
}
