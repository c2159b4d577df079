/*
 * Connects a video decoder to RGB consumers and converts each sample between them. The type
 * methods settle the sizes first: the output offered is derived from the connected input, and
 * SetMediaType keeps the agreed output header and sample length that Transform then works from.
 * NV12 samples pass through a work buffer that turns them into YUY2, so one conversion serves both
 * inputs. A picture is either converted at once into the output sample or attached to it as an
 * object that makes its rows later. The mode flags and the decoder's class id steer all of these
 * steps, so they have to be set before the pins connect.
 */
#include "writers/YUY2toRGB.h"

#include "writers/ConverterTypes.h"
#include "writers/DeferredRgbPicture.h"
#include "writers/YUY2toRGBKernel.h"

#include "codecs/CodecIds.h"
#include "core/codecs/MakerCodecInterfaces.h"
#include "dshow/base/SampleAttachment.h"
#include "dshow/base/VideoFormats.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace {

bool IsRgbOutput(const AM_MEDIA_TYPE& mt)
{
    return mt.majortype == MEDIATYPE_Video &&
           (mt.formattype == FORMAT_VideoInfo || mt.formattype == FORMAT_VideoInfo2) &&
           (mt.subtype == MEDIASUBTYPE_RGB24 || mt.subtype == MEDIASUBTYPE_RGB32);
}

// Bytes of an RGB row as a bitmap lays it out.
LONG RgbStride(LONG width, int bytesPerPixel)
{
    // Rounds up to a multiple of four: 718 pixels of 3 bytes take 2154 bytes and get a stride of
    // 2156.
    return (width * bytesPerPixel + 3) & ~3;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// Input pin

CYUY2toRGBInputPin::CYUY2toRGBInputPin(CYUY2toRGB* pFilter, HRESULT* phr)
    : CTransformInputPin("CSC input pin", pFilter, phr, "Input"), m_pOwner(pFilter)
{
}

// Besides a first connection this takes a new type offered by the pin already connected, while the
// output is connected too. Only decoders marked as padding get the special answers; the rest goes
// to the base class.
HRESULT CYUY2toRGBInputPin::ReceiveConnection(IPin* pConnector, const AM_MEDIA_TYPE* pmt)
{
    if (!pConnector || !pmt)
        return E_POINTER;
    CAutoLock lock(m_pLock);
    if (m_Connected && m_Connected == pConnector && m_pOwner->m_pOutput && m_pOwner->m_pOutput->IsConnected() &&
        m_pOwner->m_bPadsHeights) {
        const BITMAPINFOHEADER* offered = KobuVideoBitmapHeader(*pmt);
        // A type without a bitmap header counts as 0 by 0 in the checks that follow.
        const LONG width = offered ? offered->biWidth : 0;
        const LONG height = offered ? offered->biHeight : 0;
        if (m_pOwner->m_bDtvDecoder && height > 1088) {
            // Width and height travel in one event parameter, height in the low 16 bits: 1920 by
            // 2160 is sent as 0x07800870. The current type stays in force.
            m_pOwner->NotifyEvent(EC_USER + 1, (LONG_PTR(width) << 16) + (height & 0xFFFF), 0);
            return S_FALSE;
        }
        // Answering here leaves m_mt as it is, so the output side need not be negotiated again for
        // rows that are cropped anyway.
        if (IsPaddingOnlyChange(BitmapHeightOf(m_mt), height))
            return S_OK;
    }
    return CTransformInputPin::ReceiveConnection(pConnector, pmt);
}

HRESULT CYUY2toRGBInputPin::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    if (riid == KobuUuidOf<IDeferredYuy2Taker>())
        return GetInterface(static_cast<IDeferredYuy2Taker*>(this), ppv);
    return CTransformInputPin::NonDelegatingQueryInterface(riid, ppv);
}

// NV12 is excluded because InterleaveNv12 reads the sample's planes directly, before Transform
// reaches the step that has unmade rows filled in.
BOOL CYUY2toRGBInputPin::TakesDeferredYuy2() { return m_pOwner->m_bDeferRows && !m_pOwner->m_bNv12Input; }

HRESULT CYUY2toRGBInputPin::GetAllocatorRequirements(ALLOCATOR_PROPERTIES* pProps)
{
    CheckPointer(pProps, E_POINTER);
    if (!m_pOwner->m_bDeferRows)
        return E_NOTIMPL;
    // A picture left unmade holds its YUY2 buffer until the encoder is done with it: the layer's,
    // the encoder's queued and the one it converts, and the decoder's next ones.
    *pProps = ALLOCATOR_PROPERTIES{};
    // Size, alignment and prefix stay zero, so the buffer count is the one thing asked for.
    pProps->cBuffers = 8;
    return S_OK;
}

// ---------------------------------------------------------------------------------------------
// Filter

CYUY2toRGB::CYUY2toRGB(HRESULT* phr) : CTransformFilter("CSC", nullptr, CLSID_YUY2toRGB)
{
    (void)phr;
}

CYUY2toRGB::~CYUY2toRGB() = default;

// CorrectedHeight and the input pin's ReceiveConnection read these flags, so the decoder must be
// known before an output type is offered.
void CYUY2toRGB::SetSourceSubtype(REFCLSID decoder)
{
    m_bPadsHeights = decoder == CLSID_DtvDvdVideoDecoder || decoder == CLSID_QsvAvcDecoder ||
                     decoder == CLSID_QsvMpeg2Decoder;
    if (decoder == CLSID_DtvDvdVideoDecoder)
        m_bDtvDecoder = true;
}

LONG CYUY2toRGB::CorrectedHeight(LONG height) const
{
    return m_bPadsHeights ? CropPaddedHeight(height) : height;
}

CBasePin* CYUY2toRGB::GetPin(int n)
{
    return PinsMadeTogether(
        n, [this](HRESULT* hr) { return new (std::nothrow) CYUY2toRGBInputPin(this, hr); },
        [this](HRESULT* hr) { return new (std::nothrow) CTransformOutputPin("CSC output pin", this, hr, "Output"); });
}

// Exactly one subtype is accepted, chosen by m_bNv12Input, so that flag must be right before
// connecting. Zero and negative heights are refused, which lets later code take the input height
// as a positive row count.
HRESULT CYUY2toRGB::CheckInputType(const CMediaType* mtIn)
{
    if (!mtIn)
        return E_POINTER;
    if (*mtIn->Type() != MEDIATYPE_Video ||
        (*mtIn->FormatType() != FORMAT_VideoInfo2 && *mtIn->FormatType() != FORMAT_VideoInfo))
        return E_FAIL;
    const BITMAPINFOHEADER* header = KobuVideoBitmapHeader(*mtIn);
    if (!header)
        return E_FAIL;
    m_nInputHeight = header->biHeight;
    if (*mtIn->Subtype() != (m_bNv12Input ? MEDIASUBTYPE_NV12 : MEDIASUBTYPE_YUY2))
        return E_FAIL;
    // Chroma comes in pairs of pixels (and NV12 in pairs of rows): other sizes are no such
    // pictures.
    if (header->biWidth <= 0 || (header->biWidth & 1) || header->biHeight <= 0 ||
        (m_bNv12Input && (header->biHeight & 1)))
        return E_FAIL;
    return S_OK;
}

HRESULT CYUY2toRGB::CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut)
{
    if (!mtIn || !mtOut)
        return E_POINTER;
    if (CheckInputType(mtIn) != S_OK || !IsRgbOutput(*mtOut))
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

// Offers four types once the input is connected: even positions are RGB24 and odd ones RGB32, and
// positions 0 and 1 differ from 2 and 3 in the flag given to FillConvertedType.
HRESULT CYUY2toRGB::GetMediaType(int iPosition, CMediaType* pMediaType)
{
    if (!m_pInput || !m_pInput->IsConnected())
        return E_UNEXPECTED;
    if (iPosition < 0)
        return E_INVALIDARG;
    if (iPosition > 3)
        return VFW_S_NO_MORE_ITEMS;
    if (!pMediaType)
        return E_POINTER;
    const CMediaType& input = m_pInput->CurrentMediaType();
    const BITMAPINFOHEADER* in = KobuVideoBitmapHeader(input);
    if (!in)
        return E_UNEXPECTED;
    const int bytes = iPosition % 2 ? 4 : 3;
    ConvertedPicture picture{};
    picture.subtype = bytes == 4 ? MEDIASUBTYPE_RGB32 : MEDIASUBTYPE_RGB24;
    picture.bitCount = static_cast<WORD>(8 * bytes);
    picture.compression = BI_RGB;
    picture.width = in->biWidth;
    // Offering the cropped height is what drops the padding: Transform counts its rows by the
    // output header and leaves the source rows past it unconverted.
    picture.height = CorrectedHeight(in->biHeight);
    // For 1920 by 1080 this is 6220800 bytes as RGB24 and 8294400 as RGB32.
    picture.imageSize = picture.height * RgbStride(picture.width, bytes);
    picture.bytesPerPixel = bytes;
    FillConvertedType(pMediaType, input, iPosition < 2, picture);
    return S_OK;
}

// Only the output type is stored; the input type is read from its pin when needed. Transform
// depends on both values filled in here.
HRESULT CYUY2toRGB::SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt)
{
    if (direction != PINDIR_OUTPUT)
        return S_OK;
    return TakeOutputHeader(pmt, &m_outputHeader, &m_nOutputSampleLength);
}

HRESULT CYUY2toRGB::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp)
{
    if (!m_pInput || !m_pInput->IsConnected())
        return E_UNEXPECTED;
    if (!pAlloc || !pProp)
        return E_POINTER;
    const BITMAPINFOHEADER* out = KobuVideoBitmapHeader(m_pOutput->CurrentMediaType());
    if (!out)
        return E_UNEXPECTED;
    const int bytes = out->biBitCount == 24 ? 3 : 4;
    // The height may be negative in a bitmap header, so its magnitude gives the size.
    const LONG size = std::abs(CorrectedHeight(out->biHeight)) * RgbStride(out->biWidth, bytes);
    if (pProp->cbBuffer <= size)
        pProp->cbBuffer = size;
    // A request for two or more buffers is kept; none or one becomes 16.
    if (pProp->cBuffers <= 1)
        pProp->cBuffers = 16;
    return KobuSetAllocatorPropertiesAsAsked(pAlloc, pProp);
}

// The memory passes to m_pWork, which releases it with delete[], so an override must allocate with
// new[] as well. Null is a valid answer and ends in E_OUTOFMEMORY.
uint8_t* CYUY2toRGB::AllocateWorkBuffer(size_t bytes)
{
    return new (std::nothrow) uint8_t[bytes];
}

// Writes rows of width * 2 bytes into m_pWork, which the caller must already have sized for them.
HRESULT CYUY2toRGB::InterleaveNv12(const BYTE* src, long srcLength, LONG width, LONG rows)
{
    const BITMAPINFOHEADER* in = KobuVideoBitmapHeader(m_pInput->CurrentMediaType());
    // The chroma plane starts after the input's full height, padding included, not after the rows
    // wanted: at 1920 by 1088 it begins at byte 2088960 even if 1080 rows are converted.
    const LONG inputHeight = in ? in->biHeight : rows;
    const long lumaSize = long(width) * inputHeight;
    // The source must hold both planes of its own height.
    if (srcLength < lumaSize + lumaSize / 2)
        return VFW_E_BUFFER_UNDERFLOW;
    const BYTE* chroma = src + lumaSize;
    for (LONG i = 0; i < rows; ++i) {
        // Interlaced chroma rows alternate between the fields, so picture rows 0 to 3 take chroma
        // rows 0, 1, 0, 1 and each field keeps its own colour. Progressive rows 0 to 3 take 0, 0,
        // 1, 1.
        const LONG g = m_bInterlacedNv12 ? 2 * (i / 4) + i % 2 : i / 2;
        const BYTE* y = src + long(i) * width;
        // The interlaced pattern can point past the plane when the height is no multiple of four:
        // with 6 rows, row 5 asks for chroma row 3 and gets 2, the last.
        const BYTE* uv = chroma + long(std::min(g, inputHeight / 2 - 1)) * width;
        uint8_t* out = m_pWork.get() + long(i) * width * 2;
        for (LONG x = 0; x + 1 < width; x += 2) {
            out[2 * x] = y[x];
            out[2 * x + 1] = uv[x];
            out[2 * x + 2] = y[x + 1];
            out[2 * x + 3] = uv[x + 1];
        }
    }
    return S_OK;
}

HRESULT CYUY2toRGB::Transform(IMediaSample* pIn, IMediaSample* pOut)
{
    BYTE* src = nullptr;
    BYTE* dst = nullptr;
    HRESULT hr = pIn->GetPointer(&src);
    if (SUCCEEDED(hr))
        hr = pOut->GetPointer(&dst);
    if (FAILED(hr))
        return hr;
    const LONG width = m_outputHeader.biWidth;
    const LONG height = std::abs(m_outputHeader.biHeight);
    const int bytes = m_outputHeader.biBitCount == 32 ? 4 : 3;
    const LONG stride = RgbStride(width, bytes);
    // Must come before the divisions below, since a zero width would make both divisors zero.
    if (width <= 0 || (width & 1))
        return VFW_E_TYPE_NOT_ACCEPTED;

    // Only whole rows that both buffers hold are converted.
    LONG rows = std::min<LONG>(height, pOut->GetSize() / stride);
    const BYTE* yuy2 = src;
    if (m_bNv12Input) {
        const size_t need = size_t(width) * size_t(height) * 2;
        if (!m_pWork || m_nWorkSize != need) {
            m_pWork.reset(AllocateWorkBuffer(need));
            m_nWorkSize = m_pWork ? need : 0;
            // The interlace flag is read with the first NV12 picture and kept from then on, even
            // when the work buffer is allocated anew.
            if (!m_bWorkTried) {
                const CMediaType& input = m_pInput->CurrentMediaType();
                m_bInterlacedNv12 = input.formattype == FORMAT_VideoInfo2 && input.cbFormat >= sizeof(VIDEOINFOHEADER2) &&
                                    (reinterpret_cast<const VIDEOINFOHEADER2*>(input.pbFormat)->dwInterlaceFlags &
                                     AMINTERLACE_IsInterlaced);
                m_bWorkTried = true;
            }
        }
        if (!m_pWork)
            hr = E_OUTOFMEMORY;
        else
            hr = InterleaveNv12(src, pIn->GetActualDataLength(), width, rows);
        if (FAILED(hr)) {
            // The upstream only stops delivering: the graph must hear why the stream ends.
            NotifyEvent(EC_ERRORABORT, hr, 0);
            return hr;
        }
        yuy2 = m_pWork.get();
    } else {
        // A short sample gives fewer rows: at 1920 pixels a row is 3840 bytes, so 3840000 bytes
        // yield 1000 rows.
        rows = std::min<LONG>(rows, pIn->GetActualDataLength() / (width * 2));
    }
    CComPtr<IKobuSampleAttachment> carrier;
    pOut->QueryInterface(IID_PPV_ARGS(&carrier));
    if (carrier) {
        // A picture of an earlier run of this buffer must not be made into this one.
        carrier->SetAttachment(nullptr);
        // Deferring needs a source that outlives this call, which the NV12 work buffer does not,
        // as the next picture overwrites it. It also needs RGB32 in source order and a full set of
        // rows; other pictures are converted now.
        if (m_bDeferRows && !m_bNv12Input && m_bSourceOrder && bytes == 4 && rows == height) {
            CComPtr<IUnknown> picture;
            // Attach takes the pointer without adding a reference. If the allocation fails,
            // picture stays null and the code falls through to the immediate conversion.
            picture.Attach(new (std::nothrow)
                               CDeferredRgbPicture(pIn, yuy2, width * 2, dst, stride, width, rows, height > 576));
            if (picture) {
                carrier->SetAttachment(picture);
                pOut->SetActualDataLength(m_nOutputSampleLength);
                return S_OK;
            }
        }
    }
    // A picture the decoder left unmade is made whole to be converted whole.
    if (CComPtr<IDeferredYuy2Rows> unmade = KobuSampleAttachment<IDeferredYuy2Rows>(pIn))
        unmade->FillRows(0, kAllDeferredRows);
    // Bottom-up pictures are laid out from the last row of the whole picture.
    BYTE* first = dst;
    // With 1000 of 1080 rows, first moves down 80 rows, so source row 0 lands on row 1079, the
    // bottom-up picture's top line.
    if (!m_bSourceOrder && rows < height)
        first = dst + long(height - rows) * stride;
    // The matrix follows the full output height, not rows, so a short sample does not change the
    // colours.
    ConvertYuy2Frame(yuy2, width * 2L, first, stride, width, rows, bytes, !m_bSourceOrder, height > 576);
    pOut->SetActualDataLength(m_nOutputSampleLength);
    return S_OK;
}
