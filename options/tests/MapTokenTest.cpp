// The map access token: the dialog that takes it, and its stored form written to the profile and read
// back.

#include "PageTestSupport.h"
#include "options/MapTokenRecord.h"
#include "options/SetMapToken.h"

#include "core/base/AesCipher.h"
#include "gdi/Clipboard.h"
#include "resources/SetMapTokenIds.h"
#include "ui/UiTest.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// Lays the name out as little-endian UTF-16 with its terminating zero, the form MapTokenUserName
// has to deliver. "anna" becomes 10 bytes: 61 00 for the "a", and so on, with 00 00 at the end.
std::string UserBytes(const std::u16string& name)
{
    std::string bytes;
    for (char16_t c : name + u'\0') {
        bytes += static_cast<char>(c & 0xFF);
        bytes += static_cast<char>(c >> 8);
    }
    return bytes;
}

void PutOnClipboard(const std::string& text)
{
    // One byte more than the text, for the zero that CF_TEXT requires at the end.
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, text.size() + 1);
    std::memcpy(GlobalLock(mem), text.c_str(), text.size() + 1);
    GlobalUnlock(mem);
    ASSERT_TRUE(OpenClipboard(nullptr));
    EmptyClipboard();
    // From here on the clipboard owns the memory block, so it is not freed.
    SetClipboardData(CF_TEXT, mem);
    CloseClipboard();
}

// Byte i takes up characters 2i and 2i + 1; byte 0 is the check byte.
unsigned HexByte(const std::string& text, size_t i) { return std::stoul(text.substr(2 * i, 2), nullptr, 16); }

// Any state other than Read gives "(none)", so a failed decode cannot be mistaken for a token.
std::string Decoded(const std::string& text, const std::string& user)
{
    std::string token;
    return DecodeMapTokenRecord(text, user, &token) == MapTokenState::Read ? token : std::string("(none)");
}

}  // namespace

TEST(MapTokenRecord, LengthsGiveTheirTextSizes)
{
    struct Case {
        const char* name;
        size_t tokenBytes;
        size_t textChars;
    };
    // 194 characters are 97 bytes: the check byte and six blocks of 16. 226 are 113 bytes, with
    // seven blocks. The step falls between 94 and 95 token bytes; 85 and 97 are the shortest and
    // longest lengths accepted.
    const Case cases[] = {{"85", 85, 194}, {"94", 94, 194}, {"95", 95, 226}, {"97", 97, 226}};
    const std::string user = UserBytes(u"camera");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string token = MapTestToken(c.tokenBytes);
        EXPECT_TRUE(MapTokenLooksValid(token));
        const std::string text = EncodeMapTokenRecord(token, user);
        ASSERT_EQ(text.size(), c.textChars);
        EXPECT_EQ(text.find_first_not_of("0123456789ABCDEF"), std::string::npos);
        unsigned sum = 0;
        for (size_t i = 1; i < text.size() / 2; ++i)
            sum += HexByte(text, i);
        // The check byte is the sum of the bytes after it, modulo 256.
        EXPECT_EQ(HexByte(text, 0), sum % 256);
        EXPECT_EQ(Decoded(text, user), token);
    }
}

TEST(MapTokenRecord, RefusesOutsideLengthsAndPrefix)
{
    EXPECT_FALSE(MapTokenLooksValid(MapTestToken(84)));
    EXPECT_FALSE(MapTokenLooksValid(MapTestToken(98)));
    // A length of 90 is within the range, so the refusal can come from the changed first letter
    // alone.
    std::string other = MapTestToken(90);
    other[0] = 's';
    EXPECT_FALSE(MapTokenLooksValid(other));
}

TEST(MapTokenRecord, BelongsToTheUserWhoStoredIt)
{
    const std::string token = MapTestToken(90);
    const std::string a = EncodeMapTokenRecord(token, UserBytes(u"anna"));
    const std::string b = EncodeMapTokenRecord(token, UserBytes(u"bert"));
    EXPECT_NE(a, b);
    EXPECT_EQ(Decoded(a, UserBytes(u"anna")), token);
    // Under another name the text must not give the token; the exact state is pinned down in a
    // later test.
    EXPECT_NE(Decoded(a, UserBytes(u"bert")), token);
    // No user name: the combination is left out on both sides.
    EXPECT_EQ(Decoded(EncodeMapTokenRecord(token, ""), ""), token);
}

TEST(MapTokenRecord, DamagedTextDoesNotReadBack)
{
    const std::string user = UserBytes(u"anna");
    std::string text = EncodeMapTokenRecord(MapTestToken(90), user);
    struct Case {
        const char* name;
        std::string text;
    };
    std::string flipped = text;
    // Character 10 belongs to byte 5, so the sum no longer matches the check byte.
    flipped[10] = flipped[10] == 'A' ? 'B' : 'A';
    const Case cases[] = {{"empty", ""},
                          {"odd length", text.substr(1)},
                          {"not hex", std::string(text.size(), 'Z')},
                          {"check byte wrong", flipped},
                          {"one block short", text.substr(0, text.size() - 32)}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NE(Decoded(c.text, user), MapTestToken(90));
    }
}

TEST(MapTokenRecord, EveryStoredLengthReadsBackAsDisplayMapTakesIt)
{
    const std::string user = UserBytes(u"camera");
    for (size_t bytes = kMapTokenMinBytes; bytes <= kMapTokenMaxBytes; ++bytes) {
        SCOPED_TRACE(bytes);
        const std::string token = MapTestToken(bytes);
        const std::string text = EncodeMapTokenRecord(token, user);
        std::string lower = text;
        for (char& ch : lower)
            ch = char(std::tolower(static_cast<unsigned char>(ch)));
        // Reading accepts lower-case digits and ignores a single left-over character at the end.
        for (const std::string& stored : {text, lower, text + "7"}) {
            std::string read;
            ASSERT_EQ(DecodeMapTokenRecord(stored, user, &read), MapTokenState::Read);
            EXPECT_EQ(read, token);
        }
    }
}

// Separates text too short to be a record, which counts as nothing stored, from a record that
// fails one of the checks. The line is at 64 characters: 63 give NoneStored, 64 give Damaged.
TEST(MapTokenRecord, ShortTextIsNoneStoredAndDamageIsTold)
{
    const std::string user = UserBytes(u"anna");
    const std::string text = EncodeMapTokenRecord(MapTestToken(90), user);
    // The last block's padding changed, with the check byte made right again.
    std::string padding = text;
    {
        std::vector<unsigned> bytes;
        for (size_t i = 0; i < padding.size() / 2; ++i)
            bytes.push_back(HexByte(padding, i));
        bytes[bytes.size() - 1] ^= 0x5A;
        unsigned sum = 0;
        for (size_t i = 1; i < bytes.size(); ++i)
            sum += bytes[i];
        // Without a new sum the check byte would already refuse the text, and the padding would
        // never be tested.
        bytes[0] = sum % 256;
        padding.clear();
        char hex[3];
        for (unsigned b : bytes) {
            std::snprintf(hex, sizeof hex, "%02X", b);
            padding += hex;
        }
    }
    std::string notHex = text;
    // "G" is the first letter beyond the hexadecimal digits.
    notHex[40] = 'G';
    std::string check = text;
    // Changes the check byte itself and leaves the data whole.
    check[1] = check[1] == '0' ? '1' : '0';
    struct Case {
        const char* name;
        std::string text;
        MapTokenState state;
    };
    const Case cases[] = {
        {"nothing", "", MapTokenState::NoneStored},
        {"63 characters", text.substr(0, 63), MapTokenState::NoneStored},
        {"64 characters of a record", text.substr(0, 64), MapTokenState::Damaged},
        {"not hexadecimal", notHex, MapTokenState::Damaged},
        {"check byte", check, MapTokenState::Damaged},
        {"a block short", text.substr(0, text.size() - 32), MapTokenState::Damaged},
        {"padding", padding, MapTokenState::Damaged},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The marker shows that the output is left alone unless the state is Read.
        std::string token = "untouched";
        EXPECT_EQ(DecodeMapTokenRecord(c.text, user, &token), c.state);
        EXPECT_EQ(token, "untouched");
    }
    std::string token;
    // The check byte covers the stored bytes and is still right here, so the wrong user shows up
    // only after deciphering.
    EXPECT_EQ(DecodeMapTokenRecord(text, UserBytes(u"bert"), &token), MapTokenState::Damaged);
}

TEST(MapTokenRecord, CurrentUserNameEndsWithItsZero)
{
    const std::string user = MapTokenUserName();
    // Four bytes are the least possible: one UTF-16 unit and the two-byte zero.
    ASSERT_GE(user.size(), 4u);
    EXPECT_EQ(user.size() % 2, 0u);
    EXPECT_EQ(user.substr(user.size() - 2), std::string(2, '\0'));
}

// Takes a token through the whole path: clipboard, dialog, encoded text in the profile, and back.
// The pasted pieces of 40, 30 and 22 characters are separated by spaces, a tab, a carriage return
// and line feeds, so each kind that is stripped occurs.
TEST(SetMapTokenUi, PasteAndOkStripWhitespace)
{
    KobuUiPump();
    const std::string token = MapTestToken(92);
    PutOnClipboard(" " + token.substr(0, 40) + "\r\n\t" + token.substr(40, 30) + " \n" + token.substr(70));
    CSetMapToken dlg;
    // Registered before DoModal, which does not return until the dialog has closed.
    KobuOnNextModal([&](HWND hwnd) {
        char text[512] = {};
        GetDlgItemText(hwnd, IDC_MAP_TOKEN_COMMENT, text, sizeof text);
        EXPECT_EQ(std::string(text).rfind("Click the Paste button to paste your Mapbox Access Token", 0), 0u);
        // Paste has to replace this text; if it were added to it, the final comparison would fail.
        SetDlgItemText(hwnd, IDC_MAP_TOKEN_EDIT, "something typed before");
        KobuTestClick(GetDlgItem(hwnd, IDC_MAP_TOKEN_PASTE));
        EXPECT_TRUE(KobuSaveWindowScreenshot(hwnd, KobuScreenshotPath("set-map-token-dialog.png")));
        KobuTestClick(GetDlgItem(hwnd, IDOK));
    });
    ASSERT_EQ(dlg.DoModal(), IDOK);
    EXPECT_EQ(std::string(dlg.GetToken().GetString()), token);

    // Stored the way the Display Map page stores it, read back and deciphered.
    CWinApp app("KobuMapTokenTest");
    app.SetRegistryKey("KOBU Tests");
    const std::string user = MapTokenUserName();
    const std::string stored = EncodeMapTokenRecord(dlg.GetToken().GetString(), user);
    ASSERT_TRUE(app.WriteProfileString("Options", "AoM", stored.c_str()));
    EXPECT_EQ(Decoded(app.GetProfileString("Options", "AoM", "").GetString(), user), token);
}

// The typed text stays in the edit box, because m_token is filled in OnOK and Cancel does not go
// there.
TEST(SetMapTokenUi, CancelKeepsNoToken)
{
    KobuUiPump();
    CSetMapToken dlg;
    KobuOnNextModal([&](HWND hwnd) {
        SetDlgItemText(hwnd, IDC_MAP_TOKEN_EDIT, "pk.abc");
        KobuTestClick(GetDlgItem(hwnd, IDCANCEL));
    });
    EXPECT_EQ(dlg.DoModal(), IDCANCEL);
    EXPECT_TRUE(dlg.GetToken().IsEmpty());
}
