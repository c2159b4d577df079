#pragma once
// A new version of a user's file written beside it and put in its place only when complete, so
// that a job that changes a recording "in place" never leaves it half changed: on any failure (or a
// stop) the original stays as it was and the new version is deleted.

#include "win32/WinTypes.h"

#include <string>

class CReplacementFile {
public:
    CReplacementFile() = default;
    ~CReplacementFile();
    CReplacementFile(const CReplacementFile&) = delete;
    CReplacementFile& operator=(const CReplacementFile&) = delete;

    // Creates the new version (read and write) in the target's folder; null with the system
    // error when it cannot.
    HANDLE Create(const char* target, DWORD* error);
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
