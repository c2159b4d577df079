/*
 * Tests a registry kept in text files: the key and value calls, the form of the store, and what
 * happens when several processes or damaged files are involved. A test that touches the store
 * makes its ConfigFolder first, then works through the Reg functions and often compares with the
 * raw text of the hive's file. Forked children stand for other processes, some held back by a pipe
 * until the parent lets them go. The write hook runs after the new store is complete in a
 * temporary file and before it replaces the old one; it is global to the process, so tests that
 * set it in their own process clear it again.
 */
#include "win32/Registry.h"
#include "win32/RegistrySaveBatch.h"
#include "win32/RegistryStore.h"

#include "RegistryTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <thread>
#include <vector>

namespace {

using regtest::ConfigFolder;
using regtest::RunInChild;

// The optional zero is the terminator, which counts as part of a string value's data: "abc" gives
// 4 bytes with it and 3 without.
std::vector<BYTE> Bytes(const std::string& s, bool terminate)
{
    std::vector<BYTE> b(s.begin(), s.end());
    if (terminate)
        b.push_back(0);
    return b;
}

// Opens the key if it is already there, and makes missing keys on the path. A failure is recorded
// and gives a null handle, as gtest's fatal checks cannot be used in a function that returns a
// value. The caller closes the handle.
HKEY Create(HKEY root, const char* path, DWORD options = REG_OPTION_NON_VOLATILE, REGSAM sam = KEY_ALL_ACCESS)
{
    HKEY key = nullptr;
    EXPECT_EQ(RegCreateKeyEx(root, path, 0, nullptr, options, sam, nullptr, &key, nullptr), ERROR_SUCCESS);
    return key;
}

// A child process that waits for a byte on gate, opens Software\Race and exits with what write
// returns (0 when it wrote): writers racing one another or a save batch.
pid_t ForkGatedWriter(int gate[2], const std::function<int(HKEY)>& write)
{
    const pid_t pid = fork();
    if (pid == 0) {
        // With its own copy of the write end open, the child would never see the end of the pipe
        // and could wait forever.
        close(gate[1]);
        char go;
        // If the parent closes the pipe without a byte for this child, read returns 0 and the
        // child leaves with 10. Codes 10, 11 and those of write tell the parent which step failed.
        if (read(gate[0], &go, 1) != 1)
            _exit(10);
        HKEY k = nullptr;
        if (RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Race", 0, KEY_SET_VALUE, &k) != ERROR_SUCCESS)
            _exit(11);
        // Leaves without running the test program's exit handlers or flushing output buffers
        // copied by the fork.
        _exit(write(k));
    }
    return pid;
}

LONG SetDword(HKEY key, const char* name, DWORD value)
{
    return RegSetValueEx(key, name, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&value), sizeof value);
}

// The size includes the terminator, so "KOBU" is stored as 5 bytes.
LONG SetString(HKEY key, const char* name, const std::string& value)
{
    return RegSetValueEx(key, name, 0, REG_SZ, reinterpret_cast<const BYTE*>(value.c_str()),
                         static_cast<DWORD>(value.size() + 1));
}

// The value's type and bytes, or the error.
LONG Query(HKEY key, const char* name, DWORD& type, std::vector<BYTE>& data)
{
    // The first call has no buffer and only asks for type and size; the second fetches the data.
    DWORD size = 0;
    LONG r = RegQueryValueEx(key, name, nullptr, &type, nullptr, &size);
    if (r != ERROR_SUCCESS)
        return r;
    // The filler makes bytes that the second call fails to write show up in comparisons.
    data.assign(size, 0xCC);
    r = RegQueryValueEx(key, name, nullptr, &type, data.data(), &size);
    data.resize(size);
    return r;
}

// Opens the key anew for each read, so it also sees whether the path can be found. A missing key,
// a missing value and a value of another type all give the fallback; the default fallback is a
// number that the tests never store.
DWORD GetDword(HKEY root, const char* path, const char* name, DWORD fallback = 0xDEADBEEF)
{
    HKEY key = nullptr;
    if (RegOpenKeyEx(root, path, 0, KEY_READ, &key) != ERROR_SUCCESS)
        return fallback;
    DWORD value = fallback, size = sizeof value, type = 0;
    if (RegQueryValueEx(key, name, nullptr, &type, reinterpret_cast<BYTE*>(&value), &size) != ERROR_SUCCESS ||
        type != REG_DWORD)
        value = fallback;
    RegCloseKey(key);
    return value;
}

struct TypedCase {
    const char* name;
    DWORD type;
    std::vector<BYTE> data;
};

// Built by a function so that the parent and the forked child compare against the same table. It
// holds odd shapes too: strings without terminator or without bytes, a dword of three bytes, a
// list with an empty string inside, an unknown type, and an empty name for the key's default
// value. They must come back byte for byte, not tidied up.
std::vector<TypedCase> TypedCases()
{
    const uint32_t d = 0x12345678;
    const uint64_t q = 0x0102030405060708ull;
    std::vector<BYTE> dword(4), qword(8);
    std::memcpy(dword.data(), &d, 4);
    std::memcpy(qword.data(), &q, 8);
    return {
        {"Text", REG_SZ, Bytes("Courier New", true)},
        {"Escapes", REG_SZ, Bytes("quote \" back \\ tab\t nl\n cr\r bell\x07 end", true)},
        {"Utf8", REG_SZ, Bytes("Gr\xC3\xBC\xC3\x9F" "e \xE6\x97\xA5\xE6\x9C\xAC", true)},
        {"Empty", REG_SZ, Bytes("", true)},
        {"Unterminated", REG_SZ, Bytes("abc", false)},
        {"NoBytes", REG_SZ, {}},
        {"Expand", REG_EXPAND_SZ, Bytes("%HOME%/x", true)},
        {"Multi", REG_MULTI_SZ, {'a', 0, 'b', 'c', 0, 0}},
        {"MultiEmpty", REG_MULTI_SZ, {0}},
        {"MultiOdd", REG_MULTI_SZ, {'a', 0, 0, 'b', 0, 0}},
        {"Dword", REG_DWORD, dword},
        {"ShortDword", REG_DWORD, {1, 2, 3}},
        {"Qword", REG_QWORD, qword},
        {"Binary", REG_BINARY, {5, 20, 5, 15, 0, 0, 99, 255}},
        {"EmptyBinary", REG_BINARY, {}},
        {"None", REG_NONE, {1, 2}},
        {"Strange", 0x1234, {0xAB}},
        {"", REG_SZ, Bytes("default value", true)},
    };
}

// Checks the same values three times: through the handle that wrote them, from another process,
// and as text in the file.
TEST(Registry, TypesRoundTripInProcessAndThroughTheFile)
{
    ConfigFolder folder;
    HKEY key = Create(HKEY_CURRENT_USER, "Software\\KOBU\\Types");
    for (const auto& c : TypedCases())
        ASSERT_EQ(RegSetValueEx(key, c.name, 0, c.type, c.data.data(), static_cast<DWORD>(c.data.size())),
                  ERROR_SUCCESS)
            << c.name;
    for (const auto& c : TypedCases()) {
        DWORD type = 0;
        std::vector<BYTE> data;
        ASSERT_EQ(Query(key, c.name, type, data), ERROR_SUCCESS) << c.name;
        EXPECT_EQ(type, c.type) << c.name;
        EXPECT_EQ(data, c.data) << c.name;
    }
    RegCloseKey(key);

    // Another process reads the file afresh.
    const int mismatches = RunInChild([] {
        int bad = 0;
        HKEY k = nullptr;
        // 100 cannot be mistaken for a number of mismatches, as the table has only 18 cases.
        if (RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\KOBU\\Types", 0, KEY_READ, &k) != ERROR_SUCCESS)
            return 100;
        for (const auto& c : TypedCases()) {
            DWORD type = 0;
            std::vector<BYTE> data;
            if (Query(k, c.name, type, data) != ERROR_SUCCESS || type != c.type || data != c.data)
                ++bad;
        }
        return bad;
    });
    EXPECT_EQ(mismatches, 0);

    const std::string text = folder.Read("HKCU.reg");
    EXPECT_NE(text.find("[Software\\KOBU\\Types]\n"), std::string::npos);
    EXPECT_NE(text.find("\"Text\"=\"Courier New\"\n"), std::string::npos);
    EXPECT_NE(text.find("\"Dword\"=dword:12345678\n"), std::string::npos);
    // Bytes are stored as hex, so 5, 20, 5, 15, 0, 0, 99, 255 become 05,14,05,0f,00,00,63,ff.
    EXPECT_NE(text.find("\"Binary\"=hex:05,14,05,0f,00,00,63,ff\n"), std::string::npos);
    EXPECT_NE(text.find("\"Multi\"=multi:\"a\",\"bc\"\n"), std::string::npos);
    // The default value has no name and is stored under @.
    EXPECT_NE(text.find("@=\"default value\"\n"), std::string::npos);
}

TEST(Registry, NamesCompareWithoutCaseAndKeepTheirCase)
{
    ConfigFolder folder;
    HKEY key = Create(HKEY_CURRENT_USER, "Software\\KoBu\\Options");
    // The first spelling is the one that stays. The second call replaces only the data, so the
    // enumeration below finds one value, still named RendererFDAR, with 5 in it.
    ASSERT_EQ(SetDword(key, "RendererFDAR", 3), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(key, "RENDERERfdar", 5), ERROR_SUCCESS); // same value, overwritten
    RegCloseKey(key);

    EXPECT_EQ(GetDword(HKEY_CURRENT_USER, "SOFTWARE\\kobu\\OPTIONS", "rendererfdar"), 5u);
    HKEY other = Create(HKEY_CURRENT_USER, "software\\KOBU"); // opens the existing key
    char name[64];
    // On input the count is the size of the buffer, on return the length of the name without its
    // terminator: 7 for "Options".
    DWORD cch = sizeof name;
    ASSERT_EQ(RegEnumKeyEx(other, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_STREQ(name, "Options");
    EXPECT_EQ(cch, 7u);
    RegCloseKey(other);

    HKEY opts = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "software\\kobu\\options", 0, KEY_READ, &opts), ERROR_SUCCESS);
    cch = sizeof name;
    ASSERT_EQ(RegEnumValue(opts, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_SUCCESS);
    EXPECT_STREQ(name, "RendererFDAR");
    DWORD values = 0;
    ASSERT_EQ(RegQueryInfoKey(opts, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &values, nullptr, nullptr,
                              nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(values, 1u);
    RegCloseKey(opts);

    // Non-ASCII names fold too.
    HKEY uml = Create(HKEY_CURRENT_USER, "Software\\\xC3\x9C" "bersicht");
    RegCloseKey(uml);
    // The two spellings differ in the case of each letter, including the first, which takes two
    // bytes in UTF-8. Folding therefore has to work on characters and not on bytes.
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "software\\\xC3\xBC" "BERSICHT", 0, KEY_READ, &uml), ERROR_SUCCESS);
    RegCloseKey(uml);
}

TEST(Registry, QuerySizesAndMissingValues)
{
    ConfigFolder folder;
    HKEY key = Create(HKEY_CURRENT_USER, "Software\\Sizes");
    ASSERT_EQ(SetString(key, "Name", "LAV Video Decoder"), ERROR_SUCCESS); // 17 characters + terminator

    DWORD type = 0, size = 0;
    // Without a buffer the call succeeds and only reports the size needed.
    EXPECT_EQ(RegQueryValueEx(key, "Name", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 18u);

    char small[8];
    size = sizeof small;
    // A buffer of 8 bytes is too small for 18. The size is still reported, so that a caller can
    // try again with enough room.
    EXPECT_EQ(RegQueryValueEx(key, "Name", nullptr, &type, reinterpret_cast<BYTE*>(small), &size), ERROR_MORE_DATA);
    EXPECT_EQ(size, 18u);

    char exact[18];
    size = sizeof exact;
    EXPECT_EQ(RegQueryValueEx(key, "Name", nullptr, nullptr, reinterpret_cast<BYTE*>(exact), &size), ERROR_SUCCESS);
    EXPECT_STREQ(exact, "LAV Video Decoder");

    size = 4;
    EXPECT_EQ(RegQueryValueEx(key, "Missing", nullptr, &type, reinterpret_cast<BYTE*>(small), &size),
              ERROR_FILE_NOT_FOUND);
    // A null name means the key's default value, which was not set here.
    EXPECT_EQ(RegQueryValueEx(key, nullptr, nullptr, &type, nullptr, &size), ERROR_FILE_NOT_FOUND);

    // Not null at first, so the check below proves that a failed open clears the handle.
    HKEY missing = reinterpret_cast<HKEY>(1);
    EXPECT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Nowhere", 0, KEY_READ, &missing), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(missing, nullptr);

    // Enumeration with a short name buffer.
    char name[4];
    DWORD cch = sizeof name;
    // "Name" has four letters and needs five bytes with its terminator, one more than the buffer
    // has.
    EXPECT_EQ(RegEnumValue(key, 0, name, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_MORE_DATA);
    cch = 64;
    char big[64];
    // The key has a single value, so index 1 is already past the end.
    EXPECT_EQ(RegEnumValue(key, 1, big, &cch, nullptr, nullptr, nullptr, nullptr), ERROR_NO_MORE_ITEMS);

    DWORD maxName = 0, maxData = 0;
    ASSERT_EQ(RegQueryInfoKey(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &maxName, &maxData,
                              nullptr, nullptr),
              ERROR_SUCCESS);
    // The longest name is counted without a terminator, the largest data with it.
    EXPECT_EQ(maxName, 4u);
    EXPECT_EQ(maxData, 18u);
    RegCloseKey(key);
}

TEST(Registry, GetValueChecksTypesAndTerminatesStrings)
{
    ConfigFolder folder;
    HKEY key = Create(HKEY_CURRENT_USER, "Software\\Get");
    // Stored as three bytes without a terminator. RegGetValue adds the missing zero, hence the
    // size of 4 below, while RegQueryValueEx gives such data back as it is.
    ASSERT_EQ(RegSetValueEx(key, "Raw", 0, REG_SZ, reinterpret_cast<const BYTE*>("abc"), 3), ERROR_SUCCESS);
    ASSERT_EQ(SetDword(key, "Num", 7), ERROR_SUCCESS);
    RegCloseKey(key);

    char text[16];
    DWORD size = sizeof text, type = 0;
    ASSERT_EQ(RegGetValue(HKEY_CURRENT_USER, "Software\\Get", "Raw", RRF_RT_REG_SZ, &type, text, &size), ERROR_SUCCESS);
    EXPECT_STREQ(text, "abc");
    EXPECT_EQ(size, 4u);

    DWORD number = 0;
    size = sizeof number;
    // The flag names the types the caller accepts. A string is refused here and not converted to a
    // number.
    EXPECT_EQ(RegGetValue(HKEY_CURRENT_USER, "Software\\Get", "Raw", RRF_RT_REG_DWORD, &type, &number, &size),
              ERROR_UNSUPPORTED_TYPE);
    size = sizeof number;
    EXPECT_EQ(RegGetValue(HKEY_CURRENT_USER, "Software\\Get", "Num", RRF_RT_DWORD, &type, &number, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(number, 7u);
}

TEST(Registry, AccessRightsOfTheHandleAreChecked)
{
    ConfigFolder folder;
    RegCloseKey(Create(HKEY_CURRENT_USER, "Software\\Rights"));
    HKEY readOnly = nullptr;
    // The flag for the 64-bit view may be added to the rights and grants nothing more.
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Rights", 0, KEY_READ | KEY_WOW64_64KEY, &readOnly),
              ERROR_SUCCESS);
    // What counts are the rights asked for when the handle was opened, not what the user may do
    // with the file.
    EXPECT_EQ(SetDword(readOnly, "X", 1), ERROR_ACCESS_DENIED);
    RegCloseKey(readOnly);

    HKEY writeOnly = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Rights", 0, KEY_SET_VALUE, &writeOnly), ERROR_SUCCESS);
    EXPECT_EQ(SetDword(writeOnly, "X", 1), ERROR_SUCCESS);
    DWORD size = 0;
    // Even asking for the size needs the right to read.
    EXPECT_EQ(RegQueryValueEx(writeOnly, "X", nullptr, nullptr, nullptr, &size), ERROR_ACCESS_DENIED);
    RegCloseKey(writeOnly);

    // The closed handle must be recognised as such, so a second close returns an error and does no
    // harm.
    EXPECT_EQ(RegCloseKey(writeOnly), ERROR_INVALID_HANDLE);
}

TEST(Registry, DeletingKeysAndValues)
{
    ConfigFolder folder;
    HKEY top = Create(HKEY_CURRENT_USER, "Software\\Del");
    RegCloseKey(Create(top, "A\\Inner"));
    HKEY b = Create(top, "B");
    ASSERT_EQ(SetDword(b, "V", 1), ERROR_SUCCESS);

    // RegDeleteKey takes only keys without subkeys; A still holds Inner, and RegDeleteTree removes
    // both further down.
    EXPECT_EQ(RegDeleteKey(top, "A"), ERROR_ACCESS_DENIED); // has a subkey
    EXPECT_EQ(RegDeleteKey(top, "Missing"), ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(RegDeleteValue(b, "V"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValue(b, "V"), ERROR_FILE_NOT_FOUND);
    // Names ignore case here as well, so this removes B although the handle b is still open.
    EXPECT_EQ(RegDeleteKey(top, "b"), ERROR_SUCCESS);
    EXPECT_EQ(SetDword(b, "V", 1), ERROR_KEY_DELETED); // the handle outlived its key
    RegCloseKey(b);

    EXPECT_EQ(RegDeleteTree(top, "A"), ERROR_SUCCESS);
    // Starts at a wrong number, so the 0 checked below must come from the call.
    DWORD subkeys = 9;
    ASSERT_EQ(RegQueryInfoKey(top, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subkeys, 0u);

    ASSERT_EQ(SetDword(top, "Kept", 1), ERROR_SUCCESS);
    RegCloseKey(Create(top, "C"));
    EXPECT_EQ(RegDeleteTree(top, nullptr), ERROR_SUCCESS); // empties the key, keeps it
    DWORD values = 9;
    ASSERT_EQ(RegQueryInfoKey(top, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, &values, nullptr, nullptr,
                              nullptr, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(subkeys, 0u);
    EXPECT_EQ(values, 0u);
    RegCloseKey(top);
}

// Subkeys come back sorted by name, values in the order they were set, as the two lists at the end
// show.
TEST(Registry, SubkeysEnumerateByNameValuesByCreation)
{
    ConfigFolder folder;
    HKEY top = Create(HKEY_LOCAL_MACHINE, "Software\\Order");
    for (const char* k : {"zeta", "Alpha", "beta"})
        RegCloseKey(Create(top, k));
    for (const char* v : {"z", "a", "m"})
        ASSERT_EQ(SetDword(top, v, 0), ERROR_SUCCESS);
    std::vector<std::string> keys, values;
    char name[32];
    DWORD cch = sizeof name;
    // The count is set again in each call, because the call before replaced it with the length of
    // the last name. Otherwise a short name would make the next longer one fail.
    for (DWORD i = 0; RegEnumKeyEx(top, i, name, &(cch = sizeof name), nullptr, nullptr, nullptr, nullptr) ==
                      ERROR_SUCCESS;
         ++i)
        keys.push_back(name);
    for (DWORD i = 0;
         RegEnumValue(top, i, name, &(cch = sizeof name), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS; ++i)
        values.push_back(name);
    EXPECT_EQ(keys, (std::vector<std::string>{"Alpha", "beta", "zeta"}));
    EXPECT_EQ(values, (std::vector<std::string>{"z", "a", "m"}));
    RegCloseKey(top);
    EXPECT_FALSE(folder.Read("HKLM.reg").empty());
    EXPECT_TRUE(folder.Read("HKCU.reg").empty()); // hives are separate files
}

// A volatile key is visible to the process that made it, even after its handles are closed, but
// does not appear in the file.
TEST(Registry, VolatileKeysStayInTheProcess)
{
    ConfigFolder folder;
    HKEY clsid = Create(HKEY_CLASSES_ROOT, "CLSID");
    HKEY vol = Create(clsid, "{11111111-2222-3333-4444-555555555555}", REG_OPTION_VOLATILE);
    ASSERT_EQ(SetString(vol, nullptr, "Test Filter"), ERROR_SUCCESS);
    HKEY child = nullptr;
    // A stored key below a volatile one could not be found again after a restart, so its creation
    // is refused.
    EXPECT_EQ(RegCreateKeyEx(vol, "Persistent", 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, &child,
                             nullptr),
              ERROR_CHILD_MUST_BE_VOLATILE);
    // A persistent write beside it keeps the volatile key in this process only.
    HKEY other = Create(clsid, "{99999999-2222-3333-4444-555555555555}");
    ASSERT_EQ(SetString(other, nullptr, "Stored"), ERROR_SUCCESS);
    RegCloseKey(other);
    RegCloseKey(vol);
    RegCloseKey(clsid);

    // The search is for a piece of each key's name: the stored neighbour is in the text, the
    // volatile key is not.
    const std::string text = folder.Read("HKCR.reg");
    EXPECT_EQ(text.find("11111111"), std::string::npos);
    EXPECT_NE(text.find("99999999"), std::string::npos);

    HKEY again = nullptr;
    EXPECT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "CLSID\\{11111111-2222-3333-4444-555555555555}", 0, KEY_READ, &again),
              ERROR_SUCCESS);
    RegCloseKey(again);
}

TEST(Registry, VolatileKeysUnderMissingKeysWriteNothing)
{
    ConfigFolder folder;
    // None of the keys on this path exist yet. Those made on the way to the volatile key must not
    // be saved either, so neither a store nor a lock file appears.
    HKEY vol = Create(HKEY_CLASSES_ROOT, "CLSID\\{AAAAAAAA-0000-0000-0000-000000000000}\\Instance\\One",
                      REG_OPTION_VOLATILE);
    ASSERT_EQ(SetString(vol, "FriendlyName", "One"), ERROR_SUCCESS);
    RegCloseKey(vol);
    EXPECT_FALSE(std::filesystem::exists(folder.Dir() / "HKCR.reg"));
    EXPECT_FALSE(std::filesystem::exists(folder.Dir() / "HKCR.lock"));

    // A stored key beside it: the keys on its path become stored keys, the volatile one stays.
    HKEY stored = Create(HKEY_CLASSES_ROOT, "CLSID\\{AAAAAAAA-0000-0000-0000-000000000000}\\Instance\\Two");
    ASSERT_EQ(SetString(stored, "FriendlyName", "Two"), ERROR_SUCCESS);
    RegCloseKey(stored);
    const std::string text = folder.Read("HKCR.reg");
    EXPECT_NE(text.find("[CLSID\\{AAAAAAAA-0000-0000-0000-000000000000}\\Instance\\Two]"), std::string::npos);
    // This covers the volatile key's name as well as its value, which is also "One".
    EXPECT_EQ(text.find("One"), std::string::npos);

    HKEY instance = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "CLSID\\{aaaaaaaa-0000-0000-0000-000000000000}\\Instance", 0,
                           KEY_READ, &instance),
              ERROR_SUCCESS);
    DWORD subkeys = 0;
    ASSERT_EQ(RegQueryInfoKey(instance, nullptr, nullptr, nullptr, &subkeys, nullptr, nullptr, nullptr, nullptr,
                              nullptr, nullptr, nullptr),
              ERROR_SUCCESS);
    // In memory the stored key Two and the volatile key One are side by side; the text above held
    // only Two.
    EXPECT_EQ(subkeys, 2u);
    RegCloseKey(instance);

    // Another process's write re-reads the file; the volatile key survives it.
    ASSERT_EQ(RunInChild([] {
                  HKEY k = nullptr;
                  if (RegCreateKeyEx(HKEY_CLASSES_ROOT, "CLSID\\Other", 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &k,
                                     nullptr) != ERROR_SUCCESS)
                      return 1;
                  RegCloseKey(k);
                  return 0;
              }),
              0);
    HKEY one = nullptr;
    // Finding the child's key proves that this process has loaded the changed file, which gives
    // the check of the volatile key its meaning.
    EXPECT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "CLSID\\Other", 0, KEY_READ, &one), ERROR_SUCCESS);
    RegCloseKey(one);
    EXPECT_EQ(RegOpenKeyEx(HKEY_CLASSES_ROOT, "CLSID\\{AAAAAAAA-0000-0000-0000-000000000000}\\Instance\\One", 0,
                           KEY_READ, &one),
              ERROR_SUCCESS);
    RegCloseKey(one);
}

TEST(Registry, ReadsSeeAnotherProcessesWrites)
{
    ConfigFolder folder;
    HKEY key = Create(HKEY_CURRENT_USER, "Software\\Shared");
    ASSERT_EQ(SetDword(key, "Value", 1), ERROR_SUCCESS);
    // Makes sure that this process has already read the old value before the child replaces it.
    EXPECT_EQ(GetDword(HKEY_CURRENT_USER, "Software\\Shared", "Value"), 1u);
    ASSERT_EQ(RunInChild([] {
                  HKEY k = nullptr;
                  if (RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Shared", 0, KEY_SET_VALUE, &k) != ERROR_SUCCESS)
                      return 1;
                  // The exit code tells a failed open (1) from a failed write (2).
                  return SetDword(k, "Value", 5) == ERROR_SUCCESS ? 0 : 2;
              }),
              0);
    EXPECT_EQ(GetDword(HKEY_CURRENT_USER, "Software\\Shared", "Value"), 5u);
    // The handle opened before the other process's write sees it too.
    DWORD v = 0, size = sizeof v;
    ASSERT_EQ(RegQueryValueEx(key, "Value", nullptr, nullptr, reinterpret_cast<BYTE*>(&v), &size), ERROR_SUCCESS);
    EXPECT_EQ(v, 5u);
    RegCloseKey(key);
}

// Both children rewrite the same file, so each write has to start from the current content. If a
// writer saved an older copy of its own, values of the other would be missing at the end.
TEST(Registry, TwoProcessesWritingAtOnceLoseNothing)
{
    ConfigFolder folder;
    RegCloseKey(Create(HKEY_CURRENT_USER, "Software\\Race"));
    constexpr int kPerWriter = 25;
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    std::vector<pid_t> children;
    for (char writer : {'A', 'B'}) {
        const pid_t pid = ForkGatedWriter(gate, [&](HKEY k) {
            for (int i = 0; i < kPerWriter; ++i) {
                // The writers use separate names, A0 to A24 and B0 to B24, so each of the 50
                // values can be looked for afterwards.
                const std::string name = std::string(1, writer) + std::to_string(i);
                if (SetDword(k, name.c_str(), static_cast<DWORD>(i)) != ERROR_SUCCESS)
                    return 12;
            }
            return 0;
        });
        ASSERT_GT(pid, 0);
        children.push_back(pid);
    }
    close(gate[0]);
    // One byte for each child. The children read one byte apiece, so neither can take the other's
    // start signal.
    ASSERT_EQ(write(gate[1], "gg", 2), 2); // both start together
    close(gate[1]);
    for (pid_t pid : children) {
        int status = 0;
        ASSERT_EQ(waitpid(pid, &status, 0), pid);
        ASSERT_TRUE(WIFEXITED(status));
        EXPECT_EQ(WEXITSTATUS(status), 0);
    }
    for (char writer : {'A', 'B'})
        for (int i = 0; i < kPerWriter; ++i) {
            const std::string name = std::string(1, writer) + std::to_string(i);
            EXPECT_EQ(GetDword(HKEY_CURRENT_USER, "Software\\Race", name.c_str()), static_cast<DWORD>(i)) << name;
        }
}

// The child stops in the write hook, when its temporary file is complete but the store is not yet
// replaced, and is killed there. The old value has to survive, and the lock and the temporary file
// must not hinder the next writer.
TEST(Registry, AWriterKilledBeforeItsRenameLeavesTheOldStore)
{
    ConfigFolder folder;
    HKEY key = Create(HKEY_CURRENT_USER, "Software\\Crash");
    ASSERT_EQ(SetDword(key, "Old", 1), ERROR_SUCCESS);
    RegCloseKey(key);

    // Static because the hook is a plain function pointer: the lambda cannot capture the pipe.
    static int s_signal = -1;
    int stalled[2];
    ASSERT_EQ(pipe(stalled), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        close(stalled[0]);
        s_signal = stalled[1];
        KobuRegistrySetWriteHook([](const char*) {
            (void)!write(s_signal, "s", 1);
            // The child must not return from the hook, or the store would be replaced; the loop
            // covers a pause that ends early because of a signal.
            for (;;)
                pause();
        });
        HKEY k = nullptr;
        if (RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Crash", 0, KEY_SET_VALUE, &k) != ERROR_SUCCESS)
            _exit(1);
        SetDword(k, "Old", 2);
        // Reached only if the hook did not hold the child. Its exit closes the pipe and the
        // parent's read then fails.
        _exit(2);
    }
    ASSERT_GT(pid, 0);
    // With this end closed the parent's read returns 0 if the child ends early, where it would
    // otherwise wait forever.
    close(stalled[1]);
    char c = 0;
    ASSERT_EQ(read(stalled[0], &c, 1), 1); // the writer's new store is complete but not in place
    close(stalled[0]);
    EXPECT_TRUE(std::filesystem::exists(folder.Dir() / "HKCU.reg.tmp"));
    // SIGKILL cannot be caught, so no code of the child gets to clean up.
    kill(pid, SIGKILL);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    EXPECT_TRUE(WIFSIGNALED(status));

    EXPECT_EQ(GetDword(HKEY_CURRENT_USER, "Software\\Crash", "Old"), 1u);
    // A child reading the store afresh sees the old value as well.
    EXPECT_EQ(RunInChild([] { return static_cast<int>(GetDword(HKEY_CURRENT_USER, "Software\\Crash", "Old")); }), 1);
    // The dead writer's lock is gone with it: the next write goes through.
    HKEY again = Create(HKEY_CURRENT_USER, "Software\\Crash");
    EXPECT_EQ(SetDword(again, "New", 3), ERROR_SUCCESS);
    RegCloseKey(again);
    EXPECT_EQ(GetDword(HKEY_CURRENT_USER, "Software\\Crash", "New"), 3u);
    // The successful write has also used up or removed the temporary file that the dead writer
    // left.
    EXPECT_FALSE(std::filesystem::exists(folder.Dir() / "HKCU.reg.tmp"));
}

TEST(Registry, AHandWrittenStoreIsReadAndBadLinesAreSkipped)
{
    ConfigFolder folder;
    // A bad line costs only itself; the lines around it still count. The text also has a line that
    // ends in \r\n, a percent sign written as %25 in a key name, and a value of type 0 without
    // bytes.
    folder.Write("HKCU.reg", "KOBU registry 1\n"
                             "; written by hand\n"
                             "[Software\\KOBU\\KOBU Pro 7\\Options]\n"
                             "\"Renderer\"=dword:00000002\n"
                             "\"Broken\"=dword:zz\n"
                             "garbage line\n"
                             "\"Mpeg2Name\"=\"Not selected\"\r\n"
                             "[Software\\Per%25cent]\n"
                             "@=hex(0):\n");
    EXPECT_EQ(GetDword(HKEY_CURRENT_USER, "Software\\KOBU\\KOBU Pro 7\\Options", "Renderer"), 2u);
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\KOBU\\KOBU Pro 7\\Options", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    DWORD type = 0;
    std::vector<BYTE> data;
    EXPECT_EQ(Query(key, "Broken", type, data), ERROR_FILE_NOT_FOUND);
    ASSERT_EQ(Query(key, "Mpeg2Name", type, data), ERROR_SUCCESS);
    // The \r before the line end must not become part of the string.
    EXPECT_EQ(data, Bytes("Not selected", true));
    RegCloseKey(key);
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Per%cent", 0, KEY_READ, &key), ERROR_SUCCESS);
    ASSERT_EQ(Query(key, "", type, data), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_NONE);
    EXPECT_TRUE(data.empty());
    RegCloseKey(key);
}

// Goes straight through Serialize and Parse, without a file. The key name has a percent sign, a
// control character and brackets, which mark up a section line, and the value name has a quote,
// which ends a name.
TEST(Registry, KeyNamesWithUnusualCharactersSurviveTheFile)
{
    kobu::registry::Node root;
    auto child = std::make_unique<kobu::registry::Node>();
    child->name = "50%\x01[x]";
    const BYTE v = 7;
    child->SetValue("a\"b", REG_BINARY, &v, 1);
    // Subkeys are found by folded name, while the node keeps the real spelling. std::move is only
    // a cast here, so child->name can still be read in the same call.
    root.subkeys.emplace(kobu::registry::FoldName(child->name), std::move(child));
    const auto parsed = kobu::registry::Parse(kobu::registry::Serialize(root));
    ASSERT_EQ(parsed->subkeys.size(), 1u);
    const auto& back = *parsed->subkeys.begin()->second;
    EXPECT_EQ(back.name, "50%\x01[x]");
    ASSERT_EQ(back.values.size(), 1u);
    EXPECT_EQ(back.values[0].name, "a\"b");
    EXPECT_EQ(back.values[0].data, std::vector<BYTE>{7});
}

} // namespace

namespace {

// A small valid store. Tests compare the file with this text exactly, so that even a harmless
// rewrite would be noticed.
constexpr char kStoreText[] = "KOBU registry 1\n"
                              "\n"
                              "[Software\\KOBU\\KOBU Pro 7\\Recent File List]\n"
                              "\"File1\"=\"/home/u/holiday.avi\"\n";

std::string StoreOf(const ConfigFolder& folder) { return folder.Read("HKCU.reg"); }

// The one change that the tests below try to make. It adds File2 beside File1 and returns the
// first error, whether that comes from creating the key or from setting the value.
LONG SetRecentFile(const char* text)
{
    HKEY key = nullptr;
    LONG r = RegCreateKeyEx(HKEY_CURRENT_USER, "Software\\KOBU\\KOBU Pro 7\\Recent File List", 0, nullptr, 0,
                            KEY_ALL_ACCESS, nullptr, &key, nullptr);
    if (r != ERROR_SUCCESS)
        return r;
    r = SetString(key, "File2", text);
    RegCloseKey(key);
    return r;
}

// Finds the copies that are kept when a file that is not a registry store gets replaced; they end
// in .bad.
std::vector<std::filesystem::path> BadCopies(const ConfigFolder& folder)
{
    std::vector<std::filesystem::path> out;
    for (const auto& entry : std::filesystem::directory_iterator(folder.Dir()))
        if (entry.path().extension() == ".bad")
            out.push_back(entry.path());
    return out;
}

} // namespace

// A store that cannot be read gives no values, and no change is written over it.
struct UnreadableStoreCase {
    const char* name;
    // Puts something unreadable in the place of HKCU.reg, before the registry looks there for the
    // first time in that folder.
    std::function<void(const ConfigFolder&)> make;
    // The same code is expected in three places: from the hive, from the refused write and from
    // the state of the store.
    LONG error;
};

class UnreadableStore : public testing::TestWithParam<UnreadableStoreCase> {};

TEST_P(UnreadableStore, IsNeverWrittenOver)
{
    ConfigFolder folder;
    GetParam().make(folder);
    // The file's identity is compared before and after. Replacing it would change the inode even
    // if size and mode stayed equal. lstat does not open the file, so it works for the FIFO and
    // the folder too.
    struct stat before{};
    ASSERT_EQ(lstat((folder.Dir() / "HKCU.reg").c_str(), &before), 0);

    // Reading fails quietly: the caller gets its fallback 7, and the reason shows only in the
    // state checked below.
    EXPECT_EQ(GetDword(HKEY_CURRENT_USER, "Software\\KOBU\\KOBU Pro 7\\Options", "Renderer", 7), 7u);
    EXPECT_EQ(kobu::registry::HiveOf(1).Unreadable(), GetParam().error);
    EXPECT_EQ(SetRecentFile("/home/u/new.avi"), GetParam().error);
    const KobuRegistryStore state = KobuRegistryStoreState(HKEY_CURRENT_USER);
    EXPECT_EQ(state.path, (folder.Dir() / "HKCU.reg").string());
    EXPECT_EQ(state.unreadable, GetParam().error);
    // Unreadable and foreign are separate states. A store that cannot be read is left where it is
    // and not put aside as a .bad copy.
    EXPECT_FALSE(state.foreign);

    struct stat after{};
    ASSERT_EQ(lstat((folder.Dir() / "HKCU.reg").c_str(), &after), 0);
    EXPECT_EQ(after.st_ino, before.st_ino);
    EXPECT_EQ(after.st_size, before.st_size);
    EXPECT_EQ(after.st_mode, before.st_mode);
    EXPECT_TRUE(BadCopies(folder).empty());
}

// Each case prevents reading in its own way. The FIFO has no writer, so an ordinary blocking open
// would hang where the test expects an error.
INSTANTIATE_TEST_SUITE_P(
    Registry, UnreadableStore,
    testing::Values(
        UnreadableStoreCase{"Fifo",
                            [](const ConfigFolder& f) { ASSERT_EQ(mkfifo((f.Dir() / "HKCU.reg").c_str(), 0600), 0); },
                            ERROR_OPEN_FAILED},
        UnreadableStoreCase{"Folder",
                            [](const ConfigFolder& f) { std::filesystem::create_directory(f.Dir() / "HKCU.reg"); },
                            ERROR_ACCESS_DENIED},
        UnreadableStoreCase{"TooLarge",
                            [](const ConfigFolder& f) {
                                f.Write("HKCU.reg", kStoreText);
                                // Grows the file to one byte over the limit without having to
                                // write all that data.
                                std::filesystem::resize_file(f.Dir() / "HKCU.reg", kobu::registry::kMaxStoreBytes + 1);
                            },
                            ERROR_FILE_TOO_LARGE},
        UnreadableStoreCase{"LineTooLong",
                            [](const ConfigFolder& f) {
                                // The text between the quotes alone is as long as a line may be;
                                // with the name, the equals sign and the quotes the line is 9
                                // bytes over.
                                f.Write("HKCU.reg", std::string(kStoreText) + "\"Long\"=\"" +
                                                        std::string(kobu::registry::kMaxStoreLineBytes, 'x') + "\"\n");
                            },
                            ERROR_FILE_TOO_LARGE}),
    [](const testing::TestParamInfo<UnreadableStoreCase>& info) { return std::string(info.param.name); });

// Run as a user that may not read the file (the tests may run as root, who may).
TEST(Registry, AStoreWithoutReadPermissionIsNeverWrittenOver)
{
    ConfigFolder folder;
    folder.Write("HKCU.reg", kStoreText);
    ASSERT_EQ(chmod((folder.Dir() / "HKCU.reg").c_str(), 0), 0);
    // The folder is open to everyone, so a refusal in the child comes from the file and not from
    // the folder around it.
    ASSERT_EQ(chmod(folder.Dir().c_str(), 0777), 0);
    const int code = RunInChild([] {
        // The group has to change first, since after giving up root the process may no longer do
        // that. Without root the change is skipped, as the file's mode then already keeps the
        // child out.
        if (geteuid() == 0 && (setgid(65534) != 0 || setuid(65534) != 0))
            return 10;
        if (GetDword(HKEY_CURRENT_USER, "Software\\KOBU\\KOBU Pro 7\\Recent File List", "File1", 7) != 7)
            return 11;
        if (SetRecentFile("/home/u/new.avi") != ERROR_ACCESS_DENIED)
            return 12;
        return 0;
    });
    EXPECT_EQ(code, 0);
    // The mode is put back so that the parent can read the text and compare it.
    ASSERT_EQ(chmod((folder.Dir() / "HKCU.reg").c_str(), 0600), 0);
    EXPECT_EQ(StoreOf(folder), kStoreText);
}

TEST(Registry, AStoreThatIsNotOursIsKeptBesideTheNewOneOnce)
{
    ConfigFolder folder;
    // The length is passed because the text contains a zero byte, at which the string would
    // otherwise end.
    const std::string garbled = std::string("\x7f" "ELF\0\x01garbage\n[Software\\KOBU", 25) + "\n\xff\xfe";
    folder.Write("HKCU.reg", garbled);
    EXPECT_EQ(GetDword(HKEY_CURRENT_USER, "Software\\KOBU\\KOBU Pro 7\\Options", "Renderer", 7), 7u);
    EXPECT_TRUE(BadCopies(folder).empty()); // reading alone changes nothing
    EXPECT_TRUE(KobuRegistryStoreState(HKEY_CURRENT_USER).foreign);
    // A foreign file was read without trouble, so it is not an error; only its content is not a
    // store.
    EXPECT_EQ(KobuRegistryStoreState(HKEY_CURRENT_USER).unreadable, ERROR_SUCCESS);

    ASSERT_EQ(SetRecentFile("/home/u/new.avi"), ERROR_SUCCESS);
    // The first write puts the foreign file aside, starts a new store and ends the foreign state.
    EXPECT_FALSE(KobuRegistryStoreState(HKEY_CURRENT_USER).foreign);
    auto copies = BadCopies(folder);
    ASSERT_EQ(copies.size(), 1u);
    // The copy holds the old content to the last byte, including the zero and the bytes that are
    // not valid text.
    EXPECT_EQ(folder.Read(copies[0].filename().c_str()), garbled);
    EXPECT_EQ(copies[0].filename().string().rfind("HKCU.reg.", 0), 0u);
    EXPECT_EQ(StoreOf(folder).rfind("KOBU registry 1\n", 0), 0u);

    // The store is ours now: further writes keep no more copies.
    ASSERT_EQ(SetRecentFile("/home/u/newer.avi"), ERROR_SUCCESS);
    EXPECT_EQ(BadCopies(folder).size(), 1u);
}

// A write that cannot replace the store is told by the store's state until a write succeeds.
TEST(Registry, AFailedWriteIsToldUntilOneSucceeds)
{
    ConfigFolder folder;
    folder.Write("HKCU.reg", kStoreText);
    EXPECT_EQ(KobuRegistryStoreState(HKEY_CURRENT_USER).writeFailure, ERROR_SUCCESS);
    // The hook deletes the finished temporary file, so there is nothing left to move over the
    // store and the write fails at its last step.
    KobuRegistrySetWriteHook([](const char* temporary) { unlink(temporary); });
    EXPECT_EQ(SetRecentFile("/home/u/new.avi"), ERROR_CANTWRITE);
    KobuRegistrySetWriteHook(nullptr);
    KobuRegistryStore state = KobuRegistryStoreState(HKEY_CURRENT_USER);
    EXPECT_EQ(state.writeFailure, ERROR_CANTWRITE);
    // Only the writing failed, so the store does not count as unreadable.
    EXPECT_EQ(state.unreadable, ERROR_SUCCESS);
    EXPECT_EQ(StoreOf(folder), kStoreText);
    ASSERT_EQ(SetRecentFile("/home/u/newer.avi"), ERROR_SUCCESS);
    EXPECT_EQ(KobuRegistryStoreState(HKEY_CURRENT_USER).writeFailure, ERROR_SUCCESS);
}

TEST(Registry, LinesItCannotReadSurviveAWrite)
{
    ConfigFolder folder;
    // A comment, a bad number, a line without form and a type the parser does not know: all have
    // to be kept for whoever wrote them.
    const std::vector<std::string> unread = {"; written by hand", "\"Broken\"=dword:zz", "garbage line",
                                             "\"Future\"=float:1.5"};
    std::string text = "KOBU registry 1\n[Software\\KOBU\\KOBU Pro 7\\Options]\n\"Renderer\"=dword:00000002\n";
    for (const auto& line : unread)
        text += line + "\n";
    // This header has no closing bracket, so the value after it belongs to no section that can be
    // read. The two lines make sense only together.
    text += "[Software\\Broken\n\"Orphan\"=dword:00000001\n";
    folder.Write("HKCU.reg", text);

    ASSERT_EQ(SetRecentFile("/home/u/new.avi"), ERROR_SUCCESS);
    const std::string stored = StoreOf(folder);
    for (const auto& line : unread)
        EXPECT_NE(stored.find(line + "\n"), std::string::npos) << line;
    // Searched as one piece, so the lines must also stay next to each other and in order.
    EXPECT_NE(stored.find("[Software\\Broken\n\"Orphan\"=dword:00000001\n"), std::string::npos);
    EXPECT_EQ(GetDword(HKEY_CURRENT_USER, "Software\\KOBU\\KOBU Pro 7\\Options", "Renderer"), 2u);
    // The first line marks the file as a registry store, so bad lines further down do not make it
    // foreign.
    EXPECT_TRUE(BadCopies(folder).empty());

    // And a second write leaves them as they are.
    ASSERT_EQ(SetRecentFile("/home/u/newer.avi"), ERROR_SUCCESS);
    for (const auto& line : unread)
        EXPECT_NE(StoreOf(folder).find(line + "\n"), std::string::npos) << line;
}

// The refusal has to be complete: the file keeps its text, and the value must not stay behind in
// memory, where this process alone would see it.
TEST(Registry, AValueTooLargeForTheStoreIsRefused)
{
    ConfigFolder folder;
    ASSERT_EQ(SetRecentFile("/home/u/a.avi"), ERROR_SUCCESS);
    HKEY key = Create(HKEY_CURRENT_USER, "Software\\Big");
    const std::string before = StoreOf(folder);
    // Each byte takes two hex digits and a comma, so a third of the limit fills a line, and the 16
    // extra bytes add 48 characters to go safely past it.
    const std::vector<BYTE> huge(kobu::registry::kMaxStoreLineBytes / 3 + 16, 0xAB);
    EXPECT_EQ(RegSetValueEx(key, "Blob", 0, REG_BINARY, huge.data(), static_cast<DWORD>(huge.size())),
              ERROR_FILE_TOO_LARGE);
    RegCloseKey(key);
    EXPECT_EQ(StoreOf(folder), before);
    DWORD type = 0;
    std::vector<BYTE> data;
    ASSERT_EQ(RegOpenKeyEx(HKEY_CURRENT_USER, "Software\\Big", 0, KEY_READ, &key), ERROR_SUCCESS);
    EXPECT_EQ(Query(key, "Blob", type, data), ERROR_FILE_NOT_FOUND);
    RegCloseKey(key);
}

// Every start writes its defaults again; the store is rewritten (and synced) only for a change.
TEST(Registry, AValueTheStoreAlreadyHoldsRewritesNothing)
{
    ConfigFolder folder;
    // Static because the hook cannot capture; set to zero by hand, since a static keeps its count
    // when the test is run again in the same process.
    static int rewrites;
    rewrites = 0;
    KobuRegistrySetWriteHook([](const char*) { ++rewrites; });
    HKEY key = Create(HKEY_CURRENT_USER, "Software\\KOBU\\KOBU Pro 7\\Options");
    ASSERT_EQ(SetDword(key, "LFD", 0), ERROR_SUCCESS);
    ASSERT_EQ(SetString(key, "AvcVName", "KOBU H.264 Video Decoder"), ERROR_SUCCESS);
    // Checked to be above 0 later: if the hook never counted, the cases that expect no rewrite
    // would pass without proving anything.
    const int initial = rewrites;
    const std::vector<BYTE> zero4(4, 0);
    struct Case {
        const char* what;
        std::function<LONG()> write;
        bool rewritten;
    };
    const Case cases[] = {
        {"same dword", [&] { return SetDword(key, "LFD", 0); }, false},
        {"same dword, name in other case", [&] { return SetDword(key, "lfd", 0); }, false},
        {"same string", [&] { return SetString(key, "AvcVName", "KOBU H.264 Video Decoder"); }, false},
        {"same bytes, other type",
         [&] { return RegSetValueEx(key, "LFD", 0, REG_BINARY, zero4.data(), 4); }, true},
        {"other dword", [&] { return SetDword(key, "LFD", 1); }, true},
        {"shorter string", [&] { return SetString(key, "AvcVName", "KOBU"); }, true},
        {"new value", [&] { return SetDword(key, "ImgTyp", 4); }, true},
    };
    // The cases run in order on the same key and build on one another. After the fourth, LFD is
    // binary, so a change of type alone counts as a change, and the dword 1 that follows is one
    // again.
    for (const Case& c : cases) {
        // Only the difference counts, as the rewrites add up over all cases.
        const int before = rewrites;
        ASSERT_EQ(c.write(), ERROR_SUCCESS) << c.what;
        EXPECT_EQ(rewrites - before, c.rewritten ? 1 : 0) << c.what;
    }
    KobuRegistrySetWriteHook(nullptr);
    RegCloseKey(key);
    EXPECT_GT(initial, 0);
    // What the file holds is what was last written.
    EXPECT_EQ(GetDword(HKEY_CURRENT_USER, "Software\\KOBU\\KOBU Pro 7\\Options", "ImgTyp"), 4u);
    const std::string text = folder.Read("HKCU.reg");
    EXPECT_NE(text.find("\"LFD\"=dword:00000001"), std::string::npos) << text;
    EXPECT_NE(text.find("\"AvcVName\"=\"KOBU\""), std::string::npos) << text;
}

// A burst of writes under a save batch rewrites the file once, when the batch ends; the process
// reads its own changes meanwhile.
TEST(Registry, ABatchWritesItsChangesOnceWhenItEnds)
{
    ConfigFolder folder;
    static int rewrites;
    rewrites = 0;
    KobuRegistrySetWriteHook([](const char*) { ++rewrites; });
    {
        KobuRegistrySaveBatch batch;
        {
            // Batches can be nested. The end of the inner one saves nothing, as the checks after
            // it show; only the outermost writes.
            KobuRegistrySaveBatch inner;
            HKEY key = Create(HKEY_CURRENT_USER, "Software\\KOBU\\KOBU Pro 7\\Options");
            for (DWORD i = 0; i < 12; ++i)
                ASSERT_EQ(SetDword(key, ("V" + std::to_string(i)).c_str(), i), ERROR_SUCCESS);
            RegCloseKey(key);
        }
        EXPECT_EQ(rewrites, 0);
        EXPECT_FALSE(std::filesystem::exists(folder.Dir() / "HKCU.reg"));
        // The file does not exist yet, so this value can come only from the process's own memory.
        EXPECT_EQ(GetDword(HKEY_CURRENT_USER, "Software\\KOBU\\KOBU Pro 7\\Options", "V11"), 11u);
    }
    // Creating the key and setting twelve values took one rewrite together.
    EXPECT_EQ(rewrites, 1);
    KobuRegistrySetWriteHook(nullptr);
    const std::string text = folder.Read("HKCU.reg");
    for (int i = 0; i < 12; ++i)
        EXPECT_NE(text.find("\"V" + std::to_string(i) + "\"=dword:"), std::string::npos) << i;
    // After the batch every write is saved at once again.
    HKEY key = Create(HKEY_CURRENT_USER, "Software\\KOBU\\KOBU Pro 7\\Options");
    ASSERT_EQ(SetDword(key, "After", 1), ERROR_SUCCESS);
    RegCloseKey(key);
    EXPECT_NE(folder.Read("HKCU.reg").find("\"After\"=dword:00000001"), std::string::npos);
}

// Another process's write waits for the batch to end, and neither change is lost.
TEST(Registry, AnotherProcessWritingDuringABatchLosesNothing)
{
    ConfigFolder folder;
    // The child opens this key and does not create it, so it must be in the store before the gate
    // opens.
    RegCloseKey(Create(HKEY_CURRENT_USER, "Software\\Race"));
    int gate[2];
    ASSERT_EQ(pipe(gate), 0);
    // Forked before the batch: a child of a batching process would share its lock.
    const pid_t pid = ForkGatedWriter(gate, [](HKEY k) { return SetDword(k, "Child", 2) == ERROR_SUCCESS ? 0 : 12; });
    ASSERT_GT(pid, 0);
    close(gate[0]);
    {
        KobuRegistrySaveBatch batch;
        HKEY key = Create(HKEY_CURRENT_USER, "Software\\Race");
        ASSERT_EQ(SetDword(key, "Parent", 1), ERROR_SUCCESS);
        RegCloseKey(key);
        // The child is let go only now, after a change inside the batch, so it meets a store that
        // is already held.
        ASSERT_EQ(write(gate[1], "g", 1), 1);
        // Until the child waits for the store's lock (flock is system call 73), where /proc tells.
        const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
        for (std::string call; std::chrono::steady_clock::now() < until;) {
            // The first word of this file is the number of the system call the child is blocked
            // in. If the file cannot be read the loop ends at once, and after ten seconds it gives
            // up, so the test cannot hang here.
            std::ifstream in("/proc/" + std::to_string(pid) + "/syscall");
            if (!(in >> call) || call == "73")
                break;
            std::this_thread::yield();
        }
        int status = 0;
        // With WNOHANG, 0 means that the child is still running. Had its write gone through, it
        // would have ended soon after and its pid would come back instead.
        EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the child wrote while the batch held the store";
    }
    close(gate[1]);
    int status = 0;
    ASSERT_EQ(waitpid(pid, &status, 0), pid);
    ASSERT_TRUE(WIFEXITED(status));
    EXPECT_EQ(WEXITSTATUS(status), 0);
    // The child's write came after the batch was saved and had to start from that file, or the
    // parent's value would be gone.
    EXPECT_EQ(GetDword(HKEY_CURRENT_USER, "Software\\Race", "Parent"), 1u);
    EXPECT_EQ(GetDword(HKEY_CURRENT_USER, "Software\\Race", "Child"), 2u);
}

// A batch whose file cannot be replaced gives its changes up and says so, as a single write does.
TEST(Registry, ABatchThatCannotBeSavedDropsItsChanges)
{
    ConfigFolder folder;
    folder.Write("HKCU.reg", kStoreText);
    {
        KobuRegistrySaveBatch batch;
        // Succeeds although the change will be lost, because inside a batch a write only reaches
        // memory.
        ASSERT_EQ(SetRecentFile("/home/u/new.avi"), ERROR_SUCCESS);
        // Set inside the block, so that it is in place when the batch ends at the closing brace
        // and writes the file.
        KobuRegistrySetWriteHook([](const char* temporary) { unlink(temporary); });
    }
    KobuRegistrySetWriteHook(nullptr);
    // A destructor returns nothing, so the state of the store is where the failure of a batch can
    // be seen.
    EXPECT_EQ(KobuRegistryStoreState(HKEY_CURRENT_USER).writeFailure, ERROR_CANTWRITE);
    EXPECT_EQ(StoreOf(folder), kStoreText);
    // An ordinary write after the failed batch works again and clears the recorded failure.
    ASSERT_EQ(SetRecentFile("/home/u/newer.avi"), ERROR_SUCCESS);
    EXPECT_EQ(KobuRegistryStoreState(HKEY_CURRENT_USER).writeFailure, ERROR_SUCCESS);
}
