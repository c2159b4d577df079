/*
 * Runs a derived exporter's walk once on a worker thread and gathers its output in a buffer that
 * goes to disk in blocks. Start launches ThreadMain, which calls Export, flushes the remainder and
 * posts the result to the owner. Errors and flags read from other threads are atomic, while the
 * buffer and write-failure flag have no lock and belong to the walk.
 */
#include "core/export/MetaExportWorker.h"

#include "core/export/ScopedCLocale.h"

#include "core/base/FileHelpers.h"
#include "win32/Kernel.h"

namespace {

// Output goes to the disk in blocks of this size: an hour of rows is some hundred thousand lines.
constexpr size_t kFlushBytes = 64 * 1024;

} // namespace

// The extra 4096 bytes let the text that crosses the flush limit fit without reallocating, as long
// as it is no longer than that.
CMetaExportWorker::CMetaExportWorker() { m_buffer.reserve(kFlushBytes + 4096); }

CMetaExportWorker::~CMetaExportWorker()
{
    // The walk may still be writing, so it has to end before the handle is closed.
    StopWorker();
    if (outputFile && outputFile != INVALID_HANDLE_VALUE)
        CloseHandle(outputFile);
}

bool CMetaExportWorker::Start()
{
    ClearError();
    if (m_running.load() || m_started || !IsOpen())
        return false;
    m_started = true;
    // Set before the thread starts; set afterwards, it could overwrite the false of a walk that
    // had already finished.
    m_running = true;
    if (!thread::Start()) {
        m_running = false;
        return Fail(ExportErrorThread, GetLastError());
    }
    return true;
}

void CMetaExportWorker::StopWorker()
{
    {
        std::lock_guard<std::mutex> lock(m_endLock);
        m_cancel = true;
    }
    thread::Stop();
}

DWORD CMetaExportWorker::ThreadMain()
{
    const ScopedCLocale numbers;
    bool ok = Export();
    // A cancelled export leaves its buffered remainder unwritten.
    if (ok && !Cancelled())
        ok = Flush();
    // Cleared before the post, so an owner handling the message already sees the export as not
    // running.
    m_running = false;
    // Shares the lock with StopWorker: either the cancel is seen here and nothing is posted, or
    // the post is done before the cancel is set.
    std::lock_guard<std::mutex> lock(m_endLock);
    if (!m_cancel.load() && ownerWindow && completionMessage)
        PostMessage(ownerWindow, completionMessage, ok ? 0 : 1, 0);
    return ok ? 0 : 1;
}

bool CMetaExportWorker::OpenInput(const char* path, HANDLE* file, int64_t* size)
{
    *file = path ? OpenReadFile(path) : nullptr;
    if (!*file)
        return Fail(ExportErrorOpen, GetLastError());
    LARGE_INTEGER length{};
    if (!GetFileSizeEx(*file, &length)) {
        // Saved first, because CloseHandle may change the last error.
        const DWORD error = GetLastError();
        CloseHandle(*file);
        *file = nullptr;
        return Fail(ExportErrorRead, error);
    }
    *size = length.QuadPart;
    return true;
}

bool CMetaExportWorker::ReadInput(HANDLE file, int64_t position, BYTE* buffer, DWORD count, DWORD* got)
{
    *got = 0;
    if (position >= 0) {
        LARGE_INTEGER at;
        at.QuadPart = position;
        if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN))
            return false;
    }
    // ReadFile may deliver less than asked, so it is repeated until the count is met or a read of
    // 0 bytes marks the end.
    while (*got < count) {
        DWORD n = 0;
        if (!ReadFile(file, buffer + *got, count - *got, &n, nullptr))
            return false;
        if (n == 0)
            break;
        *got += n;
    }
    return true;
}

int32_t CMetaExportWorker::GetStatus(HRESULT* value, DWORD* systemError) const
{
    if (value)
        *value = m_errorValue.load();
    if (systemError)
        *systemError = m_systemError.load();
    return m_errorKind.load();
}

bool CMetaExportWorker::Fail(int32_t kind, DWORD systemError, HRESULT value)
{
    m_errorKind = kind;
    m_systemError = systemError;
    m_errorValue = value;
    return false;
}

void CMetaExportWorker::ClearError()
{
    m_errorKind = ExportErrorNone;
    m_systemError = 0;
    m_errorValue = S_OK;
}

bool CMetaExportWorker::Write(std::string_view text)
{
    if (m_writeFailed)
        return false;
    m_buffer.append(text);
    return m_buffer.size() < kFlushBytes || Flush();
}

bool CMetaExportWorker::Flush()
{
    if (m_writeFailed)
        return false;
    size_t done = 0;
    while (done < m_buffer.size()) {
        DWORD written = 0;
        // WriteFile takes a 32-bit count, so one call is given at most 1 GiB.
        const DWORD n = DWORD(std::min<size_t>(m_buffer.size() - done, 1u << 30));
        // Judged by the write's own result: no flag shared with other threads.
        if (!WriteFile(outputFile, m_buffer.data() + done, n, &written, nullptr) || written == 0) {
            // A write that succeeds with 0 bytes may leave no error code, so a general write fault
            // is reported instead.
            const DWORD error = GetLastError();
            m_writeFailed = true;
            m_buffer.clear();
            return Fail(ExportErrorWrite, error ? error : DWORD(ERROR_WRITE_FAULT));
        }
        done += written;
    }
    m_buffer.clear();
    return true;
}
