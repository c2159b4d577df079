/*
 * Implements the connection handshake between filter pins, the enumerator that lists a pin's media
 * types, and the transport of samples from an output pin to an input pin. Connect picks candidate
 * types and runs each through AttemptConnection, which calls the peer's ReceiveConnection; the
 * output side then settles a shared allocator in CompleteConnect. After that, Active commits the
 * allocator, Deliver hands samples to the peer's Receive, and end-of-stream, flush and segment
 * calls travel through the connected IPin. The peer, the agreed type and the allocator are shared
 * state, set up during connection and dropped through BreakConnect and the release of m_Connected.
 */
#include "dshow/base/BaseFilter.h"

#include <cstring>

// ---------------------------------------------------------------------------------------------
// CBasePin

CBasePin::CBasePin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCSTR pName,
                   PIN_DIRECTION dir)
    : CUnknown(pObjectName, nullptr, phr), m_pName(pName ? pName : ""), m_dir(dir), m_pLock(pLock), m_pFilter(pFilter)
{
}

CBasePin::~CBasePin()
{
    // The peer is held by a counted reference taken in AttemptConnection or ReceiveConnection, so
    // a pin destroyed while connected still has to give it back.
    if (m_Connected) {
        m_Connected->Release();
        m_Connected = nullptr;
    }
}

HRESULT CBasePin::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IPin)
        return GetInterface(static_cast<IPin*>(this), ppv);
    if (riid == IID_IQualityControl)
        return GetInterface(static_cast<IQualityControl*>(this), ppv);
    // IUnknown is answered through IPin, since the pin has more than one COM base and identity
    // checks need the same pointer for every such query.
    if (riid == IID_IUnknown)
        return GetInterface(static_cast<IPin*>(this), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

// References are counted on the filter, so whoever holds a pin keeps the whole filter alive.
ULONG CBasePin::NonDelegatingAddRef() { return m_pFilter->AddRef(); }

ULONG CBasePin::NonDelegatingRelease() { return m_pFilter->Release(); }

// Active side of the handshake. The lock is held for the whole negotiation, including the calls
// into the peer. A null pmt leaves the choice of type open.
HRESULT CBasePin::Connect(IPin* pReceivePin, const AM_MEDIA_TYPE* pmt)
{
    CheckPointer(pReceivePin, E_POINTER);
    CAutoLock lock(m_pLock);
    if (m_Connected)
        return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped() && !m_bCanReconnectWhenActive)
        return VFW_E_NOT_STOPPED;
    CMediaType mt;
    if (pmt)
        mt = *pmt;
    HRESULT hr = AgreeMediaType(pReceivePin, pmt ? &mt : nullptr);
    if (FAILED(hr)) {
        // A failed attempt must leave nothing behind.
        if (m_Connected) {
            m_Connected->Release();
            m_Connected = nullptr;
        }
        return hr;
    }
    return S_OK;
}

HRESULT CBasePin::AgreeMediaType(IPin* pReceivePin, const CMediaType* pmt)
{
    // A complete type is tried alone, with no enumeration. A null or partial type only narrows the
    // candidates listed below.
    if (pmt && !pmt->IsPartiallySpecified())
        return AttemptConnection(pReceivePin, pmt);

    // This is the answer when both lists yield nothing but plain mismatches. If one list ends in
    // VFW_E_NO_TRANSPORT and the other in E_FAIL, the caller gets VFW_E_NO_TRANSPORT.
    HRESULT hrFailure = VFW_E_NO_ACCEPTABLE_TYPES;
    for (int i = 0; i < 2; ++i) {
        IEnumMediaTypes* pEnum = nullptr;
        HRESULT hr;
        // The flag decides which list goes first. With false (0), pass 0 reads the receiver's
        // types and pass 1 this pin's own; with true (1), pass 0 reads its own and pass 1 the
        // receiver's.
        if (i == static_cast<int>(m_bTryMyTypesFirst))
            hr = pReceivePin->EnumMediaTypes(&pEnum);
        else
            hr = EnumMediaTypes(&pEnum);
        if (SUCCEEDED(hr) && pEnum) {
            hr = TryMediaTypes(pReceivePin, pmt, pEnum);
            pEnum->Release();
            if (SUCCEEDED(hr))
                return S_OK;
            // Keep a failure that says more than "no type fits".
            if (hr != E_FAIL && hr != E_INVALIDARG && hr != VFW_E_TYPE_NOT_ACCEPTED)
                hrFailure = hr;
        }
    }
    return hrFailure;
}

// Walks one enumerator until a candidate connects or the list ends. It returns the connection's
// success code, or the most telling failure seen.
HRESULT CBasePin::TryMediaTypes(IPin* pReceivePin, const CMediaType* pmt, IEnumMediaTypes* pEnum)
{
    HRESULT hr = pEnum->Reset();
    if (FAILED(hr))
        return hr;
    // A success value here means that no candidate has been tried yet; an empty or fully filtered
    // list therefore ends as E_FAIL, which AgreeMediaType ignores.
    HRESULT hrFailure = S_OK;
    for (;;) {
        AM_MEDIA_TYPE* pMediaType = nullptr;
        ULONG fetched = 0;
        hr = pEnum->Next(1, &pMediaType, &fetched);
        if (hr != S_OK || fetched != 1 || !pMediaType) {
            if (pMediaType)
                DeleteMediaType(pMediaType);
            if (SUCCEEDED(hrFailure))
                hrFailure = E_FAIL;
            return hrFailure;
        }
        // The candidate is copied and the enumerator's allocation freed at once, so no later path
        // in the loop has to free it.
        CMediaType candidate(*pMediaType);
        DeleteMediaType(pMediaType);
        if (!pmt || candidate.MatchesPartial(pmt)) {
            hr = AttemptConnection(pReceivePin, &candidate);
            if (SUCCEEDED(hr))
                return hr;
            // The first failure is kept whatever it is; a later one replaces it only if it is not
            // a plain refusal. VFW_E_NO_TRANSPORT followed by VFW_E_TYPE_NOT_ACCEPTED thus stays
            // VFW_E_NO_TRANSPORT.
            if (SUCCEEDED(hrFailure) || hr != VFW_E_TYPE_NOT_ACCEPTED)
                hrFailure = hr;
        }
    }
}

// Tries exactly one type. Each failure path goes through BreakConnect, because CheckConnect in a
// derived pin may already have acquired something, as the output pin does with its transport
// interface.
HRESULT CBasePin::AttemptConnection(IPin* pReceivePin, const CMediaType* pmt)
{
    HRESULT hr = CheckConnect(pReceivePin);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    hr = CheckMediaType(pmt);
    if (hr == S_OK) {
        // The peer is recorded before SetMediaType, ReceiveConnection and CompleteConnect, so code
        // reached from them can already ask this pin whom it is connected to.
        m_Connected = pReceivePin;
        m_Connected->AddRef();
        hr = SetMediaType(pmt);
        if (SUCCEEDED(hr)) {
            hr = pReceivePin->ReceiveConnection(static_cast<IPin*>(this), pmt);
            if (SUCCEEDED(hr)) {
                hr = CompleteConnect(pReceivePin);
                if (SUCCEEDED(hr))
                    return hr;
                // The peer has accepted by now and considers itself connected. Without this call,
                // a peer built on this class would answer the next candidate with
                // VFW_E_ALREADY_CONNECTED.
                pReceivePin->Disconnect();
            }
        }
    } else if (SUCCEEDED(hr) || hr == E_FAIL || hr == E_INVALIDARG) {
        // S_FALSE from CheckMediaType is a refusal even though it is a success code. It and the
        // generic errors become one code, which TryMediaTypes treats as an ordinary mismatch; more
        // specific errors pass through unchanged.
        hr = VFW_E_TYPE_NOT_ACCEPTED;
    }
    if (m_Connected) {
        m_Connected->Release();
        m_Connected = nullptr;
    }
    BreakConnect();
    return hr;
}

// Passive side of the handshake, called by the connecting pin with a single proposed type. It
// repeats the checks from its own point of view and does not call back to disconnect the
// connector, which undoes its own half when this fails.
HRESULT CBasePin::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt)
{
    CheckPointer(pConnector, E_POINTER);
    CheckPointer(pmt, E_POINTER);
    CAutoLock lock(m_pLock);
    if (m_Connected)
        return VFW_E_ALREADY_CONNECTED;
    if (!IsStopped() && !m_bCanReconnectWhenActive)
        return VFW_E_NOT_STOPPED;
    HRESULT hr = CheckConnect(pConnector);
    if (FAILED(hr)) {
        BreakConnect();
        return hr;
    }
    CMediaType mt(*pmt);
    hr = CheckMediaType(&mt);
    if (hr != S_OK) {
        BreakConnect();
        // Same mapping as in AttemptConnection, so the connector can tell a refused type from a
        // more specific error.
        return (SUCCEEDED(hr) || hr == E_FAIL || hr == E_INVALIDARG) ? VFW_E_TYPE_NOT_ACCEPTED : hr;
    }
    m_Connected = pConnector;
    m_Connected->AddRef();
    hr = SetMediaType(&mt);
    if (SUCCEEDED(hr)) {
        hr = CompleteConnect(pConnector);
        if (SUCCEEDED(hr))
            return S_OK;
    }
    m_Connected->Release();
    m_Connected = nullptr;
    BreakConnect();
    return hr;
}

HRESULT CBasePin::Disconnect()
{
    CAutoLock lock(m_pLock);
    if (!IsStopped())
        return VFW_E_NOT_STOPPED;
    return DisconnectInternal();
}

// Takes no lock itself; Disconnect already holds it. A pin that is not connected gives S_FALSE,
// which is still a success code, so a repeated disconnect is not an error.
HRESULT CBasePin::DisconnectInternal()
{
    if (!m_Connected)
        return S_FALSE;
    // BreakConnect comes first because it can fail: the output pin returns an error when its
    // allocator does not decommit, and the peer then stays recorded.
    HRESULT hr = BreakConnect();
    if (FAILED(hr))
        return hr;
    m_Connected->Release();
    m_Connected = nullptr;
    return S_OK;
}

HRESULT CBasePin::ConnectedTo(IPin** pPin)
{
    CheckPointer(pPin, E_POINTER);
    IPin* pConnected = m_Connected;
    *pPin = pConnected;
    if (!pConnected)
        return VFW_E_NOT_CONNECTED;
    // The caller receives its own reference and must release it.
    pConnected->AddRef();
    return S_OK;
}

HRESULT CBasePin::ConnectionMediaType(AM_MEDIA_TYPE* pmt)
{
    CheckPointer(pmt, E_POINTER);
    CAutoLock lock(m_pLock);
    if (!m_Connected) {
        // The structure is cleared so that a caller who frees it despite the error finds no stray
        // pointers.
        std::memset(pmt, 0, sizeof(*pmt));
        return VFW_E_NOT_CONNECTED;
    }
    return CopyMediaType(pmt, &m_mt);
}

// The filter pointer handed out is counted, so the caller must release pInfo->pFilter.
HRESULT CBasePin::QueryPinInfo(PIN_INFO* pInfo)
{
    CheckPointer(pInfo, E_POINTER);
    pInfo->pFilter = m_pFilter;
    if (m_pFilter)
        m_pFilter->AddRef();
    // Clearing the array and copying at most MAX_PIN_NAME - 1 characters keeps a terminator in the
    // last place even when the name is cut, since strncpy adds none then.
    std::memset(pInfo->achName, 0, sizeof(pInfo->achName));
    std::strncpy(pInfo->achName, m_pName.c_str(), MAX_PIN_NAME - 1);
    pInfo->dir = m_dir;
    return S_OK;
}

HRESULT CBasePin::QueryDirection(PIN_DIRECTION* pPinDir)
{
    CheckPointer(pPinDir, E_POINTER);
    *pPinDir = m_dir;
    return S_OK;
}

HRESULT CBasePin::QueryId(LPSTR* Id) { return AMGetTaskMemString(m_pName.c_str(), Id); }

HRESULT CBasePin::QueryAccept(const AM_MEDIA_TYPE* pmt)
{
    CheckPointer(pmt, E_POINTER);
    CMediaType mt(*pmt);
    HRESULT hr = CheckMediaType(&mt);
    // The question is yes or no, so errors from CheckMediaType are folded into S_FALSE.
    return (FAILED(hr) || hr == S_FALSE) ? S_FALSE : S_OK;
}

HRESULT CBasePin::EnumMediaTypes(IEnumMediaTypes** ppEnum)
{
    CheckPointer(ppEnum, E_POINTER);
    *ppEnum = new (std::nothrow) CEnumMediaTypes(this, nullptr);
    return *ppEnum ? S_OK : E_OUTOFMEMORY;
}

HRESULT CBasePin::QueryInternalConnections(IPin**, ULONG*) { return E_NOTIMPL; }

// Does nothing here, but CBaseInputPin::Receive calls it when it rejects a type change, and
// CRenderedInputPin overrides it to signal completion.
HRESULT CBasePin::EndOfStream() { return S_OK; }

// Only records the segment; passing it downstream takes a separate DeliverNewSegment on an output
// pin.
HRESULT CBasePin::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    m_tStart = tStart;
    m_tStop = tStop;
    m_dRate = dRate;
    return S_OK;
}

HRESULT CBasePin::Notify(IBaseFilter*, Quality) { return E_NOTIMPL; }

// A sink set here takes precedence over the connected peer in PassNotify; passing null restores
// the route through the peer. As no reference is held, the owner has to clear the sink before the
// object goes away.
HRESULT CBasePin::SetSink(IQualityControl* piqc)
{
    CAutoLock lock(m_pLock);
    m_pQSink = piqc;  // not counted, as the platform does
    return S_OK;
}

HRESULT CBasePin::SetMediaType(const CMediaType* pmt)
{
    HRESULT hr = m_mt.Set(*pmt);
    return hr;
}

// Data must flow from an output to an input, so two pins of the same direction are refused before
// any type is considered.
HRESULT CBasePin::CheckConnect(IPin* pPin)
{
    PIN_DIRECTION pd;
    HRESULT hr = pPin->QueryDirection(&pd);
    if (FAILED(hr))
        return hr;
    if (pd == m_dir)
        return VFW_E_INVALID_DIRECTION;
    return S_OK;
}

// A pin that offers no types of its own keeps this default. CEnumMediaTypes::Next stops at any
// result but S_OK, so the pin appears to have an empty list, not a broken one.
HRESULT CBasePin::GetMediaType(int, CMediaType*) { return E_UNEXPECTED; }

// ---------------------------------------------------------------------------------------------
// CEnumMediaTypes

CEnumMediaTypes::CEnumMediaTypes(CBasePin* pPin, CEnumMediaTypes* pEnumMediaTypes) : m_pPin(pPin)
{
    // The reference keeps the pin, and through it the filter, alive as long as the enumerator
    // exists.
    m_pPin->AddRef();
    // A clone carries on at the same position and version as its source; a new enumerator takes
    // the pin's current version.
    if (pEnumMediaTypes) {
        m_Position = pEnumMediaTypes->m_Position;
        m_Version = pEnumMediaTypes->m_Version;
    } else {
        m_Version = m_pPin->GetMediaTypeVersion();
    }
}

CEnumMediaTypes::~CEnumMediaTypes() { m_pPin->Release(); }

HRESULT CEnumMediaTypes::QueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_IEnumMediaTypes || riid == IID_IUnknown)
        return GetInterface(static_cast<IEnumMediaTypes*>(this), ppv);
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG CEnumMediaTypes::AddRef() { return static_cast<ULONG>(++m_cRef); }

ULONG CEnumMediaTypes::Release()
{
    // The count is kept in a local because the member is gone once the object has deleted itself.
    LONG ref = --m_cRef;
    if (ref == 0)
        delete this;
    return static_cast<ULONG>(ref);
}

// Hands out separately allocated types that the caller must free. If 3 are asked for and the pin
// has 2 left, both are returned, the fetched count is 2 and the result is S_FALSE.
HRESULT CEnumMediaTypes::Next(ULONG cMediaTypes, AM_MEDIA_TYPE** ppMediaTypes, ULONG* pcFetched)
{
    CheckPointer(ppMediaTypes, E_POINTER);
    // Without a count, the caller could not tell how many entries of a larger request were filled,
    // so a null pcFetched is allowed only for requests of at most one.
    if (pcFetched)
        *pcFetched = 0;
    else if (cMediaTypes > 1)
        return E_INVALIDARG;
    if (AreWeOutOfSync())
        return VFW_E_ENUM_OUT_OF_SYNC;
    ULONG fetched = 0;
    while (fetched < cMediaTypes) {
        CMediaType cmt;
        HRESULT hr = m_pPin->GetMediaType(m_Position, &cmt);
        if (hr != S_OK)
            break;
        ++m_Position;
        AM_MEDIA_TYPE* pmt = CreateMediaType(&cmt);
        if (!pmt)
            break;
        ppMediaTypes[fetched++] = pmt;
    }
    if (pcFetched)
        *pcFetched = fetched;
    return fetched == cMediaTypes ? S_OK : S_FALSE;
}

HRESULT CEnumMediaTypes::Skip(ULONG cMediaTypes)
{
    if (cMediaTypes == 0)
        return S_OK;
    if (AreWeOutOfSync())
        return VFW_E_ENUM_OUT_OF_SYNC;
    m_Position += static_cast<int>(cMediaTypes);
    CMediaType cmt;
    // Probes the last type skipped, not the next one. From position 1, skipping 2 moves to 3 and
    // asks for index 2: S_OK means both skipped types existed, even if nothing follows them.
    return m_pPin->GetMediaType(m_Position - 1, &cmt) == S_OK ? S_OK : S_FALSE;
}

HRESULT CEnumMediaTypes::Reset()
{
    m_Position = 0;
    // Taking the current version is what brings an enumerator back into use after the pin's types
    // have changed.
    m_Version = m_pPin->GetMediaTypeVersion();
    return S_OK;
}

HRESULT CEnumMediaTypes::Clone(IEnumMediaTypes** ppEnum)
{
    CheckPointer(ppEnum, E_POINTER);
    if (AreWeOutOfSync()) {
        *ppEnum = nullptr;
        return VFW_E_ENUM_OUT_OF_SYNC;
    }
    *ppEnum = new (std::nothrow) CEnumMediaTypes(m_pPin, this);
    return *ppEnum ? S_OK : E_OUTOFMEMORY;
}

// ---------------------------------------------------------------------------------------------
// CBaseOutputPin

CBaseOutputPin::CBaseOutputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCSTR pName)
    : CBasePin(pObjectName, pFilter, pLock, phr, pName, PINDIR_OUTPUT)
{
}

CBaseOutputPin::~CBaseOutputPin()
{
    if (m_pAllocator) {
        m_pAllocator->Release();
        m_pAllocator = nullptr;
    }
    if (m_pInputPin) {
        m_pInputPin->Release();
        m_pInputPin = nullptr;
    }
}

// Relies on CheckConnect having fetched m_pInputPin earlier in the same attempt. The chosen
// allocator ends up in m_pAllocator with a reference owned by this pin.
HRESULT CBaseOutputPin::CompleteConnect(IPin*) { return DecideAllocator(m_pInputPin, &m_pAllocator); }

// Tries the receiver's allocator first and one made by this pin second. Each must pass
// DecideBufferSize and then be announced to the receiver. On success *ppAlloc holds a counted
// reference; on failure it is null and the result comes from the second attempt.
HRESULT CBaseOutputPin::DecideAllocator(IMemInputPin* pPin, IMemAllocator** ppAlloc)
{
    CheckPointer(pPin, E_POINTER);
    *ppAlloc = nullptr;
    ALLOCATOR_PROPERTIES prop{};
    // The result is ignored because stating requirements is optional: CBaseInputPin returns
    // E_NOTIMPL and the properties stay zero. An alignment of zero then becomes 1, meaning no
    // constraint.
    pPin->GetAllocatorRequirements(&prop);
    if (prop.cbAlign == 0)
        prop.cbAlign = 1;

    HRESULT hr = pPin->GetAllocator(ppAlloc);
    if (SUCCEEDED(hr) && *ppAlloc) {
        hr = DecideBufferSize(*ppAlloc, &prop);
        if (SUCCEEDED(hr)) {
            // FALSE tells the receiver that the samples are not read-only.
            hr = pPin->NotifyAllocator(*ppAlloc, FALSE);
            if (SUCCEEDED(hr))
                return S_OK;
        }
    }
    // The rejected allocator must be released here, since InitAllocator is about to write a new
    // pointer into the same place.
    if (*ppAlloc) {
        (*ppAlloc)->Release();
        *ppAlloc = nullptr;
    }

    hr = InitAllocator(ppAlloc);
    if (SUCCEEDED(hr)) {
        hr = DecideBufferSize(*ppAlloc, &prop);
        if (SUCCEEDED(hr)) {
            hr = pPin->NotifyAllocator(*ppAlloc, FALSE);
            if (SUCCEEDED(hr))
                return S_OK;
        }
    }
    if (*ppAlloc) {
        (*ppAlloc)->Release();
        *ppAlloc = nullptr;
    }
    return hr;
}

HRESULT CBaseOutputPin::GetDeliveryBuffer(IMediaSample** ppSample, REFERENCE_TIME* pStartTime,
                                          REFERENCE_TIME* pEndTime, DWORD dwFlags)
{
    if (!m_pAllocator)
        return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->GetBuffer(ppSample, pStartTime, pEndTime, dwFlags);
}

// The receiver runs on the caller's thread. Its result goes back unchanged, and S_FALSE, as
// returned during a flush, has to be told apart from S_OK by the caller.
HRESULT CBaseOutputPin::Deliver(IMediaSample* pSample)
{
    if (!m_pInputPin)
        return VFW_E_NOT_CONNECTED;
    return m_pInputPin->Receive(pSample);
}

HRESULT CBaseOutputPin::InitAllocator(IMemAllocator** ppAlloc) { return CreateMemoryAllocator(ppAlloc); }

HRESULT CBaseOutputPin::CheckConnect(IPin* pPin)
{
    HRESULT hr = CBasePin::CheckConnect(pPin);
    if (FAILED(hr))
        return hr;
    // This runs again for each candidate type, so an interface left from an earlier attempt is
    // released before the pointer is overwritten.
    if (m_pInputPin) {
        m_pInputPin->Release();
        m_pInputPin = nullptr;
    }
    hr = pPin->QueryInterface(IID_PPV_ARGS(&m_pInputPin));
    if (FAILED(hr) || !m_pInputPin) {
        m_pInputPin = nullptr;
        return VFW_E_NO_TRANSPORT;
    }
    return S_OK;
}

HRESULT CBaseOutputPin::BreakConnect()
{
    if (m_pAllocator) {
        // A failed decommit leaves both the allocator and the transport in place, so
        // DisconnectInternal can report the error with the connection still whole.
        HRESULT hr = m_pAllocator->Decommit();
        if (FAILED(hr))
            return hr;
        m_pAllocator->Release();
        m_pAllocator = nullptr;
    }
    if (m_pInputPin) {
        m_pInputPin->Release();
        m_pInputPin = nullptr;
    }
    return S_OK;
}

// Buffers can be had only after this commit. An unconnected pin has no allocator and gets
// VFW_E_NO_ALLOCATOR, which the code that activates pins must expect.
HRESULT CBaseOutputPin::Active()
{
    if (!m_pAllocator)
        return VFW_E_NO_ALLOCATOR;
    return m_pAllocator->Commit();
}

HRESULT CBaseOutputPin::Inactive()
{
    m_bRunTimeError = FALSE;
    if (!m_pAllocator)
        return VFW_E_NO_ALLOCATOR;
    // Decommitting also makes a thread waiting in GetBuffer return with an error, so a blocked
    // producer can finish.
    return m_pAllocator->Decommit();
}

// End of stream, flush and segment calls belong to IPin, so this and the next three methods use
// the connected pin and not m_pInputPin, which carries only samples.
HRESULT CBaseOutputPin::DeliverEndOfStream()
{
    IPin* pPeer = m_Connected;
    if (!pPeer)
        return VFW_E_NOT_CONNECTED;
    return pPeer->EndOfStream();
}

HRESULT CBaseOutputPin::DeliverBeginFlush()
{
    IPin* pPeer = m_Connected;
    if (!pPeer)
        return VFW_E_NOT_CONNECTED;
    return pPeer->BeginFlush();
}

HRESULT CBaseOutputPin::DeliverEndFlush()
{
    IPin* pPeer = m_Connected;
    if (!pPeer)
        return VFW_E_NOT_CONNECTED;
    return pPeer->EndFlush();
}

HRESULT CBaseOutputPin::DeliverNewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    IPin* pPeer = m_Connected;
    if (!pPeer)
        return VFW_E_NOT_CONNECTED;
    return pPeer->NewSegment(tStart, tStop, dRate);
}

// ---------------------------------------------------------------------------------------------
// CBaseInputPin

CBaseInputPin::CBaseInputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr, LPCSTR pName)
    : CBasePin(pObjectName, pFilter, pLock, phr, pName, PINDIR_INPUT)
{
}

CBaseInputPin::~CBaseInputPin()
{
    if (m_pAllocator) {
        m_pAllocator->Release();
        m_pAllocator = nullptr;
    }
}

HRESULT CBaseInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    // This is the interface that an output pin's CheckConnect looks for; without it the connection
    // fails with VFW_E_NO_TRANSPORT.
    if (riid == IID_IMemInputPin)
        return GetInterface(static_cast<IMemInputPin*>(this), ppv);
    return CBasePin::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CBaseInputPin::GetAllocator(IMemAllocator** ppAllocator)
{
    CheckPointer(ppAllocator, E_POINTER);
    CAutoLock lock(m_pLock);
    // The allocator is created on first request and kept, so later calls offer the same one until
    // NotifyAllocator replaces it or BreakConnect drops it.
    if (!m_pAllocator) {
        HRESULT hr = CreateMemoryAllocator(&m_pAllocator);
        if (FAILED(hr))
            return hr;
    }
    *ppAllocator = m_pAllocator;
    m_pAllocator->AddRef();
    return S_OK;
}

HRESULT CBaseInputPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly)
{
    CheckPointer(pAllocator, E_POINTER);
    CAutoLock lock(m_pLock);
    IMemAllocator* pOld = m_pAllocator;
    // The new allocator is counted before the old one is released because they are often the same
    // object: the one GetAllocator offered. Held once by each pin, its count goes from 2 to 3 and
    // back to 2.
    pAllocator->AddRef();
    m_pAllocator = pAllocator;
    if (pOld)
        pOld->Release();
    m_bReadOnly = bReadOnly;
    return S_OK;
}

HRESULT CBaseInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES*) { return E_NOTIMPL; }

// Tells whether data may be accepted now. Callers must compare with S_OK, because S_FALSE, the
// answer during a flush, passes a SUCCEEDED test. A stopped filter is reported ahead of a flush,
// and a flush ahead of an earlier run-time error.
HRESULT CBaseInputPin::CheckStreaming()
{
    if (IsStopped())
        return VFW_E_WRONG_STATE;
    if (m_bFlushing)
        return S_FALSE;
    if (m_bRunTimeError)
        return VFW_E_RUNTIME_ERROR;
    return S_OK;
}

// Checks the streaming state, gathers the sample's properties in m_SampleProps and vets any type
// change. The properties describe the current sample only and are overwritten by the next call.
// Further processing should go ahead only on S_OK.
HRESULT CBaseInputPin::Receive(IMediaSample* pSample)
{
    CheckPointer(pSample, E_POINTER);
    HRESULT hr = CheckStreaming();
    if (hr != S_OK)
        return hr;

    IMediaSample2* pSample2 = nullptr;
    if (SUCCEEDED(pSample->QueryInterface(IID_PPV_ARGS(&pSample2))) && pSample2) {
        hr = pSample2->GetProperties(sizeof(m_SampleProps), reinterpret_cast<BYTE*>(&m_SampleProps));
        // The pointer is not cleared after the release: its being non-null later shows that the
        // media type belongs to the sample. It must not be dereferenced again.
        pSample2->Release();
        if (FAILED(hr))
            return hr;
    } else {
        std::memset(&m_SampleProps, 0, sizeof(m_SampleProps));
        m_SampleProps.cbData = sizeof(m_SampleProps);
        m_SampleProps.dwStreamId = AM_STREAM_MEDIA;
        hr = pSample->GetTime(&m_SampleProps.tStart, &m_SampleProps.tStop);
        // A sample may have a start time but no stop time, which GetTime reports with a success
        // code other than S_OK. Then only TIMEVALID is set; a plain S_OK sets both flags.
        if (SUCCEEDED(hr))
            m_SampleProps.dwSampleFlags |= AM_SAMPLE_TIMEVALID;
        if (hr == S_OK)
            m_SampleProps.dwSampleFlags |= AM_SAMPLE_STOPVALID;
        if (pSample->GetMediaType(&m_SampleProps.pMediaType) == S_OK)
            m_SampleProps.dwSampleFlags |= AM_SAMPLE_TYPECHANGED;
        pSample->GetPointer(&m_SampleProps.pbBuffer);
        m_SampleProps.lActual = pSample->GetActualDataLength();
        m_SampleProps.cbBuffer = pSample->GetSize();
        if (pSample->IsDiscontinuity() == S_OK)
            m_SampleProps.dwSampleFlags |= AM_SAMPLE_DATADISCONTINUITY;
        if (pSample->IsPreroll() == S_OK)
            m_SampleProps.dwSampleFlags |= AM_SAMPLE_PREROLL;
        if (pSample->IsSyncPoint() == S_OK)
            m_SampleProps.dwSampleFlags |= AM_SAMPLE_SPLICEPOINT;
    }

    // A sample that carries a new type must carry one this pin accepts.
    if ((m_SampleProps.dwSampleFlags & AM_SAMPLE_TYPECHANGED) && m_SampleProps.pMediaType) {
        CMediaType mt(*m_SampleProps.pMediaType);
        bool accepted = CheckMediaType(&mt) == S_OK;
        // Only the type returned by IMediaSample::GetMediaType is a copy that this pin has to
        // free. The pointer is cleared in both cases, while the TYPECHANGED flag stays set.
        if (!pSample2)
            DeleteMediaType(m_SampleProps.pMediaType);
        m_SampleProps.pMediaType = nullptr;
        if (!accepted) {
            // The order matters: a derived EndOfStream may call CheckStreaming, as
            // CRenderedInputPin does, and would be refused if m_bRunTimeError were already set.
            // Once set, the flag turns samples away until EndFlush or Inactive clears it.
            EndOfStream();
            m_pFilter->NotifyEvent(EC_ERRORABORT, VFW_E_TYPE_NOT_ACCEPTED, 0);
            m_bRunTimeError = TRUE;
            return VFW_E_INVALIDMEDIATYPE;
        }
    } else if (!pSample2 && m_SampleProps.pMediaType) {
        DeleteMediaType(m_SampleProps.pMediaType);
        m_SampleProps.pMediaType = nullptr;
    }
    return S_OK;
}

HRESULT CBaseInputPin::ReceiveMultiple(IMediaSample** pSamples, LONG nSamples, LONG* nSamplesProcessed)
{
    CheckPointer(pSamples, E_POINTER);
    HRESULT hr = S_OK;
    LONG processed = 0;
    while (nSamples-- > 0) {
        // The counter is both the index and the number accepted. If the second of 3 samples gives
        // S_FALSE, the loop stops with 1 processed and returns S_FALSE.
        hr = Receive(pSamples[processed]);
        if (hr != S_OK)
            break;
        ++processed;
    }
    if (nSamplesProcessed)
        *nSamplesProcessed = processed;
    return hr;
}

HRESULT CBaseInputPin::ReceiveCanBlock()
{
    // Blocks when any connected output pin of the filter blocks, or when there is none at all.
    int outputs = 0;
    int n = m_pFilter->GetPinCount();
    for (int i = 0; i < n; ++i) {
        CBasePin* pPin = m_pFilter->GetPin(i);
        if (!pPin)
            continue;
        PIN_DIRECTION dir;
        pPin->QueryDirection(&dir);
        if (dir != PINDIR_OUTPUT)
            continue;
        ++outputs;
        IPin* pPeer = pPin->GetConnected();
        if (!pPeer)
            continue;
        IMemInputPin* pInput = nullptr;
        if (SUCCEEDED(pPeer->QueryInterface(IID_PPV_ARGS(&pInput))) && pInput) {
            HRESULT hr = pInput->ReceiveCanBlock();
            pInput->Release();
            // Only a clear S_FALSE counts as not blocking. Errors, and peers without IMemInputPin,
            // are taken as able to block.
            if (hr != S_FALSE)
                return S_OK;
        } else {
            return S_OK;
        }
    }
    // Unconnected outputs are counted too, so a filter whose outputs are all unconnected answers
    // S_FALSE, while one with no outputs answers S_OK.
    return outputs == 0 ? S_OK : S_FALSE;
}

// Only marks this pin; nothing is forwarded. Receive does not take this lock in the base class, so
// a flush can start while a sample is being handled on another thread.
HRESULT CBaseInputPin::BeginFlush()
{
    CAutoLock lock(m_pLock);
    m_bFlushing = TRUE;
    return S_OK;
}

HRESULT CBaseInputPin::EndFlush()
{
    CAutoLock lock(m_pLock);
    m_bFlushing = FALSE;
    // A flush starts the stream afresh, so an earlier run-time error no longer blocks samples.
    m_bRunTimeError = FALSE;
    return S_OK;
}

// Unlike the output pin, this ignores a failed decommit and always lets the connection go.
HRESULT CBaseInputPin::BreakConnect()
{
    if (m_pAllocator) {
        m_pAllocator->Decommit();
        m_pAllocator->Release();
        m_pAllocator = nullptr;
    }
    return S_OK;
}

HRESULT CBaseInputPin::Inactive()
{
    m_bRunTimeError = FALSE;
    m_bFlushing = FALSE;
    if (!m_pAllocator)
        return S_OK;
    return m_pAllocator->Decommit();
}

// Sends a quality message to the sink if one was set, otherwise upstream to the connected output
// pin. VFW_E_NOT_FOUND means that nobody could take it.
HRESULT CBaseInputPin::PassNotify(Quality& q)
{
    if (m_pQSink)
        return m_pQSink->Notify(m_pFilter, q);
    if (!m_Connected)
        return VFW_E_NOT_FOUND;
    IQualityControl* pQC = nullptr;
    HRESULT hr = m_Connected->QueryInterface(IID_PPV_ARGS(&pQC));
    if (FAILED(hr) || !pQC)
        return VFW_E_NOT_FOUND;
    hr = pQC->Notify(m_pFilter, q);
    pQC->Release();
    return hr;
}

// ---------------------------------------------------------------------------------------------
// CRenderedInputPin

CRenderedInputPin::CRenderedInputPin(LPCTSTR pObjectName, CBaseFilter* pFilter, CCritSec* pLock, HRESULT* phr,
                                     LPCSTR pName)
    : CBaseInputPin(pObjectName, pFilter, pLock, phr, pName)
{
}

HRESULT CRenderedInputPin::EndOfStream()
{
    // Under the filter's lock: an end arriving while the filter goes from paused to running is then
    // either seen by the pin's Run or finds the filter running, never lost between the two.
    CAutoLock lock(m_pLock);
    // The same test as for samples applies, so an end of stream that arrives during a flush is
    // dropped with S_FALSE.
    HRESULT hr = CheckStreaming();
    if (hr == S_OK) {
        m_bAtEndOfStream = TRUE;
        FILTER_STATE fs;
        // The zero timeout avoids waiting for a state change while the lock is held. If the filter
        // is only paused, the flag set above lets Run report completion later.
        m_pFilter->GetState(0, &fs);
        if (fs == State_Running)
            DoCompleteHandling();
    }
    return hr;
}

HRESULT CRenderedInputPin::EndFlush()
{
    CAutoLock lock(m_pLock);
    m_bAtEndOfStream = FALSE;
    m_bCompleteNotified = FALSE;
    // The base method takes the same lock again, so the lock has to be re-entrant.
    return CBaseInputPin::EndFlush();
}

HRESULT CRenderedInputPin::Active()
{
    // Each activation starts a new round, so completion can be reported again after a stop.
    m_bAtEndOfStream = FALSE;
    m_bCompleteNotified = FALSE;
    return CBaseInputPin::Active();
}

HRESULT CRenderedInputPin::Run(REFERENCE_TIME)
{
    if (m_bAtEndOfStream)
        DoCompleteHandling();
    return S_OK;
}

// Reports completion once until EndFlush or Active resets the flag, even if both EndOfStream and
// Run get here.
void CRenderedInputPin::DoCompleteHandling()
{
    if (!m_bCompleteNotified) {
        m_bCompleteNotified = TRUE;
        // The cast to IBaseFilter comes before the conversion to an integer, so the event carries
        // the address of that interface, which can differ from the address of the filter object.
        m_pFilter->NotifyEvent(EC_COMPLETE, S_OK, reinterpret_cast<LONG_PTR>(static_cast<IBaseFilter*>(m_pFilter)));
    }
}
