/*
 * Keeps one run's log file on disk: Create closes any earlier file before opening a new one, Write
 * passes on formatted entries, and Close ends it, also from the destructor. The first write error
 * and whether any text got through are remembered, because Close decides from them whether to
 * delete the file.
 */
#include "batch/BatchLogFile.h"

#include "core/base/FileHelpers.h"
#include "win32/Kernel.h"
#include "win32/Locale.h"

CBatchLogFile::~CBatchLogFile() { Close(); }

bool CBatchLogFile::Create(const std::string& folder)
{
    Close();
    std::string path = folder;
    if (!path.empty() && (path.back() == '\\' || path.back() == '/'))
        path.pop_back();
    path = MakeUniqueFilePath(path + "/Batch-log.txt");
    HANDLE file = CreateFile(path.c_str(), GENERIC_WRITE | GENERIC_READ, 0, nullptr, CREATE_ALWAYS,
                             FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE || !file)
        return false;
    m_file = file;
    m_path = path;
    m_writeError = 0;
    m_wroteAny = false;
    return true;
}

bool CBatchLogFile::Write(const std::string& formattedEntry)
{
    // Without an open file the entry counts as written, so a run that has no log file reports no
    // failure.
    if (!m_file)
        return true;
    WriteAnsiText(m_file, formattedEntry.c_str(), static_cast<int>(formattedEntry.size()));
    if (LastWriteFailed) {
        if (m_writeError == 0)
            m_writeError = GetLastError() ? GetLastError() : DWORD(ERROR_WRITE_FAULT);
        return false;
    }
    m_wroteAny = m_wroteAny || !formattedEntry.empty();
    return true;
}

void CBatchLogFile::Close()
{
    if (m_file) {
        CloseHandle(m_file);
        m_file = nullptr;
        // The file is opened without sharing, so its handle must be closed before this deletion. A
        // file that stayed empty without a write error is kept.
        if (!m_wroteAny && m_writeError != 0)
            DeleteFile(m_path.c_str());
    }
}

std::string BatchLogNow()
{
    SYSTEMTIME now{};
    GetLocalTime(&now);
    char date[80] = {}, time[80] = {};
    GetDateFormat(LOCALE_USER_DEFAULT, DATE_SHORTDATE, &now, nullptr, date, sizeof date);
    GetTimeFormat(LOCALE_USER_DEFAULT, 0, &now, nullptr, time, sizeof time);
    return std::string(date) + " at " + time;
}
