/*
 * Samples are transformed in the buffer they arrive in, and copied first when the two pins hold
 * different allocators. Type questions on one pin are passed to the peer of the opposite pin, so
 * both connections settle on one type, and connecting one pin can reconnect the other. The input
 * pin hands the downstream allocator to the upstream filter and, once a choice is announced,
 * records it on both pins or gives the output its own. Receive compares those two allocators for
 * each media sample, then calls Transform and delivers, skips or fails according to the result.
 */
#include "dshow/base/TransInPlace.h"

#include "dshow/base/DeferredRgbRows.h"
#include "dshow/base/SampleAttachment.h"

#include <cstring>

CTransInPlaceFilter::CTransInPlaceFilter(LPCTSTR pName, LPUNKNOWN pUnk, REFCLSID clsid, HRESULT*, bool bModifiesData)
    : CTransformFilter(pName, pUnk, clsid), m_bModifiesData(bModifiesData)
{
}

// Creates both pins on the first call, whatever number is asked for, and makes the output once the
// input exists. The pins' methods use the opposite pin without a null test, so they depend on this
// pairing. A number other than 0 or 1 gives null.
CBasePin* CTransInPlaceFilter::GetPin(int n)
{
    HRESULT hr = S_OK;
    if (!m_pInput) {
        m_pInput = new (std::nothrow) CTransInPlaceInputPin("TransInPlace input pin", this, &hr, "Input");
    }
    if (m_pInput && !m_pOutput) {
        m_pOutput = new (std::nothrow) CTransInPlaceOutputPin("TransInPlace output pin", this, &hr, "Output");
    }
    if (n == 0)
        return m_pInput;
    if (n == 1)
        return m_pOutput;
    return nullptr;
}

HRESULT CTransInPlaceFilter::CompleteConnect(PIN_DIRECTION dir, IPin*)
{
    if (dir == PINDIR_OUTPUT) {
        // The input is reconnected even when the types already match, because its allocator was
        // agreed before a downstream pin existed.
        if (m_pInput && m_pInput->IsConnected())
            return ReconnectPin(m_pInput, &m_pOutput->CurrentMediaType());
        return S_OK;
    }
    // Here the output needs a new connection just when the types differ. This also ends the
    // exchange: the input's reconnection with the output's type comes back through this branch and
    // finds equal types.
    if (m_pOutput && m_pOutput->IsConnected() && !TypesMatch())
        return ReconnectPin(m_pOutput, &m_pInput->CurrentMediaType());
    return S_OK;
}

HRESULT CTransInPlaceFilter::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProperties)
{
    return DecideBufferSizeAtLeast(pAlloc, pProperties, 1);
}

HRESULT CTransInPlaceFilter::DecideBufferSizeAtLeast(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProperties,
                                                     LONG minBuffers)
{
    CheckPointer(pAlloc, E_POINTER);
    CheckPointer(pProperties, E_POINTER);
    ALLOCATOR_PROPERTIES request{};
    // The input allocator is the model for the output's. Before the input has one, a minimal
    // request of one buffer of one byte stands in, to be raised by the limits below.
    if (m_pInput->IsConnected() && InputPin()->PeekAllocator()) {
        HRESULT hr = InputPin()->PeekAllocator()->GetProperties(&request);
        if (FAILED(hr))
            return hr;
    } else {
        request.cBuffers = 1;
        request.cbBuffer = 1;
        request.cbAlign = 1;
    }
    // An upstream allocator with 3 buffers of 4096 bytes and a minimum of 5 gives a request for 5
    // buffers of 4096 bytes.
    pProperties->cBuffers = request.cBuffers > minBuffers ? request.cBuffers : minBuffers;
    pProperties->cbBuffer = request.cbBuffer > 1 ? request.cbBuffer : 1;
    pProperties->cbAlign = request.cbAlign > 1 ? request.cbAlign : 1;
    pProperties->cbPrefix = request.cbPrefix;
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = pAlloc->SetProperties(pProperties, &actual);
    if (FAILED(hr))
        return hr;
    // SetProperties can succeed and still grant less than was asked, so the actual values are
    // compared as well.
    if (actual.cBuffers < pProperties->cBuffers || actual.cbBuffer < pProperties->cbBuffer ||
        actual.cbAlign < pProperties->cbAlign)
        return E_FAIL;
    return S_OK;
}

// Makes an output-side copy with the input's timing and flags. The caller owns the returned
// reference and must release it; each failure after the buffer is obtained releases it here.
IMediaSample* CTransInPlaceFilter::Copy(IMediaSample* pSource)
{
    AM_SAMPLE2_PROPERTIES* const pProps = m_pInput->SampleProps();
    // The allocator is told whether the previous frame was skipped and whether this one is not a
    // sync point. Times are passed along just when the input marks them valid.
    DWORD dwFlags = m_bSampleSkipped ? AM_GBF_PREVFRAMESKIPPED : 0;
    if (!(pProps->dwSampleFlags & AM_SAMPLE_SPLICEPOINT))
        dwFlags |= AM_GBF_NOTASYNCPOINT;
    IMediaSample* pDest = nullptr;
    HRESULT hr = OutputPin()->GetDeliveryBuffer(&pDest,
                                                (pProps->dwSampleFlags & AM_SAMPLE_TIMEVALID) ? &pProps->tStart : nullptr,
                                                (pProps->dwSampleFlags & AM_SAMPLE_STOPVALID) ? &pProps->tStop : nullptr,
                                                dwFlags);
    if (FAILED(hr) || !pDest)
        return nullptr;

    BYTE* pSourceBuffer = nullptr;
    BYTE* pDestBuffer = nullptr;
    LONG lSourceSize = pSource->GetActualDataLength();
    LONG lDestSize = pDest->GetSize();
    // Valid bytes are compared with the destination's capacity: 5000 bytes for a 4096-byte buffer
    // gives null instead of an overrun. The negative test must come before the cast to size_t,
    // which would turn a negative length into a huge one.
    if (FAILED(pSource->GetPointer(&pSourceBuffer)) || FAILED(pDest->GetPointer(&pDestBuffer)) || !pSourceBuffer ||
        !pDestBuffer || lSourceSize < 0 || lSourceSize > lDestSize) {
        pDest->Release();
        return nullptr;
    }
    // A picture left partly unmade is made whole first: the copy goes on without what makes it.
    if (CComPtr<IDeferredRgbRows> deferred = KobuSampleAttachment<IDeferredRgbRows>(pSource))
        deferred->FillRows(0, kAllDeferredRows);
    std::memcpy(pDestBuffer, pSourceBuffer, static_cast<size_t>(lSourceSize));

    IMediaSample2* pDest2 = nullptr;
    if (SUCCEEDED(pDest->QueryInterface(IID_PPV_ARGS(&pDest2))) && pDest2) {
        // A local copy is edited so that the input pin's own properties stay intact. The buffer
        // fields must name the destination, since the originals describe the source's memory.
        AM_SAMPLE2_PROPERTIES props = *pProps;
        props.cbData = sizeof(props);
        props.lActual = lSourceSize;
        props.pbBuffer = pDestBuffer;
        props.cbBuffer = lDestSize;
        hr = pDest2->SetProperties(sizeof(props), reinterpret_cast<BYTE*>(&props));
        pDest2->Release();
        if (FAILED(hr)) {
            pDest->Release();
            return nullptr;
        }
    } else {
        // Without IMediaSample2 the same information is carried over one property at a time.
        if (pProps->dwSampleFlags & AM_SAMPLE_TIMEVALID)
            pDest->SetTime(&pProps->tStart, (pProps->dwSampleFlags & AM_SAMPLE_STOPVALID) ? &pProps->tStop : nullptr);
        pDest->SetSyncPoint((pProps->dwSampleFlags & AM_SAMPLE_SPLICEPOINT) ? TRUE : FALSE);
        pDest->SetDiscontinuity((pProps->dwSampleFlags & AM_SAMPLE_DATADISCONTINUITY) ? TRUE : FALSE);
        pDest->SetPreroll((pProps->dwSampleFlags & AM_SAMPLE_PREROLL) ? TRUE : FALSE);
        pDest->SetActualDataLength(lSourceSize);
        AM_MEDIA_TYPE* pMediaType = nullptr;
        // S_OK means that the sample carries a type change. The returned structure belongs to this
        // method, hence the delete after handing it on.
        if (pSource->GetMediaType(&pMediaType) == S_OK && pMediaType) {
            pDest->SetMediaType(pMediaType);
            DeleteMediaType(pMediaType);
        }
    }
    // Media times are not part of AM_SAMPLE2_PROPERTIES, so they are copied separately on both
    // paths.
    LONGLONG mediaStart, mediaEnd;
    if (pSource->GetMediaTime(&mediaStart, &mediaEnd) == S_OK)
        pDest->SetMediaTime(&mediaStart, &mediaEnd);
    return pDest;
}

HRESULT CTransInPlaceFilter::Receive(IMediaSample* pSample)
{
    AM_SAMPLE2_PROPERTIES* const pProps = m_pInput->SampleProps();
    // Data of another stream id goes downstream as it is, without a copy or a call to Transform.
    if (pProps->dwStreamId != AM_STREAM_MEDIA)
        return m_pOutput->Deliver(pSample);

    // Decided once and kept, because it also tells at the end whether the sample is this method's
    // own copy to release. The incoming sample remains the caller's.
    const bool copied = UsingDifferentAllocators();
    if (copied) {
        pSample = Copy(pSample);
        if (!pSample)
            return E_UNEXPECTED;
    }
    HRESULT hr = Transform(pSample);
    if (SUCCEEDED(hr)) {
        if (hr == S_OK) {
            hr = m_pOutput->Deliver(pSample);
            m_bSampleSkipped = FALSE;
        } else if (hr == S_FALSE) {
            // A skipped sample is remembered so that the next copy can request its buffer with the
            // previous-frame-skipped flag. The quality event is sent once while m_bQualityChanged
            // stays set, and S_FALSE becomes S_OK so that upstream keeps sending.
            m_bSampleSkipped = TRUE;
            if (!m_bQualityChanged) {
                NotifyEvent(EC_QUALITY_CHANGE, 0, 0);
                m_bQualityChanged = TRUE;
            }
            hr = S_OK;
        }
    }
    if (copied)
        pSample->Release();
    return hr;
}

// ---------------------------------------------------------------------------------------------
// CTransInPlaceInputPin

CTransInPlaceInputPin::CTransInPlaceInputPin(LPCTSTR pObjectName, CTransInPlaceFilter* pFilter, HRESULT* phr,
                                             LPCSTR pName)
    : CTransformInputPin(pObjectName, pFilter, phr, pName), m_pTIPFilter(pFilter)
{
}

// Offers the upstream filter what the downstream pin lists, because the type has to suit both
// ends.
HRESULT CTransInPlaceInputPin::EnumMediaTypes(IEnumMediaTypes** ppEnum)
{
    CheckPointer(ppEnum, E_POINTER);
    if (!m_pTIPFilter->m_pOutput->IsConnected())
        return VFW_E_NOT_CONNECTED;
    return m_pTIPFilter->m_pOutput->GetConnected()->EnumMediaTypes(ppEnum);
}

HRESULT CTransInPlaceInputPin::CheckMediaType(const CMediaType* pmt)
{
    // The filter's own rule comes first and must answer S_OK exactly; then the downstream pin, if
    // connected, has the final say.
    HRESULT hr = m_pTIPFilter->CheckInputType(pmt);
    if (hr != S_OK)
        return hr;
    if (m_pTIPFilter->m_pOutput->IsConnected())
        return m_pTIPFilter->m_pOutput->GetConnected()->QueryAccept(pmt);
    return S_OK;
}

HRESULT CTransInPlaceInputPin::GetAllocator(IMemAllocator** ppAllocator)
{
    CheckPointer(ppAllocator, E_POINTER);
    CAutoLock lock(m_pLock);
    if (m_pTIPFilter->m_pOutput->IsConnected()) {
        IMemInputPin* pDownstream = m_pTIPFilter->OutputPin()->ConnectedIMemInputPin();
        if (!pDownstream)
            return VFW_E_NOT_CONNECTED;
        // The downstream allocator is offered upstream and noted on the output pin at once, so
        // both pins end up with the same one if upstream adopts it. SetAllocator takes its own
        // reference, separate from the one the caller receives.
        HRESULT hr = pDownstream->GetAllocator(ppAllocator);
        if (SUCCEEDED(hr))
            m_pTIPFilter->OutputPin()->SetAllocator(*ppAllocator);
        return hr;
    }
    return CTransformInputPin::GetAllocator(ppAllocator);
}

HRESULT CTransInPlaceInputPin::NotifyAllocator(IMemAllocator* pAllocator, BOOL bReadOnly)
{
    return NotifyAllocatorCopying(pAllocator, bReadOnly, 1);
}

// Settles which allocator each side uses once upstream has chosen. Read-only samples that the
// filter would modify need a second allocator; in other cases the upstream one is passed on and
// shared. With the output unconnected the base handles it, and the later output connection
// reconnects the input.
HRESULT CTransInPlaceInputPin::NotifyAllocatorCopying(IMemAllocator* pAllocator, BOOL bReadOnly, LONG minBuffers)
{
    CheckPointer(pAllocator, E_POINTER);
    CAutoLock lock(m_pLock);
    m_bReadOnly = bReadOnly;
    if (!m_pTIPFilter->m_pOutput->IsConnected())
        return CTransformInputPin::NotifyAllocator(pAllocator, bReadOnly);

    CTransInPlaceOutputPin* pOutput = m_pTIPFilter->OutputPin();
    IMemInputPin* pDownstream = pOutput->ConnectedIMemInputPin();
    HRESULT hr = S_OK;
    if (bReadOnly && m_pTIPFilter->m_bModifiesData) {
        // Every sample will be copied: the output needs an allocator of its own with the same
        // properties as the upstream one.
        IMemAllocator* pOutputAllocator = pOutput->PeekAllocator();
        // An output allocator that already differs from the upstream one is kept. Otherwise
        // downstream is asked for one, and a new memory allocator is created if that fails or
        // yields the upstream allocator again, since sharing it would remove the separation.
        if (!pOutputAllocator || pOutputAllocator == pAllocator) {
            IMemAllocator* pNew = nullptr;
            hr = pDownstream->GetAllocator(&pNew);
            if (FAILED(hr) || pNew == pAllocator) {
                if (pNew)
                    pNew->Release();
                hr = CreateMemoryAllocator(&pNew);
            }
            if (SUCCEEDED(hr)) {
                pOutput->SetAllocator(pNew);
                // The output pin now holds a reference, so the pointer stays valid after the local
                // one is given up.
                pNew->Release();
                pOutputAllocator = pNew;
            }
        }
        if (SUCCEEDED(hr)) {
            ALLOCATOR_PROPERTIES props{}, actual{};
            hr = pAllocator->GetProperties(&props);
            // The copying side can need more buffers than upstream uses: 1 buffer with a minimum
            // of 3 becomes 3, while size and alignment follow upstream.
            if (props.cBuffers < minBuffers)
                props.cBuffers = minBuffers;
            if (SUCCEEDED(hr))
                hr = pOutputAllocator->SetProperties(&props, &actual);
            if (SUCCEEDED(hr) &&
                (props.cBuffers > actual.cBuffers || props.cbBuffer > actual.cbBuffer || props.cbAlign > actual.cbAlign))
                hr = E_FAIL;
            // The read-only flag is FALSE here because downstream receives the filter's own
            // copies, not the upstream buffers.
            if (SUCCEEDED(hr))
                hr = pDownstream->NotifyAllocator(pOutputAllocator, FALSE);
        }
    } else {
        // Downstream must agree before the output pin records the shared allocator. The upstream
        // read-only flag is passed on because the same buffers travel through.
        hr = pDownstream->NotifyAllocator(pAllocator, bReadOnly);
        if (SUCCEEDED(hr))
            pOutput->SetAllocator(pAllocator);
    }
    if (SUCCEEDED(hr)) {
        // The input pin changes its allocator just when the whole negotiation succeeded. The new
        // reference is taken before the old is released, as both may be the same object.
        pAllocator->AddRef();
        if (m_pAllocator)
            m_pAllocator->Release();
        m_pAllocator = pAllocator;
    }
    return hr;
}

// Passes the downstream pin's wishes up, since its allocator may be the one used. E_NOTIMPL tells
// upstream that there are no requirements to report.
HRESULT CTransInPlaceInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps)
{
    CheckPointer(pProps, E_POINTER);
    if (m_pTIPFilter->m_pOutput->IsConnected() && m_pTIPFilter->OutputPin()->ConnectedIMemInputPin())
        return m_pTIPFilter->OutputPin()->ConnectedIMemInputPin()->GetAllocatorRequirements(pProps);
    return E_NOTIMPL;
}

HRESULT CTransInPlaceInputPin::CompleteConnect(IPin* pReceivePin)
{
    HRESULT hr = CBaseInputPin::CompleteConnect(pReceivePin);
    if (FAILED(hr))
        return hr;
    // Runs after the base step succeeds, so the filter reconsiders the output connection with the
    // input already complete.
    return m_pTransformFilter->CompleteConnect(PINDIR_INPUT, pReceivePin);
}

// ---------------------------------------------------------------------------------------------
// CTransInPlaceOutputPin

CTransInPlaceOutputPin::CTransInPlaceOutputPin(LPCTSTR pObjectName, CTransInPlaceFilter* pFilter, HRESULT* phr,
                                               LPCSTR pName)
    : CTransformOutputPin(pObjectName, pFilter, phr, pName), m_pTIPFilter(pFilter)
{
}

// The mirror of the input pin: the choices come from the upstream peer, and without an input
// connection there are none to list.
HRESULT CTransInPlaceOutputPin::EnumMediaTypes(IEnumMediaTypes** ppEnum)
{
    CheckPointer(ppEnum, E_POINTER);
    if (!m_pTIPFilter->m_pInput->IsConnected())
        return VFW_E_NOT_CONNECTED;
    return m_pTIPFilter->m_pInput->GetConnected()->EnumMediaTypes(ppEnum);
}

HRESULT CTransInPlaceOutputPin::CheckMediaType(const CMediaType* pmt)
{
    // While streaming with two allocators the type cannot change.
    if (m_pTIPFilter->UsingDifferentAllocators() && !m_pFilter->IsStopped())
        return *pmt == m_mt ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
    // The output carries what the input does, so the input's rule applies.
    HRESULT hr = m_pTIPFilter->CheckInputType(pmt);
    if (hr != S_OK)
        return hr;
    // The upstream pin must be able to send the same type, because the filter converts nothing
    // between its pins.
    if (m_pTIPFilter->m_pInput->IsConnected())
        return m_pTIPFilter->m_pInput->GetConnected()->QueryAccept(pmt);
    return S_OK;
}

void CTransInPlaceOutputPin::SetAllocator(IMemAllocator* pAllocator)
{
    // The order matters when the same allocator is set again: releasing first could destroy it if
    // this pin held the last reference. A null pointer is not accepted.
    pAllocator->AddRef();
    if (m_pAllocator)
        m_pAllocator->Release();
    m_pAllocator = pAllocator;
}

HRESULT CTransInPlaceOutputPin::CompleteConnect(IPin* pReceivePin)
{
    HRESULT hr = CBaseOutputPin::CompleteConnect(pReceivePin);
    if (FAILED(hr))
        return hr;
    // Reached after the base has completed the output connection, so an input reconnected from
    // here finds the downstream pin ready for type and allocator questions.
    return m_pTransformFilter->CompleteConnect(PINDIR_OUTPUT, pReceivePin);
}
