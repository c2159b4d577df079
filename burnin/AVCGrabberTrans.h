#pragma once
// CAVCGrabberTrans ("AVC grab"): sits on the AVCHD reader's video pin in the burn-in graph and
// copies each access unit's camera data (the MDPM list of its SEI, its picture type, its byte
// position and time stamp) into the burner's hand-over store under the sample's stream time, for
// the overlay to find when the decoded frame arrives. A key picture's values carry over to the
// pictures that follow it until a value is seen again. The video passes on unchanged, without its
// media times.

#include "avchd/AvcMetaSample.h"
#include "core/videofile/FrameMetaMap.h"
#include "dshow/base/TransInPlace.h"

#include <cstdint>

// {004FB452-4855-11DD-827F-D57A55D89593}
KOBU_DEFINE_GUID(CLSID_AVCGrabberTrans, 0x004FB452, 0x4855, 0x11DD, 0x82, 0x7F, 0xD5, 0x7A, 0x55, 0xD8, 0x95, 0x93);

class CAVCGrabberTrans : public CTransInPlaceFilter {
public:
    explicit CAVCGrabberTrans(HRESULT* phr);

    // Set by the burner before the graph runs: the store, and the reader's frame duration in the
    // unit of its media times.
    FrameMetaMap* m_pMetaMap = nullptr;
    int64_t m_llFrameDuration = 49152;

    int64_t SamplesSeen() const { return m_samples; }
    int64_t BytesSeen() const { return m_bytes; }

    HRESULT CheckInputType(const CMediaType* mtIn) override;
    HRESULT Transform(IMediaSample* pSample) override;

private:
    int64_t m_samples = 0;
    int64_t m_bytes = 0;
    MetaTagTable m_tags;
    int64_t m_pts90k = -1;
};
