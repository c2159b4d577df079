#include "mpegps/PSLayerTrans.h"

#include "mpegps/AriDataRecord.h"
#include "mpegps/MetaSample307.h"
#include "win32/Kernel.h"

#include <algorithm>
#include <cstring>

CPSLayerTrans::CPSLayerTrans() : CLayerOverlayTrans("PS layer", CLSID_PSLayerTrans)
{
    // These decoders' only broken stamps are samples one unit long, mended wherever they come.
    SetStampRules(LayerStampRules{-1, false, false, true});
    m_adjustBaseDates = false;
}

CPSLayerTrans::~CPSLayerTrans() = default;

void CPSLayerTrans::SetTextLevels(int32_t textLevel, int32_t outlineLevel, int32_t transparency, bool box)
{
    SetLevels(textLevel, outlineLevel, box);
    SetTextTransparency(transparency);
}

void CPSLayerTrans::SetLogo(const CImage* image, uint16_t position, int32_t size, int32_t transparency)
{
    m_logo.Use(image);
    m_logoX = BYTE(position >> 8);
    m_logoY = BYTE(position & 0xFF);
    m_logoSize = size;
    m_logoTransparency = std::clamp(transparency, 0, 100);
}

bool CPSLayerTrans::PrepareLayer(const LayerFrameFormat& format)
{
    const int W = format.width, H = format.height;
    if (W <= 0 || H <= 0 || format.bytesPerPixel < 3)
        return false;
    const int refWidth = m_referenceWidth > 0 ? m_referenceWidth : W;
    int refHeight = m_referenceHeight > 0 ? m_referenceHeight : H;
    if (refHeight == 1080 && H == 1088)
        refHeight = 1088;
    m_aspect = ScaleOverlayAspect(OverlayAspect{m_aspectX > 0 ? m_aspectX : 1, m_aspectY > 0 ? m_aspectY : 1},
                                  refWidth, refHeight, W, H);
    COverlayItems& items = m_texts.Items();
    if (m_layout.Grid())
        items.DropCustomTexts();
    items.SetDecimalDegrees(m_texts.Settings().decimalDegrees);
    COverlaySurface& surface = Surface();
    const int rotation = m_layout.Grid() ? 0 : m_rotation;
    if (!surface.Create(W, H, format.bitsPerPixel, format.topDown) ||
        !m_layout.Lay(surface, W, H, items, m_aspect, rotation) ||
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
    m_layout.BandRows(items, m_logoShown ? &logo : nullptr, &top, &bottom);
    SetBandRows(top, bottom);
    return true;
}

void CPSLayerTrans::Draw(BYTE* frame, const PsFrameRecord& record, const SYSTEMTIME* date, int64_t counter,
                         int64_t duration, bool still)
{
    PsOverlayFrame f;
    f.record = record.Record();
    f.date = date;
    f.frameType = record.frameType;
    f.counter = m_fields ? counter / 2 : counter;
    f.rateCode = PsRateCode(m_fields ? duration * 2 : duration);
    f.still = still;
    f.pts90k = record.pts90k;
    const std::vector<OverlayText> texts = m_layout.Texts(m_texts.Items(), [&](int item) { return m_texts.Text(item, f); });
    const OverlayTextStyle style = Style(Format().width);
    COverlaySurface& surface = Surface();
    PaintBand(frame, m_logoShown ? &m_logo : nullptr, m_logoAt, m_logoTransparency,
              [&] { COverlayTextPainter(style).Paint(surface.Dc(), surface.Brush(), texts); });
}

HRESULT CPSLayerTrans::DrawVideoFrame(BYTE* frame, REFERENCE_TIME start, REFERENCE_TIME stop, int64_t frameNumber)
{
    const PsFrameRecord* record = nullptr;
    const bool found = m_metaMap && m_metaMap->TakeUpTo(start, &record) && record;
    if (found && !AdmitRange(record->position, record->frameType == 1))
        return S_FALSE;
    SYSTEMTIME date{};
    const bool dated = found && FrameDate(record->pts90k, record->Record(), &date);
    if (!m_firstSeen) {
        m_firstSeen = true;
        if (found) {
            m_firstRecord = *record;
            m_haveFirstRecord = true;
        }
        m_firstDate = date;
        m_haveFirstDate = dated;
    }
    if (!found)
        return S_OK;
    m_position = int64_t(record->block);
    TakeGps(record->Record());
    if (PastDisplayLimit(frameNumber))
        return S_OK;
    // Of two fields only the second is drawn.
    if (m_fields && (frameNumber & 1) == 0)
        return S_OK;
    Draw(frame, *record, dated ? &date : nullptr, frameNumber, stop - start, false);
    return S_OK;
}

HRESULT CPSLayerTrans::DrawStill(BYTE* pixels, int32_t width, int32_t height, int32_t bitsPerPixel,
                                 const BYTE* header, const BYTE* record, const SYSTEMTIME* date)
{
    if (!pixels || !header || width <= 0 || height == 0 || (bitsPerPixel != 24 && bitsPerPixel != 32))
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
    int64_t pts = 0;
    int32_t recordLength = 0;
    std::memcpy(&pts, header + MetaField::StreamPts, sizeof pts);
    std::memcpy(&recordLength, header + MetaField::RecordLength, sizeof recordLength);
    const PsFrameRecord r = MakePsFrameRecord(pts, header, record, record ? recordLength : 0);
    // The player's date is final; in the camera's mode it stands only beside a camera record.
    const bool dated = date && (DatedBySource() || r.hasRecord);
    Draw(pixels, r, dated ? date : nullptr, 0, FrameDuration(), true);
    return S_OK;
}

bool CPSLayerTrans::FirstDate(SYSTEMTIME* date) const
{
    if (m_haveFirstDate && date)
        *date = m_firstDate;
    return m_haveFirstDate;
}

bool CPSLayerTrans::FirstRecord(PsFrameRecord* record) const
{
    if (m_haveFirstRecord && record)
        *record = m_firstRecord;
    return m_haveFirstRecord;
}
