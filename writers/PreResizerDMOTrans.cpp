/*
 * Checks and stamps the input type at connection time, then clears type changes from samples while
 * streaming. SetFrameRate has to come before the type check, because CheckInputType writes the
 * duration into the format block it is given.
 */
#include "writers/PreResizerDMOTrans.h"

#include "core/base/StandardFrameDuration.h"
#include "dshow/base/VideoFormats.h"

CPreResizerDMOTrans::CPreResizerDMOTrans(HRESULT* phr)
    : CTransInPlaceFilter(nullptr, nullptr, CLSID_PreResizerDMOTrans, phr, true)
{
}

REFERENCE_TIME CPreResizerDMOTrans::FrameDurationOf(int32_t numerator, int32_t denominator)
{
    // A zero numerator counts as 1 to avoid dividing by zero. Adding n / 2 rounds to nearest for
    // positive rates: 30000/1001 gives 333667, which is then passed to the snapping.
    const int64_t n = numerator == 0 ? 1 : numerator;
    REFERENCE_TIME duration = (int64_t(denominator) * 10000000 + n / 2) / n;
    return SnapToStandardFrameDuration(duration);
}

void CPreResizerDMOTrans::SetFrameRate(int32_t numerator, int32_t denominator)
{
    m_rtFrameDuration = FrameDurationOf(numerator, denominator);
}

HRESULT CPreResizerDMOTrans::CheckInputType(const CMediaType* mtIn)
{
    if (!mtIn)
        return E_POINTER;
    const bool videoInfo = *mtIn->FormatType() == FORMAT_VideoInfo && mtIn->FormatLength() >= sizeof(VIDEOINFOHEADER);
    const bool videoInfo2 = *mtIn->FormatType() == FORMAT_VideoInfo2 &&
                            mtIn->FormatLength() >= sizeof(VIDEOINFOHEADER2) && !m_bRefuseVideoInfo2;
    if (*mtIn->Type() != MEDIATYPE_Video || *mtIn->Subtype() != m_acceptedSubtype || !mtIn->Format() ||
        (!videoInfo && !videoInfo2))
        return VFW_E_TYPE_NOT_ACCEPTED;
    // The type checked is the one the pin keeps: the stamp travels with it.
    if (m_rtFrameDuration > 0) {
        if (videoInfo)
            reinterpret_cast<VIDEOINFOHEADER*>(mtIn->Format())->AvgTimePerFrame = m_rtFrameDuration;
        else
            reinterpret_cast<VIDEOINFOHEADER2*>(mtIn->Format())->AvgTimePerFrame = m_rtFrameDuration;
    }
    const BITMAPINFOHEADER* header = KobuVideoBitmapHeader(*mtIn);
    if (!header || header->biHeight <= 0)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT CPreResizerDMOTrans::Transform(IMediaSample* pSample)
{
    AM_MEDIA_TYPE* type = nullptr;
    // S_OK means the sample carries a type, returned as a copy that the caller must free. The
    // sample's own type is cleared separately by setting null.
    if (pSample->GetMediaType(&type) == S_OK) {
        pSample->SetMediaType(nullptr);
        DeleteMediaType(type);
    }
    return S_OK;
}
