/*
 * Turns uncompressed video samples into compressed ones by passing the work to a Video for Windows
 * compressor held open in m_hic. SetCompressor opens it and has to come before the pins connect,
 * since the type checks, the offered output type and the buffer size are all the compressor's own
 * answers. While streaming, Transform begins compression at the first usable sample and
 * StopStreaming ends it. DecideBufferSize leaves the largest frame size for Transform, and the
 * counters of Transform decide in EndOfStream whether the run failed.
 */
#include "codecbridge/VideoForWindowsFilter.h"

#include "dshow/base/Guids.h"
#include "dshow/base/MediaTypes.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <cwctype>

namespace {

// The VIDEOINFOHEADER of a type, null unless the type is FORMAT_VideoInfo with a whole header.
VIDEOINFOHEADER* VideoInfo(const AM_MEDIA_TYPE& mt)
{
    if (mt.formattype != FORMAT_VideoInfo || !mt.pbFormat || mt.cbFormat < sizeof(VIDEOINFOHEADER))
        return nullptr;
    return reinterpret_cast<VIDEOINFOHEADER*>(mt.pbFormat);
}

bool SameDescription(const WCHAR* a, const WCHAR* b)
{
    for (; *a && *b; ++a, ++b)
        if (std::towlower(wint_t(*a)) != std::towlower(wint_t(*b)))
            return false;
    // The loop stops at the first terminator, so the two are equal only if both have reached it; a
    // mere prefix does not match.
    return *a == *b;
}

// Exact comparison, case included; FindCompressorByName uses it for the driver file name, while
// descriptions go through SameDescription.
bool SameText(const WCHAR* a, const WCHAR* b)
{
    for (; *a && *a == *b; ++a, ++b) {
    }
    return *a == *b;
}

// The bytes of one input picture as its header lays it out.
DWORD PictureBytes(const BITMAPINFOHEADER& bih)
{
    // Rows are padded to whole 32-bit units: 321 pixels of 24 bits are 7704 bits, which round up
    // to 241 units or 964 bytes. The 64-bit arithmetic keeps the product from wrapping at 32 bits.
    const uint64_t stride = ((uint64_t(uint32_t(bih.biWidth)) * bih.biBitCount + 31) / 32) * 4;
    // A negative height marks a top-down picture and counts by its magnitude; it is widened before
    // the minus sign because the lowest 32-bit value has no positive counterpart.
    return DWORD(stride * uint64_t(bih.biHeight < 0 ? -int64_t(bih.biHeight) : bih.biHeight));
}

} // namespace

VideoForWindowsFilter::VideoForWindowsFilter(LPUNKNOWN pUnk, HRESULT* phr)
    : CTransformFilter(nullptr, pUnk, CLSID_VideoForWindowsFilter)
{
    (void)phr;
}

VideoForWindowsFilter::~VideoForWindowsFilter()
{
    if (m_hic)
        ICClose(m_hic);
}

CUnknown* VideoForWindowsFilter::CreateInstance(LPUNKNOWN pUnk, HRESULT* phr)
{
    return KobuNewUnknown<VideoForWindowsFilter>(phr, pUnk, phr);
}

HRESULT VideoForWindowsFilter::NonDelegatingQueryInterface(REFIID riid, void** ppv)
{
    CheckPointer(ppv, E_POINTER);
    if (riid == IID_ISpecifyPropertyPages)
        return GetInterface(static_cast<ISpecifyPropertyPages*>(this), ppv);
    if (riid == IID_IVideoForWindowsFilter)
        return GetInterface(static_cast<IVideoForWindowsFilter*>(this), ppv);
    return CTransformFilter::NonDelegatingQueryInterface(riid, ppv);
}

HRESULT VideoForWindowsFilter::GetPages(CAUUID* pPages)
{
    CheckPointer(pPages, E_POINTER);
    // The count is zero before the allocation, so a failure leaves the caller an empty array. On
    // success the caller owns the block and frees it with CoTaskMemFree.
    pPages->cElems = 0;
    pPages->pElems = static_cast<GUID*>(CoTaskMemAlloc(sizeof(GUID)));
    if (!pPages->pElems)
        return E_OUTOFMEMORY;
    pPages->cElems = 1;
    pPages->pElems[0] = CLSID_VideoForWindowsPropertyPage;
    return S_OK;
}

// Returns an open handle that the caller must close; handles of compressors that do not match are
// closed on the way. The search ends at the first index ICInfo refuses, or after 256.
HIC VideoForWindowsFilter::FindCompressorByName(LPCWSTR name)
{
    if (!name)
        return nullptr;
    ICINFO info{};
    for (DWORD i = 0; i < 256 && ICInfo(ICTYPE_VIDEO, i, &info); ++i) {
        // Tested before ICOpen, so this search never opens that driver.
        if (SameText(info.szDriver, u"lvcod64.dll"))
            continue;
        HIC hic = nullptr;
        // An exception thrown while opening counts as a failed open, so one bad driver does not
        // end the search for the others.
        try {
            hic = ICOpen(info.fccType, info.fccHandler, ICMODE_COMPRESS);
        } catch (...) {
            hic = nullptr;
        }
        if (!hic)
            continue;
        ICINFO full{};
        ICGetInfo(hic, &full, sizeof full);
        if (SameDescription(full.szDescription, name))
            return hic;
        ICClose(hic);
    }
    return nullptr;
}

bool VideoForWindowsFilter::SetCompressor(LPCWSTR name)
{
    if (!name)
        return false;
    // Held over both the state check and the swap, so the filter cannot leave the stopped state
    // between them under the same lock.
    CAutoLock lock(&m_csFilter);
    // The streaming thread uses the open compressor until the filter stops.
    if (!IsStopped())
        return false;
    // The old compressor is closed before the search, so m_hic is null rather than stale when the
    // name is not found.
    if (m_hic) {
        ICClose(m_hic);
        m_hic = nullptr;
    }
    m_hic = FindCompressorByName(name);
    if (!m_hic)
        return false;
    m_name = name;
    return true;
}

bool VideoForWindowsFilter::Answers(HIC hic, UINT message)
{
    // With -1 as its first parameter, ICM_ABOUT or ICM_CONFIGURE only asks whether the dialog
    // exists and shows nothing. A null handle answers false without a message.
    return hic && ICSendMessage(hic, message, DWORD_PTR(-1), 1) == ICERR_OK;
}

bool VideoForWindowsFilter::Answers(LPCWSTR name, UINT message)
{
    HIC hic = FindCompressorByName(name);
    if (!hic)
        return false;
    const bool yes = Answers(hic, message);
    ICClose(hic);
    return yes;
}

void VideoForWindowsFilter::Show(HIC hic, UINT message, HWND parent)
{
    // Asks first, so a compressor without the dialog never gets the request to show it; a null
    // handle ends here too.
    if (Answers(hic, message))
        ICSendMessage(hic, message, reinterpret_cast<DWORD_PTR>(parent), 0);
}

void VideoForWindowsFilter::Show(LPCWSTR name, UINT message, HWND parent)
{
    HIC hic = FindCompressorByName(name);
    if (!hic)
        return;
    Show(hic, message, parent);
    ICClose(hic);
}

// The forms with a name work on a temporary handle and leave m_hic alone, so the page can ask
// about a compressor it has not applied yet.
bool VideoForWindowsFilter::CanAbout(LPCWSTR name) { return Answers(name, ICM_ABOUT); }
bool VideoForWindowsFilter::CanAbout() { return Answers(m_hic, ICM_ABOUT); }
bool VideoForWindowsFilter::CanConfigure(LPCWSTR name) { return Answers(name, ICM_CONFIGURE); }
bool VideoForWindowsFilter::CanConfigure() { return Answers(m_hic, ICM_CONFIGURE); }
void VideoForWindowsFilter::About(LPCWSTR name, HWND parent) { Show(name, ICM_ABOUT, parent); }
void VideoForWindowsFilter::About(HWND parent) { Show(m_hic, ICM_ABOUT, parent); }
void VideoForWindowsFilter::Configure(LPCWSTR name, HWND parent) { Show(name, ICM_CONFIGURE, parent); }
void VideoForWindowsFilter::Configure(HWND parent) { Show(m_hic, ICM_CONFIGURE, parent); }

HRESULT VideoForWindowsFilter::CheckInputType(const CMediaType* mtIn)
{
    CheckPointer(mtIn, E_POINTER);
    const VIDEOINFOHEADER* vih = VideoInfo(*mtIn);
    // Bottom-up pictures only. The null output header asks the compressor whether it takes this
    // input at all, whatever the output; CheckTransform asks about the pair.
    if (!vih || vih->bmiHeader.biHeight < 0 ||
        ICSendMessage(m_hic, ICM_COMPRESS_QUERY, reinterpret_cast<DWORD_PTR>(&vih->bmiHeader), 0) != ICERR_OK)
        return VFW_E_INVALID_MEDIA_TYPE;
    return S_OK;
}

HRESULT VideoForWindowsFilter::CheckTransform(const CMediaType* mtIn, const CMediaType* mtOut)
{
    CheckPointer(mtIn, E_POINTER);
    CheckPointer(mtOut, E_POINTER);
    const VIDEOINFOHEADER* in = VideoInfo(*mtIn);
    const VIDEOINFOHEADER* out = VideoInfo(*mtOut);
    if (!in || !out ||
        ICSendMessage(m_hic, ICM_COMPRESS_QUERY, reinterpret_cast<DWORD_PTR>(&in->bmiHeader),
                      reinterpret_cast<DWORD_PTR>(&out->bmiHeader)) != ICERR_OK)
        return VFW_E_INVALID_MEDIA_TYPE;
    return S_OK;
}

HRESULT VideoForWindowsFilter::GetMediaType(int iPosition, CMediaType* pMediaType)
{
    CheckPointer(pMediaType, E_POINTER);
    if (!m_pInput || !m_pInput->IsConnected())
        return E_UNEXPECTED;
    if (iPosition < 0)
        return E_INVALIDARG;
    // There is a single output type, the compressor's preferred one for the connected input.
    if (iPosition > 0)
        return VFW_S_NO_MORE_ITEMS;
    const VIDEOINFOHEADER* in = VideoInfo(m_pInput->CurrentMediaType());
    if (!in)
        return E_UNEXPECTED;
    const auto input = reinterpret_cast<DWORD_PTR>(&in->bmiHeader);
    // Without an output header the message returns the size of the format; the second call further
    // down fills it in.
    const LRESULT formatSize = ICSendMessage(m_hic, ICM_COMPRESS_GET_FORMAT, input, 0);
    if (formatSize < LRESULT(sizeof(BITMAPINFOHEADER)))
        return S_FALSE;

    pMediaType->InitMediaType();
    pMediaType->SetType(&MEDIATYPE_Video);
    pMediaType->SetFormatType(&FORMAT_VideoInfo);
    pMediaType->SetTemporalCompression(TRUE);
    // The format can be longer than a plain header, and the extra bytes must fit: 40 bytes give 48
    // + 40 = 88, and 56 give 104.
    const ULONG length = ULONG(formatSize) + offsetof(VIDEOINFOHEADER, bmiHeader);
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(pMediaType->AllocFormatBuffer(length));
    if (!vih)
        return E_OUTOFMEMORY;
    std::memset(vih, 0, length);
    BITMAPINFOHEADER* out = &vih->bmiHeader;
    if (ICSendMessage(m_hic, ICM_COMPRESS_GET_FORMAT, input, reinterpret_cast<DWORD_PTR>(out)) != ICERR_OK)
        return S_FALSE;
    const GUID subtype = KobuFourccGuid(out->biCompression);
    pMediaType->SetSubtype(&subtype);
    const LRESULT frameSize = ICSendMessage(m_hic, ICM_COMPRESS_GET_SIZE, input, reinterpret_cast<DWORD_PTR>(out));
    out->biSizeImage = DWORD(frameSize);
    // An input without a frame time gives no bit rate.
    if (in->AvgTimePerFrame > 0) {
        // Frame times count 100 ns units: 400000 means 25 frames a second, and with 230400 bytes a
        // frame that gives 25 * 230400 * 8 = 46080000 bits a second.
        const double bitRate = 10000000.0 / double(in->AvgTimePerFrame) * double(out->biSizeImage) * 8.0;
        // The bound is 2^64, beyond which converting the double to uint64_t would be undefined.
        vih->dwBitRate = bitRate < 18446744073709551616.0 ? DWORD(uint64_t(bitRate)) : 0;
    }
    vih->AvgTimePerFrame = in->AvgTimePerFrame;
    pMediaType->SetSampleSize(out->biSizeImage);
    // Has to follow SetSampleSize, which in the DirectShow base classes marks the samples as fixed
    // in size.
    pMediaType->SetVariableSize();
    return S_OK;
}

// Points into the output pin's current type, so what Transform writes to biSizeImage changes that
// type in place.
BITMAPINFOHEADER* VideoForWindowsFilter::OutputHeader()
{
    VIDEOINFOHEADER* vih = VideoInfo(m_pOutput->CurrentMediaType());
    return vih ? &vih->bmiHeader : nullptr;
}

HRESULT VideoForWindowsFilter::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp)
{
    CheckPointer(pAlloc, E_POINTER);
    CheckPointer(pProp, E_POINTER);
    if (!m_pInput->IsConnected())
        return E_UNEXPECTED;
    const VIDEOINFOHEADER* in = VideoInfo(m_pInput->CurrentMediaType());
    BITMAPINFOHEADER* out = OutputHeader();
    if (!in || !out)
        return E_UNEXPECTED;
    if (pProp->cBuffers == 0)
        pProp->cBuffers = 4;
    // The compressor's upper bound for one frame, kept in m_maxFrameSize as the limit for
    // Transform.
    pProp->cbBuffer = LONG(ICSendMessage(m_hic, ICM_COMPRESS_GET_SIZE, reinterpret_cast<DWORD_PTR>(&in->bmiHeader),
                                         reinterpret_cast<DWORD_PTR>(out)));
    if (pProp->cbBuffer <= 0)
        return E_FAIL;
    m_maxFrameSize = pProp->cbBuffer;
    pProp->cbAlign = 16;
    ALLOCATOR_PROPERTIES actual{};
    HRESULT hr = pAlloc->SetProperties(pProp, &actual);
    if (FAILED(hr))
        return hr;
    // An allocator may grant less than it was asked for; fewer or smaller buffers are refused
    // here, before streaming.
    return actual.cBuffers < pProp->cBuffers || actual.cbBuffer < pProp->cbBuffer ? E_FAIL : S_OK;
}

HRESULT VideoForWindowsFilter::StartStreaming()
{
    m_received = 0;
    m_compressed = 0;
    return S_OK;
}

HRESULT VideoForWindowsFilter::Transform(IMediaSample* pIn, IMediaSample* pOut)
{
    BYTE* src = nullptr;
    BYTE* dst = nullptr;
    HRESULT hr = pIn->GetPointer(&src);
    if (FAILED(hr))
        return hr;
    hr = pOut->GetPointer(&dst);
    if (FAILED(hr))
        return hr;
    // Counted before the checks below, so samples that are dropped still count as received in
    // EndOfStream.
    ++m_received;
    VIDEOINFOHEADER* in = VideoInfo(m_pInput->CurrentMediaType());
    BITMAPINFOHEADER* out = OutputHeader();
    if (!in || !out)
        return E_UNEXPECTED;
    // A sample shorter than its picture would be read past its end.
    if (DWORD(pIn->GetActualDataLength()) < PictureBytes(in->bmiHeader))
        return S_FALSE;
    // Begun with the first usable sample of a run. If the compressor refuses, the flag stays false
    // and the next sample tries again.
    if (!m_compressionBegun) {
        if (ICSendMessage(m_hic, ICM_COMPRESS_BEGIN, reinterpret_cast<DWORD_PTR>(&in->bmiHeader),
                          reinterpret_cast<DWORD_PTR>(out)) != ICERR_OK)
            return S_FALSE;
        m_frameNumber = 0;
        m_compressionBegun = true;
    }
    // Goes in as the room for the frame and comes back as its compressed length, so it must be set
    // anew for each sample. With a limit of 100000 and a buffer of 65536 it starts at 65536.
    out->biSizeImage = DWORD(std::min<LONG>(m_maxFrameSize, pOut->GetSize()));
    DWORD ckid = 0;
    DWORD aviFlags = AVIIF_KEYFRAME;
    // The flag forces a key frame, which is why no previous picture is passed and the sample is
    // marked as a sync point below.
    if (ICCompress(m_hic, ICCOMPRESS_KEYFRAME, out, dst, &in->bmiHeader, src, &ckid, &aviFlags, m_frameNumber, 0, 0,
                   nullptr, nullptr) != ICERR_OK)
        return S_FALSE;
    // Advances only after success, so a dropped sample leaves no gap in the compressor's frame
    // numbers.
    ++m_frameNumber;
    ++m_compressed;
    REFERENCE_TIME start = 0, stop = 0;
    if (pIn->GetTime(&start, &stop) == S_OK)
        pOut->SetTime(&start, &stop);
    pOut->SetMediaTime(nullptr, nullptr);
    pOut->SetActualDataLength(LONG(out->biSizeImage));
    pOut->SetSyncPoint(TRUE);
    pOut->SetDiscontinuity(pIn->IsDiscontinuity() == S_OK);
    return S_OK;
}

HRESULT VideoForWindowsFilter::EndOfStream()
{
    // Frames arrived and none could be compressed: that is a failure, not an empty stream.
    if (m_received > 0 && m_compressed == 0) {
        NotifyEvent(EC_ERRORABORT, E_FAIL, 0);
        m_bEOSDelivered = TRUE;
        return S_OK;
    }
    return CTransformFilter::EndOfStream();
}

HRESULT VideoForWindowsFilter::StopStreaming()
{
    // ICM_COMPRESS_END goes out only after a successful begin. Clearing the flag makes the next
    // run begin again at frame 0.
    if (m_compressionBegun) {
        ICSendMessage(m_hic, ICM_COMPRESS_END, 0, 0);
        m_compressionBegun = false;
    }
    return CTransformFilter::StopStreaming();
}
