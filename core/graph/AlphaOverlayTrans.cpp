/*
 * Turns timed samples of a byte stream into 32-bit ARGB overlay pictures. The size and frame rate
 * must be set before the output is connected, because the offered type and the type check are
 * built from them; SetMediaType then keeps the agreed format for the buffer size and the row
 * width. For each sample, Transform decides whether to drop it, send an empty picture or draw, and
 * Deliver fills and stamps the output buffer. ReadFacts, PrepareSurfaces and DrawOverlay supply
 * the parts that depend on the kind of data.
 */
#include "core/graph/AlphaOverlayTrans.h"

#include "dshow/base/Errors.h"
#include "dshow/base/Guids.h"

#include <cstdlib>
#include <cstring>
#include <limits>

namespace {

constexpr size_t kBitmapHeaderAt = offsetof(VIDEOINFOHEADER, bmiHeader);

} // namespace

// The lowest possible time as the last start means that the first sample is never taken for an
// out-of-order one.
CAlphaOverlayTrans::CAlphaOverlayTrans(LPCTSTR name, REFCLSID clsid)
    : CTransformFilter(name, nullptr, clsid), m_lastStart(std::numeric_limits<REFERENCE_TIME>::min())
{
}

CAlphaOverlayTrans::~CAlphaOverlayTrans() = default;

void CAlphaOverlayTrans::SetOverlaySize(int32_t width, int32_t height)
{
    m_width = width;
    m_height = height;
}

// Zero in either part counts as 1, which avoids a division by zero. The duration is in units of
// 100 ns, rounded down: 30000/1001 gives 333666.
void CAlphaOverlayTrans::SetFrameRate(int32_t numerator, int32_t denominator)
{
    const int64_t num = numerator == 0 ? 1 : numerator, den = denominator == 0 ? 1 : denominator;
    m_frameDuration = den * 10000000 / num;
    m_display.SetFrameRate(num, den);
}

void CAlphaOverlayTrans::SetDisplayDuration(bool enable, int32_t count, bool inFrames)
{
    m_display.Set(enable, count, inFrames);
}

void CAlphaOverlayTrans::SetRangeEnd(int64_t position, int64_t extraFrames, bool endSeen)
{
    m_rangeEnd.Set(position, extraFrames, endSeen);
}

HRESULT CAlphaOverlayTrans::CheckInputType(const CMediaType* mtIn)
{
    return mtIn && *mtIn->Type() == MEDIATYPE_Stream && *mtIn->Subtype() == MEDIASUBTYPE_None ? S_OK : E_FAIL;
}

// The output may be wider than the overlay, for a receiver with longer rows, but the height must
// match exactly, sign included.
HRESULT CAlphaOverlayTrans::CheckTransform(const CMediaType*, const CMediaType* mtOut)
{
    if (!mtOut || *mtOut->Type() != MEDIATYPE_Video || *mtOut->Subtype() != MEDIASUBTYPE_ARGB32 ||
        *mtOut->FormatType() != FORMAT_VideoInfo || mtOut->FormatLength() < sizeof(VIDEOINFOHEADER) ||
        !mtOut->Format())
        return VFW_E_TYPE_NOT_ACCEPTED;
    const BITMAPINFOHEADER& bmi = reinterpret_cast<const VIDEOINFOHEADER*>(mtOut->Format())->bmiHeader;
    return bmi.biWidth >= m_width && bmi.biHeight == m_height ? S_OK : VFW_E_TYPE_NOT_ACCEPTED;
}

HRESULT CAlphaOverlayTrans::GetMediaType(int iPosition, CMediaType* pMediaType)
{
    CheckPointer(pMediaType, E_POINTER);
    if (!m_pInput || !m_pInput->IsConnected())
        return E_UNEXPECTED;
    if (iPosition < 0)
        return E_INVALIDARG;
    if (iPosition > 0)
        return VFW_S_NO_MORE_ITEMS;
    // Releases the format block the caller's type may still hold before it is set up anew.
    FreeMediaType(*pMediaType);
    pMediaType->InitMediaType();
    pMediaType->SetType(&MEDIATYPE_Video);
    pMediaType->SetSubtype(&MEDIASUBTYPE_ARGB32);
    pMediaType->SetFormatType(&FORMAT_VideoInfo);
    pMediaType->SetTemporalCompression(FALSE);
    pMediaType->SetSampleSize(ULONG(ImageBytes()));
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(pMediaType->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    if (!vih)
        return E_OUTOFMEMORY;
    std::memset(vih, 0, sizeof(VIDEOINFOHEADER));
    vih->AvgTimePerFrame = m_frameDuration;
    vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih->bmiHeader.biWidth = m_width;
    vih->bmiHeader.biHeight = m_height;
    vih->bmiHeader.biPlanes = 1;
    vih->bmiHeader.biBitCount = 32;
    vih->bmiHeader.biCompression = BI_RGB;
    vih->bmiHeader.biSizeImage = DWORD(ImageBytes());
    return S_OK;
}

HRESULT CAlphaOverlayTrans::SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt)
{
    if (direction == PINDIR_OUTPUT && pmt && *pmt->FormatType() == FORMAT_VideoInfo &&
        pmt->FormatLength() >= sizeof(VIDEOINFOHEADER) && pmt->Format()) {
        std::memcpy(m_outputFormat, pmt->Format(), sizeof m_outputFormat);
        // The agreed width can exceed m_width, so the length of a row is taken from here and not
        // from the overlay size.
        m_rowPixels = std::abs(reinterpret_cast<const VIDEOINFOHEADER*>(pmt->Format())->bmiHeader.biWidth);
    }
    return S_OK;
}

// Relies on the format SetMediaType stored. Rows are rounded up to whole 4 bytes: 1920 x 1080 at
// 32 bits gives 7680 bytes a row and 8294400 a buffer.
HRESULT CAlphaOverlayTrans::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp)
{
    if (!m_pInput || !m_pInput->IsConnected())
        return E_UNEXPECTED;
    BITMAPINFOHEADER bmi;
    std::memcpy(&bmi, m_outputFormat + kBitmapHeaderAt, sizeof bmi);
    pProp->cBuffers = 4;
    pProp->cbAlign = 1;
    pProp->cbBuffer = LONG((bmi.biBitCount * bmi.biWidth + 31) / 32 * 4 * std::abs(bmi.biHeight));
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = pAlloc->SetProperties(pProp, &actual);
    if (FAILED(hr))
        return hr;
    // An allocator may succeed and still grant less than was asked, which would leave too little
    // room for a picture.
    return actual.cbBuffer < pProp->cbBuffer ? E_FAIL : S_OK;
}

// Writes one whole picture lasting one frame duration from start. All-zero ARGB pixels are fully
// transparent, so an empty picture hides nothing beneath it. Each picture is complete in itself
// and is therefore marked as a sync point.
HRESULT CAlphaOverlayTrans::Deliver(IMediaSample* pOut, REFERENCE_TIME start, bool transparent, const BYTE* data,
                                    int32_t length)
{
    BYTE* out = nullptr;
    pOut->GetPointer(&out);
    if (!out || pOut->GetSize() < LONG(ImageBytes()))
        return E_UNEXPECTED;
    REFERENCE_TIME stop = start + m_frameDuration;
    // A frame that cannot be drawn goes out empty, never with what the buffer held before.
    if (transparent || !DrawOverlay(data, length, m_frameCounter.load(), m_frameDuration, out))
        std::memset(out, 0, ImageBytes());
    pOut->SetTime(&start, &stop);
    pOut->SetActualDataLength(LONG(ImageBytes()));
    pOut->SetSyncPoint(TRUE);
    return S_OK;
}

// S_FALSE tells the base class to drop the sample without an error and go on with the stream. The
// order of the tests matters: time and order come first, then the sample's content, then the range
// end, and the display duration last.
HRESULT CAlphaOverlayTrans::Transform(IMediaSample* pIn, IMediaSample* pOut)
{
    if (m_stopped)
        return S_FALSE;
    BYTE* in = nullptr;
    pIn->GetPointer(&in);
    const int32_t length = pIn->GetActualDataLength();
    // Made with the first sample, when the row width is agreed. After a failure it is tried again
    // with the next sample, and pictures go out empty until it succeeds.
    if (!m_surfaces)
        m_surfaces = PrepareSurfaces(RowPixels(), m_height);

    REFERENCE_TIME start = 0, stop = 0;
    // A negative m_stopTime means no stop time; otherwise a sample starting exactly at it is
    // already dropped.
    if (FAILED(pIn->GetTime(&start, &stop)) || start < 0 || (m_stopTime >= 0 && start >= m_stopTime))
        return S_FALSE;
    // Counted before the tests below, so samples dropped there also advance the number given to
    // DrawOverlay and to the display duration.
    ++m_frameCounter;
    // Only an earlier start is out of order; a sample with the same start as the last one passes.
    if (start < m_lastStart) {
        ++m_outOfOrder;
        return S_FALSE;
    }
    m_lastStart = start;
    SampleFacts facts;
    // An unreadable sample still yields an empty picture at its time, so the output has no gap
    // there. It leaves the progress and the range end untouched.
    if (!in || !ReadFacts(in, length, &facts))
        return Deliver(pOut, start, true, nullptr, 0);
    if (facts.noFrame)
        return S_FALSE;
    // Progress only moves forward, even if a later sample reports a lower value.
    if (facts.progress > m_progress)
        m_progress = facts.progress;
    // Once a sample is refused here, m_stopped makes Transform drop the following ones at its top.
    if (!m_rangeEnd.Admit(facts.position, facts.keyPicture)) {
        m_stopped = true;
        return S_FALSE;
    }
    // Past the display duration the pictures keep coming but are empty, so the overlay vanishes
    // while its stream goes on.
    const bool limited = m_display.Passed(m_frameCounter);
    return Deliver(pOut, start, limited || !m_surfaces, in, length);
}
