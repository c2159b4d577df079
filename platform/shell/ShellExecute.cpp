// ShellExecute over xdg-open, and file information.

#include "shell/ShellApi.h"
#include "shell/ShlObj.h"
#include "win32/Kernel.h"
#include "win32/MessageBox.h"

#include <QProcess>
#include <QStandardPaths>
#include <QString>
#include <QStringList>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

#ifndef ERROR_NO_ASSOCIATION
#define ERROR_NO_ASSOCIATION 1155L
#endif

namespace {

// Guards g_calls, which any thread may touch: ShellExecute appends under it, and the two record
// functions below read and clear under it.
std::mutex g_lock;
std::vector<KobuShellExecuteCall> g_calls;
// One text per thread, so a failure on one thread does not overwrite the reason another thread is
// about to show.
thread_local std::string t_failure;

// Counts the leading scheme characters and then wants a colon: "mailto:x" stops at i = 6 and
// passes, "C:\x" stops at i = 1 and fails, and "/tmp/a:b" stops at 0 on the slash.
bool IsAddress(const std::string& s)
{
    // "scheme:" of at least two letters (a single letter is a drive).
    size_t i = 0;
    while (i < s.size() && (std::isalnum(static_cast<unsigned char>(s[i])) || s[i] == '+' || s[i] == '-' || s[i] == '.'))
        ++i;
    return i >= 2 && i < s.size() && s[i] == ':' && std::isalpha(static_cast<unsigned char>(s[0]));
}

HINSTANCE Result(intptr_t code) { return reinterpret_cast<HINSTANCE>(code); }

// A failure, with what failed and why as this system says it.
HINSTANCE Failure(intptr_t code, const std::string& what, const std::string& reason)
{
    t_failure = what.empty() ? reason : what + ": " + reason;
    return Result(code);
}

// Starts the program without waiting for it; false with the reason the system gave.
bool StartDetached(const QString& program, const QStringList& args, const std::string& dir, std::string* reason)
{
    // The local QProcess may go away on return, because a detached program does not depend on it.
    QProcess process;
    process.setProgram(program);
    process.setArguments(args);
    process.setWorkingDirectory(QString::fromStdString(dir));
    if (process.startDetached())
        return true;
    // Qt says "call: reason"; the call is of no use to a user.
    const QString text = process.errorString();
    // The last ": " is taken, so text with several colons is cut down to its final part; colon + 2
    // skips the colon and the blank.
    const qsizetype colon = text.lastIndexOf(QStringLiteral(": "));
    *reason = (colon >= 0 ? text.mid(colon + 2) : text).toStdString();
    return false;
}

// "a.txt" with "/tmp" gives "/tmp/a.txt". An absolute file ignores the directory, and without a
// directory a relative file stays relative to the process's current one.
std::string Resolve(const std::string& file, const std::string& directory)
{
    std::filesystem::path p(file);
    if (p.is_relative() && !directory.empty())
        p = std::filesystem::path(directory) / p;
    return p.string();
}

} // namespace

// Checks the request first, then records it (test hook), runs the file itself or hands it to
// xdg-open. hwnd and nShowCmd matter only to the recorded call.
HINSTANCE ShellExecute(HWND hwnd, LPCTSTR lpOperation, LPCTSTR lpFile, LPCTSTR lpParameters, LPCTSTR lpDirectory,
                       INT nShowCmd)
{
    // Cleared before the first check, so that a reason from an earlier call does not outlive a
    // later success.
    t_failure.clear();
    if (!lpFile || !*lpFile)
        return Failure(SE_ERR_FNF, "", KobuErrnoText(ENOENT));
    const std::string verb = lpOperation ? lpOperation : "";
    const std::string file = lpFile;
    const std::string params = lpParameters ? lpParameters : "";
    const std::string dir = lpDirectory ? lpDirectory : "";
    if (!verb.empty() && verb != "open" && verb != "edit" && verb != "explore" && verb != "print")
        return Failure(SE_ERR_NOASSOC, verb, KobuErrnoText(EOPNOTSUPP));
    const bool address = IsAddress(file);
    // An address goes on unchanged and skips stat; st then stays zeroed and is not consulted.
    const std::string target = address ? file : Resolve(file, dir);
    struct stat st {};
    // Whatever makes stat fail gives the same code, SE_ERR_FNF; the errno text keeps the actual
    // cause, such as a denied permission.
    if (!address && ::stat(target.c_str(), &st) != 0)
        return Failure(SE_ERR_FNF, target, KobuErrnoText(errno));
    if (!dir.empty() && !std::filesystem::is_directory(dir))
        return Failure(SE_ERR_PNF, dir, KobuErrnoText(ENOTDIR));

    // The hook comes after the checks, so a bad verb, file or directory fails under test as it
    // does in real use. The file is recorded as the caller gave it, not resolved against the
    // directory.
    if (KobuUiTestHookActive()) {
        std::lock_guard<std::mutex> g(g_lock);
        g_calls.push_back({hwnd, verb, file, params, dir, nShowCmd});
        // 42 carries no meaning beyond being above 32, the limit for errors.
        return Result(42);
    }

    // Folders usually have execute permission too, so S_ISREG is needed to send them to the
    // opener. An executable file with "edit", "print" or "explore" also goes to the opener.
    const bool program = !address && S_ISREG(st.st_mode) && ::access(target.c_str(), X_OK) == 0 &&
                         (verb.empty() || verb == "open");
    std::string reason;
    if (program) {
        QStringList args;
        for (const std::string& a : KobuSplitCommandLine(params))
            args << QString::fromStdString(a);
        if (!StartDetached(QString::fromStdString(target), args, dir, &reason))
            return Failure(SE_ERR_NOASSOC, target, reason);
        return Result(42);
    }
    // Documents and addresses go to the desktop's opener.
    const QString opener = QStandardPaths::findExecutable("xdg-open");
    if (opener.isEmpty())
        return Failure(SE_ERR_NOASSOC, "xdg-open", KobuErrnoText(ENOENT));
    // The opener gets the target as its one argument; lpParameters and the verb are not passed on.
    if (!StartDetached(opener, {QString::fromStdString(target)}, dir, &reason))
        return Failure(SE_ERR_NOASSOC, "xdg-open", reason);
    return Result(42);
}

std::string KobuShellExecuteFailure() { return t_failure; }

// Unpacks the structure into a ShellExecute call and turns its result code into a last error. The
// failure text of that call stays readable through KobuShellExecuteFailure.
BOOL ShellExecuteEx(SHELLEXECUTEINFO* info)
{
    if (!info || info->cbSize != sizeof(SHELLEXECUTEINFO)) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return FALSE;
    }
    std::string file = info->lpFile ? info->lpFile : "";
    // lpFile wins over the item id list. A list without a path leaves file empty, which
    // ShellExecute answers with SE_ERR_FNF.
    if (file.empty() && info->lpIDList) {
        char path[MAX_PATH];
        if (SHGetPathFromIDList(static_cast<PCIDLIST_ABSOLUTE>(info->lpIDList), path))
            file = path;
    }
    info->hProcess = nullptr;
    info->hInstApp = ShellExecute(info->hwnd, info->lpVerb, file.c_str(), info->lpParameters, info->lpDirectory,
                                  info->nShow);
    const intptr_t r = reinterpret_cast<intptr_t>(info->hInstApp);
    if (r <= 32) {
        // ShellExecute above fails with SE_ERR_FNF, SE_ERR_PNF or SE_ERR_NOASSOC, so the last
        // branch stands for the third.
        SetLastError(r == SE_ERR_FNF ? ERROR_FILE_NOT_FOUND : r == SE_ERR_PNF ? ERROR_PATH_NOT_FOUND : ERROR_NO_ASSOCIATION);
        return FALSE;
    }
    return TRUE;
}

std::vector<KobuShellExecuteCall> KobuRecordedShellExecutes()
{
    // The lock is held while the list is copied, so the caller gets a snapshot that later requests
    // do not change.
    std::lock_guard<std::mutex> g(g_lock);
    return g_calls;
}

void KobuClearRecordedShellExecutes()
{
    std::lock_guard<std::mutex> g(g_lock);
    g_calls.clear();
}

DWORD_PTR SHGetFileInfo(LPCTSTR pszPath, DWORD dwFileAttributes, SHFILEINFO* psfi, UINT cbFileInfo, UINT uFlags)
{
    if (!pszPath)
        return 0;
    std::string path;
    if (uFlags & SHGFI_PIDL) {
        char buffer[MAX_PATH];
        if (!SHGetPathFromIDList(reinterpret_cast<PCIDLIST_ABSOLUTE>(pszPath), buffer))
            return 0;
        path = buffer;
    } else {
        path = pszPath;
    }
    struct stat st {};
    struct stat lst {};
    // stat follows a link and lstat looks at the link itself, so a link to a folder gets both
    // SFGAO_FOLDER and SFGAO_LINK. A link whose target is gone counts as not existing.
    const bool exists = ::stat(path.c_str(), &st) == 0;
    const bool isLink = ::lstat(path.c_str(), &lst) == 0 && S_ISLNK(lst.st_mode);
    bool folder = exists && S_ISDIR(st.st_mode);
    if (!exists) {
        if (!(uFlags & SHGFI_USEFILEATTRIBUTES))
            return 0;
        // With no item to look at, the caller's attributes decide between folder and file.
        folder = (dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
    }
    // With a null or too small structure nothing is written, yet the call still returns 1 for an
    // item that was found.
    if (psfi && cbFileInfo >= sizeof(SHFILEINFO)) {
        if (uFlags & SHGFI_ATTRIBUTES) {
            DWORD a = SFGAO_CANCOPY | SFGAO_CANMOVE | SFGAO_CANLINK | SFGAO_CANRENAME | SFGAO_CANDELETE |
                      SFGAO_FILESYSTEM;
            if (folder)
                a |= SFGAO_FOLDER | SFGAO_FILESYSANCESTOR;
            else
                a |= SFGAO_STREAM;
            if (isLink)
                a |= SFGAO_LINK;
            // access also fails for a missing path, so without the exists test such an item would
            // be marked read-only.
            if (exists && ::access(path.c_str(), W_OK) != 0)
                a |= SFGAO_READONLY;
            const char* name = std::strrchr(path.c_str(), '/');
            if (name && name[1] == '.')
                a |= SFGAO_HIDDEN;
            psfi->dwAttributes = a;
        }
        if (uFlags & SHGFI_DISPLAYNAME) {
            std::string name = std::filesystem::path(path).filename().string();
            // A path that ends in a separator, such as "/", has an empty filename part; the whole
            // path is shown instead.
            if (name.empty())
                name = path;
            std::strncpy(psfi->szDisplayName, name.c_str(), MAX_PATH - 1);
            // strncpy writes no terminating null when the name fills the buffer.
            psfi->szDisplayName[MAX_PATH - 1] = 0;
        }
        if (uFlags & SHGFI_TYPENAME)
            std::strcpy(psfi->szTypeName, folder ? "File folder" : "File");
        if (uFlags & SHGFI_ICON)
            psfi->hIcon = nullptr;
    }
    return 1;
}
