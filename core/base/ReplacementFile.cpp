/*
 * Builds the new version of a file under a temporary name in the target's own folder, so that the
 * last step is a plain rename. Create opens that file, the caller writes through the handle, and
 * Commit flushes, closes and renames it. m_handle and m_path hold what is still to be undone;
 * Abandon clears both, and runs from the destructor, from a new Create and from a failed Commit.
 */
#include "core/base/ReplacementFile.h"

#include "win32/Kernel.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

namespace {

constexpr char kSuffix[] = ".kobu-new";

fs::path FolderOf(const fs::path& path) { return path.has_parent_path() ? path.parent_path() : fs::path("."); }

// The process id in the name of a new version of the file called name, 0 when it is none.
DWORD WriterOf(const std::string& copy, const std::string& name)
{
    // For name "a.ts" the copy ".a.ts.4711-52.kobu-new" leaves "4711-52" as the middle part, and
    // the result is 4711.
    const std::string prefix = "." + name + ".";
    const size_t suffix = sizeof kSuffix - 1;
    if (copy.size() <= prefix.size() + suffix || copy.compare(0, prefix.size(), prefix) != 0 ||
        copy.compare(copy.size() - suffix, suffix, kSuffix) != 0)
        return 0;
    const std::string middle = copy.substr(prefix.size(), copy.size() - prefix.size() - suffix);
    const size_t dash = middle.find('-');
    // Accepts digits, one dash and digits. At most nine digits before the dash keep the number
    // within a DWORD.
    if (dash == 0 || dash == std::string::npos || dash > 9 || dash + 1 == middle.size() ||
        middle.find_first_not_of("0123456789", 0) != dash ||
        middle.find_first_not_of("0123456789", dash + 1) != std::string::npos)
        return 0;
    return static_cast<DWORD>(std::stoul(middle.substr(0, dash)));
}

bool ProcessGone(DWORD pid)
{
    HANDLE process = OpenProcess(SYNCHRONIZE, FALSE, pid);
    // Only an invalid parameter means that no such process exists; after another error, such as a
    // denied access, the process counts as running and its file stays.
    if (!process)
        return GetLastError() == ERROR_INVALID_PARAMETER;
    // A process that has ended but was not yet waited for still has its id.
    const bool ended = WaitForSingleObject(process, 0) == WAIT_OBJECT_0;
    CloseHandle(process);
    return ended;
}

} // namespace

CReplacementFile::~CReplacementFile() { Abandon(); }

int CReplacementFile::RemoveStaleCopies(const char* target)
{
    if (!target || !*target)
        return 0;
    const fs::path path(target);
    const std::string name = path.filename().string();
    const DWORD self = GetCurrentProcessId();
    int removed = 0;
    std::error_code ec;
    for (fs::directory_iterator it(FolderOf(path), ec), end; !ec && it != end; it.increment(ec)) {
        const DWORD writer = WriterOf(it->path().filename().string(), name);
        std::error_code removeError;
        // This process's own copies are skipped, since another object here may still be writing
        // one. A failed removal sets removeError, not ec, so the scan goes on.
        if (writer && writer != self && it->is_regular_file(removeError) && ProcessGone(writer) &&
            fs::remove(it->path(), removeError))
            ++removed;
    }
    return removed;
}

HANDLE CReplacementFile::Create(const char* target, DWORD* error)
{
    Abandon();
    const fs::path path(target ? target : "");
    m_target = path.string();
    RemoveStaleCopies(target);
    const fs::path folder = FolderOf(path);
    // Renaming over the target needs only the folder: a file the user may not write (read-only,
    // another's) is refused as writing it in place would be.
    std::error_code ec;
    // symlink_status does not follow a link, so a link whose target is missing still counts as
    // existing.
    if (fs::exists(fs::symlink_status(path, ec)) && !KobuMayReplaceFile(m_target.c_str())) {
        if (error)
            *error = GetLastError();
        return nullptr;
    }
    // CREATE_NEW refuses a name already in use, and the next attempt takes the next number: a tick
    // count of 1234567 tries 34567, then 34568.
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        const std::string name =
            "." + path.filename().string() + "." + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(GetTickCount64() % 100000 + attempt) + kSuffix;
        const std::string candidate = (folder / name).string();
        HANDLE h = CreateFile(candidate.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            m_handle = h;
            m_path = candidate;
            return h;
        }
        // Another error, such as a closed folder, would not go away with a new name.
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    if (error)
        *error = GetLastError();
    return nullptr;
}

bool CReplacementFile::Commit(DWORD* error)
{
    // The code arrives by value, read before Abandon makes calls that could change the last error.
    auto fail = [&](DWORD code) {
        if (error)
            *error = code;
        Abandon();
        return false;
    };
    if (!m_handle)
        return fail(ERROR_INVALID_HANDLE);
    // The data must reach the disk before the rename, or a crash could leave the target's name on
    // incomplete contents.
    if (!FlushFileBuffers(m_handle))
        return fail(GetLastError());
    CloseHandle(m_handle);
    m_handle = nullptr;
    std::error_code ec;
    const fs::perms perms = fs::status(m_target, ec).permissions();
    // A target that does not exist yet sets ec, and the new file keeps its own permissions. A
    // failure to set them does not stop the rename, which overwrites ec.
    if (!ec)
        fs::permissions(m_path, perms, ec);
    // rename replaces the target in one step: a reader sees the old or the new version, never a mix.
    fs::rename(m_path, m_target, ec);
    if (ec)
        return fail(static_cast<DWORD>(ec.value() == ENOSPC ? ERROR_DISK_FULL : ERROR_WRITE_FAULT));
    m_path.clear();
    return true;
}

void CReplacementFile::Abandon()
{
    if (m_handle) {
        CloseHandle(m_handle);
        m_handle = nullptr;
    }
    if (!m_path.empty()) {
        std::error_code ec;
        fs::remove(m_path, ec);
        m_path.clear();
    }
}
