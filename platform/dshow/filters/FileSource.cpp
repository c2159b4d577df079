/*
 * Serves the bytes of one file to a downstream filter that asks for them by position. Load fixes
 * the descriptor, size and media type, which the pin then reads from the filter. Synchronous reads
 * go straight to the disk; Request only queues a sample, which is read later on the thread that
 * calls WaitForNext. Each pread names its own offset, so threads share no file position, and the
 * pin's mutex guards just the queue and the flush flag.
 */
#include "dshow/filters/FileSource.h"

#include "win32/Kernel.h"

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// ---------------------------------------------------------------------------------------------
// CAsyncOutputPin

CAsyncOutputPin::CAsyncOutputPin(CAsyncFileSource* pFilter, CCritSec* pLock, HRESULT* phr)
    : CBasePin("Async output pin", pFilter, pLock, phr, "Output", PINDIR_OUTPUT), m_pSource(pFilter)
{
}

HRESULT CAsyncOutputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IAsyncReader)
        return GetInterface(static_cast<IAsyncReader*>(this), ppv);
    return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CAsyncOutputPin::CheckMediaType(const CMediaType* pmt)
{
    const CMediaType& mine = m_pSource->Type();
    if (*pmt->Type() != *mine.Type())
        return S_FALSE;
    // A null subtype on either side matches anything, so a file whose kind Load did not recognise
    // still connects to a pin that asks for a certain one.
    if (*pmt->Subtype() != GUID_NULL && *mine.Subtype() != GUID_NULL && *pmt->Subtype() != *mine.Subtype())
        return S_FALSE;
    return S_OK;
}

HRESULT CAsyncOutputPin::GetMediaType(int iPosition, CMediaType* pMediaType)
{
    if (iPosition < 0)
        return E_INVALIDARG;
    if (iPosition > 0)
        return VFW_S_NO_MORE_ITEMS;
    *pMediaType = m_pSource->Type();
    return S_OK;
}

HRESULT CAsyncOutputPin::CheckConnect(IPin* pPin)
{
    HRESULT hr = CBasePin::CheckConnect(pPin);
    if (FAILED(hr))
        return hr;
    return m_pSource->Fd() >= 0 ? S_OK : E_UNEXPECTED;
}

HRESULT CAsyncOutputPin::RequestAllocator(IMemAllocator* pPreferred, ALLOCATOR_PROPERTIES* pProps,
                                          IMemAllocator** ppActual)
{
    CheckPointer(pProps, E_POINTER);
    CheckPointer(ppActual, E_POINTER);
    *ppActual = nullptr;
    ALLOCATOR_PROPERTIES props = *pProps;
    if (props.cbAlign == 0)
        props.cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    // The puller's own allocator is taken if it accepts the sizes, with a reference added for the
    // caller. Otherwise a new memory allocator takes its place, and its first reference goes out
    // through ppActual.
    if (pPreferred && SUCCEEDED(pPreferred->SetProperties(&props, &actual))) {
        pPreferred->AddRef();
        *ppActual = pPreferred;
        return S_OK;
    }
    IMemAllocator* pAlloc = nullptr;
    HRESULT hr = CreateMemoryAllocator(&pAlloc);
    if (FAILED(hr))
        return hr;
    hr = pAlloc->SetProperties(&props, &actual);
    if (FAILED(hr)) {
        pAlloc->Release();
        return hr;
    }
    *ppActual = pAlloc;
    return S_OK;
}

namespace {

// Reads up to length bytes at position; *got tells how many came before the end of the file.
HRESULT ReadAt(int fd, LONGLONG position, LONG length, BYTE* pBuffer, LONG* got)
{
    *got = 0;
    // pread may return less than asked for before the end is reached, so it is repeated from where
    // it stopped; only a return of 0 means the file has ended.
    while (*got < length) {
        const ssize_t n = pread(fd, pBuffer + *got, static_cast<size_t>(length - *got), position + *got);
        if (n < 0) {
            if (errno == EINTR)
                continue;
            return HRESULT_FROM_WIN32(KobuWin32ErrorFromErrno(errno));
        }
        if (n == 0)
            break;
        *got += static_cast<LONG>(n);
    }
    return S_OK;
}

} // namespace

HRESULT CAsyncOutputPin::ReadSample(IMediaSample* pSample)
{
    REFERENCE_TIME start = 0, stop = 0;
    HRESULT hr = pSample->GetTime(&start, &stop);
    if (FAILED(hr))
        return hr;
    // With UNITS at 10,000,000, a start of 5,120,000,000 and a stop of 10,240,000,000 ask for 512
    // bytes at offset 512.
    LONGLONG position = start / UNITS;
    LONGLONG length = (stop - start) / UNITS;
    if (length < 0 || length > pSample->GetSize())
        return VFW_E_BUFFER_OVERFLOW;
    BYTE* pBuffer = nullptr;
    hr = pSample->GetPointer(&pBuffer);
    if (FAILED(hr))
        return hr;
    LONG got = 0;
    hr = ReadAt(m_pSource->Fd(), position, static_cast<LONG>(length), pBuffer, &got);
    if (FAILED(hr))
        return hr;
    // Less than was asked for at the end of the file, and 0 for a start exactly at the end, which
    // Request lets through.
    pSample->SetActualDataLength(got);
    // Short at the end of the file.
    return got == length ? S_OK : S_FALSE;
}

HRESULT CAsyncOutputPin::Request(IMediaSample* pSample, DWORD_PTR dwUser)
{
    CheckPointer(pSample, E_POINTER);
    std::lock_guard<std::mutex> guard(m_mutex);
    if (m_bFlushing)
        return VFW_E_WRONG_STATE;
    REFERENCE_TIME start = 0, stop = 0;
    if (FAILED(pSample->GetTime(&start, &stop)) || start / UNITS > m_pSource->Size())
        return E_INVALIDARG;
    // The queue holds this reference until WaitForNext hands it to its caller together with the
    // sample.
    pSample->AddRef();
    m_requests.push_back(Request_{pSample, dwUser});
    m_cond.notify_all();
    return S_OK;
}

HRESULT CAsyncOutputPin::WaitForNext(DWORD dwTimeout, IMediaSample** ppSample, DWORD_PTR* pdwUser)
{
    CheckPointer(ppSample, E_POINTER);
    *ppSample = nullptr;
    Request_ request{};
    {
        std::unique_lock<std::mutex> guard(m_mutex);
        auto ready = [this] { return m_bFlushing || !m_requests.empty(); };
        // INFINITE is 4,294,967,295 ms, which wait_for would take as about 49.7 days, so it has
        // its own branch. The predicate covers spurious wake-ups and requests queued before the
        // wait began.
        if (dwTimeout == INFINITE)
            m_cond.wait(guard, ready);
        else if (!m_cond.wait_for(guard, std::chrono::milliseconds(dwTimeout), ready))
            return VFW_E_TIMEOUT;
        // Ready with an empty queue can only mean a flush. While one lasts, calls first give back
        // the queued samples one by one, then end here with a null sample.
        if (m_requests.empty())
            return VFW_E_WRONG_STATE;
        request = m_requests.front();
        m_requests.pop_front();
    }
    if (pdwUser)
        *pdwUser = request.user;
    *ppSample = request.sample;
    bool flushing;
    {
        std::lock_guard<std::mutex> guard(m_mutex);
        flushing = m_bFlushing;
    }
    // A request that is still waiting when a flush starts comes back unread.
    if (flushing)
        return VFW_E_WRONG_STATE;
    // The mutex is free during the read, so Request and BeginFlush do not wait for the disk.
    return ReadSample(request.sample);
}

HRESULT CAsyncOutputPin::SyncReadAligned(IMediaSample* pSample)
{
    CheckPointer(pSample, E_POINTER);
    return ReadSample(pSample);
}

HRESULT CAsyncOutputPin::SyncRead(LONGLONG llPosition, LONG lLength, BYTE* pBuffer)
{
    CheckPointer(pBuffer, E_POINTER);
    if (llPosition < 0 || lLength < 0)
        return E_INVALIDARG;
    LONG got = 0;
    HRESULT hr = ReadAt(m_pSource->Fd(), llPosition, lLength, pBuffer, &got);
    if (FAILED(hr))
        return hr;
    return got == lLength ? S_OK : S_FALSE;
}

HRESULT CAsyncOutputPin::Length(LONGLONG* pTotal, LONGLONG* pAvailable)
{
    CheckPointer(pTotal, E_POINTER);
    CheckPointer(pAvailable, E_POINTER);
    *pTotal = *pAvailable = m_pSource->Size();
    return S_OK;
}

HRESULT CAsyncOutputPin::BeginFlush()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    m_bFlushing = true;
    m_cond.notify_all();
    return S_OK;
}

HRESULT CAsyncOutputPin::EndFlush()
{
    std::lock_guard<std::mutex> guard(m_mutex);
    // The queue is not emptied here: a request still in it would be read as usual from now on, so
    // the puller has to collect them all through WaitForNext before it ends the flush.
    m_bFlushing = false;
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// CAsyncFileSource

CAsyncFileSource::CAsyncFileSource(LPUNKNOWN pUnk, HRESULT* phr)
    : CBaseFilter("File Source (Async.)", pUnk, &m_lock, CLSID_AsyncReader, phr)
{
    m_pPin = new (std::nothrow) CAsyncOutputPin(this, &m_lock, phr);
    if (!m_pPin && phr)
        *phr = E_OUTOFMEMORY;
}

CAsyncFileSource::~CAsyncFileSource()
{
    delete m_pPin;
    if (m_fd >= 0)
        close(m_fd);
}

CUnknown* CAsyncFileSource::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr)
{
    return KobuNewUnknown<CAsyncFileSource>(phr, pUnk, phr);
}

HRESULT CAsyncFileSource::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IFileSourceFilter)
        return GetInterface(static_cast<IFileSourceFilter*>(this), ppv);
    return CBaseFilter::NonDelegatingQueryInterface(riid, ppv);
}

// The pin exists once a file is loaded.
int CAsyncFileSource::GetPinCount() { return m_fd >= 0 ? 1 : 0; }

CBasePin* CAsyncFileSource::GetPin(int n) { return (n == 0 && m_fd >= 0) ? m_pPin : nullptr; }

HRESULT CAsyncFileSource::Load(LPCSTR pszFileName, const AM_MEDIA_TYPE* pmt)
{
    CheckPointer(pszFileName, E_POINTER);
    CAutoLock lock(&m_lock);
    // One file for the filter's life: m_fd is not reset once set, so a second Load is refused.
    if (m_fd >= 0)
        return E_UNEXPECTED;
    int fd = KobuOpenFileForReading(pszFileName);
    if (fd < 0)
        return HRESULT_FROM_WIN32(GetLastError());
    struct stat st;
    if (fstat(fd, &st) != 0) {
        // m_fd is not set yet, so the destructor would not close this descriptor. A failed Load
        // leaves the filter as it was, and another may follow.
        close(fd);
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    }
    m_fd = fd;
    m_size = st.st_size;
    m_fileName = pszFileName;
    if (pmt) {
        m_mt = *pmt;
    } else {
        // The stream's kind from its first bytes.
        m_mt.InitMediaType();
        m_mt.SetType(&MEDIATYPE_Stream);
        m_mt.SetSubtype(&MEDIASUBTYPE_NULL);
        // A RIFF file has its tag in bytes 0 to 3, a length in 4 to 7 and its form in 8 to 11. A
        // file of another kind, or shorter than 12 bytes, keeps the null subtype.
        BYTE head[12] = {};
        if (pread(fd, head, sizeof(head), 0) == static_cast<ssize_t>(sizeof(head)) && std::memcmp(head, "RIFF", 4) == 0) {
            if (std::memcmp(head + 8, "AVI ", 4) == 0)
                m_mt.SetSubtype(&MEDIASUBTYPE_Avi);
            else if (std::memcmp(head + 8, "WAVE", 4) == 0)
                m_mt.SetSubtype(&MEDIASUBTYPE_WAVE);
        }
    }
    // The pin count has just gone from 0 to 1, so pin enumerators handed out earlier are out of
    // date.
    IncrementPinVersion();
    return S_OK;
}

HRESULT CAsyncFileSource::GetCurFile(LPSTR* ppszFileName, AM_MEDIA_TYPE* pmt)
{
    CheckPointer(ppszFileName, E_POINTER);
    CAutoLock lock(&m_lock);
    *ppszFileName = nullptr;
    if (m_fd < 0)
        return E_FAIL;
    HRESULT hr = AMGetTaskMemString(m_fileName.c_str(), ppszFileName);
    if (SUCCEEDED(hr) && pmt)
        hr = CopyMediaType(pmt, &m_mt);
    return hr;
}
