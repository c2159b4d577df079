/*
 * Restamps DV samples in place from a running counter, or leaves their times alone, as the first
 * sample's duration decides.
 */
#include "dv/DVTimestampFix.h"

namespace {

constexpr REFERENCE_TIME kNtscFrame = 333667;

} // namespace

CDVTimestampFix::CDVTimestampFix(HRESULT* phr) : CTransInPlaceFilter("", nullptr, CLSID_DVTimestampFix, phr, true)
{
    if (phr)
        *phr = S_OK;
}

CDVTimestampFix::~CDVTimestampFix() = default;

HRESULT CDVTimestampFix::CheckInputType(const CMediaType* pmt)
{
    CheckPointer(pmt, E_POINTER);
    if ((*pmt->Type() == MEDIATYPE_Interleaved || *pmt->Type() == MEDIATYPE_Video) &&
        *pmt->Subtype() == MEDIASUBTYPE_dvsd)
        return S_OK;
    return VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CDVTimestampFix::Transform(IMediaSample* pSample)
{
    CheckPointer(pSample, E_POINTER);
    // A first sample without usable times leaves m_bNtsc false for the whole run. A 400000-unit
    // frame gives 2500 and also passes unchanged.
    if (m_samples == 0) {
        REFERENCE_TIME start = 0, stop = 0;
        // Frames per 100 seconds: 2997 for any 29.97 frame duration (333556 to 333667).
        if (SUCCEEDED(pSample->GetTime(&start, &stop)) && stop > start && 1000000000LL / (stop - start) == 2997)
            m_bNtsc = true;
    }
    if (m_bNtsc) {
        // Each stop is the next start: 0 to 333667, then 333667 to 667334.
        REFERENCE_TIME start = m_rtNext, stop = m_rtNext + kNtscFrame;
        pSample->SetTime(&start, &stop);
        m_rtNext += kNtscFrame;
    }
    ++m_samples;
    return S_OK;
}
