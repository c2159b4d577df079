#pragma once
// CAudioTrans ("Audio Trans"): passes PCM audio on unchanged between a DV demultiplexer or
// splitter and the DV multiplexer.

#include "core/graph/WATransInPlaceFilter.h"

KOBU_DEFINE_GUID(CLSID_AudioTrans, 0x6B609578, 0x4B25, 0x11DC, 0xAB, 0x27, 0xB3, 0xB9, 0x55, 0xD8, 0x95, 0x93);

class CAudioTrans : public CWATransInPlaceFilter {
public:
    CAudioTrans(LPUNKNOWN pUnk, HRESULT* phr);
    ~CAudioTrans() override;

    // PCM audio with a format block (the format type is not looked at).
    HRESULT CheckInputType(const CMediaType* mtIn) override;
    HRESULT Transform(IMediaSample* pSample) override;
};
