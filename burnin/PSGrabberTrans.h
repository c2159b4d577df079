#pragma once
// CPSGrabberTrans ("PS grab"): sits on the program-stream reader's "Meta" pin in the burn-in graph,
// followed only by a null renderer, and puts each sample's camera record into the burner's
// CPSMetaMap under its stream time, for the layer to take when the frame arrives.

#include "dshow/base/TransInPlace.h"

class CPSMetaMap;

// {0F74A89A-15AC-11DF-A7CC-DEB855D89593}
KOBU_DEFINE_GUID(CLSID_PSGrabberTrans, 0x0F74A89A, 0x15AC, 0x11DF, 0xA7, 0xCC, 0xDE, 0xB8, 0x55, 0xD8, 0x95, 0x93);

class CPSGrabberTrans : public CTransInPlaceFilter {
public:
    explicit CPSGrabberTrans(HRESULT* phr);

    CPSMetaMap* m_pMetaMap = nullptr;  // set by the burner before the graph runs

    HRESULT CheckInputType(const CMediaType* mtIn) override;
    HRESULT Transform(IMediaSample* pSample) override;
};
