#include "hdv/M2TAlphaTrans.h"

#include <algorithm>
#include <cstring>
#include <numeric>

CM2TAlphaTrans::CM2TAlphaTrans() : CAlphaOverlayTrans("M2T Alpha", CLSID_M2TAlphaTrans)
{
    SetDisplayItems(0xFFFFFFFF, false);
    m_texts.SetDateSource(2, true, 0);
}

CM2TAlphaTrans::~CM2TAlphaTrans() { m_canvas.Release(); }

void CM2TAlphaTrans::Set720(bool on, int32_t chunkSize)
{
    m_720 = on;
    m_chunkSize = chunkSize;
}

void CM2TAlphaTrans::SetClipEnd(int64_t lastGopPosition, int64_t lastFramePts)
{
    m_lastGopPosition = lastGopPosition;
    m_lastFramePts = lastFramePts;
}

void CM2TAlphaTrans::SetFrameSize(int32_t width, int32_t height)
{
    m_frameWidth = width;
    m_frameHeight = height;
    SetOverlaySize(width, height);
}

void CM2TAlphaTrans::SetTextLevels(int32_t textLevel, int32_t backgroundLevel, int32_t transparency, bool box)
{
    m_textLevel = std::clamp(textLevel, 0, 235);
    m_backgroundLevel = std::clamp(backgroundLevel, 0, 235);
    m_opacity = (25500 - 255 * std::clamp(transparency, 0, 100)) / 100;
    m_box = box;
}

void CM2TAlphaTrans::SetLayout(int32_t mode, const BYTE* positions, bool fourThree)
{
    m_layout.SetMode(mode);
    m_layout.SetFourThree(fourThree);
    m_items.SetPositions(positions);
}

void CM2TAlphaTrans::SetDisplayItems(uint32_t mask, bool progressAsFrames)
{
    // The GPS bits belong to other media.
    m_items.SetDisplayItems(mask & 0x7FFF, progressAsFrames);
    m_texts.SetFrameNumberProgress(progressAsFrames);
}

void CM2TAlphaTrans::SetCustomText(const char* clipPath, bool enabled, uint32_t position, const char* text)
{
    m_items.SetCustomText(clipPath, enabled, uint16_t(position), text);
}

void CM2TAlphaTrans::SetDisplayAspect(int32_t x, int32_t y)
{
    m_displayX = std::max(x, 0);
    m_displayY = std::max(y, 0);
}

void CM2TAlphaTrans::SetNativeSize(int32_t width, int32_t height)
{
    m_nativeWidth = width;
    m_nativeHeight = height;
    m_layout.SetNativeSize(width, height);
}

void CM2TAlphaTrans::SetDateTimeFormat(int32_t dateFormat, int32_t centuryPivot, bool twelveHour)
{
    m_texts.SetDateTimeFormat(dateFormat, centuryPivot, twelveHour);
}

void CM2TAlphaTrans::SetDateSource(int32_t mode, bool userTimeStamp, int64_t base)
{
    m_texts.SetDateSource(mode, true, base);
    m_texts.SetUserTimeStamp(userTimeStamp, base);
}

void CM2TAlphaTrans::SetAdjustment(bool enable, const int32_t offsets[6])
{
    m_texts.SetAdjustment(enable, offsets[0], offsets[1], offsets[2], offsets[3], offsets[4], offsets[5]);
}

void CM2TAlphaTrans::SetStop(int64_t startPosition, int32_t startFrame, int64_t stopPosition, int32_t stopFrame)
{
    if (stopPosition >= 0 && startPosition == stopPosition)
        SetRangeEnd(stopPosition, int64_t(stopFrame) - startFrame, true);
    else
        SetRangeEnd(stopPosition, stopFrame, false);
}

bool CM2TAlphaTrans::PrepareTextBlock()
{
    m_crop = true;
    const bool laid = Lay(m_frameWidth);
    if (laid)
        SetOverlaySize(m_canvas.Width(), m_canvas.Height());
    m_canvas.Release();
    return laid;
}

bool CM2TAlphaTrans::Lay(int32_t surfaceWidth)
{
    const int W = m_frameWidth, H = m_frameHeight;
    // The fixed block has no room for the custom text and custom formats.
    if (m_layout.Grid())
        m_items.DropCustomTexts();
    if (m_displayX > 0 && m_displayY > 0 && W > 0 && H > 0) {
        // The native frame fills the display: its pixels are (x / width) : (y / height).
        const int64_t w = m_nativeWidth > 0 ? m_nativeWidth : W, h = m_nativeHeight > 0 ? m_nativeHeight : H;
        const int64_t ax = m_displayX * h, ay = m_displayY * w, g = std::gcd(ax, ay);
        m_layout.SetPixelAspect(ax / g, ay / g);
    }
    return m_canvas.Lay(m_layout, m_items, W, H, surfaceWidth, m_layout.AspectFor(W, H), m_crop, m_backgroundLevel,
                        m_opacity);
}

HRESULT CM2TAlphaTrans::EndOfStream()
{
    m_streamEnded = true;
    return CAlphaOverlayTrans::EndOfStream();
}

bool CM2TAlphaTrans::PrepareSurfaces(int32_t width, int32_t) { return Lay(width); }

bool CM2TAlphaTrans::ReadFacts(const BYTE* data, int32_t length, SampleFacts* facts)
{
    if (length < kM2TMetaHeaderBytes)
        return false;
    const M2TMetaHeader h = ReadM2TMetaHeader(data, length);
    facts->position = h.position;
    facts->keyPicture = h.pictureType == 1;
    if (m_720) {
        // The 720p reader types its samples in threes that end with the reference picture, so the
        // sample it calls I lies two frames after it; a GOP's own I picture is its first sample.
        facts->keyPicture = h.position != m_lastPosition;
        m_lastPosition = h.position;
    }
    // The 720p reader leaves the chunk field empty: its progress comes from the position.
    facts->progress = m_720 ? (m_chunkSize > 0 ? h.position / m_chunkSize : 0) : h.chunk;
    if (m_720 && m_lastGopPosition >= 0 && h.position >= m_lastGopPosition) {
        // Later than the last frame, within half the 33-bit clock.
        const uint64_t ahead = uint64_t(h.streamTime - m_lastFramePts) & ((uint64_t(1) << 33) - 1);
        facts->noFrame = ahead != 0 && ahead < (uint64_t(1) << 32);
    }
    return true;
}

void CM2TAlphaTrans::ReadPacks(const BYTE* data, int32_t length)
{
    const M2TMetaHeader header = ReadM2TMetaHeader(data, length);
    const int32_t payload = std::max(0, std::min(length - kM2TMetaHeaderBytes, header.payloadLength));
    const BYTE* records = data + kM2TMetaHeaderBytes;
    if (m_720) {
        CollectPacks720(m_packs, header, records, payload);
        return;
    }
    // The frame's place in its triple, as the video record gives it.
    const int32_t at = FindHdvRecord(records, payload, 0x44, HdvRecord44::PictureType + 1);
    const int32_t place = at >= 0 ? records[at + HdvRecord44::PictureType] >> 4 : 3;
    CollectPacks1080(m_packs, header, records, payload, place);
}

std::string CM2TAlphaTrans::Text(int item, int64_t frameNumber)
{
    const HdvItem what = HdvItem(m_items.Bit(item));
    if (what == HdvItemRecDate && m_items.HasDateFormat())
        return m_texts.DateValid() ? m_items.CustomDateTime(false, m_texts.DateTime()) : std::string();
    if (what == HdvItemRecTime && m_items.HasTimeFormat())
        return m_texts.TimeValid() ? m_items.CustomDateTime(true, m_texts.DateTime()) : std::string();
    return m_texts.FormatItem(what, m_packs, frameNumber);
}

bool CM2TAlphaTrans::DrawOverlay(const BYTE* data, int32_t length, int64_t frameNumber, REFERENCE_TIME,
                                 BYTE* frame)
{
    if (!m_canvas.Exists())
        return false;
    ReadPacks(data, length);
    m_texts.UpdateDateTime(m_packs);
    OverlayTextStyle style;
    style.textLevel = m_textLevel;
    style.outlineLevel = m_backgroundLevel;
    style.boxed = m_box;
    style.outline = m_layout.Outline();
    style.margin = m_layout.Margin();
    style.frameWidth = m_canvas.Width();
    m_canvas.Draw(style, m_opacity, m_layout.Texts(m_items, [&](int item) { return Text(item, frameNumber); }), frame,
                  ImageBytes());
    return true;
}
