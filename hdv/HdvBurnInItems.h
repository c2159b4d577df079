#pragma once
// The items both HDV burn-in filters draw (the alpha overlay and the layer): which are on and where
// (the shared item settings), and their texts for one frame from its packs in the burn-in flavour,
// the custom date and time formats written over the frame's date and time.

#include "core/overlay/OverlayItemLayout.h"
#include "core/overlay/OverlayItems.h"
#include "hdv/HdvItemTexts.h"
#include "hdv/HdvPackSet.h"

#include <cstdint>
#include <string>
#include <vector>

class CHdvBurnInItems {
public:
    CHdvBurnInItems();

    // The burn-in item mask (the GPS bits belong to other media) and whether the file progress
    // counts frames.
    void SetDisplayItems(uint32_t mask, bool progressAsFrames);
    // The clip's path for the template's codes; position X in bits 8-15, Y in bits 0-7.
    void SetCustomText(const char* clipPath, bool enabled, uint32_t position, const char* text)
    {
        m_items.SetCustomText(clipPath, enabled, uint16_t(position), text);
    }
    void SetDateTimeFormat(int32_t dateFormat, int32_t centuryPivot, bool twelveHour)
    {
        m_texts.SetDateTimeFormat(dateFormat, centuryPivot, twelveHour);
    }
    void SetDropFrameNotation(int32_t notation) { m_texts.SetDropFrameNotation(notation); }
    void SetLocale(LCID lcid) { m_items.SetLocale(lcid); }
    void SetDateFormat(const char* format) { m_items.SetDateFormat(format); }
    void SetTimeFormat(const char* format) { m_items.SetTimeFormat(format); }
    // The date source (DateSourceMode), whether a user time stamp is given, and the time of stream
    // time 0 (100 ns since 1601).
    void SetDateSource(int32_t mode, bool userTimeStamp, int64_t base);
    void SetAdjustment(bool enable, const int32_t offsets[6]);
    // A still shows the frame's stream time as its file progress.
    void SetStill(bool on) { m_still = on; }

    COverlayItems& Items() { return m_items; }
    const COverlayItems& Items() const { return m_items; }
    CHdvItemTexts& ItemTexts() { return m_texts; }
    HdvPackSet& Packs() { return m_packs; }
    const HdvPackSet& Packs() const { return m_packs; }

    // The texts of the frame in the packs at the layout's places; counter is the frame's number
    // for the file progress.
    std::vector<OverlayText> Texts(const COverlayItemLayout& layout, int64_t counter);

private:
    std::string Text(int item, int64_t counter);

    COverlayItems m_items;
    CHdvItemTexts m_texts{HdvTextFlavour::BurnIn};
    HdvPackSet m_packs;
    bool m_still = false;
};
