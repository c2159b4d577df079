/*
 * Writes a header and data units to a hidden part file beside the target and renames it over the
 * target when the pass ends, so a pass cut short leaves an older target as it was. Open makes the
 * first part file; a later pass gets its own when its header arrives. m_mutex guards the state,
 * and a failure is kept until the pass ends but reported to the callbacks once, after the lock is
 * released.
 */
#include "wmf/FileSink.h"

#include "wmf/NsBuffer.h"
#include "wmf/Wmsdk.h"

#include "win32/Kernel.h"

#include <algorithm>
#include <cerrno>
#include <fcntl.h>
#include <filesystem>
#include <new>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace {

HRESULT FromErrno(int err) { return HRESULT_FROM_WIN32(KobuWin32ErrorFromErrno(err)); }

} // namespace

HRESULT WMCreateWriterFileSink(IWMWriterFileSink** ppSink)
{
    if (!ppSink)
        return E_POINTER;
    *ppSink = new (std::nothrow) KobuWriterFileSink();
    return *ppSink ? S_OK : E_OUTOFMEMORY;
}

KobuWriterFileSink::~KobuWriterFileSink() { DiscardPassFile(); }

HRESULT KobuWriterFileSink::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // Both bases lead to IUnknown; IID_IUnknown is answered through the same one each time, as COM
    // identity requires.
    if (riid == IID_IUnknown || riid == IID_IWMWriterSink || riid == IID_IWMWriterFileSink ||
        riid == IID_IWMWriterFileSink2 || riid == IID_IWMWriterFileSink3)
        *ppv = static_cast<IWMWriterFileSink3*>(this);
    else if (riid == IID_IWMRegisterCallback)
        *ppv = static_cast<IWMRegisterCallback*>(this);
    else
        return E_NOINTERFACE;
    AddRef();
    return S_OK;
}

HRESULT KobuWriterFileSink::CreatePassFile()
{
    const std::filesystem::path target(m_name);
    struct stat st;
    // A target that exists but is no regular file, such as a folder or device, is refused before
    // anything is created.
    if (stat(m_name.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
        return HRESULT_FROM_WIN32(ERROR_ACCESS_DENIED);
    std::random_device seed;
    std::mt19937 random(seed());
    for (int attempt = 0; attempt < 100; ++attempt) {
        char suffix[16];
        std::snprintf(suffix, sizeof(suffix), ".%08x", unsigned(random()));
        // For "/a/clip.wmv" and the suffix ".0012ab34" this is "/a/.clip.wmv.0012ab34.part". Being
        // in the same folder, it can be renamed without a copy.
        const std::filesystem::path pass =
            target.parent_path() / ("." + target.filename().string() + suffix + ".part");
        // O_EXCL makes a taken name fail with EEXIST, and another suffix is tried; other errors
        // end the search.
        const int fd = open(pass.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd >= 0) {
            m_fd = fd;
            m_passName = pass.string();
            m_position = m_size = 0;
            m_failure = S_OK;
            return S_OK;
        }
        if (errno != EEXIST)
            return FromErrno(errno);
    }
    return HRESULT_FROM_WIN32(ERROR_FILE_EXISTS);
}

void KobuWriterFileSink::DiscardPassFile()
{
    // An open descriptor means that a part file exists; without one only the name is cleared.
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
        unlink(m_passName.c_str());
    }
    m_passName.clear();
}

HRESULT KobuWriterFileSink::Open(LPCSTR pwszFilename)
{
    if (!pwszFilename)
        return E_POINTER;
    if (!*pwszFilename)
        return NS_E_INVALID_NAME;
    std::lock_guard<std::mutex> lock(m_mutex);
    // Opening again drops a pass that was not finished.
    DiscardPassFile();
    m_name = pwszFilename;
    // Made now, so that a folder that cannot be written is known before writing starts.
    HRESULT hr = CreatePassFile();
    if (FAILED(hr))
        m_name.clear();
    return hr;
}

HRESULT KobuWriterFileSink::Fail(HRESULT hr)
{
    // The first failure of a pass is the one kept. m_failure goes on refusing writes, while
    // m_report is used up by the callback report.
    if (SUCCEEDED(m_failure)) {
        m_failure = hr;
        m_report = hr;
    }
    return hr;
}

void KobuWriterFileSink::ReportFailure()
{
    HRESULT hr = S_OK;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        if (SUCCEEDED(m_report))
            return;
        hr = std::exchange(m_report, S_OK);
    }
    // Called without the lock, so a callback can call the sink again without a deadlock.
    m_callbacks.Report(WMT_ERROR, hr);
}

HRESULT KobuWriterFileSink::WriteAt(uint64_t position, INSSBuffer* buffer, DWORD* length)
{
    BYTE* data = nullptr;
    HRESULT hr = buffer->GetBufferAndLength(&data, length);
    if (FAILED(hr))
        return hr;
    if (FAILED(m_failure))
        return m_failure;
    // EndPass closed the last file; a write at 0, which is a header, starts the next pass under
    // the same name.
    if (m_fd < 0 && position == 0 && !m_name.empty()) {
        hr = CreatePassFile();
        if (FAILED(hr))
            return Fail(hr);
    }
    if (m_fd < 0)
        return NS_E_INVALID_REQUEST;
    DWORD done = 0;
    // pwrite may take only part of the bytes, so the rest is tried again from where it stopped; an
    // interrupted call is repeated.
    while (done < *length) {
        const ssize_t n = pwrite(m_fd, data + done, *length - done, off_t(position + done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return Fail(n < 0 ? FromErrno(errno) : HRESULT_FROM_WIN32(ERROR_DISK_FULL));
        done += DWORD(n);
    }
    // A header rewritten at 0 must not shrink the size: 600 bytes into a file of 90000 leave
    // 90000.
    m_size = std::max<uint64_t>(m_size, position + *length);
    return S_OK;
}

HRESULT KobuWriterFileSink::OnHeader(INSSBuffer* pHeader)
{
    if (!pHeader)
        return E_POINTER;
    HRESULT hr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        DWORD length = 0;
        hr = WriteAt(0, pHeader, &length);
        // Only the first header fixes where data begins; the final one is written over it and
        // leaves the position at the end of the data.
        if (SUCCEEDED(hr) && m_position == 0)
            m_position = length;
    }
    ReportFailure();
    return hr;
}

HRESULT KobuWriterFileSink::IsRealTime(BOOL* pfRealTime)
{
    if (!pfRealTime)
        return E_POINTER;
    *pfRealTime = FALSE;
    return S_OK;
}

HRESULT KobuWriterFileSink::AllocateDataUnit(DWORD cbDataUnit, INSSBuffer** ppDataUnit)
{
    if (!ppDataUnit)
        return E_POINTER;
    *ppDataUnit = KobuNsBuffer::Create(cbDataUnit);
    return *ppDataUnit ? S_OK : E_OUTOFMEMORY;
}

HRESULT KobuWriterFileSink::OnDataUnit(INSSBuffer* pDataUnit)
{
    if (!pDataUnit)
        return E_POINTER;
    HRESULT hr;
    {
        std::lock_guard<std::mutex> lock(m_mutex);
        // Position 0 means no header has been written in this pass, so there is no place for data
        // yet.
        if (m_position == 0)
            return NS_E_INVALID_REQUEST;
        DWORD length = 0;
        hr = WriteAt(m_position, pDataUnit, &length);
        if (SUCCEEDED(hr))
            m_position += length;
    }
    ReportFailure();
    return hr;
}

HRESULT KobuWriterFileSink::OnEndWriting()
{
    // EndPass has released the mutex by the time it returns; ReportFailure locks it again.
    HRESULT hr = EndPass();
    ReportFailure();
    return hr;
}

HRESULT KobuWriterFileSink::EndPass()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    HRESULT hr = m_failure;
    if (SUCCEEDED(hr) && m_fd >= 0) {
        // close can still report a write error, so the rename waits for its success.
        if (close(m_fd) != 0)
            hr = FromErrno(errno);
        m_fd = -1;
        if (SUCCEEDED(hr) && rename(m_passName.c_str(), m_name.c_str()) != 0)
            hr = FromErrno(errno);
        if (FAILED(hr)) {
            unlink(m_passName.c_str());
            // Fail is called for m_report's sake; m_failure is reset below, so the next pass
            // starts fresh.
            Fail(hr);
        }
        m_passName.clear();
    }
    // After an earlier write failure the block above was skipped, and the part file is closed and
    // removed here; after a rename nothing is left to do.
    DiscardPassFile();
    m_position = 0;
    m_failure = S_OK;
    return hr;
}

HRESULT KobuWriterFileSink::GetFileSize(QWORD* pcbFile)
{
    if (!pcbFile)
        return E_POINTER;
    // m_size outlives the end of a pass and is reset with the next part file, so the finished
    // file's size can still be asked.
    std::lock_guard<std::mutex> lock(m_mutex);
    *pcbFile = m_size;
    return S_OK;
}

HRESULT KobuWriterFileSink::Close()
{
    std::lock_guard<std::mutex> lock(m_mutex);
    // A pass that OnEndWriting has not completed is thrown away, not renamed.
    DiscardPassFile();
    m_position = 0;
    return S_OK;
}

HRESULT KobuWriterFileSink::SetAutoIndexing(BOOL fDoAutoIndexing)
{
    std::lock_guard<std::mutex> lock(m_mutex);
    m_autoIndexing = fDoAutoIndexing;
    return S_OK;
}

HRESULT KobuWriterFileSink::GetAutoIndexing(BOOL* pfAutoIndexing)
{
    if (!pfAutoIndexing)
        return E_POINTER;
    std::lock_guard<std::mutex> lock(m_mutex);
    *pfAutoIndexing = m_autoIndexing;
    return S_OK;
}

HRESULT KobuWriterFileSink::Advise(IWMStatusCallback* pCallback, void* pvContext)
{
    return m_callbacks.Advise(pCallback, pvContext);
}

HRESULT KobuWriterFileSink::Unadvise(IWMStatusCallback* pCallback, void* pvContext)
{
    return m_callbacks.Unadvise(pCallback, pvContext);
}
