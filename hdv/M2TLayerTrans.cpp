#include "hdv/M2TLayerTrans.h"

#include "hdv/M2TFrameMetaRecord.h"
#include "win32/Kernel.h"

#include <algorithm>

CM2TLayerTrans::CM2TLayerTrans(HRESULT* phr) : CLayerOverlayTrans("M2T layer", CLSID_M2TLayerTrans)
{
    if (phr)
        *phr = S_OK;
}

CM2TLayerTrans::~CM2TLayerTrans() = default;

void CM2TLayerTrans::SetLayout(int32_t mode, const BYTE* positions, bool fourThree)
{
    m_layout.SetMode(mode);
    m_layout.SetFourThree(fourThree);
    m_burnIn.Items().SetPositions(positions);
}

void CM2TLayerTrans::SetTextLevels(int32_t textLevel, int32_t backgroundLevel, int32_t transparency, bool box)
{
    m_textLevel = std::clamp(textLevel, 0, 235);
    m_backgroundLevel = std::clamp(backgroundLevel, 0, 235);
    m_box = box;
    SetTextTransparency(transparency);
}

void CM2TLayerTrans::SetLogo(const CImage* image, uint16_t position, int32_t size, int32_t transparency)
{
    m_logo.Use(image);
    m_logoX = BYTE(position >> 8);
    m_logoY = BYTE(position & 0xFF);
    m_logoSize = std::max(size, 0);
    m_logoTransparency = std::clamp(transparency, 0, 100);
}

void CM2TLayerTrans::SetDateSource(int32_t mode, bool userTimeStamp, int64_t base)
{
    m_dateSource = mode;
    m_burnIn.SetDateSource(mode, userTimeStamp, base);
}

bool CM2TLayerTrans::PrepareLayer(const LayerFrameFormat& format)
{
    const int W = format.width, H = format.height;
    if (W <= 0 || H <= 0)
        return false;
    if (m_nativeWidth <= 0 || m_nativeHeight <= 0) {
        m_nativeWidth = W;
        m_nativeHeight = H;
    }
    // A decoder's 1088 coded lines are the recording's 1080.
    const int nativeHeight = m_nativeHeight == 1080 && H == 1088 ? 1088 : m_nativeHeight;
    m_layout.SetPixelAspect(m_aspectX, m_aspectY);
    m_layout.SetNativeSize(m_nativeWidth, nativeHeight);
    m_aspect = m_layout.AspectFor(W, H);
    COverlayItems& items = m_burnIn.Items();
    if (m_layout.Grid())
        items.DropCustomTexts();
    COverlaySurface& surface = Surface();
    const int rotation = m_layout.Grid() ? 0 : m_rotation;
    if (!surface.Create(W, H, format.bitsPerPixel, format.topDown) ||
        !m_layout.Lay(surface, W, H, items, m_aspect, rotation) ||
        !surface.SelectBrush(COLORREF(m_backgroundLevel) * 0x010101u))
        return false;
    RECT logo{0, 0, 0, 0};
    m_logoShown = !m_layout.Grid() && m_logo.Has();
    if (m_logoShown) {
        m_logo.Prepare(H, m_logoSize, m_aspect, rotation);
        m_logoAt = m_layout.Positions().LogoAnchor(m_logoX, m_logoY, m_logo.Width(), m_logo.Height());
        logo = RECT{m_logoAt.x, m_logoAt.y, m_logoAt.x + m_logo.Width(), m_logoAt.y + m_logo.Height()};
    }
    int top = 0, bottom = 0;
    m_layout.BandRows(items, m_logoShown ? &logo : nullptr, &top, &bottom);
    SetBandRows(top, bottom);
    return true;
}

void CM2TLayerTrans::Draw(BYTE* frame, int64_t counter)
{
    const OverlayTextStyle style = m_layout.Style(m_textLevel, m_backgroundLevel, m_box, Format().width);
    const std::vector<OverlayText> texts = m_burnIn.Texts(m_layout, counter);
    COverlaySurface& surface = Surface();
    PaintBand(frame, m_logoShown ? &m_logo : nullptr, m_logoAt, m_logoTransparency,
              [&] { COverlayTextPainter(style).Paint(surface.Dc(), surface.Brush(), texts); });
}

HRESULT CM2TLayerTrans::DrawVideoFrame(BYTE* frame, REFERENCE_TIME start, REFERENCE_TIME, int64_t frameNumber)
{
    const M2TFrameMeta* found = nullptr;
    if (!m_metaMap || !m_metaMap->Lookup(start, &found) || !found)
        return S_OK;
    // The grabber may add records meanwhile; this one stays until a later look-up.
    const M2TFrameMeta record = *found;
    if (!AdmitRange(record.position, record.pictureType == 1))
        return S_FALSE;
    HdvPackSet& packs = m_burnIn.Packs();
    ReadM2TFrameMeta(record, &packs);
    CHdvItemTexts& texts = m_burnIn.ItemTexts();
    texts.UpdateDateTime(packs);
    if (!m_firstSeen) {
        m_firstSeen = true;
        m_firstRecord = record;
        m_haveFirstRecord = true;
        m_firstDateTime = texts.DateTime();
        m_haveFirstDate = texts.DateValid() && texts.TimeValid();
    }
    m_progress = record.progress;
    if (PastDisplayLimit(frameNumber))
        return S_OK;
    Draw(frame, frameNumber);
    return S_OK;
}

HRESULT CM2TLayerTrans::DrawStill(BYTE* pixels, int32_t width, int32_t height, int32_t bitsPerPixel,
                                  bool shortPayload, int32_t rateType, const SYSTEMTIME& dateTime,
                                  const M2TMetaHeader& header, const DvPackTable& main, const DvPackTable& frame)
{
    if (!pixels || width <= 0 || height == 0 || (bitsPerPixel != 24 && bitsPerPixel != 32))
        return E_INVALIDARG;
    LayerFrameFormat format;
    format.width = width;
    format.height = height < 0 ? -height : height;
    format.bitsPerPixel = bitsPerPixel;
    format.bytesPerPixel = bitsPerPixel / 8;
    format.stride = (format.bytesPerPixel * width + 3) & ~3;
    format.topDown = height < 0;
    SetFrameFormat(format);
    if (!PrepareLayer(format)) {
        Surface().Release();
        return E_FAIL;
    }
    m_burnIn.SetStill(true);
    HdvPackSet& packs = m_burnIn.Packs();
    ReadM2TFrameMeta(M2TFrameMetaOf(header, main, frame, shortPayload, rateType), &packs);
    m_burnIn.ItemTexts().UseDateTime(packs, dateTime);
    Draw(pixels, 0);
    return S_OK;
}

bool CM2TLayerTrans::FirstRecord(M2TFrameMeta* record) const
{
    if (m_haveFirstRecord && record)
        *record = m_firstRecord;
    return m_haveFirstRecord;
}

bool CM2TLayerTrans::FirstDateTime(SYSTEMTIME* dateTime) const
{
    if (m_haveFirstDate && dateTime)
        *dateTime = m_firstDateTime;
    return m_haveFirstDate;
}

void CM2TLayerTrans::GetRecordingTimes(int64_t* start, int64_t* end, int32_t* utcOffsetMinutes,
                                       int32_t* dateSource) const
{
    int64_t first = 0;
    FILETIME ft{};
    if (m_haveFirstDate && SystemTimeToFileTime(&m_firstDateTime, &ft))
        first = int64_t((uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
    const REFERENCE_TIME from = FirstStreamTime(), to = LastStreamTime();
    const int64_t span = from != kNoTime && to > from ? to - from : 0;
    int32_t offset = 0x7FFFFFFF;
    const BYTE zone = m_firstRecord.date[1];
    if (m_dateSource == kM2TEmbeddedDateMode && m_haveFirstRecord && m_firstRecord.date[0] != 0xFF && zone != 0xFF) {
        const int32_t hours = (zone & 0x0F) + ((zone >> 4) & 3) * 10;
        if (hours <= 24) {
            const int32_t minutes = hours * 60;
            offset = minutes > 720 ? minutes - 1440 : minutes;
        }
    }
    if (start)
        *start = first;
    if (end)
        *end = first + span;
    if (utcOffsetMinutes)
        *utcOffsetMinutes = offset;
    if (dateSource)
        *dateSource = m_dateSource;
}
