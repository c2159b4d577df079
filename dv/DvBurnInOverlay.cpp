#include "dv/DvBurnInOverlay.h"

#include "core/base/DateAdjust.h"
#include "core/base/ValueHelpers.h"
#include "core/picture/RgbBlend.h"
#include "core/picture/StillImage.h"
#include "dv/DvPlanarBand.h"
#include "gdi/AtlImage.h"
#include "win32/Kernel.h"
#include "win32/Locale.h"

#include <algorithm>
#include <cstring>

namespace {

// The items in drawing order, with their slots.
struct OverlayItem {
    DvTextItem item;
    int slot;
};
constexpr OverlayItem kItems[] = {
    {DvTextTimecode, DvSlotTimecode},       {DvTextUserBits, DvSlotUserBits},
    {DvTextCounter, DvSlotCounter},         {DvTextRecTime, DvSlotRecTime},
    {DvTextRecDate, DvSlotRecDate},         {DvTextShutter, DvSlotShutter},
    {DvTextIris, DvSlotIris},               {DvTextExposure, DvSlotExposure},
    {DvTextGain, DvSlotGain},               {DvTextFocusPosition, DvSlotFocusPosition},
    {DvTextFocusMode, DvSlotFocusMode},     {DvTextWhiteBalance, DvSlotWhiteBalance},
    {DvTextStabiliser, DvSlotStabiliser},   {DvTextAudioMode, DvSlotAudioMode},
};

// The selection bit of each item slot (0 to 14); the position table holds x, y at 2 x bit.
constexpr int kSlotBit[15] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 13, 14, 12, 15};

// Column and row (1-based) of each item slot in the block layout; 0 for none.
constexpr int kBlockColumn[15] = {1, 1, 1, 0, 2, 2, 3, 3, 5, 4, 3, 4, 4, 5, 5};
constexpr int kBlockRow[15] = {1, 2, 3, 0, 1, 2, 1, 2, 2, 1, 3, 3, 2, 1, 3};

constexpr BYTE kDefaultPositions[32] = {5,  20, 5,  15, 5,  10, 28, 10, 35, 20, 35, 15, 55, 20, 55, 15,
                                        55, 10, 67, 20, 67, 15, 0,  0,  67, 10, 79, 20, 79, 15, 0,  0};

const BYTE* FindPack(const DvPackTable& packs, BYTE id) { return packs.Find(id); }

} // namespace

CDvBurnInOverlay::CDvBurnInOverlay()
{
    std::memcpy(m_positions.data(), kDefaultPositions, sizeof kDefaultPositions);
}

CDvBurnInOverlay::~CDvBurnInOverlay() { ReleaseState(); }

void CDvBurnInOverlay::SetItemPositions(int layout, const BYTE table[32], bool narrow169)
{
    m_layout = layout == 0 ? 0 : (layout == 1 ? 1 : 2);
    if (table)
        std::memcpy(m_positions.data(), table, m_positions.size());
    m_narrow169 = narrow169;
}

void CDvBurnInOverlay::SetItems(uint32_t mask, bool frameNumberMode)
{
    m_items = mask;
    m_texts.Settings().frameNumberMode = frameNumberMode;
}

void CDvBurnInOverlay::SetOpacity(unsigned textPercent, unsigned edgePercent, int blendPercent, bool boxed)
{
    m_textLevel = static_cast<int>(std::min(textPercent * 235u / 100u, 235u));
    m_edgeLevel = static_cast<int>(std::min(edgePercent * 235u / 100u, 235u));
    m_blend = blendPercent;
    m_boxed = boxed;
}

void CDvBurnInOverlay::SetUserText(bool enable, uint16_t position, const char* text)
{
    m_userText = text ? text : "";
    m_userTextOn = enable && !m_userText.empty();
    m_userTextX = static_cast<BYTE>(position >> 8);
    m_userTextY = static_cast<BYTE>(position & 0xFF);
    m_texts.SetUserText(m_userText.c_str());
}

void CDvBurnInOverlay::SetFont(const char* face, int size, int style)
{
    m_fontFace = face && *face ? face : "Courier New";
    m_fontSize = size;
    m_fontStyle = style;
}

DWORD CDvBurnInOverlay::SetLogoImage(const char* path, int enable, uint16_t position, int size, int blendPercent)
{
    m_logo.reset();
    m_logoCopy.reset();
    if (!path || !*path || !(enable & 0xFF))
        return 0;
    m_logo.reset(LoadImageFile(path));
    if (!m_logo) {
        const DWORD error = GetLastError();
        return error ? error : ERROR_INVALID_DATA;
    }
    m_logoX = static_cast<BYTE>(position >> 8);
    m_logoY = static_cast<BYTE>(position & 0xFF);
    m_logoSize = size;
    m_logoBlend = blendPercent;
    return 0;
}

void CDvBurnInOverlay::SetRotation(int setting)
{
    m_angle = setting == 2 ? 90 : setting == 3 ? 180 : setting == 4 ? 270 : 0;
}

void CDvBurnInOverlay::SetDateTimeAdjust(bool enable, int years, int months, int days, int hours, int minutes,
                                         int seconds)
{
    const int values[6] = {years, months, days, hours, minutes, seconds};
    std::copy(values, values + 6, m_adjustValues);
    m_adjust = enable && std::any_of(values, values + 6, [](int v) { return v != 0; });
}

void CDvBurnInOverlay::SetBaseTime(int64_t fileTime) { m_baseTime = fileTime > 0 ? fileTime : 0; }

void CDvBurnInOverlay::SetLocale(LCID lcid)
{
    m_texts.TimeFormatter().Names().Load(lcid);
    LOCALESIGNATURE signature{};
    m_rightToLeft = GetLocaleInfo(lcid, LOCALE_FONTSIGNATURE, reinterpret_cast<LPSTR>(&signature),
                                  sizeof signature) > 0 &&
                    (signature.lsUsb[3] & (1u << 27)) != 0;
}

bool CDvBurnInOverlay::Is169(const DvPackTable& packs) const
{
    const BYTE* p = FindPack(packs, 0x61);
    return p && (p[2] & 7) != 0;
}

void CDvBurnInOverlay::ReleaseState()
{
    if (m_dc) {
        if (m_oldBrush)
            SelectObject(m_dc, m_oldBrush);
        if (m_oldFont)
            SelectObject(m_dc, m_oldFont);
        if (m_oldBitmap)
            SelectObject(m_dc, m_oldBitmap);
        DeleteDC(m_dc);
    }
    if (m_font)
        DeleteObject(m_font);
    if (m_dib)
        DeleteObject(m_dib);
    if (m_brush)
        DeleteObject(m_brush);
    m_dc = nullptr;
    m_dib = nullptr;
    m_font = nullptr;
    m_brush = nullptr;
    m_oldBitmap = m_oldFont = m_oldBrush = nullptr;
    m_dibBits = nullptr;
    m_logoCopy.reset();
    m_ready = false;
}

bool CDvBurnInOverlay::MakeFont(const char* face, int height, int width, int weight, bool italic, int angle)
{
    HFONT font = CreateFont(height, width, angle * 10, angle * 10, weight, italic ? 1 : 0, 0, 0, DEFAULT_CHARSET,
                            OUT_DEFAULT_PRECIS, 0, ANTIALIASED_QUALITY, 0, face);
    if (!font)
        return false;
    HGDIOBJ old = SelectObject(m_dc, font);
    if (!m_oldFont)
        m_oldFont = old;
    if (m_font)
        DeleteObject(m_font);
    m_font = font;
    return true;
}

SIZE CDvBurnInOverlay::MeasureCell()
{
    RECT rc{0, 0, 0, 0};
    DrawText(m_dc, "8", 1, &rc, DT_CALCRECT);
    return SIZE{rc.right - rc.left, rc.bottom - rc.top};
}

bool CDvBurnInOverlay::Prepare(const metaBufferEntry& entry, int width, int height, int bytesPerPixel)
{
    if (m_ready && width == m_width && height == m_height && bytesPerPixel == m_bpp)
        return true;
    ReleaseState();
    if (width <= 0 || height <= 0 || (bytesPerPixel != 3 && bytesPerPixel != 4))
        return false;
    m_width = width;
    m_height = height;
    m_bpp = bytesPerPixel;
    m_dc = CreateCompatibleDC(nullptr);
    if (!m_dc)
        return false;
    BITMAPINFO info{};
    info.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    info.bmiHeader.biWidth = width;
    info.bmiHeader.biHeight = height;
    info.bmiHeader.biPlanes = 1;
    info.bmiHeader.biBitCount = static_cast<WORD>(bytesPerPixel * 8);
    info.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    m_dib = CreateDIBSection(m_dc, &info, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!m_dib || !bits) {
        ReleaseState();
        return false;
    }
    m_dibBits = static_cast<BYTE*>(bits);
    m_oldBitmap = SelectObject(m_dc, m_dib);
    SetBkMode(m_dc, TRANSPARENT);
    const bool ok = m_layout == 0 ? CreateFreeState(entry.packs) : CreateBlockState(entry.packs);
    if (!ok) {
        ReleaseState();
        return false;
    }
    m_brush = CreateSolidBrush(static_cast<COLORREF>(m_edgeLevel) * 0x010101u);
    if (!m_brush) {
        ReleaseState();
        return false;
    }
    m_oldBrush = SelectObject(m_dc, m_brush);
    m_ready = true;
    return true;
}

bool CDvBurnInOverlay::CreateBlockState(const DvPackTable& packs)
{
    const int percent = m_layout == 1 ? 80 : 90;
    if (!MakeFont("Courier New", percent == 90 ? 30 : 28, 0, FW_BOLD, false, 0))
        return false;
    SIZE cell = MeasureCell();
    int m = m_width * percent / 100;
    if (Is169(packs)) {
        if (!MakeFont("Courier New", -cell.cy, (3 * cell.cx + 2) / 4, FW_BOLD, false, 0))
            return false;
        cell = MeasureCell();
        if (m_narrow169)
            m = m * 3 / 4;
    }
    const int cw = cell.cx, ch = cell.cy;
    m_cellWidth = cw;
    m_cellHeight = ch;
    m_fontHeight = ch;
    m_outline = 2;
    const int o = (m_width - 43 * cw) / 2;
    const int t = (m_width - m) / 2;
    const int u = t > o ? ((t - o) * 2 + 3) / 4 : -((o - t) * 2 / 4);
    const int columns[5] = {t, 13 * cw + t - u, 25 * cw + t - 2 * u, 31 * cw + t - 3 * u, 37 * cw + t - 4 * u};
    const int row3 = m_height * (percent + (100 - percent) / 2) / 100 - ch;
    const int rows[3] = {row3 - 2 * ch, row3 - ch, row3};
    m_margin = ch / 6;
    for (int slot = 0; slot < 15; ++slot) {
        if (kBlockColumn[slot] == 0)
            continue;
        m_pixel[static_cast<size_t>(slot)] = POINT{columns[kBlockColumn[slot] - 1], rows[kBlockRow[slot] - 1]};
    }
    // The block shows neither custom formats nor the user text.
    m_texts.SetDateFormat(nullptr);
    m_texts.SetTimeFormat(nullptr);
    m_blockUserTextOff = true;
    const size_t rowBytes = static_cast<size_t>(m_width) * static_cast<size_t>(m_bpp);
    const int fromBottom = m_height - row3 - ch - 4;
    const int bandRows = 3 * ch + 8;
    if (fromBottom < 0 || fromBottom + bandRows > m_height) {
        m_band = DvOverlayBand{0, m_height};
    } else {
        m_band = DvOverlayBand{fromBottom, bandRows};
    }
    m_bandOffset = rowBytes * static_cast<size_t>(m_band.firstRowFromBottom);
    m_bandSize = rowBytes * static_cast<size_t>(m_band.rows);
    PrepareLogo(m_height * 4 / 3);
    return true;
}

bool CDvBurnInOverlay::CreateFreeState(const DvPackTable& packs)
{
    SetMapMode(m_dc, MM_TEXT);
    const int weight = (m_fontStyle & 1) ? FW_BOLD : FW_NORMAL;
    const bool italic = (m_fontStyle & 2) != 0;
    int h = (m_height * m_fontSize + 500) / 1000;
    if (!MakeFont(m_fontFace.c_str(), -h, 0, weight, italic, m_angle))
        return false;
    SIZE cell = MeasureCell();
    const int f = Is169(packs) ? m_height * 16 / 9 : m_height * 4 / 3;
    const int wanted = (m_width * cell.cx + f / 2) / f;
    if (wanted != cell.cx) {
        bool made;
        if (m_angle == 90 || m_angle == 270) {
            h = (m_width * h + f / 2) / f;
            made = MakeFont(m_fontFace.c_str(), -h, cell.cx, weight, italic, m_angle);
        } else {
            made = MakeFont(m_fontFace.c_str(), -h, wanted, weight, italic, m_angle);
        }
        if (!made)
            return false;
        const SIZE again = MeasureCell();
        cell = SIZE{m_angle == 90 || m_angle == 270 ? cell.cx : wanted, again.cy};
    }
    m_fontHeight = h;
    m_cellWidth = cell.cx;
    m_cellHeight = cell.cy;
    m_outline = 2;
    m_margin = cell.cy / 6;
    m_blockUserTextOff = false;
    PrepareLogo(f);

    const int64_t W = m_width, H = m_height, V = W * H;
    auto place = [&](int slot, int xp, int yp) {
        const bool logo = slot == DvSlotLogo;
        const int lw = logo ? m_logoWidth : 0, lh = logo ? m_logoHeight : 0;
        int64_t x = 0, y = 0;
        switch (m_angle) {
        case 180:
            x = W - (W * xp + 50) / 100 - lw;
            y = logo ? (H * yp + 50) / 100 : h + (H * yp + 50) / 100;
            break;
        case 90: {
            const int64_t D = yp > 49 ? V / f : W;
            x = D - yp * V / (100 * f) - (logo ? lw : h);
            y = H - xp * f / 100 - lh;
            break;
        }
        case 270: {
            const int64_t D = yp > 49 ? W - V / f : 0;
            x = yp * V / (100 * f) + D + (logo ? 0 : h);
            y = xp * f / 100;
            break;
        }
        default:
            x = (W * xp + 50) / 100;
            y = H - (H * yp + 50) / 100 - (logo ? lh : h);
            break;
        }
        m_pixel[static_cast<size_t>(slot)] = POINT{static_cast<LONG>(x), static_cast<LONG>(y)};
    };
    for (int slot = 0; slot < 15; ++slot)
        place(slot, m_positions[static_cast<size_t>(2 * kSlotBit[slot])],
              m_positions[static_cast<size_t>(2 * kSlotBit[slot] + 1)]);
    place(DvSlotUserText, m_userTextX, m_userTextY);
    place(DvSlotLogo, m_logoX, m_logoY);
    ComputeBand(cell.cy);
    return true;
}

void CDvBurnInOverlay::ComputeBand(int textHeight)
{
    const size_t rowBytes = static_cast<size_t>(m_width) * static_cast<size_t>(m_bpp);
    // Rows counted from the top that the drawn texts and the logo cover; at 180° they hang above
    // their reference points.
    int top = m_height, bottom = 0;
    auto cover = [&](int from, int to) {
        top = std::min(top, from);
        bottom = std::max(bottom, to);
    };
    auto coverText = [&](int slot) {
        const int y = m_pixel[static_cast<size_t>(slot)].y;
        if (m_angle == 180)
            cover(y - textHeight, y);
        else
            cover(y, y + textHeight);
    };
    for (const OverlayItem& item : kItems)
        if (m_items & (1u << kSlotBit[item.slot]))
            coverText(item.slot);
    if (m_userTextOn)
        coverText(DvSlotUserText);
    if (m_logo) {
        const int y = m_pixel[DvSlotLogo].y;
        cover(y, y + m_logoHeight);
    }
    top = std::max(top - 4, 0);
    bottom = std::min(bottom + 4, m_height);
    if (bottom <= top)
        m_band = DvOverlayBand{};
    else if (m_angle == 90 || m_angle == 270)
        m_band = DvOverlayBand{0, m_height};
    else
        m_band = DvOverlayBand{m_height - bottom, bottom - top};
    m_bandOffset = rowBytes * static_cast<size_t>(m_band.firstRowFromBottom);
    m_bandSize = rowBytes * static_cast<size_t>(m_band.rows);
}

void CDvBurnInOverlay::PrepareLogo(int f)
{
    m_logoCopy.reset();
    m_logoWidth = m_logoHeight = 0;
    if (!m_logo || m_logo->GetWidth() <= 0 || m_logo->GetHeight() <= 0)
        return;
    int height = m_logoSize > 0 ? (m_height * m_logoSize + 500) / 1000 : m_logo->GetHeight();
    int width = m_logoSize > 0 ? m_logo->GetWidth() * height / m_logo->GetHeight() : m_logo->GetWidth();
    const bool square = f == m_width;
    if (square && m_logoSize == 0 && m_angle == 0) {
        m_logoWidth = width;
        m_logoHeight = height;
        return;
    }
    // The display aspect squeezes the picture along the frame's width.
    if (m_angle == 90 || m_angle == 270)
        height = height * m_width / f;
    else
        width = width * m_width / f;
    width = std::max(width, 1);
    height = std::max(height, 1);
    auto copy = std::make_unique<CImage>();
    const bool alpha = m_logo->GetBPP() == 32 || m_logo->GetTransparentColor() >= 0;
    if (!copy->Create(width, height, alpha ? 32 : 24, alpha ? CImage::createAlphaChannel : 0))
        return;
    HDC dc = copy->GetDC();
    SetStretchBltMode(dc, HALFTONE);
    m_logo->StretchBlt(dc, 0, 0, width, height, SRCCOPY);
    copy->ReleaseDC();
    if (m_angle != 0)
        RotateImage(*copy, m_angle, nullptr, -1);
    m_logoWidth = copy->GetWidth();
    m_logoHeight = copy->GetHeight();
    m_logoCopy = std::move(copy);
}

void CDvBurnInOverlay::TakeRate(const DvPackTable& packs)
{
    if (const BYTE* source = FindPack(packs, 0x60)) {
        m_fieldsPerSecond = (source[3] & 0x20) ? 50 : 60;
        if (m_fieldsPerSecond == 50) {
            m_rateType = 2;
        } else if (const BYTE* tc = FindPack(packs, 0x13)) {
            m_rateType = (tc[1] & 0x40) ? 4 : 3;
        }
    }
    m_linePeriod = m_fieldsPerSecond == 50 ? 6.4e-05 : 6.3492e-05;
}

SYSTEMTIME CDvBurnInOverlay::FrameTime(const metaBufferEntry& entry)
{
    SYSTEMTIME time{};
    const int64_t offset = entry.frameNumber * 20000000 / m_fieldsPerSecond;
    auto fromFileTime = [](int64_t value, SYSTEMTIME& out) {
        FILETIME ft{static_cast<DWORD>(value & 0xFFFFFFFF), static_cast<DWORD>(static_cast<uint64_t>(value) >> 32)};
        FileTimeToSystemTime(&ft, &out);
    };
    if (m_baseTime > 0) {
        fromFileTime(m_baseTime + offset, time);
        return time;
    }
    if (m_dateSourceMode == 7 || m_dateSourceMode == 8) {
        SYSTEMTIME utc{};
        fromFileTime(m_fileTime + offset, utc);
        SystemTimeToLocal(utc, time);
        if (m_adjust)
            AdjustSystemTime(time, m_adjustValues[0], m_adjustValues[1], m_adjustValues[2], m_adjustValues[3],
                             m_adjustValues[4], m_adjustValues[5]);
        return time;
    }
    bool dateValid = false, timeValid = false;
    DvPackDateTime(entry.packs, m_centuryPivot, m_lastValid, time, &dateValid, &timeValid);
    if (m_adjust && (dateValid || timeValid))
        AdjustSystemTime(time, m_adjustValues[0], m_adjustValues[1], m_adjustValues[2], m_adjustValues[3],
                         m_adjustValues[4], m_adjustValues[5]);
    return time;
}

bool CDvBurnInOverlay::DrawFrame(const metaBufferEntry& entry, BYTE* picture, int width, int height,
                                 int bytesPerPixel)
{
    if (!picture || !Prepare(entry, width, height, bytesPerPixel))
        return false;
    TakeRate(entry.packs);
    Render(entry, FrameTime(entry), picture);
    return true;
}

bool CDvBurnInOverlay::DrawPlanarFrame(const metaBufferEntry& entry, const KobuPlanarPicture& picture)
{
    if (!Prepare(entry, picture.width, picture.height, 3))
        return false;
    if (!m_planarBand)
        m_planarBand = std::make_unique<CDvPlanarBand>();
    const int firstRow = m_height - m_band.firstRowFromBottom - m_band.rows;
    if (!m_planarBand->Load(picture, firstRow, m_band.rows))
        return false;
    TakeRate(entry.packs);
    Render(entry, FrameTime(entry), m_planarBand->Rgb());
    return m_planarBand->Store(picture);
}

bool CDvBurnInOverlay::DrawPreview(const metaBufferEntry& entry, const SYSTEMTIME& time, BYTE* picture, int width,
                                   int height, int bytesPerPixel)
{
    if (!picture || !Prepare(entry, width, std::abs(height), bytesPerPixel))
        return false;
    TakeRate(entry.packs);
    Render(entry, time, picture);
    return true;
}

void CDvBurnInOverlay::Render(const metaBufferEntry& entry, const SYSTEMTIME& time, BYTE* picture)
{
    if (m_bandSize == 0)
        return;
    BYTE* frameBand = picture + m_bandOffset;
    BYTE* dibBand = m_dibBits + m_bandOffset;
    GdiFlush();
    std::memcpy(dibBand, frameBand, m_bandSize);

    if (m_logo) {
        const POINT at = m_pixel[DvSlotLogo];
        if (m_logoCopy)
            m_logoCopy->Draw(m_dc, at.x, at.y);
        else
            m_logo->Draw(m_dc, at.x, at.y);
        GdiFlush();
        if (m_logoBlend) {
            BlendRgbRows(frameBand, dibBand, m_bandSize, static_cast<size_t>(m_bpp), m_logoBlend);
            std::memcpy(dibBand, frameBand, m_bandSize);
        } else {
            std::memcpy(frameBand, dibBand, m_bandSize);
        }
    }

    DvTextSettings& settings = m_texts.Settings();
    settings.rateType = m_rateType;
    settings.linePeriod = m_linePeriod;
    settings.baseTimeGiven = m_baseTime > 0;
    settings.dateSourceMode = m_dateSourceMode;
    const DvTextFrame frame{&entry.packs, time, entry.frameNumber};
    std::array<std::string, kDvOverlaySlots> texts;
    for (const OverlayItem& item : kItems)
        if (m_items & (1u << kSlotBit[item.slot]))
            texts[static_cast<size_t>(item.slot)] = m_texts.Text(item.item, frame);
    if (m_userTextOn && !m_blockUserTextOff)
        texts[DvSlotUserText] = m_texts.Text(DvTextUserText, frame);
    DrawTexts(texts);
    GdiFlush();

    if (m_blend)
        BlendRgbRows(frameBand, dibBand, m_bandSize, static_cast<size_t>(m_bpp), m_blend);
    else
        std::memcpy(frameBand, dibBand, m_bandSize);
}

void CDvBurnInOverlay::DrawTexts(const std::array<std::string, kDvOverlaySlots>& texts)
{
    const int d = m_outline;
    if (!m_boxed) {
        static constexpr int kOffsets[8][2] = {{-1, -1}, {-1, 1}, {1, -1}, {1, 1}, {0, -1}, {0, 1}, {-1, 0}, {1, 0}};
        SetTextColor(m_dc, static_cast<COLORREF>(m_edgeLevel) * 0x010101u);
        for (const auto& offset : kOffsets)
            for (int slot = 0; slot <= DvSlotUserText; ++slot)
                DrawOneText(slot, texts[static_cast<size_t>(slot)], offset[0] * 2, offset[1] * d);
    }
    SetTextColor(m_dc, static_cast<COLORREF>(m_textLevel) * 0x010101u);
    for (int slot = 0; slot <= DvSlotUserText; ++slot)
        DrawOneText(slot, texts[static_cast<size_t>(slot)], 0, 0);
}

void CDvBurnInOverlay::DrawOneText(int slot, const std::string& text, int dx, int dy)
{
    if (text.empty())
        return;
    const POINT at = m_pixel[static_cast<size_t>(slot)];
    const int length = static_cast<int>(text.size());
    const bool mirrored = m_rightToLeft && m_layout == 0 && (slot == DvSlotRecTime || slot == DvSlotRecDate);
    SIZE extent{0, 0};
    if (m_boxed || mirrored)
        GetTextExtentPoint32(m_dc, text.c_str(), length, &extent);
    int x = at.x + dx;
    if (mirrored) {
        SetLayout(m_dc, LAYOUT_RTL);
        x = m_width - at.x - extent.cx - dx;
    }
    const int y = at.y + dy;
    if (m_boxed) {
        const RECT box{x - m_margin, y, x + extent.cx + m_margin, y + extent.cy};
        FillRect(m_dc, &box, m_brush);
    }
    TextOut(m_dc, x, y, text.c_str(), length);
    if (mirrored)
        SetLayout(m_dc, 0);
}
