#pragma once
// CAcceptingTrans ("Accept Audio"): records the PCM type that an audio decoder really delivers,
// from the type attached to the first sample after each start of streaming.

#include "dshow/base/Streams.h"

KOBU_DEFINE_GUID(CLSID_AcceptingTrans, 0x9534CC0E, 0xDFC6, 0x11E0, 0x95, 0x8D, 0x8E, 0x03, 0x49, 0x24, 0x01, 0x9B);

class CAcceptingTrans : public CTransInPlaceFilter {
public:
    CAcceptingTrans(LPUNKNOWN pUnk, HRESULT* phr);
    ~CAcceptingTrans() override;

    HRESULT CheckInputType(const CMediaType* mtIn) override;
    HRESULT StartStreaming() override;
    HRESULT Transform(IMediaSample* pSample) override;

    // Copies out the recorded type (free it with FreeMediaType); false when none is recorded.
    bool GetInputMediaType(AM_MEDIA_TYPE* pmt);

private:
    CCritSec m_recordLock;
    LONGLONG m_llSamples = -1;
    CMediaType m_mtRecorded;
};
