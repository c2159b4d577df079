/*
 * Hands the drawing options to an overlay graph through its setters and members. The item mask,
 * date source and base time come from the caller instead of the options.
 */
#include "app/common/OverlayBurnSettings.h"

#include "core/graph/OverlayAviJob.h"

void PushOverlayBurnSettings(COverlayAviJob& g, const COptionValues& o, uint32_t items, int32_t dateSource,
                             int64_t baseTime)
{
    g.SetOptions(static_cast<uint32_t>(o.BurnMode), static_cast<uint32_t>(o.BurnD), static_cast<uint32_t>(o.BurnDU));
    g.SetTextLevels(static_cast<uint32_t>(o.BurnTB), static_cast<uint32_t>(o.BurnOB), o.BurnTR, o.BurnOM == 1);
    g.m_positionType = o.BurnPT;
    // Passes the address of the table inside o, not a copy of its bytes, so o has to outlive the
    // use of it.
    g.m_positionTable = o.BurnUPV.data();
    g.m_fourThree = o.BurnTSNS;
    g.m_itemMask = items;
    g.m_frameProgress = o.FPFrame;
    g.SetCustomText(o.BurnCustTFlag, static_cast<uint16_t>(o.BurnCustT), o.BurnCustTT);
    g.SetFont(o.BurnUFN, o.BurnUFH, o.BurnUFP);
    g.m_dateFormat = o.DateFormat;
    g.m_timeFormat = o.TimeFormat;
    g.m_dropNotation = o.DropNotn;
    g.SetCenturyPivot(o.CentThresh);
    g.SetDateSource(dateSource);
    g.SetTimeOffset(o.MsTAdj, o.MsTAdjYe, o.MsTAdjMo, o.MsTAdjDa, o.MsTAdjHo, o.MsTAdjMi, o.MsTAdjSe);
    g.m_locale = o.Lcid;
    g.m_localeSet = true;
    // Bit 0 turns on the custom date format and bit 1 the custom time format, each on its own; 3
    // sets both.
    if (o.BurnCustI & 1)
        g.SetDateFormat(o.BurnCustRD);
    if (o.BurnCustI & 2)
        g.SetTimeFormat(o.BurnCustRT);
    g.SetGpsUnits(o.GPSFormat, o.GPSImp);
    g.SetOutputSize(o.BurnAviResize, o.BurnAviResizeW, o.BurnAviResizeH);
    // A new time stamp dates the first frame.
    g.SetBaseTime(baseTime);
}
