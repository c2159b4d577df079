/*
 * Turns an option record into text lines, compares two records line by line, and fills a record
 * with known values. The lines are produced from the record's own field list, so a field added
 * there is printed and compared without a change here. The values set by the Change functions are
 * written by hand, and a new option has to be added to them separately. A typical use fills a
 * record, sends it through a store or a page, and expects the list of differences to be empty.
 */
#pragma once
// Test helpers of the option record: every field as "name=value", so that a test's difference names
// the field, and a record with every option changed.

#include "app/common/OptionValues.h"
#include "com/ObjBase.h"

#include <string>
#include <type_traits>
#include <vector>

// Every field as "name=value", so that a difference names the field.
inline std::vector<std::string> OptionValueLines(const COptionValues& o)
{
    std::vector<std::string> out;
    // One generic lambda serves all field types. The branches must be if constexpr, because only
    // the chosen one is compiled for a type and std::to_string does not accept a CString or a
    // GUID.
    auto add = [&](const std::string& name, const auto& v) {
        using T = std::remove_cvref_t<decltype(v)>;
        if constexpr (std::is_same_v<T, CString>)
            out.push_back(name + "=\"" + v.GetString() + "\"");
        else if constexpr (std::is_same_v<T, GUID>)
            out.push_back(name + "=" + KobuGuidText(v));
        else if constexpr (std::is_same_v<T, BurnInPositionTable>) {
            // The table goes on a single line, so one changed entry shows the whole table. Plain
            // arrays below get one line for each element.
            std::string s = name + "=";
            for (uint8_t b : v)
                s += std::to_string(b) + ",";
            out.push_back(s);
        } else if constexpr (std::is_array_v<T>) {
            // The element number becomes part of the name, as in ModUb[1]=171.
            for (size_t i = 0; i < std::extent_v<T>; ++i)
                out.push_back(name + "[" + std::to_string(i) + "]=" + std::to_string(v[i]));
        } else
            out.push_back(name + "=" + std::to_string(v));
    };
// Only the field's name is used, as text and as member; the type and the initial value are
// dropped.
#define KOBU_OPTION_LINE(type, field, initial) add(#field, o.field);
// Pastes the kind into the name of the macro that lists that kind's fields, which then applies
// KOBU_OPTION_LINE to each of them.
#define KOBU_OPTION_LINES(kind, ...) KOBU_OPTION_FIELDS_##kind(KOBU_OPTION_LINE, __VA_ARGS__)
    KOBU_OPTION_VALUE_FIELDS(KOBU_OPTION_LINES)
#undef KOBU_OPTION_LINES
#undef KOBU_OPTION_LINE
    return out;
}

// The fields in which two records differ, as "name: a != b"; empty when they are equal.
inline std::vector<std::string> OptionValueDifferences(const COptionValues& a, const COptionValues& b)
{
    // Both lists come from the same expansion, so they have equal length and order, and equal
    // indexes mean the same field.
    const std::vector<std::string> la = OptionValueLines(a), lb = OptionValueLines(b);
    std::vector<std::string> out;
    // A difference reads like BurnTB=80 != 20. The second name is cut off at its first equals
    // sign, which ends the name, so a value that contains one stays whole.
    for (size_t i = 0; i < la.size() && i < lb.size(); ++i)
        if (la[i] != lb[i])
            out.push_back(la[i] + " != " + lb[i].substr(lb[i].find('=') + 1));
    return out;
}

// A value for every option the store keeps, each one its page's control can show and most of them
// not the option's default. DvDecoderRes (no page holds it), GPSMap and ImgTyp (only read) are left
// alone.
inline void ChangeEveryStoredOption(COptionValues& o)
{
    o.DateFormat = 3;
    o.CentThresh = 40;
    o.TimeFormat = 2;
    o.DropNotn = 1;
    o.FPFrame = true;
    o.GPSFormat = true;
    o.GPSImp = true;
    o.DMode = 1;
    o.RMWPos = true;
    o.ImgJpegQual = 85;

    o.MsDVAVI = 7;
    o.MsDVMOV = 3;
    o.MsM2PS = 4;
    o.MsHDV = 8;
    o.MsMTS = 5;
    o.MsMP4 = 6;
    o.MsTAdj = true;
    // The offsets mix both signs, so a store that lost the sign would be noticed.
    o.MsTAdjYe = -3;
    o.MsTAdjMo = 11;
    o.MsTAdjDa = -30;
    o.MsTAdjHo = 23;
    o.MsTAdjMi = -59;
    o.MsTAdjSe = 7;

    // The six decoder GUIDs differ only in their first hex digit, which shows at once when one
    // codec's value lands in another's field.
    o.Mpeg2Guid = {0x11111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
    o.Mpeg2Name = "MPEG-2 decoder";
    o.AvcVGuid = {0x21111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
    o.AvcVName = "AVC decoder";
    o.HevcVGuid = {0x31111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
    o.HevcVName = "HEVC decoder";
    o.Mpeg4VGuid = {0x41111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
    o.Mpeg4VName = "MPEG-4 decoder";
    o.Ac3AGuid = {0x51111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
    o.Ac3AName = "AC-3 decoder";
    o.AacAGuid = {0x61111111, 0x2222, 0x3333, {1, 2, 3, 4, 5, 6, 7, 8}};
    o.AacAName = "AAC decoder";

    o.Renderer = 2;
    o.RendererURR = true;
    o.RendererFDAR = true;
    o.RendererFDARAspect = 1;
    o.SceneDetect = 0x13;

    o.BurnMode = 1;
    o.BurnD = 30;
    o.BurnDU = 1;
    // Seven separate bits from 0 to 23, together 8945777, so the value does not fit in 16 bits.
    o.BurnItem = (1 << 0) | (1 << 4) | (1 << 5) | (1 << 6) | (1 << 15) | (1 << 19) | (1 << 23);
    o.BurnCustTFlag = true;
    o.BurnLogoIFlag = true;
    o.BurnTB = 80;
    o.BurnOB = 20;
    o.BurnTR = 30;
    o.BurnOM = 0;
    o.BurnTSNS = true;
    o.BurnPT = 0;

    // The defaults must be copied first, as they would overwrite the entries set below. Only the
    // pairs at 0 and 1 and at 46 and 47 then change.
    o.BurnUPV = kDefaultBurnInPositions;
    o.BurnUPV[0] = 12;
    o.BurnUPV[1] = 34;
    o.BurnUPV[2 * 23] = 56;
    o.BurnUPV[2 * 23 + 1] = 78;
    // Two numbers packed into one, the first in the high byte: 40 * 256 + 50 = 10290. The low one
    // must stay below 256 or it would spill into the other.
    o.BurnCustT = (40 << 8) | 50;
    o.BurnLogoI = (60 << 8) | 70;
    o.BurnRotT = 3;

    o.BurnUFN = "Liberation Sans";
    o.BurnUFH = 125;
    o.BurnUFP = 3;
    o.Lcid = 0x0407;
    o.BurnCustI = 3;
    // The percent signs and the @f are stored as plain text, so these strings must come back
    // character by character.
    o.BurnCustRD = "%d.%m.%Y";
    o.BurnCustRT = "%H:%M";
    o.BurnCustTT = "@f - holiday";
    o.BurnLogoPath = "/tmp/logo.png";
    o.BurnLogoTR = 40;
    o.BurnLogoH = 250;

    o.BurnFType = 7;
    o.BurnWmvQual = 20;
    o.BurnWmvDeint = true;
    o.BurnWmvResize = true;
    o.BurnWmvResizeW = 640;
    o.BurnWmvResizeH = 360;
    o.BurnWmvIA = true;
    o.BurnWmvUAD = true;
    o.BurnCompName = "Test Compressor";
    o.BurnAviResize = true;
    o.BurnAviResizeW = 1280;
    o.BurnAviResizeH = 720;
    o.BurnTBG = true;
    o.BurnCR = true;
    o.BurnIA = true;
    o.BurnUAD = true;
    o.BurnMpgRate = 150;
    o.BurnMpgResize = true;
    o.BurnMpgResizeW = 704;
    o.BurnMpgResizeH = 576;
    o.BurnMpgIA = true;
    o.BurnMpgDvdRate = 80;
    o.BurnMpgDvdIA = true;
    o.BurnMp4H264Rate = 120;
    o.BurnMp4H264Resize = true;
    o.BurnMp4H264ResizeW = 1280;
    o.BurnMp4H264ResizeH = 720;
    o.BurnMp4H264IA = true;
    o.BurnMp4Mpeg2Rate = 200;
    o.BurnMp4Mpeg2Resize = true;
    o.BurnMp4Mpeg2ResizeW = 1920;
    o.BurnMp4Mpeg2ResizeH = 1080;
    o.BurnMp4Mpeg2IA = true;
    o.BurnMp4CfhdQual = 4;
    o.BurnMp4CfhdResize = true;
    o.BurnMp4CfhdResizeW = 960;
    o.BurnMp4CfhdResizeH = 540;
    o.BurnMp4CfhdIA = true;
    o.BurnAviCfhdQual = 2;
    o.BurnAviCfhdResize = true;
    o.BurnAviCfhdResizeW = 800;
    o.BurnAviCfhdResizeH = 600;
    o.BurnAviCfhdIA = true;

    o.CapSTrig = 1;
    o.CapSH = 2;
    o.CapSM = 3;
    o.CapSS = 4;
    o.CapSNF = 12;
    o.CapAvi = 1;
    o.CapSplit = true;
    o.CapSlaveCam = true;
    o.CapCurTod = true;
    o.SplitSeq = 3;
    o.SplitTrig = 2;
    o.SplitTc = 25;
    o.SplitTod = 60;
    o.SplitDelay = 5;

    o.ExpOp = 2;
    o.ExpH = true;
    o.ExpSubOp = 4;
}

// The same for the Modify Metadata values, which are not stored.
inline void ChangeEveryModifyOption(COptionValues& o)
{
    o.ModTcEnable = true;
    o.ModTcMode = 1;
    o.ModTcHours = 1;
    o.ModTcMinutes = 2;
    o.ModTcSeconds = 3;
    o.ModTcFrames = 4;
    o.ModDtEnable = true;
    o.ModDtMode = 2;
    // Years and hours go back while the other parts go forward, so the signs cannot be mixed up
    // unnoticed.
    o.ModDtYears = -5;
    o.ModDtMonths = 2;
    o.ModDtDays = 3;
    o.ModDtHours = -4;
    o.ModDtMinutes = 5;
    o.ModDtSeconds = 6;
    o.ModUbEnable = true;
    // Element 2 is left alone between changed neighbours, which exposes a shift by one. 0xAB and
    // 0xFF are above 127 and would turn negative if read as signed bytes.
    o.ModUb[0] = 0x12;
    o.ModUb[1] = 0xAB;
    o.ModUb[3] = 0xFF;
    o.ModWideEnable = true;
    o.ModWideFlag = 1;
    o.ModNtscEnable = true;
    o.ModNtscDropFrame = false;
}

// Every option that a page holds changed.
inline COptionValues EveryOptionChanged()
{
    // Starts from the record's defaults. The two functions write separate fields, so their order
    // does not matter.
    COptionValues o;
    ChangeEveryStoredOption(o);
    ChangeEveryModifyOption(o);
    return o;
}
