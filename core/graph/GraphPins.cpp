/*
 * Finds pins on a DirectShow filter by direction, connection state or media type, joins filters
 * through them and clears what hangs below a filter. The single-pin searches share FindPin, which
 * walks the filter and leaves the choice to a visitor; the search for a video and an audio pin has
 * its own loop because it keeps two. Connecting narrows from filter to pin: ConnectFilter picks an
 * output and hands it to ConnectPin, which picks the input and calls the graph.
 */
#include "core/graph/GraphPins.h"

namespace {

PIN_DIRECTION DirectionOf(IPin* pPin)
{
    // A pin whose QueryDirection fails without writing counts as an input, so the output searches
    // pass over it.
    PIN_DIRECTION dir = PINDIR_INPUT;
    pPin->QueryDirection(&dir);
    return dir;
}

// Walks the filter's pins of one direction in order: visit answers S_OK to take the pin (handed
// out with its reference), S_FALSE to go on, or a failure that ends the walk with it. E_FAIL when
// no pin was taken.
template <class Visit>
HRESULT FindPin(IBaseFilter* pFilter, PIN_DIRECTION direction, IPin** ppPin, Visit visit)
{
    *ppPin = nullptr;
    IEnumPins* pEnum = nullptr;
    HRESULT hr = pFilter->EnumPins(&pEnum);
    if (FAILED(hr))
        return hr;
    HRESULT result = E_FAIL;
    IPin* pPin = nullptr;
    // Any answer but S_OK, failures included, ends the walk; E_FAIL then stands.
    while (pEnum->Next(1, &pPin, nullptr) == S_OK) {
        hr = DirectionOf(pPin) == direction ? visit(pPin) : S_FALSE;
        if (hr == S_OK) {
            *ppPin = pPin;
            result = S_OK;
            break;
        }
        // Only a declined or failed pin gets here: the taken one left the loop with the
        // enumerator's reference, now the caller's.
        pPin->Release();
        if (FAILED(hr)) {
            result = hr;
            break;
        }
    }
    pEnum->Release();
    return result;
}

// S_OK for a connected pin, S_FALSE for a free one, else the failure.
HRESULT Connection(IPin* pPin)
{
    IPin* pPeer = nullptr;
    HRESULT hr = pPin->ConnectedTo(&pPeer);
    if (SUCCEEDED(hr)) {
        // ConnectedTo hands out a reference to the peer; only the fact of the connection is
        // wanted, so it goes back at once.
        pPeer->Release();
        return S_OK;
    }
    return hr == VFW_E_NOT_CONNECTED ? S_FALSE : hr;
}

}  // namespace

HRESULT FindFilterPin(IBaseFilter* pFilter, PIN_DIRECTION direction, IPin** ppPin)
{
    // Connection says S_OK for a connected pin, so its two success codes are swapped here; a
    // failure goes through unchanged and ends the search.
    return FindPin(pFilter, direction, ppPin, [](IPin* pPin) {
        const HRESULT hr = Connection(pPin);
        if (FAILED(hr))
            return hr;
        return hr == S_FALSE ? S_OK : S_FALSE;  // the first free pin
    });
}

HRESULT GetConnectedInputPin(IBaseFilter* pFilter, IPin** ppPin)
{
    return FindPin(pFilter, PINDIR_INPUT, ppPin, Connection);
}

HRESULT GetPinFirstMediaType(IPin* pPin, AM_MEDIA_TYPE** ppType)
{
    if (!ppType)
        return E_FAIL;
    *ppType = nullptr;
    IEnumMediaTypes* pEnum = nullptr;
    HRESULT hr = pPin->EnumMediaTypes(&pEnum);
    if (FAILED(hr))
        return hr;
    ULONG fetched = 0;
    hr = pEnum->Next(1, ppType, &fetched);
    pEnum->Release();
    if (FAILED(hr))
        return hr;
    // Next answers S_FALSE, a success code, when the list is empty, so the count and the pointer
    // decide whether a type came.
    if (fetched != 1 || !*ppType)
        return VFW_E_NOT_FOUND;
    return S_OK;
}

HRESULT GetOutputPinByMajorType(IBaseFilter* pFilter, REFGUID majorType, IPin** ppPin)
{
    return FindPin(pFilter, PINDIR_OUTPUT, ppPin, [&](IPin* pPin) {
        AM_MEDIA_TYPE* pmt = nullptr;
        HRESULT hr = GetPinFirstMediaType(pPin, &pmt);
        if (SUCCEEDED(hr) && !pmt)
            hr = VFW_E_NOT_FOUND;
        if (FAILED(hr))
            return hr;  // a pin without types ends the search, whatever pins follow
        // Compared before the delete, which frees the block that holds majortype.
        const bool match = pmt->majortype == majorType;
        DeleteMediaType(pmt);
        return match ? S_OK : S_FALSE;
    });
}

// The outputs are written only on success. A filter with a video pin alone gives S_OK with a null
// audio pin and GUID_NULL as audio subtype, so a caller has to test the pins as well as the
// result.
HRESULT GetPinByMediaType(IBaseFilter* pFilter, IPin** ppVideoPin, IPin** ppAudioPin, GUID* pVideoSubtype,
                          GUID* pAudioSubtype)
{
    IEnumPins* pEnum = nullptr;
    HRESULT hr = pFilter->EnumPins(&pEnum);
    if (FAILED(hr))
        return hr;
    IPin* pVideo = nullptr;
    IPin* pAudio = nullptr;
    GUID videoSubtype = GUID_NULL, audioSubtype = GUID_NULL;
    IPin* pPin = nullptr;
    while ((!pVideo || !pAudio) && pEnum->Next(1, &pPin, nullptr) == S_OK) {
        if (DirectionOf(pPin) != PINDIR_OUTPUT) {
            pPin->Release();
            continue;
        }
        AM_MEDIA_TYPE* pmt = nullptr;
        hr = GetPinFirstMediaType(pPin, &pmt);
        if (SUCCEEDED(hr) && !pmt)
            hr = VFW_E_NOT_FOUND;
        // One output pin without a readable type fails the whole call, so pins taken earlier are
        // given back here.
        if (FAILED(hr)) {
            pPin->Release();
            if (pVideo)
                pVideo->Release();
            if (pAudio)
                pAudio->Release();
            pEnum->Release();
            return hr;
        }
        // A taken pin keeps its enumeration reference; a second video pin, or one of another type,
        // falls to the last branch and is released.
        if (!pVideo && pmt->majortype == MEDIATYPE_Video) {
            pVideo = pPin;
            videoSubtype = pmt->subtype;
        } else if (!pAudio && pmt->majortype == MEDIATYPE_Audio) {
            pAudio = pPin;
            audioSubtype = pmt->subtype;
        } else {
            pPin->Release();
        }
        DeleteMediaType(pmt);
    }
    pEnum->Release();
    if (!pVideo && !pAudio)
        return E_FAIL;
    *ppVideoPin = pVideo;
    *ppAudioPin = pAudio;
    if (pVideoSubtype)
        *pVideoSubtype = videoSubtype;
    if (pAudioSubtype)
        *pAudioSubtype = audioSubtype;
    return S_OK;
}

namespace {

HRESULT ConnectPin(IGraphBuilder* pGraph, IPin* pOutput, IBaseFilter* pDownstream, bool direct)
{
    if (!pGraph || !pOutput || !pDownstream)
        return E_POINTER;
    IPin* pInput = nullptr;
    HRESULT hr = FindFilterPin(pDownstream, PINDIR_INPUT, &pInput);
    if (FAILED(hr))
        return hr;
    // ConnectDirect joins just these two pins, while Connect may put further filters between them.
    hr = direct ? pGraph->ConnectDirect(pOutput, pInput, nullptr) : pGraph->Connect(pOutput, pInput);
    pInput->Release();
    return hr;
}

HRESULT ConnectFilter(IGraphBuilder* pGraph, IBaseFilter* pUpstream, IBaseFilter* pDownstream, bool direct)
{
    if (!pGraph || !pUpstream || !pDownstream)
        return E_POINTER;
    IPin* pOutput = nullptr;
    HRESULT hr = FindFilterPin(pUpstream, PINDIR_OUTPUT, &pOutput);
    if (FAILED(hr))
        return hr;
    hr = ConnectPin(pGraph, pOutput, pDownstream, direct);
    pOutput->Release();
    return hr;
}

}  // namespace

HRESULT ConnectPinToFilter(IGraphBuilder* pGraph, IPin* pOutput, IBaseFilter* pDownstream)
{
    return ConnectPin(pGraph, pOutput, pDownstream, false);
}

HRESULT ConnectFilters(IGraphBuilder* pGraph, IBaseFilter* pUpstream, IBaseFilter* pDownstream)
{
    return ConnectFilter(pGraph, pUpstream, pDownstream, false);
}

HRESULT ConnectPinToFilterDirect(IGraphBuilder* pGraph, IPin* pOutput, IBaseFilter* pDownstream)
{
    return ConnectPin(pGraph, pOutput, pDownstream, true);
}

HRESULT ConnectFiltersDirect(IGraphBuilder* pGraph, IBaseFilter* pUpstream, IBaseFilter* pDownstream)
{
    return ConnectFilter(pGraph, pUpstream, pDownstream, true);
}

// Works depth first: in a chain A, B, C a call for A recurses into B, where C is unhooked and
// removed; then B goes and A is left.
void RemoveDownstream(IGraphBuilder* pGraph, IBaseFilter* pFilter)
{
    if (!pGraph || !pFilter)
        return;
    IEnumPins* pEnum = nullptr;
    if (FAILED(pFilter->EnumPins(&pEnum)))
        return;
    pEnum->Reset();
    IPin* pPin = nullptr;
    ULONG fetched = 0;
    while (SUCCEEDED(pEnum->Next(1, &pPin, &fetched)) && fetched == 1 && pPin) {
        IPin* pPeer = nullptr;
        pPin->ConnectedTo(&pPeer);
        if (pPeer) {
            PIN_INFO info{};
            if (SUCCEEDED(pPeer->QueryPinInfo(&info))) {
                // A peer that is an input means this pin is an output; connections leading
                // upstream are left alone.
                if (info.dir == PINDIR_INPUT) {
                    RemoveDownstream(pGraph, info.pFilter);
                    // Disconnect breaks one side only, so it is called for both pins.
                    pGraph->Disconnect(pPeer);
                    pGraph->Disconnect(pPin);
                    pGraph->RemoveFilter(info.pFilter);
                }
                // QueryPinInfo added this reference, which kept the filter alive through its
                // removal from the graph.
                if (info.pFilter)
                    info.pFilter->Release();
            }
            pPeer->Release();
        }
        pPin->Release();
        pPin = nullptr;
    }
    pEnum->Release();
}

bool GetPinFilterClassId(IPin* pPin, CLSID* pClsid)
{
    *pClsid = GUID_NULL;
    PIN_INFO info{};
    // GUID_NULL is stored before this test, so even a null pin leaves the caller a defined value.
    if (!pPin || FAILED(pPin->QueryPinInfo(&info)) || !info.pFilter)
        return false;
    const bool known = SUCCEEDED(info.pFilter->GetClassID(pClsid));
    info.pFilter->Release();
    return known;
}
