/*
 * Exercises the file and path helpers, mostly against real files in a scratch folder named for the
 * test. Touch puts the starting bytes in place, the helper under test works on them, and Contents
 * reads the result back independently of what the helper returned. The read and write helpers
 * return byte counts and report trouble through the globals LastReadShort, LastReadFailed and
 * LastWriteFailed, so a flag has to be checked before the next call of the same kind replaces it.
 * Unique wraps the in-place change of a path buffer for the last two tests.
 */
#include "core/base/FileHelpers.h"

#include "fixtures/FileContents.h"
#include "fixtures/Tools.h"
#include "win32/Kernel.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace fs = std::filesystem;

namespace {

// Creates or truncates the file; with the default content it ends up empty. The temporary stream
// closes at the end of the statement, so the bytes are written out before the next line of a test
// opens the file.
void Touch(const fs::path& p, const std::string& content = {})
{
    std::ofstream(p, std::ios::binary) << content;
}

std::string Contents(const fs::path& p)
{
    return fixtures::FileContents(p);
}

// Works on a MAX_PATH buffer because MakeUniqueFileName rewrites its argument in place and may
// lengthen it, as clip.avi becomes clip (1).avi. Copying at most MAX_PATH - 1 bytes into the
// zeroed array keeps a terminator at its end; a longer path would arrive cut.
std::string Unique(const std::string& path)
{
    char buffer[MAX_PATH] = {};
    std::strncpy(buffer, path.c_str(), MAX_PATH - 1);
    MakeUniqueFileName(buffer);
    return buffer;
}

} // namespace

TEST(FileHelpers, ExistenceAndOpening)
{
    const fs::path dir = fixtures::ScratchDir("FileHelpersExistence");
    Touch(dir / "a.bin", "abc");
    EXPECT_FALSE(FileExists(nullptr));
    EXPECT_FALSE(FileExists(""));
    EXPECT_FALSE(FileExists((dir / "missing").c_str()));
    EXPECT_TRUE(FileExists((dir / "a.bin").c_str()));
    EXPECT_TRUE(FileExists(dir.c_str()));
    // Both openers report failure with nullptr, unlike CreateFile itself, which gives
    // INVALID_HANDLE_VALUE.
    EXPECT_EQ(OpenReadFile((dir / "missing").c_str()), nullptr);
    EXPECT_EQ(CreateWriteFile((dir / "no" / "such" / "folder").c_str()), nullptr);
}

TEST(FileHelpers, ReadsRecordShortAndFailedReads)
{
    const fs::path dir = fixtures::ScratchDir("FileHelpersRead");
    Touch(dir / "f.bin", "0123456789");
    HANDLE h = OpenReadFile((dir / "f.bin").c_str());
    ASSERT_NE(h, nullptr);
    char buffer[16] = {};
    EXPECT_EQ(ReadFileBytes(h, buffer, 4), 4u);
    EXPECT_FALSE(LastReadShort);
    EXPECT_FALSE(LastReadFailed);
    // Ten bytes less the four already read leave six, so a request for 16 comes back short without
    // having failed.
    EXPECT_EQ(ReadFileBytes(h, buffer, 16), 6u);
    EXPECT_TRUE(LastReadShort);
    EXPECT_FALSE(LastReadFailed);
    // At the end of the file: no bytes, short, not failed.
    EXPECT_EQ(ReadFileBytes(h, buffer, 16), 0u);
    EXPECT_TRUE(LastReadShort);
    EXPECT_FALSE(LastReadFailed);
    // Nothing asked, nothing read, neither flag.
    EXPECT_EQ(ReadFileBytes(h, buffer, 0), 0u);
    EXPECT_FALSE(LastReadShort);
    EXPECT_FALSE(LastReadFailed);
    // Positions, also one whose low 32 bits are all ones.
    EXPECT_EQ(SeekFile(h, FILE_BEGIN, 2, 0), 2);
    EXPECT_EQ(ReadFileBytes(h, buffer, 1), 1u);
    EXPECT_EQ(buffer[0], '2');
    EXPECT_EQ(SeekFile(h, FILE_CURRENT, 0, 0), 3);
    // The last two arguments are the low and high halves of one 64-bit offset: -1, -1 from the end
    // is one byte back, 10 - 1 = 9, while -1, 0 from the start is 0xFFFFFFFF. A 32-bit seek uses
    // that same value as its failure code, so the 64-bit result must keep it apart from -1, the
    // answer to a position before the start.
    EXPECT_EQ(SeekFile(h, FILE_END, -1, -1), 9);
    EXPECT_EQ(SeekFile(h, FILE_BEGIN, -1, 0), 0xFFFFFFFFll);
    EXPECT_EQ(SeekFile(h, FILE_BEGIN, 0, 1), 0x100000000ll);
    EXPECT_EQ(SeekFile(h, FILE_BEGIN, -5, -1), -1);
    CloseHandle(h);
    // A read on a handle that cannot read fails.
    HANDLE w = CreateFile((dir / "w.bin").c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    ASSERT_NE(w, INVALID_HANDLE_VALUE);
    EXPECT_EQ(ReadFileBytes(w, buffer, 4), 0u);
    EXPECT_TRUE(LastReadFailed);
    EXPECT_FALSE(LastReadShort);
    CloseHandle(w);
}

TEST(FileHelpers, WritesRecordFailures)
{
    const fs::path dir = fixtures::ScratchDir("FileHelpersWrite");
    HANDLE h = CreateWriteFile((dir / "out.bin").c_str());
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(WriteFileBytes(h, "hello", 5), 5u);
    EXPECT_FALSE(LastWriteFailed);
    CloseHandle(h);
    EXPECT_EQ(Contents(dir / "out.bin"), "hello");
    HANDLE r = OpenReadFile((dir / "out.bin").c_str());
    ASSERT_NE(r, nullptr);
    EXPECT_EQ(WriteFileBytes(r, "x", 1), 0u);
    EXPECT_TRUE(LastWriteFailed);
    EXPECT_EQ(WriteFileBytes(r, "", 0), 0u);
    CloseHandle(r);
}

TEST(FileHelpers, AnsiTextKeepsEveryCharacter)
{
    const fs::path dir = fixtures::ScratchDir("FileHelpersAnsi");
    HANDLE h = CreateWriteFile((dir / "t.txt").c_str());
    ASSERT_NE(h, nullptr);
    const std::u16string wide = u"Grüße, 東京 — 10°C\r\n";
    const std::string utf8 = "Grüße, 東京 — 10°C\r\n";
    // The result counts UTF-8 bytes written, not characters given: the 18 UTF-16 units of this
    // line become 27 bytes. The narrow overload gets the same text already in UTF-8 and returns 27
    // as well.
    EXPECT_EQ(WriteAnsiText(h, wide.data(), static_cast<int>(wide.size())), utf8.size());
    EXPECT_FALSE(LastWriteFailed);
    EXPECT_EQ(WriteAnsiText(h, utf8.data(), static_cast<int>(utf8.size())), utf8.size());
    EXPECT_FALSE(LastWriteFailed);
    // An emoji is a surrogate pair in UTF-16 and four bytes in UTF-8.
    const std::u16string pair = u"\U0001F3A5";
    EXPECT_EQ(WriteAnsiText(h, pair.data(), 2), 4u);
    // Set by hand so that the checks below show an empty write clearing the flag, not merely
    // leaving it alone.
    LastWriteFailed = true;
    EXPECT_EQ(WriteAnsiText(h, u"", 0), 0u);
    EXPECT_FALSE(LastWriteFailed);
    EXPECT_EQ(WriteAnsiText(h, "", 0), 0u);
    EXPECT_FALSE(LastWriteFailed);
    CloseHandle(h);
    EXPECT_EQ(Contents(dir / "t.txt"), utf8 + utf8 + "\xF0\x9F\x8E\xA5");

    // A failed write is reported, with the system's error.
    HANDLE r = OpenReadFile((dir / "t.txt").c_str());
    ASSERT_NE(r, nullptr);
    // Cleared first, so a nonzero code afterwards can only come from the write that follows.
    SetLastError(0);
    EXPECT_EQ(WriteAnsiText(r, wide.data(), static_cast<int>(wide.size())), 0u);
    EXPECT_TRUE(LastWriteFailed);
    EXPECT_NE(GetLastError(), 0u);
    EXPECT_EQ(WriteAnsiText(r, utf8.data(), static_cast<int>(utf8.size())), 0u);
    EXPECT_TRUE(LastWriteFailed);
    CloseHandle(r);
}

TEST(FileHelpers, DeleteOnlyWritableFiles)
{
    const fs::path dir = fixtures::ScratchDir("FileHelpersDelete");
    Touch(dir / "gone.bin", "data");
    EXPECT_TRUE(DeleteFileIfWritable((dir / "gone.bin").c_str()));
    EXPECT_FALSE(fs::exists(dir / "gone.bin"));
    EXPECT_FALSE(DeleteFileIfWritable((dir / "none" / "x.bin").c_str()));
    if (geteuid() != 0) {
        Touch(dir / "ro.bin", "keep");
        // Replaces the whole mode, leaving read permission for the owner and nothing else. The
        // refusal must also leave the bytes untouched, which the next two checks cover.
        fs::permissions(dir / "ro.bin", fs::perms::owner_read);
        EXPECT_FALSE(DeleteFileIfWritable((dir / "ro.bin").c_str()));
        EXPECT_EQ(Contents(dir / "ro.bin"), "keep");
    }
}

TEST(FileHelpers, WriteTimeFromLocalTime)
{
    const fs::path dir = fixtures::ScratchDir("FileHelpersTime");
    Touch(dir / "clip.avi");
    ASSERT_TRUE(SetFileWriteTimeLocal((dir / "clip.avi").c_str(), 2014, 12, 31, 23, 30, 15));
    HANDLE h = OpenReadFile((dir / "clip.avi").c_str());
    ASSERT_NE(h, nullptr);
    FILETIME written{}, local{};
    ASSERT_TRUE(GetFileTime(h, nullptr, nullptr, &written));
    CloseHandle(h);
    // The file system keeps the time in UTC, so it is turned back into local time before it is
    // compared with the fields passed in.
    ASSERT_TRUE(FileTimeToLocalFileTime(&written, &local));
    SYSTEMTIME st{};
    ASSERT_TRUE(FileTimeToSystemTime(&local, &st));
    EXPECT_EQ((std::array<int, 6>{st.wYear, st.wMonth, st.wDay, st.wHour, st.wMinute, st.wSecond}),
              (std::array<int, 6>{2014, 12, 31, 23, 30, 15}));
    EXPECT_FALSE(SetFileWriteTimeLocal((dir / "missing.avi").c_str(), 2014, 1, 1, 0, 0, 0));
    // Month 13 makes no valid date, so the call fails although the file exists.
    EXPECT_FALSE(SetFileWriteTimeLocal((dir / "clip.avi").c_str(), 2014, 13, 1, 0, 0, 0));
}

TEST(FileHelpers, PathParts)
{
    EXPECT_EQ(GetFolderPart("clip.avi"), "");
    EXPECT_EQ(GetFolderPart("C:\\v\\clip.avi"), "C:\\v");
    EXPECT_EQ(GetFolderPart("/x/y"), "/x");
    // Either slash separates, and the last one of either kind ends the folder.
    EXPECT_EQ(GetFolderPart("/x\\y/z.d"), "/x\\y");
    EXPECT_STREQ(GetFileNamePart("C:\\v\\clip.avi"), "clip.avi");
    EXPECT_STREQ(GetFileNamePart("/home/u/clip.MTS"), "clip.MTS");
    EXPECT_STREQ(GetFileNamePart("clip.avi"), "clip.avi");
    EXPECT_STREQ(GetFileNamePart("/x/"), "");

    // Only a dot in the file name counts, and not one that begins it; without an extension the
    // result is nullptr.
    EXPECT_EQ(GetFileExtension("C:\\dir.x\\file"), nullptr);
    EXPECT_EQ(GetFileExtension(".profile"), nullptr);
    const char* abc = "a.b.c";
    // The result points into the string passed in, just past the last dot, so it lives only as
    // long as that string.
    EXPECT_EQ(GetFileExtension(abc), abc + 4);
    EXPECT_STREQ(GetFileExtension("/v/clip.avi"), "avi");
    // A trailing dot gives an empty extension, which callers can tell from nullptr.
    EXPECT_STREQ(GetFileExtension("/v/clip."), "");

    char path[MAX_PATH] = "C:\\v\\clip.avi";
    EXPECT_TRUE(StripFileExtension(path));
    EXPECT_STREQ(path, "C:\\v\\clip");
    char noExt[MAX_PATH] = "C:\\v.d\\clip";
    EXPECT_FALSE(StripFileExtension(noExt));
    EXPECT_STREQ(noExt, "C:\\v.d\\clip");
    char unix[MAX_PATH] = "/home/u/a.b/c.tar.gz";
    EXPECT_TRUE(StripFileExtension(unix));
    EXPECT_STREQ(unix, "/home/u/a.b/c.tar");
}

TEST(FileHelpers, UniqueNamesCountUp)
{
    const fs::path dir = fixtures::ScratchDir("FileHelpersUnique");
    const std::string clip = (dir / "clip.avi").string();
    EXPECT_EQ(Unique(clip), clip);
    Touch(clip);
    EXPECT_EQ(Unique(clip), (dir / "clip (1).avi").string());
    Touch(dir / "clip (1).avi");
    EXPECT_EQ(Unique(clip), (dir / "clip (2).avi").string());
    // A folder of the name counts as taken; a name without extension gets the number at its end.
    fs::create_directory(dir / "Tape");
    EXPECT_EQ(Unique((dir / "Tape").string()), (dir / "Tape (1)").string());
    fs::create_directory(dir / "v.d");
    // The dot in the folder name must not be taken for the start of an extension, or the number
    // would land inside v.d.
    Touch(dir / "v.d" / "clip");
    EXPECT_EQ(Unique((dir / "v.d" / "clip").string()), (dir / "v.d" / "clip (1)").string());
    EXPECT_EQ(Unique(""), "");
}

TEST(FileHelpers, UniqueNameLeavesRoomForTheNumber)
{
    const fs::path dir = fixtures::ScratchDir("FileHelpersLong");
    std::string path = dir.string() + "/";
    // Fills the name so that the path with its extension is the longest a MAX_PATH buffer holds.
    // The scratch folder's own path has to be short enough for this, which the assertion below
    // checks.
    while (path.size() < MAX_PATH - 1 - 4)
        path += 'n';
    path += ".avi";
    ASSERT_EQ(path.size(), size_t{MAX_PATH - 1});
    const std::string result = Unique(path);
    // No such file exists, yet the name is still shortened: 239 bytes of stem and the four of the
    // extension make 243.
    EXPECT_EQ(result.size(), 247u - 8u + 4u);
    EXPECT_EQ(result.substr(result.size() - 4), ".avi");
    // A cut never splits a character.
    std::string wide = dir.string() + "/";
    // Each step adds two bytes, so the loop ends at 250 or 251 and the extension makes it 254 or
    // 255. The substr below therefore cuts nothing, and any shortening is the helper's work.
    while (wide.size() < 250)
        wide += "é";
    wide += ".avi";
    const std::string cut = Unique(wide.substr(0, MAX_PATH - 1));
    EXPECT_LE(cut.size(), size_t{247});
    const std::string stem = cut.substr(0, cut.size() - 4);
    // In UTF-8 é is 0xC3 0xA9, so a stem ending in 0xC3 would have lost the second half of its
    // last character.
    EXPECT_NE(static_cast<unsigned char>(stem.back()), 0xC3u);
}
