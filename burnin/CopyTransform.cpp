/*
 * Passes uncompressed pictures on in new samples, one for one or, when decimating, one for every
 * two. While the pins connect, the input must carry one of the two video headers, and the output
 * types and buffer size are derived from the connected input. Transform then handles one sample
 * per call. When decimating it keeps the place in the pair and the first picture's start time
 * between calls, so samples must arrive in order.
 */
#include "burnin/CopyTransform.h"

#include "dshow/base/VideoFormats.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

// Two 16-byte rectangles, two 4-byte rates and the 8-byte frame duration make 48. The later header
// puts six more 4-byte fields before the bitmap header, which makes 72.
constexpr ULONG kBitmapAtVideoInfo = 48;
constexpr ULONG kBitmapAtVideoInfo2 = 72;

bool IsVideoInfo(const AM_MEDIA_TYPE& mt)
{
    // Type, pointer and length are all tested, so Common and Bitmap may be used on a media type
    // that has passed this check or the next one.
    return mt.formattype == FORMAT_VideoInfo && mt.pbFormat && mt.cbFormat >= sizeof(VIDEOINFOHEADER);
}

bool IsVideoInfo2(const AM_MEDIA_TYPE& mt)
{
    return mt.formattype == FORMAT_VideoInfo2 && mt.pbFormat && mt.cbFormat >= sizeof(VIDEOINFOHEADER2);
}

// The leading fields both layouts share (rectangles, rates, frame duration).
VIDEOINFOHEADER* Common(const AM_MEDIA_TYPE& mt)
{
    return reinterpret_cast<VIDEOINFOHEADER*>(mt.pbFormat);
}

BITMAPINFOHEADER* Bitmap(const AM_MEDIA_TYPE& mt)
{
    // A type that is not a valid VIDEOINFOHEADER2 is read as the older layout, so callers have to
    // check it first.
    return reinterpret_cast<BITMAPINFOHEADER*>(mt.pbFormat + (IsVideoInfo2(mt) ? kBitmapAtVideoInfo2 : kBitmapAtVideoInfo));
}

ULONG ImageSize(const BITMAPINFOHEADER& h)
{
    // Rows are padded to 4 bytes: 853 pixels at 24 bits fill 2559 bytes and give 2560. The 64-bit
    // arithmetic keeps the product from overflowing on the way.
    const int64_t row = ((int64_t(h.biWidth) * h.biBitCount + 31) / 8) & ~int64_t(3);
    // A negative height marks a top-down picture and counts by its absolute value.
    const int64_t rows = h.biHeight < 0 ? -int64_t(h.biHeight) : h.biHeight;
    return static_cast<ULONG>(row * rows);
}

} // namespace

CCopyTransformInputPin::CCopyTransformInputPin(CCopyTransform* pFilter, HRESULT* phr)
    : CTransformInputPin("Copy input pin", pFilter, phr, "Input"), m_pOwner(pFilter)
{
}

CCopyTransform::CCopyTransform(LPCSTR name) : CTransformFilter(name, nullptr, CLSID_CopyTransform) {}

CBasePin* CCopyTransform::GetPin(int n)
{
    return PinsMadeTogether(
        n, [this](HRESULT* hr) { return new (std::nothrow) CCopyTransformInputPin(this, hr); },
        [this](HRESULT* hr) { return new (std::nothrow) CTransformOutputPin("Copy output pin", this, hr, "Output"); });
}

HRESULT CCopyTransform::CheckInputType(const CMediaType* mtIn)
{
    if (!mtIn)
        return E_POINTER;
    return IsVideoInfo(*mtIn) || IsVideoInfo2(*mtIn) ? S_OK : E_INVALIDARG;
}

// Position 0 is the input's type; position 1 exists only for a VIDEOINFOHEADER2 input and is the
// same picture under the older header. Both get a computed image size and, when decimating, the
// doubled duration.
HRESULT CCopyTransform::GetMediaType(int iPosition, CMediaType* pMediaType)
{
    if (!m_pInput || !m_pInput->IsConnected())
        return E_UNEXPECTED;
    if (iPosition < 0)
        return E_INVALIDARG;
    if (iPosition > 1)
        return VFW_S_NO_MORE_ITEMS;
    if (!pMediaType)
        return E_POINTER;
    const CMediaType& input = m_pInput->CurrentMediaType();
    const bool fromVideoInfo2 = IsVideoInfo2(input);
    if (!fromVideoInfo2 && iPosition == 1)
        return VFW_S_NO_MORE_ITEMS;
    *pMediaType = input;
    if (fromVideoInfo2 && iPosition == 1) {
        // The bitmap header moves up to where a VIDEOINFOHEADER keeps it; the rest is dropped.
        BYTE* format = pMediaType->Format();
        // Source and target overlap (bytes 72 to 111 onto 48 to 87), hence memmove. It must come
        // before the block shrinks to 88 bytes, which would cut off the end of the bitmap header.
        std::memmove(format + kBitmapAtVideoInfo, format + kBitmapAtVideoInfo2, sizeof(BITMAPINFOHEADER));
        pMediaType->SetFormatType(&FORMAT_VideoInfo);
        pMediaType->ReallocFormatBuffer(sizeof(VIDEOINFOHEADER));
    }
    BITMAPINFOHEADER* header = Bitmap(*pMediaType);
    // Uncompressed RGB types may state an image size of 0, so it is worked out from the
    // dimensions.
    header->biSizeImage = ImageSize(*header);
    pMediaType->SetSampleSize(header->biSizeImage);
    // At 50 frames a second, 200000 becomes 400000, which is 25 a second.
    if (m_bDecimate)
        Common(*pMediaType)->AvgTimePerFrame *= 2;
    return S_OK;
}

HRESULT CCopyTransform::CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut)
{
    if (!mtIn || !mtOut)
        return E_POINTER;
    const bool bothInfo = IsVideoInfo(*mtIn) && IsVideoInfo(*mtOut);
    const bool bothInfo2 = IsVideoInfo2(*mtIn) && IsVideoInfo2(*mtOut);
    // Decimating, only the header kind and the exactly doubled duration are compared. The change
    // to the older header is refused in this mode.
    if (m_bDecimate) {
        if (!bothInfo && !bothInfo2)
            return E_FAIL;
        return Common(*mtOut)->AvgTimePerFrame == 2 * Common(*mtIn)->AvgTimePerFrame ? S_OK : E_FAIL;
    }
    // Two types of the same header kind that both state 1088 rows pass without further comparison.
    if ((bothInfo || bothInfo2) && Bitmap(*mtIn)->biHeight == 1088 && Bitmap(*mtOut)->biHeight == 1088)
        return S_OK;
    if (*mtIn == *mtOut)
        return S_OK;
    // Accepts the type offered at position 1: the 48 shared leading bytes and the bitmap header
    // must match, while the fields in between have no counterpart.
    if (IsVideoInfo2(*mtIn) && IsVideoInfo(*mtOut)) {
        const VIDEOINFOHEADER* in = Common(*mtIn);
        const VIDEOINFOHEADER* out = Common(*mtOut);
        if (std::memcmp(in, out, kBitmapAtVideoInfo) == 0 &&
            std::memcmp(Bitmap(*mtIn), Bitmap(*mtOut), sizeof(BITMAPINFOHEADER)) == 0)
            return S_OK;
    }
    return E_FAIL;
}

HRESULT CCopyTransform::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp)
{
    if (!m_pInput || !m_pInput->IsConnected())
        return E_UNEXPECTED;
    if (!pAlloc || !pProp)
        return E_POINTER;
    const CMediaType& input = m_pInput->CurrentMediaType();
    ULONG size = input.GetSampleSize();
    if (IsVideoInfo(input) || IsVideoInfo2(input)) {
        const BITMAPINFOHEADER* h = Bitmap(input);
        if (h->biSizeImage != 0)
            size = std::max<ULONG>(size, h->biSizeImage);
        else if (h->biBitCount != 0)
            size = std::max<ULONG>(size, static_cast<ULONG>(int64_t(h->biWidth) * h->biHeight * h->biBitCount / 8));
    }
    // The buffer ends up as the largest of the sample size, the image size and what the other side
    // already asked for.
    if (pProp->cBuffers > 0 && pProp->cbBuffer > 0)
        size = std::max<ULONG>(size, ULONG(pProp->cbBuffer));
    pProp->cbBuffer = LONG(size);
    // A request for no buffer or one is raised to 10; a request for 2 or more stands.
    if (pProp->cBuffers <= 1)
        pProp->cBuffers = 10;
    return KobuSetAllocatorPropertiesAsAsked(pAlloc, pProp);
}

HRESULT CCopyTransform::Transform(IMediaSample* pIn, IMediaSample* pOut)
{
    if (!pIn || !pOut)
        return E_POINTER;
    // Limited by both the target's capacity and the source's data, so the copy below cannot run
    // past either buffer.
    const LONG length = std::min(pOut->GetSize(), pIn->GetActualDataLength());
    pOut->SetActualDataLength(std::max<LONG>(length, 0));

    const HRESULT sync = pIn->IsSyncPoint();
    const HRESULT preroll = pIn->IsPreroll();
    const HRESULT discontinuity = pIn->IsDiscontinuity();
    for (HRESULT flag : {sync, preroll, discontinuity})
        if (flag != S_OK && flag != S_FALSE)
            return E_UNEXPECTED;
    pOut->SetSyncPoint(sync == S_OK);
    pOut->SetPreroll(preroll == S_OK);
    pOut->SetDiscontinuity(discontinuity == S_OK);

    AM_MEDIA_TYPE* attached = nullptr;
    // GetMediaType returns a copy the caller must free. A type attached to the input sample is not
    // passed on, and the output sample carries none.
    if (pIn->GetMediaType(&attached) == S_OK && attached)
        DeleteMediaType(attached);
    pOut->SetMediaType(nullptr);

    // The first picture of a pair gives only its start time; its pixels are not copied. The second
    // supplies the picture that goes out.
    const bool dropped = m_bDecimate && m_bFirstOfPair;
    if (!dropped && length > 0) {
        BYTE* src = nullptr;
        BYTE* dst = nullptr;
        if (SUCCEEDED(pIn->GetPointer(&src)) && SUCCEEDED(pOut->GetPointer(&dst)))
            std::memcpy(dst, src, size_t(length));
    }

    REFERENCE_TIME start = 0, stop = 0;
    if (pIn->GetTime(&start, &stop) == S_OK) {
        if (!m_bDecimate) {
            pOut->SetTime(&start, &stop);
        } else if (m_bFirstOfPair) {
            m_rtSavedStart = start;
        } else {
            if (m_rtOutputDuration == 0)
                m_rtOutputDuration = KobuAvgTimePerFrame(m_pOutput->CurrentMediaType());
            // With starts of 0 and 200000 and an output duration of 400000, the picture sent runs
            // from 0 to 400000. The duration is read from the connected output type on first use,
            // already doubled.
            REFERENCE_TIME outStart = m_rtSavedStart, outStop = m_rtSavedStart + m_rtOutputDuration;
            pOut->SetTime(&outStart, &outStop);
        }
    } else if (m_bDecimate && !m_bFirstOfPair) {
        // The second picture has no time, so the output gets none either, even if a start was
        // saved from the first.
        pOut->SetTime(nullptr, nullptr);
    }
    if (!m_bDecimate)
        return S_OK;
    // Flips on each sample, timed or not, so pairs are formed by counting samples.
    m_bFirstOfPair = !m_bFirstOfPair;
    // S_FALSE tells the transform base class not to deliver this sample.
    return dropped ? S_FALSE : S_OK;
}
