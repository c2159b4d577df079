// The system's message of a failed call is this system's reason for it: the errno the call failed
// with, as strerror words it; the platform's own codes keep their words.

#include "core/base/SystemMessages.h"

#include "fixtures/Tools.h"
#include "win32/Kernel.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>

namespace fs = std::filesystem;

namespace {

std::string Reason(int err) { return std::string(std::strerror(err)) + "\r\n"; }

// The message of the last error an open for reading of the path left.
std::string OpenFailure(const fs::path& path, DWORD* error)
{
    HANDLE file = CreateFile(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    EXPECT_EQ(file, INVALID_HANDLE_VALUE) << path;
    if (file != INVALID_HANDLE_VALUE)
        CloseHandle(file);
    *error = GetLastError();
    std::string text;
    EXPECT_TRUE(LookupSystemMessage(*error, text));
    return text;
}

} // namespace

TEST(SystemMessages, AFailedOpenIsToldByItsErrno)
{
    const fs::path dir = fixtures::ScratchDir("system-messages");
    std::ofstream(dir / "plain.txt") << "x";
    fs::remove(dir / "loop");
    fs::create_symlink(dir / "loop", dir / "loop");
    struct Case {
        const char* name;
        fs::path path;
        DWORD error;
        int err;
    };
    const Case cases[] = {
        {"missing file", dir / "gone.mts", ERROR_FILE_NOT_FOUND, ENOENT},
        {"missing folder", dir / "gone" / "clip.mts", ERROR_PATH_NOT_FOUND, ENOENT},
        // A code that several errno values give reads as the one this call failed with.
        {"a file taken for a folder", dir / "plain.txt" / "clip.mts", ERROR_PATH_NOT_FOUND, ENOTDIR},
        {"a name too long", dir / std::string(300, 'n'), ERROR_FILENAME_EXCED_RANGE, ENAMETOOLONG},
        {"a link to itself", dir / "loop", ERROR_CANT_RESOLVE_FILENAME, ELOOP},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        DWORD error = 0;
        const std::string text = OpenFailure(c.path, &error);
        EXPECT_EQ(error, c.error);
        EXPECT_EQ(text, Reason(c.err));
        // The same code handed on as an HRESULT reads the same.
        std::string again;
        EXPECT_TRUE(LookupSystemMessage(static_cast<uint32_t>(HRESULT_FROM_WIN32(error)), again));
        EXPECT_EQ(again, Reason(c.err));
    }
}

TEST(SystemMessages, CodesOfFileConditionsReadAsTheirUsualErrno)
{
    // Codes met later, after other calls: the errno that gives them.
    SetLastError(ERROR_SUCCESS);
    const struct {
        uint32_t code;
        int err;
    } cases[] = {
        {ERROR_FILE_NOT_FOUND, ENOENT},
        {ERROR_ACCESS_DENIED, EACCES},
        {ERROR_DISK_FULL, ENOSPC},
        {ERROR_FILE_EXISTS, EEXIST},
        {ERROR_ALREADY_EXISTS, EEXIST},
        {static_cast<uint32_t>(E_ACCESSDENIED), EACCES},
        {static_cast<uint32_t>(E_OUTOFMEMORY), ENOMEM},
    };
    for (const auto& c : cases) {
        std::string text;
        EXPECT_TRUE(LookupSystemMessage(c.code, text)) << c.code;
        EXPECT_EQ(text, Reason(c.err)) << c.code;
    }
    for (const char* windows : {"cannot find", "Access is denied", "not enough space"})
        for (const auto& c : cases) {
            std::string text;
            LookupSystemMessage(c.code, text);
            EXPECT_EQ(text.find(windows), std::string::npos) << text;
        }
}

TEST(SystemMessages, ThePlatformsOwnCodesKeepTheirWords)
{
    std::string text;
    SetLastError(ERROR_INVALID_HANDLE);
    ASSERT_TRUE(LookupSystemMessage(ERROR_INVALID_HANDLE, text));
    EXPECT_EQ(text, "The handle is invalid.\r\n");
    ASSERT_TRUE(LookupSystemMessage(static_cast<uint32_t>(E_INVALIDARG), text));
    EXPECT_EQ(text, "The parameter is incorrect.\r\n");
    ASSERT_TRUE(LookupSystemMessage(ERROR_CANCELLED, text));
    EXPECT_EQ(text, "The operation was canceled by the user.\r\n");
    // A bad parameter that a system call's EINVAL gave is that call's reason.
    SetLastError(KobuWin32ErrorFromErrno(EINVAL));
    ASSERT_TRUE(LookupSystemMessage(ERROR_INVALID_PARAMETER, text));
    EXPECT_EQ(text, Reason(EINVAL));
    SetLastError(ERROR_INVALID_PARAMETER);
    ASSERT_TRUE(LookupSystemMessage(ERROR_INVALID_PARAMETER, text));
    EXPECT_EQ(text, "The parameter is incorrect.\r\n");
}
