#pragma once
// CPreResizerDMOTrans ("Pre-resizer"): stands in front of the video resizer and passes RGB pictures
// through unchanged, stamping a standard frame duration into its input type and taking off any
// type change a sample carries, so that the resizer sees one exact type for the whole stream.

#include "dshow/base/TransInPlace.h"

KOBU_DEFINE_GUID(CLSID_PreResizerDMOTrans, 0xE6BAB83C, 0xEF5B, 0x11E0, 0xBE, 0x76, 0x02, 0x84, 0x48, 0x24, 0x01, 0x9B);

class CPreResizerDMOTrans : public CTransInPlaceFilter {
public:
    explicit CPreResizerDMOTrans(HRESULT* phr);

    // The duration of frames at numerator / denominator frames a second, rounded to 100 ns and
    // snapped to the standard rate it is near.
    void SetFrameRate(int32_t numerator, int32_t denominator);
    static REFERENCE_TIME FrameDurationOf(int32_t numerator, int32_t denominator);

    HRESULT CheckInputType(const CMediaType* mtIn) override;
    HRESULT Transform(IMediaSample* pSample) override;

    REFERENCE_TIME m_rtFrameDuration = 0;       // 0 or less: nothing stamped
    GUID m_acceptedSubtype = MEDIASUBTYPE_RGB24;
    bool m_bRefuseVideoInfo2 = false;
};
