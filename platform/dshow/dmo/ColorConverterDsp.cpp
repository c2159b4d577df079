/*
 * Converts RGB24 and RGB32 pictures to 4:2:0 or 4:2:2 YUV of the same size. The input type comes
 * first: the output types offered and accepted are worked out from its picture size. Nothing is
 * queued between calls, as Produce turns one input picture into one output picture, laying out the
 * planes itself and leaving the pixels to m_converter.
 */
#include "dshow/dmo/ColorConverterDsp.h"

#include <algorithm>
#include <new>

extern "C" {
#include <libavutil/pixfmt.h>
}

namespace {

// bits is the average per pixel over all planes. planar420 also covers NV12, whose chroma is one
// interleaved plane, because it follows the same size rules.
struct YuvFormat {
    const GUID* subtype;
    AVPixelFormat format;
    WORD bits;
    bool planar420;
};

// The order is the order in which OutputTypeAt offers the types. YV12 shares its pixel format with
// I420 and IYUV; Produce swaps the chroma planes to tell it apart.
const YuvFormat kOutputs[] = {
    {&MEDIASUBTYPE_I420, AV_PIX_FMT_YUV420P, 12, true},  {&MEDIASUBTYPE_IYUV, AV_PIX_FMT_YUV420P, 12, true},
    {&MEDIASUBTYPE_YV12, AV_PIX_FMT_YUV420P, 12, true},  {&MEDIASUBTYPE_NV12, AV_PIX_FMT_NV12, 12, true},
    {&MEDIASUBTYPE_YUY2, AV_PIX_FMT_YUYV422, 16, false}, {&MEDIASUBTYPE_UYVY, AV_PIX_FMT_UYVY422, 16, false},
};

const YuvFormat* FindOutput(const GUID& subtype)
{
    for (const YuvFormat& f : kOutputs)
        if (*f.subtype == subtype)
            return &f;
    return nullptr;
}

bool RgbPicture(const CMediaType& mt, KobuPictureLayout* layout)
{
    // The subtype is checked before the layout, which may accept other picture formats that
    // Produce is not meant to take.
    return *mt.Type() == MEDIATYPE_Video &&
           (*mt.Subtype() == MEDIASUBTYPE_RGB24 || *mt.Subtype() == MEDIASUBTYPE_RGB32) &&
           KobuGetPictureLayout(mt, layout) && layout->width > 0 && layout->height > 0;
}

// The picture size of a YUV type; both even for 4:2:0, an even width for 4:2:2.
bool YuvPicture(const CMediaType& mt, const YuvFormat** format, LONG* width, LONG* height)
{
    *format = *mt.Type() == MEDIATYPE_Video ? FindOutput(*mt.Subtype()) : nullptr;
    const BITMAPINFOHEADER* h = KobuVideoBitmapHeader(mt);
    if (!*format || !h)
        return false;
    *width = h->biWidth;
    *height = std::abs(h->biHeight);
    // The bitmap's width serves as both picture width and row length, so output rows have no
    // padding. Chroma has half the width, and in 4:2:0 half the height, which is why those sizes
    // must be even.
    return *width > 0 && *height > 0 && !(*width & 1) && (!(*format)->planar420 || !(*height & 1));
}

// A 720x576 picture takes 622080 bytes in 4:2:0 and 829440 in 4:2:2.
DWORD PictureSize(const YuvFormat& f, LONG width, LONG height)
{
    return f.planar420 ? DWORD(width * height * 3 / 2) : DWORD(width * height * 2);
}

} // namespace

HRESULT CColorConverterDsp::Create(IUnknown* outer, REFIID riid, void** ppv)
{
    if (outer)
        return CLASS_E_NOAGGREGATION;
    auto* dsp = new (std::nothrow) CColorConverterDsp;
    if (!dsp)
        return E_OUTOFMEMORY;
    const HRESULT hr = dsp->QueryInterface(riid, ppv);
    dsp->Release();
    return hr;
}

HRESULT CColorConverterDsp::QueryOther(REFIID riid, void** ppv)
{
    if (riid == IID_IWMColorConvProps) {
        *ppv = static_cast<IWMColorConvProps*>(this);
        AddRef();
        return S_OK;
    }
    return CKobuMediaObject::QueryOther(riid, ppv);
}

// Produce tests for mode 2 alone, which converts field by field; 0 and 1 give the same result.
HRESULT CColorConverterDsp::SetMode(LONG lMode)
{
    if (lMode < 0 || lMode > 2)
        return E_INVALIDARG;
    std::lock_guard<std::recursive_mutex> guard(m_lock);
    m_mode = lMode;
    return S_OK;
}

HRESULT CColorConverterDsp::InputTypeAt(DWORD index, CMediaType* mt)
{
    if (index > 1)
        return DMO_E_NO_MORE_ITEMS;
    mt->InitMediaType();
    mt->SetType(&MEDIATYPE_Video);
    mt->SetSubtype(index == 0 ? &MEDIASUBTYPE_RGB32 : &MEDIASUBTYPE_RGB24);
    return S_OK;
}

HRESULT CColorConverterDsp::OutputTypeAt(DWORD index, CMediaType* mt)
{
    KobuPictureLayout in;
    if (!RgbPicture(m_input, &in))
        return DMO_E_TYPE_NOT_SET;
    // Only the formats the picture's size allows.
    for (const YuvFormat& f : kOutputs) {
        if ((in.width & 1) || (f.planar420 && (in.height & 1)))
            continue;
        // Formats skipped for their size do not use up an index: for a 720x481 input, index 0 is
        // YUY2 and index 1 is UYVY.
        if (index-- > 0)
            continue;
        // The first field of these subtype GUIDs is the FOURCC, which serves as the bitmap's
        // compression.
        KobuFillVideoInfo(mt, *f.subtype, in.width, in.height, KobuAvgTimePerFrame(m_input), f.bits, f.subtype->Data1,
                          LONG(PictureSize(f, in.width, in.height)));
        return S_OK;
    }
    return DMO_E_NO_MORE_ITEMS;
}

bool CColorConverterDsp::AcceptsInput(const CMediaType& mt)
{
    KobuPictureLayout layout;
    return RgbPicture(mt, &layout);
}

// Sizes must be equal, as this object changes the colour format and does not scale.
bool CColorConverterDsp::AcceptsOutput(const CMediaType& mt)
{
    KobuPictureLayout in;
    const YuvFormat* f = nullptr;
    LONG width = 0, height = 0;
    return RgbPicture(m_input, &in) && YuvPicture(mt, &f, &width, &height) && width == in.width && height == in.height;
}

DWORD CColorConverterDsp::OutputBufferSize()
{
    const YuvFormat* f = nullptr;
    LONG width = 0, height = 0;
    return YuvPicture(m_output, &f, &width, &height) ? PictureSize(*f, width, height) : 0;
}

HRESULT CColorConverterDsp::Produce(Input& in, DMO_OUTPUT_DATA_BUFFER& out, bool* consumed, bool* more)
{
    *consumed = true;
    *more = false;
    KobuPictureLayout from;
    const YuvFormat* f = nullptr;
    LONG width = 0, height = 0;
    if (!RgbPicture(m_input, &from) || !YuvPicture(m_output, &f, &width, &height))
        return DMO_E_TYPE_NOT_SET;
    BYTE* dst = nullptr;
    DWORD max = 0;
    HRESULT hr = out.pBuffer->GetBufferAndLength(&dst, nullptr);
    if (SUCCEEDED(hr))
        hr = out.pBuffer->GetMaxLength(&max);
    if (FAILED(hr))
        return hr;
    const DWORD size = PictureSize(*f, width, height);
    // Both buffers are checked before any pixel is written; the input needs its full stride for
    // every row, padding included.
    if (max < size || in.length < DWORD(from.stride) * DWORD(from.height))
        return E_INVALIDARG;

    // Planes of the output in display order.
    uint8_t* planes[3] = {dst, nullptr, nullptr};
    int strides[3] = {int(width), 0, 0};
    const size_t luma = size_t(width) * size_t(height);
    // Plane 1 is U and plane 2 is V for the converter. At 720x576 luma takes 414720 bytes, and the
    // chroma planes start at 414720 and 518400 with rows of 360 bytes. YV12 stores V first, so its
    // two addresses change places. NV12 has one chroma plane whose rows hold 360 UV pairs, 720
    // bytes.
    if (*f->subtype == MEDIASUBTYPE_NV12) {
        planes[1] = dst + luma;
        strides[1] = int(width);
    } else if (f->planar420) {
        const bool yv12 = *f->subtype == MEDIASUBTYPE_YV12;
        planes[yv12 ? 2 : 1] = dst + luma;
        planes[yv12 ? 1 : 2] = dst + luma + luma / 4;
        strides[1] = strides[2] = int(width / 2);
    } else {
        strides[0] = int(width * 2);
    }
    uint8_t* srcFirst = nullptr;
    int srcStep = 0;
    // The step is negative for bottom-up RGB, which turns the picture over into the top-down order
    // of YUV.
    KobuPictureRows(in.data, from, &srcFirst, &srcStep);
    m_converter.SetThreads(1);
    // High-definition pictures take the high-definition matrix, as the chain's own converters do.
    m_converter.SetHighDefinitionMatrix(height > 576);
    // Interlaced 4:2:0 is converted one field at a time, so that chroma is not averaged across
    // rows of different fields. Each field needs an even number of rows: 576 gives two of 288 with
    // 144 chroma rows each, while 482 would give 241 and is converted whole. 4:2:2 keeps chroma
    // for every row and needs no split.
    const bool byFields = m_mode == 2 && f->planar420 && height % 4 == 0;
    const int fields = byFields ? 2 : 1;
    for (int field = 0; field < fields; ++field) {
        // The second field starts one row down, and the doubled step then skips the rows of the
        // first.
        const uint8_t* s[4] = {srcFirst + ptrdiff_t(field) * srcStep, nullptr, nullptr, nullptr};
        const int ss[4] = {srcStep * fields, 0, 0, 0};
        uint8_t* d[4] = {nullptr, nullptr, nullptr, nullptr};
        int ds[4] = {0, 0, 0, 0};
        for (int p = 0; p < 3; ++p) {
            if (planes[p]) {
                // Chroma rows alternate between the fields just as luma rows do, so each plane is
                // offset by its own stride.
                d[p] = planes[p] + ptrdiff_t(field) * strides[p];
                ds[p] = strides[p] * fields;
            }
        }
        const int rows = int(height) / fields;
        if (!m_converter.Convert(s, ss, from.pixelFormat, int(width), rows, d, ds, f->format, int(width), rows))
            return E_FAIL;
    }
    out.pBuffer->SetLength(size);
    if (in.flags & DMO_INPUT_DATA_BUFFERF_SYNCPOINT)
        out.dwStatus |= DMO_OUTPUT_DATA_BUFFERF_SYNCPOINT;
    // Times pass through unchanged, and a duration is passed on only together with a start time.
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
