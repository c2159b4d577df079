/*
 * Writes a byte stream to a file, each piece at the position its sender names. Samples and
 * gathered writes both pass through WriteStreamed, which collects small adjoining pieces in m_held
 * and sends larger ones on to WriteAt. The pin's IStream calls reach the file directly, but first
 * write out what is held, so that older bytes never land on newer ones. m_fileLock guards the
 * descriptor and the held bytes; methods that hold it call others that take it again, so it has to
 * be recursive, and it is the last lock taken, after m_lock or m_streamLock.
 */
#include "dshow/filters/FileWriter.h"

#include "win32/Kernel.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/uio.h>
#include <unistd.h>

namespace {

// A streamed write up to this size may wait for the next; what waits is written once it reaches
// the second size. Chunks of DV audio or WAV blocks gather; DV frames go out at once, behind them.
constexpr size_t kHeldWrite = 64 * 1024;
constexpr size_t kHeldBytes = 256 * 1024;
// The most parts a streamed write may have; WriteAt takes one more, for the held bytes that go out
// ahead of them.
constexpr int kMaxParts = 8;
// Once this much has been written past what the kernel was last told to write back, it is told to
// start on it: the file's bytes then reach the disk while the stream goes on, instead of all at the
// sync that ends a job (a gigabyte of DV otherwise waits for the disk after the conversion).
constexpr LONGLONG kWriteBehind = 8 * 1024 * 1024;

} // namespace

// ---------------------------------------------------------------------------------------------
// CFileWriter

CFileWriter::CFileWriter(LPUNKNOWN pUnk, HRESULT* phr) : CBaseFilter("File writer", pUnk, &m_lock, CLSID_FileWriter, phr)
{
    m_pPin = new (std::nothrow) CFileWriterInputPin(this, &m_lock, phr);
    if (!m_pPin && phr)
        *phr = E_OUTOFMEMORY;
}

CFileWriter::~CFileWriter()
{
    delete m_pPin;
    CloseFile();
}

CUnknown* CFileWriter::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr)
{
    return KobuNewUnknown<CFileWriter>(phr, pUnk, phr);
}

HRESULT CFileWriter::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IFileSinkFilter)
        return GetInterface(static_cast<IFileSinkFilter*>(this), ppv);
    if (riid == IID_IFileSinkFilter2)
        return GetInterface(static_cast<IFileSinkFilter2*>(this), ppv);
    if (riid == IID_IAMFilterMiscFlags)
        return GetInterface(static_cast<IAMFilterMiscFlags*>(this), ppv);
    if (KobuPosPassThru::Answers(riid)) {
        CAutoLock lock(&m_lock);
        return m_position.QueryInterface(GetOwner(), m_pPin, riid, ppv);
    }
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

CBasePin* CFileWriter::GetPin(int n) { return n == 0 ? m_pPin : nullptr; }

HRESULT CFileWriter::Pause()
{
    CAutoLock lock(&m_lock);
    // Only a start from the stopped state opens the file again; pausing a running graph leaves the
    // file and its positions alone.
    if (m_State == State_Stopped) {
        // Every run writes the file anew.
        CloseFile();
        // OpenFile does nothing while a descriptor is open, which is why the old one is closed
        // first.
        HRESULT hr = OpenFile(true);
        if (FAILED(hr))
            return hr;
        m_llWritePosition = 0;
        m_pPin->RewindStream();
        m_bErrorReported = false;
        CAutoLock fileLock(&m_fileLock);
        // While this is false WriteStreamed holds nothing back, so the run's first write goes to
        // the file at once and an error shows in that very call.
        m_bWroteThisRun = false;
        m_llWrittenBack = 0;
    }
    return CBaseFilter::Pause();
}

HRESULT CFileWriter::Stop()
{
    HRESULT hr = CBaseFilter::Stop();
    // What waited is the stream's last bytes; a cancelled run's file is its owner's to remove.
    const HRESULT flushed = ReportWrite(FlushHeld());
    // A failure of the base class goes before a write error; with neither, the base class's own
    // success code is returned.
    return FAILED(hr) ? hr : FAILED(flushed) ? flushed : hr;
}

HRESULT CFileWriter::OpenFile(bool truncate)
{
    CAutoLock lock(&m_fileLock);
    if (m_fd >= 0)
        return S_OK;
    if (m_fileName.empty())
        return E_FAIL;
    // Without AM_FILE_OVERWRITE an existing file keeps its length, and old bytes past the last one
    // written stay in it.
    int flags = O_WRONLY | O_CREAT | O_CLOEXEC;
    if (truncate && (m_dwMode & AM_FILE_OVERWRITE))
        flags |= O_TRUNC;
    int fd = open(m_fileName.c_str(), flags, 0666);
    if (fd < 0)
        return HRESULT_FROM_WIN32(KobuWin32ErrorFromErrno(errno));
    m_fd = fd;
    return S_OK;
}

void CFileWriter::CloseFile()
{
    CAutoLock lock(&m_fileLock);
    // Has to come while m_fd and m_fileName still belong to these bytes; SetFileName therefore
    // closes before it changes the name.
    FlushHeld();
    if (m_fd >= 0) {
        close(m_fd);
        m_fd = -1;
    }
}

HRESULT CFileWriter::WriteAt(LONGLONG position, const BYTE* pData, LONG length)
{
    const KobuWritePart part{pData, static_cast<size_t>(length)};
    return WriteAt(position, &part, 1);
}

HRESULT CFileWriter::WriteAt(LONGLONG position, const KobuWritePart* parts, int count)
{
    CAutoLock lock(&m_fileLock);
    // Opened without truncation, so a write that arrives while no file is open changes only its
    // own bytes.
    if (m_fd < 0) {
        HRESULT hr = OpenFile(false);
        if (FAILED(hr))
            return hr;
    }
    if (count < 0 || count > kMaxParts + 1)
        return E_INVALIDARG;
    iovec io[kMaxParts + 1];
    int used = 0;
    // Empty parts are left out because the loop below drops a part only when written bytes use it
    // up; a list of nothing but empty ones would never end.
    for (int i = 0; i < count; ++i)
        if (parts[i].length > 0)
            io[used++] = iovec{const_cast<BYTE*>(parts[i].data), parts[i].length};
    iovec* next = io;
    while (used > 0) {
        const ssize_t n = pwritev(m_fd, next, used, position);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return HRESULT_FROM_WIN32(KobuWin32ErrorFromErrno(errno));
        }
        position += n;
        WriteBehind(position);
        // A short write goes on where it stopped.
        for (size_t left = static_cast<size_t>(n); left > 0;) {
            // With parts of 100 and 200 bytes and a write of 150, the first pass takes 100 and
            // drops the first part, the second takes 50 and leaves 150 bytes of the other for the
            // next pwritev.
            const size_t take = std::min(left, next->iov_len);
            next->iov_base = static_cast<BYTE*>(next->iov_base) + take;
            next->iov_len -= take;
            left -= take;
            if (next->iov_len == 0) {
                ++next;
                --used;
            }
        }
    }
    return S_OK;
}

void CFileWriter::WriteBehind(LONGLONG end)
{
    // With frames of 144,000 bytes written from offset 0, 58 make 8,352,000 bytes, still under the
    // 8,388,608 limit, and the 59th starts the writeback. A write that goes back to an earlier
    // place, such as a header, gives a small or negative difference and starts nothing.
    if (end - m_llWrittenBack < kWriteBehind)
        return;
    // Only starts the writeback; a failure here is a write error the sync or the next write reports.
    sync_file_range(m_fd, m_llWrittenBack, end - m_llWrittenBack, SYNC_FILE_RANGE_WRITE);
    m_llWrittenBack = end;
}

HRESULT CFileWriter::WriteStreamed(LONGLONG position, const KobuWritePart* parts, int count)
{
    if (count < 0 || count > kMaxParts)
        return E_INVALIDARG;
    CAutoLock lock(&m_fileLock);
    size_t total = 0;
    for (int i = 0; i < count; ++i)
        total += parts[i].length;
    // The held bytes are one unbroken run from m_llHeldPosition, so a write that does not start
    // right at its end sends them out first.
    if (!m_held.empty() && position != m_llHeldPosition + LONGLONG(m_held.size())) {
        HRESULT hr = FlushHeld();
        if (FAILED(hr))
            return hr;
    }
    // With 250 KiB held, a write of 6 KiB is still added, while one of 10 KiB would pass 256 KiB
    // and goes out together with the held bytes below. S_OK for a held write means only that it
    // was accepted: a disk error comes back from a later call.
    if (m_bWroteThisRun && total <= kHeldWrite && m_held.size() + total <= kHeldBytes) {
        if (m_held.empty()) {
            m_held.reserve(kHeldBytes);
            m_llHeldPosition = position;
        }
        for (int i = 0; i < count; ++i)
            m_held.insert(m_held.end(), parts[i].data, parts[i].data + parts[i].length);
        return S_OK;
    }
    HRESULT hr;
    if (m_held.empty()) {
        hr = WriteAt(position, parts, count);
    } else {
        KobuWritePart all[kMaxParts + 1];
        // The held bytes end where the new parts begin, as checked above, so one pwritev can write
        // both in order without copying the new ones. m_held must stay as it is until that call
        // returns.
        all[0] = KobuWritePart{m_held.data(), m_held.size()};
        std::copy(parts, parts + count, all + 1);
        hr = WriteAt(m_llHeldPosition, all, count + 1);
        m_held.clear();
    }
    if (SUCCEEDED(hr))
        m_bWroteThisRun = true;
    return hr;
}

HRESULT CFileWriter::FlushHeld()
{
    CAutoLock lock(&m_fileLock);
    if (m_held.empty())
        return S_OK;
    const HRESULT hr = WriteAt(m_llHeldPosition, m_held.data(), LONG(m_held.size()));
    m_held.clear();
    return hr;
}

HRESULT CFileWriter::ReportWrite(HRESULT hr)
{
    // One abort event for each run, however many writes fail after it; Pause clears the flag. The
    // callers have let go of m_fileLock by the time the event is sent.
    if (FAILED(hr) && !m_bErrorReported) {
        m_bErrorReported = true;
        NotifyEvent(EC_ERRORABORT, hr, 0);
    }
    return hr;
}

HRESULT CFileWriter::SetFileName(LPCSTR pszFileName, const AM_MEDIA_TYPE*)
{
    CheckPointer(pszFileName, E_POINTER);
    CAutoLock lock(&m_lock);
    if (m_State != State_Stopped)
        return VFW_E_WRONG_STATE;
    CloseFile();
    m_fileName = pszFileName;
    return S_OK;
}

HRESULT CFileWriter::GetCurFile(LPSTR* ppszFileName, AM_MEDIA_TYPE* pmt)
{
    CheckPointer(ppszFileName, E_POINTER);
    CAutoLock lock(&m_lock);
    *ppszFileName = nullptr;
    if (m_fileName.empty())
        return E_FAIL;
    HRESULT hr = AMGetTaskMemString(m_fileName.c_str(), ppszFileName);
    if (SUCCEEDED(hr) && pmt) {
        std::memset(pmt, 0, sizeof(*pmt));
        if (m_pPin->IsConnected())
            hr = CopyMediaType(pmt, &m_pPin->CurrentMediaType());
    }
    return hr;
}

HRESULT CFileWriter::SetMode(DWORD dwFlags)
{
    if (dwFlags & ~static_cast<DWORD>(AM_FILE_OVERWRITE))
        return E_INVALIDARG;
    CAutoLock lock(&m_lock);
    // Takes effect when Pause next opens the file from the stopped state.
    m_dwMode = dwFlags;
    return S_OK;
}

HRESULT CFileWriter::GetMode(DWORD* pdwFlags)
{
    CheckPointer(pdwFlags, E_POINTER);
    CAutoLock lock(&m_lock);
    *pdwFlags = m_dwMode;
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// CFileWriterInputPin

CFileWriterInputPin::CFileWriterInputPin(CFileWriter* pFilter, CCritSec* pLock, HRESULT* phr)
    : CRenderedInputPin("File writer input pin", pFilter, pLock, phr, "in"), m_pWriter(pFilter)
{
}

HRESULT CFileWriterInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IStream || riid == IID_ISequentialStream)
        return GetInterface(static_cast<IStream*>(this), ppv);
    if (riid == IID_IKobuGatherWrite)
        return GetInterface(static_cast<IKobuGatherWrite*>(this), ppv);
    return CRenderedInputPin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CFileWriterInputPin::CheckMediaType(const CMediaType* pmt)
{
    return *pmt->Type() == MEDIATYPE_Stream ? S_OK : S_FALSE;
}

HRESULT CFileWriterInputPin::Receive(IMediaSample* pSample)
{
    HRESULT hr = CRenderedInputPin::Receive(pSample);
    if (hr != S_OK)
        return hr;
    BYTE* pData = nullptr;
    hr = pSample->GetPointer(&pData);
    if (FAILED(hr))
        return hr;
    LONG length = pSample->GetActualDataLength();
    // The sample's start time is where its bytes go; without one they follow the last.
    LONGLONG position = m_pWriter->m_llWritePosition;
    REFERENCE_TIME start = 0, stop = 0;
    // The start time is the byte offset itself, not multiplied by UNITS as in the file source: a
    // start of 4096 puts the data at offset 4096.
    if (SUCCEEDED(pSample->GetTime(&start, &stop)))
        position = start;
    const KobuWritePart part{pData, static_cast<size_t>(length)};
    hr = m_pWriter->ReportWrite(m_pWriter->WriteStreamed(position, &part, 1));
    if (FAILED(hr))
        return hr;
    m_pWriter->m_llWritePosition = position + length;
    return S_OK;
}

HRESULT CFileWriterInputPin::WriteGathered(LONGLONG position, const KobuWritePart* parts, int count)
{
    CheckPointer(parts, E_POINTER);
    HRESULT hr = CheckStreaming();
    if (hr != S_OK)
        return hr;
    // WriteStreamed checks count before it touches the parts. A count above kMaxParts comes back
    // as E_INVALIDARG and is reported like a failed write.
    hr = m_pWriter->ReportWrite(m_pWriter->WriteStreamed(position, parts, count));
    if (FAILED(hr))
        return hr;
    for (int i = 0; i < count; ++i)
        position += static_cast<LONGLONG>(parts[i].length);
    m_pWriter->m_llWritePosition = position;
    return S_OK;
}

HRESULT CFileWriterInputPin::EndOfStream()
{
    // The stream is complete only once its last bytes are in the file.
    const HRESULT hr = m_pWriter->ReportWrite(m_pWriter->FlushHeld());
    // After a failed write the base class does not hear of the end, so an incomplete file is not
    // announced as finished.
    if (FAILED(hr))
        return hr;
    return CRenderedInputPin::EndOfStream();
}

void CFileWriterInputPin::RewindStream()
{
    CAutoLock lock(&m_streamLock);
    m_llStreamPosition = 0;
}

HRESULT CFileWriterInputPin::Read(void* pv, ULONG cb, ULONG* pcbRead)
{
    CheckPointer(pv, STG_E_INVALIDPOINTER);
    CAutoLock lock(&m_streamLock);
    if (pcbRead)
        *pcbRead = 0;
    HRESULT hr = m_pWriter->FlushHeld();
    if (FAILED(hr))
        return hr;
    // m_fd is open for writing only, so reading takes a descriptor of its own. The held bytes were
    // written out just before, so that this one sees them.
    int fd = open(m_pWriter->m_fileName.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return STG_E_ACCESSDENIED;
    ssize_t n = pread(fd, pv, cb, m_llStreamPosition);
    close(fd);
    if (n < 0)
        return STG_E_ACCESSDENIED;
    m_llStreamPosition += n;
    if (pcbRead)
        *pcbRead = static_cast<ULONG>(n);
    return static_cast<ULONG>(n) == cb ? S_OK : S_FALSE;
}

HRESULT CFileWriterInputPin::Write(const void* pv, ULONG cb, ULONG* pcbWritten)
{
    CheckPointer(pv, STG_E_INVALIDPOINTER);
    CAutoLock lock(&m_streamLock);
    if (pcbWritten)
        *pcbWritten = 0;
    // Held bytes are older than this write; left waiting, they could later overwrite it where the
    // two overlap.
    HRESULT hr = m_pWriter->FlushHeld();
    if (SUCCEEDED(hr))
        hr = m_pWriter->WriteAt(m_llStreamPosition, static_cast<const BYTE*>(pv), static_cast<LONG>(cb));
    if (FAILED(hr))
        return hr;
    m_llStreamPosition += cb;
    if (pcbWritten)
        *pcbWritten = cb;
    return S_OK;
}

HRESULT CFileWriterInputPin::Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition)
{
    CAutoLock lock(&m_streamLock);
    LONGLONG base = 0;
    switch (dwOrigin) {
    case STREAM_SEEK_SET:
        base = 0;
        break;
    case STREAM_SEEK_CUR:
        base = m_llStreamPosition;
        break;
    case STREAM_SEEK_END: {
        struct stat st;
        // Kept from the flush to the size query, so that no streamed write can be held back in
        // between and missed. In a file of 1000 bytes, a move of -8 from the end then gives 992.
        // If the file is not there, the end counts as 0.
        CAutoLock fileLock(&m_pWriter->m_fileLock);
        HRESULT hr = m_pWriter->FlushHeld();
        if (FAILED(hr))
            return hr;
        if (m_pWriter->m_fd >= 0 && fstat(m_pWriter->m_fd, &st) == 0)
            base = st.st_size;
        else if (stat(m_pWriter->m_fileName.c_str(), &st) == 0)
            base = st.st_size;
        break;
    }
    default:
        return STG_E_INVALIDFUNCTION;
    }
    LONGLONG position = base + dlibMove.QuadPart;
    // Only positions before the start are refused; one past the end is allowed, and a failed seek
    // leaves the old position.
    if (position < 0)
        return STG_E_INVALIDFUNCTION;
    m_llStreamPosition = position;
    if (plibNewPosition)
        plibNewPosition->QuadPart = static_cast<ULONGLONG>(position);
    return S_OK;
}

HRESULT CFileWriterInputPin::SetSize(ULARGE_INTEGER libNewSize)
{
    CAutoLock fileLock(&m_pWriter->m_fileLock);
    // Held bytes written after the file was cut could make it longer again. The stream position is
    // not moved by the new size.
    HRESULT hr = m_pWriter->FlushHeld();
    if (FAILED(hr))
        return hr;
    if (m_pWriter->m_fd < 0 && FAILED(hr = m_pWriter->OpenFile(false)))
        return hr;
    if (ftruncate(m_pWriter->m_fd, static_cast<off_t>(libNewSize.QuadPart)) != 0)
        return STG_E_MEDIUMFULL;
    return S_OK;
}

HRESULT CFileWriterInputPin::Commit(DWORD)
{
    CAutoLock fileLock(&m_pWriter->m_fileLock);
    // The sync covers only what the kernel has been given, so the held bytes go first.
    HRESULT hr = m_pWriter->FlushHeld();
    if (m_pWriter->m_fd >= 0)
        fdatasync(m_pWriter->m_fd);
    return hr;
}

HRESULT CFileWriterInputPin::Stat(STATSTG* pstatstg, DWORD)
{
    CheckPointer(pstatstg, STG_E_INVALIDPOINTER);
    // The name stays null whatever the flags ask for, so the caller has none to free, and the size
    // stays 0 if the file does not exist.
    std::memset(pstatstg, 0, sizeof(*pstatstg));
    pstatstg->type = STGTY_STREAM;
    m_pWriter->FlushHeld();
    struct stat st;
    if (stat(m_pWriter->m_fileName.c_str(), &st) == 0)
        pstatstg->cbSize.QuadPart = static_cast<ULONGLONG>(st.st_size);
    return S_OK;
}
