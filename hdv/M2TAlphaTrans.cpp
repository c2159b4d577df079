#include "hdv/M2TAlphaTrans.h"

#include <algorithm>
#include <cstring>
#include <numeric>

CM2TAlphaTrans::CM2TAlphaTrans() : CAlphaOverlayTrans("M2T Alpha", CLSID_M2TAlphaTrans) {}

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
    m_burnIn.Items().SetPositions(positions);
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
        m_burnIn.Items().DropCustomTexts();
    if (m_displayX > 0 && m_displayY > 0 && W > 0 && H > 0) {
        // The native frame fills the display: its pixels are (x / width) : (y / height).
        const int64_t w = m_nativeWidth > 0 ? m_nativeWidth : W, h = m_nativeHeight > 0 ? m_nativeHeight : H;
        const int64_t ax = m_displayX * h, ay = m_displayY * w, g = std::gcd(ax, ay);
        m_layout.SetPixelAspect(ax / g, ay / g);
    }
    return m_canvas.Lay(m_layout, m_burnIn.Items(), W, H, surfaceWidth, m_layout.AspectFor(W, H), m_crop, m_backgroundLevel,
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
    if (!m_720)
        return true;
    constexpr uint64_t kClock = (uint64_t(1) << 33) - 1;
    if (m_lastGopPosition >= 0 && h.position >= m_lastGopPosition) {
        // Later than the last frame, within half the 33-bit clock.
        const uint64_t ahead = uint64_t(h.streamTime - m_lastFramePts) & kClock;
        facts->noFrame = ahead != 0 && ahead < (uint64_t(1) << 32);
    }
    // Reference pictures closer than three frames apart (a tape's end) send triples that overlap:
    // a frame already drawn is not drawn again.
    constexpr uint64_t kTripleSpan = 3 * 3754;
    if (!facts->noFrame && m_lastDrawnTime >= 0 && (uint64_t(m_lastDrawnTime - h.streamTime) & kClock) < kTripleSpan)
        facts->noFrame = true;
    if (!facts->noFrame)
        m_lastDrawnTime = h.streamTime & int64_t(kClock);
    return true;
}

void CM2TAlphaTrans::ReadPacks(const BYTE* data, int32_t length)
{
    const M2TMetaHeader header = ReadM2TMetaHeader(data, length);
    const int32_t payload = std::max(0, std::min(length - kM2TMetaHeaderBytes, header.payloadLength));
    const BYTE* records = data + kM2TMetaHeaderBytes;
    if (m_720) {
        CollectPacks720(m_burnIn.Packs(), header, records, payload);
        return;
    }
    // The frame's place in its triple, as the video record gives it.
    const int32_t at = FindHdvRecord(records, payload, 0x44, HdvRecord44::PictureType + 1);
    const int32_t place = at >= 0 ? records[at + HdvRecord44::PictureType] >> 4 : 3;
    CollectPacks1080(m_burnIn.Packs(), header, records, payload, place);
}

bool CM2TAlphaTrans::DrawOverlay(const BYTE* data, int32_t length, int64_t frameNumber, REFERENCE_TIME,
                                 BYTE* frame)
{
    if (!m_canvas.Exists())
        return false;
    ReadPacks(data, length);
    m_burnIn.ItemTexts().UpdateDateTime(m_burnIn.Packs());
    const OverlayTextStyle style = m_layout.Style(m_textLevel, m_backgroundLevel, m_box, m_canvas.Width());
    m_canvas.Draw(style, m_opacity, m_burnIn.Texts(m_layout, frameNumber), frame,
                  ImageBytes());
    return true;
}
