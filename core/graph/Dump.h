#pragma once
// CDump with CDumpFilter and CDumpInputPin ("AC3 Writer", "Writer"): a renderer that writes the
// data of every sample to a file, each optionally preceded by a fixed header whose ADTS frame
// length it fills in.

#include "dshow/base/Streams.h"

#include <string>
#include <vector>

KOBU_DEFINE_GUID(CLSID_Dump, 0x40838E86, 0x2553, 0x11DF, 0xB1, 0xE6, 0xE9, 0xAC, 0x56, 0xD8, 0x95, 0x93);

class CDump;

class CDumpFilter : public CBaseFilter {
public:
    CDumpFilter(CDump* pDump, LPUNKNOWN pUnk, CCritSec* pLock, HRESULT* phr);
    ~CDumpFilter() override;

    CBasePin* GetPin(int n) override;
    int GetPinCount() override { return 1; }

    HRESULT Stop() override;
    HRESULT Pause() override;
    HRESULT Run(REFERENCE_TIME tStart) override;

private:
    CDump* const m_pDump;
};

class CDumpInputPin : public CRenderedInputPin {
public:
    CDumpInputPin(CDump* pDump, LPUNKNOWN pUnk, CBaseFilter* pFilter, CCritSec* pLock, CCritSec* pReceiveLock,
                  HRESULT* phr);
    ~CDumpInputPin() override;

    HRESULT CheckMediaType(const CMediaType*) override { return S_OK; }
    HRESULT EndOfStream() override;
    HRESULT NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate) override;
    HRESULT Receive(IMediaSample* pSample) override;

private:
    CDump* const m_pDump;
    CCritSec* const m_pReceiveLock;
    REFERENCE_TIME m_tLast = 0;
};

class CDump : public CUnknown, public IFileSinkFilter {
    friend class CDumpFilter;
    friend class CDumpInputPin;

public:
    CDump(LPUNKNOWN pUnk, HRESULT* phr);
    ~CDump() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IFileSinkFilter
    HRESULT SetFileName(LPCSTR pszFileName, const AM_MEDIA_TYPE* pmt) override;
    HRESULT GetCurFile(LPSTR* ppszFileName, AM_MEDIA_TYPE* pmt) override;

    // The header written before every sample (an ADTS header for raw AAC); set before the graph
    // runs.
    void SetHeaderPrefix(const BYTE* pHeader, ULONG cbHeader);

    CDumpFilter* Filter() const { return m_pFilter; }
    DWORD BytesWritten() const { return m_cbWritten; }

private:
    HRESULT OpenFile();
    HRESULT CloseFile();
    HRESULT Write(const BYTE* pData, LONG length);

    CDumpFilter* m_pFilter = nullptr;
    CDumpInputPin* m_pPin = nullptr;
    CCritSec m_Lock;         // main lock, also the filter's
    CCritSec m_ReceiveLock;
    IUnknown* m_pPosition = nullptr;
    HANDLE m_hFile = INVALID_HANDLE_VALUE;
    std::string m_fileName;
    bool m_bHaveName = false;
    BOOL m_fWriteError = FALSE;
    bool m_bErrorNotified = false;
    std::vector<BYTE> m_headerPrefix;
    std::vector<BYTE> m_frame;   // a prefixed frame, written at once
    DWORD m_cbWritten = 0;
};
