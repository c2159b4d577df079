/*
 * Gives the shared transform filter its timings and a factory for the AC-3 wrapper; the base's
 * Start does the rest.
 */
#include "core/codecs/MFTAudioDecoderFilter.h"

#include <new>

CMFTAudioDecoderFilter::CMFTAudioDecoderFilter(HRESULT* phr)
    : CMFTAudioTransformFilter(CLSID_MFTAudioDecoderFilter, {15000, 10000, 8})
{
    const HRESULT hr = Start([](HRESULT* result) -> CMFTAudioTransformWrapper* {
        return new (std::nothrow) CMFTAudioDecoderWrapper(result);
    });
    if (phr)
        *phr = hr;
}

void CMFTAudioDecoderFilter::SetForceStereo()
{
    // The cast holds because the constructor's factory makes this wrapper type.
    if (m_pWrapper)
        static_cast<CMFTAudioDecoderWrapper*>(m_pWrapper)->SetForceStereo();
}
