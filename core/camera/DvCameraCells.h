#pragma once
// The camera items of a DV-style pack table (DV frames, the camera packs of HDV tapes) as the
// metadata exports' table cells: time code, user bits and the camera settings. An absent item
// gives an empty cell.

#include "core/camera/DvPackTable.h"

#include <cstdint>
#include <string>

// The setting codes of packs 0x70, 0x71 and 0x7F; each at its "absent" value without its pack.
struct DvCameraCodes {
    int32_t iris = 63;
    int32_t shutter = 0x7FFF;
    int32_t gain = 15;
    int32_t exposure = 15;
    int32_t stabiliser = 15;     // 1 on, 0 off
    int32_t whiteBalance = 255;
    int32_t focus = 255;

    bool operator==(const DvCameraCodes&) const = default;
};
DvCameraCodes DvCameraCodesOf(const DvPackTable& packs);

struct DvCameraCells {
    std::string shutter, iris, stabiliser, gain, exposure, whiteBalance, focus, focusMode;
};
// rateCode and linePeriod: what the shutter value is snapped at (SnapShutterSpeed).
DvCameraCells DvCameraCellTexts(const DvCameraCodes& codes, int32_t rateCode, double linePeriod);

// Pack 0x13 as "hh:mm:ss:ff" ("hh:mm:ss;ff" for drop frame, "hh;mm;ss;ff" with semicolons); empty
// when absent or when its frames and seconds are both 0xFF.
std::string DvTimecodeCell(const BYTE* pack, bool dropFrame, bool semicolons);
// Pack 0x14 as "%X%X:%X%X:%X%X:%X%X" of PC4 to PC1; empty when absent.
std::string DvUserBitsCell(const BYTE* pack);
