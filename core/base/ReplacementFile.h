#pragma once
// A new version of a user's file written beside it and put in its place only when complete, so
// that a job that changes a recording "in place" never leaves it half changed: on any failure (or a
// stop) the original stays as it was and the new version is deleted. The new version is the hidden
// ".<name>.<process id>-<n>.kobu-new"; one whose process was killed is removed by the next job on
// the same file and when the file is opened.

#include "win32/WinTypes.h"

#include <string>

class CReplacementFile {
public:
    CReplacementFile() = default;
    ~CReplacementFile();
    CReplacementFile(const CReplacementFile&) = delete;
    CReplacementFile& operator=(const CReplacementFile&) = delete;

    // Removes the stale copies of target, then creates the new version (read and write) in the
    // target's folder; null with the system error when it cannot, or when the existing target may
    // not be replaced by this user (read-only, not writable, its folder closed): ERROR_ACCESS_DENIED.
    HANDLE Create(const char* target, DWORD* error);
    // Removes the new versions of target whose writing process is gone; those of running processes
    // stay. The number removed.
    static int RemoveStaleCopies(const char* target);
    HANDLE Handle() const { return m_handle; }
    const std::string& Path() const { return m_path; }
    // Writes the new version through to the disk, gives it the target's permissions and puts it in
    // the target's place; false with the system error (the target then stays as it was).
    bool Commit(DWORD* error);
    // Closes and deletes the new version.
    void Abandon();

private:
    std::string m_target, m_path;
    HANDLE m_handle = nullptr;
};
