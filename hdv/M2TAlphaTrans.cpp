#include "hdv/M2TAlphaTrans.h"

#include "core/base/Utf8Chars.h"
#include "core/overlay/OverlayAlphaMask.h"
#include "core/text/CalendarTime.h"

#include <algorithm>
#include <cstring>
#include <numeric>

CM2TAlphaTrans::CM2TAlphaTrans() : CAlphaOverlayTrans("M2T Alpha", CLSID_M2TAlphaTrans)
{
    SetDisplayItems(0xFFFFFFFF, false);
    m_texts.SetDateSource(2, true, 0);
}

CM2TAlphaTrans::~CM2TAlphaTrans() { FreeSurfaces(); }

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
    m_layout.SetPositions(positions);
    m_layout.SetFourThree(fourThree);
}

void CM2TAlphaTrans::SetDisplayItems(uint32_t mask, bool progressAsFrames)
{
    for (int i = 0; i < kHdvLayoutItems; ++i)
        m_use.on[size_t(i)] = (mask >> int(kHdvLayoutItemTable[size_t(i)].item)) & 1;
    m_texts.SetFrameNumberProgress(progressAsFrames);
}

void CM2TAlphaTrans::SetCustomText(const char* clipPath, bool enabled, uint32_t position, const char* text)
{
    m_fileName.SetPath(clipPath ? clipPath : "");
    m_customText = text ? text : "";
    m_use.customText = enabled && !m_customText.empty();
    m_layout.SetCustomPosition(position);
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

void CM2TAlphaTrans::SetLocale(LCID lcid)
{
    m_formatter.Names().Load(lcid);
    m_rightToLeft = IsRightToLeftLocale(lcid);
}

void CM2TAlphaTrans::SetDateFormat(const char* format)
{
    m_dateFormat = format ? format : "";
    m_hasDateFormat = true;
}

void CM2TAlphaTrans::SetTimeFormat(const char* format)
{
    m_timeFormat = format ? format : "";
    m_hasTimeFormat = true;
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
        SetOverlaySize(m_colour.Width(), m_colour.Height());
    FreeSurfaces();
    return laid;
}

void CM2TAlphaTrans::FreeSurfaces()
{
    m_colour.Release();
    m_mask.Release();
}

bool CM2TAlphaTrans::Lay(int32_t surfaceWidth)
{
    FreeSurfaces();
    const int W = m_frameWidth, H = m_frameHeight;
    if (W <= 0 || H <= 0)
        return false;
    if (m_layout.Fixed()) {
        // The fixed block has no room for the custom text and custom formats.
        m_use.customText = false;
        m_hasDateFormat = m_hasTimeFormat = false;
    }
    m_use.customFormats = m_hasDateFormat || m_hasTimeFormat;
    if (m_displayX > 0 && m_displayY > 0) {
        // The native frame fills the display: its pixels are (x / width) : (y / height).
        const int64_t w = m_nativeWidth > 0 ? m_nativeWidth : W, h = m_nativeHeight > 0 ? m_nativeHeight : H;
        const int64_t ax = m_displayX * h, ay = m_displayY * w, g = std::gcd(ax, ay);
        m_layout.SetPixelAspect(ax / g, ay / g);
    }
    if (!m_colour.Create(std::max(W, surfaceWidth), H, 32, false) ||
        !(m_layout.Fixed() ? m_layout.LayoutFixed(m_colour, W, H, m_use) : m_layout.LayoutAdvanced(m_colour, W, H, m_use))) {
        FreeSurfaces();
        return false;
    }
    m_layout.TextBlock(&m_bandTop, &m_bandBottom);
    if (m_crop) {
        const RECT box = m_layout.CropBox();
        const int w = int(box.right - box.left), h = int(box.bottom - box.top);
        const OverlayFontChoice font = m_colour.Font();
        if (w <= 0 || h <= 0 || !m_colour.Create(std::max(w, surfaceWidth == W ? w : surfaceWidth), h, 32, false) ||
            !m_colour.SelectFont(font)) {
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
    std::memset(m_colour.Bits(), m_backgroundLevel, m_colour.ImageBytes());
    MergeOverlayMask(m_colour.Bits(), m_mask.Bits(), m_colour.ImageBytes() / 4);
    return true;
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

std::string CM2TAlphaTrans::CustomDateTime(const std::string& format, bool valid)
{
    if (!valid)
        return {};
    struct tm t = CalendarTime(m_texts.DateTime());
    t.tm_isdst = 0;
    char out[CTimeFormatter::OutputSize];
    const char* end = m_formatter.Expand(format.empty() ? "%c" : format.c_str(), &t, out, out + sizeof out - 1);
    return std::string(out, size_t(end - out));
}

std::string CM2TAlphaTrans::CustomText() const
{
    char out[CTimeFormatter::OutputSize];
    const char* end = m_fileName.Expand(m_customText.c_str(), out, out + sizeof out);
    return std::string(out, Utf8CharsPrefix(out, size_t(end - out), CTimeFormatter::MaxChars - 1));
}

bool CM2TAlphaTrans::DrawOverlay(const BYTE* data, int32_t length, int64_t frameNumber, REFERENCE_TIME,
                                 BYTE* frame)
{
    if (!m_colour.Exists() || !m_mask.Exists())
        return false;
    ReadPacks(data, length);
    m_texts.UpdateDateTime(m_packs);

    // Only the text block holds items; the rows outside it keep the fill made with the surfaces.
    const size_t stride = m_colour.Stride();
    const size_t offset = stride * size_t(m_colour.Height() - m_bandBottom);
    const size_t bytes = stride * size_t(m_bandBottom - m_bandTop);
    GdiFlush();
    std::memset(m_colour.Bits() + offset, m_backgroundLevel, bytes);
    std::memset(m_mask.Bits() + offset, 0, bytes);

    std::array<std::string, kHdvLayoutItems> texts;
    for (int i = 0; i < kHdvLayoutItems; ++i) {
        if (!m_use.on[size_t(i)])
            continue;
        const HdvItem item = kHdvLayoutItemTable[size_t(i)].item;
        if (item == HdvItemRecDate && m_hasDateFormat)
            texts[size_t(i)] = CustomDateTime(m_dateFormat, m_texts.DateValid());
        else if (item == HdvItemRecTime && m_hasTimeFormat)
            texts[size_t(i)] = CustomDateTime(m_timeFormat, m_texts.TimeValid());
        else
            texts[size_t(i)] = m_texts.FormatItem(item, m_packs, frameNumber);
    }
    OverlayTextStyle style;
    style.textLevel = m_textLevel;
    style.outlineLevel = m_backgroundLevel;
    style.boxed = m_box;
    style.outline = m_layout.Outline();
    style.margin = m_layout.Margin();
    style.frameWidth = m_colour.Width();
    COverlayTextPainter(style).PaintWithMask(m_colour.Dc(), m_mask.Dc(), m_mask.Brush(), m_opacity,
                                             m_layout.Texts(texts, m_use.customText ? CustomText() : std::string(),
                                                            m_rightToLeft));
    GdiFlush();
    MergeOverlayMask(m_colour.Bits() + offset, m_mask.Bits() + offset, bytes / 4);
    std::memcpy(frame, m_colour.Bits(), std::min(m_colour.ImageBytes(), ImageBytes()));
    return true;
}
