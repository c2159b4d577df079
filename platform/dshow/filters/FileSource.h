#pragma once
// "File Source (Async.)" (CLSID_AsyncReader): one output pin "Output" of MEDIATYPE_Stream that the
// downstream filter pulls bytes from through IAsyncReader.

#include "dshow/base/BaseFilter.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <string>

class CAsyncFileSource;

class CAsyncOutputPin : public CBasePin, public IAsyncReader {
public:
    CAsyncOutputPin(CAsyncFileSource* pFilter, CCritSec* pLock, HRESULT* phr);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    // IPin: the pin that pulls does the allocating, so nothing here but the type.
    HRESULT CheckMediaType(const CMediaType* pmt) override;
    HRESULT GetMediaType(int iPosition, CMediaType* pMediaType) override;
    HRESULT CheckConnect(IPin* pPin) override;
    HRESULT EndOfStream() override { return E_UNEXPECTED; }
    // IPin's flush calls never come to an output pin: these are IAsyncReader's, which end the
    // waits of WaitForNext.
    HRESULT BeginFlush() override;
    HRESULT EndFlush() override;

    // IAsyncReader. Sample times are byte positions times UNITS.
    HRESULT RequestAllocator(IMemAllocator* pPreferred, ALLOCATOR_PROPERTIES* pProps, IMemAllocator** ppActual) override;
    HRESULT Request(IMediaSample* pSample, DWORD_PTR dwUser) override;
    HRESULT WaitForNext(DWORD dwTimeout, IMediaSample** ppSample, DWORD_PTR* pdwUser) override;
    HRESULT SyncReadAligned(IMediaSample* pSample) override;
    HRESULT SyncRead(LONGLONG llPosition, LONG lLength, BYTE* pBuffer) override;
    HRESULT Length(LONGLONG* pTotal, LONGLONG* pAvailable) override;

private:
    struct Request_ {
        IMediaSample* sample;
        DWORD_PTR user;
    };
    HRESULT ReadSample(IMediaSample* pSample);

    CAsyncFileSource* m_pSource;
    std::mutex m_mutex;
    std::condition_variable m_cond;
    std::deque<Request_> m_requests;
    bool m_bFlushing = false;
};

class CAsyncFileSource : public CBaseFilter, public IFileSourceFilter {
public:
    CAsyncFileSource(LPUNKNOWN pUnk, HRESULT* phr);
    ~CAsyncFileSource() override;
    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    int GetPinCount() override;
    CBasePin* GetPin(int n) override;

    HRESULT Load(LPCSTR pszFileName, const AM_MEDIA_TYPE* pmt) override;
    HRESULT GetCurFile(LPSTR* ppszFileName, AM_MEDIA_TYPE* pmt) override;

    int Fd() const { return m_fd; }
    LONGLONG Size() const { return m_size; }
    const CMediaType& Type() const { return m_mt; }

private:
    CCritSec m_lock;
    CAsyncOutputPin* m_pPin = nullptr;
    std::string m_fileName;
    int m_fd = -1;
    LONGLONG m_size = 0;
    CMediaType m_mt;
};
