/*
 * Scales uncompressed pictures from one rectangle to another without changing their pixel format,
 * giving one output picture for each input. The setters store the interlace choice and the
 * rectangles under m_lock, and a rectangle is not checked against a picture's size until it is
 * used. An input type must be in place first, since the offered and accepted output types are
 * derived from it. Produce then reads both layouts afresh, clips the rectangles to them and runs
 * the converter once per frame or once per field.
 */
#include "dshow/dmo/VideoResizerDsp.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

const GUID* const kSubtypes[] = {&MEDIASUBTYPE_RGB24, &MEDIASUBTYPE_RGB32, &MEDIASUBTYPE_YUY2, &MEDIASUBTYPE_UYVY};

// The layout is filled only after the major type and subtype pass, so callers must not read it
// after false. Empty sizes and a negative pixelFormat are refused here, which spares the callers
// those tests.
bool KnownPicture(const CMediaType& mt, KobuPictureLayout* layout)
{
    if (*mt.Type() != MEDIATYPE_Video)
        return false;
    if (std::none_of(std::begin(kSubtypes), std::end(kSubtypes), [&](const GUID* s) { return *s == *mt.Subtype(); }))
        return false;
    return KobuGetPictureLayout(mt, layout) && layout->width > 0 && layout->height > 0 && layout->pixelFormat >= 0;
}

// Left and top are clamped first because they are the lower bounds for right and bottom, so the
// size never turns negative. On 640x480, {-4, 0, 700, 500} becomes {0, 0, 640, 480}, and a
// rectangle wholly to the right collapses to an empty one at 640.
RECT Clip(RECT r, LONG width, LONG height)
{
    r.left = std::clamp<LONG>(r.left, 0, width);
    r.top = std::clamp<LONG>(r.top, 0, height);
    r.right = std::clamp<LONG>(r.right, r.left, width);
    r.bottom = std::clamp<LONG>(r.bottom, r.top, height);
    return r;
}

// Black of the picture's format across the whole buffer.
void FillBlack(BYTE* data, size_t size, const GUID& subtype)
{
    if (subtype == MEDIASUBTYPE_YUY2 || subtype == MEDIASUBTYPE_UYVY) {
        // Video-range black is luma 16 with both chroma values at 128; the two formats differ in
        // whether luma or chroma comes first.
        const BYTE yuy2[4] = {16, 128, 16, 128};
        const BYTE uyvy[4] = {128, 16, 128, 16};
        const BYTE* pattern = subtype == MEDIASUBTYPE_YUY2 ? yuy2 : uyvy;
        for (size_t i = 0; i < size; ++i)
            data[i] = pattern[i % 4];
    } else {
        std::memset(data, 0, size);
    }
}

} // namespace

HRESULT CVideoResizerDsp::Create(IUnknown* outer, REFIID riid, void** ppv)
{
    if (outer)
        return CLASS_E_NOAGGREGATION;
    auto* dsp = new (std::nothrow) CVideoResizerDsp;
    if (!dsp)
        return E_OUTOFMEMORY;
    // The new object starts with one reference. QueryInterface adds the caller's and Release drops
    // the first, so a refused riid leaves no object behind.
    const HRESULT hr = dsp->QueryInterface(riid, ppv);
    dsp->Release();
    return hr;
}

HRESULT CVideoResizerDsp::QueryOther(REFIID riid, void** ppv)
{
    // The cast is needed because IWMResizerProps is a second base with its own vtable, so its
    // pointer differs from the media object's.
    if (riid == IID_IWMResizerProps) {
        *ppv = static_cast<IWMResizerProps*>(this);
        AddRef();
        return S_OK;
    }
    return CKobuMediaObject::QueryOther(riid, ppv);
}

HRESULT CVideoResizerDsp::SetResizerQuality(LONG lquality)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_quality = lquality;
    return S_OK;
}

HRESULT CVideoResizerDsp::SetInterlaceMode(LONG lmode)
{
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_interlaced = lmode != 0;
    return S_OK;
}

// Sets the source rectangle alone; a destination set earlier stays in force. The position is not
// checked here, since SourceRect clips it against the current input type.
HRESULT CVideoResizerDsp::SetClipRegion(LONG x, LONG y, LONG width, LONG height)
{
    if (width <= 0 || height <= 0)
        return E_INVALIDARG;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_source = RECT{x, y, x + width, y + height};
    m_sourceSet = true;
    return S_OK;
}

HRESULT CVideoResizerDsp::SetFullCropRegion(LONG xSrc, LONG ySrc, LONG widthSrc, LONG heightSrc, LONG xDst, LONG yDst,
                                            LONG widthDst, LONG heightDst)
{
    // All four extents are tested before anything is stored, so a refused call leaves both old
    // rectangles as they were.
    if (widthSrc <= 0 || heightSrc <= 0 || widthDst <= 0 || heightDst <= 0)
        return E_INVALIDARG;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_source = RECT{xSrc, ySrc, xSrc + widthSrc, ySrc + heightSrc};
    m_destination = RECT{xDst, yDst, xDst + widthDst, yDst + heightDst};
    m_sourceSet = m_destinationSet = true;
    return S_OK;
}

// Gives the rectangles as stored, before clipping. One that was never set reads as four zeros, and
// a destination held in the property store does not show here.
HRESULT CVideoResizerDsp::GetFullCropRegion(LONG* xSrc, LONG* ySrc, LONG* widthSrc, LONG* heightSrc, LONG* xDst,
                                            LONG* yDst, LONG* widthDst, LONG* heightDst)
{
    if (!xSrc || !ySrc || !widthSrc || !heightSrc || !xDst || !yDst || !widthDst || !heightDst)
        return E_POINTER;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    *xSrc = m_source.left;
    *ySrc = m_source.top;
    *widthSrc = m_source.right - m_source.left;
    *heightSrc = m_source.bottom - m_source.top;
    *xDst = m_destination.left;
    *yDst = m_destination.top;
    *widthDst = m_destination.right - m_destination.left;
    *heightDst = m_destination.bottom - m_destination.top;
    return S_OK;
}

HRESULT CVideoResizerDsp::InputTypeAt(DWORD index, CMediaType* mt)
{
    if (index >= std::size(kSubtypes))
        return DMO_E_NO_MORE_ITEMS;
    // Only the major type and subtype are given, so the caller learns the pixel format and
    // supplies the picture size itself.
    mt->InitMediaType();
    mt->SetType(&MEDIATYPE_Video);
    mt->SetSubtype(kSubtypes[index]);
    return S_OK;
}

HRESULT CVideoResizerDsp::OutputTypeAt(DWORD index, CMediaType* mt)
{
    if (index > 0)
        return DMO_E_NO_MORE_ITEMS;
    KobuPictureLayout in;
    if (!KnownPicture(m_input, &in))
        return DMO_E_TYPE_NOT_SET;
    LONG width = in.width, height = in.height;
    // The offered picture reaches from the origin to the rectangle's far corner: a destination at
    // 16,8 of 32x16 gives a 48x24 type.
    if (m_destinationSet) {
        width = m_destination.right;
        height = m_destination.bottom;
    }
    KobuFillVideoType(mt, *m_input.Subtype(), width, height, KobuAvgTimePerFrame(m_input));
    return S_OK;
}

bool CVideoResizerDsp::AcceptsInput(const CMediaType& mt)
{
    KobuPictureLayout layout;
    return KnownPicture(mt, &layout);
}

bool CVideoResizerDsp::AcceptsOutput(const CMediaType& mt)
{
    KobuPictureLayout layout;
    // The size may differ, but the subtype must be the input's; Produce relies on this when it
    // uses one pixel size for both pictures.
    return KnownPicture(mt, &layout) && *mt.Subtype() == *m_input.Subtype();
}

DWORD CVideoResizerDsp::OutputBufferSize()
{
    KobuPictureLayout out;
    if (!KnownPicture(m_output, &out))
        return m_output.GetSampleSize();
    return DWORD(out.stride) * DWORD(out.height);
}

RECT CVideoResizerDsp::SourceRect(const KobuPictureLayout& in) const
{
    return Clip(m_sourceSet ? m_source : RECT{0, 0, in.width, in.height}, in.width, in.height);
}

RECT CVideoResizerDsp::DestinationRect(const KobuPictureLayout& out)
{
    RECT r = m_destinationSet ? m_destination : RECT{0, 0, out.width, out.height};
    LONGLONG left = 0, top = 0, width = 0, height = 0;
    // The property store wins over the crop region, but only with all four values set and a
    // positive size. Left 16, top 8, width 32 and height 16 become {16, 8, 48, 24}.
    if (Property(MFPKEY_RESIZE_DST_LEFT, &left) && Property(MFPKEY_RESIZE_DST_TOP, &top) &&
        Property(MFPKEY_RESIZE_DST_WIDTH, &width) && Property(MFPKEY_RESIZE_DST_HEIGHT, &height) && width > 0 &&
        height > 0)
        r = RECT{LONG(left), LONG(top), LONG(left + width), LONG(top + height)};
    return Clip(r, out.width, out.height);
}

// The two result flags are set before the first check, so a failing call also reports the held
// input as used up.
HRESULT CVideoResizerDsp::Produce(Input& in, DMO_OUTPUT_DATA_BUFFER& out, bool* consumed, bool* more)
{
    *consumed = true;
    *more = false;
    KobuPictureLayout from, to;
    if (!KnownPicture(m_input, &from) || !KnownPicture(m_output, &to))
        return DMO_E_TYPE_NOT_SET;
    BYTE* dst = nullptr;
    DWORD maxLength = 0;
    HRESULT hr = out.pBuffer->GetBufferAndLength(&dst, nullptr);
    if (SUCCEEDED(hr))
        hr = out.pBuffer->GetMaxLength(&maxLength);
    if (FAILED(hr))
        return hr;
    const DWORD need = DWORD(to.stride) * DWORD(to.height);
    // Both buffers must hold whole pictures, because the row arithmetic below has no bounds checks
    // of its own.
    if (maxLength < need || in.length < DWORD(from.stride) * DWORD(from.height))
        return E_INVALIDARG;

    const RECT src = SourceRect(from);
    const RECT dstRect = DestinationRect(to);
    // Scaling writes only inside the rectangle, so the rest of the buffer would otherwise keep its
    // old contents. A rectangle that covers the picture needs no fill.
    if (dstRect.left != 0 || dstRect.top != 0 || dstRect.right != to.width || dstRect.bottom != to.height)
        FillBlack(dst, need, *m_output.Subtype());
    const int bytes = from.bitsPerPixel / 8;
    uint8_t* srcFirst = nullptr;
    uint8_t* dstFirst = nullptr;
    int srcStep = 0, dstStep = 0;
    KobuPictureRows(in.data, from, &srcFirst, &srcStep);
    KobuPictureRows(dst, to, &dstFirst, &dstStep);
    // Moves both pointers to the rectangles' top left corners. For a 24-bit destination at 16,8
    // that is 8 row steps and 48 bytes.
    srcFirst += ptrdiff_t(src.top) * srcStep + ptrdiff_t(src.left) * bytes;
    dstFirst += ptrdiff_t(dstRect.top) * dstStep + ptrdiff_t(dstRect.left) * bytes;
    const int srcWidth = src.right - src.left, srcHeight = src.bottom - src.top;
    const int dstWidth = dstRect.right - dstRect.left, dstHeight = dstRect.bottom - dstRect.top;
    m_converter.SetThreads(1);
    // Fields are scaled apart, so lines of one field never blend into the other's.
    const int fields = m_interlaced && srcHeight >= 2 && dstHeight >= 2 ? 2 : 1;
    for (int f = 0; f < fields; ++f) {
        // Field f starts f rows down and steps over the other field's rows: 0, 2, 4 and then 1, 3,
        // 5.
        const uint8_t* s[4] = {srcFirst + ptrdiff_t(f) * srcStep, nullptr, nullptr, nullptr};
        const int ss[4] = {srcStep * fields, 0, 0, 0};
        uint8_t* d[4] = {dstFirst + ptrdiff_t(f) * dstStep, nullptr, nullptr, nullptr};
        const int ds[4] = {dstStep * fields, 0, 0, 0};
        // With an odd height the first field has the extra row: 5 rows split into (5 - 0 + 1) / 2
        // = 3 and (5 - 1 + 1) / 2 = 2.
        const int sh = fields == 2 ? (srcHeight - f + 1) / 2 : srcHeight;
        const int dh = fields == 2 ? (dstHeight - f + 1) / 2 : dstHeight;
        if (!m_converter.Convert(s, ss, from.pixelFormat, srcWidth, sh, d, ds, to.pixelFormat, dstWidth, dh))
            return E_FAIL;
    }
    out.pBuffer->SetLength(need);
    if (in.flags & DMO_INPUT_DATA_BUFFERF_SYNCPOINT)
        out.dwStatus |= DMO_OUTPUT_DATA_BUFFERF_SYNCPOINT;
    // The duration is passed on only together with a start time.
    if (in.flags & DMO_INPUT_DATA_BUFFERF_TIME) {
        out.dwStatus |= DMO_OUTPUT_DATA_BUFFERF_TIME;
        out.rtTimestamp = in.time;
        if (in.flags & DMO_INPUT_DATA_BUFFERF_TIMELENGTH) {
            out.dwStatus |= DMO_OUTPUT_DATA_BUFFERF_TIMELENGTH;
            out.rtTimelength = in.duration;
        }
    }
    return S_OK;
}
