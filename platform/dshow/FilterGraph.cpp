/*
 * Holds a set of filters, connects their pins, and drives them together as one player. Connecting
 * and rendering first try the direct way and then insert registered filters recursively, removing
 * those that lead nowhere. State changes walk the filters from the renderers up to the sources,
 * while a clock and a start time turn into the stream time from which positions are computed.
 * Filters report events through Notify, which merges the renderers' completions into one and
 * queues the rest for the application. m_lock guards the graph and is taken again by nested calls,
 * so it has to be re-entrant; m_eventMutex separately guards the event queue and completion state.
 */
#include "dshow/FilterGraph.h"

#include "com/Com.h"
#include "dshow/MediaType.h"
#include "dshow/RefClock.h"
#include "win32/Messages.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <map>

namespace {

// Depth of intelligent connection: how many filters may be chained between two pins.
constexpr int kMaxConnectDepth = 4;

// Enumerates a snapshot of the graph. It holds its own reference on each filter, so filters added
// or removed meanwhile neither change the list nor leave dangling pointers in it.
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
        // Without a count the caller could not tell how many of several entries were filled, so
        // pcFetched may be null only for a request of at most one.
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
        // S_FALSE marks a short batch: asking for 3 with 2 left stores two filters and returns
        // S_FALSE.
        return fetched == cFilters ? S_OK : S_FALSE;
    }
    HRESULT Skip(ULONG cFilters) override
    {
        // Skipping beyond the end stops at the end, so a following Next fetches nothing.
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
    // The copy starts at the same position and takes its own references, then moves independently.
    HRESULT Clone(IEnumFilters** ppEnum) override
    {
        CheckPointer(ppEnum, E_POINTER);
        *ppEnum = new (std::nothrow) CEnumFilters(m_filters, m_position);
        return *ppEnum ? S_OK : E_OUTOFMEMORY;
    }

private:
    std::vector<IBaseFilter*> m_filters;
    size_t m_position;
    // Starts at 1, the reference handed to whoever asked for the enumerator; no extra AddRef is
    // needed after construction.
    std::atomic<LONG> m_cRef{1};
};

// The filter a pin belongs to, with one reference (null when it cannot be told).
IBaseFilter* PinFilter(IPin* pPin)
{
    PIN_INFO info{};
    if (FAILED(pPin->QueryPinInfo(&info)))
        return nullptr;
    // QueryPinInfo adds a reference to the filter it reports, and that reference passes on to the
    // caller.
    return info.pFilter;
}

PIN_DIRECTION PinDirection(IPin* pPin)
{
    // This value stands if the query fails, so such a pin is taken for an input.
    PIN_DIRECTION dir = PINDIR_INPUT;
    pPin->QueryDirection(&dir);
    return dir;
}

// Asks the pin for its peer and drops the returned reference at once; just the fact of a
// connection is of interest.
bool PinConnected(IPin* pPin)
{
    IPin* pPeer = nullptr;
    if (SUCCEEDED(pPin->ConnectedTo(&pPeer)) && pPeer) {
        pPeer->Release();
        return true;
    }
    return false;
}

// The pins of a filter, each with one reference.
std::vector<IPin*> FilterPins(IBaseFilter* pFilter)
{
    // The list stays empty when the filter cannot enumerate its pins, so callers need no separate
    // error path.
    std::vector<IPin*> pins;
    IEnumPins* pEnum = nullptr;
    if (FAILED(pFilter->EnumPins(&pEnum)) || !pEnum)
        return pins;
    IPin* pPin = nullptr;
    while (pEnum->Next(1, &pPin, nullptr) == S_OK && pPin) {
        pins.push_back(pPin);
        pPin = nullptr;
    }
    pEnum->Release();
    return pins;
}

void ReleaseAll(std::vector<IPin*>& pins)
{
    for (IPin* p : pins)
        p->Release();
    // Emptying the list keeps the released pointers from being used or released again.
    pins.clear();
}

// Announces queued events to the owner's window (wParam 0, lParam the instance data).
void PostNotifyMessage(HWND hwnd, LONG msg, LONG_PTR instance)
{
    PostMessage(hwnd, static_cast<UINT>(msg), 0, static_cast<LPARAM>(instance));
}

REFTIME ToSeconds(LONGLONG t) { return static_cast<REFTIME>(t) / UNITS; }
// Rounds to the nearest 100 ns unit instead of cutting off, so 1.5 s becomes 15000000 even if the
// product falls a fraction short.
LONGLONG FromSeconds(REFTIME s) { return static_cast<LONGLONG>(std::llround(s * UNITS)); }

}  // namespace

CFilterGraph::CFilterGraph(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr) : CUnknown(pName, pUnk, phr) {}

CFilterGraph::~CFilterGraph()
{
    // Filters must be stopped before their connections are taken apart.
    StopInternal();
    // Removed in reverse order of addition, each with its connections.
    while (!m_filters.empty())
        RemoveFilter(m_filters.back().filter);
    if (m_pClock)
        m_pClock->Release();
}

CUnknown* CFilterGraph::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr)
{
    return KobuNewUnknown<CFilterGraph>(phr, "Filter graph", pUnk, phr);
}

HRESULT CFilterGraph::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    // IFilterGraph is reached through IFilterGraph2, the same path AddFilter uses when a filter
    // joins, so applications and filters get the same pointer.
    if (riid == IID_IFilterGraph)
        return GetInterface(static_cast<IFilterGraph*>(static_cast<IFilterGraph2*>(this)), ppv);
    if (riid == IID_IGraphBuilder)
        return GetInterface(static_cast<IGraphBuilder*>(this), ppv);
    if (riid == IID_IFilterGraph2)
        return GetInterface(static_cast<IFilterGraph2*>(this), ppv);
    if (riid == IID_IMediaControl)
        return GetInterface(static_cast<IMediaControl*>(this), ppv);
    if (riid == IID_IMediaEvent)
        return GetInterface(static_cast<IMediaEvent*>(this), ppv);
    if (riid == IID_IMediaEventEx)
        return GetInterface(static_cast<IMediaEventEx*>(this), ppv);
    if (riid == IID_IMediaEventSink)
        return GetInterface(static_cast<IMediaEventSink*>(this), ppv);
    if (riid == IID_IMediaSeeking)
        return GetInterface(static_cast<IMediaSeeking*>(this), ppv);
    if (riid == IID_IMediaPosition)
        return GetInterface(static_cast<IMediaPosition*>(this), ppv);
    if (riid == IID_IMediaFilter)
        return GetInterface(static_cast<IMediaFilter*>(this), ppv);
    if (riid == IID_IPersist)
        return GetInterface(static_cast<IPersist*>(this), ppv);
    return CUnknown::NonDelegatingQueryInterface(riid, ppv);
}

// ---------------------------------------------------------------------------------------------
// Building

bool CFilterGraph::InGraph(IBaseFilter* pFilter) const
{
    // Identity is the IBaseFilter pointer as it was passed to AddFilter.
    for (const FilterEntry& e : m_filters)
        if (e.filter == pFilter)
            return true;
    return false;
}

// A pin whose filter cannot be told counts as outside the graph.
bool CFilterGraph::PinInGraph(IPin* pPin) const
{
    IBaseFilter* pFilter = PinFilter(pPin);
    if (!pFilter)
        return false;
    bool in = InGraph(pFilter);
    pFilter->Release();
    return in;
}

// Returns a free given name unchanged. A taken one gets a number, so a second "Decoder" becomes
// "Decoder 0001"; a null or empty name turns into "Filter 0001" and so on. Only a changed caller's
// name counts as renamed, not an invented one.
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
        // A space, four digits and the terminator take 6 bytes, and the loop ends at 9999.
        char suffix[8];
        std::snprintf(suffix, sizeof(suffix), " %04d", i);
        std::string name = base + suffix;
        if (!taken(name)) {
            *pRenamed = pName && *pName;
            return name;
        }
    }
    return base;
}

// The filter joins first and is recorded only if it agrees, so a refusal leaves the list
// untouched. The graph then holds one reference of its own, which RemoveFilter gives back.
HRESULT CFilterGraph::AddFilter(IBaseFilter* pFilter, LPCSTR pName)
{
    CheckPointer(pFilter, E_POINTER);
    CAutoLock lock(&m_lock);
    if (InGraph(pFilter))
        return VFW_E_DUPLICATE_NAME;
    bool renamed = false;
    std::string name = UniqueName(pName, &renamed);
    HRESULT hr = pFilter->JoinFilterGraph(static_cast<IFilterGraph*>(static_cast<IFilterGraph2*>(this)), name.c_str());
    if (FAILED(hr))
        return hr;
    pFilter->AddRef();
    // New filters go to the front, so searches and enumeration meet the latest addition first.
    m_filters.insert(m_filters.begin(), FilterEntry{pFilter, name});
    ++m_version;
    // A filter that arrives after the clock was chosen must still follow it.
    if (m_pClock)
        pFilter->SetSyncSource(m_pClock);
    // VFW_S_DUPLICATE_NAME is a success code: the filter is in the graph, under another name.
    return renamed ? VFW_S_DUPLICATE_NAME : S_OK;
}

// Undoes AddFilter: stops the filter, breaks its connections, forgets it and takes back clock and
// graph. The order matters, because the last step drops the graph's reference and may destroy the
// filter.
HRESULT CFilterGraph::RemoveFilter(IBaseFilter* pFilter)
{
    CheckPointer(pFilter, E_POINTER);
    CAutoLock lock(&m_lock);
    auto it = std::find_if(m_filters.begin(), m_filters.end(), [&](const FilterEntry& e) { return e.filter == pFilter; });
    if (it == m_filters.end())
        return VFW_E_NOT_FOUND;
    // Pins should not be disconnected while the filter is still streaming, so it is stopped first,
    // whatever state the graph is in.
    FILTER_STATE fs = State_Stopped;
    if (SUCCEEDED(pFilter->GetState(0, &fs)) && fs != State_Stopped)
        pFilter->Stop();
    std::vector<IPin*> pins = FilterPins(pFilter);
    for (IPin* pPin : pins) {
        IPin* pPeer = nullptr;
        if (SUCCEEDED(pPin->ConnectedTo(&pPeer)) && pPeer) {
            // Each pin keeps its own record of the connection, so both ends have to be told.
            pPeer->Disconnect();
            pPin->Disconnect();
            pPeer->Release();
        }
    }
    ReleaseAll(pins);
    m_filters.erase(it);
    ++m_version;
    {
        // Otherwise the graph would go on waiting for a completion from a renderer that is gone,
        // or count one it had sent.
        std::lock_guard<std::mutex> guard(m_eventMutex);
        m_renderers.erase(pFilter);
        m_completed.erase(pFilter);
    }
    pFilter->SetSyncSource(nullptr);
    pFilter->JoinFilterGraph(nullptr, nullptr);
    // The graph's own reference goes last; unless the caller holds another, the filter ends here.
    pFilter->Release();
    return S_OK;
}

HRESULT CFilterGraph::EnumFilters(IEnumFilters** ppEnum)
{
    CheckPointer(ppEnum, E_POINTER);
    CAutoLock lock(&m_lock);
    // These are plain pointers, valid under m_lock; the enumerator takes the references in its
    // constructor.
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

// Joins exactly these two pins, with no filter inserted between them. Both must belong to the
// graph and have the right directions.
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

// Breaks a connection and makes it again between the same two pins, with the given type or the
// former one. If the new connection fails, the pins stay disconnected.
HRESULT CFilterGraph::ReconnectEx(IPin* ppin, const AM_MEDIA_TYPE* pmt)
{
    CheckPointer(ppin, E_POINTER);
    CAutoLock lock(&m_lock);
    IPin* pPeer = nullptr;
    HRESULT hr = ppin->ConnectedTo(&pPeer);
    if (FAILED(hr) || !pPeer)
        return VFW_E_NOT_CONNECTED;
    IPin* pOut = ppin;
    IPin* pIn = pPeer;
    // The caller may pass either end; Connect has to be called on the output.
    if (PinDirection(ppin) == PINDIR_INPUT)
        std::swap(pOut, pIn);
    // The graph holds both pins itself while they let go of each other.
    pOut->AddRef();
    pIn->AddRef();
    pPeer->Release();
    // Reconnecting keeps the type unless a new one is given.
    CMediaType mt;
    if (!pmt) {
        // The type has to be copied now, because the pin loses it on disconnecting.
        AM_MEDIA_TYPE current{};
        if (SUCCEEDED(pOut->ConnectionMediaType(&current))) {
            mt = current;
            FreeMediaType(current);
        }
    } else {
        mt = *pmt;
    }
    pOut->Disconnect();
    pIn->Disconnect();
    // Without a usable type the pins are left to negotiate freely.
    hr = pOut->Connect(pIn, mt.IsValid() ? &mt : nullptr);
    pOut->Release();
    pIn->Release();
    return hr;
}

HRESULT CFilterGraph::Disconnect(IPin* ppin)
{
    CheckPointer(ppin, E_POINTER);
    CAutoLock lock(&m_lock);
    return ppin->Disconnect();
}

// Finds registered filters that might accept one of the output's types and returns their monikers
// with their friendly names. Each moniker carries a reference that the caller must release. An
// empty list also stands for a failed mapper query.
std::vector<std::pair<IMoniker*, std::string>> CFilterGraph::CandidateFilters(IPin* ppinOut) const
{
    std::vector<std::pair<IMoniker*, std::string>> candidates;
    // The types the output offers, as major and minor type pairs.
    std::vector<GUID> types;
    IEnumMediaTypes* pEnum = nullptr;
    if (SUCCEEDED(ppinOut->EnumMediaTypes(&pEnum)) && pEnum) {
        AM_MEDIA_TYPE* pmt = nullptr;
        while (pEnum->Next(1, &pmt, nullptr) == S_OK && pmt) {
            bool seen = false;
            // Types lie flat in the list, major type at even places and subtype after it, hence
            // the step of 2. A pair seen before is dropped, since formats that differ only in
            // detail would match the same filters.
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
        pEnum->Release();
    }
    // An output that offers no types is searched with GUID_NULL, which the mapper treats as a
    // match for anything.
    if (types.empty()) {
        types.push_back(GUID_NULL);
        types.push_back(GUID_NULL);
    }

    IFilterMapper2* pMapper = nullptr;
    if (FAILED(CoCreateInstance(CLSID_FilterMapper2, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&pMapper))) || !pMapper)
        return candidates;
    IEnumMoniker* pMonikers = nullptr;
    // The merit limit leaves out filters registered as MERIT_DO_NOT_USE or lower, and an input pin
    // is required. The count is in pairs: 6 GUIDs in the list make 3 types.
    HRESULT hr = pMapper->EnumMatchingFilters(&pMonikers, 0, FALSE, MERIT_DO_NOT_USE + 1, TRUE,
                                              static_cast<DWORD>(types.size() / 2), types.data(), nullptr, nullptr,
                                              FALSE, FALSE, 0, nullptr, nullptr, nullptr);
    pMapper->Release();
    if (FAILED(hr) || !pMonikers)
        return candidates;
    IMoniker* pMoniker = nullptr;
    while (pMonikers->Next(1, &pMoniker, nullptr) == S_OK && pMoniker) {
        std::string name;
        IPropertyBag* pBag = nullptr;
        if (SUCCEEDED(pMoniker->BindToStorage(nullptr, nullptr, IID_PPV_ARGS(&pBag))) && pBag) {
            VARIANT var;
            VariantInit(&var);
            // A missing name does no harm: the candidate stays in the list, and AddCandidate
            // passes null so that UniqueName invents one.
            if (SUCCEEDED(pBag->Read("FriendlyName", &var, nullptr)) && var.vt == VT_BSTR)
                name = KobuUtf8FromBstr(var.bstrVal);
            VariantClear(&var);
            pBag->Release();
        }
        // The enumerator's reference moves into the list, so the moniker is not released here.
        candidates.emplace_back(pMoniker, name);
        pMoniker = nullptr;
    }
    pMonikers->Release();
    return candidates;
}

// Creates the filter and puts it in the graph. On success the caller holds the reference from
// BindToObject besides the graph's own, and must release it whether the filter stays or is
// removed.
HRESULT CFilterGraph::AddCandidate(IMoniker* pMoniker, const std::string& name, IBaseFilter** ppFilter)
{
    *ppFilter = nullptr;
    IBaseFilter* pFilter = nullptr;
    HRESULT hr = pMoniker->BindToObject(nullptr, nullptr, IID_PPV_ARGS(&pFilter));
    if (FAILED(hr) || !pFilter)
        return FAILED(hr) ? hr : E_NOINTERFACE;
    hr = AddFilter(pFilter, name.empty() ? nullptr : name.c_str());
    if (FAILED(hr)) {
        pFilter->Release();
        return hr;
    }
    *ppFilter = pFilter;
    return S_OK;
}

// Connects two free pins, inserting filters where a direct connection fails. The lock is held for
// the whole search, including the nested AddFilter and RemoveFilter calls.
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
    // An Abort from before this call must not stop the new search.
    m_bAbort = false;
    return ConnectInternal(ppinOut, ppinIn, 0);
}

// Tries the candidates in the mapper's order: each is added, fed from ppinOut, and its pins handed
// to next, which decides whether the rest of the path works out. The first success stays in the
// graph; a failed candidate is disconnected and removed before the next is tried.
HRESULT CFilterGraph::ThroughCandidate(IPin* ppinOut,
                                       const std::function<HRESULT(const std::vector<IPin*>& pins)>& next)
{
    auto candidates = CandidateFilters(ppinOut);
    // Releases the monikers on every way out of the function, including the early return on
    // success.
    struct Release {
        decltype(candidates)& list;
        ~Release()
        {
            for (auto& c : list)
                c.first->Release();
        }
    } releaser{candidates};
    for (const auto& [pMoniker, name] : candidates) {
        if (m_bAbort)
            break;
        // A candidate that cannot be created or added is simply passed over.
        IBaseFilter* pCandidate = nullptr;
        if (FAILED(AddCandidate(pMoniker, name, &pCandidate)))
            continue;
        HRESULT result = E_FAIL;
        std::vector<IPin*> pins = FilterPins(pCandidate);
        for (IPin* pIn : pins) {
            // Once one input has led to success the remaining pins are skipped; they are still in
            // the list only to be released.
            if (SUCCEEDED(result) || PinDirection(pIn) != PINDIR_INPUT || PinConnected(pIn))
                continue;
            // The mapper matches on major type and subtype alone, so the pin may still refuse the
            // actual format.
            if (FAILED(ppinOut->Connect(pIn, nullptr)))
                continue;
            // Pins may appear once the input is connected.
            std::vector<IPin*> outputs = FilterPins(pCandidate);
            result = next(outputs);
            ReleaseAll(outputs);
            // ppinOut must be free again before another input or candidate can be tried.
            if (FAILED(result)) {
                ppinOut->Disconnect();
                pIn->Disconnect();
            }
        }
        ReleaseAll(pins);
        if (SUCCEEDED(result)) {
            pCandidate->Release();
            return result;
        }
        // Takes the candidate out of the graph; the reference from AddCandidate is released
        // separately after it.
        RemoveFilter(pCandidate);
        pCandidate->Release();
    }
    return E_FAIL;
}

// Tries the direct connection first, so no filter is inserted when none is needed. Otherwise it
// goes through a candidate and calls itself for each free output of that candidate with depth
// raised by one.
HRESULT CFilterGraph::ConnectInternal(IPin* ppinOut, IPin* ppinIn, int depth)
{
    HRESULT hr = ppinOut->Connect(ppinIn, nullptr);
    if (SUCCEEDED(hr))
        return hr;
    // Depths 0 to 3 may each insert a filter, while at depth 4 only the direct attempt above
    // remains, so a path contains at most 4 inserted filters.
    if (depth >= kMaxConnectDepth || m_bAbort)
        return VFW_E_CANNOT_CONNECT;
    hr = ThroughCandidate(ppinOut, [&](const std::vector<IPin*>& pins) {
        for (IPin* pOut : pins)
            if (PinDirection(pOut) == PINDIR_OUTPUT && !PinConnected(pOut) &&
                SUCCEEDED(ConnectInternal(pOut, ppinIn, depth + 1)))
                return S_OK;
        return E_FAIL;
    });
    return SUCCEEDED(hr) ? S_OK : VFW_E_CANNOT_CONNECT;
}

// Builds whatever the output needs downstream, with no target pin given. The checks and the reset
// of the abort flag match those of Connect.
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
    IStreamBuilder* pBuilder = nullptr;
    if (SUCCEEDED(ppinOut->QueryInterface(IID_PPV_ARGS(&pBuilder))) && pBuilder) {
        HRESULT hr = pBuilder->Render(ppinOut, static_cast<IGraphBuilder*>(this));
        pBuilder->Release();
        // A failure of the pin's own rendering is not final; the registered filters get their
        // turn.
        if (SUCCEEDED(hr))
            return hr;
    }
    // Checked after the pin's own attempt, which therefore still happens at the deepest level.
    if (depth >= kMaxConnectDepth || m_bAbort)
        return VFW_E_CANNOT_RENDER;
    HRESULT hr = ThroughCandidate(ppinOut, [&](const std::vector<IPin*>& pins) {
        // Counts the candidate's free outputs and how many could be rendered. For a splitter with
        // two outputs, both give S_OK, one gives VFW_S_PARTIAL_RENDER and none gives E_FAIL, which
        // makes ThroughCandidate drop the splitter.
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
        return rendered > 0 ? VFW_S_PARTIAL_RENDER : E_FAIL;
    });
    // The partial result is passed on as it is, since it is a success code.
    return SUCCEEDED(hr) ? hr : VFW_E_CANNOT_RENDER;
}

// The flags and the context are ignored; this behaves exactly like Render.
HRESULT CFilterGraph::RenderEx(IPin* pPinOut, DWORD, DWORD*) { return Render(pPinOut); }

// Creates the file reader, loads the file and only then adds the filter, so a file that cannot be
// opened leaves the graph unchanged. The caller receives a reference besides the graph's.
HRESULT CFilterGraph::AddSourceFilter(LPCSTR lpcwstrFileName, LPCSTR lpcwstrFilterName, IBaseFilter** ppFilter)
{
    CheckPointer(lpcwstrFileName, E_POINTER);
    CheckPointer(ppFilter, E_POINTER);
    *ppFilter = nullptr;
    IBaseFilter* pFilter = nullptr;
    HRESULT hr = CoCreateInstance(CLSID_AsyncReader, nullptr, CLSCTX_INPROC_SERVER, IID_PPV_ARGS(&pFilter));
    if (FAILED(hr))
        return VFW_E_CANNOT_LOAD_SOURCE_FILTER;
    IFileSourceFilter* pSource = nullptr;
    hr = pFilter->QueryInterface(IID_PPV_ARGS(&pSource));
    if (SUCCEEDED(hr)) {
        hr = pSource->Load(lpcwstrFileName, nullptr);
        pSource->Release();
    }
    // Without a name the filter is called by the file path it was given.
    if (SUCCEEDED(hr))
        hr = AddFilter(pFilter, lpcwstrFilterName ? lpcwstrFilterName : lpcwstrFileName);
    if (FAILED(hr)) {
        pFilter->Release();
        return hr;
    }
    *ppFilter = pFilter;
    return S_OK;
}

// The moniker itself creates and sets up the source; no file is loaded here. The references work
// as in AddSourceFilter.
HRESULT CFilterGraph::AddSourceFilterForMoniker(IMoniker* pMoniker, IBindCtx* pCtx, LPCSTR lpcwstrFilterName,
                                                IBaseFilter** ppFilter)
{
    CheckPointer(pMoniker, E_POINTER);
    CheckPointer(ppFilter, E_POINTER);
    *ppFilter = nullptr;
    IBaseFilter* pFilter = nullptr;
    HRESULT hr = pMoniker->BindToObject(pCtx, nullptr, IID_PPV_ARGS(&pFilter));
    if (FAILED(hr))
        return hr;
    hr = AddFilter(pFilter, lpcwstrFilterName);
    if (FAILED(hr)) {
        pFilter->Release();
        return hr;
    }
    *ppFilter = pFilter;
    return S_OK;
}

// Adds a source for the file and renders each of its outputs on its own. One rendered output is
// enough to keep the source, with VFW_S_PARTIAL_RENDER if others failed.
HRESULT CFilterGraph::RenderFile(LPCSTR lpcwstrFile, LPCSTR)
{
    IBaseFilter* pSource = nullptr;
    HRESULT hr = AddSourceFilter(lpcwstrFile, lpcwstrFile, &pSource);
    if (FAILED(hr))
        return hr;
    std::vector<IPin*> pins = FilterPins(pSource);
    int tried = 0, rendered = 0;
    for (IPin* pPin : pins) {
        if (PinDirection(pPin) != PINDIR_OUTPUT)
            continue;
        ++tried;
        if (SUCCEEDED(Render(pPin)))
            ++rendered;
    }
    ReleaseAll(pins);
    // Covers a source without outputs as well as one where they all failed; the source is taken
    // out again.
    if (rendered == 0) {
        RemoveFilter(pSource);
        pSource->Release();
        return VFW_E_CANNOT_RENDER;
    }
    pSource->Release();
    return rendered == tried ? S_OK : VFW_S_PARTIAL_RENDER;
}

HRESULT CFilterGraph::RenderFile(LPCSTR strFilename) { return RenderFile(strFilename, nullptr); }

HRESULT CFilterGraph::SetLogFile(DWORD_PTR) { return S_OK; }

// Works without m_lock, which a Connect or Render in progress holds throughout; taking it would
// delay the abort until the search had ended. The search looks at the flag before each candidate.
HRESULT CFilterGraph::Abort()
{
    m_bAbort = true;
    return S_OK;
}

HRESULT CFilterGraph::ShouldOperationContinue() { return m_bAbort ? S_FALSE : S_OK; }

// ---------------------------------------------------------------------------------------------
// State

bool CFilterGraph::IsRenderer(IBaseFilter* pFilter)
{
    // A filter that declares itself a renderer is believed, even before it is connected.
    IAMFilterMiscFlags* pFlags = nullptr;
    if (SUCCEEDED(pFilter->QueryInterface(IID_PPV_ARGS(&pFlags))) && pFlags) {
        ULONG flags = pFlags->GetMiscFlags();
        pFlags->Release();
        if (flags & AM_FILTER_MISC_FLAGS_IS_RENDERER)
            return true;
    }
    // A filter that ends a stream: connected input, no output pin at all.
    std::vector<IPin*> pins = FilterPins(pFilter);
    // One output pin, connected or not, is enough to rule the filter out, and an unconnected
    // filter without outputs does not count either.
    bool connectedInput = false, output = false;
    for (IPin* pPin : pins) {
        if (PinDirection(pPin) == PINDIR_OUTPUT)
            output = true;
        else if (PinConnected(pPin))
            connectedInput = true;
    }
    ReleaseAll(pins);
    return connectedInput && !output;
}

// Orders the filters so that each comes after the ones it feeds: source, decoder and renderer give
// renderer, decoder, source. State changes use this order so that receivers are ready before data
// is sent. The pointers carry no references, so the list is good only while the graph stays
// unchanged.
std::vector<IBaseFilter*> CFilterGraph::DownstreamFirst() const
{
    // For every filter, the filters its outputs feed.
    std::map<IBaseFilter*, std::vector<IBaseFilter*>> downstream;
    for (const FilterEntry& e : m_filters) {
        // Creates the entry even for a filter without outputs, which is then ready in the first
        // round.
        std::vector<IBaseFilter*>& list = downstream[e.filter];
        std::vector<IPin*> pins = FilterPins(e.filter);
        for (IPin* pPin : pins) {
            if (PinDirection(pPin) != PINDIR_OUTPUT)
                continue;
            IPin* pPeer = nullptr;
            if (SUCCEEDED(pPin->ConnectedTo(&pPeer)) && pPeer) {
                if (IBaseFilter* pNext = PinFilter(pPeer)) {
                    list.push_back(pNext);
                    pNext->Release();
                }
                pPeer->Release();
            }
        }
        ReleaseAll(pins);
    }
    std::vector<IBaseFilter*> order;
    std::set<IBaseFilter*> placed;
    // Place filters whose downstream filters are all placed; a cycle cannot stop the loop.
    while (order.size() < m_filters.size()) {
        bool progress = false;
        for (const FilterEntry& e : m_filters) {
            if (placed.count(e.filter))
                continue;
            bool ready = true;
            // A receiver outside the graph will never be placed, so it must not hold its sender
            // back.
            for (IBaseFilter* pNext : downstream[e.filter])
                if (!placed.count(pNext) && InGraph(pNext))
                    ready = false;
            if (ready) {
                order.push_back(e.filter);
                placed.insert(e.filter);
                progress = true;
            }
        }
        // A round without progress means a cycle. The remaining filters are appended in list
        // order, which ends the loop.
        if (!progress) {
            for (const FilterEntry& e : m_filters)
                if (!placed.count(e.filter)) {
                    order.push_back(e.filter);
                    placed.insert(e.filter);
                }
        }
    }
    return order;
}

// Starts a new round of completion counting; it runs when streaming starts and after a seek that
// is not made in the stopped state.
void CFilterGraph::ResetCompletion()
{
    // The renderers are found before m_eventMutex is taken. IsRenderer calls into the filters, and
    // one that answered with Notify would otherwise wait for the mutex its own caller holds.
    std::set<IBaseFilter*> renderers;
    for (const FilterEntry& e : m_filters)
        if (IsRenderer(e.filter))
            renderers.insert(e.filter);
    std::lock_guard<std::mutex> guard(m_eventMutex);
    m_renderers = std::move(renderers);
    m_completed.clear();
    m_bCompleteSent = false;
    m_hrComplete = S_OK;
    m_bCompletionSignalled = false;
}

// While running, the time since m_tStart; otherwise, or without a readable clock, the value saved
// at the last pause. It can be briefly negative after a start, because m_tStart lies a little
// ahead.
REFERENCE_TIME CFilterGraph::StreamTimeNow()
{
    if (m_state == State_Running && m_pClock) {
        REFERENCE_TIME now = 0;
        if (SUCCEEDED(m_pClock->GetTime(&now)))
            return now - m_tStart;
    }
    return m_rtPausedStream;
}

// Also serves as the first half of starting from stopped. A filter's failure returns at once with
// m_state unchanged and some filters already paused, so Run and Pause follow it with StopInternal.
HRESULT CFilterGraph::PauseInternal()
{
    if (m_state == State_Stopped) {
        // A clock that is already there is kept, and so is the application's decision for no clock
        // at all.
        if (!m_bClockSetByApp && !m_pClock)
            SetDefaultSyncSource();
        ResetCompletion();
        m_rtPausedStream = 0;
    } else if (m_state == State_Running) {
        // Read before m_state changes, because StreamTimeNow consults the clock only in the
        // running state.
        m_rtPausedStream = StreamTimeNow();
    }
    HRESULT result = S_OK;
    for (IBaseFilter* pFilter : DownstreamFirst()) {
        HRESULT hr = pFilter->Pause();
        if (FAILED(hr))
            return hr;
        // S_FALSE means a filter is still on its way to the paused state; one such answer marks
        // the whole graph, and GetState can wait for it.
        if (hr == S_FALSE)
            result = S_FALSE;
    }
    m_state = State_Paused;
    return result;
}

HRESULT CFilterGraph::RunInternal(bool)
{
    HRESULT result = S_OK;
    // Filters go from stopped to running by way of paused, which also sets the clock and resets
    // the completion count.
    if (m_state == State_Stopped) {
        result = PauseInternal();
        if (FAILED(result))
            return result;
    }
    // Stream time goes on from where the pause left it, a little ahead so that every filter
    // has its start time before the first sample is due.
    REFERENCE_TIME now = 0;
    // Subtracting the paused time moves the start back: after a pause at 2 s, m_tStart lies about
    // 2 s before now, and stream time resumes near 2 s instead of 0.
    if (m_pClock && SUCCEEDED(m_pClock->GetTime(&now)))
        m_tStart = now + 10 * MILLISECONDS - m_rtPausedStream;
    else
        m_tStart = 0;
    for (IBaseFilter* pFilter : DownstreamFirst()) {
        HRESULT hr = pFilter->Run(m_tStart);
        if (FAILED(hr))
            return hr;
    }
    m_state = State_Running;
    return result;
}

HRESULT CFilterGraph::StopInternal()
{
    if (m_state != State_Stopped) {
        // The position has to be read while the state is not yet stopped, since GetCurrentPosition
        // afterwards returns just m_rtStoppedAt.
        LONGLONG position = 0;
        if (SUCCEEDED(GetCurrentPosition(&position)))
            m_rtStoppedAt = position;
    }
    HRESULT result = S_OK;
    // Goes on past a failing filter so that the others are stopped all the same; the first failure
    // is reported, and the graph counts as stopped in any case. Running it on a stopped graph
    // catches filters left over from a failed start.
    for (IBaseFilter* pFilter : DownstreamFirst()) {
        HRESULT hr = pFilter->Stop();
        if (FAILED(hr) && SUCCEEDED(result))
            result = hr;
    }
    m_state = State_Stopped;
    m_rtPausedStream = 0;
    return result;
}

HRESULT CFilterGraph::Run()
{
    CAutoLock lock(&m_lock);
    // Running filters are not started again; that would move their start time.
    if (m_state == State_Running)
        return S_OK;
    // A start that fails halfway leaves filters in different states, so the graph goes back to
    // stopped.
    HRESULT hr = RunInternal(true);
    if (FAILED(hr))
        StopInternal();
    return hr;
}

// The given start time is ignored; RunInternal works out its own.
HRESULT CFilterGraph::Run(REFERENCE_TIME) { return Run(); }

HRESULT CFilterGraph::Pause()
{
    CAutoLock lock(&m_lock);
    HRESULT hr = PauseInternal();
    if (FAILED(hr))
        StopInternal();
    return hr;
}

HRESULT CFilterGraph::Stop()
{
    CAutoLock lock(&m_lock);
    return StopInternal();
}

HRESULT CFilterGraph::GetState(DWORD dwMilliSecsTimeout, FILTER_STATE* State)
{
    CheckPointer(State, E_POINTER);
    // References are collected under the lock, but the waiting happens outside it. Otherwise no
    // other thread could stop the graph while a filter is slow to change state.
    std::vector<IBaseFilter*> filters;
    {
        CAutoLock lock(&m_lock);
        *State = m_state;
        for (const FilterEntry& e : m_filters) {
            e.filter->AddRef();
            filters.push_back(e.filter);
        }
    }
    // One deadline serves all filters together: with 1000 ms allowed and 600 used up by the first,
    // the second gets 400. Once it has passed, the rest are asked with a timeout of 0.
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(dwMilliSecsTimeout);
    HRESULT result = S_OK;
    for (IBaseFilter* pFilter : filters) {
        DWORD left = 0;
        if (dwMilliSecsTimeout == INFINITE) {
            left = INFINITE;
        } else {
            auto remaining = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            left = remaining.count() > 0 ? static_cast<DWORD>(remaining.count()) : 0;
        }
        FILTER_STATE fs;
        HRESULT hr = pFilter->GetState(left, &fs);
        if (FAILED(hr)) {
            result = hr;
            break;
        }
        // An unfinished change outweighs VFW_S_CANT_CUE, whichever filter reports first.
        if (hr == VFW_S_STATE_INTERMEDIATE)
            result = VFW_S_STATE_INTERMEDIATE;
        else if (hr == VFW_S_CANT_CUE && result == S_OK)
            result = VFW_S_CANT_CUE;
    }
    for (IBaseFilter* pFilter : filters)
        pFilter->Release();
    return result;
}

HRESULT CFilterGraph::GetState(LONG msTimeout, OAFilterState* pfs)
{
    CheckPointer(pfs, E_POINTER);
    FILTER_STATE fs = State_Stopped;
    // A timeout of -1 becomes INFINITE through the cast.
    HRESULT hr = GetState(static_cast<DWORD>(msTimeout), &fs);
    *pfs = fs;
    return hr;
}

// Pauses, waits until the filters have settled, then stops. The result is that of the pause, not
// of the stop.
HRESULT CFilterGraph::StopWhenReady()
{
    CAutoLock lock(&m_lock);
    HRESULT hr = PauseInternal();
    if (SUCCEEDED(hr)) {
        FILTER_STATE fs;
        GetState(static_cast<DWORD>(INFINITE), &fs);
    }
    StopInternal();
    return hr;
}

HRESULT CFilterGraph::GetClassID(CLSID* pClassID)
{
    CheckPointer(pClassID, E_POINTER);
    *pClassID = CLSID_FilterGraph;
    return S_OK;
}

HRESULT CFilterGraph::SetSyncSource(IReferenceClock* pClock)
{
    CAutoLock lock(&m_lock);
    if (m_state != State_Stopped)
        return VFW_E_NOT_STOPPED;
    // The new clock is referenced before the old one is released, so passing the current clock
    // again cannot destroy it.
    if (pClock)
        pClock->AddRef();
    if (m_pClock)
        m_pClock->Release();
    m_pClock = pClock;
    // Set for a null clock too, which keeps PauseInternal from choosing one: the graph then runs
    // without a clock, and positions come from the renderers.
    m_bClockSetByApp = true;
    for (const FilterEntry& e : m_filters)
        e.filter->SetSyncSource(pClock);
    return S_OK;
}

HRESULT CFilterGraph::GetSyncSource(IReferenceClock** pClock)
{
    CheckPointer(pClock, E_POINTER);
    CAutoLock lock(&m_lock);
    *pClock = m_pClock;
    if (m_pClock)
        m_pClock->AddRef();
    return S_OK;
}

// Picks a clock and gives it to all filters. This also withdraws an earlier choice of the
// application, since it clears m_bClockSetByApp.
HRESULT CFilterGraph::SetDefaultSyncSource()
{
    CAutoLock lock(&m_lock);
    if (m_state != State_Stopped)
        return VFW_E_NOT_STOPPED;
    // A clock of a renderer first (the audio renderer's), then of any filter, else the system's.
    IReferenceClock* pChosen = nullptr;
    // The first pass looks at renderers alone, the second at every filter; the search ends with
    // the first clock found. The reference from QueryInterface becomes the graph's own.
    for (int pass = 0; pass < 2 && !pChosen; ++pass) {
        for (const FilterEntry& e : m_filters) {
            if (pass == 0 && !IsRenderer(e.filter))
                continue;
            IReferenceClock* pClock = nullptr;
            if (SUCCEEDED(e.filter->QueryInterface(IID_PPV_ARGS(&pClock))) && pClock) {
                pChosen = pClock;
                break;
            }
        }
    }
    if (!pChosen) {
        HRESULT hr = S_OK;
        CUnknown* pSystemClock = CSystemClock::CreateInstance(nullptr, &hr);
        if (!pSystemClock)
            return E_OUTOFMEMORY;
        hr = pSystemClock->NonDelegatingQueryInterface(IID_IReferenceClock, reinterpret_cast<void**>(&pChosen));
        if (FAILED(hr)) {
            // The object has no reference yet when the query fails, so Release could not free it.
            delete pSystemClock;
            return hr;
        }
    }
    if (m_pClock)
        m_pClock->Release();
    m_pClock = pChosen;
    for (const FilterEntry& e : m_filters)
        e.filter->SetSyncSource(m_pClock);
    m_bClockSetByApp = false;
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Events

bool CFilterGraph::HasDefaultHandling(LONG code) const
{
    // The events the graph deals with itself. Others go to the application unchanged, and these do
    // as well once CancelDefaultHandling names them.
    switch (code) {
    case EC_COMPLETE:
    case EC_REPAINT:
    case EC_NEED_RESTART:
    case EC_DISPLAY_CHANGED:
    case EC_CLOCK_CHANGED:
    case EC_STARVATION:
    case EC_ACTIVATE:
        return true;
    default:
        return false;
    }
}

void CFilterGraph::QueueEvent(LONG code, LONG_PTR param1, LONG_PTR param2)
{
    // m_eventMutex is held by the caller.
    m_events.push_back(Event{code, param1, param2});
    // These three end playback. The code is noted apart from the queue, so WaitForCompletion sees
    // it even if GetEvent has already taken the event out.
    if (code == EC_COMPLETE || code == EC_ERRORABORT || code == EC_USERABORT) {
        m_bCompletionSignalled = true;
        m_lCompletionCode = code;
    }
    // The event is already in the queue at this point; the flag only suppresses the signal and the
    // window message.
    if (m_lNotifyFlags & AM_MEDIAEVENT_NONOTIFY)
        return;
    m_evQueued.Set();
    if (m_hwndNotify)
        PostNotifyMessage(m_hwndNotify, m_lNotifyMsg, m_lNotifyInstance);
}

// Entry point for the filters, possibly from their streaming threads. It takes only m_eventMutex,
// so a filter can report while another thread holds m_lock.
HRESULT CFilterGraph::Notify(LONG EventCode, LONG_PTR EventParam1, LONG_PTR EventParam2)
{
    std::lock_guard<std::mutex> guard(m_eventMutex);
    // With the handling of EC_COMPLETE cancelled, each renderer's completion is queued separately
    // and the counting below is skipped.
    if (m_cancelled.count(EventCode) || !HasDefaultHandling(EventCode)) {
        QueueEvent(EventCode, EventParam1, EventParam2);
        return S_OK;
    }
    if (EventCode == EC_COMPLETE) {
        // One completion for the graph once every renderer has finished its stream.
        auto* pFilter = reinterpret_cast<IBaseFilter*>(EventParam2);
        // Completions count only from filters that ResetCompletion recorded as renderers. The
        // pointer is merely looked up here, not called through.
        if (!pFilter || !m_renderers.count(pFilter))
            return S_OK;
        // A set, so a renderer that reports twice counts once. With two renderers, the first
        // report gives 1 of 2 and nothing is sent; the other's gives 2 of 2 and queues a single
        // EC_COMPLETE, carrying the first failure if there was one.
        m_completed.insert(pFilter);
        if (FAILED(static_cast<HRESULT>(EventParam1)) && SUCCEEDED(m_hrComplete))
            m_hrComplete = static_cast<HRESULT>(EventParam1);
        if (!m_bCompleteSent && m_completed.size() >= m_renderers.size()) {
            m_bCompleteSent = true;
            QueueEvent(EC_COMPLETE, m_hrComplete, 0);
        }
    }
    // The other default-handled events are the graph's own business.
    return S_OK;
}

// Hands out the graph's own event object, set while events wait and reset when the queue runs
// empty; it is not a duplicate.
HRESULT CFilterGraph::GetEventHandle(OAEVENT* hEvent)
{
    CheckPointer(hEvent, E_POINTER);
    *hEvent = reinterpret_cast<OAEVENT>(static_cast<HANDLE>(m_evQueued));
    return S_OK;
}

// Takes the oldest event, waiting up to msTimeout for one. A timeout of 0 looks once and returns
// E_ABORT with the outputs set to 0 if the queue is empty; INFINITE waits until something comes.
HRESULT CFilterGraph::GetEvent(LONG* lEventCode, LONG_PTR* lParam1, LONG_PTR* lParam2, LONG msTimeout)
{
    CheckPointer(lEventCode, E_POINTER);
    CheckPointer(lParam1, E_POINTER);
    CheckPointer(lParam2, E_POINTER);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(msTimeout < 0 ? 0 : msTimeout);
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(m_eventMutex);
            if (!m_events.empty()) {
                Event e = m_events.front();
                m_events.pop_front();
                // The signal stays on while further events wait, so a caller watching the handle
                // is woken again.
                if (m_events.empty())
                    m_evQueued.Reset();
                *lEventCode = e.code;
                *lParam1 = e.param1;
                *lParam2 = e.param2;
                return S_OK;
            }
            // Reset under the mutex that QueueEvent holds while setting it. An event queued
            // between here and the wait therefore leaves the signal on, and the wait returns at
            // once.
            m_evQueued.Reset();
        }
        DWORD wait = INFINITE;
        if (msTimeout != static_cast<LONG>(INFINITE)) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
            if (left.count() <= 0) {
                *lEventCode = 0;
                *lParam1 = 0;
                *lParam2 = 0;
                return E_ABORT;
            }
            wait = static_cast<DWORD>(left.count());
        }
        // Without notification the event is not set: poll the queue instead.
        if (m_lNotifyFlags & AM_MEDIAEVENT_NONOTIFY)
            Sleep(wait < 10 ? wait : 10);
        else
            m_evQueued.Wait(wait);
    }
}

// Polls the completion flag every 5 ms and removes nothing from the queue, so the event can still
// be fetched with GetEvent. The flag is looked at before the deadline, so a timeout of 0 asks
// whether playback has ended.
HRESULT CFilterGraph::WaitForCompletion(LONG msTimeout, LONG* pEvCode)
{
    CheckPointer(pEvCode, E_POINTER);
    *pEvCode = 0;
    {
        // The lock is held only for this check; keeping it while waiting would block Stop and the
        // other calls.
        CAutoLock lock(&m_lock);
        if (m_state != State_Running)
            return VFW_E_WRONG_STATE;
    }
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(msTimeout < 0 ? 0 : msTimeout);
    for (;;) {
        {
            std::lock_guard<std::mutex> guard(m_eventMutex);
            if (m_bCompletionSignalled) {
                *pEvCode = m_lCompletionCode;
                return S_OK;
            }
        }
        if (msTimeout != static_cast<LONG>(INFINITE) && std::chrono::steady_clock::now() >= deadline)
            return E_ABORT;
        Sleep(5);
    }
}

HRESULT CFilterGraph::CancelDefaultHandling(LONG lEvCode)
{
    std::lock_guard<std::mutex> guard(m_eventMutex);
    // An event without default handling always reaches the application, so there is nothing to
    // cancel.
    if (!HasDefaultHandling(lEvCode))
        return E_INVALIDARG;
    m_cancelled.insert(lEvCode);
    return S_OK;
}

HRESULT CFilterGraph::RestoreDefaultHandling(LONG lEvCode)
{
    std::lock_guard<std::mutex> guard(m_eventMutex);
    if (!HasDefaultHandling(lEvCode))
        return E_INVALIDARG;
    m_cancelled.erase(lEvCode);
    return S_OK;
}

HRESULT CFilterGraph::FreeEventParams(LONG, LONG_PTR, LONG_PTR)
{
    // No event of this graph carries memory.
    return S_OK;
}

HRESULT CFilterGraph::SetNotifyWindow(OAHWND hwnd, LONG lMsg, LONG_PTR lInstanceData)
{
    std::lock_guard<std::mutex> guard(m_eventMutex);
    m_hwndNotify = reinterpret_cast<HWND>(hwnd);
    m_lNotifyMsg = lMsg;
    m_lNotifyInstance = lInstanceData;
    // Events already waiting are announced at once.
    if (m_hwndNotify && !m_events.empty() && !(m_lNotifyFlags & AM_MEDIAEVENT_NONOTIFY))
        PostNotifyMessage(m_hwndNotify, m_lNotifyMsg, m_lNotifyInstance);
    return S_OK;
}

HRESULT CFilterGraph::SetNotifyFlags(LONG lNoNotifyFlags)
{
    // AM_MEDIAEVENT_NONOTIFY is the one flag accepted.
    if (lNoNotifyFlags & ~AM_MEDIAEVENT_NONOTIFY)
        return E_INVALIDARG;
    std::lock_guard<std::mutex> guard(m_eventMutex);
    m_lNotifyFlags = lNoNotifyFlags;
    // The signal is brought in line with the new mode: off without notification, and on again when
    // notification returns while events are waiting.
    if (lNoNotifyFlags & AM_MEDIAEVENT_NONOTIFY)
        m_evQueued.Reset();
    else if (!m_events.empty())
        m_evQueued.Set();
    return S_OK;
}

HRESULT CFilterGraph::GetNotifyFlags(LONG* lplNoNotifyFlags)
{
    CheckPointer(lplNoNotifyFlags, E_POINTER);
    std::lock_guard<std::mutex> guard(m_eventMutex);
    *lplNoNotifyFlags = m_lNotifyFlags;
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Seeking: every call goes to the renderers, which pass it upstream.

std::vector<IMediaSeeking*> CFilterGraph::RendererSeeking() const
{
    // Each interface carries a reference that the caller gives back with ReleaseAll. Renderers
    // without IMediaSeeking are left out and have no say in the results.
    std::vector<IMediaSeeking*> list;
    for (const FilterEntry& e : m_filters) {
        if (!IsRenderer(e.filter))
            continue;
        IMediaSeeking* pMS = nullptr;
        if (SUCCEEDED(e.filter->QueryInterface(IID_PPV_ARGS(&pMS))) && pMS)
            list.push_back(pMS);
    }
    return list;
}

namespace {

// Combines the answers of the renderers: the first failure wins, but E_NOTIMPL only when every
// renderer answered so.
class Combined {
public:
    void Add(HRESULT hr)
    {
        // E_NOTIMPL is counted apart and does not spoil the result: E_NOTIMPL together with S_OK
        // gives S_OK. Any tells whether at least one renderer succeeded, even where Result is
        // another's failure.
        ++m_count;
        if (hr == E_NOTIMPL) {
            ++m_notImpl;
            return;
        }
        if (FAILED(hr) && SUCCEEDED(m_hr))
            m_hr = hr;
        if (SUCCEEDED(hr))
            m_any = true;
    }
    HRESULT Result() const
    {
        // No answers at all, as in a graph without seekable renderers, are reported like answers
        // of E_NOTIMPL throughout.
        if (m_count == 0 || m_notImpl == m_count)
            return E_NOTIMPL;
        return m_hr;
    }
    bool Any() const { return m_any; }

private:
    int m_count = 0;
    int m_notImpl = 0;
    bool m_any = false;
    HRESULT m_hr = S_OK;
};

void ReleaseAll(std::vector<IMediaSeeking*>& list)
{
    for (IMediaSeeking* p : list)
        p->Release();
    list.clear();
}

}  // namespace

HRESULT CFilterGraph::GetCapabilities(DWORD* pCapabilities)
{
    CheckPointer(pCapabilities, E_POINTER);
    CAutoLock lock(&m_lock);
    std::vector<IMediaSeeking*> list = RendererSeeking();
    Combined c;
    // Starts with all bits set and keeps what each answering renderer can do: if one seeks both
    // ways and another only forwards, just forwards remains. The starting value never gets out,
    // since without a success 0 is returned.
    DWORD caps = ~0u;
    for (IMediaSeeking* pMS : list) {
        DWORD one = 0;
        HRESULT hr = pMS->GetCapabilities(&one);
        c.Add(hr);
        if (SUCCEEDED(hr))
            caps &= one;
    }
    ReleaseAll(list);
    *pCapabilities = c.Any() ? caps : 0;
    HRESULT hr = c.Result();
    return hr == E_NOTIMPL ? E_NOTIMPL : (c.Any() ? S_OK : hr);
}

HRESULT CFilterGraph::CheckCapabilities(DWORD* pCapabilities)
{
    CheckPointer(pCapabilities, E_POINTER);
    DWORD caps = 0;
    HRESULT hr = GetCapabilities(&caps);
    if (FAILED(hr))
        return hr;
    // Narrows the caller's wish to what is possible: wanted 0x3 with 0x1 available stores 0x1 and
    // gives S_FALSE. Nothing in common gives E_FAIL, while an empty wish gives S_OK.
    DWORD wanted = *pCapabilities;
    DWORD have = wanted & caps;
    *pCapabilities = have;
    if (have == wanted)
        return S_OK;
    return have ? S_FALSE : E_FAIL;
}

HRESULT CFilterGraph::IsFormatSupported(const GUID* pFormat)
{
    CheckPointer(pFormat, E_POINTER);
    return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT CFilterGraph::QueryPreferredFormat(GUID* pFormat)
{
    CheckPointer(pFormat, E_POINTER);
    *pFormat = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

HRESULT CFilterGraph::GetTimeFormat(GUID* pFormat)
{
    CheckPointer(pFormat, E_POINTER);
    *pFormat = TIME_FORMAT_MEDIA_TIME;
    return S_OK;
}

HRESULT CFilterGraph::IsUsingTimeFormat(const GUID* pFormat)
{
    CheckPointer(pFormat, E_POINTER);
    return *pFormat == TIME_FORMAT_MEDIA_TIME ? S_OK : S_FALSE;
}

HRESULT CFilterGraph::SetTimeFormat(const GUID* pFormat)
{
    CheckPointer(pFormat, E_POINTER);
    // Media time is always in force, so there is nothing to store; GUID_NULL is accepted without
    // effect.
    return (*pFormat == TIME_FORMAT_MEDIA_TIME || *pFormat == GUID_NULL) ? S_OK : E_INVALIDARG;
}

HRESULT CFilterGraph::ConvertTimeFormat(LONGLONG* pTarget, const GUID* pTargetFormat, LONGLONG Source,
                                        const GUID* pSourceFormat)
{
    CheckPointer(pTarget, E_POINTER);
    // A null format stands for the current one, media time, so the only conversion possible is a
    // plain copy.
    if ((pTargetFormat && *pTargetFormat != TIME_FORMAT_MEDIA_TIME) ||
        (pSourceFormat && *pSourceFormat != TIME_FORMAT_MEDIA_TIME))
        return E_INVALIDARG;
    *pTarget = Source;
    return S_OK;
}

HRESULT CFilterGraph::GetDuration(LONGLONG* pDuration)
{
    CheckPointer(pDuration, E_POINTER);
    CAutoLock lock(&m_lock);
    std::vector<IMediaSeeking*> list = RendererSeeking();
    Combined c;
    // Streams may differ in length, and the graph lasts as long as its longest. One renderer's
    // answer is enough for success.
    LONGLONG longest = 0;
    for (IMediaSeeking* pMS : list) {
        LONGLONG d = 0;
        HRESULT hr = pMS->GetDuration(&d);
        c.Add(hr);
        if (SUCCEEDED(hr) && d > longest)
            longest = d;
    }
    ReleaseAll(list);
    *pDuration = longest;
    return c.Any() ? S_OK : c.Result();
}

HRESULT CFilterGraph::GetStopPosition(LONGLONG* pStop)
{
    CheckPointer(pStop, E_POINTER);
    CAutoLock lock(&m_lock);
    std::vector<IMediaSeeking*> list = RendererSeeking();
    Combined c;
    // Lets the first answer count whatever its value; after that the latest stop position wins.
    bool have = false;
    LONGLONG stop = 0;
    for (IMediaSeeking* pMS : list) {
        LONGLONG s = 0;
        HRESULT hr = pMS->GetStopPosition(&s);
        c.Add(hr);
        if (SUCCEEDED(hr) && (!have || s > stop)) {
            stop = s;
            have = true;
        }
    }
    ReleaseAll(list);
    *pStop = stop;
    return have ? S_OK : c.Result();
}

HRESULT CFilterGraph::GetCurrentPosition(LONGLONG* pCurrent)
{
    CheckPointer(pCurrent, E_POINTER);
    CAutoLock lock(&m_lock);
    // A stopped graph has no stream time; it reports where it was stopped or last sought to.
    if (m_state == State_Stopped) {
        *pCurrent = m_rtStoppedAt;
        return S_OK;
    }
    // Stream time counts from the last seek or rate change, so it is scaled by the rate and added
    // to the segment start: start 5 s, stream time 3 s and rate 2 give 11 s.
    if (m_pClock) {
        // Playback follows the stream time.
        REFERENCE_TIME position = m_rtSegmentStart + static_cast<REFERENCE_TIME>(StreamTimeNow() * m_dRate);
        // Just after a start the stream time is still negative, and the position must not show a
        // point before the segment.
        if (position < m_rtSegmentStart)
            position = m_rtSegmentStart;
        LONGLONG stop = 0;
        // The clock runs on after the last sample, so once the graph has completed, the stop
        // position is reported instead.
        bool completed;
        {
            std::lock_guard<std::mutex> guard(m_eventMutex);
            completed = m_bCompleteSent;
        }
        if (SUCCEEDED(GetStopPosition(&stop)) && (position > stop || completed))
            position = stop;
        *pCurrent = position;
        return S_OK;
    }
    // Without a clock the renderers (or what they pass upstream to, a multiplexer) know how far
    // the stream has come; the slowest counts.
    std::vector<IMediaSeeking*> list = RendererSeeking();
    bool have = false;
    LONGLONG position = 0;
    for (IMediaSeeking* pMS : list) {
        LONGLONG p = 0;
        // The flag makes the first answer count; after that the smaller position wins.
        if (SUCCEEDED(pMS->GetCurrentPosition(&p)) && (!have || p < position)) {
            position = p;
            have = true;
        }
    }
    ReleaseAll(list);
    *pCurrent = have ? position : m_rtSegmentStart;
    return S_OK;
}

HRESULT CFilterGraph::GetPositions(LONGLONG* pCurrent, LONGLONG* pStop)
{
    // Either pointer may be null, and that value is then left out.
    if (pCurrent) {
        HRESULT hr = GetCurrentPosition(pCurrent);
        if (FAILED(hr))
            return hr;
    }
    if (pStop)
        return GetStopPosition(pStop);
    return S_OK;
}

HRESULT CFilterGraph::SetPositions(LONGLONG* pCurrent, DWORD dwCurrentFlags, LONGLONG* pStop, DWORD dwStopFlags)
{
    // The positioning kind and the modifier flags share one value. Zero in the positioning bits
    // means the position is not to change, and its pointer may then be null.
    DWORD startBits = dwCurrentFlags & AM_SEEKING_PositioningBitsMask;
    DWORD stopBits = dwStopFlags & AM_SEEKING_PositioningBitsMask;
    if (startBits)
        CheckPointer(pCurrent, E_POINTER);
    if (stopBits)
        CheckPointer(pStop, E_POINTER);
    CAutoLock lock(&m_lock);

    // Relative positions count from where the graph is now.
    LONGLONG current = 0;
    // The start is made absolute here, once, so that all renderers seek to the same point instead
    // of each adding the offset to a position of its own.
    if (startBits == AM_SEEKING_RelativePositioning || startBits == AM_SEEKING_IncrementalPositioning) {
        GetCurrentPosition(&current);
        current += *pCurrent;
        startBits = AM_SEEKING_AbsolutePositioning;
    } else if (startBits == AM_SEEKING_AbsolutePositioning) {
        current = *pCurrent;
    }

    // A running graph is paused for the seek and runs again afterwards.
    const FILTER_STATE oldState = m_state;
    if (oldState == State_Running && startBits) {
        for (IBaseFilter* pFilter : DownstreamFirst())
            pFilter->Pause();
        m_state = State_Paused;
    }

    std::vector<IMediaSeeking*> list = RendererSeeking();
    Combined c;
    for (IMediaSeeking* pMS : list) {
        // Each renderer works on copies, so a value one of them writes back reaches neither the
        // next renderer nor the caller.
        LONGLONG cur = current, stop = stopBits ? *pStop : 0;
        // Puts the possibly changed positioning kind back together with the caller's modifier
        // flags.
        DWORD curFlags = startBits ? (startBits | (dwCurrentFlags & ~AM_SEEKING_PositioningBitsMask)) : 0;
        c.Add(pMS->SetPositions(startBits ? &cur : nullptr, curFlags, stopBits ? &stop : nullptr, dwStopFlags));
    }
    ReleaseAll(list);
    HRESULT hr = c.Result();
    // One renderer that moved is enough to update the graph's own position, even if another failed
    // and hr says so.
    if (c.Any()) {
        if (startBits) {
            // After a seek the stream time starts again at 0, at the new position.
            m_rtSegmentStart = current;
            // With the segment start at the new position and the saved time at 0, a seek to 60 s
            // reads as 60 s straight away.
            m_rtPausedStream = 0;
            m_rtStoppedAt = current;
            // A graph that had played to the end must be able to complete again. From the stopped
            // state PauseInternal takes care of this.
            if (oldState != State_Stopped)
                ResetCompletion();
        }
        if ((dwCurrentFlags & AM_SEEKING_ReturnTime) && pCurrent)
            *pCurrent = current;
        if ((dwStopFlags & AM_SEEKING_ReturnTime) && pStop)
            GetStopPosition(pStop);
    }
    if (oldState == State_Running && startBits) {
        m_state = State_Paused;
        // The state is paused here, so RunInternal goes directly to a new start time, and stream
        // time begins near 0.
        HRESULT hrRun = RunInternal(false);
        if (FAILED(hrRun) && SUCCEEDED(hr))
            hr = hrRun;
    }
    return hr;
}

HRESULT CFilterGraph::GetAvailable(LONGLONG* pEarliest, LONGLONG* pLatest)
{
    if (pEarliest)
        *pEarliest = 0;
    // Everything from 0 to the duration counts as available.
    if (pLatest)
        return GetDuration(pLatest);
    return S_OK;
}

HRESULT CFilterGraph::SetRate(double dRate)
{
    // A rate of 0 would hold the position still; stopping the picture is the job of Pause.
    if (dRate == 0.0)
        return E_INVALIDARG;
    CAutoLock lock(&m_lock);
    std::vector<IMediaSeeking*> list = RendererSeeking();
    Combined c;
    for (IMediaSeeking* pMS : list)
        c.Add(pMS->SetRate(dRate));
    ReleaseAll(list);
    HRESULT hr = c.Result();
    if (SUCCEEDED(hr)) {
        // The position reached so far stays; the new rate counts from here.
        m_rtSegmentStart += static_cast<REFERENCE_TIME>(StreamTimeNow() * m_dRate);
        if (m_state == State_Running && m_pClock) {
            REFERENCE_TIME now = 0;
            m_pClock->GetTime(&now);
            m_tStart = now;
        }
        // The saved time is already part of the segment start and would otherwise count twice.
        m_rtPausedStream = 0;
        m_dRate = dRate;
    }
    return hr;
}

HRESULT CFilterGraph::GetRate(double* pdRate)
{
    CheckPointer(pdRate, E_POINTER);
    CAutoLock lock(&m_lock);
    *pdRate = m_dRate;
    return S_OK;
}

HRESULT CFilterGraph::GetPreroll(LONGLONG* pllPreroll)
{
    CheckPointer(pllPreroll, E_POINTER);
    *pllPreroll = 0;
    return S_OK;
}

// IMediaPosition, in seconds over IMediaSeeking.
HRESULT CFilterGraph::get_Duration(REFTIME* plength)
{
    CheckPointer(plength, E_POINTER);
    // Stays 0 if no renderer answers, so the caller gets a defined value along with the error
    // code.
    LONGLONG d = 0;
    HRESULT hr = GetDuration(&d);
    *plength = ToSeconds(d);
    return hr;
}

HRESULT CFilterGraph::put_CurrentPosition(REFTIME llTime)
{
    LONGLONG t = FromSeconds(llTime);
    // Moves only the current position; the stop position stays as it is.
    return SetPositions(&t, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
}

HRESULT CFilterGraph::get_CurrentPosition(REFTIME* pllTime)
{
    CheckPointer(pllTime, E_POINTER);
    LONGLONG t = 0;
    HRESULT hr = GetCurrentPosition(&t);
    *pllTime = ToSeconds(t);
    return hr;
}

HRESULT CFilterGraph::get_StopTime(REFTIME* pllTime)
{
    CheckPointer(pllTime, E_POINTER);
    LONGLONG t = 0;
    HRESULT hr = GetStopPosition(&t);
    *pllTime = ToSeconds(t);
    return hr;
}

HRESULT CFilterGraph::put_StopTime(REFTIME llTime)
{
    LONGLONG t = FromSeconds(llTime);
    // The counterpart of put_CurrentPosition: without start bits, SetPositions neither pauses the
    // graph nor resets its stream time.
    return SetPositions(nullptr, AM_SEEKING_NoPositioning, &t, AM_SEEKING_AbsolutePositioning);
}

HRESULT CFilterGraph::get_PrerollTime(REFTIME* pllTime)
{
    CheckPointer(pllTime, E_POINTER);
    *pllTime = 0;
    return S_OK;
}

HRESULT CFilterGraph::put_PrerollTime(REFTIME) { return E_NOTIMPL; }

HRESULT CFilterGraph::put_Rate(double dRate) { return SetRate(dRate); }

HRESULT CFilterGraph::get_Rate(double* pdRate) { return GetRate(pdRate); }

HRESULT CFilterGraph::CanSeekForward(LONG* pCanSeekForward)
{
    CheckPointer(pCanSeekForward, E_POINTER);
    // A failed query leaves 0 here, so the answer is then OAFALSE and the call itself still
    // succeeds.
    DWORD caps = 0;
    GetCapabilities(&caps);
    *pCanSeekForward = (caps & AM_SEEKING_CanSeekForwards) ? OATRUE : OAFALSE;
    return S_OK;
}

HRESULT CFilterGraph::CanSeekBackward(LONG* pCanSeekBackward)
{
    CheckPointer(pCanSeekBackward, E_POINTER);
    // As in CanSeekForward, not knowing counts as not being able to.
    DWORD caps = 0;
    GetCapabilities(&caps);
    *pCanSeekBackward = (caps & AM_SEEKING_CanSeekBackwards) ? OATRUE : OAFALSE;
    return S_OK;
}
