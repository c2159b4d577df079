#pragma once
// The option values a still-image layer (AVCHD, HDV 1080, program stream, MP4/MOV) draws a
// saved or copied frame with: the same settings a video burn-in of the family takes, pushed in one
// place whichever family's layer draws.

#include "app/common/OptionValues.h"
#include "core/graph/StillLayerGraph.h"

#include <cstdint>
#include <cstring>

inline void PushLayerBurnSettings(CStillLayerGraph& l, const COptionValues& o, uint32_t items)
{
    l.m_displayOn = static_cast<uint32_t>(o.BurnMode);
    l.m_displayCount = static_cast<uint32_t>(o.BurnD);
    l.m_displayInFrames = static_cast<uint32_t>(o.BurnDU);
    l.SetTextLevels(static_cast<uint32_t>(o.BurnTB), static_cast<uint32_t>(o.BurnOB), o.BurnTR, o.BurnOM == 1);
    l.m_layoutMode = o.BurnPT;
    std::memcpy(l.m_positions, o.BurnUPV.data(), sizeof l.m_positions);
    l.m_positionsSet = true;
    l.m_fourThree = o.BurnTSNS;
    l.m_itemMask = items;
    l.m_frameProgress = o.FPFrame;
    l.SetCustomText(o.BurnCustTFlag, static_cast<uint16_t>(o.BurnCustT), o.BurnCustTT);
    l.SetFont(o.BurnUFN, o.BurnUFH, o.BurnUFP);
    l.m_dateFormat = o.DateFormat;
    l.m_centuryPivot = o.CentThresh;
    l.m_timeFormat = o.TimeFormat;
    l.m_dropNotation = o.DropNotn;
    l.m_locale = o.Lcid;
    l.m_localeSet = true;
    l.m_decimalDegrees = o.GPSFormat;
    l.m_imperialUnits = o.GPSImp;
    if (o.BurnCustI & 1)
        l.SetDateFormat(o.BurnCustRD);
    if (o.BurnCustI & 2)
        l.SetTimeFormat(o.BurnCustRT);
    l.m_rotationCode = o.BurnRotT;
}

// The logo of the options; 0, or the error of a logo that could not be read.
inline DWORD LoadLayerBurnLogo(CStillLayerGraph& l, const COptionValues& o)
{
    return l.LoadLogoImage(o.BurnLogoPath, o.BurnLogoIFlag, static_cast<uint16_t>(o.BurnLogoI), o.BurnLogoH,
                           o.BurnLogoTR);
}
