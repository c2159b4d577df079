/*
 * Turns panel text into video samples: media type negotiation fixes the panel's size, a grid is
 * computed from it, and text is drawn on a canvas that is copied into the output sample. For a
 * frame, a derived filter follows a type carried by the sample, prepares the canvas, draws, and
 * then delivers. The canvas is made lazily: a change of width only frees it, and the next
 * PrepareSurface() makes it again and repeats the layout with the measured fonts.
 */
#include "core/graph/PanelTransformFilter.h"

#include "core/graph/PanelFontFit.h"

#include "dshow/base/Errors.h"
#include "dshow/base/Guids.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kBitmapHeaderAt = offsetof(VIDEOINFOHEADER, bmiHeader);
// The stored output format is an 88-byte array addressed by this offset, so the build stops if the
// structure's layout differs.
static_assert(kBitmapHeaderAt == 48 && sizeof(VIDEOINFOHEADER) == 88);

} // namespace

// The pointer returned points into the type's own format block, so it is valid only as long as
// that block is.
const BITMAPINFOHEADER* VideoBitmapHeader(const AM_MEDIA_TYPE& mt)
{
    if (mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER) && mt.pbFormat)
        return &reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader;
    if (mt.formattype == FORMAT_VideoInfo2 && mt.cbFormat >= sizeof(VIDEOINFOHEADER2) && mt.pbFormat)
        return &reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat)->bmiHeader;
    return nullptr;
}

CPanelTransformFilter::CPanelTransformFilter(REFCLSID clsid, int32_t narrowWidth, int32_t wideWidth, LONG buffers)
    : CTransformFilter(nullptr, nullptr, clsid), m_narrowWidth(narrowWidth), m_wideWidth(wideWidth), m_buffers(buffers)
{
    // Gives the columns, rows and font height usable values from the default 700 x 100 size. The
    // places that depend on font measurements are computed again once the canvas exists.
    LayOut(0, false, 2);
}

CPanelTransformFilter::~CPanelTransformFilter() { m_canvas.Free(); }

HRESULT CPanelTransformFilter::CheckInputType(const CMediaType* mtIn)
{
    return mtIn && *mtIn->Type() == MEDIATYPE_Stream && *mtIn->Subtype() == MEDIASUBTYPE_None ? S_OK : E_FAIL;
}

// Asking for position 0 is not a mere query: it can change the panel's width, drop the canvas and
// redo the layout. Position 1 then describes whatever width is in force.
HRESULT CPanelTransformFilter::GetMediaType(int iPosition, CMediaType* pMediaType)
{
    if (!m_pInput || !m_pInput->IsConnected())
        return E_UNEXPECTED;
    if (iPosition < 0)
        return E_INVALIDARG;
    if (iPosition >= 2)
        return VFW_S_NO_MORE_ITEMS;
    if (iPosition == 0) {
        const int32_t width = m_panelHeight < 100 ? m_narrowWidth : m_wideWidth;
        if (width != m_panelWidth) {
            // The grid and its font follow the width.
            m_panelWidth = width;
            m_canvas.Free();
            LayOut(m_layoutMode, m_layoutTwelveHour, m_layoutTimeColumn);
        }
        // This also drops a wider surface that a renderer asked for earlier.
        m_surfaceWidth = m_panelWidth;
    }
    // The offered height is positive even when the panel's height is held as a negative number.
    const LONG height = std::abs(m_panelHeight);
    FreeMediaType(*pMediaType);   // a type handed back for another position lets go of its format
    pMediaType->InitMediaType();
    pMediaType->SetType(&MEDIATYPE_Video);
    pMediaType->SetSubtype(iPosition == 0 ? &MEDIASUBTYPE_RGB32 : &MEDIASUBTYPE_RGB24);
    pMediaType->SetFormatType(&FORMAT_VideoInfo);
    pMediaType->SetTemporalCompression(FALSE);
    pMediaType->SetSampleSize(ULONG(m_panelWidth) * ULONG(height) * 4);
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(pMediaType->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    if (!vih)
        return E_OUTOFMEMORY;
    std::memset(vih, 0, sizeof(VIDEOINFOHEADER));
    vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih->bmiHeader.biWidth = m_panelWidth;
    vih->bmiHeader.biHeight = height;
    vih->bmiHeader.biPlanes = 1;
    vih->bmiHeader.biBitCount = iPosition == 0 ? 32 : 24;
    vih->bmiHeader.biCompression = BI_RGB;
    vih->bmiHeader.biSizeImage = DWORD(m_panelWidth) * DWORD(height) * 4;
    return S_OK;
}

HRESULT CPanelTransformFilter::CheckTransform(const CMediaType*, const CMediaType* mtOut)
{
    if (!mtOut || *mtOut->Type() != MEDIATYPE_Video || *mtOut->Subtype() != MEDIASUBTYPE_RGB32)
        return VFW_E_TYPE_NOT_ACCEPTED;
    const BITMAPINFOHEADER* bmi = VideoBitmapHeader(*mtOut);
    // A wider picture is accepted because a renderer may ask for longer rows: a 700 pixel panel
    // can be drawn on a 704 pixel surface. The height must match exactly, sign included.
    if (!bmi || bmi->biWidth < m_panelWidth || bmi->biHeight != m_panelHeight)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT CPanelTransformFilter::SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt)
{
    if (direction != PINDIR_OUTPUT || !pmt)
        return S_OK;
    // Kept in VIDEOINFOHEADER form whatever the format block was.
    std::memset(m_outputFormat, 0, sizeof m_outputFormat);
    // Without a usable bitmap header the stored format stays all zero, and PrepareSurface() then
    // falls back to 32 bits.
    if (const BITMAPINFOHEADER* bmi = VideoBitmapHeader(*pmt))
        std::memcpy(m_outputFormat + kBitmapHeaderAt, bmi, sizeof(BITMAPINFOHEADER));
    return S_OK;
}

BITMAPINFOHEADER CPanelTransformFilter::OutputBitmap() const
{
    BITMAPINFOHEADER bmi;
    std::memcpy(&bmi, m_outputFormat + kBitmapHeaderAt, sizeof bmi);
    return bmi;
}

HRESULT CPanelTransformFilter::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp)
{
    if (!m_pInput || !m_pInput->IsConnected())
        return E_UNEXPECTED;
    const BITMAPINFOHEADER bmi = OutputBitmap();
    pProp->cBuffers = m_buffers;
    // The size comes from the agreed output type, so SetMediaType() must have run for the output
    // first. For 700 x 100 at 32 bits a row is 2800 bytes and the buffer 280000.
    pProp->cbBuffer = LONG((bmi.biBitCount * bmi.biWidth + 31) / 32 * 4 * std::abs(bmi.biHeight));
    pProp->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = pAlloc->SetProperties(pProp, &actual);
    if (FAILED(hr))
        return hr;
    // An allocator may succeed and still grant less than was asked, so the granted size and count
    // are compared as well.
    return actual.cbBuffer < pProp->cbBuffer || actual.cBuffers < pProp->cBuffers ? E_FAIL : S_OK;
}

void CPanelTransformFilter::SetPanelSize(int32_t width, int32_t height)
{
    m_panelWidth = width;
    m_surfaceWidth = width;
    m_panelHeight = height;
    LayOut(m_layoutMode, m_layoutTwelveHour, m_layoutTimeColumn);
}

void CPanelTransformFilter::LayOut(int32_t mode, bool twelveHour, int timeColumn)
{
    m_layoutMode = mode;
    m_layoutTwelveHour = twelveHour;
    m_layoutTimeColumn = timeColumn;
    const int32_t w = m_panelWidth, h = m_panelHeight;
    // A height of exactly 100 starts from a cell height of 32, any other from a character height
    // of -14.
    m_fontHeight = PanelFontHeightFor(h == 100 ? 32 : -14, w);
    m_columnX[0] = 2;
    // With a width of 700, mode 0 puts the columns at 2, 213, 408, 506 and 604; the other layout
    // puts them at 2, 229 and 506. There the last three entries are equal, so column numbers 4 and
    // 5 still give a valid place.
    if (mode == 0) {
        m_columnX[1] = w * 13 / 43 + 2;
        m_columnX[2] = w * 25 / 43 + 2;
        m_columnX[3] = w * 31 / 43 + 2;
        m_columnX[4] = w * 37 / 43 + 2;
    } else {
        m_columnX[1] = w * 14 / 43 + 2;
        m_columnX[2] = m_columnX[3] = m_columnX[4] = w * 31 / 43 + 2;
    }
    m_rowY[0] = 0;
    m_rowY[1] = h / 3;
    m_rowY[2] = (h / 3) * 2;
    // With the time column at 213 and a time width of 150, the mark stands at 367. A 30 pixel wide
    // AM then puts the label at 403; in 24-hour layout it moves up to 371.
    m_markX = m_columnX[timeColumn - 1] + m_canvas.timeWidth + 4;
    // Moves the smaller font down by the difference of the ascents, so that the mark shares the
    // time's baseline.
    m_markY = m_rowY[0] + m_canvas.largeAscent - m_canvas.mediumAscent;
    m_labelX = m_markX + (twelveHour ? m_canvas.amWidth + 2 : 0) + 4;
    m_labelY = m_rowY[0] + 2;
}

// Must run before PrepareSurface() for the same sample, so that the frame is drawn at the new
// width. A sample without a type of its own changes nothing.
void CPanelTransformFilter::FollowOutputType(IMediaSample* out)
{
    AM_MEDIA_TYPE* carried = nullptr;
    if (out->GetMediaType(&carried) != S_OK || !carried)
        return;
    if (const BITMAPINFOHEADER* bmi = VideoBitmapHeader(*carried)) {
        if (bmi->biWidth != m_surfaceWidth) {
            m_surfaceWidth = bmi->biWidth;
            m_canvas.Free();
        }
    }
    if (m_pOutput)
        m_pOutput->SetMediaType(reinterpret_cast<CMediaType*>(carried));
    SetMediaType(PINDIR_OUTPUT, reinterpret_cast<CMediaType*>(carried));
    // The sample handed over its own copy of the type, which is released last because the header
    // pointer and both calls above read from it.
    DeleteMediaType(carried);
}

bool CPanelTransformFilter::PrepareSurface()
{
    if (!m_canvas.Created()) {
        const int32_t bitCount = OutputBitmap().biBitCount ? OutputBitmap().biBitCount : 32;
        if (!m_canvas.Create(m_surfaceWidth, m_panelHeight, bitCount, m_fontHeight))
            return false;
        // Matches the padded row size of the bitmap, since both the clearing and the copy run over
        // this many bytes.
        m_canvasBytes = size_t((bitCount * m_surfaceWidth + 31) / 32 * 4) * size_t(std::abs(m_panelHeight));
        // The AM/PM and label places depend on what the fonts measure.
        LayOut(m_layoutMode, m_layoutTwelveHour, m_layoutTimeColumn);
    }
    // The canvas is reused between frames, so the previous frame's text has to be wiped; zero
    // bytes are black.
    std::memset(m_canvas.Bits(), 0, m_canvasBytes);
    return true;
}

void CPanelTransformFilter::DeliverSurface(IMediaSample* out)
{
    BYTE* buffer = nullptr;
    out->GetPointer(&buffer);
    const size_t bytes = m_canvas.Created() ? m_canvasBytes
                                            : size_t(m_surfaceWidth) * size_t(std::abs(m_panelHeight)) * 4;
    // The copy is limited to the sample's buffer, and a negative reported size counts as zero.
    const size_t room = std::min(bytes, size_t(std::max<LONG>(0, out->GetSize())));
    if (!buffer)
        return;
    if (m_canvas.Created()) {
        // GDI may batch drawing calls, so they must be completed before the bitmap's memory is
        // read directly.
        GdiFlush();
        std::memcpy(buffer, m_canvas.Bits(), room);
    } else {
        std::memset(buffer, 0, room);
    }
    out->SetActualDataLength(LONG(room));
}

// Columns and rows count from 1: column 1 to 5, row 1 to 3. Nothing checks the range.
void CPanelTransformFilter::DrawItemText(int column, int row, const std::string& text)
{
    m_canvas.Text(m_columnX[column - 1], m_rowY[row - 1], text);
}
