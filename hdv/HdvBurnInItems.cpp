/*
 * Chooses the text of each burn-in item from the shared item settings, the HDV texts and the
 * frame's packs. The layout calls back into Text for an item, so the packs must hold the frame
 * before Texts is called.
 */
#include "hdv/HdvBurnInItems.h"

#include "core/text/Printf.h"

CHdvBurnInItems::CHdvBurnInItems()
{
    SetDisplayItems(0xFFFFFFFF, false);
    m_texts.SetDateSource(2, true, 0);
}

void CHdvBurnInItems::SetDisplayItems(uint32_t mask, bool progressAsFrames)
{
    // Keeps bits 0 to 14, so the constructor's 0xFFFFFFFF arrives as 0x7FFF.
    m_items.SetDisplayItems(mask & 0x7FFF, progressAsFrames);
    m_texts.SetFrameNumberProgress(progressAsFrames);
}

void CHdvBurnInItems::SetDateSource(int32_t mode, bool userTimeStamp, int64_t base)
{
    m_texts.SetDateSource(mode, true, base);
    m_texts.SetUserTimeStamp(userTimeStamp, base);
}

void CHdvBurnInItems::SetAdjustment(bool enable, const int32_t offsets[6])
{
    m_texts.SetAdjustment(enable, offsets[0], offsets[1], offsets[2], offsets[3], offsets[4], offsets[5]);
}

std::string CHdvBurnInItems::Text(int item, int64_t counter)
{
    const HdvItem what = HdvItem(m_items.Bit(item));
    // With a custom format, an invalid date gives an empty text and does not fall back to the
    // standard one.
    if (what == HdvItemRecDate && m_items.HasDateFormat())
        return m_texts.DateValid() ? m_items.CustomDateTime(false, m_texts.DateTime()) : std::string();
    if (what == HdvItemRecTime && m_items.HasTimeFormat())
        return m_texts.TimeValid() ? m_items.CustomDateTime(true, m_texts.DateTime()) : std::string();
    if (what == HdvItemFileProgress && m_still) {
        if (m_packs.streamTime < 0)
            return {};
        // Wraps to the 33 bits of an MPEG timestamp, then turns 90 kHz ticks into milliseconds:
        // 8100000 / 90 = 90000, shown as 00:01:30.000.
        const int64_t ms = (m_packs.streamTime & ((int64_t(1) << 33) - 1)) / 90;
        return Printf("%02d:%02d:%02d.%03d", int(ms / 3600000 % 24), int(ms / 60000 % 60), int(ms / 1000 % 60),
                      int(ms % 1000));
    }
    return m_texts.FormatItem(what, m_packs, counter);
}

std::vector<OverlayText> CHdvBurnInItems::Texts(const COverlayItemLayout& layout, int64_t counter)
{
    return layout.Texts(m_items, [&](int item) { return Text(item, counter); });
}
