// The settings written at start into installed decoder packages of other makers.

#include "app/DecoderPackSettings.h"
#include "win32/Registry.h"
#include "win32/WinError.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace {

// Seeds the registry, calls ApplyDecoderPackSettings and reads back what it left. SetDword and
// SetString create the key they write to, while Dword and String give nullopt for a value that is
// missing or of another type, so a test can tell an unset value from 0. The registry is the state
// all tests share, which is why the fixture clears the package keys around each one. Seeding,
// including the mark that ffdshow is installed, has to come before the call.
void SetDword(HKEY root, const char* path, const char* name, DWORD value)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
    RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
    RegCloseKey(key);
}

// The size counts the terminating zero, as REG_SZ data should: "0" is stored as two bytes. A
// failed ASSERT leaves only this helper, and the calling test goes on.
void SetString(const char* path, const char* name, const std::string& text)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(HKEY_CURRENT_USER, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
    RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(text.c_str()), static_cast<DWORD>(text.size() + 1));
    RegCloseKey(key);
}

std::optional<DWORD> Dword(const char* path, const char* name)
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    DWORD value = 0, type = 0, size = sizeof value;
    const bool ok = RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) == ERROR_SUCCESS &&
                    type == REG_DWORD;
    RegCloseKey(key);
    return ok ? std::optional<DWORD>(value) : std::nullopt;
}

// Text that does not fit the 512 bytes makes the query fail and so also reads as nullopt.
std::optional<std::string> String(const char* path, const char* name)
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(HKEY_CURRENT_USER, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return std::nullopt;
    char text[512] = {};
    DWORD type = 0, size = sizeof text;
    const bool ok = RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(text), &size) == ERROR_SUCCESS &&
                    type == REG_SZ;
    RegCloseKey(key);
    return ok ? std::optional<std::string>(text) : std::nullopt;
}

class DecoderPacks : public testing::Test {
protected:
    // Cleaning beforehand as well removes what an interrupted run left behind.
    void SetUp() override { Clean(); }
    void TearDown() override { Clean(); }
    // Deletes whole trees, so anything else stored under these keys is lost too. The result is
    // ignored because a key may not exist.
    static void Clean()
    {
        RegDeleteTree(HKEY_CURRENT_USER, "Software\\LAV");
        RegDeleteTree(HKEY_CURRENT_USER, "Software\\GNU");
        RegDeleteTree(HKEY_LOCAL_MACHINE, "Software\\GNU");
    }
    // The mark lies under the local machine, whereas the settings checked are those of the current
    // user.
    static void InstallFfdshow() { SetDword(HKEY_LOCAL_MACHINE, "Software\\GNU\\ffdshow", "installed", 1); }
};

constexpr char kFfdshow[] = "Software\\GNU\\ffdshow";

} // namespace

TEST_F(DecoderPacks, LavFormatsThatAreOffAreSwitchedOn)
{
    SetDword(HKEY_CURRENT_USER, "Software\\LAV\\Video\\Formats", "h264", 0);
    SetDword(HKEY_CURRENT_USER, "Software\\LAV\\Video\\Formats", "hevc", 2);
    SetDword(HKEY_CURRENT_USER, "Software\\LAV\\Video\\Output", "rgb32", 0);
    SetDword(HKEY_CURRENT_USER, "Software\\LAV\\Audio\\Formats", "aac", 0);
    // A zero stored as text is not a DWORD that is off, so it must stay. Of the others, 0 becomes
    // 1, 2 is kept, and the missing mpeg2 is not created.
    SetString("Software\\LAV\\Audio\\Formats", "ac3", "0");
    ApplyDecoderPackSettings("kobuplayer");
    EXPECT_EQ(Dword("Software\\LAV\\Video\\Formats", "h264"), 1u);
    EXPECT_EQ(Dword("Software\\LAV\\Video\\Formats", "hevc"), 2u);
    EXPECT_EQ(Dword("Software\\LAV\\Video\\Formats", "mpeg2"), std::nullopt);
    EXPECT_EQ(Dword("Software\\LAV\\Video\\Output", "rgb32"), 1u);
    EXPECT_EQ(Dword("Software\\LAV\\Audio\\Formats", "aac"), 1u);
    EXPECT_EQ(String("Software\\LAV\\Audio\\Formats", "ac3"), "0");
}

TEST_F(DecoderPacks, FfdshowIsLeftAloneWhenItIsNotInstalled)
{
    ApplyDecoderPackSettings("kobuplayer");
    HKEY key = nullptr;
    // Not even an empty key may be created, so opening both has to fail.
    EXPECT_NE(RegOpenKeyEx(HKEY_CURRENT_USER, kFfdshow, 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_NE(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\GNU\\ffdshow\\default", 0, KEY_READ, &key), ERROR_SUCCESS);
}

TEST_F(DecoderPacks, FfdshowTakesTheFormatsAndListsTheProgram)
{
    // A list of nullopt means that the value is not there. "a.exe;b.exe" first gets the semicolon
    // it lacks and then "kobuplayer;", while a name already between semicolons or at either end
    // leaves the text unchanged. With no list, none is created and isWhitelist becomes 0.
    const struct {
        const char* name;
        std::optional<std::string> list;
        std::optional<std::string> expected;
        std::optional<DWORD> isWhitelist;
    } cases[] = {
        {"two names without a final semicolon", "a.exe;b.exe", "a.exe;b.exe;kobuplayer;", std::nullopt},
        {"a list ending with a semicolon", "a.exe;", "a.exe;kobuplayer;", std::nullopt},
        {"an empty list", "", "kobuplayer;", std::nullopt},
        {"already listed first", "kobuplayer;b.exe", "kobuplayer;b.exe", std::nullopt},
        {"already listed last", "a.exe;kobuplayer", "a.exe;kobuplayer", std::nullopt},
        {"already listed between", "a;kobuplayer;b", "a;kobuplayer;b", std::nullopt},
        {"a longer name is another program", "kobuplayer2;", "kobuplayer2;kobuplayer;", std::nullopt},
        {"no list", std::nullopt, std::nullopt, 0u},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // SetUp runs once for the whole loop, so each row clears the values of the one before.
        // This also deletes the installed mark, which must be set again.
        Clean();
        InstallFfdshow();
        SetDword(HKEY_CURRENT_USER, kFfdshow, "h264", 5);
        SetDword(HKEY_CURRENT_USER, kFfdshow, "mpg2", 0);
        // Of the three output values only this one exists, switched off; the other two are
        // missing, and all must end as 1.
        SetDword(HKEY_CURRENT_USER, "Software\\GNU\\ffdshow\\default", "outRGB24", 0);
        if (c.list)
            SetString(kFfdshow, "whitelist", *c.list);
        ApplyDecoderPackSettings("kobuplayer");
        EXPECT_EQ(Dword(kFfdshow, "mpg2"), 1u);
        EXPECT_EQ(Dword(kFfdshow, "h264"), 5u);
        EXPECT_EQ(String(kFfdshow, "whitelist"), c.expected);
        EXPECT_EQ(Dword(kFfdshow, "isWhitelist"), c.isWhitelist);
        for (const char* name : {"setDeintInOutSample", "outRGB24", "outRGB32"})
            EXPECT_EQ(Dword("Software\\GNU\\ffdshow\\default", name), 1u) << name;
    }
}

TEST_F(DecoderPacks, AListThatIsNotTextTurnsTheListOff)
{
    InstallFfdshow();
    // A number where text belongs counts as no list. Neither format was seeded, so both being 1
    // shows that missing ffdshow formats are created, unlike those of LAV.
    SetDword(HKEY_CURRENT_USER, kFfdshow, "whitelist", 7);
    ApplyDecoderPackSettings("kobuplayer");
    EXPECT_EQ(Dword(kFfdshow, "isWhitelist"), 0u);
    EXPECT_EQ(Dword(kFfdshow, "mpg2"), 1u);
    EXPECT_EQ(Dword(kFfdshow, "h264"), 1u);
}
