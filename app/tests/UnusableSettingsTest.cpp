// Settings that cannot be used: kobuplayer's start tells the user in one message box that names the
// file and what to do, and the store is left as it is; usable settings show nothing.

#include "app/KOBUApp.h"

#include "fixtures/ConfigFolder.h"
#include "win32/MessageBox.h"
#include "win32/Registry.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <functional>
#include <string>

namespace fs = std::filesystem;

namespace {

constexpr char kStore[] = "KOBU registry 1\n\n[Software\\KOBU\\KOBU Pro 7\\Options]\n\"Renderer\"=dword:00000002\n";

struct StoreCase {
    const char* name;
    // Runs before the app is constructed, so the app starts with the folder already in the case's
    // state.
    std::function<void(const fixtures::ConfigFolder&)> make;
    const char* says;  // nullptr: no box
    int reason = 0;    // the errno whose words follow (and a ")"), 0 for none
};

// googletest finds this by argument lookup and prints the case's name instead of the struct's
// bytes.
void PrintTo(const StoreCase& c, std::ostream* os) { *os << c.name; }

const StoreCase kStores[] = {
    {"Usable", [](const fixtures::ConfigFolder& f) { f.Write("HKCU.reg", kStore); }, nullptr},
    {"Missing", [](const fixtures::ConfigFolder&) {}, nullptr},
    {"FiftyMegabytes",
     [](const fixtures::ConfigFolder& f) {
         f.Write("HKCU.reg", kStore);
         // Growing the file pads the valid text with zero bytes to 50 * 2^20 = 52,428,800 bytes,
         // so it still begins as a proper store and its size sets the case apart.
         fs::resize_file(f.Dir() / "HKCU.reg", 50u << 20);
     },
     "is larger than a settings file can be"},
    {"AFolder", [](const fixtures::ConfigFolder& f) { fs::create_directory(f.Dir() / "HKCU.reg"); },
     "cannot be read (", EACCES},
    {"NotOurs", [](const fixtures::ConfigFolder& f) { f.Write("HKCU.reg", std::string("\x7f" "ELF\x01garbage\n")); },
     "is not a settings file of KOBU Pro 7"},
    {"AFailedWrite",
     [](const fixtures::ConfigFolder& f) {
         f.Write("HKCU.reg", kStore);
         // Deleting the file handed to the hook makes the save fail. The hook stays set until the
         // key is closed, so it covers the whole change.
         KobuRegistrySetWriteHook([](const char* temporary) { unlink(temporary); });
         HKEY key = nullptr;
         DWORD one = 1;
         if (RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\KOBU\\KOBU Pro 7\\Options", 0, nullptr, 0, KEY_ALL_ACCESS,
                            nullptr, &key, nullptr) == ERROR_SUCCESS) {
             RegSetValueEx(key, "Renderer", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&one), sizeof one);
             RegCloseKey(key);
         }
         // Left set, the hook would reach into later tests of the same process.
         KobuRegistrySetWriteHook(nullptr);
     },
     "cannot be saved to the file"},
};

class UnusableSettings : public testing::TestWithParam<StoreCase> {};

} // namespace

TEST_P(UnusableSettings, AreToldOnceWithTheFileAndWhatToDo)
{
    fixtures::ConfigFolder folder;
    GetParam().make(folder);
    const fs::path store = folder.Dir() / "HKCU.reg";
    struct stat before{};
    // In the Missing case lstat fails and both structs stay zeroed, so the comparisons at the end
    // still hold.
    const bool existed = lstat(store.c_str(), &before) == 0;
    // Drops any box recorded while the case was set up, so the count below is the app's alone.
    KobuClearRecordedMessageBoxes();

    CKOBUApp app;
    app.TellUnusableSettings();

    const auto boxes = KobuRecordedMessageBoxes();
    if (!GetParam().says) {
        // The message is built only on failure, when there is a front box to read.
        EXPECT_TRUE(boxes.empty()) << boxes.front().text;
        return;
    }
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].caption, "KOBU Pro 7");
    EXPECT_NE(boxes[0].text.find("\r\n\r\n" + store.string() + "\r\n\r\n"), std::string::npos) << boxes[0].text;
    // For AFolder this gives "cannot be read (", the system's words for EACCES and ")".
    const std::string says =
        GetParam().says + (GetParam().reason ? std::string(std::strerror(GetParam().reason)) + ")" : std::string());
    EXPECT_NE(boxes[0].text.find(says), std::string::npos) << boxes[0].text;
    EXPECT_TRUE(boxes[0].style & MB_ICONWARNING);
    // The store stays as it was.
    struct stat after{};
    ASSERT_EQ(lstat(store.c_str(), &after) == 0, existed);
    // A store replaced through a rename gets another inode even at equal length, as when 00000002
    // becomes 00000001.
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_size, before.st_size);
}

INSTANTIATE_TEST_SUITE_P(Stores, UnusableSettings, testing::ValuesIn(kStores),
                         [](const auto& info) { return std::string(info.param.name); });
