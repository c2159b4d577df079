#pragma once
// What a burn-in draws and how, as the burn-in options say: built once from the option record
// (BurnInSettingsFromOptions, app/common) and taken whole by each drawer of the items, the DV overlay,
// the still-image layer and the overlay-AVI graph, and by the burn-in job's block. The values are the
// options' own; each drawer makes of them what it needs.

#include <array>
#include <cstdint>
#include <string>

struct BurnInSettings {
    uint32_t items = 0;              // the items burned in (BurnItem bits)
    int32_t dateSource = 0;          // the date source option of the recording's family
    // When the items show: BurnMode (0: always), BurnD seconds or frames (BurnDU).
    int32_t displayMode = 0, displayCount = 0, displayInFrames = 0;
    // Text and background brightness in percent (BurnTB, BurnOB), transparency (BurnTR), the
    // background box (BurnOM 1).
    int32_t textLevel = 0, backgroundLevel = 0, transparency = 0, backgroundMode = 0;
    int32_t layout = 0;                      // BurnPT: 0 user positions, 1 grid 80 %, 2 grid 90 %
    std::array<uint8_t, 64> positions = {};  // BurnUPV: x % and y % of each item
    bool fourThree = false;                  // BurnTSNS
    int32_t rotation = 0;                    // BurnRotT
    bool framePosition = false;              // FPFrame: the file progress as a frame number
    bool customTextOn = false;               // BurnCustT
    int32_t customTextPosition = 0;
    std::string customText;                  // BurnCustTT
    std::string fontFace;                    // BurnUFN, BurnUFH, BurnUFP
    int32_t fontHeight = 0, fontStyle = 0;
    int32_t dateFormat = 0, timeFormat = 0, dropNotation = 0, centuryPivot = 0;
    uint32_t locale = 0;
    // BurnCustI: 1 the date in customDateFormat (BurnCustRD), 2 the time in customTimeFormat (BurnCustRT).
    int32_t customFormats = 0;
    std::string customDateFormat, customTimeFormat;
    bool gpsDecimal = false, gpsImperial = false;  // GPSFormat, GPSImp
    // MsTAdj: the camera's date and time moved by years, months, days, hours, minutes, seconds.
    bool adjustTime = false;
    std::array<int32_t, 6> adjustBy = {};
    bool logoOn = false;                     // BurnLogoI
    int32_t logoPosition = 0;
    int32_t logoHeight = 0, logoTransparency = 0;  // BurnLogoH, BurnLogoTR
    std::string logoPath;                    // BurnLogoPath
    // The overlay AVI's output size (BurnAviResize).
    bool overlayResize = false;
    int32_t overlayWidth = 0, overlayHeight = 0;
};
