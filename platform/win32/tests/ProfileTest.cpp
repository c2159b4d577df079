/*
 * Checks the profile functions of the application object against a prepared store file. SetUp
 * writes the same HKCU.reg for each test; a CWinApp with a registry key then maps sections and
 * entries to keys below Software\KOBU\KOBU Pro 7. Results are read back through the same functions
 * and, after writes, as raw text of the file, so the stored form is checked too. SetRegistryKey
 * has to come before the first access, since without it reads give defaults and writes fail.
 */
#include "win32/Profile.h"

#include "RegistryTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using regtest::ConfigFolder;

// Some values are of a kind that does not fit on purpose: a digit stored as text, two bytes under
// the dword type and a qword. The last section has the same application name below another key, to
// show that writes and deletes stay within their own.
const char kStore[] = "KOBU registry 1\n"
                      "\n"
                      "[Software\\KOBU\\KOBU Pro 7\\Options]\n"
                      "\"Renderer\"=dword:00000002\n"
                      "\"CentThresh\"=dword:fffffffb\n"
                      "\"Mpeg2Guid\"=\"{212690FB-83E5-4526-8FD7-74478B7939CD}\"\n"
                      "\"Mpeg2Name\"=\"Microsoft DTV-DVD Video Decoder\"\n"
                      "\"BurnUPV\"=hex:05,14,05,0f,63\n"
                      "\"TextNotNumber\"=\"7\"\n"
                      "\"ShortDword\"=hex(4):01,02\n"
                      "\"Wide\"=qword:0000000000000005\n"
                      "\"Expand\"=expand:\"$HOME/logo.png\"\n"
                      "\n"
                      "[Software\\KOBU\\KOBU Pro 7\\Recent File List]\n"
                      "\"File1\"=\"/media/cam/clip3.m2ts\"\n"
                      "\"File2\"=\"/media/cam/clip2.m2ts\"\n"
                      "\"File3\"=\"/media/cam/clip1.m2ts\"\n"
                      "\n"
                      "[Software\\Other\\KOBU Pro 7\\Options]\n"
                      "\"Renderer\"=dword:00000004\n";

class ProfileTest : public testing::Test {
protected:
    void SetUp() override { m_folder.Write("HKCU.reg", kStore); }
    ConfigFolder m_folder;
};

TEST_F(ProfileTest, TheRegistryKeyNamesTheProfile)
{
    CWinApp app("KOBU Pro 7");
    EXPECT_EQ(AfxGetApp(), &app);
    EXPECT_STREQ(AfxGetAppName(), "KOBU Pro 7");
    EXPECT_EQ(app.m_pszRegistryKey, nullptr);
    app.SetRegistryKey("KOBU");
    EXPECT_STREQ(app.m_pszRegistryKey, "KOBU");
    // The profile name was not set by hand; it is taken from the application's name.
    EXPECT_STREQ(app.m_pszProfileName, "KOBU Pro 7");

    // The caller owns this handle and has to close it.
    HKEY key = app.GetAppRegistryKey();
    ASSERT_NE(key, nullptr);
    DWORD subkeys = 0;
    ASSERT_EQ(RegQueryInfoKey(key, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subkeys, 2u); // Options and Recent File List
    RegCloseKey(key);

    // Only one application object.
    {
        // A second object, alive beside the first, neither takes its place nor clears the pointer
        // when it is destroyed.
        CWinApp second("Second");
        EXPECT_EQ(AfxGetApp(), &app);
    }
    EXPECT_EQ(AfxGetApp(), &app);
}

// A missing section, a missing entry and a value of the wrong kind all give the caller's default,
// never a converted value.
TEST_F(ProfileTest, ReadsEachKindWithItsDefaults)
{
    CWinApp app("KOBU Pro 7");
    app.SetRegistryKey("KOBU");

    EXPECT_EQ(app.GetProfileInt("Options", "Renderer", 5), 2u);
    EXPECT_EQ(app.GetProfileInt("OPTIONS", "renderer", 5), 2u); // names without regard to case
    // The stored fffffffb comes back unsigned; the cast turns it into -5.
    EXPECT_EQ(static_cast<int>(app.GetProfileInt("Options", "CentThresh", 90)), -5);
    EXPECT_EQ(app.GetProfileInt("Options", "Missing", 16), 16u);
    EXPECT_EQ(app.GetProfileInt("Options", "TextNotNumber", 3), 3u); // not a number value
    EXPECT_EQ(app.GetProfileInt("Options", "ShortDword", 3), 3u);
    EXPECT_EQ(app.GetProfileInt("Options", "Wide", 3), 3u);
    EXPECT_EQ(app.GetProfileInt("NoSection", "Renderer", 1), 1u);

    EXPECT_STREQ(app.GetProfileString("Options", "Mpeg2Name", "Not selected"), "Microsoft DTV-DVD Video Decoder");
    EXPECT_STREQ(app.GetProfileString("Options", "AvcVName", "Not selected"), "Not selected");
    EXPECT_STREQ(app.GetProfileString("Options", "AvcVName"), "");
    EXPECT_STREQ(app.GetProfileString("Options", "Renderer", "none"), "none"); // not a string value
    // An expandable string is returned as stored, with $HOME left in it.
    EXPECT_STREQ(app.GetProfileString("Options", "Expand", ""), "$HOME/logo.png");

    // Starting values that could not be results, so the failing calls below must really reset them
    // to null and 0.
    BYTE* data = reinterpret_cast<BYTE*>(1);
    UINT bytes = 99;
    ASSERT_TRUE(app.GetProfileBinary("Options", "BurnUPV", &data, &bytes));
    ASSERT_EQ(bytes, 5u);
    EXPECT_EQ(std::vector<BYTE>(data, data + bytes), (std::vector<BYTE>{5, 20, 5, 15, 99}));
    // On success the array belongs to the caller, who frees it with delete[].
    delete[] data;
    EXPECT_FALSE(app.GetProfileBinary("Options", "Missing", &data, &bytes));
    EXPECT_EQ(data, nullptr);
    EXPECT_EQ(bytes, 0u);
    EXPECT_FALSE(app.GetProfileBinary("Options", "Mpeg2Name", &data, &bytes));
}

// Each check on the file's text also shows that a write reaches the file at once, without closing
// the application object.
TEST_F(ProfileTest, WritesAndDeletes)
{
    CWinApp app("KOBU Pro 7");
    app.SetRegistryKey("KOBU");
    EXPECT_TRUE(app.WriteProfileInt("Options", "Ximode", 2));
    EXPECT_TRUE(app.WriteProfileInt("Options", "RendererFDAR", -1));
    EXPECT_TRUE(app.WriteProfileString("Options", "BurnUFN", "Courier New"));
    BYTE table[3] = {35, 35, 0};
    EXPECT_TRUE(app.WriteProfileBinary("Options", "BurnUPV", table, sizeof table));
    EXPECT_TRUE(app.WriteProfileInt("Placement", "RMWx", 10)); // a new section

    const std::string text = m_folder.Read("HKCU.reg");
    EXPECT_NE(text.find("\"Ximode\"=dword:00000002\n"), std::string::npos);
    EXPECT_NE(text.find("\"RendererFDAR\"=dword:ffffffff\n"), std::string::npos);
    EXPECT_NE(text.find("\"BurnUFN\"=\"Courier New\"\n"), std::string::npos);
    // Bytes are stored as two hex digits each: 35 becomes 23.
    EXPECT_NE(text.find("\"BurnUPV\"=hex:23,23,00\n"), std::string::npos);
    // The header and the entry are searched as one piece, which shows that the entry landed in the
    // new section.
    EXPECT_NE(text.find("[Software\\KOBU\\KOBU Pro 7\\Placement]\n\"RMWx\"=dword:0000000a\n"), std::string::npos);
    EXPECT_EQ(static_cast<int>(app.GetProfileInt("Options", "RendererFDAR", 0)), -1);

    // A null value deletes the entry; a null entry the section.
    EXPECT_TRUE(app.WriteProfileString("Options", "Mpeg2Name", nullptr));
    EXPECT_STREQ(app.GetProfileString("Options", "Mpeg2Name", "gone"), "gone");
    // Deleting an entry that is already gone reports failure.
    EXPECT_FALSE(app.WriteProfileString("Options", "Mpeg2Name", nullptr));
    EXPECT_TRUE(app.WriteProfileString("Options", nullptr, nullptr));
    // The whole section went, so even Renderer, which this test never wrote, falls back to its
    // default.
    EXPECT_EQ(app.GetProfileInt("Options", "Renderer", 5), 5u);
    EXPECT_EQ(m_folder.Read("HKCU.reg").find("Ximode"), std::string::npos);
    // Another company's key was never touched.
    EXPECT_NE(m_folder.Read("HKCU.reg").find("[Software\\Other\\KOBU Pro 7\\Options]\n\"Renderer\"=dword:00000004"),
              std::string::npos);
}

TEST_F(ProfileTest, WithoutARegistryKeyNothingIsStored)
{
    CWinApp app("KOBU Pro 7");
    EXPECT_EQ(app.GetProfileInt("Options", "Renderer", 5), 5u);
    EXPECT_STREQ(app.GetProfileString("Options", "Mpeg2Name", "Not selected"), "Not selected");
    EXPECT_FALSE(app.WriteProfileInt("Options", "Renderer", 1));
    EXPECT_EQ(app.GetAppRegistryKey(), nullptr);
    EXPECT_EQ(m_folder.Read("HKCU.reg"), kStore);
}

// Follows one list through loading, reordering, overflow, removal and saving; the steps build on
// one another, so their order matters.
TEST_F(ProfileTest, RecentFileList)
{
    CWinApp app("KOBU Pro 7");
    app.SetRegistryKey("KOBU");
    app.LoadStdProfileSettings(6);
    ASSERT_NE(app.m_pRecentFileList, nullptr);
    CRecentFileList& list = *app.m_pRecentFileList;
    // The size is the number of slots. The file fills three of the six and the others stay empty.
    ASSERT_EQ(list.GetSize(), 6);
    EXPECT_STREQ(list[0], "/media/cam/clip3.m2ts");
    EXPECT_STREQ(list[2], "/media/cam/clip1.m2ts");
    EXPECT_TRUE(list[3].IsEmpty());

    app.AddToRecentFileList("/media/cam/clip1.m2ts"); // already there: moves up
    EXPECT_STREQ(list[0], "/media/cam/clip1.m2ts");
    EXPECT_STREQ(list[1], "/media/cam/clip3.m2ts");
    EXPECT_STREQ(list[2], "/media/cam/clip2.m2ts");
    EXPECT_TRUE(list[3].IsEmpty());

    // Six new names go in, each at the front, so clip9 ends up at 0, clip4 at 5, and the three
    // from the file are gone.
    for (int i = 4; i <= 9; ++i) // fills the list; the oldest drop off
        app.AddToRecentFileList(("/media/cam/clip" + std::to_string(i) + ".m2ts").c_str());
    EXPECT_STREQ(list[0], "/media/cam/clip9.m2ts");
    EXPECT_STREQ(list[5], "/media/cam/clip4.m2ts");

    // A relative name is kept as an absolute path.
    app.AddToRecentFileList("relative/../clip.dv");
    // The path is tidied as text, so the folder "relative" need not exist.
    const std::string cwd = std::filesystem::current_path().string();
    EXPECT_EQ(list[0].StdString(), cwd + "/clip.dv");

    // Later entries move up after each removal. From clip, 9, 8, 7, 6, 5 the first call takes
    // clip.dv, and index 1 is then clip8, which leaves 9, 7, 6, 5.
    list.Remove(0);
    list.Remove(1);
    EXPECT_STREQ(list[0], "/media/cam/clip9.m2ts");
    EXPECT_STREQ(list[1], "/media/cam/clip7.m2ts");
    EXPECT_TRUE(list[4].IsEmpty());
    EXPECT_TRUE(list[5].IsEmpty());

    app.SaveStdProfileSettings();
    const std::string text = m_folder.Read("HKCU.reg");
    EXPECT_NE(text.find("[Software\\KOBU\\KOBU Pro 7\\Recent File List]\n"
                        "\"File1\"=\"/media/cam/clip9.m2ts\"\n"
                        "\"File2\"=\"/media/cam/clip7.m2ts\"\n"
                        "\"File3\"=\"/media/cam/clip6.m2ts\"\n"
                        "\"File4\"=\"/media/cam/clip5.m2ts\"\n"),
              std::string::npos);
    // Empty slots are not written as empty entries.
    EXPECT_EQ(text.find("File5"), std::string::npos);

    // Read back by a fresh list.
    CRecentFileList again(0, "Recent File List", "File%d", 6);
    // With a start of 0 the format "File%d" names the first slot File1.
    again.ReadList();
    EXPECT_STREQ(again[3], "/media/cam/clip5.m2ts");
    EXPECT_TRUE(again[4].IsEmpty());
}

TEST_F(ProfileTest, RecentFileDisplayNames)
{
    CWinApp app("KOBU Pro 7");
    app.SetRegistryKey("KOBU");
    CRecentFileList list(0, "Recent File List", "File%d", 4, 30);
    list.Add("/home/user/Videos/2014/holiday/beach.m2ts");
    list.Add("/home/user/a.dv");
    CString name;
    // The 10 is the length of "/home/user"; a file directly in that folder is shown without its
    // path.
    ASSERT_TRUE(list.GetDisplayName(name, 0, "/home/user", 10));
    EXPECT_STREQ(name, "a.dv");
    ASSERT_TRUE(list.GetDisplayName(name, 0, nullptr, 0));
    EXPECT_STREQ(name, "/home/user/a.dv");
    ASSERT_TRUE(list.GetDisplayName(name, 1, nullptr, 0));
    // The full path has 41 characters, over the limit of 30, so the middle folders give way to
    // dots. The 15 characters of the other path fit as they are.
    EXPECT_STREQ(name, "/home/.../beach.m2ts");
    EXPECT_FALSE(list.GetDisplayName(name, 2, nullptr, 0));
}

// Zero entries leave the list pointer null, and adding a file must cope with that.
TEST_F(ProfileTest, NoRecentFileListForZeroEntries)
{
    CWinApp app("KOBU Pro 7");
    app.SetRegistryKey("KOBU");
    app.LoadStdProfileSettings(0);
    EXPECT_EQ(app.m_pRecentFileList, nullptr);
    app.AddToRecentFileList("/tmp/x.dv"); // nothing to add to
}

} // namespace
