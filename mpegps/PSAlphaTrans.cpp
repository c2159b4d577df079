/*
 * Draws the texts of a camera record over a picture, using metadata samples made of a 60-byte
 * header and an optional record. The setters store levels, aspect and source size, which Lay
 * combines with the layout and the chosen items to build the canvas. ReadFacts takes position and
 * picture type from a sample, and DrawOverlay turns the sample into texts and draws them on that
 * canvas. Lay must therefore have succeeded before anything can be drawn.
 */
#include "mpegps/PSAlphaTrans.h"

#include "mpegps/AriDataRecord.h"
#include "mpegps/MetaSample307.h"

#include <algorithm>
#include <cstring>

CPSAlphaTrans::CPSAlphaTrans() : CAlphaOverlayTrans("PS Alpha", CLSID_PSAlphaTrans) {}

CPSAlphaTrans::~CPSAlphaTrans() = default;

void CPSAlphaTrans::SetTextLevels(int32_t textLevel, int32_t outlineLevel, int32_t transparency, bool box)
{
    SetLevels(textLevel, outlineLevel, box);
    // Transparency in percent becomes an opacity of 0 to 255, rounded down: 0 gives 255, 50 gives
    // 127 and 100 gives 0.
    m_opacity = (25500 - 255 * std::clamp(transparency, 0, 100)) / 100;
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

// Lays the canvas once just to learn its cropped size, then releases it. The crop flag stays set,
// so later layouts are cropped as well.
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
    // The full size is kept from the first call, because MeasureOutputSize afterwards sets the
    // overlay size to the cropped canvas.
    if (m_fullWidth == 0) {
        m_fullWidth = OverlayWidth();
        m_fullHeight = OverlayHeight();
    }
    const int W = m_fullWidth, H = m_fullHeight;
    // An unset source size falls back to the full overlay size.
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

bool CPSAlphaTrans::DrawOverlay(const BYTE* data, int32_t length, int64_t frameNumber, REFERENCE_TIME duration,
                                BYTE* frame)
{
    if (!m_canvas.Exists())
        return false;
    int32_t type = 0, recordLength = 0;
    std::memcpy(&type, data + MetaField::PictureType, sizeof type);
    std::memcpy(&recordLength, data + MetaField::RecordLength, sizeof recordLength);
    // The record is used only if the header announces one and the sample has all 307 bytes;
    // otherwise the texts are made without it.
    const BYTE* record = recordLength > 0 && length >= MetaField::Size ? data + MetaField::Header : nullptr;
    int64_t pts = 0;
    std::memcpy(&pts, data + MetaField::StreamPts, sizeof pts);
    SYSTEMTIME date{};
    const bool dated = FrameDate(pts, record, &date);

    std::vector<OverlayText> texts;
    const COverlayItems& items = m_texts.Items();
    const bool counted = items.On(OverlayItemOfBit(OverlayBitCounter)) || items.On(OverlayItemOfBit(OverlayBitPictureType));
    // The counter and the picture type need neither record nor date, so they are enough to ask for
    // texts.
    if (record || dated || counted) {
        PsOverlayFrame f;
        f.record = record;
        // Points to a local variable, so the frame description is valid only during this call.
        f.date = dated ? &date : nullptr;
        f.frameType = type;
        f.counter = frameNumber;
        f.rateCode = PsRateCode(duration);
        texts = m_layout.Texts(items, [&](int item) { return m_texts.Text(item, f); });
    }
    m_canvas.Draw(Style(m_canvas.Width()), m_opacity, texts, frame, ImageBytes());
    return true;
}
