#pragma once
// Pin and filter look-ups shared by the graph manager's sources (FilterGraph*.cpp).

#include "com/ComPtr.h"
#include "dshow/base/Interfaces.h"

#include <vector>

namespace filtergraph {

// The filter a pin belongs to (null when it cannot be told).
inline ComPtr<IBaseFilter> PinFilter(IPin* pPin)
{
    PIN_INFO info{};
    ComPtr<IBaseFilter> filter;
    if (SUCCEEDED(pPin->QueryPinInfo(&info)))
        filter.Attach(info.pFilter);
    return filter;
}

inline PIN_DIRECTION PinDirection(IPin* pPin)
{
    PIN_DIRECTION dir = PINDIR_INPUT;
    pPin->QueryDirection(&dir);
    return dir;
}

inline bool PinConnected(IPin* pPin)
{
    ComPtr<IPin> peer;
    return SUCCEEDED(pPin->ConnectedTo(&peer)) && peer;
}

inline std::vector<ComPtr<IPin>> FilterPins(IBaseFilter* pFilter)
{
    std::vector<ComPtr<IPin>> pins;
    ComPtr<IEnumPins> pEnum;
    if (FAILED(pFilter->EnumPins(&pEnum)) || !pEnum)
        return pins;
    ComPtr<IPin> pPin;
    while (pEnum->Next(1, &pPin, nullptr) == S_OK && pPin)
        pins.push_back(std::move(pPin));
    return pins;
}

} // namespace filtergraph
