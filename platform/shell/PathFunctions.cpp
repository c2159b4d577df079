// Path functions over UTF-8 text; "\" and "/" both separate.

#include "shell/Shlwapi.h"

#include <QRegularExpression>
#include <QString>

#include <cctype>
#include <cstring>
#include <filesystem>
#include <string>
#include <vector>

namespace {

bool IsSep(char c) { return c == '/' || c == '\\'; }

// Length of the root of a path: "/" (1), a drive "C:\" (3) or "C:" (2), else 0.
size_t RootLength(const char* p)
{
    if (!p || !*p)
        return 0;
    if (IsSep(p[0]))
        return 1;
    // p[2] is read only after p[1] proved to be ':', so a one-letter string stays in bounds; the
    // cast keeps UTF-8 bytes above 127 valid for isalpha.
    if (std::isalpha(static_cast<unsigned char>(p[0])) && p[1] == ':')
        return IsSep(p[2]) ? 3 : 2;
    return 0;
}

// The capacity includes the null. A result that doesn't fit leaves dest as it was.
bool CopyOut(char* dest, const std::string& s, size_t capacity = MAX_PATH)
{
    if (s.size() + 1 > capacity)
        return false;
    std::memcpy(dest, s.c_str(), s.size() + 1);
    return true;
}

// Resolves "." and ".." in the text alone: "C:\a\.\b\..\c" has the root "C:\" and the parts a and
// b, ".." drops b, and the result is "C:\a/c". The root keeps its own separator; joins use "/".
std::string Canonical(const std::string& path)
{
    const size_t root = RootLength(path.c_str());
    std::vector<std::string> parts;
    std::string part;
    // Runs one step past the last character so that a final part with no separator after it is
    // stored too.
    for (size_t i = root; i <= path.size(); ++i) {
        if (i == path.size() || IsSep(path[i])) {
            if (part == "..") {
                // Nothing lies above a root, so "/../a" becomes "/a"; a path without a root keeps
                // the ".." it can't resolve, as in "a/../../b", which gives "../b".
                if (!parts.empty() && parts.back() != "..")
                    parts.pop_back();
                else if (!root)
                    parts.push_back(part);
            } else if (!part.empty() && part != ".") {
                parts.push_back(part);
            }
            part.clear();
        } else {
            part += path[i];
        }
    }
    std::string out = path.substr(0, root);
    for (size_t i = 0; i < parts.size(); ++i) {
        if (i)
            out += '/';
        out += parts[i];
    }
    // A closing separator is put back only behind a part; a bare "/" would otherwise come out as
    // "//".
    if (!path.empty() && IsSep(path.back()) && !parts.empty())
        out += '/';
    return out;
}

} // namespace

BOOL PathFileExists(LPCTSTR pszPath)
{
    if (!pszPath || !*pszPath)
        return FALSE;
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::path(pszPath), ec) ? TRUE : FALSE;
}

BOOL PathIsDirectory(LPCTSTR pszPath)
{
    if (!pszPath || !*pszPath)
        return FALSE;
    std::error_code ec;
    return std::filesystem::is_directory(std::filesystem::path(pszPath), ec) ? TRUE : FALSE;
}

// A trailing separator doesn't start a new name: "a/b/" gives "b/". The result points into
// pszPath.
LPTSTR PathFindFileName(LPCTSTR pszPath)
{
    if (!pszPath)
        return nullptr;
    const char* name = pszPath;
    for (const char* p = pszPath; *p; ++p)
        if (IsSep(*p) && p[1])
            name = p + 1;
    return const_cast<LPTSTR>(name);
}

// Without an extension the result is the closing null, not a null pointer, so callers can test or
// overwrite it directly. A separator or space after a dot voids it: "v1.2 final" has none, while
// "x.tar.gz" gives ".gz".
LPTSTR PathFindExtension(LPCTSTR pszPath)
{
    if (!pszPath)
        return nullptr;
    const char* dot = nullptr;
    const char* p = pszPath;
    for (; *p; ++p) {
        if (IsSep(*p) || *p == ' ')
            dot = nullptr;
        else if (*p == '.')
            dot = p;
    }
    return const_cast<LPTSTR>(dot ? dot : p);
}

// Cuts at the last separator behind the root, so "/a/b" becomes "/a" and "/a" becomes "/". A bare
// root is left alone, with FALSE.
BOOL PathRemoveFileSpec(LPTSTR pszPath)
{
    if (!pszPath || !*pszPath)
        return FALSE;
    const size_t root = RootLength(pszPath);
    char* last = nullptr;
    for (char* p = pszPath + root; *p; ++p)
        if (IsSep(*p))
            last = p;
    if (last) {
        *last = 0;
        return TRUE;
    }
    if (pszPath[root]) {
        pszPath[root] = 0;
        return TRUE;
    }
    return FALSE;
}

void PathStripPath(LPTSTR pszPath)
{
    if (!pszPath)
        return;
    char* name = PathFindFileName(pszPath);
    if (name != pszPath)
        std::memmove(pszPath, name, std::strlen(name) + 1);
}

void PathRemoveExtension(LPTSTR pszPath)
{
    if (char* ext = PathFindExtension(pszPath))
        *ext = 0;
}

BOOL PathRenameExtension(LPTSTR pszPath, LPCTSTR pszExt)
{
    if (!pszPath || !pszExt)
        return FALSE;
    char* ext = PathFindExtension(pszPath);
    // The text before the old extension, the new one and the null must fit; testing this first
    // leaves the path whole on failure.
    if (static_cast<size_t>(ext - pszPath) + std::strlen(pszExt) + 1 > MAX_PATH)
        return FALSE;
    std::strcpy(ext, pszExt);
    return TRUE;
}

BOOL PathAddExtension(LPTSTR pszPath, LPCTSTR pszExt)
{
    if (!pszPath)
        return FALSE;
    // A lone closing dot counts as an extension, so "name." stays as it is and reports TRUE.
    if (*PathFindExtension(pszPath))
        return TRUE;
    const char* ext = pszExt ? pszExt : ".exe";
    if (std::strlen(pszPath) + std::strlen(ext) + 1 > MAX_PATH)
        return FALSE;
    std::strcat(pszPath, ext);
    return TRUE;
}

// Returns the address of the closing null, where a caller can go on writing. An empty path gets no
// separator, which would turn it into the root.
LPTSTR PathAddBackslash(LPTSTR pszPath)
{
    if (!pszPath)
        return nullptr;
    size_t n = std::strlen(pszPath);
    if (n && IsSep(pszPath[n - 1]))
        return pszPath + n;
    if (n + 2 > MAX_PATH)
        return nullptr;
    if (n) {
        pszPath[n++] = '/';
        pszPath[n] = 0;
    }
    return pszPath + n;
}

LPTSTR PathRemoveBackslash(LPTSTR pszPath)
{
    if (!pszPath)
        return nullptr;
    size_t n = std::strlen(pszPath);
    // The length test spares the separator of "/" and "C:\", which is part of the root.
    if (n && IsSep(pszPath[n - 1]) && n > RootLength(pszPath)) {
        pszPath[--n] = 0;
        return pszPath + n;
    }
    return pszPath + (n ? n - 1 : 0);
}

BOOL PathCanonicalize(LPTSTR pszBuf, LPCTSTR pszPath)
{
    if (!pszBuf || !pszPath)
        return FALSE;
    return CopyOut(pszBuf, Canonical(pszPath)) ? TRUE : FALSE;
}

LPTSTR PathCombine(LPTSTR pszDest, LPCTSTR pszDir, LPCTSTR pszFile)
{
    if (!pszDest)
        return nullptr;
    std::string joined;
    // A file part with its own root replaces the directory altogether; otherwise "C:\a" and "..\b"
    // are joined and reduce to "C:\b".
    if (pszFile && RootLength(pszFile)) {
        joined = pszFile;
    } else {
        joined = pszDir ? pszDir : "";
        if (pszFile && *pszFile) {
            if (!joined.empty() && !IsSep(joined.back()))
                joined += '/';
            joined += pszFile;
        }
    }
    if (joined.empty() && (!pszDir || !*pszDir) && (!pszFile || !*pszFile)) {
        *pszDest = 0;
        return nullptr;
    }
    if (!CopyOut(pszDest, Canonical(joined))) {
        *pszDest = 0;
        return nullptr;
    }
    return pszDest;
}

// Drops the leading separators of pszMore, so "/a" and "/b" give "/a/b", where PathCombine would
// give "/b". If the result is too long, pszPath stays unchanged.
BOOL PathAppend(LPTSTR pszPath, LPCTSTR pszMore)
{
    if (!pszPath || !pszMore)
        return FALSE;
    while (IsSep(*pszMore))
        ++pszMore;
    std::string joined = pszPath;
    if (*pszMore) {
        if (!joined.empty() && !IsSep(joined.back()))
            joined += '/';
        joined += pszMore;
    }
    return CopyOut(pszPath, Canonical(joined)) ? TRUE : FALSE;
}

BOOL PathIsRelative(LPCTSTR pszPath) { return pszPath && RootLength(pszPath) == 0 ? TRUE : FALSE; }

BOOL PathIsRoot(LPCTSTR pszPath)
{
    if (!pszPath)
        return FALSE;
    const size_t root = RootLength(pszPath);
    // A root length of 2 is a drive without a separator, "C:", which isn't accepted as a root.
    return root && !pszPath[root] && (root != 2) ? TRUE : FALSE;
}

BOOL PathIsFileSpec(LPCTSTR pszPath)
{
    if (!pszPath)
        return FALSE;
    for (const char* p = pszPath; *p; ++p)
        if (IsSep(*p) || *p == ':')
            return FALSE;
    return TRUE;
}

BOOL PathStripToRoot(LPTSTR pszPath)
{
    if (!pszPath)
        return FALSE;
    const size_t root = RootLength(pszPath);
    // With no root this empties the path, and the result is FALSE.
    pszPath[root] = 0;
    return root ? TRUE : FALSE;
}

BOOL PathQuoteSpaces(LPTSTR lpsz)
{
    if (!lpsz || !std::strchr(lpsz, ' '))
        return FALSE;
    const size_t n = std::strlen(lpsz);
    if (n + 3 > MAX_PATH)
        return FALSE;
    std::memmove(lpsz + 1, lpsz, n + 1);
    lpsz[0] = '"';
    lpsz[n + 1] = '"';
    lpsz[n + 2] = 0;
    return TRUE;
}

void PathUnquoteSpaces(LPTSTR lpsz)
{
    if (!lpsz)
        return;
    const size_t n = std::strlen(lpsz);
    // The length test keeps a lone quote from serving as both ends.
    if (n >= 2 && lpsz[0] == '"' && lpsz[n - 1] == '"') {
        std::memmove(lpsz, lpsz + 1, n - 2);
        lpsz[n - 2] = 0;
    }
}

void PathRemoveBlanks(LPTSTR pszPath)
{
    if (!pszPath)
        return;
    char* start = pszPath;
    while (*start == ' ')
        ++start;
    size_t n = std::strlen(start);
    while (n && start[n - 1] == ' ')
        --n;
    std::memmove(pszPath, start, n);
    pszPath[n] = 0;
}

// Returns what follows the first space outside quotes, so "a b" in quotes followed by -x gives -x.
// Without arguments the result is the closing null.
LPTSTR PathGetArgs(LPCTSTR pszPath)
{
    if (!pszPath)
        return nullptr;
    bool quoted = false;
    const char* p = pszPath;
    for (; *p; ++p) {
        if (*p == '"')
            quoted = !quoted;
        else if (*p == ' ' && !quoted)
            return const_cast<LPTSTR>(p + 1);
    }
    return const_cast<LPTSTR>(p);
}

void PathRemoveArgs(LPTSTR pszPath)
{
    if (!pszPath)
        return;
    char* args = PathGetArgs(pszPath);
    // A nonempty rest always follows the space that ended the program, so args[-1] exists and is
    // that space. The second case trims a trailing space, as in "prog ".
    if (*args)
        args[-1] = 0;
    else if (args > pszPath && args[-1] == ' ')
        args[-1] = 0;
}

BOOL PathMatchSpec(LPCTSTR pszFile, LPCTSTR pszSpec)
{
    if (!pszFile || !pszSpec)
        return FALSE;
    const QString name = QString::fromUtf8(PathFindFileName(pszFile));
    for (const QString& item : QString::fromUtf8(pszSpec).split(';', Qt::SkipEmptyParts)) {
        const QString pattern = item.trimmed();
        // As a wildcard "*.*" would demand a dot; here it takes names without one as well.
        if (pattern == "*.*" || pattern == "*")
            return TRUE;
        // The expression is anchored, so a pattern has to cover the whole name.
        const QRegularExpression re(QRegularExpression::wildcardToRegularExpression(pattern),
                                    QRegularExpression::CaseInsensitiveOption);
        if (re.match(name).hasMatch())
            return TRUE;
    }
    return FALSE;
}

BOOL PathCompactPathEx(LPTSTR pszOut, LPCTSTR pszSrc, UINT cchMax, DWORD /*dwFlags*/)
{
    if (!pszOut || !pszSrc || cchMax == 0)
        return FALSE;
    const std::string src = pszSrc;
    if (src.size() < cchMax) {
        std::memcpy(pszOut, src.c_str(), src.size() + 1);
        return TRUE;
    }
    const std::string name = PathFindFileName(pszSrc);
    const size_t room = cchMax - 1;
    std::string out;
    if (name.size() + 3 >= room) {
        // Only the start of the name fits.
        out = room > 3 ? name.substr(0, room - 3) + "..." : std::string("...").substr(0, room);
    } else {
        // The branch above leaves at least name.size() + 4 in room, so this can't wrap. With
        // cchMax 20 and "/home/user/docs/file.txt", room is 19, head is 19 - 8 - 4 = 7, and
        // "/home/u.../file.txt" fills all 19.
        const size_t head = room - name.size() - 4;
        out = src.substr(0, head) + ".../" + name;
    }
    std::memcpy(pszOut, out.c_str(), out.size() + 1);
    return TRUE;
}

// Counts whole parts only, ignoring case: "/a/bc" and "/a/bd" share 2 characters, "/a", though
// "/a/b" matches as text. achPath takes the spelling of pszFile1 and must have room for it and a
// null.
int PathCommonPrefix(LPCTSTR pszFile1, LPCTSTR pszFile2, LPTSTR achPath)
{
    if (achPath)
        *achPath = 0;
    if (!pszFile1 || !pszFile2)
        return 0;
    size_t common = 0;
    size_t i = 0;
    for (;; ++i) {
        const char a = pszFile1[i], b = pszFile2[i];
        const bool endA = !a || IsSep(a), endB = !b || IsSep(b);
        if (endA && endB) {
            common = i;
            if (!a || !b)
                break;
            continue;
        }
        // If just one string ends a part here, the characters differ too, so the scan stops before
        // it runs past either end.
        if (std::tolower(static_cast<unsigned char>(a)) != std::tolower(static_cast<unsigned char>(b)))
            break;
    }
    // For "/a" and "/b" only the leading separator matches, which the loop records as 0; it
    // becomes 1 so that the shared root is returned.
    if (common == 0 && IsSep(pszFile1[0]) && IsSep(pszFile2[0]))
        common = 1;
    if (achPath) {
        std::memcpy(achPath, pszFile1, common);
        achPath[common] = 0;
    }
    return static_cast<int>(common);
}
