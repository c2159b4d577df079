/*
 * Takes decoded video samples through layout, time repair and drawing. CheckInputType puts the
 * frame geometry into m_format, which the later steps read; Transform then calls PrepareLayer
 * until it succeeds, settles the sample's times and hands the frame to DrawVideoFrame. LayItems
 * fills the surface, the logo placement and the bands that PaintTexts works from, so it has to
 * succeed before any painting. Still pictures enter through StillFormat and PrepareStill instead.
 * The counters and stream times are atomics, so the owner can read them while the graph runs.
 */
#include "core/graph/LayerOverlayTrans.h"

#include "dshow/base/DeferredRgbRows.h"
#include "dshow/base/Errors.h"
#include "dshow/base/Guids.h"
#include "dshow/base/SampleAttachment.h"

#include <algorithm>
#include <cstdlib>

CLayerOverlayTrans::CLayerOverlayTrans(LPCTSTR name, REFCLSID clsid)
    : CTransInPlaceFilter(name, nullptr, clsid, nullptr, true), m_inputSubtype(MEDIASUBTYPE_RGB24)
{
}

CLayerOverlayTrans::~CLayerOverlayTrans() = default;

void CLayerOverlayTrans::SetFrameRate(int32_t numerator, int32_t denominator, bool decimating)
{
    const int64_t num = numerator == 0 ? 1 : numerator;
    const int64_t den = denominator == 0 ? 1 : denominator;
    m_decimating = decimating;
    // Computed in 64 bits and cut to whole units before doubling: 30000/1001 gives 10,010,000,000
    // / 30000 = 333666, and 667332 when decimating.
    m_frameDuration = den * 10000000 / num * (decimating ? 2 : 1);
    m_display.SetFrameRate(num, decimating ? den * 2 : den);
}

void CLayerOverlayTrans::SetFrameDuration(REFERENCE_TIME duration)
{
    // Zero or a negative duration falls back to the member's default, about 29.97 frames per
    // second.
    m_frameDuration = duration > 0 ? duration : 333666;
    m_display.SetFrameDuration(m_frameDuration);
}

void CLayerOverlayTrans::SetLogo(const CImage* image, uint16_t position, int32_t size, int32_t transparency)
{
    m_logo.Use(image);
    // A position of 0x0A5A splits into X 10 and Y 90.
    m_logoX = BYTE(position >> 8);
    m_logoY = BYTE(position & 0xFF);
    m_logoSize = std::max(size, 0);
    m_logoTransparency = std::clamp(transparency, 0, 100);
}

DWORD CLayerOverlayTrans::LoadLogo(const char* path, uint16_t position, int32_t size, int32_t transparency)
{
    const DWORD error = m_logo.Load(path);
    m_logoX = BYTE(position >> 8);
    m_logoY = BYTE(position & 0xFF);
    m_logoSize = std::max(size, 0);
    m_logoTransparency = std::clamp(transparency, 0, 100);
    return error;
}

void CLayerOverlayTrans::SetDisplayDuration(uint32_t enable, uint32_t count, uint32_t inFrames)
{
    // The cap comes before the cast to signed: 0xFFFFFFFF would otherwise turn into -1.
    m_display.Set(enable != 0, int32_t(count > 999 ? 999 : count), inFrames != 0);
}

void CLayerOverlayTrans::SetRangeEnd(int64_t position, int64_t extraFrames, bool endAtFirstFrame)
{
    m_rangeEnd.Set(position, extraFrames, endAtFirstFrame);
}

bool CLayerOverlayTrans::AdmitRange(int64_t framePosition, bool keyPicture)
{
    if (m_rangeEnd.Admit(framePosition, keyPicture))
        return true;
    // Nothing clears this flag, and Transform tests it before anything else, so every later sample
    // is dropped and the range cannot reopen.
    m_stopped = true;
    return false;
}

HRESULT CLayerOverlayTrans::CheckInputType(const CMediaType* mtIn)
{
    CheckPointer(mtIn, E_POINTER);
    if (*mtIn->Type() != MEDIATYPE_Video || *mtIn->Subtype() != m_inputSubtype || !mtIn->Format())
        return VFW_E_TYPE_NOT_ACCEPTED;
    BITMAPINFOHEADER* bmi = nullptr;
    if (*mtIn->FormatType() == FORMAT_VideoInfo && mtIn->FormatLength() >= sizeof(VIDEOINFOHEADER)) {
        auto* vih = reinterpret_cast<VIDEOINFOHEADER*>(const_cast<BYTE*>(mtIn->Format()));
        // Written into the format block of the type being checked, despite the const: whoever
        // holds that type sees this filter's frame duration instead of the source's.
        vih->AvgTimePerFrame = m_frameDuration;
        bmi = &vih->bmiHeader;
    } else if (!m_videoInfoOnly && *mtIn->FormatType() == FORMAT_VideoInfo2 &&
               mtIn->FormatLength() >= sizeof(VIDEOINFOHEADER2)) {
        auto* vih = reinterpret_cast<VIDEOINFOHEADER2*>(const_cast<BYTE*>(mtIn->Format()));
        vih->AvgTimePerFrame = m_frameDuration;
        if (m_displayAspectX > 0 && m_displayAspectY > 0) {
            vih->dwPictAspectRatioX = DWORD(m_displayAspectX);
            vih->dwPictAspectRatioY = DWORD(m_displayAspectY);
        }
        bmi = &vih->bmiHeader;
    }
    // A negative height is refused even for top-down frames: the row order comes from m_topDown,
    // not from the sign.
    if (!bmi || bmi->biHeight <= 0 || bmi->biWidth <= 0)
        return VFW_E_TYPE_NOT_ACCEPTED;
    LayerFrameFormat f;
    f.height = bmi->biHeight;
    if (bmi->biBitCount == 0 || bmi->biBitCount % 8 != 0) {
        f.bitsPerPixel = 8;
        f.bytesPerPixel = 1;
        f.stride = bmi->biWidth;
    } else {
        f.bitsPerPixel = bmi->biBitCount;
        f.bytesPerPixel = bmi->biBitCount / 8;
        // Rows are padded to 4 bytes, and the width below is taken from the padded row: 1367
        // pixels of 24 bits are 4101 bytes, padded to 4104, which makes the width 1368.
        f.stride = (f.bytesPerPixel * bmi->biWidth + 3) & ~3;
    }
    f.width = std::abs(f.stride) / f.bytesPerPixel;
    f.alpha = *mtIn->Subtype() == MEDIASUBTYPE_ARGB32;
    f.topDown = m_topDown;
    // Stored only for an accepted type; a refused one leaves the earlier geometry in place.
    m_format = f;
    return S_OK;
}

// S_OK lets the sample go on with its final times, S_FALSE drops it. A sample without a time or
// with a negative start is dropped before the counter moves, so it takes no frame number and is
// not counted as out of order. The abort case also answers S_OK but leaves start and stop unset,
// which is why Transform tests m_aborted as well.
HRESULT CLayerOverlayTrans::RestampAndOrder(IMediaSample* pSample, REFERENCE_TIME* start, REFERENCE_TIME* stop)
{
    REFERENCE_TIME s = 0, e = 0;
    if (FAILED(pSample->GetTime(&s, &e)) || s < 0)
        return S_FALSE;
    const int64_t n = ++m_frameCounter;
    const REFERENCE_TIME D = m_frameDuration;
    const REFERENCE_TIME previous = m_lastStart.load();
    bool restamp = false;
    // A decoder that stamps this frame so short cannot serve the burn-in.
    if (n == m_rules.brokenSample && s == 0 && e < 10) {
        m_aborted = true;
        NotifyEvent(EC_ERRORABORT, 0, 0);
        return S_OK;
    }
    // A first sample that runs from 0 for more than a frame keeps its end and gets a later start:
    // with D = 333666 and an end of 1000000 it starts at 666334.
    if (n == 0 && s == 0 && e > D + 2) {
        s = e - D;
        restamp = true;
    }
    if (n == 0 && e == s + 1)
        m_oneUnitSamples = true;
    const REFERENCE_TIME length = e - s;
    // Short means under about half a frame: with D = 333666 the limit is 166843, so a length of
    // 166833 is stretched to 333666. The second test measures against half the gap to the previous
    // start instead. A length of exactly 1 has its own rule.
    const bool short1 = n < 3 && length < D / 2 + 10;
    const bool short2 = m_rules.stretchOnGap && n > 0 && previous != kNoTime && length < (s - previous) / 2 + 10;
    const bool oneUnit = length == 1 && (m_oneUnitSamples || m_rules.oneUnitAnyFrame);
    if (oneUnit || (m_rules.stretchShort && length > 1 && (short1 || short2))) {
        e = s + D;
        restamp = true;
    }
    if (restamp)
        pSample->SetTime(&s, &e);
    // An equal start still passes. A dropped sample has already used up its frame number, and
    // m_lastStart stays, so the next one is compared with the latest accepted start.
    if (previous != kNoTime && s < previous) {
        ++m_outOfOrder;
        return S_FALSE;
    }
    if (m_firstStart.load() == kNoTime)
        m_firstStart = s;
    m_lastStart = s;
    m_lastStop = e;
    *start = s;
    *stop = e;
    return S_OK;
}

HRESULT CLayerOverlayTrans::Transform(IMediaSample* pSample)
{
    CheckPointer(pSample, E_POINTER);
    if (m_stopped)
        return S_FALSE;
    // Retried with each sample until it works; a failed try gives up its half-made surface.
    if (!m_prepared) {
        m_prepared = PrepareLayer(m_format);
        if (!m_prepared)
            m_surface.Release();
    }
    REFERENCE_TIME start = 0, stop = 0;
    HRESULT hr = RestampAndOrder(pSample, &start, &stop);
    if (hr != S_OK || m_aborted)
        return hr;
    BYTE* frame = nullptr;
    pSample->GetPointer(&frame);
    // The buffer must hold all rows before anything is drawn. These frames pass unchanged, yet
    // they have been counted and restamped like the others.
    if (!frame || !m_prepared ||
        pSample->GetActualDataLength() < LONG(size_t(m_format.stride) * size_t(m_format.height)))
        return S_OK;
    // A picture whose converter left it unmade: PaintTexts makes the rows it draws on.
    m_pDeferred = KobuSampleAttachment<IDeferredRgbRows>(pSample);
    hr = DrawVideoFrame(frame, start, stop, m_frameCounter.load());
    // Held only for this one draw, so the next sample cannot fill rows of this picture.
    m_pDeferred.Release();
    return hr;
}

OverlayAspect CLayerOverlayTrans::ScaledAspect(const LayerFrameFormat& format, int referenceWidth,
                                               int referenceHeight, bool codedLines) const
{
    const int W = format.width, H = format.height;
    const int refWidth = referenceWidth > 0 ? referenceWidth : W;
    int refHeight = referenceHeight > 0 ? referenceHeight : H;
    // Keeps the vertical scale at 1:1 on 1088-line frames instead of 1088/1080.
    if (codedLines && refHeight == 1080 && H == 1088)
        refHeight = 1088;
    return ScaleOverlayAspect(OverlayAspect{m_aspectX > 0 ? m_aspectX : 1, m_aspectY > 0 ? m_aspectY : 1}, refWidth,
                              refHeight, W, H);
}

// The bands are computed from m_format and not from the parameter, so the format passed has to be
// the stored one, as it is from Transform and PrepareStill.
bool CLayerOverlayTrans::LayItems(const LayerFrameFormat& format, COverlayItemLayout& layout, COverlayItems& items,
                                  OverlayAspect aspect, int brushLevel)
{
    const int W = format.width, H = format.height;
    m_aspect = aspect;
    if (layout.Grid())
        items.DropCustomTexts();
    const int rotation = layout.Grid() ? 0 : m_rotation;
    // The order matters: the layout works on the created surface. The brush level is repeated in
    // the three colour bytes, so 16 becomes 0x101010.
    if (!m_surface.Create(W, H, format.bitsPerPixel, format.topDown) ||
        !layout.Lay(m_surface, W, H, items, m_aspect, rotation) ||
        !m_surface.SelectBrush(COLORREF(brushLevel) * 0x010101u))
        return false;
    RECT logo{0, 0, 0, 0};
    m_logoShown = !layout.Grid() && m_logo.Has();
    if (m_logoShown) {
        // Prepare comes first because the anchor and the rectangle use the logo's width and
        // height.
        m_logo.Prepare(H, m_logoSize, m_aspect, rotation);
        m_logoAt = layout.Positions().LogoAnchor(m_logoX, m_logoY, m_logo.Width(), m_logo.Height());
        logo = RECT{m_logoAt.x, m_logoAt.y, m_logoAt.x + m_logo.Width(), m_logoAt.y + m_logo.Height()};
    }
    int top = 0, bottom = 0;
    layout.BandRows(items, m_logoShown ? &logo : nullptr, &top, &bottom);
    m_band = OverlayBandOfRows(top, bottom, m_format.height, size_t(m_format.stride), m_format.topDown);
    // Items far apart (a text at the top, the date at the bottom) leave most of the band's rows
    // untouched: only the rows of each go to the surface and back.
    m_bandParts.clear();
    if (!layout.Grid()) {
        std::vector<std::pair<int, int>> spans;
        COverlayPositions& positions = layout.Positions();
        // Adds the rows of one item, or of the logo box, as a span; OverlayBandsOfSpans turns the
        // collected spans into the parts.
        auto add = [&](const std::vector<POINT>& texts, const RECT* box) {
            int t = 0, b = 0;
            positions.BandRows(texts, box, layout.Outline(), &t, &b);
            spans.emplace_back(t, b);
        };
        // Reference rows that a family keeps drawn are a part of their own: taken with every
        // item, they would stretch a text at the top down to them.
        const bool referenceRows = positions.referenceRows;
        positions.referenceRows = false;
        for (int i = 0; i < kOverlayItems; ++i)
            if (items.On(i))
                add({layout.Place(i)}, nullptr);
        if (items.CustomTextOn())
            add({layout.CustomPlace()}, nullptr);
        if (m_logoShown)
            add({}, &logo);
        positions.referenceRows = referenceRows;
        if (referenceRows)
            add({}, nullptr);
        m_bandParts = OverlayBandsOfSpans(std::move(spans), m_format.height, size_t(m_format.stride), m_format.topDown);
    }
    return true;
}

void CLayerOverlayTrans::PaintTexts(BYTE* frame, const OverlayTextStyle& style, const std::vector<OverlayText>& texts)
{
    if (m_pDeferred) {
        // At least 1, as it divides below.
        const LONG stride = std::max<LONG>(m_format.stride, 1);
        auto fill = [&](const OverlayBand& b) {
            if (b.size == 0)
                return;
            // Whole row pairs: the encoder takes a pair's chroma from both rows.
            const LONG first = LONG(b.offset / size_t(stride)) & ~1;
            // With a stride of 1000, an offset of 5000 and a size of 4000 the band covers rows 5
            // to 8: first becomes 4 and end 10, so rows 4 to 9 are made.
            const LONG end = LONG((b.offset + b.size + size_t(stride) - 1) / size_t(stride) + 1) & ~1;
            m_pDeferred->FillRows(first, end - first);
        };
        // The grid leaves the parts empty, and then the whole band is made. This has to precede
        // PaintOverlayBand, which works on these rows.
        if (m_bandParts.empty())
            fill(m_band);
        else
            for (const OverlayBand& b : m_bandParts)
                fill(b);
    }
    OverlayBandPaint p;
    p.frame = frame;
    p.surface = m_surface.Bits();
    p.dc = m_surface.Dc();
    p.band = m_band;
    p.parts = &m_bandParts;
    p.bytesPerPixel = m_format.bytesPerPixel;
    p.logo = m_logoShown ? &m_logo : nullptr;
    p.logoAt = m_logoAt;
    p.logoTransparency = m_logoTransparency;
    p.drawTexts = [&] { COverlayTextPainter(style).Paint(m_surface.Dc(), m_surface.Brush(), texts); };
    p.opaqueAlpha = m_format.alpha;
    p.textTransparency = m_textTransparency;
    PaintOverlayBand(p);
}

bool CLayerOverlayTrans::StillFormat(const BYTE* pixels, int32_t width, int32_t height, int32_t bitsPerPixel,
                                     LayerFrameFormat* format)
{
    if (!pixels || width <= 0 || height == 0 || (bitsPerPixel != 24 && bitsPerPixel != 32))
        return false;
    LayerFrameFormat& f = *format;
    // Resetting first leaves alpha false, for 32-bit stills too. Unlike in CheckInputType, the
    // width stays as given and is not derived from the padded row.
    f = LayerFrameFormat{};
    f.width = width;
    f.height = height < 0 ? -height : height;
    f.bitsPerPixel = bitsPerPixel;
    f.bytesPerPixel = bitsPerPixel / 8;
    f.stride = (f.bytesPerPixel * width + 3) & ~3;
    f.topDown = height < 0;
    return true;
}

bool CLayerOverlayTrans::PrepareStill(const LayerFrameFormat& format)
{
    // Stored before the layout because LayItems and PaintTexts read m_format.
    m_format = format;
    if (PrepareLayer(format))
        return true;
    m_surface.Release();
    return false;
}

int64_t CLayerOverlayTrans::DrawnSpan() const
{
    // Measured from start to start, so the last frame's own length is not in it: 300 frames 333666
    // apart give 299 x 333666, and a single frame gives 0.
    const REFERENCE_TIME first = m_firstStart.load(), last = m_lastStart.load();
    return first != kNoTime && last > first ? last - first : 0;
}
