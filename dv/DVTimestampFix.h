#pragma once
// CDVTimestampFix ("DV TS"): an in-place filter for DV streams that rewrites the times of 29.97
// frames-per-second material into an unbroken run of 333667 units per frame from 0, so that a
// multiplexer downstream sees neither gaps nor jitter. Other rates pass unchanged. It decides on
// the first sample after construction and is meant for graphs that run a file once.

#include "dshow/base/Streams.h"

KOBU_DEFINE_GUID(CLSID_DVTimestampFix, 0x26FD5C0A, 0x8D55, 0x11DC, 0xA3, 0x6A, 0xB3, 0x2A, 0x56, 0xD8, 0x95, 0x93);

class CDVTimestampFix : public CTransInPlaceFilter {
public:
    explicit CDVTimestampFix(HRESULT* phr);
    ~CDVTimestampFix() override;

    // Interleaved or video dvsd.
    HRESULT CheckInputType(const CMediaType* pmt) override;
    HRESULT Transform(IMediaSample* pSample) override;

    bool IsNtscMode() const { return m_bNtsc; }

private:
    LONGLONG m_samples = 0;
    bool m_bNtsc = false;
    REFERENCE_TIME m_rtNext = 0;
};
