/*
 * A push source delivers samples from one worker thread per output pin, and a seeking helper
 * answers position calls for such a pin. Each stream adds itself to its filter's pin array when
 * built and takes itself out when destroyed, so the filter owns the array while the pins maintain
 * it. Active creates the thread and sends it the init and pause commands; the thread then repeats
 * GetDeliveryBuffer, FillBuffer and Deliver until a request arrives or the stream ends. Inactive
 * decommits the allocator before it sends stop and exit. The seeking class keeps start, stop and
 * rate under a caller-supplied lock and reports changes through hooks.
 */
#include "dshow/base/Source.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

// ---------------------------------------------------------------------------------------------
// CSource

CSource::CSource(LPCTSTR pName, LPUNKNOWN lpunk, CLSID clsid, HRESULT*) : CSource(pName, lpunk, clsid) {}

// The base receives the address of a lock that is constructed after it, because members are built
// after base classes.
CSource::CSource(LPCTSTR pName, LPUNKNOWN lpunk, CLSID clsid) : CBaseFilter(pName, lpunk, &m_cStateLock, clsid) {}

CSource::~CSource()
{
    // The pins remove themselves from the list as they are deleted.
    while (m_iPins > 0)
        delete m_paStreams[m_iPins - 1];
    delete[] m_paStreams;
}

// Grows the array by one through a full copy, so the stream gets the next index: with two pins,
// three slots are allocated and the new pin lands at index 2. The old array is freed after the
// copy, and a failed allocation leaves the list as it was.
HRESULT CSource::AddPin(CSourceStream* pStream)
{
    CAutoLock lock(&m_cStateLock);
    auto** paStreams = new (std::nothrow) CSourceStream*[m_iPins + 1];
    if (!paStreams)
        return E_OUTOFMEMORY;
    for (int i = 0; i < m_iPins; ++i)
        paStreams[i] = m_paStreams[i];
    paStreams[m_iPins] = pStream;
    delete[] m_paStreams;
    m_paStreams = paStreams;
    ++m_iPins;
    IncrementPinVersion();
    return S_OK;
}

// Closes the gap without reallocating: taking B out of A, B, C leaves A, C and a count of 2. Later
// pins move down one place, so their numeric ids change too. A stream that is not in the list
// gives S_FALSE and changes nothing.
HRESULT CSource::RemovePin(CSourceStream* pStream)
{
    for (int i = 0; i < m_iPins; ++i) {
        if (m_paStreams[i] == pStream) {
            for (int j = i + 1; j < m_iPins; ++j)
                m_paStreams[j - 1] = m_paStreams[j];
            --m_iPins;
            IncrementPinVersion();
            return S_OK;
        }
    }
    return S_FALSE;
}

int CSource::GetPinCount()
{
    CAutoLock lock(&m_cStateLock);
    return m_iPins;
}

CBasePin* CSource::GetPin(int n)
{
    CAutoLock lock(&m_cStateLock);
    if (n >= 0 && n < m_iPins)
        return m_paStreams[n];
    return nullptr;
}

HRESULT CSource::FindPin(LPCSTR Id, IPin** ppPin)
{
    CheckPointer(ppPin, E_POINTER);
    CheckPointer(Id, E_POINTER);
    // Ids are the pins' numbers, 1 up, or their names.
    char* end = nullptr;
    long n = std::strtol(Id, &end, 10);
    // "2" yields the pin at index 1. Text with trailing characters such as "2x", or a number
    // outside the range, falls through to the base lookup. The reference added below belongs to
    // the caller.
    if (end && *end == '\0' && n >= 1 && n <= m_iPins) {
        *ppPin = GetPin(static_cast<int>(n - 1));
        (*ppPin)->AddRef();
        return S_OK;
    }
    return CBaseFilter::FindPin(Id, ppPin);
}

int CSource::FindPinNumber(IPin* iPin)
{
    // The cast moves the pointer to the stream's IPin base. A stream has several bases, so its own
    // address need not equal the interface pointer being compared.
    for (int i = 0; i < m_iPins; ++i)
        if (static_cast<IPin*>(m_paStreams[i]) == iPin)
            return i;
    return -1;
}

// ---------------------------------------------------------------------------------------------
// CSourceStream

CSourceStream::CSourceStream(LPCTSTR pObjectName, HRESULT* phr, CSource* ps, LPCSTR pPinName)
    : CAMThread(phr), CBaseOutputPin(pObjectName, ps, ps->pStateLock(), phr, pPinName), m_pFilter(ps)
{
    // Writes the result on failure alone, so an error already stored by the base constructors is
    // not replaced by success.
    HRESULT hr = m_pFilter->AddPin(this);
    if (FAILED(hr) && phr)
        *phr = hr;
}

CSourceStream::~CSourceStream()
{
    // A thread still running here would call into a destroyed object.
    if (ThreadExists()) {
        Stop();
        Exit();
        Close();
    }
    m_pFilter->RemovePin(this);
}

// Starts delivery under the filter's state lock. S_FALSE means the filter was already active, and
// an unconnected pin succeeds without a thread because it has nowhere to deliver.
HRESULT CSourceStream::Active()
{
    CAutoLock lock(m_pFilter->pStateLock());
    if (m_pFilter->IsActive())
        return S_FALSE;
    if (!IsConnected())
        return S_OK;
    HRESULT hr = CBaseOutputPin::Active();
    if (FAILED(hr))
        return hr;
    if (ThreadExists())
        return E_UNEXPECTED;
    if (!Create())
        return E_FAIL;
    // Init blocks until the thread has run OnThreadCreate, so a setup failure there comes back as
    // the result of this call. Pause is answered before the first buffer is requested, so
    // activation does not wait for a sample.
    hr = Init();
    if (FAILED(hr))
        return hr;
    return Pause();
}

HRESULT CSourceStream::Inactive()
{
    CAutoLock lock(m_pFilter->pStateLock());
    if (!IsConnected())
        return S_OK;
    // Decommitting first frees a thread that waits for a buffer.
    HRESULT hr = CBaseOutputPin::Inactive();
    if (FAILED(hr))
        return hr;
    if (ThreadExists()) {
        hr = Stop();
        // E_FAIL from Stop is tolerated so that Exit and Close still take place; another failure
        // returns with the thread object left as it is.
        if (FAILED(hr) && hr != E_FAIL)
            return hr;
        hr = Exit();
        Close();
    }
    return S_OK;
}

// Serves one request at a time, and each request must be answered because the sender blocks in
// CallWorker until the reply. Anything before CMD_INIT is refused with E_UNEXPECTED and the wait
// goes on.
DWORD CSourceStream::ThreadProc()
{
    Command com;
    do {
        com = GetRequest();
        if (com != CMD_INIT)
            Reply(static_cast<DWORD>(E_UNEXPECTED));
    } while (com != CMD_INIT);

    HRESULT hr = OnThreadCreate();
    if (FAILED(hr)) {
        OnThreadDestroy();
        Reply(static_cast<DWORD>(hr));
        return 1;
    }
    Reply(S_OK);

    do {
        com = GetRequest();
        switch (com) {
        case CMD_EXIT:
            Reply(S_OK);
            break;
        case CMD_RUN:
        case CMD_PAUSE:
            // The reply comes before the loop, otherwise the sender would stay blocked for as long
            // as the pin delivers. When the loop ends by itself, the thread returns to GetRequest,
            // and another run or pause starts delivery again.
            Reply(S_OK);
            DoBufferProcessingLoop();
            break;
        case CMD_STOP:
            Reply(S_OK);
            break;
        default:
            Reply(static_cast<DWORD>(E_NOTIMPL));
            break;
        }
    } while (com != CMD_EXIT);

    OnThreadDestroy();
    return 0;
}

HRESULT CSourceStream::DoBufferProcessingLoop()
{
    Command com;
    OnThreadStartPlay();
    do {
        // CheckRequest looks for a request without waiting, once per sample, so a command takes
        // effect between samples. Run and pause are answered and filling continues, without a
        // second OnThreadStartPlay.
        while (!CheckRequest(&com)) {
            IMediaSample* pSample = nullptr;
            HRESULT hr = GetDeliveryBuffer(&pSample, nullptr, nullptr, 0);
            if (FAILED(hr)) {
                // Decommitted while stopping: wait for the request.
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
                continue;
            }
            hr = FillBuffer(pSample);
            if (hr == S_OK) {
                hr = Deliver(pSample);
                pSample->Release();
                // Downstream refused (flushing, stopped or failed): deliver nothing more until
                // the next request.
                if (hr != S_OK)
                    return S_OK;
            } else if (hr == S_FALSE) {
                pSample->Release();
                DeliverEndOfStream();
                return S_OK;
            } else {
                pSample->Release();
                // The failure first: the end of stream makes the renderers report completion.
                m_pFilter->NotifyEvent(EC_ERRORABORT, hr, 0);
                DeliverEndOfStream();
                return hr;
            }
        }
        if (com == CMD_RUN || com == CMD_PAUSE)
            Reply(S_OK);
        else if (com != CMD_STOP)
            Reply(static_cast<DWORD>(E_UNEXPECTED));
    } while (com != CMD_STOP);
    // The stop request is still pending: ThreadProc answers it.
    return S_FALSE;
}

// Accepts a type equal to the one given by the single-argument GetMediaType. A pin that lists
// several types must override this as well, since the list form is not consulted here.
HRESULT CSourceStream::CheckMediaType(const CMediaType* pMediaType)
{
    CAutoLock lock(m_pFilter->pStateLock());
    CMediaType mt;
    GetMediaType(&mt);
    return mt == *pMediaType ? S_OK : E_FAIL;
}

HRESULT CSourceStream::GetMediaType(int iPosition, CMediaType* pMediaType)
{
    CAutoLock lock(m_pFilter->pStateLock());
    if (iPosition < 0)
        return E_INVALIDARG;
    // Position 0 is the single type and 1 or more ends the list. VFW_S_NO_MORE_ITEMS is a success
    // code, so a caller must compare for it and not rely on FAILED.
    if (iPosition > 0)
        return VFW_S_NO_MORE_ITEMS;
    return GetMediaType(pMediaType);
}

// Fails by default: a derived pin overrides either this form or the list form to offer a type.
HRESULT CSourceStream::GetMediaType(CMediaType*) { return E_UNEXPECTED; }

HRESULT CSourceStream::QueryId(LPSTR* Id)
{
    CheckPointer(Id, E_POINTER);
    // Ids count from 1, matching FindPin: index 0 becomes "1". A pin missing from the list gives
    // -1 and so 0, which is reported as not found.
    int i = 1 + m_pFilter->FindPinNumber(this);
    if (i < 1)
        return VFW_E_NOT_FOUND;
    char buf[16];
    std::snprintf(buf, sizeof(buf), "%d", i);
    return AMGetTaskMemString(buf, Id);
}

// ---------------------------------------------------------------------------------------------
// CSourceSeeking

CSourceSeeking::CSourceSeeking(LPCTSTR, LPUNKNOWN, HRESULT*, CCritSec* pLock)
    : m_rtDuration(static_cast<REFERENCE_TIME>(0)),
      m_rtStart(static_cast<REFERENCE_TIME>(0)),
      m_rtStop(static_cast<REFERENCE_TIME>(0)),
      m_dwSeekingCaps(AM_SEEKING_CanSeekForwards | AM_SEEKING_CanSeekBackwards | AM_SEEKING_CanSeekAbsolute |
                      AM_SEEKING_CanGetStopPos | AM_SEEKING_CanGetDuration),
      m_pLock(pLock)
{
}

// Answers for IMediaSeeking alone; the pin that mixes this class in must handle other interfaces
// itself.
HRESULT CSourceSeeking::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IMediaSeeking)
        return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

HRESULT CSourceSeeking::IsFormatSupported(const GUID* pFormat)
{
    CheckPointer(pFormat, E_POINTER);
    return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT CSourceSeeking::QueryPreferredFormat(GUID* pFormat)
{
    CheckPointer(pFormat, E_POINTER);
    *pFormat = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

HRESULT CSourceSeeking::SetTimeFormat(const GUID* pFormat)
{
    CheckPointer(pFormat, E_POINTER);
    return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : E_INVALIDARG;
}

HRESULT CSourceSeeking::IsUsingTimeFormat(const GUID* pFormat)
{
    CheckPointer(pFormat, E_POINTER);
    return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT CSourceSeeking::GetTimeFormat(GUID* pFormat)
{
    CheckPointer(pFormat, E_POINTER);
    *pFormat = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

HRESULT CSourceSeeking::GetDuration(LONGLONG* pDuration)
{
    CheckPointer(pDuration, E_POINTER);
    CAutoLock lock(m_pLock);
    *pDuration = m_rtDuration;
    return S_OK;
}

HRESULT CSourceSeeking::GetStopPosition(LONGLONG* pStop)
{
    CheckPointer(pStop, E_POINTER);
    CAutoLock lock(m_pLock);
    *pStop = m_rtStop;
    return S_OK;
}

// Matches the capability bits set in the constructor, which do not include reading the current
// position.
HRESULT CSourceSeeking::GetCurrentPosition(LONGLONG*) { return E_NOTIMPL; }

HRESULT CSourceSeeking::GetCapabilities(DWORD* pCapabilities)
{
    CheckPointer(pCapabilities, E_POINTER);
    *pCapabilities = m_dwSeekingCaps;
    return S_OK;
}

HRESULT CSourceSeeking::CheckCapabilities(DWORD* pCapabilities)
{
    CheckPointer(pCapabilities, E_POINTER);
    DWORD wanted = *pCapabilities;
    // Asking for absolute seeking plus the current position leaves just the absolute bit and
    // returns S_FALSE. With no requested bit supported the result is E_FAIL and the mask becomes
    // 0.
    DWORD have = wanted & m_dwSeekingCaps;
    if (have == wanted)
        return S_OK;
    *pCapabilities = have;
    return have ? S_FALSE : E_FAIL;
}

HRESULT CSourceSeeking::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                          const GUID* pSourceFormat)
{
    CheckPointer(pTarget, E_POINTER);
    // A null format stands for the current one, which here is media time, so a valid conversion is
    // a plain copy.
    bool targetOk = !pTargetFormat || *pTargetFormat == TIME_FORMAT_MEDIA_TIME;
    bool sourceOk = !pSourceFormat || *pSourceFormat == TIME_FORMAT_MEDIA_TIME;
    if (!targetOk || !sourceOk)
        return E_INVALIDARG;
    *pTarget = Source;
    return S_OK;
}

HRESULT CSourceSeeking::SetPositions(LONGLONG* pCurrent, DWORD CurrentFlags, LONGLONG* pStop, DWORD StopFlags)
{
    // The low positioning bits choose how each value is applied, while the other flags are tested
    // separately. Zero bits leave that position alone, and its pointer may then be null. Arguments
    // are checked before the lock, so a refused call alters neither position.
    DWORD stopBits = StopFlags & AM_SEEKING_PositioningBitsMask;
    DWORD startBits = CurrentFlags & AM_SEEKING_PositioningBitsMask;
    if (stopBits)
        CheckPointer(pStop, E_POINTER);
    if (startBits) {
        CheckPointer(pCurrent, E_POINTER);
        if (startBits != AM_SEEKING_AbsolutePositioning && startBits != AM_SEEKING_RelativePositioning)
            return E_INVALIDARG;
    }
    {
        CAutoLock lock(m_pLock);
        if (startBits == AM_SEEKING_AbsolutePositioning)
            m_rtStart = *pCurrent;
        else if (startBits == AM_SEEKING_RelativePositioning)
            m_rtStart += *pCurrent;

        // The start is updated first because an incremental stop is measured from the new start.
        // With start 100 and stop 500, a relative start of 50 and an incremental stop of 200 give
        // 150 and 350.
        if (stopBits == AM_SEEKING_AbsolutePositioning)
            m_rtStop = *pStop;
        else if (stopBits == AM_SEEKING_IncrementalPositioning)
            m_rtStop = m_rtStart + *pStop;
        else if (stopBits == AM_SEEKING_RelativePositioning)
            m_rtStop += *pStop;

        if ((CurrentFlags & AM_SEEKING_ReturnTime) && pCurrent)
            *pCurrent = m_rtStart;
        if ((StopFlags & AM_SEEKING_ReturnTime) && pStop)
            *pStop = m_rtStop;
    }
    HRESULT hr = S_OK;
    // The stop hook runs before the start hook, and a failing ChangeStop keeps ChangeStart from
    // being called.
    if (stopBits)
        hr = ChangeStop();
    if (startBits && SUCCEEDED(hr))
        hr = ChangeStart();
    return hr;
}

HRESULT CSourceSeeking::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop)
{
    CAutoLock lock(m_pLock);
    if (pCurrent)
        *pCurrent = m_rtStart;
    if (pStop)
        *pStop = m_rtStop;
    return S_OK;
}

// The seekable range runs from 0 to the duration, and a null pointer skips that half of the
// answer.
HRESULT CSourceSeeking::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest)
{
    CAutoLock lock(m_pLock);
    if (pEarliest)
        *pEarliest = 0;
    if (pLatest)
        *pLatest = m_rtDuration;
    return S_OK;
}

HRESULT CSourceSeeking::SetRate(double dRate)
{
    {
        CAutoLock lock(m_pLock);
        m_dRateSeeking = dRate;
    }
    // The new rate is stored before the hook runs, so ChangeRate can read it from m_dRateSeeking.
    return ChangeRate();
}

HRESULT CSourceSeeking::GetRate(double* pdRate)
{
    CheckPointer(pdRate, E_POINTER);
    CAutoLock lock(m_pLock);
    *pdRate = m_dRateSeeking;
    return S_OK;
}

HRESULT CSourceSeeking::GetPreroll(LONGLONG* pPreroll)
{
    CheckPointer(pPreroll, E_POINTER);
    *pPreroll = 0;
    return S_OK;
}
