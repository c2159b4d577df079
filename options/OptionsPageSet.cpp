#include "OptionsPageSet.h"

#include "OptAddons.h"
#include "OptAddonsDisplayMap.h"
#include "OptBurn.h"
#include "OptBurnAppearance.h"
#include "OptBurnOutput.h"
#include "OptBurnUser.h"
#include "OptCapture.h"
#include "OptCodecs.h"
#include "OptCodecsAudio.h"
#include "OptExport.h"
#include "OptGeneral.h"
#include "OptMetaEdit.h"
#include "OptMetaSource.h"
#include "OptRender.h"
#include "OptSceneDetect.h"
#include "OptSplit.h"
#include "OptSubtitle.h"

using P = OptionsPage;

namespace {

std::unique_ptr<CPropertyPage> MakePage(OptionsPage page)
{
    switch (page) {
    case P::General: return std::make_unique<COptGeneral>();
    case P::Render: return std::make_unique<COptRender>();
    case P::SceneDetect: return std::make_unique<COptSceneDetect>();
    case P::Capture: return std::make_unique<COptCapture>();
    case P::Split: return std::make_unique<COptSplit>();
    case P::Export: return std::make_unique<COptExport>();
    case P::Subtitle: return std::make_unique<COptSubtitle>();
    case P::Addons: return std::make_unique<COptAddons>();
    case P::AddonsDisplayMap: return std::make_unique<COptAddonsDisplayMap>();
    case P::Burn: return std::make_unique<COptBurn>();
    case P::BurnUser: return std::make_unique<COptBurnUser>();
    case P::BurnOutput: return std::make_unique<COptBurnOutput>();
    case P::BurnAppearance: return std::make_unique<COptBurnAppearance>();
    case P::MetaSource: return std::make_unique<COptMetaSource>();
    case P::Codecs: return std::make_unique<COptCodecs>();
    case P::CodecsAudio: return std::make_unique<COptCodecsAudio>();
    case P::MetaEdit: return std::make_unique<COptMetaEdit>();
    }
    return nullptr;
}

std::vector<OptionsPage> AllPages()
{
    std::vector<OptionsPage> all;
    for (int i = 0; i < kOptionsPageCount; ++i)
        all.push_back(static_cast<OptionsPage>(i));
    return all;
}

const char* BurnInCaption(const OptionsPageSetContext& c)
{
    return c.timeStamp ? "Confirm Settings for Time Stamping" : "Confirm Settings for Burn-in";
}

} // namespace

OptionsPageSet PageSetFor(OptionsOpener opener, const OptionsPageSetContext& c)
{
    const std::vector<OptionsPage> burnWithScenes = {P::SceneDetect, P::Burn, P::BurnUser, P::BurnAppearance};
    switch (opener) {
    case OptionsOpener::MainOptions:
        return {"Options", AllPages(), P::General, false};
    case OptionsOpener::MainBurnInNewFile:
        if (c.dvInput)
            return {BurnInCaption(c), burnWithScenes, P::Burn, false};
        return {BurnInCaption(c), {P::Burn, P::BurnUser, P::BurnAppearance, P::BurnOutput}, P::Burn, false};
    case OptionsOpener::MainBurnInInPlace:
        return {BurnInCaption(c), burnWithScenes, P::Burn, false};
    case OptionsOpener::MainSplit:
    case OptionsOpener::BatchSplit:
        return {"Confirm Settings for DV AVI File Splitting", {P::Split}, std::nullopt, true};
    case OptionsOpener::MainModifyDv:
    case OptionsOpener::BatchModifyDv:
        return {"Confirm Settings for Modifying DV Metadata", {P::MetaEdit}, std::nullopt, true};
    case OptionsOpener::CaptureOptions:
        return {"Capture Options", {P::Capture, P::Split}, P::Capture, false};
    case OptionsOpener::BatchBurnIn: {
        std::vector<OptionsPage> pages = burnWithScenes;
        if (c.batchHasNonDv)
            pages.push_back(P::BurnOutput);
        return {c.timeStamp ? "Confirm Settings for Burning-in the Time Stamp" : "Confirm Settings for Burning-in Metadata",
                pages, P::Burn, false};
    }
    case OptionsOpener::BatchExportMetadata:
        return {"Confirm Settings for Exporting Metadata", {P::SceneDetect, P::Export}, P::Export, false};
    case OptionsOpener::BatchExportSubtitles:
        return {"Confirm Settings for Subtitle Export", {P::Subtitle}, std::nullopt, true};
    }
    return {};
}

COptionsPages::COptionsPages(const OptionsPageSet& set) : m_set(set)
{
    for (OptionsPage page : m_set.pages)
        m_pages[static_cast<size_t>(page)] = MakePage(page);
    // The burn-in page switches its positioning and appearance pages with its layout.
    if (auto* burn = static_cast<COptBurn*>(Page(P::Burn))) {
        burn->m_positionPage = static_cast<COptBurnUser*>(Page(P::BurnUser));
        burn->m_appearancePage = static_cast<COptBurnAppearance*>(Page(P::BurnAppearance));
    }
}

COptionsPages::~COptionsPages() = default;

CPropertyPage* COptionsPages::Page(OptionsPage page) const { return m_pages[static_cast<size_t>(page)].get(); }

void COptionsPages::Prepare(COptionsSheet& sheet) const
{
    sheet.m_psh.dwFlags |= PSH_NOAPPLYNOW;
    sheet.SetTreeMode();
    if (m_set.zeroPaneWidth)
        sheet.SetTreePaneWidth(0);
    for (OptionsPage page : m_set.pages)
        if (CPropertyPage* p = Page(page))
            sheet.AddPage(p);
    if (m_set.start)
        if (CPropertyPage* p = Page(*m_set.start))
            sheet.SetActivePage(p);
}
