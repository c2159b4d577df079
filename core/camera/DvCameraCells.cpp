/*
 * Turns camera packs into table cells in two steps. DvCameraCodesOf extracts plain codes, folding
 * unusable ones into the "absent" values, and DvCameraCellTexts words them, leaving a cell empty
 * for such a code. Time code and user bits skip the codes and are formatted straight from their
 * pack bytes.
 */
#include "core/camera/DvCameraCells.h"

#include "core/base/ValueHelpers.h"
#include "core/text/Printf.h"

DvCameraCodes DvCameraCodesOf(const DvPackTable& t)
{
    DvCameraCodes c;
    if (const BYTE* cam1 = t.Find(DvPackCamera1)) {
        c.iris = cam1[1] & 0x3F;
        c.gain = cam1[2] & 0x0F;
        // The exposure mode is the high nibble; modes above 4 have no name and count as absent.
        c.exposure = cam1[2] > 0x4F ? 15 : cam1[2] >> 4;
        const BYTE wb = cam1[3];
        // The top three bits are the mode and the low five a preset, which matters in mode 3
        // alone: 0x62 is mode 3, preset 2 (FLU-LO), while 0x66 has no preset name and becomes 255.
        c.whiteBalance = ((wb & 0x80) || (wb > 0x5F && (wb & 0x1F) > 5)) ? 255 : wb;
        c.focus = cam1[4];
    }
    // Both bytes 0xFF mean no shutter value. Otherwise the top bit is masked off: 0x81 and 0x0A
    // give 0x010A, or 266.
    if (const BYTE* shutter = t.Find(DvPackShutter); shutter && !(shutter[3] == 0xFF && shutter[4] == 0xFF))
        c.shutter = ((shutter[4] * 256) & 0x7FFF) | shutter[3];
    if (const BYTE* cam2 = t.Find(DvPackCamera2))
        c.stabiliser = (cam2[2] & 0x80) ? 0 : 1;
    return c;
}

DvCameraCells DvCameraCellTexts(const DvCameraCodes& r, int32_t rateCode, double linePeriod)
{
    DvCameraCells c;
    if (r.shutter != 0x7FFF)
        c.shutter = Printf("%d", static_cast<int>(SnapShutterSpeed(static_cast<uint32_t>(r.shutter), rateCode,
                                                                   linePeriod)));
    if (r.iris == 61) {
        c.iris = "<1";
    } else if (r.iris == 62) {
        c.iris = "CLOSE";
    } else if (r.iris >= 0 && r.iris <= 60) {
        // The f-number comes in tenths: 28 prints "2.8", 110 prints "11".
        const int f = DvIrisTenths(r.iris);
        c.iris = f < 100 ? Printf("%d.%d", f / 10, f % 10) : Printf("%d", f / 10);
    }
    c.stabiliser = r.stabiliser == 0 ? "OFF" : r.stabiliser == 1 ? "ON" : "";
    if (r.gain >= 0 && r.gain <= 14)
        c.gain = Printf("%d", DvGainDecibels(r.gain));
    static const char* const kExposure[] = {"AUTO", "GAIN", "SHUT", "IRIS", "MANL"};
    c.exposure = r.exposure >= 0 && r.exposure <= 4 ? kExposure[r.exposure] : "";
    if (r.whiteBalance <= 127) {
        static const char* const kPresets[] = {"CANDLE", "INCAND", "FLU-LO", "FLU-HI", "SUNLGT", "CLOUDY"};
        switch (r.whiteBalance / 32) {
        case 0: c.whiteBalance = "AWB"; break;
        case 1: c.whiteBalance = "HOLD"; break;
        case 2: c.whiteBalance = "1-PUSH"; break;
        case 3:
            if ((r.whiteBalance & 0x1F) <= 5)
                c.whiteBalance = kPresets[r.whiteBalance & 0x1F];
            break;
        default: break;
        }
    }
    if (r.focus != 255) {
        if (r.focus == 127) {
            c.focus = "INF";
        } else {
            static const int kScale[] = {1, 10, 100, 1000};
            // Bits 2 to 6 are multiplied by a power of ten from the low two bits, in centimetres:
            // 0x3D is 15 * 10 / 100 = 1.5 m.
            const double metres = ((r.focus / 4) & 0x1F) * kScale[r.focus & 3] / 100.0;
            c.focus = Printf(metres < 1 ? "%.2f" : metres < 10 ? "%.1f" : "%.0f", metres);
        }
        c.focusMode = (r.focus & 0x80) ? "MANL" : "AUTO";
    }
    return c;
}

std::string DvTimecodeCell(const BYTE* tc, bool dropFrame, bool semicolons)
{
    if (!tc || (tc[1] == 0xFF && tc[2] == 0xFF))
        return {};
    // BCD digits from hours down to frames; the masks strip flag bits, so a frames byte of 0x52
    // reads as 12.
    const int d[8] = {(tc[4] >> 4) & 3, tc[4] & 0xF, (tc[3] >> 4) & 7, tc[3] & 0xF,
                      (tc[2] >> 4) & 7, tc[2] & 0xF, (tc[1] >> 4) & 3, tc[1] & 0xF};
    const char* format = dropFrame ? (semicolons ? "%d%d;%d%d;%d%d;%d%d" : "%d%d:%d%d:%d%d;%d%d") : "%d%d:%d%d:%d%d:%d%d";
    return Printf(format, d[0], d[1], d[2], d[3], d[4], d[5], d[6], d[7]);
}

std::string DvUserBitsCell(const BYTE* bg)
{
    if (!bg)
        return {};
    return Printf("%X%X:%X%X:%X%X:%X%X", bg[4] >> 4, bg[4] & 0xF, bg[3] >> 4, bg[3] & 0xF, bg[2] >> 4, bg[2] & 0xF,
                  bg[1] >> 4, bg[1] & 0xF);
}
