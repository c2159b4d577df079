// Who may replace an existing file: the delete that every output check makes after "overwrite?"
// and the new version that an in-place job puts in a file's place. A file the user may write but
// not remove (its folder closed), a read-only file (the administrator too) and another user's file
// keep every byte and their mode; the user is told "access denied"; no copy is left beside them.

#include "core/base/FileHelpers.h"
#include "core/base/ReplacementFile.h"

#include "fixtures/FileContents.h"
#include "fixtures/OrdinaryUser.h"
#include "win32/Kernel.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

std::string Contents(const fs::path& p)
{
    return fixtures::FileContents(p);
}

std::vector<std::string> Names(const fs::path& dir)
{
    std::vector<std::string> names;
    for (const auto& e : fs::directory_iterator(dir))
        names.push_back(e.path().filename().string());
    return names;
}

mode_t ModeOf(const fs::path& p)
{
    struct stat st {};
    return ::stat(p.c_str(), &st) == 0 ? (st.st_mode & 07777) : 0;
}

enum class Operation { DeleteForOverwrite, ReplaceInPlace };

struct RightsCase {
    const char* name;
    bool asOrdinaryUser;   // else as whoever runs the tests (root here: the read-only attribute holds for it too)
    mode_t fileMode;
    mode_t folderMode;
    bool anothersFile;     // owned by root, the user only reads it
    bool allowed;
};

const RightsCase kCases[] = {
    {"removable", true, 0644, 0755, false, true},
    {"readonly_file_as_runner", false, 0444, 0755, false, false},
    {"readonly_file", true, 0444, 0755, false, false},
    {"folder_closed", true, 0644, 0555, false, false},
    {"anothers_file", true, 0644, 0777, true, false},
};

// 0 done, 1 refused with "access denied", 2 refused otherwise, 3 done but wrongly.
int Attempt(Operation op, const fs::path& file)
{
    if (op == Operation::DeleteForOverwrite) {
        if (DeleteFileIfWritable(file.c_str()))
            return 0;
        return GetLastError() == ERROR_ACCESS_DENIED ? 1 : 2;
    }
    CReplacementFile copy;
    DWORD error = 0;
    HANDLE h = copy.Create(file.c_str(), &error);
    if (!h)
        return error == ERROR_ACCESS_DENIED ? 1 : 2;
    const std::string fresh = "the new version";
    DWORD written = 0;
    if (!WriteFile(h, fresh.data(), DWORD(fresh.size()), &written, nullptr) || !copy.Commit(&error))
        return 3;
    return 0;
}

class ReplaceRights : public testing::TestWithParam<std::tuple<Operation, RightsCase>> {};

} // namespace

TEST_P(ReplaceRights, OnlyAFileTheUserMayReplaceIsReplaced)
{
    const Operation op = std::get<0>(GetParam());
    const RightsCase& c = std::get<1>(GetParam());
    if (c.anothersFile && geteuid() != 0)
        GTEST_SKIP() << "giving the file to another user needs root";
    const fs::path dir = fixtures::OrdinaryUserFolder(c.name);
    ASSERT_FALSE(dir.empty());
    const fs::path file = dir / "clip.avi";
    const std::string old = "the user's own recording";
    std::ofstream(file, std::ios::binary) << old;
    if (!c.anothersFile)
        ASSERT_EQ(chown(file.c_str(), fixtures::OrdinaryUserId(), fixtures::OrdinaryGroupId()), 0);
    else
        ASSERT_EQ(chown(file.c_str(), 0, 0), 0);
    ASSERT_EQ(chmod(file.c_str(), c.fileMode), 0);
    ASSERT_EQ(chmod(dir.c_str(), c.folderMode), 0);

    const int result = c.asOrdinaryUser ? fixtures::RunAsOrdinaryUser([&] { return Attempt(op, file); }) : Attempt(op, file);
    chmod(dir.c_str(), 0755);

    if (c.allowed) {
        EXPECT_EQ(result, 0);
        if (op == Operation::DeleteForOverwrite) {
            EXPECT_FALSE(fs::exists(file));
        } else {
            EXPECT_EQ(Contents(file), "the new version");
            EXPECT_EQ(ModeOf(file), c.fileMode);
        }
    } else {
        EXPECT_EQ(result, 1) << "refused, and the reason is access";
        EXPECT_EQ(Contents(file), old);
        EXPECT_EQ(ModeOf(file), c.fileMode);
    }
    // Neither a half copy nor anything else is left beside it.
    const std::vector<std::string> expected = (c.allowed && op == Operation::DeleteForOverwrite)
                                                  ? std::vector<std::string>{}
                                                  : std::vector<std::string>{"clip.avi"};
    EXPECT_EQ(Names(dir), expected);
    std::error_code ec;
    fs::remove_all(dir, ec);
}

INSTANTIATE_TEST_SUITE_P(FileHelpers, ReplaceRights,
                         testing::Combine(testing::Values(Operation::DeleteForOverwrite, Operation::ReplaceInPlace),
                                          testing::ValuesIn(kCases)),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param) == Operation::DeleteForOverwrite ? "Delete_"
                                                                                                          : "Replace_") +
                                    std::get<1>(info.param).name;
                         });

// The platform's own rule under them: an existing read-only file is opened for writing by no one,
// so the writers' "create always" cannot empty it either; one made read-only by its own creating
// open is written.
TEST(ReplaceRights, AReadOnlyFileIsNeverOpenedForWriting)
{
    const fs::path dir = fixtures::OrdinaryUserFolder("readonly-open");
    ASSERT_FALSE(dir.empty());
    const fs::path file = dir / "kept.avi";
    std::ofstream(file, std::ios::binary) << "kept";
    ASSERT_EQ(chmod(file.c_str(), 0444), 0);
    for (DWORD disposition : {DWORD(CREATE_ALWAYS), DWORD(OPEN_EXISTING), DWORD(OPEN_ALWAYS), DWORD(TRUNCATE_EXISTING)}) {
        SetLastError(0);
        EXPECT_EQ(CreateFile(file.c_str(), GENERIC_WRITE, 0, nullptr, disposition, FILE_ATTRIBUTE_NORMAL, nullptr),
                  INVALID_HANDLE_VALUE)
            << disposition;
        EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED)) << disposition;
    }
    EXPECT_EQ(Contents(file), "kept");
    const fs::path other = dir / "other.avi";
    std::ofstream(other, std::ios::binary) << "fresh";
    EXPECT_FALSE(MoveFileEx(other.c_str(), file.c_str(), MOVEFILE_REPLACE_EXISTING));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_ACCESS_DENIED));
    EXPECT_EQ(Contents(file), "kept");

    HANDLE made = CreateFile((dir / "new.avi").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, FILE_ATTRIBUTE_READONLY,
                             nullptr);
    ASSERT_NE(made, INVALID_HANDLE_VALUE);
    DWORD written = 0;
    EXPECT_TRUE(WriteFile(made, "abc", 3, &written, nullptr));
    CloseHandle(made);
    EXPECT_EQ(Contents(dir / "new.avi"), "abc");
    std::error_code ec;
    fs::remove_all(dir, ec);
}
