/*
 * Draws one panel picture for each metadata sample that passes through a DirectShow graph. Type
 * negotiation settles the width and bit depth; Transform then copies the sample into m_sample,
 * works out its date, draws on m_canvas and copies the pixels to the output sample. m_streamLock
 * guards the sample and date that the window's calls read, while m_notifyLock, taken inside it,
 * guards the pending position message. Stop, flush and new segment reset the frame counter, which
 * makes the next counted frame the one GetFirstFrame returns.
 */
#include "mp4/MP4VideoMetaTrans.h"

#include "core/base/DateAdjust.h"
#include "core/base/ValueHelpers.h"
#include "dshow/base/Errors.h"
#include "dshow/base/Guids.h"
#include "win32/Kernel.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <cstring>

namespace {

// The bitmap header of a VIDEOINFOHEADER (at least 88 bytes) or VIDEOINFOHEADER2 (112) type.
const BITMAPINFOHEADER* BitmapHeaderOf(const AM_MEDIA_TYPE& mt)
{
    // The length is tested before the cast so that the whole structure can be read: 48 bytes come
    // before the 40-byte bitmap header here, and 72 before it in the second form.
    if (mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= 88 && mt.pbFormat)
        return &reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader;
    if (mt.formattype == FORMAT_VideoInfo2 && mt.cbFormat >= 112 && mt.pbFormat)
        return &reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat)->bmiHeader;
    return nullptr;
}

// Durations are in 100-ns units. 1001/30000 s is 333666.67, so both roundings count; 1001/60000 s
// is 166833.33, and 166832 to 166834 count. A 25 fps duration of 400000 does not.
bool IsDropFrameDuration(int64_t d)
{
    return d == 166832 || d == 166833 || d == 166834 || d == 333666 || d == 333667;
}

SYSTEMTIME FileTimeToSystem(int64_t t)
{
    FILETIME ft{DWORD(uint64_t(t)), DWORD(uint64_t(t) >> 32)};
    // Zeroed because the result of the conversion is not tested.
    SYSTEMTIME st{};
    FileTimeToSystemTime(&ft, &st);
    return st;
}

} // namespace

CMP4VideoMetaTrans::CMP4VideoMetaTrans() : CTransformFilter(nullptr, nullptr, CLSID_MP4VideoMetaTrans)
{
    m_texts.Settings().dateOrder = 1;
    // Slots are half seconds of the tick count: 10,400 ms lies in slot 20.
    m_lastSlot = GetTickCount64() / 500;
    SetPanelLayout();
}

CMP4VideoMetaTrans::~CMP4VideoMetaTrans()
{
    m_canvas.Free();
    SetNotifyWindow(nullptr);
    CAutoLock lock(&m_notifyLock);
    // The filter owns a message that is still pending. It is deleted under the same lock that
    // Transform holds when it creates one.
    delete m_pending;
    m_pending = nullptr;
}

// ---- Media types

HRESULT CMP4VideoMetaTrans::CheckInputType(const CMediaType* mtIn)
{
    return mtIn && mtIn->majortype == MEDIATYPE_Stream && mtIn->subtype == MEDIASUBTYPE_None ? S_OK : E_FAIL;
}

HRESULT CMP4VideoMetaTrans::CheckTransform(const CMediaType*, const CMediaType* mtOut)
{
    if (!mtOut || mtOut->majortype != MEDIATYPE_Video || mtOut->subtype != MEDIASUBTYPE_RGB32)
        return VFW_E_TYPE_NOT_ACCEPTED;
    const BITMAPINFOHEADER* bmi = BitmapHeaderOf(*mtOut);
    // The output may be wider than the panel, as a renderer may ask for a longer row, but not
    // narrower: with a 700-pixel panel 704 passes and 699 fails. The height must match exactly,
    // and its sign is ignored, so top-down pictures pass too.
    if (!bmi || bmi->biWidth < m_panelWidth || std::abs(bmi->biHeight) != m_panelHeight)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT CMP4VideoMetaTrans::GetMediaType(int iPosition, CMediaType* pMediaType)
{
    if (!m_pInput || !m_pInput->IsConnected())
        return E_UNEXPECTED;
    if (iPosition < 0)
        return E_INVALIDARG;
    if (iPosition > 1)
        return VFW_S_NO_MORE_ITEMS;
    pMediaType->InitMediaType();
    pMediaType->SetType(&MEDIATYPE_Video);
    pMediaType->SetSubtype(iPosition == 0 ? &MEDIASUBTYPE_RGB32 : &MEDIASUBTYPE_RGB24);
    pMediaType->SetFormatType(&FORMAT_VideoInfo);
    pMediaType->SetTemporalCompression(FALSE);
    pMediaType->SetSampleSize(ULONG(m_outputWidth) * ULONG(m_panelHeight) * 4);
    auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(pMediaType->AllocFormatBuffer(sizeof(VIDEOINFOHEADER)));
    if (!vih)
        return E_OUTOFMEMORY;
    // Fields not set below must read as zero: empty source and target rectangles mean the whole
    // picture, and an image size of zero is allowed for BI_RGB.
    std::memset(vih, 0, sizeof(VIDEOINFOHEADER));
    vih->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    vih->bmiHeader.biWidth = m_outputWidth;
    vih->bmiHeader.biHeight = m_panelHeight;
    vih->bmiHeader.biPlanes = 1;
    vih->bmiHeader.biBitCount = iPosition == 0 ? 32 : 24;
    vih->bmiHeader.biCompression = BI_RGB;
    return S_OK;
}

HRESULT CMP4VideoMetaTrans::SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt)
{
    if (direction != PINDIR_OUTPUT || !pmt)
        return S_OK;
    if (const BITMAPINFOHEADER* bmi = BitmapHeaderOf(*pmt)) {
        m_outputBitCount = bmi->biBitCount;
        if (bmi->biWidth != m_outputWidth) {
            m_outputWidth = bmi->biWidth;
            // The canvas has the old width; freeing it makes the next Transform create one that
            // fits.
            m_canvas.Free();
        }
    }
    return S_OK;
}

HRESULT CMP4VideoMetaTrans::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp)
{
    if (!m_pInput || !m_pInput->IsConnected())
        return E_UNEXPECTED;
    pProp->cBuffers = 8;
    // Rows are rounded up to whole 32-bit words. 700 pixels of 32 bits give 2800 bytes, so 100
    // rows need 280,000; 701 pixels of 24 bits fill 2103 bytes and take 2104.
    pProp->cbBuffer = LONG((m_outputBitCount * m_outputWidth + 31) / 32 * 4 * m_panelHeight);
    pProp->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = pAlloc->SetProperties(pProp, &actual);
    if (FAILED(hr))
        return hr;
    // An allocator may succeed and still grant less than was asked, which would leave no room for
    // a full picture.
    return actual.cbBuffer < pProp->cbBuffer ? E_FAIL : S_OK;
}

// ---- Settings

void CMP4VideoMetaTrans::SetDateSource(int32_t mode, bool found, int64_t baseTime, int32_t timeSource,
                                       bool speedKnown, double speedFactor, bool exposurePresent,
                                       const Mp4ExposureValues& exposure)
{
    Mp4TextSettings& s = m_texts.Settings();
    s.dateSource = mode;
    s.dateFound = found;
    s.timeSource = timeSource;
    m_baseTime = baseTime;
    m_speedKnown = speedKnown;
    m_speedFactor = speedFactor;
    s.exposurePresent = exposurePresent;
    // When no exposure is present the old values stay in place, so readers must test
    // exposurePresent first.
    if (exposurePresent)
        s.exposure = exposure;
}

void CMP4VideoMetaTrans::SetTimeOffset(bool enable, int32_t years, int32_t months, int32_t days, int32_t hours,
                                       int32_t minutes, int32_t seconds)
{
    const int32_t amounts[6] = {years, months, days, hours, minutes, seconds};
    std::copy(amounts, amounts + 6, m_adjustment);
    // An enabled offset of all zeros counts as off, which spares Transform the date arithmetic.
    m_adjust = enable && std::any_of(amounts, amounts + 6, [](int32_t v) { return v != 0; });
}

void CMP4VideoMetaTrans::SetDateTimeFormat(int32_t dateFormat, int32_t timeFormat)
{
    m_texts.Settings().dateOrder = dateFormat;
    m_texts.Settings().twelveHour = timeFormat == 2;
    SetPanelLayout();
}

void CMP4VideoMetaTrans::SetPanelSize(int32_t width, int32_t height)
{
    m_panelWidth = width;
    m_panelHeight = height;
    // This also discards a wider output width taken over earlier from a media type.
    m_outputWidth = width;
    m_canvas.Free();
    SetPanelLayout();
}

void CMP4VideoMetaTrans::SetFrameRate(int32_t code, int64_t frameDuration)
{
    m_texts.Settings().frameRateCode = code;
    // Zero or less means that no rate is set; Transform then uses each sample's stop minus start.
    m_graphFrameDuration = frameDuration;
    m_texts.Settings().frameDuration = frameDuration;
}

void CMP4VideoMetaTrans::SetGpsDisplay(bool decimalDegrees, bool imperial)
{
    m_texts.Settings().decimalDegrees = decimalDegrees;
    m_texts.Settings().imperialUnits = imperial;
}

void CMP4VideoMetaTrans::SetPanelMode(int32_t mode)
{
    m_panelMode = mode;
    SetPanelLayout();
}

void CMP4VideoMetaTrans::GetFirstFrame(Mp4MetaSample* sample, SYSTEMTIME* date)
{
    CAutoLock lock(&m_streamLock);
    *sample = m_firstSample;
    *date = m_firstDate;
}

bool CMP4VideoMetaTrans::GetGpsPositionText(std::string* text)
{
    CAutoLock lock(&m_streamLock);
    if (!m_sample.gps || !m_sample.latitudeValid || !m_sample.longitudeValid)
        return false;
    char buffer[64];
    // Positions are held in arc seconds, so 127,800 becomes 35.500000 degrees.
    std::snprintf(buffer, sizeof buffer, "%.6f,%.6f", m_sample.latitude / 3600, m_sample.longitude / 3600);
    *text = buffer;
    return true;
}

// ---- Streaming

void CMP4VideoMetaTrans::ResetFrameCounter() { m_frameCounter = 0; }

HRESULT CMP4VideoMetaTrans::StopStreaming()
{
    CAutoLock lock(&m_streamLock);
    ResetFrameCounter();
    return S_OK;
}

HRESULT CMP4VideoMetaTrans::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    {
        // The lock has its own scope so that it is released before the base class passes the call
        // on to the next filter.
        CAutoLock lock(&m_streamLock);
        ResetFrameCounter();
    }
    return CTransformFilter::NewSegment(tStart, tStop, dRate);
}

HRESULT CMP4VideoMetaTrans::EndFlush()
{
    {
        CAutoLock lock(&m_streamLock);
        ResetFrameCounter();
    }
    return CTransformFilter::EndFlush();
}

HRESULT CMP4VideoMetaTrans::Transform(IMediaSample* pIn, IMediaSample* pOut)
{
    CAutoLock lock(&m_streamLock);
    BYTE* in = nullptr;
    BYTE* out = nullptr;
    pIn->GetPointer(&in);
    pOut->GetPointer(&out);
    REFERENCE_TIME start = 0, stop = 0;
    pIn->GetTime(&start, &stop);
    // Frames before the segment start only prepare the pictures after them.
    if (start < 0 || pIn->IsPreroll() == S_OK)
        return S_FALSE;
    // Preroll frames have already left with S_FALSE, which tells the base class not to deliver
    // them, so frame 1 is the first one at or after the segment start.
    ++m_frameCounter;
    const int64_t duration = m_graphFrameDuration > 0 ? m_graphFrameDuration : stop - start;
    m_texts.Settings().frameDuration = duration;
    m_texts.Settings().dropFrame = IsDropFrameDuration(duration);

    AM_MEDIA_TYPE* type = nullptr;
    // A renderer can announce a new format by attaching a type to the output sample. The call
    // returns an allocated copy, which has to be freed below whether or not the width changed.
    if (pOut->GetMediaType(&type) == S_OK && type) {
        const BITMAPINFOHEADER* bmi = BitmapHeaderOf(*type);
        if (bmi && bmi->biWidth != m_outputWidth) {
            m_outputWidth = bmi->biWidth;
            m_canvas.Free();
            CMediaType adopted(*type);
            m_pOutput->SetMediaType(&adopted);
        }
        DeleteMediaType(type);
    }
    // A sample that is too short leaves m_sample as it was, so the panel shows the values of the
    // frame before.
    if (pIn->GetActualDataLength() >= kMp4MetaSampleBytes && in)
        std::memcpy(&m_sample, in, sizeof m_sample);

    // The frame's date: from the file's times, the sample's own date, or the base time.
    const int32_t source = m_texts.Settings().dateSource;
    int64_t t = m_sample.time;
    // Scales the frame's time before it is added to the base time: 10,000,000 with a factor of 2
    // gives 20,000,100. Dates carried by the sample itself are not scaled.
    if (m_speedKnown)
        t = int64_t(double(t) * m_speedFactor + 100);
    // The order sets the priority: sources 7 and 8 use the base time, converted to local time,
    // even if the sample has a date. For the others the sample's date comes first, and the base
    // time serves only sources 3 and 6.
    if (source == 7 || source == 8) {
        SystemTimeToLocal(FileTimeToSystem(m_baseTime + t), m_date);
        m_hasDate = true;
    } else if (m_sample.dateValid) {
        m_date.wYear = WORD(m_sample.year);
        m_date.wMonth = WORD(m_sample.month);
        m_date.wDay = WORD(m_sample.day);
        m_date.wHour = WORD(m_sample.hour);
        m_date.wMinute = WORD(m_sample.minute);
        // The fraction is cut off, not rounded, so 59.94 stays 59 and cannot become an invalid 60.
        m_date.wSecond = WORD(int(m_sample.seconds));
        m_hasDate = true;
    } else if (source == 6 || source == 3) {
        m_date = FileTimeToSystem(m_baseTime + t);
        m_hasDate = true;
    }
    if (m_adjust && m_hasDate)
        AdjustSystemTime(m_date, m_adjustment[0], m_adjustment[1], m_adjustment[2], m_adjustment[3], m_adjustment[4],
                         m_adjustment[5]);
    // Taken after the time offset, so the stored date is the corrected one. With date source 3 and
    // time source 0 GetFirstFrame gets a zeroed date, while m_date, used for drawing, keeps its
    // value.
    if (m_frameCounter == 1) {
        m_firstSample = m_sample;
        m_firstDate = m_date;
        if (source == 3 && m_texts.Settings().timeSource == 0)
            m_firstDate = SYSTEMTIME{};
    }

    if (!m_canvas.Created()) {
        m_canvas.Create(m_outputWidth, m_panelHeight, m_outputBitCount, m_rowHeight);
        SetPanelLayout();
    }
    // Four bytes per pixel without row padding, as CheckTransform accepts only RGB32.
    const size_t bytes = size_t(m_outputWidth) * size_t(m_panelHeight) * 4;
    // Taken while m_streamLock is held; code that needs both locks must keep this order to avoid a
    // deadlock. It stays held until the pending message is dealt with at the end.
    CAutoLock notify(&m_notifyLock);
    if (m_notifyWindow && !m_pending)
        m_pending = new (std::nothrow) GpsFixMessage();
    if (m_canvas.Created()) {
        std::memset(m_canvas.Bits(), 0, bytes);
        DrawPanel();
        // GDI may still have drawing calls queued, and they must reach the bitmap before its bits
        // are copied.
        GdiFlush();
        if (out && size_t(pOut->GetSize()) >= bytes) {
            std::memcpy(out, m_canvas.Bits(), bytes);
            pOut->SetActualDataLength(LONG(bytes));
        }
    } else if (out) {
        // No surface to draw on: the frame still goes out, blank.
        const size_t n = std::min(bytes, size_t(pOut->GetSize()));
        std::memset(out, 0, n);
        pOut->SetActualDataLength(LONG(n));
    }
    PostOrDropPending();
    return S_OK;
}
