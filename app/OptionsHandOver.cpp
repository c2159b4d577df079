#include "OptionsHandOver.h"

#include "decoders/DecoderKinds.h"
#include "options/OptCapture.h"
#include "options/OptExport.h"
#include "options/OptGeneral.h"
#include "options/OptRender.h"
#include "options/OptSceneDetect.h"
#include "options/OptSplit.h"
#include "options/OptSubtitle.h"
#include "options/OptionsPageSet.h"

namespace {

bool IsQuickSync(const GUID& chosen, DecoderStreamKind kind)
{
    const CLSID* quickSync = DecoderKindOf(kind).quickSyncClsid;
    return quickSync && IsEqualGUID(chosen, *quickSync);
}

} // namespace

void HandOptionsToPages(const COptionValues& o, const OptionsHandOverContext& context, COptionsPages& pages)
{
    using P = OptionsPage;
    if (auto* page = pages.Get<COptGeneral>(P::General))
        page->SetGeneralOptions(o.DateFormat, o.CentThresh, o.TimeFormat, o.DropNotn, o.FPFrame, o.GPSFormat,
                                o.GPSImp, o.DMode != 0 ? 1 : 0, o.RMWPos, o.ImgJpegQual);
    if (auto* page = pages.Get<COptRender>(P::Render)) {
        page->m_renderer = o.Renderer;
        page->m_rotationRenderer = o.RendererURR;
        page->m_forceRatio = o.RendererFDAR;
        page->m_forcedRatio = o.RendererFDARAspect;
        page->m_evrAvailable = (context.renderers & kRendererBitEvr) != 0;
        page->m_vmr9Available = (context.renderers & kRendererBitVmr9) != 0;
        page->m_vmr7Available = (context.renderers & kRendererBitVmr7) != 0;
        page->m_quickSyncChosen =
            IsQuickSync(o.AvcVGuid, DecoderStreamKind::Avc) || IsQuickSync(o.Mpeg2Guid, DecoderStreamKind::Mpeg2);
    }
    if (auto* page = pages.Get<COptSceneDetect>(P::SceneDetect))
        page->m_sceneMask = static_cast<uint32_t>(o.SceneDetect);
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
}

void TakeOptionsFromPages(const COptionsPages& pages, COptionValues& o)
{
    using P = OptionsPage;
    if (auto* page = pages.Get<COptGeneral>(P::General)) {
        o.DateFormat = page->m_dateFormat;
        o.CentThresh = page->m_centuryThreshold;
        o.TimeFormat = page->m_time12Hour ? 2 : 1;
        o.DropNotn = page->m_dropNotation;
        o.FPFrame = page->m_frameProgress != 0;
        o.GPSFormat = page->m_decimalLocations != 0;
        o.GPSImp = page->m_imperialDistances != 0;
        o.DMode = page->m_showGeotagging ? 1 : 0;
        o.RMWPos = page->m_rememberWindow != 0;
        o.ImgJpegQual = page->m_jpegQuality;
    }
    if (auto* page = pages.Get<COptRender>(P::Render)) {
        o.Renderer = page->m_renderer;
        o.RendererURR = page->m_rotationRenderer != 0;
        o.RendererFDAR = page->m_forceRatio != 0;
        o.RendererFDARAspect = page->m_forcedRatio;
    }
    if (auto* page = pages.Get<COptSceneDetect>(P::SceneDetect))
        o.SceneDetect = static_cast<int32_t>(page->m_sceneMask);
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
    // "DvDecoderRes" is edited by the Video Decoders page only; without it the held value stays.
}
