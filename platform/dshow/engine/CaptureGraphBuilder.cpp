/*
 * Builds capture streams in a graph supplied by the caller: it picks pins on a source by
 * direction, category and major type, and leaves the connecting to that graph. SetFiltergraph has
 * to come before RenderStream, which returns E_UNEXPECTED without a graph; FindPin and
 * FindInterface work on the filter they are given and need none. RenderStream finds the source pin
 * with FindPin and takes the first free input of the intermediate filter and of the sink.
 */
#include "dshow/engine/CaptureGraphBuilder.h"

#include "com/ComPtr.h"
#include "dshow/engine/FilterGraphInternal.h"

#include <new>

using namespace filtergraph;

namespace {

// A null category matches any pin. Otherwise the pin has to offer IKsPropertySet and return
// exactly one GUID; a pin without the property set, or a reply of another size, is no match rather
// than an error.
bool PinHasCategory(IPin* pPin, const GUID* pCategory)
{
    if (!pCategory)
        return true;
    ComPtr<IKsPropertySet> props;
    if (FAILED(pPin->QueryInterface(IID_PPV_ARGS(&props))) || !props)
        return false;
    GUID category = GUID_NULL;
    DWORD returned = 0;
    return SUCCEEDED(props->Get(AMPROPSETID_Pin, AMPROPERTY_PIN_CATEGORY, nullptr, 0, &category, sizeof category,
                                &returned)) &&
           returned == sizeof category && category == *pCategory;
}

// Tests the types the pin offers, not the type of an existing connection. A pin that cannot list
// its types matches only when pType is null.
bool PinHasMajorType(IPin* pPin, const GUID* pType)
{
    if (!pType)
        return true;
    ComPtr<IEnumMediaTypes> types;
    if (FAILED(pPin->EnumMediaTypes(&types)) || !types)
        return false;
    AM_MEDIA_TYPE* pmt = nullptr;
    bool found = false;
    while (!found && types->Next(1, &pmt, nullptr) == S_OK && pmt) {
        found = pmt->majortype == *pType;
        // Next hands over ownership of the type, so it is freed in the same round; only the result
        // of the comparison is kept.
        DeleteMediaType(pmt);
        pmt = nullptr;
    }
    return found;
}

// The first free input pin of the filter.
ComPtr<IPin> FreeInput(IBaseFilter* pFilter)
{
    for (ComPtr<IPin>& pin : FilterPins(pFilter))
        if (PinDirection(pin) == PINDIR_INPUT && !PinConnected(pin))
            return pin;
    return nullptr;
}

} // namespace

CCaptureGraphBuilder::CCaptureGraphBuilder(LPUNKNOWN pUnk, HRESULT* phr) : CUnknown("Capture Graph Builder", pUnk, phr)
{
}

CCaptureGraphBuilder::~CCaptureGraphBuilder()
{
    if (m_pGraph)
        m_pGraph->Release();
}

CUnknown* CCaptureGraphBuilder::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr)
{
    auto* builder = new (std::nothrow) CCaptureGraphBuilder(pUnk, phr);
    if (!builder && phr)
        *phr = E_OUTOFMEMORY;
    return builder;
}

HRESULT CCaptureGraphBuilder::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_ICaptureGraphBuilder2)
        return GetInterface(static_cast<ICaptureGraphBuilder2*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT CCaptureGraphBuilder::SetFiltergraph(IGraphBuilder* pfg)
{
    CheckPointer(pfg, E_POINTER);
    // The graph can be set once; a second call fails even with the same graph. The reference taken
    // below is released in the destructor.
    if (m_pGraph)
        return E_UNEXPECTED;
    m_pGraph = pfg;
    m_pGraph->AddRef();
    return S_OK;
}

HRESULT CCaptureGraphBuilder::GetFiltergraph(IGraphBuilder** ppfg)
{
    CheckPointer(ppfg, E_POINTER);
    *ppfg = m_pGraph;
    if (!m_pGraph)
        return E_UNEXPECTED;
    m_pGraph->AddRef();
    return S_OK;
}

HRESULT CCaptureGraphBuilder::FindPin(IUnknown* pSource, PIN_DIRECTION pindir, const GUID* pCategory,
                                      const GUID* pType, BOOL fUnconnected, int num, IPin** ppPin)
{
    CheckPointer(pSource, E_POINTER);
    CheckPointer(ppPin, E_POINTER);
    *ppPin = nullptr;
    ComPtr<IBaseFilter> filter;
    if (FAILED(pSource->QueryInterface(IID_PPV_ARGS(&filter))) || !filter)
        return E_NOINTERFACE;
    for (ComPtr<IPin>& pin : FilterPins(filter)) {
        if (PinDirection(pin) != pindir || (fUnconnected && PinConnected(pin)))
            continue;
        if (!PinHasCategory(pin, pCategory) || !PinHasMajorType(pin, pType))
            continue;
        // Only pins that passed the tests above count. With num = 1 the first match lowers it to 0
        // and is skipped, and the second match is returned.
        if (num-- > 0)
            continue;
        *ppPin = pin.Detach();
        return S_OK;
    }
    return E_FAIL;
}

HRESULT CCaptureGraphBuilder::FindInterface(const GUID* pCategory, const GUID* pType, IBaseFilter* pf, REFIID riid,
                                            void** ppint)
{
    CheckPointer(pf, E_POINTER);
    CheckPointer(ppint, E_POINTER);
    *ppint = nullptr;
    // The filter itself is asked first, and category and type play no part in that; they only
    // narrow the pins searched afterwards.
    if (SUCCEEDED(pf->QueryInterface(riid, ppint)) && *ppint)
        return S_OK;
    for (ComPtr<IPin>& pin : FilterPins(pf))
        if (PinHasCategory(pin, pCategory) && PinHasMajorType(pin, pType) && SUCCEEDED(pin->QueryInterface(riid, ppint)))
            return S_OK;
    return E_NOINTERFACE;
}

HRESULT CCaptureGraphBuilder::RenderStream(const GUID* pCategory, const GUID* pType, IUnknown* pSource,
                                           IBaseFilter* pIntermediate, IBaseFilter* pSink)
{
    CheckPointer(pSource, E_POINTER);
    if (!m_pGraph)
        return E_UNEXPECTED;
    ComPtr<IPin> out;
    // A source that is itself a pin is used as it is, with category and type unchecked.
    if (FAILED(pSource->QueryInterface(IID_PPV_ARGS(&out))) || !out) {
        HRESULT hr = FindPin(pSource, PINDIR_OUTPUT, pCategory, pType, TRUE, 0, &out);
        if (FAILED(hr))
            return hr;
    }
    if (pIntermediate) {
        ComPtr<IPin> in = FreeInput(pIntermediate);
        if (!in)
            return VFW_E_NOT_FOUND;
        HRESULT hr = m_pGraph->Connect(out, in);
        if (FAILED(hr))
            return hr;
        // out still holds the source pin, which is now connected. It is emptied so that the test
        // after the loop can tell whether the intermediate filter has a free output.
        out.Release();
        for (ComPtr<IPin>& pin : FilterPins(pIntermediate))
            if (PinDirection(pin) == PINDIR_OUTPUT && !PinConnected(pin)) {
                out = pin;
                break;
            }
        // With no free output the stream ends in the intermediate filter: a success when no sink
        // was given, an error when one is still to be reached.
        if (!out)
            return pSink ? VFW_E_NOT_FOUND : S_OK;
    }
    if (!pSink)
        return m_pGraph->Render(out);
    ComPtr<IPin> in = FreeInput(pSink);
    if (!in)
        return VFW_E_NOT_FOUND;
    return m_pGraph->Connect(out, in);
}
