/*
 * Draws the burn-in texts onto decoded pictures, either a running video or one still. For video,
 * the picture's start time looks up its record in m_metaMap; for a still, the record is built from
 * the header and camera record passed in. Both ways end in Draw, which turns record, date and
 * counter into texts and paints them where PrepareLayer laid them out, so the layout has to come
 * first.
 */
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

void CPSLayerTrans::SetTextFormats(const LayerTextFormats& f)
{
    PsTextSettings& s = TextSettings();
    s.dateOrder = f.dateFormat;
    s.twelveHour = f.twelveHour;
    // The time code's notation is kept with the overlay's texts, the panel's texts have none.
    Texts().dropNotation = f.dropNotation;
    s.decimalDegrees = f.decimalDegrees;
    s.imperialUnits = f.imperialUnits;
}

bool CPSLayerTrans::PrepareLayer(const LayerFrameFormat& format)
{
    if (format.width <= 0 || format.height <= 0 || format.bytesPerPixel < 3)
        return false;
    COverlayItems& items = m_texts.Items();
    // Copied at each layout, so that the notation chosen in SetTextFormats reaches the items
    // before they are laid out.
    items.SetDecimalDegrees(m_texts.Settings().decimalDegrees);
    return LayItems(format, m_layout, items, ScaledAspect(format, m_referenceWidth, m_referenceHeight, true),
                    m_outlineLevel);
}

void CPSLayerTrans::Draw(BYTE* frame, const PsFrameRecord& record, const SYSTEMTIME* date, int64_t counter,
                         int64_t duration, bool still)
{
    // Holds plain pointers to the caller's record and date, so it must not outlive this call.
    PsOverlayFrame f;
    f.record = record.Record();
    f.date = date;
    f.frameType = record.frameType;
    // Two fields make one picture, so the number is halved and the duration doubled: fields 6 and
    // 7 both count as 3, and a field of 200,000 units (20 ms) gives the rate code for 400,000, or
    // 25 pictures a second.
    f.counter = m_fields ? counter / 2 : counter;
    f.rateCode = PsRateCode(m_fields ? duration * 2 : duration);
    f.still = still;
    f.pts90k = record.pts90k;
    const std::vector<OverlayText> texts = m_layout.Texts(m_texts.Items(), [&](int item) { return m_texts.Text(item, f); });
    PaintTexts(frame, Style(Format().width), texts);
}

HRESULT CPSLayerTrans::DrawVideoFrame(BYTE* frame, REFERENCE_TIME start, REFERENCE_TIME stop, int64_t frameNumber)
{
    const PsFrameRecord* record = nullptr;
    // Without a map or a matching record the picture passes through undrawn, with S_OK; S_FALSE is
    // kept for pictures outside the admitted range.
    const bool found = m_metaMap && m_metaMap->TakeUpTo(start, &record) && record;
    if (found && !AdmitRange(record->position, record->frameType == 1))
        return S_FALSE;
    SYSTEMTIME date{};
    const bool dated = found && FrameDate(record->pts90k, record->Record(), &date);
    m_first.Take(found ? record : nullptr, dated ? &date : nullptr);
    if (!found)
        return S_OK;
    // Position and GPS are taken before the tests below, so they keep up on pictures that get no
    // drawing.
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
    LayerFrameFormat format;
    if (!header || !StillFormat(pixels, width, height, bitsPerPixel, &format))
        return E_INVALIDARG;
    // PrepareLayer scales the aspect from the reference size, so it is set before the layout; a
    // still is its own reference.
    m_referenceWidth = format.width;
    m_referenceHeight = format.height;
    if (!PrepareStill(format))
        return E_FAIL;
    int64_t pts = 0;
    int32_t recordLength = 0;
    // Copied bytewise because the header is a plain byte pointer with no promised alignment.
    std::memcpy(&pts, header + MetaField::StreamPts, sizeof pts);
    std::memcpy(&recordLength, header + MetaField::RecordLength, sizeof recordLength);
    // The header's length counts only with a record; for a null one it is forced to 0.
    const PsFrameRecord r = MakePsFrameRecord(pts, header, record, record ? recordLength : 0);
    // The player's date is final; in the camera's mode it stands only beside a camera record.
    const bool dated = date && (DatedBySource() || r.hasRecord);
    Draw(pixels, r, dated ? date : nullptr, 0, FrameDuration(), true);
    return S_OK;
}
