/*
 * Checks the registry readers against values written through the registry API itself. SetValue
 * stores raw bytes under a chosen type, which lets the tests build values that a plain string
 * write would not, such as text without a terminator. The tests begin by expecting absent values,
 * so they depend on the fixture removing its keys after each one.
 */
#include "core/base/RegistryQueries.h"

#include "win32/Registry.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Opens the key or creates it. A null or empty name means the key's default value. A failed
// assertion here leaves only this helper, and the test goes on.
void SetValue(HKEY root, const char* path, const char* name, DWORD type, const void* data, DWORD size)
{
    HKEY key = nullptr;
    ASSERT_EQ(RegCreateKeyEx(root, path, 0, nullptr, 0, KEY_ALL_ACCESS, nullptr, &key, nullptr), ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueEx(key, name, 0, type, static_cast<const BYTE*>(data), size), ERROR_SUCCESS);
    RegCloseKey(key);
}

void SetString(HKEY root, const char* path, const char* name, const char* text)
{
    // REG_SZ sizes are in bytes and normally include the terminator.
    SetValue(root, path, name, REG_SZ, text, static_cast<DWORD>(std::strlen(text) + 1));
}

class RegistryQueries : public testing::Test {
protected:
    // Runs after failed assertions too, so one test's values do not reach the next.
    void TearDown() override
    {
        RegDeleteTree(HKEY_CURRENT_USER, kOptionsKeyPath);
        RegDeleteTree(HKEY_CLASSES_ROOT, "CLSID\\{0000FFFF-0000-0000-0000-000000000001}");
    }
};

} // namespace

TEST_F(RegistryQueries, DefaultValueOfAClassesRootKey)
{
    const char* path = "CLSID\\{0000FFFF-0000-0000-0000-000000000001}";
    std::string text = "unchanged";
    EXPECT_EQ(ReadRegDefaultValue(path, text), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    EXPECT_EQ(text, "unchanged");
    SetString(HKEY_CLASSES_ROOT, path, "Other", "x");
    // A key without a default value gives the same error as a missing key, and text is again left
    // alone.
    EXPECT_EQ(ReadRegDefaultValue(path, text), HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    SetString(HKEY_CLASSES_ROOT, path, nullptr, "KOBU Test Decoder");
    EXPECT_EQ(ReadRegDefaultValue(path, text), S_OK);
    EXPECT_EQ(text, "KOBU Test Decoder");
    // A value stored without its terminator reads whole.
    SetValue(HKEY_CLASSES_ROOT, path, "", REG_SZ, "abc", 3);
    EXPECT_EQ(ReadRegDefaultValue(path, text), S_OK);
    EXPECT_EQ(text, "abc");
    // An empty stored value is a success that clears text, unlike an absent one.
    SetValue(HKEY_CLASSES_ROOT, path, "", REG_SZ, "", 0);
    EXPECT_EQ(ReadRegDefaultValue(path, text), S_OK);
    EXPECT_EQ(text, "");
}

TEST_F(RegistryQueries, EngineeringModeNeedsADwordOfTwo)
{
    EXPECT_FALSE(IsEngineeringModeSet());
    const DWORD two = 2, zero = 0;
    const uint64_t two64 = 2;
    SetValue(HKEY_CURRENT_USER, kOptionsKeyPath, "Ximode", REG_DWORD, &zero, 4);
    EXPECT_FALSE(IsEngineeringModeSet());
    // Value names ignore case, so this replaces the zero written above.
    SetValue(HKEY_CURRENT_USER, kOptionsKeyPath, "ximode", REG_DWORD, &two, 4);
    EXPECT_TRUE(IsEngineeringModeSet());
    SetString(HKEY_CURRENT_USER, kOptionsKeyPath, "Ximode", "2");
    EXPECT_FALSE(IsEngineeringModeSet());
    // The number is right but eight bytes wide, so it is refused.
    SetValue(HKEY_CURRENT_USER, kOptionsKeyPath, "Ximode", REG_QWORD, &two64, 8);
    EXPECT_FALSE(IsEngineeringModeSet());
    // The very four bytes accepted as a REG_DWORD are refused here, so the type is checked and not
    // just the size.
    SetValue(HKEY_CURRENT_USER, kOptionsKeyPath, "Ximode", REG_BINARY, &two, 4);
    EXPECT_FALSE(IsEngineeringModeSet());
}
