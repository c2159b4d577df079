#pragma once
// The file writer (CLSID_FileWriter): a renderer of MEDIATYPE_Stream whose sample times are byte
// positions in the file; its input pin also offers IStream, through which multiplexers write
// headers and indexes (also after the graph stopped, until the filter goes away), and
// IKobuGatherWrite, through which they write a chunk while streaming without copying it. Small
// streamed writes that follow one another wait and go out together with the next write, so that
// a stream of small chunks costs few system calls; every other operation, the end of the stream
// and Stop write them first.

#include "dshow/base/BaseFilter.h"
#include "dshow/base/PosPassThru.h"
#include "dshow/filters/GatherWrite.h"

#include <string>
#include <vector>

class CFileWriter;

class CFileWriterInputPin : public CRenderedInputPin, public IStream, public IKobuGatherWrite {
public:
    CFileWriterInputPin(CFileWriter* pFilter, CCritSec* pLock, HRESULT* phr);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT Receive(IMediaSample* pSample) override;
    HRESULT EndOfStream() override;
    HRESULT QueryId(LPSTR* Id) override { return AMGetTaskMemString("in", Id); }
    // It writes at once and waits for no clock or other stream: a queue upstream (the DV
    // splitter's, through the AVI Mux) needs no thread of its own.
    HRESULT ReceiveCanBlock() override { return S_FALSE; }

    // IStream
    HRESULT Read(void* pv, ULONG cb, ULONG* pcbRead) override;
    HRESULT Write(const void* pv, ULONG cb, ULONG* pcbWritten) override;
    HRESULT Seek(LARGE_INTEGER dlibMove, DWORD dwOrigin, ULARGE_INTEGER* plibNewPosition) override;
    HRESULT SetSize(ULARGE_INTEGER libNewSize) override;
    HRESULT CopyTo(IStream*, ULARGE_INTEGER, ULARGE_INTEGER*, ULARGE_INTEGER*) override { return E_NOTIMPL; }
    HRESULT Commit(DWORD grfCommitFlags) override;
    HRESULT Revert() override { return S_OK; }
    HRESULT LockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT UnlockRegion(ULARGE_INTEGER, ULARGE_INTEGER, DWORD) override { return STG_E_INVALIDFUNCTION; }
    HRESULT Stat(STATSTG* pstatstg, DWORD grfStatFlag) override;
    HRESULT Clone(IStream**) override { return E_NOTIMPL; }

    // IKobuGatherWrite
    HRESULT WriteGathered(LONGLONG position, const KobuWritePart* parts, int count) override;

    // A new run's stream starts at the file's beginning.
    void RewindStream();

private:
    CFileWriter* m_pWriter;
    CCritSec m_streamLock;
    LONGLONG m_llStreamPosition = 0;
};

class CFileWriter : public CBaseFilter, public IFileSinkFilter2, public IAMFilterMiscFlags {
public:
    CFileWriter(LPUNKNOWN pUnk, HRESULT* phr);
    ~CFileWriter() override;
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    int GetPinCount() override { return 1; }
    CBasePin* GetPin(int n) override;
    HRESULT Pause() override;
    HRESULT Stop() override;

    // IFileSinkFilter2
    HRESULT SetFileName(LPCSTR pszFileName, const AM_MEDIA_TYPE* pmt) override;
    HRESULT GetCurFile(LPSTR* ppszFileName, AM_MEDIA_TYPE* pmt) override;
    HRESULT SetMode(DWORD dwFlags) override;
    HRESULT GetMode(DWORD* pdwFlags) override;

    // IAMFilterMiscFlags
    ULONG GetMiscFlags() override { return AM_FILTER_MISC_FLAGS_IS_RENDERER; }

private:
    friend class CFileWriterInputPin;
    // Each failed write stops the graph once, the first with its error.
    HRESULT ReportWrite(HRESULT hr);
    // Opens the file (truncated when asked and in overwrite mode) unless it is open.
    HRESULT OpenFile(bool truncate);
    void CloseFile();
    HRESULT WriteAt(LONGLONG position, const BYTE* pData, LONG length);
    HRESULT WriteAt(LONGLONG position, const KobuWritePart* parts, int count);
    // A write while streaming: held back when small and after what is held, else written at once
    // behind what was held.
    HRESULT WriteStreamed(LONGLONG position, const KobuWritePart* parts, int count);
    // Writes what is held back.
    HRESULT FlushHeld();
    // Under m_fileLock, after a write that ended at END: has the kernel start writing back what
    // lies before END once enough of it is new.
    void WriteBehind(LONGLONG end);

    CCritSec m_lock;
    CCritSec m_fileLock;
    CFileWriterInputPin* m_pPin = nullptr;
    KobuPosPassThru m_position;
    std::string m_fileName;
    DWORD m_dwMode = 0;
    int m_fd = -1;
    LONGLONG m_llWritePosition = 0;
    bool m_bErrorReported = false;
    // Under m_fileLock: the bytes held back and their place in the file, and whether this run has
    // written yet (its first write goes out at once, so that a file that takes nothing fails on it).
    std::vector<BYTE> m_held;
    LONGLONG m_llHeldPosition = 0;
    bool m_bWroteThisRun = false;
    // Under m_fileLock: where the last writeback this run asked for ended.
    LONGLONG m_llWrittenBack = 0;
};
