#include "avchd/AVCLayerTrans.h"

#include "core/camera/AvcDateSource.h"
#include "core/videofile/FrameMetaMap.h"
#include "dshow/base/Guids.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

CAVCLayerTrans::CAVCLayerTrans() : CLayerOverlayTrans("AVC layer", CLSID_AVCLayerTrans)
{
    m_items.SetCounterFallbackCode(4);
}

CAVCLayerTrans::~CAVCLayerTrans() = default;

void CAVCLayerTrans::SetTextLevels(int32_t textLevel, int32_t outlineLevel, int32_t transparency, bool box)
{
    SetLevels(textLevel, outlineLevel, box);
    SetTextTransparency(transparency);
}

void CAVCLayerTrans::SetLogo(const CImage* image, uint16_t position, int32_t size, int32_t transparency)
{
    m_logo.Use(image);
    m_logoX = BYTE(position >> 8);
    m_logoY = BYTE(position & 0xFF);
    m_logoSize = size;
    m_logoTransparency = std::clamp(transparency, 0, 100);
}

DWORD CAVCLayerTrans::LoadLogo(const char* path, uint16_t position, int32_t size, int32_t transparency)
{
    const DWORD error = m_logo.Load(path);
    m_logoX = BYTE(position >> 8);
    m_logoY = BYTE(position & 0xFF);
    m_logoSize = size;
    m_logoTransparency = std::clamp(transparency, 0, 100);
    return error;
}

bool CAVCLayerTrans::PrepareLayer(const LayerFrameFormat& format)
{
    const int W = format.width, H = format.height;
    if (W <= 0 || H <= 0)
        return false;
    int refWidth = m_referenceWidth > 0 ? m_referenceWidth : W;
    int refHeight = m_referenceHeight > 0 ? m_referenceHeight : H;
    if (refHeight == 1080 && H == 1088)
        refHeight = 1088;
    m_aspect = ScaleOverlayAspect(OverlayAspect{m_aspectX > 0 ? m_aspectX : 1, m_aspectY > 0 ? m_aspectY : 1},
                                  refWidth, refHeight, W, H);
    if (m_layout.Grid())
        m_items.DropCustomTexts();
    FollowTextSettings();
    COverlaySurface& surface = Surface();
    const int rotation = m_layout.Grid() ? 0 : m_rotation;
    if (!surface.Create(W, H, format.bitsPerPixel, format.topDown) ||
        !m_layout.Lay(surface, W, H, m_items, m_aspect, rotation) ||
        !surface.SelectBrush(COLORREF(m_outlineLevel) * 0x010101u))
        return false;
    RECT logo{0, 0, 0, 0};
    m_logoShown = !m_layout.Grid() && m_logo.Has();
    if (m_logoShown) {
        m_logo.Prepare(H, m_logoSize, m_aspect, rotation);
        m_logoAt = m_layout.Positions().LogoAnchor(m_logoX, m_logoY, m_logo.Width(), m_logo.Height());
        logo = RECT{m_logoAt.x, m_logoAt.y, m_logoAt.x + m_logo.Width(), m_logoAt.y + m_logo.Height()};
    }
    int top = 0, bottom = 0;
    m_layout.BandRows(m_items, m_logoShown ? &logo : nullptr, &top, &bottom);
    SetBandRows(top, bottom);
    return true;
}

void CAVCLayerTrans::Draw(BYTE* frame, const AvcRecordFields& fields, const MetaTagTable& tags,
                          const SYSTEMTIME* date, int64_t counter, int64_t duration, int32_t videoHeight, bool still)
{
    FollowVideoTiming(duration, videoHeight);
    AvcOverlayFrame f;
    f.tags = &tags;
    f.date = date;
    f.pts90k = still ? fields.time : fields.pts90k;
    f.pictureType = fields.pictureType;
    f.counter = counter;
    f.frameDuration = duration;
    f.rateCode = AvcRateCode(duration);
    f.still = still;
    const OverlayTextStyle style = Style(Format().width);
    const std::vector<OverlayText> texts = ItemTexts(f);
    COverlaySurface& surface = Surface();
    PaintBand(frame, m_logoShown ? &m_logo : nullptr, m_logoAt, m_logoTransparency,
              [&] { COverlayTextPainter(style).Paint(surface.Dc(), surface.Brush(), texts); });
}

HRESULT CAVCLayerTrans::DrawVideoFrame(BYTE* frame, REFERENCE_TIME start, REFERENCE_TIME stop, int64_t frameNumber)
{
    const AvcFrameRecord* record = nullptr;
    const bool found = m_metaMap && m_metaMap->Lookup(uint64_t(start), &record) && record;
    AvcRecordFields fields;
    MetaTagTable tags;
    tags.Clear();
    const int32_t mode = m_dates.mode;
    const bool sourceDated = mode == DateSourcePlaylist || mode == DateSourceCreation || mode == DateSourceLastWrite;
    if (found) {
        ReadAvcFrameRecord(*record, &fields, &tags);
        m_largestFrame = std::max(m_largestFrame, fields.frameNumber);
        if (!AdmitRange(fields.position, fields.pictureType == 0))
            return S_FALSE;
    } else if (!sourceDated) {
        return S_OK;
    } else {
        fields.pts90k = 0;
    }
    SYSTEMTIME date{};
    const bool dated = AvcRecordingDate(m_dates, fields.pts90k, tags, &date);
    if (!m_firstSeen) {
        m_firstSeen = true;
        if (found) {
            m_firstRecord = *record;
            m_haveFirstRecord = true;
        }
        m_firstDate = date;
        m_haveFirstDate = dated;
    }
    TakeGps(tags);
    if (PastDisplayLimit(frameNumber))
        return S_OK;
    Draw(frame, fields, tags, dated ? &date : nullptr, frameNumber, stop - start, Format().height, false);
    return S_OK;
}

HRESULT CAVCLayerTrans::DrawStill(BYTE* pixels, int32_t width, int32_t height, int32_t bitsPerPixel,
                                  int32_t videoHeight, int64_t pts90k, int32_t pictureType, const SYSTEMTIME* date,
                                  const MetaTagTable& tags)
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
    m_referenceWidth = format.width;
    m_referenceHeight = format.height;
    if (!PrepareLayer(format)) {
        Surface().Release();
        return E_FAIL;
    }
    AvcFrameRecord record;
    AvcRecordFields fields;
    fields.time = pts90k;
    fields.pts90k = pts90k;
    fields.pictureType = pictureType & 0x0F;
    BuildAvcFrameRecord(fields, tags, &record);
    MetaTagTable recorded;
    ReadAvcFrameRecord(record, &fields, &recorded);
    Draw(pixels, fields, recorded, date, 0, FrameDuration(), videoHeight, true);
    return S_OK;
}

bool CAVCLayerTrans::FirstDate(SYSTEMTIME* date) const
{
    if (m_haveFirstDate && date)
        *date = m_firstDate;
    return m_haveFirstDate;
}

bool CAVCLayerTrans::FirstRecord(AvcFrameRecord* record) const
{
    if (m_haveFirstRecord && record)
        *record = m_firstRecord;
    return m_haveFirstRecord;
}
