#pragma once
// Which option pages each opener of the options sheet shows, in which order, under which caption
// and on which page it opens; and the page objects of one such set.

#include "OptionsSheet.h"

#include <array>
#include <memory>
#include <optional>
#include <vector>

// In the order Tools > Options adds them.
enum class OptionsPage {
    General,
    MetaSource,
    Codecs,
    CodecsAudio,
    Render,
    SceneDetect,
    Burn,
    BurnUser,
    BurnAppearance,
    BurnOutput,
    Capture,
    Split,
    MetaEdit,
    Export,
    Subtitle,
    Addons,
    AddonsDisplayMap,
};
inline constexpr int kOptionsPageCount = 17;

enum class OptionsOpener {
    MainOptions,            // Tools > Options
    MainBurnInNewFile,      // burn-in to a new file
    MainBurnInInPlace,      // burn-in into the input file itself
    MainSplit,              // split a DV AVI file
    MainModifyDv,           // modify DV metadata
    CaptureOptions,         // the capture window's options
    BatchBurnIn,
    BatchExportMetadata,
    BatchExportSubtitles,
    BatchSplit,
    BatchModifyDv,
};

struct OptionsPageSetContext {
    bool timeStamp = false;         // burn-in of the time stamp rather than of metadata
    bool dvInput = false;           // the open file is a DV AVI or DV-in-MOV file
    bool batchHasNonDv = false;     // the batch list holds an HDV, AVCHD, MPEG-2 PS or MP4/MOV file
};

struct OptionsPageSet {
    const char* caption = "";
    std::vector<OptionsPage> pages;
    std::optional<OptionsPage> start;   // none: the first page
    bool zeroPaneWidth = false;         // the opener asks for a pane width of 0
};

OptionsPageSet PageSetFor(OptionsOpener opener, const OptionsPageSetContext& context = {});

// The page objects of one set, made when the set is, owned here and added to the sheet in order.
// A page whose class is not built yet is left out of the set.
class COptionsPages {
public:
    explicit COptionsPages(const OptionsPageSet& set);
    ~COptionsPages();

    // The page, or null when the set has none of that kind.
    CPropertyPage* Page(OptionsPage page) const;
    template <class T> T* Get(OptionsPage page) const { return dynamic_cast<T*>(Page(page)); }

    // Turns Apply off, turns the tree on, adds the pages and opens on the set's start page.
    void Prepare(COptionsSheet& sheet) const;

private:
    OptionsPageSet m_set;
    std::array<std::unique_ptr<CPropertyPage>, kOptionsPageCount> m_pages;
};
