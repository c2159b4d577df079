#include "mpegps/PSAlphaTrans.h"

#include "core/base/DateAdjust.h"
#include "core/base/ValueHelpers.h"
#include "mpegps/AriDataRecord.h"
#include "mpegps/MetaSample307.h"
#include "mpegps/PsOverlayGrid.h"

#include <algorithm>
#include <cstring>

CPSAlphaTrans::CPSAlphaTrans()
    : CAlphaOverlayTrans("PS Alpha", CLSID_PSAlphaTrans), m_layout(std::make_unique<CPsOverlayGrid>())
{
    m_layout.Positions().referenceRows = true;
    // Latitude and longitude end where the gain column begins.
    for (int bit : {OverlayBitLatitude, OverlayBitLongitude}) {
        const int item = OverlayItemOfBit(bit);
        OverlayGridCell cell = kOverlayItemTable[size_t(item)].cell;
        cell.reach = GridC3;
        m_layout.SetCell(item, cell);
    }
}

CPSAlphaTrans::~CPSAlphaTrans() = default;

void CPSAlphaTrans::SetTextLevels(int32_t textLevel, int32_t outlineLevel, int32_t transparency, bool box)
{
    m_textLevel = std::clamp(textLevel, 0, 235);
    m_outlineLevel = std::clamp(outlineLevel, 0, 235);
    m_opacity = (25500 - 255 * std::clamp(transparency, 0, 100)) / 100;
    m_box = box;
}

void CPSAlphaTrans::SetTextLayout(int32_t layout, const BYTE* positions, bool fourThree)
{
    m_layout.SetMode(layout);
    m_layout.SetFourThree(fourThree);
    m_texts.Items().SetPositions(positions);
}

void CPSAlphaTrans::SetPixelAspect(int32_t x, int32_t y)
{
    m_pixelAspect = OverlayAspect{x > 0 ? x : 1, y > 0 ? y : 1};
}

void CPSAlphaTrans::SetSourceSize(int32_t width, int32_t height)
{
    m_sourceWidth = width;
    m_sourceHeight = height;
}

void CPSAlphaTrans::SetDateSource(int32_t mode, int64_t base, bool useBase, const JpegExifValues* thm)
{
    PsTextSettings& s = m_texts.Settings();
    s.dateSource = mode;
    s.dateSourceValid = true;
    if (mode == PsDateThm && thm)
        s.thm = *thm;
    m_texts.baseGiven = useBase;
    m_base = base;
}

void CPSAlphaTrans::SetTimeOffset(bool enable, const int32_t amounts[6])
{
    std::copy(amounts, amounts + 6, m_adjustment);
    m_adjust = enable && std::any_of(amounts, amounts + 6, [](int32_t v) { return v != 0; });
}

bool CPSAlphaTrans::MeasureOutputSize()
{
    m_crop = true;
    const bool laid = Lay(OverlayWidth());
    if (laid)
        SetOverlaySize(m_canvas.Width(), m_canvas.Height());
    m_canvas.Release();
    return laid;
}

bool CPSAlphaTrans::Lay(int32_t surfaceWidth)
{
    if (m_fullWidth == 0) {
        m_fullWidth = OverlayWidth();
        m_fullHeight = OverlayHeight();
    }
    const int W = m_fullWidth, H = m_fullHeight;
    m_aspect = ScaleOverlayAspect(m_pixelAspect, m_sourceWidth > 0 ? m_sourceWidth : W,
                                  m_sourceHeight > 0 ? m_sourceHeight : H, W, H);
    COverlayItems& items = m_texts.Items();
    if (m_layout.Grid())
        items.DropCustomTexts();
    items.SetDecimalDegrees(m_texts.Settings().decimalDegrees);
    return m_canvas.Lay(m_layout, items, W, H, surfaceWidth, m_aspect, m_crop, m_outlineLevel, m_opacity);
}

bool CPSAlphaTrans::PrepareSurfaces(int32_t width, int32_t) { return Lay(width); }

bool CPSAlphaTrans::ReadFacts(const BYTE* data, int32_t length, SampleFacts* facts)
{
    if (length < MetaField::Header)
        return false;
    int64_t position = 0;
    int32_t block = 0, type = 0;
    std::memcpy(&position, data + MetaField::Position, sizeof position);
    std::memcpy(&block, data + MetaField::Block, sizeof block);
    std::memcpy(&type, data + MetaField::PictureType, sizeof type);
    facts->position = position;
    facts->keyPicture = type == 1;
    facts->progress = block;
    return true;
}

bool CPSAlphaTrans::FrameDate(const BYTE* header, const BYTE* record, SYSTEMTIME* date) const
{
    const int32_t mode = m_texts.Settings().dateSource;
    bool dated = false;
    if (m_texts.baseGiven || mode == PsDateMoi || mode == PsDateThm || mode == PsDateCreation ||
        mode == PsDateLastWrite) {
        int64_t pts = 0;
        std::memcpy(&pts, header + MetaField::StreamPts, sizeof pts);
        const uint64_t at = uint64_t(m_base) + uint64_t(pts) * 1000 / 9;
        const FILETIME ft{DWORD(at & 0xFFFFFFFF), DWORD(at >> 32)};
        SYSTEMTIME t{};
        dated = FileTimeToSystemTime(&ft, &t) != FALSE;
        if (dated && !m_texts.baseGiven && (mode == PsDateCreation || mode == PsDateLastWrite))
            SystemTimeToLocal(t, *date);
        else
            *date = t;
    } else if (record) {
        AriRecord::DateTime(record, date);
        dated = true;
    }
    if (dated && m_adjust)
        AdjustSystemTime(*date, m_adjustment[0], m_adjustment[1], m_adjustment[2], m_adjustment[3], m_adjustment[4],
                         m_adjustment[5]);
    return dated;
}

bool CPSAlphaTrans::DrawOverlay(const BYTE* data, int32_t length, int64_t frameNumber, REFERENCE_TIME duration,
                                BYTE* frame)
{
    if (!m_canvas.Exists())
        return false;
    int32_t type = 0, recordLength = 0;
    std::memcpy(&type, data + MetaField::PictureType, sizeof type);
    std::memcpy(&recordLength, data + MetaField::RecordLength, sizeof recordLength);
    const BYTE* record = recordLength > 0 && length >= MetaField::Size ? data + MetaField::Header : nullptr;
    SYSTEMTIME date{};
    const bool dated = FrameDate(data, record, &date);

    std::vector<OverlayText> texts;
    const COverlayItems& items = m_texts.Items();
    const bool counted = items.On(OverlayItemOfBit(OverlayBitCounter)) || items.On(OverlayItemOfBit(OverlayBitPictureType));
    if (record || dated || counted) {
        PsOverlayFrame f;
        f.record = record;
        f.date = dated ? &date : nullptr;
        f.frameType = type;
        f.counter = frameNumber;
        f.rateCode = PsRateCode(duration);
        texts = m_layout.Texts(items, [&](int item) { return m_texts.Text(item, f); });
    }
    OverlayTextStyle style;
    style.textLevel = m_textLevel;
    style.outlineLevel = m_outlineLevel;
    style.boxed = m_box;
    style.outline = m_layout.Outline();
    style.margin = m_layout.Margin();
    style.frameWidth = m_canvas.Width();
    m_canvas.Draw(style, m_opacity, texts, frame, ImageBytes());
    return true;
}
