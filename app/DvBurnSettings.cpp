/*
 * Copies the stored burn-in options into the DV overlay through its setters. PushDvBurnSettings
 * sets the display duration on the engine and hands the engine's overlay to PushDvOverlaySettings,
 * which also works for an overlay on its own. The logo is loaded by a separate call, whose result
 * goes back to the caller.
 */
#include "app/DvBurnSettings.h"

#include "dv/DvBurnEngine.h"

#include <algorithm>

DWORD LoadDvBurnLogo(CDvBurnInOverlay& overlay, const COptionValues& o)
{
    return overlay.SetLogoImage(o.BurnLogoPath, o.BurnLogoIFlag ? 1 : 0, static_cast<uint16_t>(o.BurnLogoI),
                                o.BurnLogoH, o.BurnLogoTR);
}

void PushDvOverlaySettings(CDvBurnInOverlay& overlay, const COptionValues& o, uint32_t items, bool dvInMov)
{
    // Negative values are raised to 0 before the cast; -1 would otherwise turn into 4294967295.
    overlay.SetOpacity(static_cast<unsigned>(std::max(o.BurnTB, 0)), static_cast<unsigned>(std::max(o.BurnOB, 0)),
                       o.BurnTR, o.BurnOM == 1);
    // The DV items are the first sixteen of the table.
    overlay.SetItemPositions(o.BurnPT, o.BurnUPV.data(), o.BurnTSNS);
    overlay.SetRotation(o.BurnRotT);
    overlay.SetItems(items, o.FPFrame);
    overlay.SetUserText(o.BurnCustTFlag, static_cast<uint16_t>(o.BurnCustT), o.BurnCustTT);
    overlay.SetFont(o.BurnUFN, o.BurnUFH, o.BurnUFP);
    overlay.SetDateOrder(o.DateFormat);
    overlay.SetCenturyPivot(o.CentThresh);
    overlay.SetTwelveHour(o.TimeFormat == 2);
    overlay.SetDropSeparatorStyle(o.DropNotn);
    overlay.SetDateSourceMode(dvInMov ? o.MsDVMOV : o.MsDVAVI);
    overlay.SetDateTimeAdjust(o.MsTAdj, o.MsTAdjYe, o.MsTAdjMo, o.MsTAdjDa, o.MsTAdjHo, o.MsTAdjMi, o.MsTAdjSe);
    overlay.SetLocale(o.Lcid);
    // Bit 0 selects the custom date format and bit 1 the custom time format, so 3 sets both and 2
    // only the time. With a bit clear, that setter is not called.
    if (o.BurnCustI & 1)
        overlay.SetDateFormat(o.BurnCustRD);
    if (o.BurnCustI & 2)
        overlay.SetTimeFormat(o.BurnCustRT);
}

void PushDvBurnSettings(CDvBurnEngine& engine, const COptionValues& o, uint32_t items, bool dvInMov)
{
    engine.SetDisplayDuration(o.BurnMode, o.BurnD, o.BurnDU);
    PushDvOverlaySettings(engine.Overlay(), o, items, dvInMov);
}
