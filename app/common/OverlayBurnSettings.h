#pragma once
// The option values an overlay-AVI graph (HDV, AVCHD, program stream, MP4/MOV) draws with, pushed
// in one place for the window's burn-in commands and the batch. The four graphs name a few members
// apart (levels, the base time, the GPS units); the push finds which one a graph has.

#include "app/common/OptionValues.h"

#include <cstdint>

template <class Graph>
void PushOverlayBurnSettings(Graph& g, const COptionValues& o, uint32_t items, int32_t dateSource, int64_t baseTime)
{
    g.SetOptions(static_cast<uint32_t>(o.BurnMode), static_cast<uint32_t>(o.BurnD), static_cast<uint32_t>(o.BurnDU));
    if constexpr (requires { g.SetLevels(0u, 0u, 0, false); })
        g.SetLevels(static_cast<uint32_t>(o.BurnTB), static_cast<uint32_t>(o.BurnOB), o.BurnTR, o.BurnOM == 1);
    else
        g.SetTextLevels(static_cast<uint32_t>(o.BurnTB), static_cast<uint32_t>(o.BurnOB), o.BurnTR, o.BurnOM == 1);
    g.m_positionType = o.BurnPT;
    g.m_positionTable = o.BurnUPV.data();
    g.m_fourThree = o.BurnTSNS;
    g.m_itemMask = items;
    g.m_frameProgress = o.FPFrame;
    g.SetCustomText(o.BurnCustTFlag, static_cast<uint16_t>(o.BurnCustT), o.BurnCustTT);
    g.SetFont(o.BurnUFN, o.BurnUFH, o.BurnUFP);
    g.m_dateFormat = o.DateFormat;
    g.m_timeFormat = o.TimeFormat;
    g.m_dropNotation = o.DropNotn;
    if constexpr (requires { g.m_centuryPivot; })
        g.m_centuryPivot = o.CentThresh;
    g.m_dateSource = dateSource;
    g.SetTimeOffset(o.MsTAdj, o.MsTAdjYe, o.MsTAdjMo, o.MsTAdjDa, o.MsTAdjHo, o.MsTAdjMi, o.MsTAdjSe);
    g.m_locale = o.Lcid;
    g.m_localeSet = true;
    if (o.BurnCustI & 1)
        g.SetDateFormat(o.BurnCustRD);
    if (o.BurnCustI & 2)
        g.SetTimeFormat(o.BurnCustRT);
    if constexpr (requires { g.m_decimalDegrees; }) {
        g.m_decimalDegrees = o.GPSFormat;
        g.m_imperialUnits = o.GPSImp;
    }
    g.SetOutputSize(o.BurnAviResize, o.BurnAviResizeW, o.BurnAviResizeH);
    // A new time stamp dates the first frame.
    if constexpr (requires { g.m_baseGiven; }) {
        g.m_baseGiven = baseTime > 0;
        g.m_baseTime = baseTime > 0 ? baseTime : 0;
    } else if constexpr (requires { g.m_startTimeSet; }) {
        g.m_startTimeSet = baseTime > 0;
        g.m_startTime = baseTime > 0 ? baseTime : 0;
    } else {
        g.m_fixedDate = baseTime > 0;
        g.m_fixedTime = baseTime > 0 ? baseTime : 0;
    }
}
