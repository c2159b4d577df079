/*
 * Writes the samples reaching one input pin to a file. CDump is the outer COM object: it owns the
 * filter, the pin and the file handle, and routes interface queries among them. SetFileName
 * creates the file empty, Pause or Run opens it again, and Receive passes each sample to Write,
 * preceded by a header when a prefix is set. m_Lock guards the handle's opening and closing and
 * the name, while m_ReceiveLock guards the sample path and the prefix.
 */
#include "core/graph/Dump.h"

#include "core/graph/AdtsHeader.h"
#include "win32/Kernel.h"
#include "win32/MessageBox.h"

#include <cstring>

// ---------------------------------------------------------------------------------------------
// CDumpFilter

CDumpFilter::CDumpFilter(CDump* pDump, LPUNKNOWN pUnk, CCritSec* pLock, HRESULT* phr)
    : CBaseFilter("Dump filter", pUnk, pLock, CLSID_Dump, phr), m_pDump(pDump)
{
}

CDumpFilter::~CDumpFilter() = default;

CBasePin* CDumpFilter::GetPin(int n) { return n == 0 ? m_pDump->m_pPin : nullptr; }

// The file stays open across a stop, so a later run carries on at the end of what was written.
HRESULT CDumpFilter::Stop() { return CBaseFilter::Stop(); }

HRESULT CDumpFilter::Pause()
{
    CAutoLock lock(m_pLock);
    // Pausing leaves a disk-full error standing; Run and SetFileName clear it.
    if (!m_pDump->m_fWriteError)
        m_pDump->OpenFile();
    return CBaseFilter::Pause();
}

HRESULT CDumpFilter::Run(REFERENCE_TIME tStart)
{
    CAutoLock lock(m_pLock);
    m_pDump->m_fWriteError = FALSE;
    m_pDump->m_bErrorNotified = false;
    m_pDump->OpenFile();
    return CBaseFilter::Run(tStart);
}

// ---------------------------------------------------------------------------------------------
// CDumpInputPin

CDumpInputPin::CDumpInputPin(CDump* pDump, LPUNKNOWN, CBaseFilter* pFilter, CCritSec* pLock, CCritSec* pReceiveLock,
                             HRESULT* phr)
    : CRenderedInputPin("Dump input pin", pFilter, pLock, phr, "Input"), m_pDump(pDump), m_pReceiveLock(pReceiveLock)
{
}

CDumpInputPin::~CDumpInputPin() = default;

HRESULT CDumpInputPin::EndOfStream()
{
    // Waits for a Receive in progress, so the end is not signalled before the last sample is
    // written.
    CAutoLock lock(m_pReceiveLock);
    return CRenderedInputPin::EndOfStream();
}

HRESULT CDumpInputPin::NewSegment(REFERENCE_TIME, REFERENCE_TIME, double)
{
    m_tLast = 0;
    return S_OK;
}

HRESULT CDumpInputPin::Receive(IMediaSample* pSample)
{
    CheckPointer(pSample, E_POINTER);
    CAutoLock lock(m_pReceiveLock);
    // Without an open file samples are dropped with success, so that the rest of the graph keeps
    // running.
    if (m_pDump->m_hFile == INVALID_HANDLE_VALUE)
        return S_OK;
    // Zeroed first, so a sample without time stamps counts as starting at 0.
    REFERENCE_TIME tStart = 0, tStop = 0;
    pSample->GetTime(&tStart, &tStop);
    m_tLast = tStart;
    BYTE* pData = nullptr;
    HRESULT hr = pSample->GetPointer(&pData);
    if (FAILED(hr))
        return hr;
    LONG length = pSample->GetActualDataLength();

    std::vector<BYTE>& prefix = m_pDump->m_headerPrefix;
    if (!prefix.empty()) {
        // The ADTS frame length (13 bits) covers the header and the data.
        ULONG frameLength = static_cast<ULONG>(prefix.size()) + static_cast<ULONG>(length);
        // The length field ends in the header's sixth byte, so a shorter prefix is written
        // unchanged. A 7-byte header before 400 bytes of data gets the length 407.
        if (prefix.size() >= 6)
            SetAdtsFrameLength(prefix.data(), frameLength);
        // One write a frame: a frame is a few hundred bytes, and a system call each for its header
        // and its data doubled the cost of the dump.
        std::vector<BYTE>& frame = m_pDump->m_frame;
        // assign keeps the vector's capacity, so after the first few frames the buffer is reused
        // without allocating.
        frame.assign(prefix.begin(), prefix.end());
        if (length > 0)
            frame.insert(frame.end(), pData, pData + length);
        hr = m_pDump->Write(frame.data(), static_cast<LONG>(frame.size()));
        if (SUCCEEDED(hr))
            m_pDump->m_cbWritten = static_cast<DWORD>(length);   // the last write counts its data alone
        return hr;
    }
    return m_pDump->Write(pData, length);
}

// ---------------------------------------------------------------------------------------------
// CDump

CDump::CDump(LPUNKNOWN pUnk, HRESULT* phr) : CUnknown("CDump", pUnk, phr)
{
    // Filter and pin get CDump's owner as their outer unknown, so all three share one reference
    // count and the destructor deletes them directly.
    m_pFilter = new (std::nothrow) CDumpFilter(this, GetOwner(), &m_Lock, phr);
    if (!m_pFilter) {
        if (phr)
            *phr = E_OUTOFMEMORY;
        return;
    }
    // Made second because the pin's constructor takes the filter.
    m_pPin = new (std::nothrow) CDumpInputPin(this, GetOwner(), m_pFilter, &m_Lock, &m_ReceiveLock, phr);
    if (!m_pPin && phr)
        *phr = E_OUTOFMEMORY;
}

CDump::~CDump()
{
    CloseFile();
    delete m_pPin;
    delete m_pFilter;
    if (m_pPosition)
        m_pPosition->Release();
}

HRESULT CDump::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    CAutoLock lock(&m_Lock);
    if (riid == IID_IFileSinkFilter)
        return GetInterface(static_cast<IFileSinkFilter*>(this), ppv);
    // The non-delegating call is needed: the filter's ordinary QueryInterface goes to the owner
    // and would come back here.
    if (riid == IID_IBaseFilter || riid == IID_IMediaFilter || riid == IID_IPersist)
        return m_pFilter->NonDelegatingQueryInterface(riid, ppv);
    if (riid == IID_IMediaPosition || riid == IID_IMediaSeeking) {
        // The pass-through object is made on the first request and kept until destruction; it
        // forwards seeking upstream through the input pin.
        if (!m_pPosition) {
            HRESULT hr = CreatePosPassThru(GetOwner(), FALSE, m_pPin, &m_pPosition);
            if (FAILED(hr))
                return hr == E_POINTER ? hr : E_OUTOFMEMORY;
        }
        return m_pPosition->QueryInterface(riid, ppv);
    }
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

void CDump::SetHeaderPrefix(const BYTE* pHeader, ULONG cbHeader)
{
    // Receive reads the prefix under this lock, so a change falls between two samples. A null
    // header empties the prefix, and samples are then written as they come.
    CAutoLock lock(&m_ReceiveLock);
    m_headerPrefix.assign(pHeader, pHeader + (pHeader ? cbHeader : 0));
}

HRESULT CDump::SetFileName(LPCSTR pszFileName, const AM_MEDIA_TYPE*)
{
    CheckPointer(pszFileName, E_POINTER);
    // Characters, not bytes, count against the limit.
    size_t characters = 0;
    // UTF-8 continuation bytes (binary 10xxxxxx) are skipped, so a two-byte letter counts once.
    // Exactly MAX_PATH characters still pass.
    for (const char* p = pszFileName; *p; ++p)
        if ((static_cast<unsigned char>(*p) & 0xC0) != 0x80)
            ++characters;
    if (characters > MAX_PATH)
        return HRESULT_FROM_WIN32(ERROR_FILENAME_EXCED_RANGE);
    // The old file has to be closed before the name changes, since OpenFile does nothing while a
    // handle is open.
    CloseFile();
    {
        CAutoLock lock(&m_Lock);
        m_fileName = pszFileName;
        m_bHaveName = true;
        m_fWriteError = FALSE;
        m_bErrorNotified = false;
    }
    // Creates the file empty now, so that it exists.
    HRESULT hr = OpenFile();
    // Closed again until Pause or Run; a path that cannot be created is reported to the caller
    // here, not at the start of the graph.
    CloseFile();
    return hr;
}

HRESULT CDump::GetCurFile(LPSTR* ppszFileName, AM_MEDIA_TYPE* pmt)
{
    CheckPointer(ppszFileName, E_POINTER);
    CAutoLock lock(&m_Lock);
    *ppszFileName = nullptr;
    // With no name set the call still succeeds and leaves a null string. Otherwise the copy is
    // task memory that the caller frees.
    if (m_bHaveName) {
        HRESULT hr = AMGetTaskMemString(m_fileName.c_str(), ppszFileName);
        if (FAILED(hr))
            return hr;
    }
    if (pmt)
        std::memset(pmt, 0, sizeof(*pmt));
    return S_OK;
}

HRESULT CDump::OpenFile()
{
    CAutoLock lock(&m_Lock);
    // Pause and Run both call this; returning early keeps the second call from emptying the file
    // through CREATE_ALWAYS.
    if (m_hFile != INVALID_HANDLE_VALUE)
        return S_OK;
    if (!m_bHaveName)
        return HRESULT_FROM_WIN32(ERROR_INVALID_NAME);
    // Other programs may read the file while it is being written, but not write to it.
    HANDLE h = CreateFile(m_fileName.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, CREATE_ALWAYS,
                          FILE_ATTRIBUTE_NORMAL, nullptr);
    if (h == INVALID_HANDLE_VALUE)
        return HRESULT_FROM_WIN32(GetLastError());
    m_hFile = h;
    return S_OK;
}

HRESULT CDump::CloseFile()
{
    CAutoLock lock(&m_Lock);
    if (m_hFile != INVALID_HANDLE_VALUE) {
        CloseHandle(m_hFile);
        // Resetting the handle makes a repeated close harmless and tells Receive that there is no
        // file.
        m_hFile = INVALID_HANDLE_VALUE;
    }
    return S_OK;
}

HRESULT CDump::Write(const BYTE* pData, LONG length)
{
    DWORD written = 0;
    // An empty sample skips the system call and succeeds with a written count of 0.
    if (length > 0 && !WriteFile(m_hFile, pData, static_cast<DWORD>(length), &written, nullptr)) {
        // Fetched at once, before the calls below can overwrite the thread's last error.
        DWORD error = GetLastError();
        if (error == ERROR_DISK_FULL) {
            m_pFilter->Stop();
            m_fWriteError = TRUE;
            MessageBox(nullptr,
                       "The disk containing dump file has run out of space, so the dump filter has been stopped.\r\n"
                       "\r\nYou must set a new dump file name or restart the graph to clear this filter error.",
                       "Dump Filter failure", MB_OK | MB_ICONWARNING);
        }
        // The run ends as failed: a file cut short is no success.
        if (!m_bErrorNotified) {
            // Set until Run or SetFileName clears it, so a series of failing samples sends a
            // single abort event.
            m_bErrorNotified = true;
            m_pFilter->NotifyEvent(EC_ERRORABORT, HRESULT_FROM_WIN32(error), 0);
        }
        return HRESULT_FROM_WIN32(error);
    }
    m_cbWritten = written;
    return S_OK;
}
