/*
 * Copies option values field by field from a COptionValues record into the pages of an options
 * sheet, and back again. HandOptionsToPages and TakeOptionsFromPages are the two entry points;
 * both leave the metadata, decoder and burn-in pages to helpers and handle the other pages
 * themselves. A page the set returns as null is skipped. The Output page's plain flags and numbers
 * go through two tables of member pointers shared by both directions. Elsewhere an editable value
 * needs a line in each direction, or the user's edit is lost.
 */
#include "OptionsHandOver.h"

#include "decoders/DecoderKinds.h"
#include "options/OptBurn.h"
#include "options/OptBurnAppearance.h"
#include "options/OptBurnOutput.h"
#include "options/OptBurnUser.h"
#include "options/OptCapture.h"
#include "options/OptCodecs.h"
#include "options/OptCodecsAudio.h"
#include "options/OptExport.h"
#include "options/OptGeneral.h"
#include "options/OptMetaEdit.h"
#include "options/OptMetaSource.h"
#include "options/OptRender.h"
#include "options/OptSceneDetect.h"
#include "options/OptSplit.h"
#include "options/OptSubtitle.h"
#include "options/OptionsPageSet.h"

#include <algorithm>

namespace {

using O = COptionValues;
using P = OptionsPage;
using Out = COptBurnOutput;

// True when the chosen decoder is the Quick Sync one of that stream kind. A kind without such a
// decoder has a null pointer in its description and gives false, whatever GUID was chosen.
bool IsQuickSync(const GUID& chosen, DecoderStreamKind kind)
{
    const CLSID* quickSync = DecoderKindOf(kind).quickSyncClsid;
    return quickSync && IsEqualGUID(chosen, *quickSync);
}

// The Output page's values that pass unchanged both ways.
struct OutputFlag {
    bool O::*option;
    bool Out::*page;
};
// Each row serves both directions, so a new flag needs just one row. BurnAviResize and
// BurnMpgResize are left out because they come back through getters that can clear them, not as
// plain copies.
constexpr OutputFlag kOutputFlags[] = {
    {&O::BurnWmvDeint, &Out::m_wmvDeinterlace},
    {&O::BurnWmvResize, &Out::m_wmvResize},
    {&O::BurnWmvIA, &Out::m_wmvAudio},
    {&O::BurnWmvUAD, &Out::m_wmvPcm},
    {&O::BurnTBG, &Out::m_aviTransparent},
    {&O::BurnCR, &Out::m_aviCrop},
    {&O::BurnIA, &Out::m_aviAudio},
    {&O::BurnUAD, &Out::m_aviPcm},
    {&O::BurnMp4H264Resize, &Out::m_h264Resize},
    {&O::BurnMp4H264IA, &Out::m_h264Audio},
    {&O::BurnMp4H264UAA, &Out::m_h264Aac},
    {&O::BurnMp4Mpeg2Resize, &Out::m_mp4Mpeg2Resize},
    {&O::BurnMp4Mpeg2IA, &Out::m_mp4Mpeg2Audio},
    {&O::BurnMp4Mpeg2UAA, &Out::m_mp4Mpeg2Aac},
    {&O::BurnMp4CfhdResize, &Out::m_mp4CineformResize},
    {&O::BurnMp4CfhdIA, &Out::m_mp4CineformAudio},
    {&O::BurnMp4CfhdUAA, &Out::m_mp4CineformAac},
    {&O::BurnAviCfhdResize, &Out::m_aviCineformResize},
    {&O::BurnAviCfhdIA, &Out::m_aviCineformAudio},
    {&O::BurnAviCfhdUAD, &Out::m_aviCineformPcm},
    {&O::BurnMpgIA, &Out::m_mpgAudio},
    {&O::BurnMpgDvdIA, &Out::m_dvdAudio},
};

struct OutputNumber {
    int32_t O::*option;
    int Out::*page;
    bool multipleOf4;   // a resize dimension the encoder takes in steps of 4
};
// The multipleOf4 column acts only on the way to the page; the way back copies the page's number
// as it stands. Rates, the quality and the WMV size are handed over unrounded.
constexpr OutputNumber kOutputNumbers[] = {
    {&O::BurnWmvQual, &Out::m_wmvQuality, false},
    {&O::BurnWmvResizeW, &Out::m_wmvWidth, false},
    {&O::BurnWmvResizeH, &Out::m_wmvHeight, false},
    {&O::BurnAviResizeW, &Out::m_aviWidth, true},
    {&O::BurnAviResizeH, &Out::m_aviHeight, true},
    {&O::BurnMp4H264Rate, &Out::m_h264Rate, false},
    {&O::BurnMp4H264ResizeW, &Out::m_h264Width, true},
    {&O::BurnMp4H264ResizeH, &Out::m_h264Height, true},
    {&O::BurnMp4Mpeg2Rate, &Out::m_mp4Mpeg2Rate, false},
    {&O::BurnMp4Mpeg2ResizeW, &Out::m_mp4Mpeg2Width, true},
    {&O::BurnMp4Mpeg2ResizeH, &Out::m_mp4Mpeg2Height, true},
    {&O::BurnMp4CfhdResizeW, &Out::m_mp4CineformWidth, true},
    {&O::BurnMp4CfhdResizeH, &Out::m_mp4CineformHeight, true},
    {&O::BurnAviCfhdResizeW, &Out::m_aviCineformWidth, true},
    {&O::BurnAviCfhdResizeH, &Out::m_aviCineformHeight, true},
    {&O::BurnMpgRate, &Out::m_mpgRate, false},
    {&O::BurnMpgResizeW, &Out::m_mpgWidth, true},
    {&O::BurnMpgResizeH, &Out::m_mpgHeight, true},
    {&O::BurnMpgDvdRate, &Out::m_dvdRate, false},
};

void HandToOutput(const O& o, COptBurnOutput& page)
{
    page.m_outputType = o.BurnFType;
    for (const OutputFlag& f : kOutputFlags)
        page.*f.page = o.*f.option;
    // Rounds down to a multiple of 4 on the page's copy: 722 % 4 is 2, so the page gets 720, while
    // 720 stays 720. The record is const here and keeps 722 until TakeFromOutput writes the page's
    // number back.
    for (const OutputNumber& n : kOutputNumbers)
        page.*n.page = n.multipleOf4 ? o.*n.option - o.*n.option % 4 : o.*n.option;
    page.SetCompressorName(o.BurnCompName);
    // The two resize flags are set directly, although they return through GetAviResize and
    // GetMpgResize.
    page.m_aviResize = o.BurnAviResize;
    page.m_mpgResize = o.BurnMpgResize;
    page.SetMp4CineformQuality(static_cast<unsigned>(o.BurnMp4CfhdQual));
    page.SetAviCineformQuality(static_cast<unsigned>(o.BurnAviCfhdQual));
}

// Reverse of HandToOutput. The tables are copied first and the two resize getters run last, since
// they write some of the same fields.
void TakeFromOutput(COptBurnOutput& page, O& o)
{
    o.BurnFType = page.m_outputType;
    for (const OutputFlag& f : kOutputFlags)
        o.*f.option = page.*f.page;
    // This also stores the AVI and MPG resize sizes straight from the page. The getters below
    // overwrite them, so moving this loop after those calls would put the plain page numbers back
    // over their results.
    for (const OutputNumber& n : kOutputNumbers)
        o.*n.option = page.*n.page;
    o.BurnCompName = page.m_compressorName;
    o.BurnMp4CfhdQual = page.m_mp4CineformQuality;
    o.BurnAviCfhdQual = page.m_aviCineformQuality;
    // Without the video resizer neither resize can be done, so neither comes back set.
    page.GetAviResize(&o.BurnAviResize, &o.BurnAviResizeW, &o.BurnAviResizeH);
    // Flag, width and height are taken in one call so that the three always come from the same
    // decision of the page.
    page.GetMpgResize(&o.BurnMpgResize, &o.BurnMpgResizeW, &o.BurnMpgResizeH);
}

void HandToBurnPages(const O& o, const OptionsHandOverContext& context, const COptionsPages& pages)
{
    // Decided once from the record, then given to both the BurnUser and the BurnAppearance page so
    // that they agree. Only a BurnPT of 0 turns their advanced layout on.
    const bool positionsEditable = o.BurnPT == 0;
    if (auto* page = pages.Get<COptBurn>(P::Burn)) {
        // The record holds signed numbers and the page unsigned ones. The casts here and in
        // TakeFromBurnPages undo each other: -1 goes out as 4294967295 and returns as -1.
        page->SetBurnMode(static_cast<uint32_t>(o.BurnMode), static_cast<uint32_t>(o.BurnD),
                          static_cast<uint32_t>(o.BurnDU));
        page->m_itemMask = static_cast<uint32_t>(o.BurnItem);
        page->m_customTextOn = o.BurnCustTFlag ? 1 : 0;
        page->m_logoOn = o.BurnLogoIFlag ? 1 : 0;
        page->SetTextLevels(static_cast<uint32_t>(o.BurnTB), static_cast<uint32_t>(o.BurnOB),
                            static_cast<uint32_t>(o.BurnTR), static_cast<uint32_t>(o.BurnOM));
        page->m_area43 = o.BurnTSNS ? 1 : 0;
        page->m_textLayout = o.BurnPT;
    }
    if (auto* page = pages.Get<COptBurnUser>(P::BurnUser)) {
        page->SetPositions(o.BurnUPV, static_cast<uint32_t>(o.BurnCustT), static_cast<uint32_t>(o.BurnLogoI));
        page->m_orientation = o.BurnRotT;
        page->SetAdvancedLayout(positionsEditable);
    }
    if (auto* page = pages.Get<COptBurnAppearance>(P::BurnAppearance)) {
        page->SetAdvancedLayout(positionsEditable);
        page->SetFont(o.BurnUFN, o.BurnUFH, o.BurnUFP);
        page->m_lcid = o.Lcid;
        // BurnCustI packs two switches, bit 0 for the custom date and bit 1 for the custom time. A
        // value of 2 hands over date off and time on; 3 turns both on.
        page->m_customDateOn = (o.BurnCustI & 1) ? 1 : 0;
        page->m_customTimeOn = (o.BurnCustI & 2) ? 1 : 0;
        page->m_customDateFormat = o.BurnCustRD;
        page->m_customTimeFormat = o.BurnCustRT;
        page->SetCustomText(o.BurnCustTT);
        // The path comes from the context, not from the record, and so has no counterpart in
        // TakeFromBurnPages.
        if (!context.openFilePath.IsEmpty())
            page->SetExamplePath(context.openFilePath);
        page->SetLogo(o.BurnLogoPath, static_cast<uint32_t>(o.BurnLogoTR), o.BurnLogoH);
    }
    if (auto* page = pages.Get<COptBurnOutput>(P::BurnOutput))
        HandToOutput(o, *page);
}

void TakeFromBurnPages(const COptionsPages& pages, O& o)
{
    if (auto* page = pages.Get<COptBurn>(P::Burn)) {
        o.BurnMode = static_cast<int32_t>(page->m_burnMode);
        o.BurnD = static_cast<int32_t>(page->m_duration);
        o.BurnDU = static_cast<int32_t>(page->m_durationUnit);
        o.BurnItem = static_cast<int32_t>(page->m_itemMask);
        o.BurnCustTFlag = page->m_customTextOn != 0;
        o.BurnLogoIFlag = page->m_logoOn != 0;
        // The getter fills unsigned variables while the record's fields are signed, so the levels
        // pass through locals and are cast one by one. The argument order has to match
        // SetTextLevels: BurnTB, BurnOB, BurnTR, BurnOM.
        uint32_t brightness = 0, outline = 0, transparency = 0, rectangular = 0;
        page->GetTextLevels(&brightness, &outline, &transparency, &rectangular);
        o.BurnTB = static_cast<int32_t>(brightness);
        o.BurnOB = static_cast<int32_t>(outline);
        o.BurnTR = static_cast<int32_t>(transparency);
        o.BurnOM = static_cast<int32_t>(rectangular);
        o.BurnTSNS = page->m_area43 != 0;
        o.BurnPT = page->m_textLayout;
    }
    if (auto* page = pages.Get<COptBurnUser>(P::BurnUser)) {
        uint32_t customText = 0, logo = 0;
        // BurnUPV is filled in place by the page; only the two unsigned positions need locals.
        page->GetPositions(o.BurnUPV, &customText, &logo);
        o.BurnCustT = static_cast<int32_t>(customText);
        o.BurnLogoI = static_cast<int32_t>(logo);
        o.BurnRotT = page->m_orientation;
    }
    if (auto* page = pages.Get<COptBurnAppearance>(P::BurnAppearance)) {
        page->GetFont(&o.BurnUFN, &o.BurnUFH, &o.BurnUFP);
        // Lcid travels with this page in both directions, though its name lacks the Burn prefix of
        // the fields around it.
        o.Lcid = page->m_lcid;
        // Packs the switches as HandToBurnPages unpacks them: time on and date off gives 2 * 1 + 0
        // = 2. The value is built anew, so bits above the lowest two do not survive: a held 7 with
        // both switches left on returns as 3.
        o.BurnCustI = 2 * (page->m_customTimeOn ? 1 : 0) + (page->m_customDateOn ? 1 : 0);
        o.BurnCustRD = page->m_customDateFormat;
        o.BurnCustRT = page->m_customTimeFormat;
        o.BurnCustTT = page->GetCustomText();
        uint32_t transparency = 0;
        page->GetLogo(&o.BurnLogoPath, &transparency, &o.BurnLogoH);
        o.BurnLogoTR = static_cast<int32_t>(transparency);
    }
    if (auto* page = pages.Get<COptBurnOutput>(P::BurnOutput))
        TakeFromOutput(*page, o);
}

void HandToMetadataPages(const O& o, const COptionsPages& pages)
{
    if (auto* page = pages.Get<COptMetaSource>(P::MetaSource)) {
        page->m_sourceDvAvi = o.MsDVAVI;
        page->m_sourceDvMov = o.MsDVMOV;
        page->m_sourceM2ps = o.MsM2PS;
        page->m_sourceHdv = o.MsHDV;
        page->m_sourceMts = o.MsMTS;
        page->m_sourceMp4 = o.MsMP4;
        page->m_adjust = o.MsTAdj;
        // The position in this list is the only link between an amount and its field.
        // TakeFromMetadataPages lists its pointers in the same order, so a change to one list has
        // to be made in the other.
        page->m_amounts = {o.MsTAdjYe, o.MsTAdjMo, o.MsTAdjDa, o.MsTAdjHo, o.MsTAdjMi, o.MsTAdjSe};
    }
    if (auto* page = pages.Get<COptMetaEdit>(P::MetaEdit)) {
        page->SetTimecodeChange(o.ModTcEnable, o.ModTcMode, o.ModTcHours, o.ModTcMinutes, o.ModTcSeconds,
                                o.ModTcFrames);
        page->SetDateTimeChange(o.ModDtEnable, o.ModDtMode, o.ModDtYears, o.ModDtMonths, o.ModDtDays, o.ModDtHours,
                                o.ModDtMinutes, o.ModDtSeconds);
        page->SetUserBitsChange(o.ModUbEnable, o.ModUb[0], o.ModUb[1], o.ModUb[2], o.ModUb[3]);
        page->m_wideEnabled = o.ModWideEnable;
        page->m_wideFlag = o.ModWideFlag;
        page->m_ntscEnabled = o.ModNtscEnable;
        page->m_dropFrame = o.ModNtscDropFrame;
    }
}

void TakeFromMetadataPages(const COptionsPages& pages, O& o)
{
    if (auto* page = pages.Get<COptMetaSource>(P::MetaSource)) {
        o.MsDVAVI = page->m_sourceDvAvi;
        o.MsDVMOV = page->m_sourceDvMov;
        o.MsM2PS = page->m_sourceM2ps;
        o.MsHDV = page->m_sourceHdv;
        o.MsMTS = page->m_sourceMts;
        o.MsMP4 = page->m_sourceMp4;
        o.MsTAdj = page->m_adjust;
        // Same order as the list given to m_amounts in HandToMetadataPages; index 4, for example,
        // belongs to MsTAdjMi.
        int32_t* amounts[] = {&o.MsTAdjYe, &o.MsTAdjMo, &o.MsTAdjDa, &o.MsTAdjHo, &o.MsTAdjMi, &o.MsTAdjSe};
        // The bound is the page's count while the pointer array has six entries, so a further
        // amount on the page needs a pointer here too, or the loop would read past the array.
        for (size_t i = 0; i < page->m_amounts.size(); ++i)
            *amounts[i] = page->m_amounts[i];
    }
    if (auto* page = pages.Get<COptMetaEdit>(P::MetaEdit)) {
        // The pointers follow the argument order of SetTimecodeChange. The fields after the mode
        // share a type, so swapping two of them would compile and silently exchange their values.
        page->GetTimecodeChange(&o.ModTcEnable, &o.ModTcMode, &o.ModTcHours, &o.ModTcMinutes, &o.ModTcSeconds,
                                &o.ModTcFrames);
        page->GetDateTimeChange(&o.ModDtEnable, &o.ModDtMode, &o.ModDtYears, &o.ModDtMonths, &o.ModDtDays,
                                &o.ModDtHours, &o.ModDtMinutes, &o.ModDtSeconds);
        page->GetUserBitsChange(&o.ModUbEnable, &o.ModUb[0], &o.ModUb[1], &o.ModUb[2], &o.ModUb[3]);
        o.ModWideEnable = page->m_wideEnabled;
        o.ModWideFlag = page->m_wideFlag;
        o.ModNtscEnable = page->m_ntscEnabled;
        o.ModNtscDropFrame = page->m_dropFrame;
    }
}

// Each decoder goes over as a GUID together with its name, and TakeFromDecoderPages brings both
// back, which keeps the stored name in step with the stored GUID.
void HandToDecoderPages(const O& o, const COptionsPages& pages)
{
    if (auto* page = pages.Get<COptCodecs>(P::Codecs))
        page->SetDecoders(&o.Mpeg2Guid, o.Mpeg2Name, &o.AvcVGuid, o.AvcVName, &o.HevcVGuid, o.HevcVName,
                          &o.Mpeg4VGuid, o.Mpeg4VName);
    if (auto* page = pages.Get<COptCodecsAudio>(P::CodecsAudio))
        page->SetDecoders(&o.Ac3AGuid, o.Ac3AName, &o.AacAGuid, o.AacAName);
}

void TakeFromDecoderPages(const COptionsPages& pages, O& o)
{
    // The page has no control for the DV decoding resolution and always reports 0: taking that
    // back would reset the user's half-resolution choice on every OK, so the held value stays.
    int32_t unusedDvDecoderRes = 0;
    if (auto* page = pages.Get<COptCodecs>(P::Codecs))
        page->GetDecoders(&unusedDvDecoderRes, &o.Mpeg2Guid, &o.Mpeg2Name, &o.AvcVGuid, &o.AvcVName, &o.HevcVGuid,
                          &o.HevcVName, &o.Mpeg4VGuid, &o.Mpeg4VName);
    if (auto* page = pages.Get<COptCodecsAudio>(P::CodecsAudio)) {
        // The audio page gives out each choice as an object with clsid and name, so both parts are
        // copied separately.
        o.Ac3AGuid = page->Ac3().clsid;
        o.Ac3AName = page->Ac3().name;
        o.AacAGuid = page->Aac().clsid;
        o.AacAName = page->Aac().name;
    }
}

} // namespace

// Fills the pages from the record, which stays unchanged: rounding and narrowing touch the pages'
// copies only. The renderer bits and the open file's path come from the context because the record
// does not hold them.
void HandOptionsToPages(const COptionValues& o, const OptionsHandOverContext& context, COptionsPages& pages)
{
    // DMode is narrowed to 0 or 1 for the page. A held 3 is shown as 1, and TakeOptionsFromPages
    // then stores 1.
    if (auto* page = pages.Get<COptGeneral>(P::General))
        page->SetGeneralOptions(o.DateFormat, o.CentThresh, o.TimeFormat, o.DropNotn, o.FPFrame, o.GPSFormat,
                                o.GPSImp, o.DMode != 0 ? 1 : 0, o.RMWPos, o.ImgJpegQual);
    HandToMetadataPages(o, pages);
    HandToDecoderPages(o, pages);
    if (auto* page = pages.Get<COptRender>(P::Render)) {
        page->m_renderer = o.Renderer;
        page->m_rotationRenderer = o.RendererURR;
        page->m_forceRatio = o.RendererFDAR;
        page->m_forcedRatio = o.RendererFDARAspect;
        // Each availability flag is one bit of the context's mask. They inform the page and are
        // not read back.
        page->m_evrAvailable = (context.renderers & kRendererBitEvr) != 0;
        page->m_vmr9Available = (context.renderers & kRendererBitVmr9) != 0;
        page->m_vmr7Available = (context.renderers & kRendererBitVmr7) != 0;
        // Worked out from the record's GUIDs at this moment, and true if either the AVC or the
        // MPEG-2 decoder is Quick Sync. The HEVC and MPEG-4 choices have no say in it.
        page->m_quickSyncChosen =
            IsQuickSync(o.AvcVGuid, DecoderStreamKind::Avc) || IsQuickSync(o.Mpeg2Guid, DecoderStreamKind::Mpeg2);
    }
    if (auto* page = pages.Get<COptSceneDetect>(P::SceneDetect))
        page->m_sceneMask = static_cast<uint32_t>(o.SceneDetect);
    HandToBurnPages(o, context, pages);
    if (auto* page = pages.Get<COptCapture>(P::Capture))
        page->SetCaptureOptions(o.CapSTrig, o.CapSH, o.CapSM, o.CapSS, o.CapSNF, o.CapAvi, o.CapSplit, o.CapSlaveCam,
                                o.CapCurTod);
    if (auto* page = pages.Get<COptSplit>(P::Split))
        page->SetSplitOptions(static_cast<unsigned>(o.SplitSeq), static_cast<unsigned>(o.SplitTrig),
                              static_cast<unsigned>(o.SplitTc), static_cast<unsigned>(o.SplitTod),
                              static_cast<unsigned>(o.SplitDelay));
    if (auto* page = pages.Get<COptExport>(P::Export)) {
        page->m_exportMode = o.ExpOp;
        page->m_exportHeader = o.ExpH;
    }
    if (auto* page = pages.Get<COptSubtitle>(P::Subtitle))
        page->m_subtitleFormat = o.ExpSubOp;
    // The two Add-ons pages hold nothing of the record.
}

// Overwrites the record in place, field by field. A caller that wants to compare old and new
// values, as DecideOptionsChange does, has to keep a copy from before this call.
void TakeOptionsFromPages(const COptionsPages& pages, COptionValues& o)
{
    if (auto* page = pages.Get<COptGeneral>(P::General)) {
        o.DateFormat = page->m_dateFormat;
        o.CentThresh = page->m_centuryThreshold;
        // The page holds a yes/no choice while the record holds a number: 2 when the 12-hour
        // choice is set, otherwise 1. Any other held number is replaced by one of these two.
        o.TimeFormat = page->m_time12Hour ? 2 : 1;
        o.DropNotn = page->m_dropNotation;
        o.FPFrame = page->m_frameProgress != 0;
        o.GPSFormat = page->m_decimalLocations != 0;
        o.GPSImp = page->m_imperialDistances != 0;
        o.DMode = page->m_showGeotagging ? 1 : 0;
        o.RMWPos = page->m_rememberWindow != 0;
        o.ImgJpegQual = page->m_jpegQuality;
    }
    TakeFromMetadataPages(pages, o);
    TakeFromDecoderPages(pages, o);
    if (auto* page = pages.Get<COptRender>(P::Render)) {
        o.Renderer = page->m_renderer;
        // The comparison with 0 turns the page's value into a plain bool for the record, so any
        // nonzero value counts as set.
        o.RendererURR = page->m_rotationRenderer != 0;
        o.RendererFDAR = page->m_forceRatio != 0;
        o.RendererFDARAspect = page->m_forcedRatio;
    }
    if (auto* page = pages.Get<COptSceneDetect>(P::SceneDetect))
        o.SceneDetect = static_cast<int32_t>(page->m_sceneMask);
    // This also brings back Lcid, which the burn-in appearance page carries.
    TakeFromBurnPages(pages, o);
    if (auto* page = pages.Get<COptCapture>(P::Capture))
        page->GetCaptureOptions(&o.CapSTrig, &o.CapSH, &o.CapSM, &o.CapSS, &o.CapSNF, &o.CapAvi, &o.CapSplit,
                                &o.CapSlaveCam, &o.CapCurTod);
    if (auto* page = pages.Get<COptSplit>(P::Split))
        page->GetSplitOptions(&o.SplitSeq, &o.SplitTrig, &o.SplitTc, &o.SplitTod, &o.SplitDelay);
    if (auto* page = pages.Get<COptExport>(P::Export)) {
        o.ExpOp = page->m_exportMode;
        o.ExpH = page->m_exportHeader != 0;
    }
    if (auto* page = pages.Get<COptSubtitle>(P::Subtitle))
        o.ExpSubOp = page->m_subtitleFormat;
}
