/*
 * Keeps the burn-in's settings and works out each picture's date and text style from them. The
 * setters pass places and font to the layout and wording to the texts, and keep levels, base and
 * correction here. SetDateSource stores the mode, the base and the base flag together, because
 * FrameDate and the texts both choose by them; it has to come before the first FrameDate that
 * should use them.
 */
#include "mpegps/PsOverlayFilterSettings.h"

#include "core/base/DateAdjust.h"
#include "core/base/ValueHelpers.h"
#include "mpegps/AriDataRecord.h"
#include "mpegps/PsOverlayGrid.h"
#include "win32/Kernel.h"

#include <algorithm>

CPsOverlayFilterSettings::CPsOverlayFilterSettings() : m_layout(std::make_unique<CPsOverlayGrid>())
{
    m_layout.Positions().referenceRows = true;
    // Latitude and longitude end where the gain column begins.
    for (int bit : {OverlayBitLatitude, OverlayBitLongitude}) {
        const int item = OverlayItemOfBit(bit);
        // A copy of the table's cell is changed, so the shared table keeps its own reach.
        OverlayGridCell cell = kOverlayItemTable[size_t(item)].cell;
        cell.reach = GridC3;
        m_layout.SetCell(item, cell);
    }
}

void CPsOverlayFilterSettings::SetLevels(int32_t textLevel, int32_t outlineLevel, bool box)
{
    // Out of range levels are pulled in, not refused: 255 becomes 235, -5 becomes 0.
    m_textLevel = std::clamp(textLevel, 0, 235);
    m_outlineLevel = std::clamp(outlineLevel, 0, 235);
    m_box = box;
}

void CPsOverlayFilterSettings::SetTextLayout(int32_t layout, const BYTE* positions, bool fourThree)
{
    m_layout.SetMode(layout);
    m_layout.SetFourThree(fourThree);
    m_texts.Items().SetPositions(positions);
}

void CPsOverlayFilterSettings::SetDateSource(int32_t mode, int64_t base, bool useBase, const JpegExifValues* thm)
{
    PsTextSettings& s = m_texts.Settings();
    s.dateSource = mode;
    s.dateSourceValid = true;
    // Otherwise the values of an earlier call stay in place.
    if (mode == PsDateThm && thm)
        s.thm = *thm;
    m_texts.baseGiven = useBase;
    m_base = base;
}

void CPsOverlayFilterSettings::SetTimeOffset(bool enable, const int32_t amounts[6])
{
    std::copy(amounts, amounts + 6, m_adjustment);
    m_adjust = enable && std::any_of(amounts, amounts + 6, [](int32_t v) { return v != 0; });
}

bool CPsOverlayFilterSettings::DatedBySource() const
{
    const int32_t mode = m_texts.Settings().dateSource;
    return m_texts.baseGiven || mode == PsDateMoi || mode == PsDateThm || mode == PsDateCreation ||
           mode == PsDateLastWrite;
}

bool CPsOverlayFilterSettings::FrameDate(int64_t pts90k, const BYTE* record, SYSTEMTIME* date) const
{
    const int32_t mode = m_texts.Settings().dateSource;
    bool dated = false;
    if (DatedBySource()) {
        // A 90 kHz tick is 1000/9 units of 100 ns. Multiplying before dividing keeps the
        // precision: 90,000 ticks give 10,000,000 units, one second.
        const uint64_t at = uint64_t(m_base) + uint64_t(pts90k) * 1000 / 9;
        const FILETIME ft{DWORD(at & 0xFFFFFFFF), DWORD(at >> 32)};
        SYSTEMTIME t{};
        dated = FileTimeToSystemTime(&ft, &t) != FALSE;
        // File times are UTC and are turned into local time; a base the user gave and the other
        // sources are taken as they stand.
        if (dated && !m_texts.baseGiven && (mode == PsDateCreation || mode == PsDateLastWrite))
            SystemTimeToLocal(t, *date);
        else
            *date = t;
    } else if (record) {
        AriRecord::DateTime(record, date);
        dated = true;
    }
    // Applied last, so the user's amounts move the local date. m_adjustBaseDates can exempt only
    // dates from a given base.
    if (dated && m_adjust && (m_adjustBaseDates || !m_texts.baseGiven))
        AdjustSystemTime(*date, m_adjustment[0], m_adjustment[1], m_adjustment[2], m_adjustment[3], m_adjustment[4],
                         m_adjustment[5]);
    return dated;
}

OverlayTextStyle CPsOverlayFilterSettings::Style(int frameWidth) const
{
    OverlayTextStyle style;
    style.textLevel = m_textLevel;
    style.outlineLevel = m_outlineLevel;
    style.boxed = m_box;
    style.outline = m_layout.Outline();
    style.margin = m_layout.Margin();
    style.frameWidth = frameWidth;
    return style;
}
