// The operations that put the recording's start date and time on the input file itself: appended to
// its name (operation 12), as its creation time (13) or as its last-write time (14). Each is done
// before the worker returns.

#include "batch/BatchDialog.h"

#include "batch/BatchLogText.h"
#include "batch/BatchOperations.h"
#include "batch/BatchStartTime.h"
#include "core/base/FileHelpers.h"
#include "core/text/FileNameDate.h"
#include "core/text/StatusText.h"
#include "win32/Kernel.h"

#include <cstdio>

namespace {

std::string DateText(const SYSTEMTIME& t)
{
    char text[32];
    std::snprintf(text, sizeof text, "%04u-%02u-%02u %02u:%02u:%02u", t.wYear, t.wMonth, t.wDay, t.wHour, t.wMinute,
                  t.wSecond);
    return text;
}

} // namespace

std::string CBatchDialog::AppendStartToName(const SYSTEMTIME& start)
{
    const std::string stem = WithoutExtension(m_strInputPath);
    // What Modify DV Metadata reads back; a name that ends so already keeps its date.
    FileNameDateTime already;
    if (DateTimeFromFileName(stem, &already))
        return "File skipped - file name already ends with a date/time";
    char stamp[24];
    std::snprintf(stamp, sizeof stamp, " %02u-%02u-%02u %02u.%02u.%02u", start.wYear % 100, start.wMonth, start.wDay,
                  start.wHour, start.wMinute, start.wSecond);
    const std::string renamed = stem + stamp + m_strInputPath.substr(stem.size());
    if (!MoveFile(m_strInputPath.c_str(), renamed.c_str())) {
        const DWORD error = GetLastError();
        if (error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS)
            return "ERROR: File not renamed - a file named \"" + std::string(GetFileNamePart(renamed.c_str())) +
                   "\" already exists";
        return "ERROR: Failed to rename file - " + SystemErrorText(error);
    }
    // The list follows the file, so that another run finds it.
    m_lstFiles.SetItemText(m_nCurrentRow, 0, renamed.c_str());
    m_strInputPath = renamed;
    ++m_nSucceeded;
    return "Renamed to \"" + std::string(GetFileNamePart(renamed.c_str())) + "\"";
}

std::string CBatchDialog::SetStartAsCreationTime(const SYSTEMTIME& start)
{
    FILETIME local{}, utc{};
    if (!SystemTimeToFileTime(&start, &local) || !LocalFileTimeToFileTime(&local, &utc))
        return "ERROR: Start date/time cannot be set - " + SystemErrorText(ERROR_INVALID_PARAMETER);
    HANDLE file = CreateFile(m_strInputPath.c_str(), FILE_WRITE_ATTRIBUTES | GENERIC_READ,
                             FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return "ERROR: Failed to open input file - " + GetLastErrorText();
    FILETIME created{};
    const bool set = SetFileTime(file, &utc, nullptr, nullptr) && GetFileTime(file, &created, nullptr, nullptr);
    const DWORD error = set ? 0 : GetLastError();
    CloseHandle(file);
    if (!set)
        return "ERROR: Failed to set Date Created - " + SystemErrorText(error);
    // A file system that keeps the birth time without letting it be set answers success: the time
    // read back tells.
    if (created.dwLowDateTime != utc.dwLowDateTime || created.dwHighDateTime != utc.dwHighDateTime)
        return "ERROR: " + SystemErrorText(ERROR_NOT_SUPPORTED);
    ++m_nSucceeded;
    return "Date Created set to " + DateText(start);
}

std::string CBatchDialog::SetStartAsWriteTime(const SYSTEMTIME& start)
{
    if (!SetFileWriteTimeLocal(m_strInputPath.c_str(), start.wYear, start.wMonth, start.wDay, start.wHour,
                               start.wMinute, start.wSecond))
        return "ERROR: Failed to set Date Modified - " + GetLastErrorText();
    ++m_nSucceeded;
    return "Date Modified set to " + DateText(start);
}

void CBatchDialog::ApplyStartDateTime(int32_t type)
{
    SYSTEMTIME start{};
    std::string line;
    if (!RecordingStartTime(m_strInputPath, type, *m_pOptions, &start))
        line = "ERROR: Start date/time not found";
    else if (m_nOperation == BatchAppendStartDate)
        line = AppendStartToName(start);
    else if (m_nOperation == BatchSetDateCreated)
        line = SetStartAsCreationTime(start);
    else
        line = SetStartAsWriteTime(start);
    AppendLog(line);
    EndInstantFile();
}

void CBatchDialog::EndInstantFile()
{
    m_nProgressTotal = 1;
    UpdateProgress(1, true);
    PumpMessages();
    if (m_bAbortRequested)
        AbortBatch();
    else
        PostMessage(WM_BATCH_NEXT_FILE);
    // The next-file message is posted here, not by the runner.
    m_bJobRunning = true;
}
