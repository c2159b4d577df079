#pragma once
// Media samples and the allocators that hand them out.

#include "dshow/base/ComBase.h"
#include "dshow/base/Interfaces.h"
#include "dshow/base/SampleAttachment.h"
#include "dshow/base/WxUtil.h"

#include <condition_variable>
#include <mutex>

class CBaseAllocator;

class CMediaSample : public IMediaSample2, public IKobuSampleAttachment {
public:
    CMediaSample(LPCTSTR pName, CBaseAllocator* pAllocator, HRESULT* phr, LPBYTE pBuffer = nullptr, LONG length = 0);
    CMediaSample(const CMediaSample&) = delete;
    CMediaSample& operator=(const CMediaSample&) = delete;
    virtual ~CMediaSample();

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;

    // Points the sample at memory it does not own.
    HRESULT SetPointer(BYTE* ptr, LONG cBytes);

    HRESULT GetPointer(BYTE** ppBuffer) override;
    LONG GetSize() override;
    HRESULT GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
    HRESULT SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd) override;
    HRESULT IsSyncPoint() override;
    HRESULT SetSyncPoint(BOOL bIsSyncPoint) override;
    HRESULT IsPreroll() override;
    HRESULT SetPreroll(BOOL bIsPreroll) override;
    LONG GetActualDataLength() override;
    HRESULT SetActualDataLength(LONG lActual) override;
    HRESULT GetMediaType(AM_MEDIA_TYPE** ppMediaType) override;
    HRESULT SetMediaType(AM_MEDIA_TYPE* pMediaType) override;
    HRESULT IsDiscontinuity() override;
    HRESULT SetDiscontinuity(BOOL bDiscontinuity) override;
    HRESULT GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;
    HRESULT SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd) override;
    HRESULT GetProperties(DWORD cbProperties, BYTE* pbProperties) override;
    HRESULT SetProperties(DWORD cbProperties, const BYTE* pbProperties) override;
    HRESULT SetAttachment(IUnknown* object) override;
    HRESULT GetAttachment(IUnknown** object) override;

    enum {
        Sample_SyncPoint = 0x01,
        Sample_Preroll = 0x02,
        Sample_Discontinuity = 0x04,
        Sample_TypeChanged = 0x08,
        Sample_TimeValid = 0x10,
        Sample_MediaTimeValid = 0x20,
        Sample_TimeDiscontinuity = 0x40,
        Sample_StopValid = 0x100,
        Sample_ValidFlags = 0x1FF,
    };

protected:
    friend class CBaseAllocator;
    friend class CSampleList;

    LPCTSTR m_pName;
    DWORD m_dwFlags = 0;
    DWORD m_dwTypeSpecificFlags = 0;
    LPBYTE m_pBuffer;
    LONG m_lActual = 0;
    LONG m_cbBuffer;
    CBaseAllocator* m_pAllocator;
    CMediaSample* m_pNext = nullptr;
    REFERENCE_TIME m_Start = 0;
    REFERENCE_TIME m_End = 0;
    LONGLONG m_MediaStart = 0;
    LONG m_MediaEnd = 0;  // offset from m_MediaStart
    AM_MEDIA_TYPE* m_pMediaType = nullptr;
    DWORD m_dwStreamId = AM_STREAM_MEDIA;
    IUnknown* m_pAttachment = nullptr;

public:
    std::atomic<LONG> m_cRef{0};
};

// A singly linked list of samples through their m_pNext.
class CSampleList {
public:
    CMediaSample* Head() const { return m_List; }
    static CMediaSample* Next(CMediaSample* pSample) { return pSample->m_pNext; }
    int GetCount() const { return m_nOnList; }
    void Add(CMediaSample* pSample)
    {
        pSample->m_pNext = m_List;
        m_List = pSample;
        ++m_nOnList;
    }
    CMediaSample* RemoveHead()
    {
        CMediaSample* pSample = m_List;
        if (pSample) {
            m_List = pSample->m_pNext;
            pSample->m_pNext = nullptr;
            --m_nOnList;
        }
        return pSample;
    }
    void Remove(CMediaSample* pSample);

private:
    CMediaSample* m_List = nullptr;
    int m_nOnList = 0;
};

// Keeps a free list of samples, hands them out and takes them back. Derived classes allocate and
// free the memory (Alloc, Free).
class CBaseAllocator : public CUnknown, public IMemAllocator {
public:
    CBaseAllocator(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr, BOOL bEvent = TRUE, BOOL fEnableReleaseCallback = FALSE);
    ~CBaseAllocator() override;

    DECLARE_IUNKNOWN
    HRESULT NonDelegatingQueryInterface(REFIID riid, void** ppv) override;

    HRESULT SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) override;
    HRESULT GetProperties(ALLOCATOR_PROPERTIES* pProps) override;
    HRESULT Commit() override;
    HRESULT Decommit() override;
    HRESULT GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime,
                      DWORD dwFlags) override;
    HRESULT ReleaseBuffer(IMediaSample* pBuffer) override;

    BOOL IsCommitted() const { return m_bCommitted; }

protected:
    // Makes the samples (S_FALSE from the base: nothing changed since the last allocation).
    virtual HRESULT Alloc();
    // Frees the samples once every one is back after a decommit.
    virtual void Free() = 0;

    CCritSec m_cSLock;  // protects the fields below
    CSampleList m_lFree;
    LONG m_lWaiting = 0;
    LONG m_lCount = 0;      // buffers asked for
    LONG m_lAllocated = 0;  // samples made
    LONG m_lSize = 0;
    LONG m_lAlignment = 0;
    LONG m_lPrefix = 0;
    BOOL m_bChanged = FALSE;
    BOOL m_bCommitted = FALSE;
    BOOL m_bDecommitInProgress = FALSE;

private:
    std::mutex m_waitMutex;
    std::condition_variable m_waitCond;
    LONG m_waitGeneration = 0;
    void NotifySample();
};

// Allocates one block of memory for all its samples.
class CMemAllocator : public CBaseAllocator {
public:
    CMemAllocator(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr);
    ~CMemAllocator() override;

    static CUnknown* CreateInstance(LPUNKNOWN pUnk, HRESULT* phr);

    HRESULT SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual) override;

protected:
    HRESULT Alloc() override;
    void Free() override;
    // Deletes the samples and the memory.
    void ReallyFree();

    LPBYTE m_pBuffer = nullptr;
};

// A new memory allocator with one reference.
HRESULT CreateMemoryAllocator(IMemAllocator** ppAllocator);

// Sets *pRequest on pAlloc; E_FAIL when the buffers granted are smaller than minBuffer bytes. What
// was granted goes to *pActual when given.
HRESULT KobuSetAllocatorProperties(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest, LONG minBuffer,
                                   ALLOCATOR_PROPERTIES* pActual = nullptr);
// Sets *pRequest (an alignment below 1 taken as 1) on pAlloc; E_FAIL when fewer or smaller buffers
// are granted than asked.
HRESULT KobuSetAllocatorPropertiesAsAsked(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest);
// An output pin's DecideBufferSize for at least count buffers of at least size bytes, or what the
// downstream pin asked for in request when that is more.
HRESULT KobuRequestBuffers(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES request, LONG count, LONG size,
                           ALLOCATOR_PROPERTIES* pActual = nullptr);
