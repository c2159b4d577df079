/*
 * Copies one set of burn-in settings into an overlay job ahead of Build: plain values go into the
 * public fields, the rest through setters that are mostly virtual, so each family's graph keeps
 * them its own way.
 */
#include "core/graph/OverlayAviJob.h"

#include "core/base/BurnInSettings.h"
#include "core/overlay/OverlaySettings.h"

void COverlayAviJob::TakeSettings(const BurnInSettings& s, int64_t baseTime)
{
    SetOptions(static_cast<uint32_t>(s.displayMode), static_cast<uint32_t>(s.displayCount),
               static_cast<uint32_t>(s.displayInFrames));
    TakeOverlayTexts(*this, s);
    m_positionType = s.layout;
    // The table pointer must aim at the job's own copy, so that the settings may change or go away
    // before the positions are read.
    m_takenPositions = s.positions;
    m_positionTable = m_takenPositions.data();
    m_fourThree = s.fourThree;
    m_itemMask = s.items;
    m_frameProgress = s.framePosition;
    m_dateFormat = s.dateFormat;
    m_timeFormat = s.timeFormat;
    m_dropNotation = s.dropNotation;
    SetCenturyPivot(s.centuryPivot);
    SetDateSource(s.dateSource);
    SetTimeOffset(s.adjustTime, s.adjustBy[0], s.adjustBy[1], s.adjustBy[2], s.adjustBy[3], s.adjustBy[4],
                  s.adjustBy[5]);
    m_locale = s.locale;
    m_localeSet = true;
    SetGpsUnits(s.gpsDecimal, s.gpsImperial);
    SetOutputSize(s.overlayResize, s.overlayWidth, s.overlayHeight);
    // A new time stamp dates the first frame.
    SetBaseTime(baseTime);
}
