/*
 * Turns each metadata sample into overlay text drawn on a transparent frame. The setters store
 * values or pass them to the item, layout and canvas objects; positions are worked out only when
 * Lay runs, from MeasureOutputSize or PrepareSurfaces. DrawOverlay then dates the sample through
 * FrameDate and hands the item texts to the canvas. Settings that shape the layout must therefore
 * be in place before Lay runs.
 */
#include "mp4/MP4AlphaTrans.h"

#include "core/base/DateAdjust.h"
#include "core/base/ValueHelpers.h"
#include "core/export/ExportTexts.h"
#include "core/text/TimeCode.h"

#include <algorithm>
#include <cstring>

CMP4AlphaTrans::CMP4AlphaTrans() : CAlphaOverlayTrans("MP4 Alpha", CLSID_MP4AlphaTrans) {}

CMP4AlphaTrans::~CMP4AlphaTrans() { m_canvas.Release(); }

void CMP4AlphaTrans::SetTextLevels(int32_t textLevel, int32_t outlineLevel, int32_t transparency, bool box)
{
    m_textLevel = std::clamp(textLevel, 0, 235);
    m_outlineLevel = std::clamp(outlineLevel, 0, 235);
    m_box = box;
    // Integer percent to alpha, truncated: transparency 0 gives 255, 50 gives 127 and 100 gives 0.
    m_opacity = (25500 - 255 * std::clamp(transparency, 0, 100)) / 100;
}

void CMP4AlphaTrans::SetTextLayout(int32_t layout, const BYTE* positions, bool fourThree)
{
    m_layout.SetMode(layout);
    m_layout.SetFourThree(fourThree);
    m_items.SetPositions(positions);
}

void CMP4AlphaTrans::SetFrameSize(int32_t width, int32_t height)
{
    m_frameWidth = width;
    m_frameHeight = height;
    SetOverlaySize(width, height);
}

void CMP4AlphaTrans::SetSampleAspect(int32_t x, int32_t y)
{
    // Zero or negative terms become 1, so the aspect has no zero term.
    m_sampleAspect = OverlayAspect{x > 0 ? x : 1, y > 0 ? y : 1};
}

void CMP4AlphaTrans::SetSourceSize(int32_t width, int32_t height)
{
    m_sourceWidth = width;
    m_sourceHeight = height;
}

void CMP4AlphaTrans::SetDecimalDegrees(bool on)
{
    m_items.Settings().decimalDegrees = on;
    m_items.SetDecimalDegrees(on);
}

void CMP4AlphaTrans::SetDateSource(int32_t mode, int64_t base, bool useBase, bool rateKnown, double rate,
                                   bool exposurePresent, const Mp4ExposureValues& exposure)
{
    m_dateMode = mode;
    m_base = base;
    m_useBase = useBase;
    m_rateKnown = rateKnown;
    m_rate = rate;
    Mp4TextSettings& s = m_items.Settings();
    s.dateSource = mode;
    s.exposurePresent = exposurePresent;
    if (exposurePresent)
        s.exposure = exposure;
}

void CMP4AlphaTrans::SetTimeOffset(bool enable, const int32_t offsets[6])
{
    std::copy(offsets, offsets + 6, m_adjustment);
    // Six zero offsets count as no offset, so FrameDate skips the adjustment even when it is
    // enabled.
    m_adjust = enable && std::any_of(offsets, offsets + 6, [](int32_t v) { return v != 0; });
}

bool CMP4AlphaTrans::FrameDate(int64_t t, SYSTEMTIME* date) const
{
    // Movie time is stretched to recorded time, plus 100 units (10 microseconds) before
    // truncation: t = 10000000 at rate 2.0 gives 20000100.
    if (m_rateKnown)
        t = int64_t(double(t) * m_rate + 100.0);
    // A fixed base dates the frame whatever the mode and returns early, so neither the local-time
    // conversion nor the time offset applies to it.
    if (m_useBase) {
        *date = Mp4SystemTimeOf(m_base + t);
        return true;
    }
    switch (m_dateMode) {
    case 3:
    case 6: *date = Mp4SystemTimeOf(m_base + t); break;
    case 7:
    // Modes 7 and 8 are converted to local time, while 3 and 6 use the base as it stands.
    case 8: SystemTimeToLocal(Mp4SystemTimeOf(m_base + t), *date); break;
    default: return false;
    }
    if (m_adjust)
        AdjustSystemTime(*date, m_adjustment[0], m_adjustment[1], m_adjustment[2], m_adjustment[3], m_adjustment[4],
                         m_adjustment[5]);
    return true;
}

bool CMP4AlphaTrans::Lay(int32_t surfaceWidth)
{
    const int W = m_frameWidth, H = m_frameHeight;
    // An unset source size falls back to the frame's own size.
    m_aspect = ScaleOverlayAspect(m_sampleAspect, m_sourceWidth > 0 ? m_sourceWidth : W,
                                  m_sourceHeight > 0 ? m_sourceHeight : H, W, H);
    if (m_layout.Grid())
        m_items.DropCustomTexts();
    return m_canvas.Lay(m_layout, m_items, W, H, surfaceWidth, m_aspect, m_crop, m_outlineLevel, m_opacity);
}

bool CMP4AlphaTrans::MeasureOutputSize()
{
    // The crop flag stays set, so the later Lay from PrepareSurfaces crops to the same box. This
    // trial canvas serves only to learn the size and is released again.
    m_crop = true;
    const bool laid = Lay(m_frameWidth);
    if (laid)
        SetOverlaySize(m_canvas.Width(), m_canvas.Height());
    m_canvas.Release();
    return laid;
}

bool CMP4AlphaTrans::PrepareSurfaces(int32_t width, int32_t) { return Lay(width); }

bool CMP4AlphaTrans::ReadFacts(const BYTE* data, int32_t length, SampleFacts* facts)
{
    // The length is checked first because the copy below reads a whole sample structure.
    if (length < kMp4MetaSampleBytes)
        return false;
    Mp4MetaSample sample;
    std::memcpy(&sample, data, sizeof sample);
    facts->position = -1;
    facts->keyPicture = sample.pictureType == Mp4PictureI;
    facts->progress = sample.frameNumber;
    return true;
}

bool CMP4AlphaTrans::DrawOverlay(const BYTE* data, int32_t, int64_t frameNumber, REFERENCE_TIME duration, BYTE* frame)
{
    if (!m_canvas.Exists())
        return false;
    Mp4MetaSample sample;
    std::memcpy(&sample, data, sizeof sample);
    SYSTEMTIME date{};
    const bool dated = FrameDate(sample.time, &date);
    Mp4OverlayFrame f;
    f.sample = &sample;
    // The frame record points at locals of this call, so it must not be kept beyond it. A null
    // date means the frame has none.
    f.date = dated ? &date : nullptr;
    f.counter = frameNumber;
    f.frameDuration = duration;
    // An unnamed rate counts as 29.97.
    f.rateCode = FrameRateTypeOfDuration(duration, FrameRate2997Drop);
    m_items.Settings().frameDuration = duration;

    OverlayTextStyle style;
    style.textLevel = m_textLevel;
    style.outlineLevel = m_outlineLevel;
    style.boxed = m_box;
    style.outline = m_layout.Outline();
    style.margin = m_layout.Margin();
    // The canvas width is used, not m_frameWidth, because cropping can make the canvas narrower
    // than the frame.
    style.frameWidth = m_canvas.Width();
    m_canvas.Draw(style, m_opacity, m_layout.Texts(m_items, [&](int item) { return m_items.Text(item, f); }), frame,
                  ImageBytes());
    return true;
}
