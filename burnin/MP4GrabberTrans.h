#pragma once
// CMP4GrabberTrans ("MP4 grab"): sits on the MP4 demultiplexer's metadata pin in the burn-in graph,
// followed only by a null renderer, and copies each metadata sample, keyed by its start time, into
// the burner's hand-over store, where the overlay finds it by the time of each video frame.

#include "core/videofile/FrameMetaMap.h"
#include "dshow/base/TransInPlace.h"

// {F734744A-F6FB-11DF-AA16-D63DDFD72085}
KOBU_DEFINE_GUID(CLSID_MP4GrabberTrans, 0xF734744A, 0xF6FB, 0x11DF, 0xAA, 0x16, 0xD6, 0x3D, 0xDF, 0xD7, 0x20, 0x85);

class CMP4GrabberTrans : public CTransInPlaceFilter {
public:
    explicit CMP4GrabberTrans(HRESULT* phr);

    FrameMetaMap* m_pMetaMap = nullptr;  // set by the burner before the graph runs

    HRESULT CheckInputType(const CMediaType* mtIn) override;
    HRESULT Transform(IMediaSample* pSample) override;

private:
    AvcFrameRecord m_record;
};
