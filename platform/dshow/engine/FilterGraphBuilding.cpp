/*
 * Adds and removes filters and connects pins, either directly or by searching the registered
 * filters for ones that fit. Connect and Render check the pins, clear the abort flag and start a
 * recursive search: ConnectInternal or RenderInternal calls ThroughCandidate, which adds one
 * candidate at a time and calls back to go a step deeper from its output pins. A candidate that
 * leads nowhere is removed again. The search runs under m_lock and calls AddFilter and
 * RemoveFilter, which take it again, so the lock has to be recursive.
 */
#include "dshow/engine/FilterGraph.h"

#include "com/Com.h"
#include "dshow/engine/FilterGraphInternal.h"
#include "dshow/base/MediaType.h"

#include <algorithm>
#include <cstdio>

using namespace filtergraph;

namespace {

// Depth of intelligent connection: how many filters may be chained between two pins.
constexpr int kMaxConnectDepth = 4;

// Walks a copy of the filter list made at creation, so later additions and removals do not change
// what it returns. It holds a reference on each filter in the copy, and starts with one reference
// on itself that belongs to the caller.
class CEnumFilters final : public IEnumFilters {
public:
    explicit CEnumFilters(std::vector<IBaseFilter*> filters, size_t position = 0)
        : m_filters(std::move(filters)), m_position(position)
    {
        for (IBaseFilter* f : m_filters)
            f->AddRef();
    }
    ~CEnumFilters()
    {
        for (IBaseFilter* f : m_filters)
            f->Release();
    }
    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        CheckPointer(ppv, E_POINTER);
        if (riid == IID_IEnumFilters || riid == IID_IUnknown)
            return GetInterface(static_cast<IEnumFilters*>(this), ppv);
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    ULONG AddRef() override { return static_cast<ULONG>(++m_cRef); }
    ULONG Release() override
    {
        LONG ref = --m_cRef;
        if (ref == 0)
            delete this;
        return static_cast<ULONG>(ref);
    }
    HRESULT Next(ULONG cFilters, IBaseFilter** ppFilter, ULONG* pcFetched) override
    {
        CheckPointer(ppFilter, E_POINTER);
        // Without pcFetched the caller could not tell how many of several slots were filled, so it
        // may be null only for a request of at most one.
        if (!pcFetched && cFilters > 1)
            return E_INVALIDARG;
        ULONG fetched = 0;
        while (fetched < cFilters && m_position < m_filters.size()) {
            ppFilter[fetched] = m_filters[m_position++];
            ppFilter[fetched]->AddRef();
            ++fetched;
        }
        if (pcFetched)
            *pcFetched = fetched;
        return fetched == cFilters ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG cFilters) override
    {
        // Skipping beyond the end stops at the end: with 3 filters and position 2, Skip(2) leaves
        // position 3 and returns S_FALSE, while Skip(1) reaches the same place with S_OK.
        if (m_position + cFilters > m_filters.size()) {
            m_position = m_filters.size();
            return S_FALSE;
        }
        m_position += cFilters;
        return S_OK;
    }
    HRESULT Reset() override
    {
        m_position = 0;
        return S_OK;
    }
    HRESULT Clone(IEnumFilters** ppEnum) override
    {
        CheckPointer(ppEnum, E_POINTER);
        *ppEnum = new (std::nothrow) CEnumFilters(m_filters, m_position);
        return *ppEnum ? S_OK : E_OUTOFMEMORY;
    }

private:
    std::vector<IBaseFilter*> m_filters;
    size_t m_position;
    std::atomic<LONG> m_cRef{1};
};

} // namespace

// A free name is returned unchanged; a taken one gets the first unused number, so a second
// "Source" becomes "Source 0001". A null or empty name becomes "Filter 0001" or the next free
// number, and is not reported as renamed because the caller asked for no particular name.
std::string CFilterGraph::UniqueName(LPCSTR pName, bool* pRenamed) const
{
    auto taken = [this](const std::string& name) {
        for (const FilterEntry& e : m_filters)
            if (e.name == name)
                return true;
        return false;
    };
    std::string base = pName && *pName ? pName : "Filter";
    *pRenamed = false;
    if (!taken(base) && pName && *pName)
        return base;
    for (int i = 1; i < 10000; ++i) {
        char suffix[8];
        // A space, four digits and the terminator take 6 of the 8 bytes; i does not go beyond
        // 9999.
        std::snprintf(suffix, sizeof(suffix), " %04d", i);
        std::string name = base + suffix;
        if (!taken(name)) {
            *pRenamed = pName && *pName;
            return name;
        }
    }
    return base;
}

HRESULT CFilterGraph::AddFilter(IBaseFilter* pFilter, LPCSTR pName)
{
    CheckPointer(pFilter, E_POINTER);
    CAutoLock lock(&m_lock);
    // A filter object can be in the graph once. This error is about the object; a clash of names
    // is settled by renaming and reported as the success code VFW_S_DUPLICATE_NAME.
    if (InGraph(pFilter))
        return VFW_E_DUPLICATE_NAME;
    bool renamed = false;
    std::string name = UniqueName(pName, &renamed);
    // The filter joins before it is listed, so one that refuses leaves m_filters and m_version
    // unchanged.
    HRESULT hr = pFilter->JoinFilterGraph(static_cast<IFilterGraph*>(static_cast<IFilterGraph2*>(this)), name.c_str());
    if (FAILED(hr))
        return hr;
    // New entries go to the front, so enumeration starts with the filter added last and the back
    // of the list holds the earliest.
    m_filters.insert(m_filters.begin(), FilterEntry{pFilter, name});
    ++m_version;
    if (m_pClock)
        pFilter->SetSyncSource(m_pClock);
    return renamed ? VFW_S_DUPLICATE_NAME : S_OK;
}

HRESULT CFilterGraph::RemoveFilter(IBaseFilter* pFilter)
{
    CheckPointer(pFilter, E_POINTER);
    CAutoLock lock(&m_lock);
    auto it = std::find_if(m_filters.begin(), m_filters.end(),
                           [&](const FilterEntry& e) { return e.filter.Get() == pFilter; });
    if (it == m_filters.end())
        return VFW_E_NOT_FOUND;
    // Keeps the filter alive to the end of the method, even if the list held the last reference.
    // The entry is empty from here on, so InGraph no longer finds the filter.
    const ComPtr<IBaseFilter> held = std::move(it->filter);
    FILTER_STATE fs = State_Stopped;
    // Stopped before its pins are touched, since pins may refuse to disconnect while their filter
    // is active.
    if (SUCCEEDED(pFilter->GetState(0, &fs)) && fs != State_Stopped)
        pFilter->Stop();
    const std::vector<ComPtr<IPin>> pins = FilterPins(pFilter);
    for (IPin* pPin : pins) {
        ComPtr<IPin> pPeer;
        if (SUCCEEDED(pPin->ConnectedTo(&pPeer)) && pPeer) {
            // IPin::Disconnect breaks only its own side of a connection, so both ends are called.
            pPeer->Disconnect();
            pPin->Disconnect();
        }
    }
    m_filters.erase(it);
    ++m_version;
    {
        // These sets hold plain pointers without references, so a removed filter has to leave them
        // before it can be destroyed. They are under the event mutex, taken here while m_lock is
        // held.
        std::lock_guard<std::mutex> guard(m_eventMutex);
        m_renderers.erase(pFilter);
        m_completed.erase(pFilter);
    }
    pFilter->SetSyncSource(nullptr);
    pFilter->JoinFilterGraph(nullptr, nullptr);
    return S_OK;
}

HRESULT CFilterGraph::EnumFilters(IEnumFilters** ppEnum)
{
    CheckPointer(ppEnum, E_POINTER);
    CAutoLock lock(&m_lock);
    std::vector<IBaseFilter*> filters;
    for (const FilterEntry& e : m_filters)
        filters.push_back(e.filter);
    *ppEnum = new (std::nothrow) CEnumFilters(std::move(filters));
    return *ppEnum ? S_OK : E_OUTOFMEMORY;
}

HRESULT CFilterGraph::FindFilterByName(LPCSTR pName, IBaseFilter** ppFilter)
{
    CheckPointer(ppFilter, E_POINTER);
    *ppFilter = nullptr;
    CheckPointer(pName, E_POINTER);
    CAutoLock lock(&m_lock);
    for (const FilterEntry& e : m_filters) {
        if (e.name == pName) {
            *ppFilter = e.filter;
            e.filter->AddRef();
            return S_OK;
        }
    }
    return VFW_E_NOT_FOUND;
}

// No filter is inserted here: the two pins agree or the call fails. A null pmt leaves the choice
// of type to the pins.
HRESULT CFilterGraph::ConnectDirect(IPin* ppinOut, IPin* ppinIn, const AM_MEDIA_TYPE* pmt)
{
    CheckPointer(ppinOut, E_POINTER);
    CheckPointer(ppinIn, E_POINTER);
    CAutoLock lock(&m_lock);
    if (!PinInGraph(ppinOut) || !PinInGraph(ppinIn))
        return VFW_E_NOT_IN_GRAPH;
    if (PinDirection(ppinOut) != PINDIR_OUTPUT || PinDirection(ppinIn) != PINDIR_INPUT)
        return VFW_E_INVALID_DIRECTION;
    return ppinOut->Connect(ppinIn, pmt);
}

HRESULT CFilterGraph::Reconnect(IPin* ppin) { return ReconnectEx(ppin, nullptr); }

HRESULT CFilterGraph::ReconnectEx(IPin* ppin, const AM_MEDIA_TYPE* pmt)
{
    CheckPointer(ppin, E_POINTER);
    CAutoLock lock(&m_lock);
    ComPtr<IPin> pPeer;
    HRESULT hr = ppin->ConnectedTo(&pPeer);
    if (FAILED(hr) || !pPeer)
        return VFW_E_NOT_CONNECTED;
    // Connect is called on the output pin, so the two are put in order whichever end the caller
    // passed.
    ComPtr<IPin> pOut = ppin;
    ComPtr<IPin> pIn = pPeer;
    if (PinDirection(ppin) == PINDIR_INPUT)
        std::swap(pOut, pIn);
    // Reconnecting keeps the type unless a new one is given.
    CMediaType mt;
    if (!pmt) {
        AM_MEDIA_TYPE current{};
        // The type has to be read while the connection still exists, before the Disconnect calls
        // below. mt takes its own copy, after which the format block in current is freed.
        if (SUCCEEDED(pOut->ConnectionMediaType(&current))) {
            mt = current;
            FreeMediaType(current);
        }
    } else {
        mt = *pmt;
    }
    pOut->Disconnect();
    pIn->Disconnect();
    // Without a valid type, null lets the pins negotiate one. If this call fails, both pins stay
    // disconnected.
    return pOut->Connect(pIn, mt.IsValid() ? &mt : nullptr);
}

HRESULT CFilterGraph::Disconnect(IPin* ppin)
{
    CheckPointer(ppin, E_POINTER);
    CAutoLock lock(&m_lock);
    return ppin->Disconnect();
}

// If the mapper cannot be created or its query fails, the list is empty and the caller's search
// ends without a candidate instead of with a separate error.
std::vector<std::pair<ComPtr<IMoniker>, std::string>> CFilterGraph::CandidateFilters(IPin* ppinOut) const
{
    std::vector<std::pair<ComPtr<IMoniker>, std::string>> candidates;
    // The types the output offers, as major and minor type pairs.
    std::vector<GUID> types;
    ComPtr<IEnumMediaTypes> pEnum;
    if (SUCCEEDED(ppinOut->EnumMediaTypes(&pEnum)) && pEnum) {
        AM_MEDIA_TYPE* pmt = nullptr;
        while (pEnum->Next(1, &pmt, nullptr) == S_OK && pmt) {
            bool seen = false;
            // Major types sit at even and subtypes at odd positions: two pairs fill places 0 to 3,
            // and i takes 0 and 2. Comparing i + 1 with the size avoids the unsigned wraparound
            // that size() - 1 would give on an empty list.
            for (size_t i = 0; i + 1 < types.size(); i += 2)
                if (types[i] == pmt->majortype && types[i + 1] == pmt->subtype)
                    seen = true;
            if (!seen) {
                types.push_back(pmt->majortype);
                types.push_back(pmt->subtype);
            }
            DeleteMediaType(pmt);
            pmt = nullptr;
        }
    }
    // GUID_NULL means any type to the mapper, so a pin that lists no types still gets candidates.
    if (types.empty()) {
        types.push_back(GUID_NULL);
        types.push_back(GUID_NULL);
    }

    ComPtr<IFilterMapper2> pMapper;
    if (FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&pMapper))) || !pMapper)
        return candidates;
    ComPtr<IEnumMoniker> pMonikers;
    // MERIT_DO_NOT_USE + 1 is the lowest merit accepted, which leaves out filters registered as
    // not for automatic use. Exact matching is off, an input pin is required, and the count is in
    // pairs, half the length of types.
    HRESULT hr = pMapper->EnumMatchingFilters(&pMonikers, 0, FALSE, MERIT_DO_NOT_USE + 1, TRUE,
                                              static_cast<DWORD>(types.size() / 2), types.data(), nullptr, nullptr,
                                              FALSE, FALSE, 0, nullptr, nullptr, nullptr);
    if (FAILED(hr) || !pMonikers)
        return candidates;
    ComPtr<IMoniker> pMoniker;
    while (pMonikers->Next(1, &pMoniker, nullptr) == S_OK && pMoniker) {
        std::string name;
        ComPtr<IPropertyBag> pBag;
        if (SUCCEEDED(pMoniker->BindToStorage(nullptr, nullptr, IID_PPV_ARGS(&pBag))) && pBag) {
            VARIANT var;
            VariantInit(&var);
            if (SUCCEEDED(pBag->Read("FriendlyName", &var, nullptr)) && var.vt == VT_BSTR)
                name = KobuUtf8FromBstr(var.bstrVal);
            VariantClear(&var);
        }
        candidates.emplace_back(std::move(pMoniker), name);
    }
    return candidates;
}

// Creates the filter behind the moniker and adds it to the graph. On success the caller owns a
// reference besides the graph's; an empty name is passed as null, so UniqueName makes one up.
HRESULT CFilterGraph::AddCandidate(IMoniker* pMoniker, const std::string& name, IBaseFilter** ppFilter)
{
    *ppFilter = nullptr;
    ComPtr<IBaseFilter> pFilter;
    HRESULT hr = pMoniker->BindToObject(nullptr, nullptr, IID_PPV_ARGS(&pFilter));
    if (FAILED(hr) || !pFilter)
        return FAILED(hr) ? hr : E_NOINTERFACE;
    hr = AddFilter(pFilter, name.empty() ? nullptr : name.c_str());
    if (FAILED(hr))
        return hr;
    *ppFilter = pFilter.Detach();
    return S_OK;
}

HRESULT CFilterGraph::Connect(IPin* ppinOut, IPin* ppinIn)
{
    CheckPointer(ppinOut, E_POINTER);
    CheckPointer(ppinIn, E_POINTER);
    CAutoLock lock(&m_lock);
    if (!PinInGraph(ppinOut) || !PinInGraph(ppinIn))
        return VFW_E_NOT_IN_GRAPH;
    if (PinDirection(ppinOut) != PINDIR_OUTPUT || PinDirection(ppinIn) != PINDIR_INPUT)
        return VFW_E_INVALID_DIRECTION;
    if (PinConnected(ppinOut) || PinConnected(ppinIn))
        return VFW_E_ALREADY_CONNECTED;
    // An abort meant for an earlier search would otherwise end this one before it tried a
    // candidate.
    m_bAbort = false;
    return ConnectInternal(ppinOut, ppinIn, 0);
}

HRESULT CFilterGraph::ThroughCandidate(IPin* ppinOut,
                                       const std::function<HRESULT(const std::vector<ComPtr<IPin>>& pins)>& next)
{
    // The candidates are listed once, before any of them is added. The abort flag is looked at
    // before each one, so a search stops between candidates and not in the middle of a pin's
    // Connect.
    for (const auto& [pMoniker, name] : CandidateFilters(ppinOut)) {
        if (m_bAbort)
            break;
        ComPtr<IBaseFilter> pCandidate;
        if (FAILED(AddCandidate(pMoniker, name, &pCandidate)))
            continue;
        HRESULT result = E_FAIL;
        for (IPin* pIn : FilterPins(pCandidate)) {
            if (SUCCEEDED(result) || PinDirection(pIn) != PINDIR_INPUT || PinConnected(pIn))
                continue;
            if (FAILED(ppinOut->Connect(pIn, nullptr)))
                continue;
            // Pins may appear once the input is connected.
            result = next(FilterPins(pCandidate));
            // Both ends are freed before the next input is tried; ppinOut would otherwise still be
            // connected to this one.
            if (FAILED(result)) {
                ppinOut->Disconnect();
                pIn->Disconnect();
            }
        }
        if (SUCCEEDED(result))
            return result;
        // No input of this filter led to a result, so it leaves the graph before the next
        // candidate is added.
        RemoveFilter(pCandidate);
    }
    return E_FAIL;
}

HRESULT CFilterGraph::ConnectInternal(IPin* ppinOut, IPin* ppinIn, int depth)
{
    // The direct attempt comes first, so nothing is inserted between pins that already agree.
    HRESULT hr = ppinOut->Connect(ppinIn, nullptr);
    if (SUCCEEDED(hr))
        return hr;
    // depth is the number of filters inserted so far. Depths 0 to 3 may each add one; at depth 4
    // only the direct attempt above is made, so at most four filters end up between the two pins.
    if (depth >= kMaxConnectDepth || m_bAbort)
        return VFW_E_CANNOT_CONNECT;
    hr = ThroughCandidate(ppinOut, [&](const std::vector<ComPtr<IPin>>& pins) {
        for (IPin* pOut : pins)
            if (PinDirection(pOut) == PINDIR_OUTPUT && !PinConnected(pOut) &&
                SUCCEEDED(ConnectInternal(pOut, ppinIn, depth + 1)))
                return S_OK;
        return E_FAIL;
    });
    return SUCCEEDED(hr) ? S_OK : VFW_E_CANNOT_CONNECT;
}

HRESULT CFilterGraph::Render(IPin* ppinOut)
{
    CheckPointer(ppinOut, E_POINTER);
    CAutoLock lock(&m_lock);
    if (!PinInGraph(ppinOut))
        return VFW_E_NOT_IN_GRAPH;
    if (PinDirection(ppinOut) != PINDIR_OUTPUT)
        return VFW_E_INVALID_DIRECTION;
    if (PinConnected(ppinOut))
        return VFW_E_ALREADY_CONNECTED;
    m_bAbort = false;
    return RenderInternal(ppinOut, 0);
}

HRESULT CFilterGraph::RenderInternal(IPin* ppinOut, int depth)
{
    // A pin that knows how to render itself does so.
    ComPtr<IStreamBuilder> pBuilder;
    if (SUCCEEDED(ppinOut->QueryInterface(IID_PPV_ARGS(&pBuilder))) && pBuilder) {
        HRESULT hr = pBuilder->Render(ppinOut, static_cast<IGraphBuilder*>(this));
        if (SUCCEEDED(hr))
            return hr;
    }
    // A pin at the depth limit may still render itself above, but no filter is added for it, so
    // this search chains at most four filters.
    if (depth >= kMaxConnectDepth || m_bAbort)
        return VFW_E_CANNOT_RENDER;
    HRESULT hr = ThroughCandidate(ppinOut, [&](const std::vector<ComPtr<IPin>>& pins) {
        int tried = 0, rendered = 0;
        for (IPin* pOut : pins) {
            if (PinDirection(pOut) != PINDIR_OUTPUT || PinConnected(pOut))
                continue;
            ++tried;
            if (SUCCEEDED(RenderInternal(pOut, depth + 1)))
                ++rendered;
        }
        if (tried == 0 || rendered == tried)
            return S_OK;  // a renderer, or every output rendered
        // With 1 of 2 outputs rendered the result is a success code, so ThroughCandidate keeps the
        // filter. With 0 of 2 it is E_FAIL, and the input is disconnected again.
        return rendered > 0 ? VFW_S_PARTIAL_RENDER : E_FAIL;
    });
    return SUCCEEDED(hr) ? hr : VFW_E_CANNOT_RENDER;
}

HRESULT CFilterGraph::RenderEx(IPin* pPinOut, DWORD, DWORD*) { return Render(pPinOut); }

HRESULT CFilterGraph::AddSourceFilter(LPCSTR lpcwstrFileName, LPCSTR lpcwstrFilterName, IBaseFilter** ppFilter)
{
    CheckPointer(lpcwstrFileName, E_POINTER);
    CheckPointer(ppFilter, E_POINTER);
    *ppFilter = nullptr;
    ComPtr<IBaseFilter> pFilter;
    // The source is the async file reader whatever the name or content of the file.
    HRESULT hr = CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&pFilter));
    if (FAILED(hr))
        return VFW_E_CANNOT_LOAD_SOURCE_FILTER;
    ComPtr<IFileSourceFilter> pSource;
    hr = pFilter->QueryInterface(IID_PPV_ARGS(&pSource));
    // The file is loaded before the filter is added, so one that cannot be opened leaves the graph
    // as it was.
    if (SUCCEEDED(hr))
        hr = pSource->Load(lpcwstrFileName, nullptr);
    if (SUCCEEDED(hr))
        hr = AddFilter(pFilter, lpcwstrFilterName ? lpcwstrFilterName : lpcwstrFileName);
    if (FAILED(hr))
        return hr;
    *ppFilter = pFilter.Detach();
    return S_OK;
}

HRESULT CFilterGraph::AddSourceFilterForMoniker(IMoniker* pMoniker, IBindCtx* pCtx, LPCSTR lpcwstrFilterName,
                                                IBaseFilter** ppFilter)
{
    CheckPointer(pMoniker, E_POINTER);
    CheckPointer(ppFilter, E_POINTER);
    *ppFilter = nullptr;
    ComPtr<IBaseFilter> pFilter;
    HRESULT hr = pMoniker->BindToObject(pCtx, nullptr, IID_PPV_ARGS(&pFilter));
    if (FAILED(hr))
        return hr;
    hr = AddFilter(pFilter, lpcwstrFilterName);
    if (FAILED(hr))
        return hr;
    *ppFilter = pFilter.Detach();
    return S_OK;
}

// The lock is taken by the calls made here, each for itself, and not across the whole method.
HRESULT CFilterGraph::RenderFile(LPCSTR lpcwstrFile, LPCSTR)
{
    ComPtr<IBaseFilter> pSource;
    HRESULT hr = AddSourceFilter(lpcwstrFile, lpcwstrFile, &pSource);
    if (FAILED(hr))
        return hr;
    const std::vector<ComPtr<IPin>> pins = FilterPins(pSource);
    int tried = 0, rendered = 0;
    for (IPin* pPin : pins) {
        if (PinDirection(pPin) != PINDIR_OUTPUT)
            continue;
        ++tried;
        if (SUCCEEDED(Render(pPin)))
            ++rendered;
    }
    // A source without output pins ends here too, with 0 of 0 rendered. The source is taken out
    // again; with 1 of 2 rendered it stays and the result is VFW_S_PARTIAL_RENDER.
    if (rendered == 0) {
        RemoveFilter(pSource);
        return VFW_E_CANNOT_RENDER;
    }
    return rendered == tried ? S_OK : VFW_S_PARTIAL_RENDER;
}

HRESULT CFilterGraph::RenderFile(LPCSTR strFilename) { return RenderFile(strFilename, nullptr); }

HRESULT CFilterGraph::SetLogFile(DWORD_PTR) { return S_OK; }

HRESULT CFilterGraph::Abort()
{
    // Set without m_lock, because Connect and Render hold that for the whole search and an abort
    // waiting for it would come too late. The flag is atomic for this use, and stays set until the
    // next search clears it.
    m_bAbort = true;
    return S_OK;
}

HRESULT CFilterGraph::ShouldOperationContinue() { return m_bAbort ? S_FALSE : S_OK; }

