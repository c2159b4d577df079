// Item id lists and shell items carry paths longer than MAX_PATH whole.

#include "com/ComPtr.h"
#include "shell/ShObjIdl.h"
#include "shell/ShlObj.h"

#include <gtest/gtest.h>

#include <string>

TEST(LongPaths, ItemsFromIdListsKeepTheWholePath)
{
    std::string path = "/tmp";
    while (path.size() < 700)
        path += "/a-long-folder-name-of-a-camera-archive";
    PIDLIST_ABSOLUTE pidl = KobuItemIdListFromPath(path.c_str());
    ASSERT_NE(pidl, nullptr);
    EXPECT_EQ(KobuPathFromItemIdList(pidl), path);
    // The MAX_PATH reader refuses rather than cutting.
    char shortPath[MAX_PATH] = {};
    EXPECT_FALSE(SHGetPathFromIDList(pidl, shortPath));
    EXPECT_EQ(shortPath[0], 0);
    CComPtr<IShellItem> item;
    ASSERT_EQ(SHCreateItemFromIDList(pidl, IID_PPV_ARGS(&item)), S_OK);
    LPTSTR name = nullptr;
    ASSERT_EQ(item->GetDisplayName(SIGDN_FILESYSPATH, &name), S_OK);
    EXPECT_EQ(std::string(name), path);
    CoTaskMemFree(name);
    ILFree(pidl);
    EXPECT_EQ(KobuPathFromItemIdList(nullptr), "");
}
