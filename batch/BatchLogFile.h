#pragma once
// "Batch-log.txt" of one run: made anew in the output folder under the first free name, written
// entry by entry in the ANSI code page, closed at the end of the run. Writes that fail are
// ignored: the pane keeps the entry.

#include "win32/WinTypes.h"

#include <string>

class CBatchLogFile {
public:
    CBatchLogFile() = default;
    ~CBatchLogFile();
    CBatchLogFile(const CBatchLogFile&) = delete;
    CBatchLogFile& operator=(const CBatchLogFile&) = delete;

    // Creates "Batch-log.txt" (or "Batch-log (n).txt") in the folder; false with the system's
    // error left as the thread's last error. The path has no length limit.
    bool Create(const std::string& folder);
    // False when the entry could not be written; the first such failure's system error is kept.
    bool Write(const std::string& formattedEntry);
    // Closes the file; one that nothing could be written to (a full disk) is removed, not left empty.
    void Close();
    DWORD WriteError() const { return m_writeError; }
    bool IsOpen() const { return m_file != nullptr; }
    const std::string& Path() const { return m_path; }

private:
    HANDLE m_file = nullptr;
    std::string m_path;
    DWORD m_writeError = 0;
    bool m_wroteAny = false;
};

// "Started on "/"Finished on " texts: the local date in the user's short format, " at " and the
// local time with seconds.
std::string BatchLogNow();
