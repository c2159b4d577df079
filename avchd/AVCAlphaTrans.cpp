/*
 * Turns each metadata sample into a picture of text items drawn on a laid-out canvas. The setters
 * store the frame size, aspect and levels that Lay reads, so they have to come before it.
 * InitLayout lays out once to find the cropped box and makes it the output size. PrepareSurfaces
 * lays out again for the real surface width, and DrawOverlay draws each sample's values on that
 * canvas.
 */
#include "avchd/AVCAlphaTrans.h"

#include <algorithm>
#include <cstring>

CAVCAlphaTrans::CAVCAlphaTrans() : CAlphaOverlayTrans("AVC Alpha", CLSID_AVCAlphaTrans) { m_tags.Clear(); }

CAVCAlphaTrans::~CAVCAlphaTrans() = default;

// Sets the output back to the whole frame, so a call after InitLayout loses the cropped size.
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
    // Percent to alpha, rounded down: 0 gives 255, 50 gives 12750 / 100 = 127, 100 gives 0.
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
        SetOverlaySize(m_canvas.Width(), m_canvas.Height());
    // This canvas only served to measure; m_crop stays set, so the next Lay crops too.
    m_canvas.Release();
    return laid;
}

bool CAVCAlphaTrans::Lay(int32_t surfaceWidth)
{
    // Released first, so that after a failure DrawOverlay finds no canvas and returns false.
    m_canvas.Release();
    const int W = m_frameWidth, H = m_frameHeight;
    if (W <= 0 || H <= 0)
        return false;
    // An output size left at 0 falls back to the frame's.
    m_aspect = ScaleOverlayAspect(m_sampleAspect, m_outputWidth > 0 ? m_outputWidth : W,
                                  m_outputHeight > 0 ? m_outputHeight : H, W, H);
    if (m_layout.Grid())
        m_items.DropCustomTexts();
    FollowTextSettings();
    return m_canvas.Lay(m_layout, m_items, W, H, surfaceWidth, m_aspect, m_crop, m_outlineLevel, m_opacity);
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
    if (!m_canvas.Exists())
        return false;
    AvcMetaSample head;
    std::memcpy(&head, data, size_t(kAvcMetaHeaderBytes));
    ReadAvcSampleTags(data, length, &m_tags);
    SYSTEMTIME date{};
    const bool dated = AvcRecordingDate(m_dates, head.rawPts, m_tags, &date);

    FollowVideoTiming(duration, m_videoHeight);

    AvcOverlayFrame f;
    f.tags = &m_tags;
    // Null stands for no date. f points at a local and at m_tags, so it is good only within this
    // call.
    f.date = dated ? &date : nullptr;
    f.pts90k = head.rawPts;
    f.pictureType = head.pictureType;
    f.counter = frameNumber;
    f.frameDuration = duration;
    f.rateCode = AvcRateCode(duration);
    m_canvas.Draw(Style(m_canvas.Width()), m_opacity, ItemTexts(f), frame, ImageBytes());
    return true;
}
