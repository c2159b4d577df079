#pragma once
// The option values a DV burn-in engine draws with (the DV AVI and DV-in-MOV engines, new file or in
// place, and the DV overlay of a still picture), pushed in one place for the main window's commands
// and the batch.

#include "app/common/OptionValues.h"

#include <cstdint>

// The logo of the options into the DV overlay; 0, or the error of a logo that could not be read.
template <class Overlay>
DWORD LoadDvBurnLogo(Overlay& overlay, const COptionValues& o)
{
    return overlay.SetLogoImage(o.BurnLogoPath, o.BurnLogoIFlag ? 1 : 0, static_cast<uint16_t>(o.BurnLogoI),
                                o.BurnLogoH, o.BurnLogoTR);
}

// Everything else the DV overlay draws with: the items of the mask, their places, levels, font,
// free text, rotation, date and time settings and the date source of the family.
template <class Overlay>
void PushDvOverlaySettings(Overlay& overlay, const COptionValues& o, uint32_t items, bool dvInMov)
{
    overlay.SetOpacity(static_cast<unsigned>(o.BurnTB < 0 ? 0 : o.BurnTB),
                       static_cast<unsigned>(o.BurnOB < 0 ? 0 : o.BurnOB), o.BurnTR, o.BurnOM == 1);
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
    if (o.BurnCustI & 1)
        overlay.SetDateFormat(o.BurnCustRD);
    if (o.BurnCustI & 2)
        overlay.SetTimeFormat(o.BurnCustRT);
}

// The overlay's settings and the engine's own (the display window).
template <class Engine>
void PushDvBurnSettings(Engine& engine, const COptionValues& o, uint32_t items, bool dvInMov)
{
    engine.SetDisplayDuration(o.BurnMode, o.BurnD, o.BurnDU);
    PushDvOverlaySettings(engine.Overlay(), o, items, dvInMov);
}
