/*
 * Builds the settings of a burn-in job from the option record, field by field and without range
 * checks, so whatever the record holds goes on as it is. The items and the date source come from
 * the caller instead, because they depend on the job and the recording's family.
 */
#include "app/common/BurnInSettingsFromOptions.h"

BurnInSettings BurnInSettingsFromOptions(const COptionValues& o, uint32_t items, int32_t dateSource)
{
    BurnInSettings s;
    s.items = items;
    s.dateSource = dateSource;
    s.displayMode = o.BurnMode;
    s.displayCount = o.BurnD;
    s.displayInFrames = o.BurnDU;
    s.textLevel = o.BurnTB;
    s.backgroundLevel = o.BurnOB;
    s.transparency = o.BurnTR;
    s.backgroundMode = o.BurnOM;
    s.layout = o.BurnPT;
    s.positions = o.BurnUPV;
    s.fourThree = o.BurnTSNS;
    s.rotation = o.BurnRotT;
    s.framePosition = o.FPFrame;
    s.customTextOn = o.BurnCustTFlag;
    s.customTextPosition = o.BurnCustT;
    s.customText = o.BurnCustTT.GetString();
    s.fontFace = o.BurnUFN.GetString();
    s.fontHeight = o.BurnUFH;
    s.fontStyle = o.BurnUFP;
    s.dateFormat = o.DateFormat;
    s.timeFormat = o.TimeFormat;
    s.dropNotation = o.DropNotn;
    s.centuryPivot = o.CentThresh;
    s.locale = o.Lcid;
    // Both custom formats go over whatever customFormats holds; the DV overlay reads its bit 1 as
    // the date format and bit 2 as the time format.
    s.customFormats = o.BurnCustI;
    s.customDateFormat = o.BurnCustRD.GetString();
    s.customTimeFormat = o.BurnCustRT.GetString();
    s.gpsDecimal = o.GPSFormat;
    s.gpsImperial = o.GPSImp;
    s.adjustTime = o.MsTAdj;
    // The order is year, month, day, hour, minute, second.
    s.adjustBy = {o.MsTAdjYe, o.MsTAdjMo, o.MsTAdjDa, o.MsTAdjHo, o.MsTAdjMi, o.MsTAdjSe};
    s.logoOn = o.BurnLogoIFlag;
    s.logoPosition = o.BurnLogoI;
    s.logoHeight = o.BurnLogoH;
    s.logoTransparency = o.BurnLogoTR;
    s.logoPath = o.BurnLogoPath.GetString();
    s.overlayResize = o.BurnAviResize;
    s.overlayWidth = o.BurnAviResizeW;
    s.overlayHeight = o.BurnAviResizeH;
    return s;
}
