/*
 * Burns camera data, a user text and a logo into decoded DV frames. The setters only store values;
 * the first frame drawn turns them into a surface, a font, a pixel position per slot and a band of
 * rows, and later frames reuse that state while width, height and pixel size stay the same.
 * Layout, positions, font, rotation and logo therefore have to be set before the first frame. Each
 * draw call then reads the rate from the frame's packs, works out the date and time unless the
 * caller gives them, and has the texts painted into the band.
 */
#include "dv/DvBurnInOverlay.h"

#include "core/base/BurnInSettings.h"
#include "core/base/DateAdjust.h"
#include "core/base/ValueHelpers.h"
#include "dv/DvPlanarBand.h"
#include "win32/Kernel.h"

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

// Pairs are indexed by selection bit, not by slot: white balance is slot 13 but bit 12, so it
// reads bytes 24 and 25 and gets 67, 10. No slot maps to bit 11, and the audio mode (bit 15)
// starts at 0, 0.
constexpr BYTE kDefaultPositions[32] = {5,  20, 5,  15, 5,  10, 28, 10, 35, 20, 35, 15, 55, 20, 55, 15,
                                        55, 10, 67, 20, 67, 15, 0,  0,  67, 10, 79, 20, 79, 15, 0,  0};

const BYTE* FindPack(const DvPackTable& packs, BYTE id) { return packs.Find(id); }

} // namespace

CDvBurnInOverlay::CDvBurnInOverlay()
{
    std::memcpy(m_positions.data(), kDefaultPositions, sizeof kDefaultPositions);
}

CDvBurnInOverlay::~CDvBurnInOverlay() { ReleaseState(); }

void CDvBurnInOverlay::TakeSettings(const BurnInSettings& s)
{
    // Negative levels become 0 before the cast, because -1 as unsigned would be huge and end up as
    // the highest level instead of the lowest.
    SetOpacity(static_cast<unsigned>(s.textLevel < 0 ? 0 : s.textLevel),
               static_cast<unsigned>(s.backgroundLevel < 0 ? 0 : s.backgroundLevel), s.transparency,
               s.backgroundMode == 1);
    // The DV items are the first sixteen of the table.
    SetItemPositions(s.layout, s.positions.data(), s.fourThree);
    SetRotation(s.rotation);
    SetItems(s.items, s.framePosition);
    SetUserText(s.customTextOn, static_cast<uint16_t>(s.customTextPosition), s.customText.c_str());
    SetFont(s.fontFace.c_str(), s.fontHeight, s.fontStyle);
    SetDateOrder(s.dateFormat);
    SetCenturyPivot(s.centuryPivot);
    SetTwelveHour(s.timeFormat == 2);
    SetDropSeparatorStyle(s.dropNotation);
    SetDateSourceMode(s.dateSource);
    SetDateTimeAdjust(s.adjustTime, s.adjustBy[0], s.adjustBy[1], s.adjustBy[2], s.adjustBy[3], s.adjustBy[4],
                      s.adjustBy[5]);
    SetLocale(s.locale);
    // Bit 0 brings a custom date format and bit 1 a custom time format; a clear bit leaves the
    // format already held in m_texts as it is.
    if (s.customFormats & 1)
        SetDateFormat(s.customDateFormat.c_str());
    if (s.customFormats & 2)
        SetTimeFormat(s.customTimeFormat.c_str());
}

DWORD CDvBurnInOverlay::LoadLogo(const BurnInSettings& s)
{
    return SetLogoImage(s.logoPath.c_str(), s.logoOn ? 1 : 0, static_cast<uint16_t>(s.logoPosition), s.logoHeight,
                        s.logoTransparency);
}

void CDvBurnInOverlay::SetItemPositions(int layout, const BYTE table[32], bool narrow169)
{
    m_layout = layout == 0 ? 0 : (layout == 1 ? 1 : 2);
    // A null table keeps the positions already held, which are the defaults from the constructor
    // until a table is given.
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
    // Scales percent to 0..235 and cuts anything above 100 %: 80 gives 188 and 40 gives 94, the
    // two member defaults.
    m_textLevel = static_cast<int>(std::min(textPercent * 235u / 100u, 235u));
    m_edgeLevel = static_cast<int>(std::min(edgePercent * 235u / 100u, 235u));
    m_blend = blendPercent;
    m_boxed = boxed;
}

void CDvBurnInOverlay::SetUserText(bool enable, uint16_t position, const char* text)
{
    m_userText = text ? text : "";
    // An empty text counts as switched off, so it neither widens the band nor gets drawn.
    m_userTextOn = enable && !m_userText.empty();
    // 0x055A, for example, means x = 5 and y = 90.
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
    // The old logo goes first, so switching the logo off or failing to load a new one never leaves
    // the previous picture in place.
    m_logo.Clear();
    // Only the low byte of enable decides.
    if (!path || !*path || !(enable & 0xFF))
        return 0;
    // On an error the position, size and transparency keep their earlier values, as they are
    // stored only after a successful load.
    if (const DWORD error = m_logo.Load(path))
        return error;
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
    // With six zeros the adjustment stays off even when enabled, which spares FrameTime a
    // correction without effect.
    m_adjust = enable && std::any_of(values, values + 6, [](int v) { return v != 0; });
}

void CDvBurnInOverlay::SetBaseTime(int64_t fileTime) { m_baseTime = fileTime > 0 ? fileTime : 0; }

void CDvBurnInOverlay::SetLocale(LCID lcid)
{
    m_texts.TimeFormatter().Names().Load(lcid);
    m_rightToLeft = IsRightToLeftLocale(lcid);
}

// The low three bits of the third byte of pack 0x61 tell the picture shape; a frame without that
// pack counts as 4:3.
bool CDvBurnInOverlay::Is169(const DvPackTable& packs) const
{
    const BYTE* p = FindPack(packs, 0x61);
    return p && (p[2] & 7) != 0;
}

// Runs before each rebuild, after a failed one and on destruction, so it also has to work when no
// surface was made yet. Clearing m_ready forces the next Prepare to build everything again.
void CDvBurnInOverlay::ReleaseState()
{
    m_surface.Release();
    m_ready = false;
}

bool CDvBurnInOverlay::MakeFont(const char* face, int height, int width)
{
    OverlayFontChoice font;
    font.face = face;
    font.height = height;
    font.width = width;
    return m_surface.SelectFont(font);
}

// Takes rows counted from the top and keeps them twice: as byte offsets for painting, and as
// m_band counted from the bottom. In a frame 480 rows high, a band from 400 to 460 becomes first
// row 20 with 60 rows. An empty band is stored as zeros.
void CDvBurnInOverlay::SetBand(int top, int bottom)
{
    m_bandBytes = OverlayBandOfRows(top, bottom, m_height, size_t(m_width) * size_t(m_bpp), false);
    m_band = DvOverlayBand{m_height - m_bandBytes.bottom, m_bandBytes.bottom - m_bandBytes.top};
    if (m_bandBytes.size == 0)
        m_band = DvOverlayBand{};
}

bool CDvBurnInOverlay::Prepare(const metaBufferEntry& entry, int width, int height, int bytesPerPixel)
{
    // The state depends on the first frame alone: a later frame of the same size whose packs
    // report another picture shape keeps the font and positions already made.
    if (m_ready && width == m_width && height == m_height && bytesPerPixel == m_bpp)
        return true;
    ReleaseState();
    if (width <= 0 || height <= 0 || (bytesPerPixel != 3 && bytesPerPixel != 4))
        return false;
    m_width = width;
    m_height = height;
    m_bpp = bytesPerPixel;
    if (!m_surface.Create(width, height, bytesPerPixel * 8, false))
        return false;
    const bool ok = m_layout == 0 ? CreateFreeState(entry.packs) : CreateBlockState(entry.packs);
    // Multiplying by 0x010101 puts the same level into red, green and blue, so 94 (0x5E) gives the
    // grey 0x5E5E5E. If the layout or the brush fails, the half-made surface is released and the
    // next frame tries again.
    if (!ok || !m_surface.SelectBrush(static_cast<COLORREF>(m_edgeLevel) * 0x010101u)) {
        ReleaseState();
        return false;
    }
    m_ready = true;
    return true;
}

// Lays the items out on a grid 43 character cells wide with three rows, fitted into the middle 80
// or 90 % of the picture.
bool CDvBurnInOverlay::CreateBlockState(const DvPackTable& packs)
{
    const int percent = m_layout == 1 ? 80 : 90;
    if (!MakeFont("Courier New", percent == 90 ? -30 : -28, 0))
        return false;
    SIZE cell = m_surface.MeasureCell();
    int m = m_width * percent / 100;
    // A 16:9 frame is stretched sideways on display, so the characters are made three quarters as
    // wide at the same height, rounded to the nearest pixel: a cell of 17 becomes 13. The cell is
    // measured again because the font may not match the request exactly.
    if (Is169(packs)) {
        if (!MakeFont("Courier New", int(cell.cy), (3 * int(cell.cx) + 2) / 4))
            return false;
        cell = m_surface.MeasureCell();
        if (m_narrow169)
            m = m * 3 / 4;
    }
    const int cw = cell.cx, ch = cell.cy;
    m_cellWidth = cw;
    m_cellHeight = ch;
    m_fontHeight = ch;
    m_outline = 2;
    // o is the left edge of the grid if it were simply centred, t the left edge of the wanted
    // area. u is what each of the four column gaps gives up so that the grid spans that area; it
    // is negative when the columns have to move apart. With a width of 720, cells of 17 and 80 %,
    // o is -5, t is 72 and u is 39, so the last column starts at 545 and its six cells end at 647,
    // just inside the right edge at 648.
    const int o = (m_width - 43 * cw) / 2;
    const int t = (m_width - m) / 2;
    const int u = t > o ? ((t - o) * 2 + 3) / 4 : -((o - t) * 2 / 4);
    const int columns[5] = {t, 13 * cw + t - u, 25 * cw + t - 2 * u, 31 * cw + t - 3 * u, 37 * cw + t - 4 * u};
    // The last row ends at the lower edge of the centred area: at 80 % of 480 rows that is row
    // 432, and the other two rows are stacked above it.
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
    // The band holds the three text rows plus four spare rows above and below, which leaves room
    // for the outline. If that does not fit into the picture, the whole frame becomes the band.
    const int fromBottom = m_height - row3 - ch - 4;
    const int bandRows = 3 * ch + 8;
    if (fromBottom < 0 || fromBottom + bandRows > m_height)
        SetBand(0, m_height);
    else
        SetBand(m_height - fromBottom - bandRows, m_height - fromBottom);
    m_logo.Prepare(m_height, m_logoSize, OverlayAspect{m_height * 4 / 3, m_width}, m_angle);
    return true;
}

// The order matters here: the font has to be laid out before its sizes and the anchors are read,
// and the logo prepared before its width and height can place it.
bool CDvBurnInOverlay::CreateFreeState(const DvPackTable& packs)
{
    // The positions are meant for the displayed picture: 4:3 or 16:9 of the frame's height.
    const int f = Is169(packs) ? m_height * 16 / 9 : m_height * 4 / 3;
    // Pairs the displayed width with the stored one, so 720 x 576 gives 768 to 720 for 4:3 and
    // 1024 to 720 for 16:9.
    m_free.aspect = OverlayAspect{f, m_width};
    m_free.rotation = m_angle;
    m_free.face = m_fontFace;
    m_free.sizePermille = m_fontSize;
    m_free.style = m_fontStyle;
    if (!m_free.Lay(m_surface, m_width, m_height))
        return false;
    m_fontHeight = m_free.FontHeight();
    m_cellWidth = m_free.CellWidth();
    m_cellHeight = m_free.CellHeight();
    m_outline = 2;
    m_margin = m_cellHeight / 6;
    m_blockUserTextOff = false;
    m_logo.Prepare(m_height, m_logoSize, m_free.aspect, m_angle);

    for (int slot = 0; slot < 15; ++slot)
        m_pixel[static_cast<size_t>(slot)] = m_free.Anchor(m_positions[static_cast<size_t>(2 * kSlotBit[slot])],
                                                           m_positions[static_cast<size_t>(2 * kSlotBit[slot] + 1)]);
    m_pixel[DvSlotUserText] = m_free.Anchor(m_userTextX, m_userTextY);
    m_pixel[DvSlotLogo] = m_free.LogoAnchor(m_logoX, m_logoY, m_logo.Width(), m_logo.Height());

    // Only what will be drawn counts towards the band, so an item that is switched off does not
    // enlarge the rows to be copied, although its position is computed above.
    std::vector<POINT> texts;
    for (const OverlayItem& item : kItems)
        if (m_items & (1u << kSlotBit[item.slot]))
            texts.push_back(m_pixel[static_cast<size_t>(item.slot)]);
    if (m_userTextOn)
        texts.push_back(m_pixel[DvSlotUserText]);
    const POINT logoAt = m_pixel[DvSlotLogo];
    const RECT logo{logoAt.x, logoAt.y, logoAt.x + m_logo.Width(), logoAt.y + m_logo.Height()};
    int top = 0, bottom = 0;
    m_free.BandRows(texts, m_logo.Has() ? &logo : nullptr, m_outline, &top, &bottom);
    SetBand(top, bottom);
    return true;
}

// A frame without the source pack 0x60 keeps the rate of the frame before. At 60 fields the rate
// type also needs the timecode pack 0x13, whose bit 0x40 selects 4 instead of 3; without that pack
// the type stays as it was.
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
    // Time since frame 0 in units of 100 ns, with two fields to a frame: frame 25 at 50 fields
    // gives 10,000,000, one second. At 60 fields, frame 30 counts as exactly one second.
    const int64_t offset = entry.frameNumber * 20000000 / m_fieldsPerSecond;
    auto fromFileTime = [](int64_t value, SYSTEMTIME& out) {
        FILETIME ft{static_cast<DWORD>(value & 0xFFFFFFFF), static_cast<DWORD>(static_cast<uint64_t>(value) >> 32)};
        FileTimeToSystemTime(&ft, &out);
    };
    m_earlierDate = m_earlierTime = false;
    // A base time takes precedence over every date source and is used as given, without local
    // conversion or adjustment.
    if (m_baseTime > 0) {
        fromFileTime(m_baseTime + offset, time);
        return time;
    }
    // The recording time the container stores (3) or the file's own times (7, 8), shown local.
    if (m_dateSourceMode == 3 || m_dateSourceMode == 7 || m_dateSourceMode == 8) {
        SYSTEMTIME utc{};
        fromFileTime(m_fileTime + offset, utc);
        SystemTimeToLocal(utc, time);
        if (m_adjust)
            AdjustSystemTime(time, m_adjustValues[0], m_adjustValues[1], m_adjustValues[2], m_adjustValues[3],
                             m_adjustValues[4], m_adjustValues[5]);
        return time;
    }
    bool dateValid = false, timeValid = false;
    // m_lastValid lives on between frames so that a frame without a valid date or time can fall
    // back on an earlier one. The two flags tell the text code that the value comes from there.
    DvPackDateTime(entry.packs, m_centuryPivot, m_lastValid, time, &dateValid, &timeValid);
    // Before the first valid pack there is nothing to stand in.
    m_earlierDate = !dateValid && m_lastValid.dateSeen;
    m_earlierTime = !timeValid && m_lastValid.timeSeen;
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
    // Has to come before FrameTime, which divides by the field rate set here.
    TakeRate(entry.packs);
    Render(entry, FrameTime(entry), picture);
    return true;
}

bool CDvBurnInOverlay::DrawPlanarFrame(const metaBufferEntry& entry, const KobuPlanarPicture& picture)
{
    // The planar path always works with 3 bytes per pixel, so switching between it and a 4-byte
    // DrawFrame on one object rebuilds the drawing state each time.
    if (!Prepare(entry, picture.width, picture.height, 3))
        return false;
    if (!m_planarBand)
        m_planarBand = std::make_unique<CDvPlanarBand>();
    // Turns the bottom-up band back into a row from the top: 480 - 20 - 60 gives row 400.
    const int firstRow = m_height - m_band.firstRowFromBottom - m_band.rows;
    if (!m_planarBand->Load(picture, firstRow, m_band.rows))
        return false;
    TakeRate(entry.packs);
    Render(entry, FrameTime(entry), m_planarBand->Rgb());
    return m_planarBand->Store(picture);
}

bool CDvBurnInOverlay::PlanarChangeIn(int x, int y, int width, int height) const
{
    return m_planarBand && m_planarBand->ChangedIn(x, y, width, height);
}

bool CDvBurnInOverlay::DrawPreview(const metaBufferEntry& entry, const SYSTEMTIME& time, BYTE* picture, int width,
                                   int height, int bytesPerPixel)
{
    // The height may be negative here; only its size is used.
    if (!picture || !Prepare(entry, width, std::abs(height), bytesPerPixel))
        return false;
    TakeRate(entry.packs);
    // The caller's time is not held over from an earlier frame, so flags left by a previous
    // DrawFrame must not mark it as such.
    m_earlierDate = m_earlierTime = false;
    Render(entry, time, picture);
    return true;
}

// Gathers one text per slot, then passes texts, style, band and logo to PaintOverlayBand. Slots
// that are not selected keep an empty string but stay in the list, so list index and slot number
// agree.
void CDvBurnInOverlay::Render(const metaBufferEntry& entry, const SYSTEMTIME& time, BYTE* picture)
{
    DvTextSettings& settings = m_texts.Settings();
    settings.rateType = m_rateType;
    settings.linePeriod = m_linePeriod;
    settings.baseTimeGiven = m_baseTime > 0;
    settings.dateSourceMode = m_dateSourceMode;
    DvTextFrame frame{&entry.packs, time, entry.frameNumber};
    frame.earlierDate = m_earlierDate;
    frame.earlierTime = m_earlierTime;
    std::array<std::string, kDvOverlaySlots> slotTexts;
    for (const OverlayItem& item : kItems)
        if (m_items & (1u << kSlotBit[item.slot]))
            slotTexts[static_cast<size_t>(item.slot)] = m_texts.Text(item.item, frame);
    if (m_userTextOn && !m_blockUserTextOff)
        slotTexts[DvSlotUserText] = m_texts.Text(DvTextUserText, frame);
    std::vector<OverlayText> texts;
    for (int slot = 0; slot <= DvSlotUserText; ++slot) {
        // Only the recording time and date are mirrored for a right-to-left locale, and only in
        // the free layout.
        const bool mirrored = m_rightToLeft && m_layout == 0 && (slot == DvSlotRecTime || slot == DvSlotRecDate);
        texts.push_back(
            OverlayText{m_pixel[static_cast<size_t>(slot)], slotTexts[static_cast<size_t>(slot)], mirrored});
    }
    OverlayTextStyle style;
    style.textLevel = m_textLevel;
    style.outlineLevel = m_edgeLevel;
    style.boxed = m_boxed;
    style.outline = m_outline;
    style.margin = m_margin;
    style.frameWidth = m_width;

    OverlayBandPaint paint;
    paint.frame = picture;
    paint.surface = m_surface.Bits();
    paint.dc = m_surface.Dc();
    paint.band = m_bandBytes;
    paint.bytesPerPixel = m_bpp;
    paint.logo = &m_logo;
    paint.logoAt = m_pixel[DvSlotLogo];
    paint.logoTransparency = m_logoBlend;
    // The callback holds style and texts by reference, so it is valid only until Render returns.
    paint.drawTexts = [&] { COverlayTextPainter(style).Paint(m_surface.Dc(), m_surface.Brush(), texts); };
    paint.textTransparency = m_blend;
    PaintOverlayBand(paint);
}
