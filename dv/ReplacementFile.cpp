/*
 * Creates a new file beside the target and later renames it over the target. The caller writes
 * through the handle from Create, then calls Commit; Abandon, also run by the destructor, drops
 * whatever was not committed. A non-null m_handle means the file is open, a non-empty m_path that
 * there is a file to delete.
 */
#include "dv/ReplacementFile.h"

#include "win32/Kernel.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace fs = std::filesystem;

CReplacementFile::~CReplacementFile() { Abandon(); }

HANDLE CReplacementFile::Create(const char* target, DWORD* error)
{
    Abandon();
    const fs::path path(target ? target : "");
    m_target = path.string();
    // Staying in the target's folder keeps the later rename within one volume. A bare file name
    // has no parent, so "." stands in.
    const fs::path folder = path.has_parent_path() ? path.parent_path() : fs::path(".");
    for (unsigned attempt = 0; attempt < 100; ++attempt) {
        // For clip.avi, process 42 and a tick count of 1234567, the first name is
        // ".clip.avi.42-34567.kobu-new".
        const std::string name =
            "." + path.filename().string() + "." + std::to_string(GetCurrentProcessId()) + "-" +
            std::to_string(GetTickCount64() % 100000 + attempt) + ".kobu-new";
        const std::string candidate = (folder / name).string();
        HANDLE h = CreateFile(candidate.c_str(), GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_NEW,
                              FILE_ATTRIBUTE_NORMAL, nullptr);
        if (h != INVALID_HANDLE_VALUE) {
            m_handle = h;
            m_path = candidate;
            return h;
        }
        // Only a name already taken is worth another try; CREATE_NEW never opens an existing file.
        if (GetLastError() != ERROR_FILE_EXISTS && GetLastError() != ERROR_ALREADY_EXISTS)
            break;
    }
    if (error)
        *error = GetLastError();
    return nullptr;
}

bool CReplacementFile::Commit(DWORD* error)
{
    // The code is passed by value, so it is read before Abandon can change the last error.
    auto fail = [&](DWORD code) {
        if (error)
            *error = code;
        Abandon();
        return false;
    };
    if (!m_handle)
        return fail(ERROR_INVALID_HANDLE);
    if (!FlushFileBuffers(m_handle))
        return fail(GetLastError());
    // The handle was opened without sharing, which on Windows would block the rename.
    CloseHandle(m_handle);
    m_handle = nullptr;
    std::error_code ec;
    // Best effort: rename sets ec anew, so a failure with the permissions does not stop the
    // commit.
    const fs::perms perms = fs::status(m_target, ec).permissions();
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
