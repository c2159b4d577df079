#include "mpegps/PSAlphaTrans.h"

#include "core/base/DateAdjust.h"
#include "core/base/ValueHelpers.h"
#include "core/overlay/OverlayAlphaMask.h"
#include "mpegps/AriDataRecord.h"
#include "mpegps/MetaSample307.h"
#include "mpegps/PsOverlayGrid.h"

#include <algorithm>
#include <cstring>

CPSAlphaTrans::CPSAlphaTrans()
    : CAlphaOverlayTrans("PS Alpha", CLSID_PSAlphaTrans), m_layout(std::make_unique<CPsOverlayGrid>())
{
    m_layout.Positions().referenceRows = true;
}

CPSAlphaTrans::~CPSAlphaTrans() { FreeSurfaces(); }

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
    m_texts.Choice().SetPositions(positions);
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
        SetOverlaySize(m_colour.Width(), m_colour.Height());
    FreeSurfaces();
    return laid;
}

void CPSAlphaTrans::FreeSurfaces()
{
    m_colour.Release();
    m_mask.Release();
}

bool CPSAlphaTrans::Lay(int32_t surfaceWidth)
{
    FreeSurfaces();
    if (m_fullWidth == 0) {
        m_fullWidth = OverlayWidth();
        m_fullHeight = OverlayHeight();
    }
    const int W = m_fullWidth, H = m_fullHeight;
    if (W <= 0 || H <= 0)
        return false;
    m_aspect = ScaleOverlayAspect(m_pixelAspect, m_sourceWidth > 0 ? m_sourceWidth : W,
                                  m_sourceHeight > 0 ? m_sourceHeight : H, W, H);
    if (m_layout.Grid())
        m_texts.Choice().DropCustomTexts();
    m_texts.Choice().SetDecimalDegrees(m_texts.Settings().decimalDegrees);
    const OverlayLayoutItems items = m_texts.Choice().Describe();
    if (!m_colour.Create(std::max(W, surfaceWidth), H, 32, false) || !m_layout.Lay(m_colour, W, H, items, m_aspect, 0)) {
        FreeSurfaces();
        return false;
    }
    m_layout.BandRows(items, nullptr, &m_bandTop, &m_bandBottom);
    if (m_crop) {
        const RECT box = m_layout.CropBox(items);
        const int w = int(box.right - box.left), h = int(box.bottom - box.top);
        const OverlayFontChoice font = m_colour.Font();
        if (w <= 0 || h <= 0 || !m_colour.Create(w, h, 32, false) || !m_colour.SelectFont(font)) {
            FreeSurfaces();
            return false;
        }
        m_layout.Shift(-int(box.left), -int(box.top));
        m_bandTop = 0;
        m_bandBottom = h;
    }
    if (!m_mask.Create(m_colour.Width(), m_colour.Height(), 32, false) || !m_mask.SelectFont(m_colour.Font()) ||
        !m_mask.SelectBrush(COLORREF(m_opacity) * 0x010101u)) {
        FreeSurfaces();
        return false;
    }
    GdiFlush();
    std::memset(m_mask.Bits(), 0, m_mask.ImageBytes());
    std::memset(m_colour.Bits(), m_outlineLevel, m_colour.ImageBytes());
    MergeOverlayMask(m_colour.Bits(), m_mask.Bits(), m_colour.ImageBytes() / 4);
    return true;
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
    if (!m_colour.Exists() || !m_mask.Exists())
        return false;
    int32_t type = 0, recordLength = 0;
    std::memcpy(&type, data + MetaField::PictureType, sizeof type);
    std::memcpy(&recordLength, data + MetaField::RecordLength, sizeof recordLength);
    const BYTE* record = recordLength > 0 && length >= MetaField::Size ? data + MetaField::Header : nullptr;
    SYSTEMTIME date{};
    const bool dated = FrameDate(data, record, &date);

    // Only the band holds items; the rows outside it keep the fill made with the surfaces.
    const size_t stride = m_colour.Stride();
    const size_t offset = stride * size_t(m_colour.Height() - m_bandBottom);
    const size_t bytes = stride * size_t(m_bandBottom - m_bandTop);
    GdiFlush();
    std::memset(m_colour.Bits() + offset, m_outlineLevel, bytes);
    std::memset(m_mask.Bits() + offset, 0, bytes);

    const COverlayItemChoice& choice = m_texts.Choice();
    if (record || dated || choice.OnBit(OverlayBitProgress) || choice.OnBit(OverlayBitFrameType)) {
        PsOverlayFrame f;
        f.record = record;
        f.date = dated ? &date : nullptr;
        f.frameType = type;
        f.counter = frameNumber;
        f.rateCode = PsRateCode(duration);
        OverlayTextStyle style;
        style.textLevel = m_textLevel;
        style.outlineLevel = m_outlineLevel;
        style.boxed = m_box;
        style.outline = m_layout.Outline();
        style.margin = m_layout.Margin();
        style.frameWidth = m_colour.Width();
        COverlayTextPainter(style).PaintWithMask(m_colour.Dc(), m_mask.Dc(), m_mask.Brush(), m_opacity,
                                                 m_texts.Texts(m_layout, f));
        GdiFlush();
    }
    MergeOverlayMask(m_colour.Bits() + offset, m_mask.Bits() + offset, bytes / 4);
    std::memcpy(frame, m_colour.Bits(), std::min(m_colour.ImageBytes(), ImageBytes()));
    return true;
}
