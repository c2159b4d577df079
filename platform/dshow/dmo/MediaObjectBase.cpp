/*
 * Implements the media object contract for one input and one output stream, leaving types and
 * processing to overrides. Types come first, input before output; the stream then opens on
 * AllocateStreamingResources or on the first ProcessInput. ProcessInput offers the buffer to Take
 * and, if it is not consumed, holds it in m_held, from where ProcessOutput passes it to Produce
 * until that reports it consumed. A change of type closes the stream, and the next use opens it
 * again. m_lock guards the types, the held input and the properties.
 */
#include "dshow/dmo/MediaObjectBase.h"

// A null pmt succeeds, so a caller can ask whether a type exists without receiving it. The old
// content of pmt is overwritten, not freed; the copied format block belongs to the caller.
HRESULT KobuCopyDmoType(DMO_MEDIA_TYPE* pmt, const CMediaType& mt)
{
    if (!pmt)
        return S_OK;
    *pmt = AM_MEDIA_TYPE{};
    return CopyMediaType(pmt, &mt);
}

CKobuMediaObject::~CKobuMediaObject()
{
    ReleaseHeld();
    for (auto& p : m_properties)
        PropVariantClear(&p.second);
}

HRESULT CKobuMediaObject::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IMediaObject) {
        *ppv = static_cast<IMediaObject*>(this);
    } else if (riid == IID_IPropertyStore) {
        *ppv = static_cast<IPropertyStore*>(this);
    } else {
        // An override of QueryOther has to add the reference itself, as its result is returned
        // directly.
        return QueryOther(riid, ppv);
    }
    AddRef();
    return S_OK;
}

ULONG CKobuMediaObject::Release()
{
    const ULONG n = --m_refs;
    if (n == 0)
        delete this;
    return n;
}

HRESULT CKobuMediaObject::QueryOther(REFIID, void** ppv)
{
    *ppv = nullptr;
    return E_NOINTERFACE;
}

HRESULT CKobuMediaObject::GetStreamCount(DWORD* pcInputStreams, DWORD* pcOutputStreams)
{
    if (!pcInputStreams || !pcOutputStreams)
        return E_POINTER;
    *pcInputStreams = *pcOutputStreams = 1;
    return S_OK;
}

HRESULT CKobuMediaObject::GetInputStreamInfo(DWORD index, DWORD* pdwFlags)
{
    if (index != 0)
        return DMO_E_INVALIDSTREAMINDEX;
    if (!pdwFlags)
        return E_POINTER;
    *pdwFlags = DMO_INPUT_STREAMF_WHOLE_SAMPLES;
    return S_OK;
}

HRESULT CKobuMediaObject::GetOutputStreamInfo(DWORD index, DWORD* pdwFlags)
{
    if (index != 0)
        return DMO_E_INVALIDSTREAMINDEX;
    if (!pdwFlags)
        return E_POINTER;
    *pdwFlags = DMO_OUTPUT_STREAMF_WHOLE_SAMPLES;
    return S_OK;
}

HRESULT CKobuMediaObject::GetInputType(DWORD index, DWORD typeIndex, DMO_MEDIA_TYPE* pmt)
{
    if (index != 0)
        return DMO_E_INVALIDSTREAMINDEX;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    CMediaType mt;
    const HRESULT hr = InputTypeAt(typeIndex, &mt);
    return hr == S_OK ? KobuCopyDmoType(pmt, mt) : hr;
}

HRESULT CKobuMediaObject::GetOutputType(DWORD index, DWORD typeIndex, DMO_MEDIA_TYPE* pmt)
{
    if (index != 0)
        return DMO_E_INVALIDSTREAMINDEX;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // OutputTypeAt may build on m_input, as the frame-rate converter does, so nothing is listed
    // before the input type is set.
    if (!m_inputSet)
        return DMO_E_TYPE_NOT_SET;
    CMediaType mt;
    const HRESULT hr = OutputTypeAt(typeIndex, &mt);
    return hr == S_OK ? KobuCopyDmoType(pmt, mt) : hr;
}

HRESULT CKobuMediaObject::SetInputType(DWORD index, const DMO_MEDIA_TYPE* pmt, DWORD dwFlags)
{
    if (index != 0)
        return DMO_E_INVALIDSTREAMINDEX;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Handled before the null check, since a caller that clears the type may pass none.
    if (dwFlags & DMO_SET_TYPEF_CLEAR) {
        Close();
        m_open = false;
        m_inputSet = false;
        m_input = CMediaType();  // frees its format block
        return S_OK;
    }
    if (!pmt)
        return E_POINTER;
    const CMediaType mt(*pmt);
    if (!AcceptsInput(mt))
        return DMO_E_TYPE_NOT_ACCEPTED;
    if (dwFlags & DMO_SET_TYPEF_TEST_ONLY)
        return S_OK;
    // The open stream was set up for the old type. It is closed and marked as such, and the next
    // ProcessInput opens it for the new one.
    Close();
    m_open = false;
    m_input = mt;
    m_inputSet = true;
    return S_OK;
}

HRESULT CKobuMediaObject::SetOutputType(DWORD index, const DMO_MEDIA_TYPE* pmt, DWORD dwFlags)
{
    if (index != 0)
        return DMO_E_INVALIDSTREAMINDEX;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (dwFlags & DMO_SET_TYPEF_CLEAR) {
        Close();
        m_open = false;
        m_outputSet = false;
        m_output = CMediaType();
        return S_OK;
    }
    if (!pmt)
        return E_POINTER;
    // AcceptsOutput may compare with m_input, so the input type has to be there first.
    if (!m_inputSet)
        return DMO_E_TYPE_NOT_SET;
    const CMediaType mt(*pmt);
    if (!AcceptsOutput(mt))
        return DMO_E_TYPE_NOT_ACCEPTED;
    if (dwFlags & DMO_SET_TYPEF_TEST_ONLY)
        return S_OK;
    Close();
    m_open = false;
    m_output = mt;
    m_outputSet = true;
    return S_OK;
}

HRESULT CKobuMediaObject::GetInputCurrentType(DWORD index, DMO_MEDIA_TYPE* pmt)
{
    if (index != 0)
        return DMO_E_INVALIDSTREAMINDEX;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_inputSet)
        return DMO_E_TYPE_NOT_SET;
    return pmt ? KobuCopyDmoType(pmt, m_input) : E_POINTER;
}

HRESULT CKobuMediaObject::GetOutputCurrentType(DWORD index, DMO_MEDIA_TYPE* pmt)
{
    if (index != 0)
        return DMO_E_INVALIDSTREAMINDEX;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_outputSet)
        return DMO_E_TYPE_NOT_SET;
    return pmt ? KobuCopyDmoType(pmt, m_output) : E_POINTER;
}

HRESULT CKobuMediaObject::GetInputSizeInfo(DWORD index, DWORD* pcbSize, DWORD* pcbMaxLookahead, DWORD* pcbAlignment)
{
    if (index != 0)
        return DMO_E_INVALIDSTREAMINDEX;
    if (!pcbSize || !pcbMaxLookahead || !pcbAlignment)
        return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_inputSet)
        return DMO_E_TYPE_NOT_SET;
    *pcbSize = m_input.GetSampleSize();
    *pcbMaxLookahead = 0;
    *pcbAlignment = 1;
    return S_OK;
}

// The default for objects whose output has the size its type states. GetOutputSizeInfo passes it
// on, and the wrapper's DecideBufferSize sizes its samples by it.
DWORD CKobuMediaObject::OutputBufferSize()
{
    return m_output.GetSampleSize();
}

HRESULT CKobuMediaObject::GetOutputSizeInfo(DWORD index, DWORD* pcbSize, DWORD* pcbAlignment)
{
    if (index != 0)
        return DMO_E_INVALIDSTREAMINDEX;
    if (!pcbSize || !pcbAlignment)
        return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_outputSet)
        return DMO_E_TYPE_NOT_SET;
    *pcbSize = OutputBufferSize();
    *pcbAlignment = 1;
    return S_OK;
}

void CKobuMediaObject::ReleaseHeld()
{
    if (m_held.buffer)
        m_held.buffer->Release();
    // Resetting the whole record also drops the data pointer, which led into the released buffer,
    // and lets a second call find nothing to release.
    m_held = Input{};
}

HRESULT CKobuMediaObject::Flush()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // The types and the open stream survive a flush; only the waiting input and what OnFlush
    // resets are lost.
    ReleaseHeld();
    OnFlush();
    return S_OK;
}

HRESULT CKobuMediaObject::Discontinuity(DWORD index)
{
    if (index != 0)
        return DMO_E_INVALIDSTREAMINDEX;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    OnDiscontinuity();
    return S_OK;
}

HRESULT CKobuMediaObject::AllocateStreamingResources()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_inputSet || !m_outputSet)
        return DMO_E_TYPE_NOT_SET;
    // Repeated calls do not open twice. After a failed Open m_open stays false, so the next call
    // tries again.
    if (m_open)
        return S_OK;
    const HRESULT hr = Open();
    m_open = SUCCEEDED(hr);
    return hr;
}

HRESULT CKobuMediaObject::FreeStreamingResources()
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // The types stay set, so a later ProcessInput can open the stream again.
    ReleaseHeld();
    Close();
    m_open = false;
    return S_OK;
}

HRESULT CKobuMediaObject::GetInputStatus(DWORD index, DWORD* dwFlags)
{
    if (index != 0)
        return DMO_E_INVALIDSTREAMINDEX;
    if (!dwFlags)
        return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    *dwFlags = m_held.buffer ? 0u : DWORD(DMO_INPUT_STATUSF_ACCEPT_DATA);
    return S_OK;
}

// The default leaves the input to be held for Produce. An override that consumes it at once must
// make HasPending true for ProcessOutput to ask for the results.
HRESULT CKobuMediaObject::Take(Input&, bool* consumed)
{
    *consumed = false;
    return S_OK;
}

HRESULT CKobuMediaObject::ProcessInput(DWORD index, IMediaBuffer* pBuffer, DWORD dwFlags, REFERENCE_TIME rtTimestamp,
                                       REFERENCE_TIME rtTimelength)
{
    if (index != 0)
        return DMO_E_INVALIDSTREAMINDEX;
    if (!pBuffer)
        return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_inputSet || !m_outputSet)
        return DMO_E_TYPE_NOT_SET;
    // One input is held at a time; the caller has to drain ProcessOutput before offering the next.
    if (m_held.buffer)
        return DMO_E_NOTACCEPTING;
    if (!m_open) {
        // Opens on demand for callers that did not allocate first. The call locks m_lock a second
        // time, which is why the mutex is recursive.
        const HRESULT hr = AllocateStreamingResources();
        if (FAILED(hr))
            return hr;
    }
    Input in;
    HRESULT hr = pBuffer->GetBufferAndLength(&in.data, &in.length);
    if (FAILED(hr))
        return hr;
    in.buffer = pBuffer;
    in.flags = dwFlags;
    in.time = rtTimestamp;
    in.duration = rtTimelength;
    bool consumed = false;
    hr = Take(in, &consumed);
    if (FAILED(hr))
        return hr;
    // in.data points into the buffer, so the reference must last as long as the held input;
    // ReleaseHeld gives it back.
    if (!consumed) {
        pBuffer->AddRef();
        m_held = in;
    }
    return S_OK;
}

HRESULT CKobuMediaObject::ProcessOutput(DWORD, DWORD cOutputBufferCount, DMO_OUTPUT_DATA_BUFFER* pOutputBuffers,
                                        DWORD* pdwStatus)
{
    if (!pOutputBuffers || !pdwStatus)
        return E_POINTER;
    if (cOutputBufferCount != 1)
        return E_INVALIDARG;
    *pdwStatus = 0;
    DMO_OUTPUT_DATA_BUFFER& out = pOutputBuffers[0];
    out.dwStatus = 0;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    if (!m_inputSet || !m_outputSet)
        return DMO_E_TYPE_NOT_SET;
    if (!m_held.buffer && !HasPending())
        return S_FALSE;
    if (!out.pBuffer)
        return E_POINTER;
    bool consumed = false, more = false;
    // m_held is empty here when only HasPending let the call through. A consumed input is released
    // even if Produce failed, so it is not offered again.
    const HRESULT hr = Produce(m_held, out, &consumed, &more);
    if (consumed)
        ReleaseHeld();
    // Asks the caller to call again for the rest; DeliverOutputs loops on this flag.
    if (more)
        out.dwStatus |= DMO_OUTPUT_DATA_BUFFERF_INCOMPLETE;
    return hr;
}

HRESULT CKobuMediaObject::GetCount(DWORD* cProps)
{
    if (!cProps)
        return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    *cProps = DWORD(m_properties.size());
    return S_OK;
}

HRESULT CKobuMediaObject::GetAt(DWORD iProp, PROPERTYKEY* pkey)
{
    if (!pkey)
        return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    // Indexes follow the order in which keys were first set; replacing a value keeps its place.
    if (iProp >= m_properties.size())
        return E_INVALIDARG;
    *pkey = m_properties[iProp].first;
    return S_OK;
}

HRESULT CKobuMediaObject::GetValue(REFPROPERTYKEY key, PROPVARIANT* pv)
{
    if (!pv)
        return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    PropVariantInit(pv);
    for (auto& p : m_properties)
        if (p.first == key)
            return PropVariantCopy(pv, &p.second);
    return S_OK;  // an empty value
}

HRESULT CKobuMediaObject::SetValue(REFPROPERTYKEY key, REFPROPVARIANT propvar)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    PROPVARIANT copy;
    PropVariantInit(&copy);
    // Copied before the list is touched, so a failed copy leaves the stored value as it was.
    const HRESULT hr = PropVariantCopy(&copy, &propvar);
    if (FAILED(hr))
        return hr;
    for (auto& p : m_properties) {
        if (p.first == key) {
            PropVariantClear(&p.second);
            // The plain assignment hands the copy's memory to the list, which is why copy is not
            // cleared.
            p.second = copy;
            return S_OK;
        }
    }
    m_properties.emplace_back(key, copy);
    return S_OK;
}

// Reads integers only; a missing key or another value type returns false and leaves *value alone.
// It takes no lock itself, so it relies on callers that run under m_lock, as Open and OutputTypeAt
// do.
bool CKobuMediaObject::Property(REFPROPERTYKEY key, LONGLONG* value)
{
    for (auto& p : m_properties) {
        if (!(p.first == key))
            continue;
        switch (p.second.vt) {
        case VT_I4:
            *value = p.second.lVal;
            return true;
        case VT_UI4:
            *value = p.second.ulVal;
            return true;
        case VT_I8:
        case VT_UI8:
            *value = p.second.hVal;
            return true;
        default:
            return false;
        }
    }
    return false;
}
