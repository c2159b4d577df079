/*
 * Checks that GetUserNameW gives the effective user's passwd name as UTF-16 and counts the closing
 * zero in the size.
 */
#include "win32/Kernel.h"
#include "win32/UserName.h"
#include "win32/WinError.h"

#include <gtest/gtest.h>

#include <pwd.h>
#include <unistd.h>

#include <string>

TEST(UserName, IsTheAccountNameWithItsZero)
{
    WCHAR name[257];
    DWORD size = 257;
    ASSERT_TRUE(GetUserNameW(name, &size));
    ASSERT_GE(size, 2u);
    EXPECT_EQ(name[size - 1], u'\0');
    const passwd* pw = getpwuid(geteuid());
    ASSERT_NE(pw, nullptr);
    EXPECT_EQ(std::u16string(name, size - 1), KobuUtf8ToUtf16(pw->pw_name));
}

TEST(UserName, SmallBufferSaysWhatItNeeds)
{
    DWORD needed = 257;
    WCHAR name[257];
    ASSERT_TRUE(GetUserNameW(name, &needed));
    // One unit short of the full length: the call must fail and still store the required count,
    // zero included.
    DWORD size = needed - 1;
    EXPECT_FALSE(GetUserNameW(name, &size));
    EXPECT_EQ(GetLastError(), static_cast<DWORD>(ERROR_INSUFFICIENT_BUFFER));
    EXPECT_EQ(size, needed);
    EXPECT_FALSE(GetUserNameW(name, nullptr));
}
