/*
 * Checks conversion between UTF-8 and UTF-16, the lstr helpers, splitting and quoting of command
 * lines, and environment variables. Conversions first ask for the needed length with a null buffer
 * and then convert into one of that size, so both calls must agree. The environment tests change
 * variables of the whole process and therefore remove or restore them before they end.
 */
#include "win32/Kernel.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(KernelText, SizesByConvertedLength)
{
    const char* text = "K\xc3\xb6ln \xe2\x82\xac \xf0\x9f\x8e\xa5"; // Köln € 🎥
    // A source length of -1 means up to and including the NUL. CP_ACP must give the same length as
    // the CP_UTF8 call below, so the default code page is UTF-8 here.
    const int wide = MultiByteToWideChar(CP_ACP, 0, text, -1, nullptr, 0);
    EXPECT_EQ(wide, 10); // 8 characters, the camera as a surrogate pair, and the NUL
    std::u16string w(static_cast<size_t>(wide), u'\0');
    ASSERT_EQ(MultiByteToWideChar(CP_UTF8, 0, text, -1, w.data(), wide), wide);
    EXPECT_EQ(w, std::u16string(u"K\u00f6ln \u20ac \U0001F3A5") + u'\0');

    // The text has 14 bytes, so 15 with the NUL, against 10 UTF-16 units. A buffer sized by units
    // would be too small.
    const int bytes = WideCharToMultiByte(CP_ACP, 0, w.data(), -1, nullptr, 0, nullptr, nullptr);
    EXPECT_EQ(bytes, static_cast<int>(std::strlen(text)) + 1); // more bytes than characters
    std::string back(static_cast<size_t>(bytes), '\0');
    ASSERT_EQ(WideCharToMultiByte(CP_ACP, 0, w.data(), -1, back.data(), bytes, nullptr, nullptr), bytes);
    EXPECT_STREQ(back.c_str(), text);

    char small[4];
    EXPECT_EQ(WideCharToMultiByte(CP_UTF8, 0, w.data(), -1, small, sizeof small, nullptr, nullptr), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    // With this flag a malformed byte makes the call fail, while KobuUtf8ToUtf16 puts U+FFFD in
    // its place.
    EXPECT_EQ(MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, "a\xff", 2, nullptr, 0), 0);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_NO_UNICODE_TRANSLATION));
    EXPECT_EQ(KobuUtf8ToUtf16("a\xff"), std::u16string(u"a\uFFFD"));
    EXPECT_EQ(MultiByteToWideChar(1252 + 10000, 0, "a", 1, nullptr, 0), 0);
}

TEST(KernelText, LstrFunctions)
{
    char buf[8];
    // The size includes the NUL, so 8 leaves room for seven characters.
    lstrcpyn(buf, "abcdefghij", sizeof buf);
    EXPECT_STREQ(buf, "abcdefg");
    EXPECT_EQ(lstrlen(buf), 7);
    EXPECT_EQ(lstrlen(nullptr), 0);
    // Compares Ä with ä in UTF-8, so folding case for ASCII letters alone would not be enough.
    EXPECT_EQ(lstrcmpi("\xc3\x84rger", "\xc3\xa4RGER"), 0);
    EXPECT_LT(lstrcmp("a", "b"), 0);
    EXPECT_EQ(lstrlenW(u"wide"), 4);
}

TEST(KernelText, CommandLineRules)
{
    // Backslashes are special only before a quote, where each pair gives one. Three and a quote
    // give one backslash and a literal quote; two and a quote give one backslash and open a quoted
    // part. In a\b the backslash is plain.
    struct Case {
        const char* line;
        std::vector<std::string> args;
    } cases[] = {
        {"prog a b", {"prog", "a", "b"}},
        {"\"C:\\Program Files\\x.exe\" task 123", {"C:\\Program Files\\x.exe", "task", "123"}},
        {"p \"a b\" c", {"p", "a b", "c"}},
        {"p a\\\\\\\"b", {"p", "a\\\"b"}},
        {"p a\\\\\"b c\"", {"p", "a\\b c"}},
        {"p a\\b", {"p", "a\\b"}},
        {"p \"\"", {"p", ""}},
        {"  p   x  ", {"p", "x"}},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(KobuSplitCommandLine(c.line), c.args) << c.line;
        // Quoting each argument and splitting the joined line must give the same arguments back.
        // The program name is replaced by p and left out of that.
        std::string joined = "p";
        for (size_t i = 1; i < c.args.size(); ++i)
            joined += " " + KobuQuoteArgument(c.args[i]);
        std::vector<std::string> expected = c.args;
        expected[0] = "p";
        EXPECT_EQ(KobuSplitCommandLine(joined), expected) << joined;
    }
}

TEST(KernelEnvironment, VariablesAndExpansion)
{
    ASSERT_TRUE(SetEnvironmentVariable("KOBU_TEST_VAR", "value 1"));
    char buf[64];
    EXPECT_EQ(GetEnvironmentVariable("KOBU_TEST_VAR", buf, sizeof buf), 7u);
    EXPECT_STREQ(buf, "value 1");
    EXPECT_EQ(GetEnvironmentVariable("kobu_test_var", buf, sizeof buf), 7u);
    // When the buffer is too small the result is the size needed with the NUL, 7 + 1 = 8. On
    // success it is the length without it, 7.
    EXPECT_EQ(GetEnvironmentVariable("KOBU_TEST_VAR", buf, 3), 8u);
    // Unknown names and a lone percent sign stay as they are, and the returned count includes the
    // NUL.
    EXPECT_EQ(ExpandEnvironmentStrings("[%KOBU_TEST_VAR%] %NO_SUCH_KOBU% 100%", buf, sizeof buf),
              std::strlen("[value 1] %NO_SUCH_KOBU% 100%") + 1);
    EXPECT_STREQ(buf, "[value 1] %NO_SUCH_KOBU% 100%");
    ASSERT_TRUE(SetEnvironmentVariable("KOBU_TEST_VAR", nullptr));
    EXPECT_EQ(GetEnvironmentVariable("KOBU_TEST_VAR", buf, sizeof buf), 0u);
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_ENVVAR_NOT_FOUND));
    EXPECT_NE(std::string(GetCommandLine()).find("kobu_platform_win32_tests"), std::string::npos);
}

TEST(KernelEnvironment, TheProfileFolderIsTheHomeFolder)
{
    const char* home = std::getenv("HOME");
    ASSERT_NE(home, nullptr);
    const char* given = std::getenv("USERPROFILE");
    // Copied, because the pointer from getenv may no longer be valid once the variable is changed.
    const std::string saved = given ? given : "";
    // With USERPROFILE removed, reading it must give the value of HOME. Once it is set, its own
    // value wins.
    ASSERT_TRUE(SetEnvironmentVariable("USERPROFILE", nullptr));
    char buf[4096];
    EXPECT_EQ(GetEnvironmentVariable("USERPROFILE", buf, sizeof buf), std::strlen(home));
    EXPECT_STREQ(buf, home);
    ASSERT_TRUE(SetEnvironmentVariable("USERPROFILE", "/profile"));
    EXPECT_EQ(GetEnvironmentVariable("UserProfile", buf, sizeof buf), 8u);
    EXPECT_STREQ(buf, "/profile");
    SetEnvironmentVariable("USERPROFILE", given ? saved.c_str() : nullptr);
}

} // namespace
