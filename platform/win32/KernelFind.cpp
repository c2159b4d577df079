// File searches: the names in a folder that match a wildcard, listed and ordered as the platform does.

#include "win32/KernelInternal.h"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace kobu::kernel {

namespace {

// Answers wildcard searches over a POSIX folder through the Win32 find calls. FindFirstFile reads
// the whole folder once, keeps the matching names, sorts them and stores a filled record per name
// in a FindRecord tied to an open directory descriptor. FindNextFile then only steps through that
// snapshot, so files created later don't appear in it, and FindClose ends the search.
char AsciiUpper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c; }

// Runs until the name is used up. For "*b" on "abb", the first "b" matches but leaves the name
// unfinished, so the star takes one more character and the second "b" completes the match.
bool Glob(const char* p, const char* s)
{
    // Iterative wildcard match with one back-track point per "*".
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*s) {
        if (*p == '*') {
            star = p++;
            resume = s;
        } else if (*p == '?' || (*p && AsciiUpper(*p) == AsciiUpper(*s))) {
            ++p;
            ++s;
        } else if (star) {
            p = star + 1;
            s = ++resume;
        } else {
            return false;
        }
    }
    // Stars left over at the end match an empty rest; any other leftover pattern character means
    // the name was too short.
    while (*p == '*')
        ++p;
    return *p == 0;
}

// With "*.*", a name such as "README" fails the first try for want of a dot, then matches the
// shortened pattern "*".
bool MatchPattern(const std::string& pattern, const char* name)
{
    if (Glob(pattern.c_str(), name))
        return true;
    // "x.*" also matches a name "x" without any dot, as on the platform.
    if (pattern.size() >= 2 && pattern.compare(pattern.size() - 2, 2, ".*") == 0 && !std::strchr(name, '.'))
        return Glob(pattern.substr(0, pattern.size() - 2).c_str(), name);
    return false;
}

void FillFindData(const std::string& dir, const char* name, WIN32_FIND_DATA* d)
{
    std::memset(d, 0, sizeof *d);
    const std::string full = dir + "/" + name;
    struct stat st;
    int flags = 0;
    // A link is described by its target. When the target can't be reached, as with a dangling
    // link, the link itself is described, and the flag passes that choice on to CreationTime.
    if (::stat(full.c_str(), &st) != 0) {
        ::lstat(full.c_str(), &st);
        flags = AT_SYMLINK_NOFOLLOW;
    }
    d->dwFileAttributes = Attributes(name, st);
    d->ftCreationTime = CreationTime(AT_FDCWD, full.c_str(), flags, st);
    d->ftLastAccessTime = Ft(st.st_atim);
    d->ftLastWriteTime = Ft(st.st_mtim);
    // The 64-bit size is split in two: 5368709120 bytes give high 1 and low 1073741824.
    // Directories keep the zeros from memset.
    if (!S_ISDIR(st.st_mode)) {
        d->nFileSizeHigh = static_cast<DWORD>(static_cast<uint64_t>(st.st_size) >> 32);
        d->nFileSizeLow = static_cast<DWORD>(st.st_size);
    }
    std::snprintf(d->cFileName, sizeof d->cFileName, "%s", name);
}

} // namespace

} // namespace kobu::kernel

using namespace kobu::kernel;

HANDLE FindFirstFile(LPCTSTR fileName, LPWIN32_FIND_DATA findFileData)
{
    if (!fileName || !findFileData)
        return Fail(ERROR_INVALID_PARAMETER), INVALID_HANDLE_VALUE;
    const std::string wildcard = fileName;
    const size_t slash = wildcard.find_last_of('/');
    const std::string dir = slash == std::string::npos ? "." : (slash == 0 ? "/" : wildcard.substr(0, slash));
    const std::string pattern = slash == std::string::npos ? wildcard : wildcard.substr(slash + 1);
    if (pattern.empty())
        return Fail(ERROR_FILE_NOT_FOUND), INVALID_HANDLE_VALUE;
    const int dfd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (dfd < 0)
        return Fail(errno == ENOENT || errno == ENOTDIR ? ERROR_PATH_NOT_FOUND : KobuWin32ErrorFromErrno(errno)),
               INVALID_HANDLE_VALUE;
    // closedir closes the descriptor it was given, so the listing runs on a duplicate and dfd
    // stays open to back the handle.
    const int listFd = ::dup(dfd);
    DIR* d = listFd >= 0 ? ::fdopendir(listFd) : nullptr;
    if (!d) {
        ::close(dfd);
        if (listFd >= 0)
            ::close(listFd);
        return FailErrno(), INVALID_HANDLE_VALUE;
    }
    std::vector<std::string> names;
    while (dirent* e = ::readdir(d))
        if (MatchPattern(pattern, e->d_name))
            names.emplace_back(e->d_name);
    ::closedir(d);
    auto rank = [](const std::string& n) { return n == "." ? 0 : n == ".." ? 1 : 2; };
    // Letters compare as upper case, so "ab" comes before "a_" ("B" is 66, "_" is 95). The
    // unsigned cast puts non-ASCII bytes after ASCII ones, and a name that is a prefix of another
    // comes first.
    std::sort(names.begin(), names.end(), [&](const std::string& a, const std::string& b) {
        if (rank(a) != rank(b))
            return rank(a) < rank(b);
        const size_t n = std::min(a.size(), b.size());
        for (size_t i = 0; i < n; ++i) {
            const char x = AsciiUpper(a[i]), y = AsciiUpper(b[i]);
            if (x != y)
                return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
        }
        return a.size() < b.size();
    });
    if (names.empty()) {
        ::close(dfd);
        return Fail(ERROR_FILE_NOT_FOUND), INVALID_HANDLE_VALUE;
    }
    auto record = std::make_shared<FindRecord>();
    record->entries.resize(names.size());
    for (size_t i = 0; i < names.size(); ++i)
        FillFindData(dir, names[i].c_str(), &record->entries[i]);
    *findFileData = record->entries[0];
    // Entry 0 has already been handed out, so FindNextFile starts at index 1.
    record->next = 1;
    SetRecord(dfd, record);
    SetLastError(ERROR_SUCCESS);
    return MakeHandle(Kind::Find, dfd);
}

BOOL FindNextFile(HANDLE findFile, LPWIN32_FIND_DATA findFileData)
{
    Kind kind;
    int fd;
    if (!DecodeHandle(findFile, &kind, &fd) || kind != Kind::Find || !findFileData)
        return Fail(ERROR_INVALID_HANDLE);
    auto record = GetRecordAs<FindRecord>(fd);
    if (!record)
        return Fail(ERROR_INVALID_HANDLE);
    // The index isn't moved at the end, so further calls keep reporting ERROR_NO_MORE_FILES.
    if (record->next >= record->entries.size())
        return Fail(ERROR_NO_MORE_FILES);
    *findFileData = record->entries[record->next++];
    return TRUE;
}

BOOL FindClose(HANDLE findFile)
{
    Kind kind;
    int fd;
    if (!DecodeHandle(findFile, &kind, &fd) || kind != Kind::Find || !GetRecordAs<FindRecord>(fd))
        return Fail(ERROR_INVALID_HANDLE);
    CloseFd(fd);
    return TRUE;
}
