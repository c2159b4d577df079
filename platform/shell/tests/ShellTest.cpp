/*
 * Checks the shell layer's path helpers, folder lookups, item id lists, ShellExecute and colour
 * conversions against fixed expected results. The path tests use small helpers that copy a literal
 * into a writable MAX_PATH buffer, since the functions under test edit their argument in place.
 * Tests that need real files build them in a scratch directory. The ShellExecute tests share
 * process-wide state, namely the recorded calls, the hook setting and PATH, so they clear or
 * restore it around their checks.
 */
#include "shell/ShellApi.h"
#include "shell/ShlObj.h"
#include "shell/Shlwapi.h"
#include "win32/MessageBox.h"

#include "fixtures/Tools.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>

namespace {

// PathCombine gives null on failure, and building a std::string from null is undefined, so a
// failure is turned into the text "(null)", which then shows up as a plain mismatch.
std::string Combine(const char* dir, const char* file)
{
    char out[MAX_PATH];
    return PathCombine(out, dir, file) ? out : "(null)";
}

// Runs an in-place edit on a writable copy, because a string literal must not be modified. The
// input has to fit in MAX_PATH with its terminator, as strcpy does not check.
std::string Apply(void (*f)(LPTSTR), const char* in)
{
    char buf[MAX_PATH];
    std::strcpy(buf, in);
    f(buf);
    return buf;
}

// Has its own helper because PathRemoveFileSpec returns a BOOL and so does not match the function
// pointer type that Apply takes.
std::string RemoveSpec(const char* in)
{
    char buf[MAX_PATH];
    std::strcpy(buf, in);
    PathRemoveFileSpec(buf);
    return buf;
}

} // namespace

TEST(ShellPathTest, PartsOfAPath)
{
    EXPECT_STREQ(PathFindFileName("/a/b/clip.m2ts"), "clip.m2ts");
    EXPECT_STREQ(PathFindFileName("C:\\Video\\clip.avi"), "clip.avi");
    EXPECT_STREQ(PathFindFileName("clip.avi"), "clip.avi");
    // The dot in the folder name b.c must not be taken for the start of the extension.
    EXPECT_STREQ(PathFindExtension("/a/b.c/clip.m2ts"), ".m2ts");
    // No extension gives a pointer to an empty string, not null, so callers can compare the result
    // directly.
    EXPECT_STREQ(PathFindExtension("/a/b.c/clip"), "");
    EXPECT_STREQ(PathFindExtension("/a/archive.tar.gz"), ".gz");
    EXPECT_EQ(RemoveSpec("/a/b/clip.avi"), "/a/b");
    // The root slash stays, since removing it would turn an absolute path into an empty one.
    EXPECT_EQ(RemoveSpec("/clip.avi"), "/");
    EXPECT_EQ(RemoveSpec("clip.avi"), "");
    EXPECT_EQ(RemoveSpec("C:\\Video\\clip.avi"), "C:\\Video");
    EXPECT_EQ(Apply(PathRemoveExtension, "/a/b/clip.avi"), "/a/b/clip");
    EXPECT_EQ(Apply(PathStripPath, "/a/b/clip.avi"), "clip.avi");
    EXPECT_EQ(Apply(PathUnquoteSpaces, "\"/a b/c\""), "/a b/c");
    EXPECT_EQ(Apply(PathRemoveBlanks, "  /a b  "), "/a b");
}

TEST(ShellPathTest, CombineAppendAndExtensions)
{
    EXPECT_EQ(Combine("/a/b", "c.avi"), "/a/b/c.avi");
    EXPECT_EQ(Combine("/a/b/", "c.avi"), "/a/b/c.avi");
    EXPECT_EQ(Combine("/a/b", "../c.avi"), "/a/c.avi");
    // An absolute second part replaces the directory instead of being joined to it.
    EXPECT_EQ(Combine("/a/b", "/x/c.avi"), "/x/c.avi");
    // With no file the directory alone is returned, still tidied, so the "." part disappears.
    EXPECT_EQ(Combine("/a/./b", nullptr), "/a/b");
    char buf[MAX_PATH] = "/a/b";
    EXPECT_TRUE(PathAppend(buf, "c/d.txt"));
    EXPECT_STREQ(buf, "/a/b/c/d.txt");
    EXPECT_TRUE(PathRenameExtension(buf, ".csv"));
    EXPECT_STREQ(buf, "/a/b/c/d.csv");
    std::strcpy(buf, "/a/b");
    // The return value points at the terminator behind the added separator, hence the empty string
    // here, while the buffer itself now ends in a slash.
    EXPECT_STREQ(PathAddBackslash(buf), "");
    EXPECT_STREQ(buf, "/a/b/");
    PathRemoveBackslash(buf);
    EXPECT_STREQ(buf, "/a/b");
    // The joined path would need MAX_PATH - 3 characters plus a slash plus 8 for file.txt, which
    // is MAX_PATH + 6. The call must fail and leave the buffer empty, not cut short.
    std::string longDir(MAX_PATH - 3, 'x');
    EXPECT_EQ(PathCombine(buf, longDir.c_str(), "file.txt"), nullptr);
    EXPECT_STREQ(buf, "");
}

TEST(ShellPathTest, ClassifyAndMatch)
{
    EXPECT_TRUE(PathIsRelative("a/b"));
    EXPECT_FALSE(PathIsRelative("/a/b"));
    EXPECT_TRUE(PathIsRoot("/"));
    EXPECT_FALSE(PathIsRoot("/a"));
    // Covers three things at once: case is ignored, the semicolon separates alternative patterns,
    // and the star also spans the folders in front of the name.
    EXPECT_TRUE(PathMatchSpec("/x/CLIP.MTS", "*.avi;*.mts"));
    EXPECT_FALSE(PathMatchSpec("/x/clip.mp4", "*.avi;*.mts"));
    EXPECT_TRUE(PathMatchSpec("/x/clip.mp4", "*.*"));
    char out[MAX_PATH];
    ASSERT_TRUE(PathCompactPathEx(out, "/home/user/videos/holiday/clip0001.mts", 30, 0));
    // The limit of 30 counts the terminator, so at most 29 characters may come back, and the file
    // name has to survive the shortening.
    EXPECT_LT(std::strlen(out), 30u);
    EXPECT_NE(std::strstr(out, "clip0001.mts"), nullptr);
    // The two paths agree for six characters, "/a/bc/", but the prefix ends at a whole component
    // without its trailing slash, which makes 5.
    EXPECT_EQ(PathCommonPrefix("/a/bc/d", "/a/bc/e", out), 5);
    EXPECT_STREQ(out, "/a/bc");
}

TEST(ShellPathTest, ExistenceAndFolders)
{
    const auto dir = fixtures::ScratchDir("shell-exist");
    const auto file = dir / "x.txt";
    std::ofstream(file) << "x";
    EXPECT_TRUE(PathFileExists(file.c_str()));
    EXPECT_FALSE(PathFileExists((dir / "none").c_str()));
    EXPECT_TRUE(PathIsDirectory(dir.c_str()));
    EXPECT_FALSE(PathIsDirectory(file.c_str()));
    const auto deep = dir / "a" / "b";
    // Neither a nor b exists yet, so the call has to create the parent as well as the last folder.
    EXPECT_EQ(SHCreateDirectoryEx(nullptr, deep.c_str(), nullptr), ERROR_SUCCESS);
    EXPECT_EQ(SHCreateDirectoryEx(nullptr, deep.c_str(), nullptr), ERROR_ALREADY_EXISTS);
}

TEST(ShellFolderTest, KnownFoldersAreAbsolute)
{
    char path[MAX_PATH];
    const HRESULT hr = SHGetFolderPath(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, path);
    // S_FALSE is a success code too, meaning the folder id is valid but the folder does not exist,
    // so it depends on the machine which of the two comes back.
    EXPECT_TRUE(hr == S_OK || hr == S_FALSE);
    EXPECT_EQ(path[0], '/');
    EXPECT_EQ(SHGetFolderPath(nullptr, 0x7F, nullptr, 0, path), E_INVALIDARG);
    char* known = nullptr;
    ASSERT_EQ(SHGetKnownFolderPath(FOLDERID_LocalAppData, KF_FLAG_DONT_VERIFY, nullptr, &known), S_OK);
    EXPECT_EQ(known[0], '/');
    CoTaskMemFree(known);
    GUID unknown{1, 2, 3, {4, 5, 6, 7, 8, 9, 10, 11}};
    EXPECT_EQ(SHGetKnownFolderPath(unknown, 0, nullptr, &known), E_INVALIDARG);
}

TEST(ShellFolderTest, ItemIdListsCarryPathsAndLinks)
{
    const auto dir = fixtures::ScratchDir("shell-pidl");
    std::filesystem::create_directory(dir / "real");
    std::filesystem::create_directory_symlink(dir / "real", dir / "link");
    PIDLIST_ABSOLUTE pidl = nullptr;
    ASSERT_EQ(SHILCreateFromPath((dir / "link").c_str(), &pidl, nullptr), S_OK);
    char path[MAX_PATH];
    ASSERT_TRUE(SHGetPathFromIDList(pidl, path));
    // The list keeps the link's own path and does not resolve it to the folder it points at.
    EXPECT_EQ(std::string(path), (dir / "link").string());
    SHFILEINFO info{};
    // SHGFI_PIDL makes the call read its first argument as an item id list instead of a string,
    // which is why the cast is needed.
    ASSERT_NE(SHGetFileInfo(reinterpret_cast<LPCTSTR>(pidl), 0, &info, sizeof info, SHGFI_PIDL | SHGFI_ATTRIBUTES), 0u);
    EXPECT_TRUE(info.dwAttributes & SFGAO_LINK);
    EXPECT_TRUE(info.dwAttributes & SFGAO_FOLDER);
    PIDLIST_ABSOLUTE copy = ILClone(pidl);
    // The original is freed before the clone is read, so the next check fails if the clone shares
    // memory with it.
    ILFree(pidl);
    ASSERT_TRUE(SHGetPathFromIDList(copy, path));
    ILFree(copy);
    EXPECT_NE(SHILCreateFromPath((dir / "none").c_str(), &pidl, nullptr), S_OK);
}

TEST(ShellExecuteTest, TestHookRecordsInsteadOfStarting)
{
    // Stops the test at once when the hook is off, because the call below would then go to the
    // desktop for real.
    ASSERT_TRUE(KobuUiTestHookActive());
    KobuClearRecordedShellExecutes();
    HWND owner = reinterpret_cast<HWND>(0x10);
    const auto r = reinterpret_cast<intptr_t>(ShellExecute(owner, "open", "https://example.com/maps?&t=h", nullptr, nullptr, SW_SHOWNORMAL));
    // ShellExecute reports success as any value above 32; lower values are error codes.
    EXPECT_GT(r, 32);
    const auto calls = KobuRecordedShellExecutes();
    ASSERT_EQ(calls.size(), 1u);
    EXPECT_EQ(calls[0].hwnd, owner);
    EXPECT_EQ(calls[0].verb, "open");
    EXPECT_EQ(calls[0].file, "https://example.com/maps?&t=h");
    EXPECT_EQ(calls[0].show, SW_SHOWNORMAL);
    // A file that does not exist is not found, and nothing is recorded.
    EXPECT_EQ(reinterpret_cast<intptr_t>(ShellExecute(owner, "open", "/nonexistent/file.html", nullptr, nullptr, SW_SHOW)),
              SE_ERR_FNF);
    EXPECT_EQ(KobuRecordedShellExecutes().size(), 1u);
    KobuClearRecordedShellExecutes();
}

// A request that cannot be carried out says why in this system's words: the file that is not
// there, or the desktop's opener missing from the search path (nothing is started either way).
TEST(ShellExecuteTest, AFailureSaysWhy)
{
    const auto r = [](HINSTANCE result) { return reinterpret_cast<intptr_t>(result); };
    EXPECT_EQ(r(ShellExecute(nullptr, "open", "/nonexistent/file.html", nullptr, nullptr, SW_SHOW)), SE_ERR_FNF);
    EXPECT_EQ(KobuShellExecuteFailure(), std::string("/nonexistent/file.html: ") + std::strerror(ENOENT));

    // Copied into a string before setenv, which may invalidate the pointer that getenv returned.
    const std::string path = std::getenv("PATH") ? std::getenv("PATH") : "";
    const std::string empty = fixtures::ScratchDir("shell-no-opener").string();
    ASSERT_EQ(setenv("PATH", empty.c_str(), 1), 0);
    // Switches the recording off so that the call really looks for an opener. PATH must already
    // point at the empty folder by now, or a browser could start.
    KobuSetUiTestHook(0);
    // The result and the reason are kept in locals so that the hook and PATH are restored before
    // anything is compared.
    const intptr_t result = r(ShellExecute(nullptr, "open", "https://example.com/", nullptr, nullptr, SW_SHOWNORMAL));
    const std::string failure = KobuShellExecuteFailure();
    KobuSetUiTestHook(-1);
    setenv("PATH", path.c_str(), 1);
    EXPECT_EQ(result, SE_ERR_NOASSOC);
    EXPECT_EQ(failure, std::string("xdg-open: ") + std::strerror(ENOENT));

    // A request carried out leaves no reason behind.
    EXPECT_GT(r(ShellExecute(nullptr, "open", "https://example.com/", nullptr, nullptr, SW_SHOWNORMAL)), 32);
    EXPECT_EQ(KobuShellExecuteFailure(), "");
}

TEST(ShellColours, HueLuminanceSaturation)
{
    WORD h = 0, l = 0, s = 0;
    ColorRGBToHLS(RGB(255, 0, 0), &h, &l, &s);
    // Hue, luminance and saturation run from 0 to 240 here. Pure red has hue 0, half luminance and
    // full saturation; blue sits at 240 of 360 degrees, which is 160 of 240.
    EXPECT_EQ(h, 0);
    EXPECT_EQ(l, 120);
    EXPECT_EQ(s, 240);
    ColorRGBToHLS(RGB(0, 0, 255), &h, &l, &s);
    EXPECT_EQ(h, 160);
    ColorRGBToHLS(RGB(128, 128, 128), &h, &l, &s);
    EXPECT_EQ(s, 0);
    for (COLORREF c : {RGB(91, 227, 91), RGB(12, 200, 77), RGB(250, 250, 10)}) {
        ColorRGBToHLS(c, &h, &l, &s);
        const COLORREF back = ColorHLSToRGB(h, l, s);
        // Whole steps on a 0 to 240 scale are coarser than the 0 to 255 channels, so a round trip
        // may be off by a little.
        EXPECT_NEAR(GetRValue(back), GetRValue(c), 2);
        EXPECT_NEAR(GetGValue(back), GetGValue(c), 2);
        EXPECT_NEAR(GetBValue(back), GetBValue(c), 2);
    }
    const COLORREF base = RGB(91, 227, 91);
    WORD lb = 0, ll = 0, ld = 0;
    ColorRGBToHLS(base, nullptr, &lb, nullptr);
    ColorRGBToHLS(ColorAdjustLuma(base, 500, TRUE), nullptr, &ll, nullptr);
    ColorRGBToHLS(ColorAdjustLuma(base, -500, TRUE), nullptr, &ld, nullptr);
    // The amount is in thousandths: 500 goes half of the way to 240, and -500 half of the way to
    // 0. With a luminance of 150 that gives 195 and 75.
    EXPECT_EQ(ll, lb + (240 - lb) / 2);
    EXPECT_EQ(ld, lb - lb / 2);
    EXPECT_EQ(ColorAdjustLuma(base, 0, TRUE), base);
}
