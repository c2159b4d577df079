/*
 * Manages a fixed pool of reusable media samples for DirectShow filters. Setting properties
 * records the sizes, committing builds the pool, and GetBuffer takes a sample from the free list,
 * blocking while the list is empty. When the last reference to a sample goes, the sample is not
 * deleted but cleaned and put back on that list, which wakes the waiters. Pool state is guarded by
 * m_cSLock, while sleeping and waking use m_waitMutex with a generation counter. The allocator
 * holds a reference to itself while committed and one more for each sample handed out, so it
 * outlives both.
 */
#include "dshow/base/Allocator.h"

#include "dshow/base/TaskMemory.h"

#include <cstring>
#include <utility>

// ---------------------------------------------------------------------------------------------
// CMediaSample

CMediaSample::CMediaSample(LPCTSTR pName, CBaseAllocator* pAllocator, HRESULT* phr, LPBYTE pBuffer, LONG length)
    : m_pName(pName), m_pBuffer(pBuffer), m_cbBuffer(length), m_pAllocator(pAllocator)
{
    // phr is written only on failure, so an earlier error held by the caller is not overwritten.
    if (length < 0 && phr)
        *phr = VFW_E_BUFFER_OVERFLOW;
}

// Frees the attachment and the media type copy. m_pBuffer is left alone, since the sample only
// points into memory supplied from outside.
CMediaSample::~CMediaSample()
{
    SetAttachment(nullptr);
    if (m_pMediaType)
        DeleteMediaType(m_pMediaType);
}

HRESULT CMediaSample::QueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    // IUnknown is answered through the same base as the sample interfaces, so a caller comparing
    // IUnknown pointers sees one identity.
    if (riid == IID_IMediaSample || riid == IID_IMediaSample2 || riid == IID_IUnknown)
        return GetInterface(static_cast<IMediaSample2*>(this), ppv);
    if (riid == KobuUuidOf<IKobuSampleAttachment>())
        return GetInterface(static_cast<IKobuSampleAttachment*>(this), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG CMediaSample::AddRef() { return static_cast<ULONG>(++m_cRef); }

// Reaching zero recycles the sample instead of deleting it. Everything that must not leak into the
// next use is reset before ReleaseBuffer, because from then on another thread may already own the
// sample. The count is returned from the local copy for the same reason.
ULONG CMediaSample::Release()
{
    LONG ref = --m_cRef;
    if (ref == 0) {
        // A type left over from this use would look like a format change to the next receiver.
        if (m_dwFlags & Sample_TypeChanged)
            SetMediaType(nullptr);
        // Clearing the flags also invalidates the stored times, so m_Start, m_End and the media
        // times need no reset.
        m_dwFlags = 0;
        m_dwTypeSpecificFlags = 0;
        m_dwStreamId = AM_STREAM_MEDIA;
        // What rode with the picture goes before the buffer is handed out again.
        SetAttachment(nullptr);
        m_pAllocator->ReleaseBuffer(this);
    }
    return static_cast<ULONG>(ref);
}

// Points the sample at other memory and counts all of it as valid data. The previous buffer is not
// freed.
HRESULT CMediaSample::SetPointer(BYTE* ptr, LONG cBytes)
{
    if (cBytes < 0)
        return VFW_E_BUFFER_OVERFLOW;
    m_pBuffer = ptr;
    m_cbBuffer = cBytes;
    m_lActual = cBytes;
    return S_OK;
}

HRESULT CMediaSample::GetPointer(BYTE** ppBuffer)
{
    CheckPointer(ppBuffer, E_POINTER);
    *ppBuffer = m_pBuffer;
    return S_OK;
}

LONG CMediaSample::GetSize() { return m_cbBuffer; }

// Either output may be null. With a start but no stop, the end is reported as start + 1 and the
// result is the success code VFW_S_NO_STOP_TIME, so a start of 500 gives 500 to 501.
HRESULT CMediaSample::GetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd)
{
    if (!(m_dwFlags & Sample_StopValid)) {
        if (!(m_dwFlags & Sample_TimeValid))
            return VFW_E_SAMPLE_TIME_NOT_SET;
        if (pTimeStart)
            *pTimeStart = m_Start;
        if (pTimeEnd)
            *pTimeEnd = m_Start + 1;
        return VFW_S_NO_STOP_TIME;
    }
    if (pTimeStart)
        *pTimeStart = m_Start;
    if (pTimeEnd)
        *pTimeEnd = m_End;
    return S_OK;
}

HRESULT CMediaSample::SetTime(REFERENCE_TIME* pTimeStart, REFERENCE_TIME* pTimeEnd)
{
    // A null start clears both times, whatever pTimeEnd holds, since a stop without a start has no
    // meaning here.
    if (!pTimeStart) {
        m_dwFlags &= ~(Sample_TimeValid | Sample_StopValid);
        return S_OK;
    }
    m_Start = *pTimeStart;
    m_dwFlags |= Sample_TimeValid;
    if (pTimeEnd) {
        m_End = *pTimeEnd;
        m_dwFlags |= Sample_StopValid;
    } else {
        // Drops a stop time left from an earlier call, which would otherwise be paired with the
        // new start.
        m_dwFlags &= ~Sample_StopValid;
    }
    return S_OK;
}

HRESULT CMediaSample::IsSyncPoint() { return (m_dwFlags & Sample_SyncPoint) ? S_OK : S_FALSE; }

HRESULT CMediaSample::SetSyncPoint(BOOL bIsSyncPoint)
{
    if (bIsSyncPoint)
        m_dwFlags |= Sample_SyncPoint;
    else
        m_dwFlags &= ~Sample_SyncPoint;
    return S_OK;
}

HRESULT CMediaSample::IsPreroll() { return (m_dwFlags & Sample_Preroll) ? S_OK : S_FALSE; }

HRESULT CMediaSample::SetPreroll(BOOL bIsPreroll)
{
    if (bIsPreroll)
        m_dwFlags |= Sample_Preroll;
    else
        m_dwFlags &= ~Sample_Preroll;
    return S_OK;
}

LONG CMediaSample::GetActualDataLength() { return m_lActual; }

HRESULT CMediaSample::SetActualDataLength(LONG lActual)
{
    // Zero and the full buffer size are both accepted.
    if (lActual > m_cbBuffer || lActual < 0)
        return VFW_E_BUFFER_OVERFLOW;
    m_lActual = lActual;
    return S_OK;
}

// S_FALSE with a null pointer means that the type has not changed. Otherwise the caller gets its
// own copy and must free it with DeleteMediaType.
HRESULT CMediaSample::GetMediaType(AM_MEDIA_TYPE** ppMediaType)
{
    CheckPointer(ppMediaType, E_POINTER);
    if (!(m_dwFlags & Sample_TypeChanged) || !m_pMediaType) {
        *ppMediaType = nullptr;
        return S_FALSE;
    }
    *ppMediaType = CreateMediaType(m_pMediaType);
    return *ppMediaType ? S_OK : E_OUTOFMEMORY;
}

HRESULT CMediaSample::SetMediaType(AM_MEDIA_TYPE* pMediaType)
{
    // Setting the type the sample already holds must stop here, because the delete below would
    // free the source before it is copied.
    if (pMediaType && pMediaType == m_pMediaType)
        return S_OK;
    if (m_pMediaType) {
        DeleteMediaType(m_pMediaType);
        m_pMediaType = nullptr;
    }
    if (!pMediaType) {
        m_dwFlags &= ~Sample_TypeChanged;
        return S_OK;
    }
    m_pMediaType = CreateMediaType(pMediaType);
    if (!m_pMediaType) {
        // The old type is already gone, so the flag is cleared too and the sample reports no type
        // change after a failed copy.
        m_dwFlags &= ~Sample_TypeChanged;
        return E_OUTOFMEMORY;
    }
    m_dwFlags |= Sample_TypeChanged;
    return S_OK;
}

HRESULT CMediaSample::IsDiscontinuity() { return (m_dwFlags & Sample_Discontinuity) ? S_OK : S_FALSE; }

HRESULT CMediaSample::SetDiscontinuity(BOOL bDiscont)
{
    if (bDiscont)
        m_dwFlags |= Sample_Discontinuity;
    else
        m_dwFlags &= ~Sample_Discontinuity;
    return S_OK;
}

HRESULT CMediaSample::GetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd)
{
    if (!(m_dwFlags & Sample_MediaTimeValid))
        return VFW_E_MEDIA_TIME_NOT_SET;
    if (pTimeStart)
        *pTimeStart = m_MediaStart;
    // m_MediaEnd holds the distance from the start, not an absolute end. A pair of 100 and 140 is
    // stored as 100 and 40, and added up again here.
    if (pTimeEnd)
        *pTimeEnd = m_MediaStart + m_MediaEnd;
    return S_OK;
}

HRESULT CMediaSample::SetMediaTime(LONGLONG* pTimeStart, LONGLONG* pTimeEnd)
{
    if (!pTimeStart) {
        m_dwFlags &= ~Sample_MediaTimeValid;
        return S_OK;
    }
    // Unlike SetTime, a start without an end is refused.
    CheckPointer(pTimeEnd, E_POINTER);
    // Any pair is kept: some sources carry two unrelated values here (a byte position and a PTS).
    m_MediaStart = *pTimeStart;
    m_MediaEnd = static_cast<LONG>(*pTimeEnd - *pTimeStart);
    m_dwFlags |= Sample_MediaTimeValid;
    return S_OK;
}

// Fills a local structure and copies out only as many bytes as the caller has room for, with
// cbData saying how many. The pMediaType and pbBuffer fields are the sample's own pointers, not
// copies, so the caller must not free them.
HRESULT CMediaSample::GetProperties(DWORD cbProperties, BYTE* pbProperties)
{
    if (cbProperties == 0)
        return S_OK;
    CheckPointer(pbProperties, E_POINTER);
    AM_SAMPLE2_PROPERTIES props;
    props.cbData = cbProperties < sizeof(props) ? cbProperties : static_cast<DWORD>(sizeof(props));
    // The media time flag is internal and has no place in the public flags. SetProperties keeps it
    // out of the caller's reach in the same way.
    props.dwSampleFlags = m_dwFlags & ~Sample_MediaTimeValid;
    props.dwTypeSpecificFlags = m_dwTypeSpecificFlags;
    props.pbBuffer = m_pBuffer;
    props.cbBuffer = m_cbBuffer;
    props.lActual = m_lActual;
    props.tStart = m_Start;
    props.tStop = (m_dwFlags & Sample_StopValid) ? m_End : m_Start + 1;
    props.dwStreamId = m_dwStreamId;
    props.pMediaType = (m_dwFlags & Sample_TypeChanged) ? m_pMediaType : nullptr;
    std::memcpy(pbProperties, &props, props.cbData);
    return S_OK;
}

HRESULT CMediaSample::SetAttachment(IUnknown* object)
{
    // The new object is referenced before the old one is released, so attaching the same object
    // again cannot destroy it in between.
    if (object)
        object->AddRef();
    IUnknown* old = std::exchange(m_pAttachment, object);
    if (old)
        old->Release();
    return S_OK;
}

HRESULT CMediaSample::GetAttachment(IUnknown** object)
{
    CheckPointer(object, E_POINTER);
    *object = m_pAttachment;
    if (!m_pAttachment)
        return S_FALSE;
    // The caller receives its own reference and must release it.
    m_pAttachment->AddRef();
    return S_OK;
}

// Applies the leading part of the structure that cbData covers. The range and match checks come
// before the first write, so a rejected argument leaves the sample unchanged. The buffer pointer
// and size can only be confirmed here, and changing them takes SetPointer.
HRESULT CMediaSample::SetProperties(DWORD cbProperties, const BYTE* pbProperties)
{
    if (cbProperties == 0)
        return S_OK;
    CheckPointer(pbProperties, E_POINTER);
    // Zeroed first, because a short input fills only the front of the structure.
    AM_SAMPLE2_PROPERTIES props{};
    std::memcpy(&props, pbProperties, cbProperties < sizeof(props) ? cbProperties : sizeof(props));
    if (props.cbData > sizeof(props) || props.cbData > cbProperties)
        return E_INVALIDARG;
    // Only the fields the caller's size covers change.
    auto covers = [&](size_t end) { return props.cbData >= end; };
    // A field counts as given only if cbData reaches its last byte. A cbData of 16 covers the
    // flags and lActual, but not tStart, which begins at offset 16.
    const bool typeCovered = covers(offsetof(AM_SAMPLE2_PROPERTIES, pMediaType) + sizeof(void*));
    if (covers(offsetof(AM_SAMPLE2_PROPERTIES, dwSampleFlags) + sizeof(DWORD)) &&
        (props.dwSampleFlags & ~Sample_ValidFlags))
        return E_INVALIDARG;
    if (covers(offsetof(AM_SAMPLE2_PROPERTIES, pbBuffer) + sizeof(void*)) && props.pbBuffer != m_pBuffer)
        return E_INVALIDARG;
    if (covers(offsetof(AM_SAMPLE2_PROPERTIES, cbBuffer) + sizeof(LONG)) && props.cbBuffer != m_cbBuffer)
        return E_INVALIDARG;
    if (covers(offsetof(AM_SAMPLE2_PROPERTIES, lActual) + sizeof(LONG)) && (props.lActual > m_cbBuffer || props.lActual < 0))
        return VFW_E_BUFFER_OVERFLOW;
    if (covers(offsetof(AM_SAMPLE2_PROPERTIES, dwTypeSpecificFlags) + sizeof(DWORD)))
        m_dwTypeSpecificFlags = props.dwTypeSpecificFlags;
    if (covers(offsetof(AM_SAMPLE2_PROPERTIES, dwSampleFlags) + sizeof(DWORD))) {
        // Bits in keep are taken from the current flags and the others from the caller. The media
        // time flag is not the caller's to set, so it survives.
        DWORD keep = Sample_MediaTimeValid;
        if (typeCovered) {
            HRESULT hr = SetMediaType((props.dwSampleFlags & AM_SAMPLE_TYPECHANGED) ? props.pMediaType : nullptr);
            if (FAILED(hr))
                return hr;
        } else {
            // The type is not among the fields given: it stays as it is.
            keep |= Sample_TypeChanged;
        }
        m_dwFlags = (m_dwFlags & keep) | (props.dwSampleFlags & ~keep);
    }
    if (covers(offsetof(AM_SAMPLE2_PROPERTIES, lActual) + sizeof(LONG)))
        m_lActual = props.lActual;
    if (covers(offsetof(AM_SAMPLE2_PROPERTIES, tStart) + sizeof(REFERENCE_TIME)))
        m_Start = props.tStart;
    if (covers(offsetof(AM_SAMPLE2_PROPERTIES, tStop) + sizeof(REFERENCE_TIME)))
        m_End = props.tStop;
    if (covers(offsetof(AM_SAMPLE2_PROPERTIES, dwStreamId) + sizeof(DWORD)))
        m_dwStreamId = props.dwStreamId;
    return S_OK;
}

// Walks the links rather than the samples, so removing the head needs no special case. A sample
// that is not on the list changes nothing.
void CSampleList::Remove(CMediaSample* pSample)
{
    CMediaSample** pp = &m_List;
    while (*pp) {
        if (*pp == pSample) {
            *pp = pSample->m_pNext;
            pSample->m_pNext = nullptr;
            --m_nOnList;
            return;
        }
        pp = &(*pp)->m_pNext;
    }
}

// ---------------------------------------------------------------------------------------------
// CBaseAllocator

CBaseAllocator::CBaseAllocator(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr, BOOL, BOOL) : CUnknown(pName, pUnk, phr) {}

CBaseAllocator::~CBaseAllocator() = default;

HRESULT CBaseAllocator::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    if (riid == IID_IMemAllocator)
        return GetInterface(static_cast<IMemAllocator*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CBaseAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual)
{
    CheckPointer(pRequest, E_POINTER);
    CheckPointer(pActual, E_POINTER);
    CAutoLock lock(&m_cSLock);
    // Callers see zeros rather than stale values if the request is refused below.
    std::memset(pActual, 0, sizeof(*pActual));
    if (m_bCommitted)
        return VFW_E_ALREADY_COMMITTED;
    // Fewer free samples than allocated ones means that some are still in use with the old sizes.
    if (m_lAllocated != m_lFree.GetCount())
        return VFW_E_BUFFERS_OUTSTANDING;
    pActual->cbBuffer = m_lSize = pRequest->cbBuffer;
    pActual->cBuffers = m_lCount = pRequest->cBuffers;
    pActual->cbAlign = m_lAlignment = pRequest->cbAlign;
    pActual->cbPrefix = m_lPrefix = pRequest->cbPrefix;
    // Tells the next Alloc that the existing pool no longer fits the settings.
    m_bChanged = TRUE;
    return S_OK;
}

HRESULT CBaseAllocator::GetProperties(ALLOCATOR_PROPERTIES* pActual)
{
    CheckPointer(pActual, E_POINTER);
    CAutoLock lock(&m_cSLock);
    pActual->cbBuffer = m_lSize;
    pActual->cBuffers = m_lCount;
    pActual->cbAlign = m_lAlignment;
    pActual->cbPrefix = m_lPrefix;
    return S_OK;
}

// Calling it again while committed does nothing and takes no second reference, which matches the
// single Release in Decommit.
HRESULT CBaseAllocator::Commit()
{
    CAutoLock lock(&m_cSLock);
    if (m_bCommitted)
        return S_OK;
    // Committing again while samples are still out cancels the pending Free, so their return just
    // refills the list.
    m_bDecommitInProgress = FALSE;
    HRESULT hr = Alloc();
    if (FAILED(hr))
        return hr;
    m_bCommitted = TRUE;
    // The allocator stays alive while committed.
    AddRef();
    return S_OK;
}

// Stops new handouts at once. If samples are still out, Free is put off until ReleaseBuffer sees
// the last one return.
HRESULT CBaseAllocator::Decommit()
{
    bool release = false;
    {
        CAutoLock lock(&m_cSLock);
        if (!m_bCommitted)
            return S_OK;
        m_bCommitted = FALSE;
        if (m_lFree.GetCount() < m_lAllocated)
            m_bDecommitInProgress = TRUE;
        else
            Free();
        release = true;
    }
    NotifySample();  // wakes waiters in GetBuffer so that they fail
    // Done outside the lock scope, because this may drop the last reference and destroy the object
    // that holds m_cSLock.
    if (release)
        Release();
    return S_OK;
}

void CBaseAllocator::NotifySample()
{
    {
        std::lock_guard<std::mutex> guard(m_waitMutex);
        // Changing the counter under the mutex lets waiters tell a real wake-up from a spurious
        // one.
        ++m_waitGeneration;
    }
    m_waitCond.notify_all();
}

// Returns a sample with one reference, or waits for one unless AM_GBF_NOWAIT is set. After each
// wake-up the state is checked again from the top, since another thread may have taken the sample
// or Decommit may have run.
HRESULT CBaseAllocator::GetBuffer(IMediaSample** ppBuffer, REFERENCE_TIME* pStartTime, REFERENCE_TIME* pEndTime,
                                  DWORD dwFlags)
{
    CheckPointer(ppBuffer, E_POINTER);
    *ppBuffer = nullptr;
    CMediaSample* pSample = nullptr;
    for (;;) {
        LONG generation;
        {
            CAutoLock lock(&m_cSLock);
            if (!m_bCommitted)
                return VFW_E_NOT_COMMITTED;
            pSample = m_lFree.RemoveHead();
            if (pSample)
                break;
            if (dwFlags & AM_GBF_NOWAIT)
                return VFW_E_TIMEOUT;
            std::lock_guard<std::mutex> guard(m_waitMutex);
            // The generation is read while m_cSLock is still held. A sample can only be returned
            // after that lock is released, so its notification changes the counter and the wait
            // below ends even if the notification comes before the wait begins.
            generation = m_waitGeneration;
            ++m_lWaiting;
        }
        {
            std::unique_lock<std::mutex> guard(m_waitMutex);
            m_waitCond.wait(guard, [&] { return m_waitGeneration != generation; });
        }
        CAutoLock lock(&m_cSLock);
        --m_lWaiting;
    }
    // Balanced by the Release in ReleaseBuffer.
    AddRef();
    // The sample is off the free list and has no other owner, so its fields can be set without the
    // lock.
    pSample->m_cRef = 1;
    pSample->m_lActual = pSample->m_cbBuffer;
    if (pStartTime)
        pSample->SetTime(pStartTime, pEndTime);
    *ppBuffer = pSample;
    return S_OK;
}

// Reached from CMediaSample::Release when the count falls to zero.
HRESULT CBaseAllocator::ReleaseBuffer(IMediaSample* pSample)
{
    CheckPointer(pSample, E_POINTER);
    {
        CAutoLock lock(&m_cSLock);
        m_lFree.Add(static_cast<CMediaSample*>(pSample));
        if (m_bDecommitInProgress && m_lFree.GetCount() == m_lAllocated) {
            Free();
            m_bDecommitInProgress = FALSE;
        }
    }
    NotifySample();
    // Must stay last, because it can destroy the allocator and, with it, the sample just returned.
    Release();
    return S_OK;
}

// Validates the settings for derived classes. S_FALSE is a success code meaning that nothing
// changed since the last allocation, so an existing pool can be reused.
HRESULT CBaseAllocator::Alloc()
{
    if (m_lCount <= 0 || m_lSize <= 0)
        return VFW_E_SIZENOTSET;
    return m_bChanged ? S_OK : S_FALSE;
}

// ---------------------------------------------------------------------------------------------
// CMemAllocator

CMemAllocator::CMemAllocator(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr) : CBaseAllocator(pName, pUnk, phr, TRUE, TRUE)
{
}

CMemAllocator::~CMemAllocator()
{
    Decommit();
    ReallyFree();
}

CUnknown* CMemAllocator::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr)
{
    return KobuNewUnknown<CMemAllocator>(phr, "CMemAllocator", pUnk, phr);
}

// Replaces the base version and may grant a larger buffer than requested, so callers must read
// pActual.
HRESULT CMemAllocator::SetProperties(ALLOCATOR_PROPERTIES* pRequest, ALLOCATOR_PROPERTIES* pActual)
{
    CheckPointer(pRequest, E_POINTER);
    CheckPointer(pActual, E_POINTER);
    CAutoLock lock(&m_cSLock);
    std::memset(pActual, 0, sizeof(*pActual));
    // The alignment must be a power of two.
    if (pRequest->cbAlign == 0 || (pRequest->cbAlign & (pRequest->cbAlign - 1)) != 0)
        return VFW_E_BADALIGN;
    if (m_bCommitted)
        return VFW_E_ALREADY_COMMITTED;
    if (m_lAllocated != m_lFree.GetCount())
        return VFW_E_BUFFERS_OUTSTANDING;
    if (pRequest->cbBuffer < 0 || pRequest->cBuffers < 0 || pRequest->cbPrefix < 0)
        return E_INVALIDARG;
    // Each buffer with its prefix starts on the alignment.
    LONGLONG size = static_cast<LONGLONG>(pRequest->cbBuffer) + pRequest->cbPrefix;
    // Rounds prefix plus buffer up together and gives the gain to the buffer. With cbBuffer 1000,
    // cbPrefix 4 and cbAlign 16, 1004 becomes 1008 and the buffer grows to 1004.
    LONGLONG remainder = size % pRequest->cbAlign;
    if (remainder != 0)
        size += pRequest->cbAlign - remainder;
    // The sum is kept in 64 bits so that a result too large for a LONG is caught before the cast.
    if (size - pRequest->cbPrefix > 0x7FFFFFFF)
        return E_OUTOFMEMORY;
    pActual->cbBuffer = m_lSize = static_cast<LONG>(size - pRequest->cbPrefix);
    pActual->cBuffers = m_lCount = pRequest->cBuffers;
    pActual->cbAlign = m_lAlignment = pRequest->cbAlign;
    pActual->cbPrefix = m_lPrefix = pRequest->cbPrefix;
    m_bChanged = TRUE;
    return S_OK;
}

// Carves one block into equal slices and creates a sample for each. Commit already holds m_cSLock
// when it calls this, so the lock must be recursive.
HRESULT CMemAllocator::Alloc()
{
    CAutoLock lock(&m_cSLock);
    HRESULT hr = CBaseAllocator::Alloc();
    if (FAILED(hr))
        return hr;
    if (hr == S_FALSE && m_pBuffer)
        return S_OK;
    // No sample is out at this point, since SetProperties refuses to change the settings until all
    // of them are back.
    if (m_pBuffer)
        ReallyFree();
    LONGLONG stride = static_cast<LONGLONG>(m_lSize) + m_lPrefix;
    LONGLONG total = stride * m_lCount;
    // Caps the whole pool at 2^40 bytes.
    if (total <= 0 || total > (1LL << 40))
        return E_OUTOFMEMORY;
    // Aligned to the buffer alignment (at least 16, which suits every sample format).
    size_t align = m_lAlignment > 16 ? static_cast<size_t>(m_lAlignment) : 16;
    // std::aligned_alloc needs a size that is a multiple of the alignment. Three buffers of 100
    // bytes make 300, which becomes 304 at an alignment of 16.
    size_t bytes = static_cast<size_t>((total + align - 1) / align * align);
    m_pBuffer = static_cast<LPBYTE>(std::aligned_alloc(align, bytes));
    if (!m_pBuffer)
        return E_OUTOFMEMORY;
    LPBYTE pNext = m_pBuffer;
    for (LONG i = 0; i < m_lCount; ++i, pNext += stride) {
        // The sample points past its prefix. With a prefix of 4 and a stride of 1008, the data
        // pointers lie at offsets 4, 1012 and 2020.
        auto* pSample = new (std::nothrow) CMediaSample("Default memory media sample", this, &hr, pNext + m_lPrefix, m_lSize);
        if (!pSample)
            return E_OUTOFMEMORY;
        m_lFree.Add(pSample);
        ++m_lAllocated;
    }
    // Cleared only once the whole pool exists, so a commit after a partial failure frees the
    // remains and builds it anew.
    m_bChanged = FALSE;
    return S_OK;
}

void CMemAllocator::Free()
{
    // The memory is kept until the allocator is destroyed or reallocated.
}

// Deletes only samples on the free list, so all of them must have been returned before this runs.
void CMemAllocator::ReallyFree()
{
    while (CMediaSample* pSample = m_lFree.RemoveHead())
        delete pSample;
    m_lAllocated = 0;
    std::free(m_pBuffer);
    m_pBuffer = nullptr;
}

HRESULT CreateMemoryAllocator(IMemAllocator** ppAllocator)
{
    CheckPointer(ppAllocator, E_POINTER);
    HRESULT hr = S_OK;
    CUnknown* p = CMemAllocator::CreateInstance(nullptr, &hr);
    if (!p)
        return E_OUTOFMEMORY;
    hr = p->NonDelegatingQueryInterface(IID_IMemAllocator, reinterpret_cast<void**>(ppAllocator));
    // No reference was handed out, so the object is deleted directly.
    if (FAILED(hr))
        delete p;
    return hr;
}

// Fails if the allocator grants buffers smaller than minBuffer. In that case pActual is still
// filled in, but not when SetProperties itself fails.
HRESULT KobuSetAllocatorProperties(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest, LONG minBuffer,
                                   ALLOCATOR_PROPERTIES* pActual)
{
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = pAlloc->SetProperties(pRequest, &actual);
    if (FAILED(hr))
        return hr;
    if (pActual)
        *pActual = actual;
    return actual.cbBuffer < minBuffer ? E_FAIL : S_OK;
}

// Accepts more than was requested but not less, in either count or size. An alignment of zero or
// below is changed to 1 in the caller's own structure.
HRESULT KobuSetAllocatorPropertiesAsAsked(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pRequest)
{
    if (pRequest->cbAlign <= 0)
        pRequest->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = pAlloc->SetProperties(pRequest, &actual);
    if (FAILED(hr))
        return hr;
    return actual.cBuffers < pRequest->cBuffers || actual.cbBuffer < pRequest->cbBuffer ? E_FAIL : S_OK;
}

// Raises the request to at least count and size, working on a copy so that the caller's structure
// stays unchanged. Only size is enforced on the result: a request of 4096 with a size of 1000 asks
// for 4096 but accepts 1000, and a lower buffer count is not treated as an error.
HRESULT KobuRequestBuffers(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES request, LONG count, LONG size,
                           ALLOCATOR_PROPERTIES* pActual)
{
    request.cBuffers = std::max(request.cBuffers, count);
    request.cbBuffer = std::max(request.cbBuffer, size);
    if (request.cbAlign < 1)
        request.cbAlign = 1;
    return KobuSetAllocatorProperties(pAlloc, &request, size, pActual);
}
