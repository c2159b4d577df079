/*
 * Routes the calls an input pin gets to the filter's per-input operations, so the decisions on
 * types, samples and stream end are taken there and the pin adds only the order of base and filter
 * work.
 */
#include "writers/AsfMuxInputPin.h"

#include <cstdio>

namespace {

// At least two digits, padded with zero: index 7 gives "in/07". The largest WORD gives "in/65535",
// which still fits the buffer.
std::string PinName(WORD index)
{
    char name[16];
    std::snprintf(name, sizeof(name), "in/%02hu", index);
    return name;
}

} // namespace

CAsfMuxInputPin::CAsfMuxInputPin(VAsfMuxFilter* pFilter, WORD index, HRESULT* phr)
    : CBaseInputPin("WMV writer input pin", pFilter, pFilter->FilterLock(), phr, PinName(index).c_str()),
      m_owner(pFilter),
      m_index(index)
{
}

HRESULT CAsfMuxInputPin::CheckMediaType(const CMediaType* pmt) { return m_owner->InputCheckMediaType(m_index, pmt); }

// The pin proposes no types of its own, so the connecting output pin has to offer one that
// CheckMediaType accepts.
HRESULT CAsfMuxInputPin::GetMediaType(int iPosition, CMediaType*)
{
    return iPosition < 0 ? E_INVALIDARG : VFW_S_NO_MORE_ITEMS;
}

// The base pin goes first; if it fails, the filter never hears of the activation.
HRESULT CAsfMuxInputPin::Active()
{
    HRESULT hr = CBaseInputPin::Active();
    return FAILED(hr) ? hr : m_owner->InputActive(m_index);
}

// Reverse order of Active. The base pin is shut down even when the filter fails, and the filter's
// error takes precedence in the result.
HRESULT CAsfMuxInputPin::Inactive()
{
    const HRESULT hr = m_owner->InputInactive(m_index);
    const HRESULT base = CBaseInputPin::Inactive();
    return FAILED(hr) ? hr : base;
}

HRESULT CAsfMuxInputPin::QueryInternalConnections(IPin** apPin, ULONG* nPin)
{
    return m_owner->InputQueryInternalConnections(m_index, apPin, nPin);
}

HRESULT CAsfMuxInputPin::EndOfStream() { return m_owner->InputEndOfStream(m_index); }

// The base class's sample check is not run here; the filter reaches it through BaseReceive.
HRESULT CAsfMuxInputPin::Receive(IMediaSample* pSample) { return m_owner->InputReceive(m_index, pSample); }

HRESULT CAsfMuxInputPin::GetAllocator(IMemAllocator** ppAllocator)
{
    CAutoLock lock(m_owner->FilterLock());
    return CBaseInputPin::GetAllocator(ppAllocator);
}
