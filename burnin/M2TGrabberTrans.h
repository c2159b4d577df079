#pragma once
// CM2TGrabberTrans ("M2T grab"): sits on an HDV reader's "Meta" pin in the burn-in graph, followed
// only by a null renderer, and turns each sample into the frame's compact record in the burner's
// M2TFrameMetaMap under the sample's start time, for the layer to take when the frame arrives. Every
// sample gives a record, one without camera data (or too short to hold what it states) a record
// without packs; a time already stored keeps its first record.

#include "dshow/base/TransInPlace.h"
#include "hdv/HdvPackSet.h"

#include <cstdint>

class M2TFrameMetaMap;

// {004FB452-4855-11DD-827F-D57A55D89593}
KOBU_DEFINE_GUID(CLSID_M2TGrabberTrans, 0x004FB452, 0x4855, 0x11DD, 0x82, 0x7F, 0xD5, 0x7A, 0x55, 0xD8, 0x95, 0x93);

class CM2TGrabberTrans : public CTransInPlaceFilter {
public:
    explicit CM2TGrabberTrans(HRESULT* phr);

    // Set by the burner before the graph runs: the store, and whether the reader is the 720p one.
    M2TFrameMetaMap* m_pMetaMap = nullptr;
    bool m_b720 = false;

    int64_t SamplesSeen() const { return m_samples; }

    HRESULT CheckInputType(const CMediaType* mtIn) override;
    HRESULT Transform(IMediaSample* pSample) override;

private:
    // The time-code rate of 1080 samples comes with record 0x44 and holds until the next one.
    HdvPackSet m_packs;
    int64_t m_samples = 0;
    int64_t m_lastPosition = -1;
};
