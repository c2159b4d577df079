#pragma once
// Pin and connection functions of the graph builders: they work on any filter and graph and keep
// no state. Pins handed out carry one reference that the caller releases.

#include "dshow/base/DShow.h"

// The first pin of the direction that is not connected; E_FAIL when none.
HRESULT FindFilterPin(IBaseFilter* pFilter, PIN_DIRECTION direction, IPin** ppPin);
// The first input pin that is connected; E_FAIL when none.
HRESULT GetConnectedInputPin(IBaseFilter* pFilter, IPin** ppPin);
// The first output pin whose first type has the major type; E_FAIL when none.
HRESULT GetOutputPinByMajorType(IBaseFilter* pFilter, REFGUID majorType, IPin** ppPin);
// The first video and the first audio output pin, with the subtypes of their first types.
HRESULT GetPinByMediaType(IBaseFilter* pFilter, IPin** ppVideoPin, IPin** ppAudioPin, GUID* pVideoSubtype,
                          GUID* pAudioSubtype);
// The first type the pin enumerates (delete it with DeleteMediaType); VFW_E_NOT_FOUND for none.
HRESULT GetPinFirstMediaType(IPin* pPin, AM_MEDIA_TYPE** ppType);
// The class id of the filter that owns the pin; false (GUID_NULL) when it cannot be asked.
bool GetPinFilterClassId(IPin* pPin, CLSID* pClsid);

// Intelligent connection to the downstream filter's first free input pin.
HRESULT ConnectPinToFilter(IGraphBuilder* pGraph, IPin* pOutput, IBaseFilter* pDownstream);
HRESULT ConnectFilters(IGraphBuilder* pGraph, IBaseFilter* pUpstream, IBaseFilter* pDownstream);
// Direct connection (no media type) to the downstream filter's first free input pin.
HRESULT ConnectPinToFilterDirect(IGraphBuilder* pGraph, IPin* pOutput, IBaseFilter* pDownstream);
HRESULT ConnectFiltersDirect(IGraphBuilder* pGraph, IBaseFilter* pUpstream, IBaseFilter* pDownstream);

// Disconnects and removes every filter downstream of the filter; the filter stays.
void RemoveDownstream(IGraphBuilder* pGraph, IBaseFilter* pFilter);
