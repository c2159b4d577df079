#pragma once
// Every field of the option record as "name=value", so that a test's difference names the field.

#include "app/OptionValues.h"
#include "com/ObjBase.h"

#include <string>
#include <type_traits>
#include <vector>

// Every field as "name=value", so that a difference names the field.
inline std::vector<std::string> OptionValueLines(const COptionValues& o)
{
    std::vector<std::string> out;
    auto add = [&](const char* name, const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, CString>)
            out.push_back(std::string(name) + "=\"" + v.GetString() + "\"");
        else if constexpr (std::is_same_v<T, GUID>)
            out.push_back(std::string(name) + "=" + KobuGuidText(v));
        else if constexpr (std::is_same_v<T, BurnInPositionTable>) {
            std::string s = std::string(name) + "=";
            for (uint8_t b : v)
                s += std::to_string(b) + ",";
            out.push_back(s);
        } else
            out.push_back(std::string(name) + "=" + std::to_string(v));
    };
#define F(field) add(#field, o.field)
    F(Renderer); F(RendererURR); F(RendererFDAR); F(RendererFDARAspect); F(DvDecoderRes);
    F(Mpeg2Guid); F(Mpeg2Name); F(AvcVGuid); F(AvcVName); F(HevcVGuid); F(HevcVName);
    F(Mpeg4VGuid); F(Mpeg4VName); F(Ac3AGuid); F(Ac3AName); F(AacAGuid); F(AacAName);
    F(DateFormat); F(TimeFormat); F(CentThresh); F(DropNotn); F(FPFrame); F(GPSFormat); F(GPSImp);
    F(GPSMap); F(DMode); F(RMWPos); F(ImgJpegQual); F(ImgTyp);
    F(MsDVAVI); F(MsDVMOV); F(MsM2PS); F(MsHDV); F(MsMTS); F(MsMP4);
    F(MsTAdj); F(MsTAdjYe); F(MsTAdjMo); F(MsTAdjDa); F(MsTAdjHo); F(MsTAdjMi); F(MsTAdjSe);
    F(SceneDetect); F(BurnItem); F(BurnTSNS); F(BurnMode); F(BurnD); F(BurnDU); F(BurnTB); F(BurnOB);
    F(BurnTR); F(BurnOM); F(BurnPT); F(BurnUPV); F(BurnRotT); F(BurnUFN); F(BurnUFH); F(BurnUFP); F(Lcid);
    F(BurnCustI); F(BurnCustRD); F(BurnCustRT); F(BurnCustTFlag); F(BurnCustT); F(BurnCustTT);
    F(BurnLogoIFlag); F(BurnLogoI); F(BurnLogoH); F(BurnLogoTR); F(BurnLogoPath);
    F(BurnFType); F(BurnWmvQual); F(BurnWmvDeint); F(BurnWmvResize); F(BurnWmvResizeW); F(BurnWmvResizeH);
    F(BurnWmvIA); F(BurnWmvUAD); F(BurnCompName); F(BurnAviResize); F(BurnAviResizeW); F(BurnAviResizeH);
    F(BurnTBG); F(BurnCR); F(BurnIA); F(BurnUAD);
    F(BurnMpgRate); F(BurnMpgResize); F(BurnMpgResizeW); F(BurnMpgResizeH); F(BurnMpgIA);
    F(BurnMpgDvdRate); F(BurnMpgDvdIA);
    F(BurnMp4H264Rate); F(BurnMp4H264Resize); F(BurnMp4H264ResizeW); F(BurnMp4H264ResizeH); F(BurnMp4H264IA);
    F(BurnMp4H264UAA);
    F(BurnMp4Mpeg2Rate); F(BurnMp4Mpeg2Resize); F(BurnMp4Mpeg2ResizeW); F(BurnMp4Mpeg2ResizeH); F(BurnMp4Mpeg2IA);
    F(BurnMp4Mpeg2UAA);
    F(BurnMp4CfhdQual); F(BurnMp4CfhdResize); F(BurnMp4CfhdResizeW); F(BurnMp4CfhdResizeH); F(BurnMp4CfhdIA);
    F(BurnMp4CfhdUAA);
    F(BurnAviCfhdQual); F(BurnAviCfhdResize); F(BurnAviCfhdResizeW); F(BurnAviCfhdResizeH); F(BurnAviCfhdIA);
    F(BurnAviCfhdUAD);
    F(SplitSeq); F(SplitTrig); F(SplitTc); F(SplitTod); F(SplitDelay);
    F(ModTcEnable); F(ModTcMode); F(ModTcHours); F(ModTcMinutes); F(ModTcSeconds); F(ModTcFrames);
    F(ModDtEnable); F(ModDtMode); F(ModDtYears); F(ModDtMonths); F(ModDtDays); F(ModDtHours); F(ModDtMinutes);
    F(ModDtSeconds); F(ModUbEnable); F(ModUb[0]); F(ModUb[1]); F(ModUb[2]); F(ModUb[3]);
    F(ModWideEnable); F(ModWideFlag); F(ModNtscEnable); F(ModNtscDropFrame);
    F(CapSTrig); F(CapSH); F(CapSM); F(CapSS); F(CapSNF); F(CapAvi); F(CapSplit); F(CapSlaveCam); F(CapCurTod);
    F(ExpOp); F(ExpH); F(ExpSubOp);
#undef F
    return out;
}

// The fields in which two records differ, as "name: a != b"; empty when they are equal.
inline std::vector<std::string> OptionValueDifferences(const COptionValues& a, const COptionValues& b)
{
    const std::vector<std::string> la = OptionValueLines(a), lb = OptionValueLines(b);
    std::vector<std::string> out;
    for (size_t i = 0; i < la.size() && i < lb.size(); ++i)
        if (la[i] != lb[i])
            out.push_back(la[i] + " != " + lb[i].substr(lb[i].find('=') + 1));
    return out;
}
