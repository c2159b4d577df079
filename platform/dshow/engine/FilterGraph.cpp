/*
 * Holds the list of filters in the graph, hands out the graph's interfaces and answers how the
 * filters are wired. Membership is decided by m_filters alone, and the wiring is read afresh from
 * the pins on each call, so no copy of it has to be kept in step. DownstreamFirst turns the
 * connections into an order with receivers ahead of the filters that feed them. The query helpers
 * take no lock themselves, though the list they read belongs under m_lock.
 */
#include "dshow/engine/FilterGraph.h"

#include "dshow/engine/FilterGraphInternal.h"

#include <map>
#include <set>

using namespace filtergraph;

CFilterGraph::CFilterGraph(LPCTSTR pName, LPUNKNOWN pUnk, HRESULT* phr) : CUnknown(pName, pUnk, phr) {}

// RemoveFilter erases the entry it is given, which ends the loop, and tells the filter that it has
// left the graph, so that none keeps a pointer to a destroyed graph.
CFilterGraph::~CFilterGraph()
{
    StopInternal();
    // Removed in reverse order of addition, each with its connections.
    while (!m_filters.empty())
        RemoveFilter(m_filters.back().filter);
}

CUnknown* CFilterGraph::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr)
{
    return KobuNewUnknown<CFilterGraph>(phr, "Filter graph", pUnk, phr);
}

HRESULT CFilterGraph::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    // The cast goes through IFilterGraph2, as in AddFilter, so clients and filters get the same
    // IFilterGraph pointer.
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
// The filters held

bool CFilterGraph::InGraph(IBaseFilter* pFilter) const
{
    for (const FilterEntry& e : m_filters)
        if (e.filter.Get() == pFilter)
            return true;
    return false;
}

bool CFilterGraph::PinInGraph(IPin* pPin) const
{
    // A pin is in the graph when its filter is; a pin that reports no filter is not.
    const ComPtr<IBaseFilter> pFilter = PinFilter(pPin);
    return pFilter && InGraph(pFilter);
}

bool CFilterGraph::IsRenderer(IBaseFilter* pFilter)
{
    ComPtr<IAMFilterMiscFlags> pFlags;
    if (SUCCEEDED(pFilter->QueryInterface(IID_PPV_ARGS(&pFlags))) && pFlags &&
        (pFlags->GetMiscFlags() & AM_FILTER_MISC_FLAGS_IS_RENDERER))
        return true;
    // A filter that ends a stream: connected input, no output pin at all.
    const std::vector<ComPtr<IPin>> pins = FilterPins(pFilter);
    bool connectedInput = false, output = false;
    for (IPin* pPin : pins) {
        if (PinDirection(pPin) == PINDIR_OUTPUT)
            output = true;
        else if (PinConnected(pPin))
            connectedInput = true;
    }
    // A filter whose inputs are all unconnected does not pass this test, nor does one with an
    // output pin, connected or not.
    return connectedInput && !output;
}

// The pointers returned carry no reference, so they hold good only while the filters stay in
// m_filters. If Source, Decoder and Renderer are listed in that order and connected as a chain,
// the first pass places Renderer, the second Decoder and the third Source.
std::vector<IBaseFilter*> CFilterGraph::DownstreamFirst() const
{
    // For every filter, the filters its outputs feed.
    std::map<IBaseFilter*, std::vector<IBaseFilter*>> downstream;
    for (const FilterEntry& e : m_filters) {
        std::vector<IBaseFilter*>& list = downstream[e.filter];
        const std::vector<ComPtr<IPin>> pins = FilterPins(e.filter);
        for (IPin* pPin : pins) {
            if (PinDirection(pPin) != PINDIR_OUTPUT)
                continue;
            ComPtr<IPin> pPeer;
            if (SUCCEEDED(pPin->ConnectedTo(&pPeer)) && pPeer)
                if (const ComPtr<IBaseFilter> pNext = PinFilter(pPeer))
                    list.push_back(pNext);
        }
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
            // A peer outside the graph is ignored: it would never be placed and would hold this
            // filter back for good.
            for (IBaseFilter* pNext : downstream[e.filter])
                if (!placed.count(pNext) && InGraph(pNext))
                    ready = false;
            if (ready) {
                order.push_back(e.filter);
                placed.insert(e.filter);
                progress = true;
            }
        }
        // A pass that places nothing means the filters left wait on each other, as in a loop of
        // connections. They are appended in list order, so the result still has each filter once.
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

