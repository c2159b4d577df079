#include "avchd/AVCVideoMetaTrans.h"

#include "core/base/DateAdjust.h"
#include "dshow/Errors.h"
#include "dshow/Guids.h"
#include "win32/Kernel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

namespace {

constexpr size_t kBitmapHeaderAt = offsetof(VIDEOINFOHEADER, bmiHeader);
static_assert(kBitmapHeaderAt == 48 && sizeof(VIDEOINFOHEADER) == 88);

// The bitmap header of a VIDEOINFOHEADER or VIDEOINFOHEADER2 type; null for other formats or
// format blocks too short to hold one.
const BITMAPINFOHEADER* BitmapHeaderOf(const AM_MEDIA_TYPE& mt)
{
    if (mt.formattype == FORMAT_VideoInfo && mt.cbFormat >= sizeof(VIDEOINFOHEADER) && mt.pbFormat)
        return &reinterpret_cast<const VIDEOINFOHEADER*>(mt.pbFormat)->bmiHeader;
    if (mt.formattype == FORMAT_VideoInfo2 && mt.cbFormat >= sizeof(VIDEOINFOHEADER2) && mt.pbFormat)
        return &reinterpret_cast<const VIDEOINFOHEADER2*>(mt.pbFormat)->bmiHeader;
    return nullptr;
}

// The line period of shutter values by frame duration (100 ns), SD or HD.
double LinePeriodOf(int64_t d, bool hd)
{
    switch (d) {
    case 399999: case 400000: case 400001: case 416666: case 416667: case 417083: case 417084:
        return hd ? 0.00003542 : 0.000064;
    case 199999: case 200000: case 200001: case 208333: case 208334:
        return hd ? 0.0000178 : 0.000032;
    case 166666: case 166667: case 166833: case 166834:
        return hd ? 0.000014773 : 0.000031746;
    default:
        return hd ? 0.000029546 : 0.000063492;
    }
}

} // namespace

CAVCVideoMetaTrans::CAVCVideoMetaTrans() : CTransformFilter(nullptr, nullptr, CLSID_AVCVideoMetaTrans)
{
    m_tags.Clear();
    m_snapshot.tags.Clear();
    m_texts.Settings().dateMode = 0;
    m_texts.Settings().dateValid = false;
    m_lastPostSecond = std::time(nullptr);
    SetPanelLayout();
}

CAVCVideoMetaTrans::~CAVCVideoMetaTrans()
{
    FreePanelSurface();
    SetNotifyWindow(nullptr);
    CAutoLock lock(&m_notifyLock);
    delete m_pending;
    m_pending = nullptr;
}

// ---- Media types

HRESULT CAVCVideoMetaTrans::CheckInputType(const CMediaType* mtIn)
{
    return mtIn && *mtIn->Type() == MEDIATYPE_Stream && *mtIn->Subtype() == MEDIASUBTYPE_None ? S_OK : E_FAIL;
}

HRESULT CAVCVideoMetaTrans::GetMediaType(int iPosition, CMediaType* pMediaType)
{
    if (!m_pInput || !m_pInput->IsConnected())
        return E_UNEXPECTED;
    if (iPosition < 0)
        return E_INVALIDARG;
    if (iPosition >= 2)
        return VFW_S_NO_MORE_ITEMS;
    if (iPosition == 0) {
        m_panelWidth = m_panelHeight < 100 ? 400 : 800;
        m_surfaceWidth = m_panelWidth;
    }
    const WORD bits = iPosition == 0 ? 32 : 24;
    const LONG height = std::abs(m_panelHeight);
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
    vih->bmiHeader.biBitCount = bits;
    vih->bmiHeader.biCompression = BI_RGB;
    vih->bmiHeader.biSizeImage = DWORD(m_panelWidth) * DWORD(height) * 4;
    return S_OK;
}

HRESULT CAVCVideoMetaTrans::CheckTransform(const CMediaType*, const CMediaType* mtOut)
{
    if (!mtOut || *mtOut->Type() != MEDIATYPE_Video || *mtOut->Subtype() != MEDIASUBTYPE_RGB32)
        return VFW_E_TYPE_NOT_ACCEPTED;
    const BITMAPINFOHEADER* bmi = BitmapHeaderOf(*mtOut);
    if (!bmi || bmi->biWidth < m_panelWidth || bmi->biHeight != m_panelHeight)
        return VFW_E_TYPE_NOT_ACCEPTED;
    return S_OK;
}

HRESULT CAVCVideoMetaTrans::SetMediaType(PIN_DIRECTION direction, const CMediaType* pmt)
{
    if (direction != PINDIR_OUTPUT || !pmt)
        return S_OK;
    // Kept in VIDEOINFOHEADER form whatever the format block was.
    std::memset(m_outputFormat, 0, sizeof m_outputFormat);
    if (const BITMAPINFOHEADER* bmi = BitmapHeaderOf(*pmt))
        std::memcpy(m_outputFormat + kBitmapHeaderAt, bmi, sizeof(BITMAPINFOHEADER));
    return S_OK;
}

HRESULT CAVCVideoMetaTrans::DecideBufferSize(IMemAllocator* pAlloc, ALLOCATOR_PROPERTIES* pProp)
{
    if (!m_pInput || !m_pInput->IsConnected())
        return E_UNEXPECTED;
    BITMAPINFOHEADER bmi;
    std::memcpy(&bmi, m_outputFormat + kBitmapHeaderAt, sizeof bmi);
    pProp->cBuffers = 4;
    pProp->cbBuffer = LONG((bmi.biBitCount * bmi.biWidth + 31) / 32 * 4 * std::abs(bmi.biHeight));
    pProp->cbAlign = 1;
    ALLOCATOR_PROPERTIES actual{};
    const HRESULT hr = pAlloc->SetProperties(pProp, &actual);
    if (FAILED(hr))
        return hr;
    return actual.cbBuffer < pProp->cbBuffer || actual.cBuffers < pProp->cBuffers ? E_FAIL : S_OK;
}

// ---- Settings

void CAVCVideoMetaTrans::SetVideoFormat(int32_t, int32_t height, int32_t rateNum, int32_t rateDen)
{
    const int64_t d = int64_t(rateDen) * 10000000 / (rateNum == 0 ? 1 : rateNum);
    AvcTextSettings& s = m_texts.Settings();
    s.ntsc = d == 166833 || d == 166834 || d == 333666 || d == 333667;
    s.rateKind = d == 400000 || d == 200000 ? 2 : 4;
    s.linePeriod = LinePeriodOf(d, height > 700);
}

void CAVCVideoMetaTrans::SetDateSource(int32_t mode, bool valid, int64_t baseTime)
{
    m_texts.Settings().dateMode = mode;
    m_texts.Settings().dateValid = valid;
    m_baseTime = baseTime;
}

void CAVCVideoMetaTrans::SetTimeOffset(bool enable, int32_t years, int32_t months, int32_t days, int32_t hours,
                                       int32_t minutes, int32_t seconds)
{
    const int32_t amounts[6] = {years, months, days, hours, minutes, seconds};
    std::copy(amounts, amounts + 6, m_adjustment);
    m_adjust = enable && std::any_of(amounts, amounts + 6, [](int32_t v) { return v != 0; });
}

void CAVCVideoMetaTrans::SetDateTimeFormat(int32_t dateOrder, int32_t timeFormat)
{
    m_texts.Settings().dateOrder = dateOrder;
    m_texts.Settings().twelveHour = timeFormat == 2;
    SetPanelLayout();
}

void CAVCVideoMetaTrans::SetPanelSize(int32_t width, int32_t height)
{
    m_panelWidth = width;
    m_surfaceWidth = width;
    m_panelHeight = height;
}

// ---- Streaming

HRESULT CAVCVideoMetaTrans::NewSegment(REFERENCE_TIME tStart, REFERENCE_TIME tStop, double dRate)
{
    {
        CAutoLock lock(&m_tableLock);
        m_samples = 0;
        m_timeMap.clear();
    }
    return CTransformFilter::NewSegment(tStart, tStop, dRate);
}

HRESULT CAVCVideoMetaTrans::EndFlush()
{
    {
        CAutoLock lock(&m_tableLock);
        m_samples = 0;
    }
    return CTransformFilter::EndFlush();
}

HRESULT CAVCVideoMetaTrans::StopStreaming()
{
    CAutoLock lock(&m_tableLock);
    m_samples = 0;
    m_tags.Clear();
    return S_OK;
}

void CAVCVideoMetaTrans::ReadSample(const BYTE* data, int32_t length)
{
    m_tags.Clear();
    if (length < kAvcMetaHeaderBytes + 1)
        return;
    const int32_t room = (length - kAvcMetaHeaderBytes - 1) / int32_t(sizeof(MetaTagEntry));
    const int32_t count = std::min<int32_t>(data[kAvcMetaHeaderBytes], room);
    const BYTE* entry = data + kAvcMetaHeaderBytes + 1;
    for (int32_t i = 0; i < count; ++i, entry += sizeof(MetaTagEntry))
        std::memcpy(&m_tags.slots[entry[0]], entry, sizeof(MetaTagEntry));
}

void CAVCVideoMetaTrans::DecodeDate()
{
    const AvcTextSettings& s = m_texts.Settings();
    switch (s.dateMode) {
    case DateSourcePlaylist:
    case DateSourceCreation:
    case DateSourceLastWrite:
        // A source that could not be read gives no date rather than one of 1601.
        m_dateValid = s.dateValid &&
                      SourceFrameDate(s.dateMode, m_baseTime, int64_t(uint64_t(m_pts90k) * 1000 / 9), &m_date);
        break;
    default: m_dateValid = DecodeMdpmDate(m_tags, &m_date); break;
    }
    if (m_dateValid && m_adjust)
        AdjustSystemTime(m_date, m_adjustment[0], m_adjustment[1], m_adjustment[2], m_adjustment[3], m_adjustment[4],
                         m_adjustment[5]);
}

AvcTextFrame CAVCVideoMetaTrans::Frame() const
{
    return AvcTextFrame{&m_tags, m_dateValid ? &m_date : nullptr, m_pts90k, m_pictureType};
}

HRESULT CAVCVideoMetaTrans::Transform(IMediaSample* pIn, IMediaSample* pOut)
{
    CAutoLock lock(&m_tableLock);
    BYTE* in = nullptr;
    BYTE* out = nullptr;
    pIn->GetPointer(&in);
    pOut->GetPointer(&out);
    const int32_t length = pIn->GetActualDataLength();
    AM_MEDIA_TYPE* carried = nullptr;
    if (pOut->GetMediaType(&carried) == S_OK && carried) {
        if (const BITMAPINFOHEADER* bmi = BitmapHeaderOf(*carried)) {
            if (bmi->biWidth != m_surfaceWidth) {
                m_surfaceWidth = bmi->biWidth;
                FreePanelSurface();
            }
        }
        if (m_pOutput)
            m_pOutput->SetMediaType(reinterpret_cast<CMediaType*>(carried));
        DeleteMediaType(carried);
    }
    REFERENCE_TIME start = 0, stop = 0;
    if (FAILED(pIn->GetTime(&start, &stop)) || start < 0 || pIn->IsPreroll() == S_OK)
        return S_FALSE;
    if (!in || length < kAvcMetaHeaderBytes)
        return S_FALSE;

    ++m_samples;
    AvcMetaSample head;
    std::memcpy(&head, in, size_t(kAvcMetaHeaderBytes));
    m_pts90k = head.rawPts;
    m_pictureType = head.pictureType;
    ReadSample(in, length);
    DecodeDate();
    if (m_samples == 1) {
        m_snapshot.tags = m_tags;
        m_snapshot.pts90k = m_pts90k;
        m_snapshot.pictureType = m_pictureType;
        m_snapshot.date = m_dateValid ? m_date : SYSTEMTIME{};
    }
    m_timeMap[start] = head.position;

    if (!m_surface && CreatePanelSurface())
        SetPanelLayout();
    const size_t bytes = size_t(m_surfaceWidth) * size_t(std::abs(m_panelHeight)) * 4;
    const size_t room = std::min(bytes, size_t(std::max<LONG>(0, pOut->GetSize())));
    CAutoLock notify(&m_notifyLock);
    if (m_surface) {
        std::memset(m_bits, 0, bytes);
        if (m_notify && !m_pending)
            m_pending = new (std::nothrow) GpsFixMessage();
        DrawPanel();
        GdiFlush();
        std::memcpy(out, m_bits, room);
        pOut->SetActualDataLength(LONG(room));
    }
    PostOrDropPending();
    return S_OK;
}

// ---- Positions

HRESULT CAVCVideoMetaTrans::GetFrameTime(int64_t* position)
{
    CheckPointer(position, E_POINTER);
    CAutoLock lock(&m_tableLock);
    if (m_State != State_Running) {
        *position = m_lastFrameTime;
        return S_OK;
    }
    CRefTime now;
    if (FAILED(StreamTime(now)) || m_timeMap.empty() || now.m_time < m_timeMap.begin()->first) {
        m_lastFrameTime = *position;
        return S_FALSE;
    }
    auto it = std::prev(m_timeMap.upper_bound(now.m_time));
    *position = it->second;
    if (it->first > 10000000)
        m_timeMap.erase(m_timeMap.begin(), m_timeMap.lower_bound(it->first - 10000000));
    m_lastFrameTime = *position;
    return S_OK;
}

bool CAVCVideoMetaTrans::AlignToFrameTime(REFERENCE_TIME time, int64_t* position)
{
    CAutoLock lock(&m_tableLock);
    if (m_timeMap.empty() || time < m_timeMap.begin()->first)
        return false;
    *position = std::prev(m_timeMap.upper_bound(time))->second;
    return true;
}

size_t CAVCVideoMetaTrans::TimeMapSize()
{
    CAutoLock lock(&m_tableLock);
    return m_timeMap.size();
}

AvcMetaSnapshot CAVCVideoMetaTrans::Snapshot()
{
    CAutoLock lock(&m_tableLock);
    return m_snapshot;
}

bool CAVCVideoMetaTrans::GetGpsPositionText(std::string* text)
{
    CAutoLock lock(&m_tableLock);
    return text && MdpmPositionText(m_tags, text);
}
