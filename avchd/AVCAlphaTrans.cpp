#include "avchd/AVCAlphaTrans.h"

#include "core/overlay/OverlayAlphaMask.h"

#include <algorithm>
#include <cstring>

CAVCAlphaTrans::CAVCAlphaTrans() : CAlphaOverlayTrans("AVC Alpha", CLSID_AVCAlphaTrans) { m_tags.Clear(); }

CAVCAlphaTrans::~CAVCAlphaTrans() { FreeSurfaces(); }

void CAVCAlphaTrans::SetFrameSize(int32_t width, int32_t height)
{
    m_frameWidth = width;
    m_frameHeight = height;
    SetOverlaySize(width, height);
}

void CAVCAlphaTrans::SetSampleAspect(int32_t x, int32_t y)
{
    m_sampleAspect = OverlayAspect{x > 0 ? x : 1, y > 0 ? y : 1};
}

void CAVCAlphaTrans::SetTextLevels(int32_t textLevel, int32_t outlineLevel, int32_t transparency, bool box)
{
    SetLevels(textLevel, outlineLevel, box);
    m_opacity = (25500 - 255 * std::clamp(transparency, 0, 100)) / 100;
}

void CAVCAlphaTrans::SetOutputSize(int32_t width, int32_t height)
{
    m_outputWidth = width;
    m_outputHeight = height;
}

bool CAVCAlphaTrans::InitLayout()
{
    m_crop = true;
    const bool laid = Lay(m_frameWidth);
    if (laid)
        SetOverlaySize(m_colour.Width(), m_colour.Height());
    FreeSurfaces();
    return laid;
}

void CAVCAlphaTrans::FreeSurfaces()
{
    m_colour.Release();
    m_mask.Release();
}

bool CAVCAlphaTrans::Lay(int32_t surfaceWidth)
{
    FreeSurfaces();
    const int W = m_frameWidth, H = m_frameHeight;
    if (W <= 0 || H <= 0)
        return false;
    m_aspect = ScaleOverlayAspect(m_sampleAspect, m_outputWidth > 0 ? m_outputWidth : W,
                                  m_outputHeight > 0 ? m_outputHeight : H, W, H);
    if (m_layout.Grid())
        m_items.DropCustomTexts();
    FollowTextSettings();
    if (!m_colour.Create(std::max(W, surfaceWidth), H, 32, false) ||
        !m_layout.Lay(m_colour, W, H, m_items, m_aspect, 0)) {
        FreeSurfaces();
        return false;
    }
    m_layout.BandRows(m_items, nullptr, &m_bandTop, &m_bandBottom);
    if (m_crop) {
        const RECT box = m_layout.CropBox(m_items);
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

bool CAVCAlphaTrans::PrepareSurfaces(int32_t width, int32_t) { return Lay(width); }

bool CAVCAlphaTrans::ReadFacts(const BYTE* data, int32_t length, SampleFacts* facts)
{
    if (length < kAvcMetaHeaderBytes)
        return false;
    AvcMetaSample head;
    std::memcpy(&head, data, size_t(kAvcMetaHeaderBytes));
    facts->position = head.position;
    facts->keyPicture = head.pictureType == 0;
    facts->progress = head.chunkNumber;
    return true;
}

bool CAVCAlphaTrans::DrawOverlay(const BYTE* data, int32_t length, int64_t frameNumber, REFERENCE_TIME duration,
                                 BYTE* frame)
{
    if (!m_colour.Exists() || !m_mask.Exists())
        return false;
    AvcMetaSample head;
    std::memcpy(&head, data, size_t(kAvcMetaHeaderBytes));
    ReadAvcSampleTags(data, length, &m_tags);
    SYSTEMTIME date{};
    const bool dated = AvcRecordingDate(m_dates, head.rawPts, m_tags, &date);

    FollowVideoTiming(duration, m_videoHeight);

    // Only the band holds items; the rows outside it keep the fill made with the surfaces.
    const size_t stride = m_colour.Stride();
    const size_t offset = stride * size_t(m_colour.Height() - m_bandBottom);
    const size_t bytes = stride * size_t(m_bandBottom - m_bandTop);
    GdiFlush();
    std::memset(m_colour.Bits() + offset, m_outlineLevel, bytes);
    std::memset(m_mask.Bits() + offset, 0, bytes);

    AvcOverlayFrame f;
    f.tags = &m_tags;
    f.date = dated ? &date : nullptr;
    f.pts90k = head.rawPts;
    f.pictureType = head.pictureType;
    f.counter = frameNumber;
    f.frameDuration = duration;
    f.rateCode = AvcRateCode(duration);
    COverlayTextPainter(Style(m_colour.Width())).PaintWithMask(m_colour.Dc(), m_mask.Dc(), m_mask.Brush(), m_opacity,
                                             ItemTexts(f));
    GdiFlush();
    MergeOverlayMask(m_colour.Bits() + offset, m_mask.Bits() + offset, bytes / 4);
    std::memcpy(frame, m_colour.Bits(), std::min(m_colour.ImageBytes(), ImageBytes()));
    return true;
}
