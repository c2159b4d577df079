/*
 * Hands the overlay items to the common layout as plain descriptions, then builds one frame's
 * texts at the places that layout worked out. Texts reads Place and CellWidth, so Lay has to come
 * first. Items that are off or have an empty text are left out, which means positions in the
 * result do not match item indices.
 */
#include "avchd/AvcOverlayLayout.h"

OverlayLayoutItems CAvcOverlayLayout::Describe(const CAvcOverlayItems& items)
{
    OverlayLayoutItems d;
    d.items.resize(kAvcOverlayItems);
    for (int i = 0; i < kAvcOverlayItems; ++i)
        d.items[size_t(i)] = OverlayLayoutItem{kAvcOverlayItemTable[size_t(i)].cell, items.X(i), items.Y(i), items.On(i),
                                               items.ExtraCharacters(i)};
    d.customOn = items.CustomTextOn();
    d.customX = items.CustomX();
    d.customY = items.CustomY();
    d.fullWidth = items.HasCustomFormat();
    return d;
}

std::vector<OverlayText> CAvcOverlayLayout::Texts(CAvcOverlayItems& items, const AvcOverlayFrame& frame) const
{
    std::vector<OverlayText> texts;
    const bool mirrorDates = !Grid() && items.RightToLeft();
    // Stays 0 unless a counter is drawn. The shift of the picture type works only because the
    // counter is visited earlier, so the item table must list it first.
    int counterEnd = 0;
    for (int i = 0; i < kAvcOverlayItems; ++i) {
        if (!items.On(i))
            continue;
        std::string text = items.Text(i, frame);
        if (text.empty())
            continue;
        const int bit = kAvcOverlayItemTable[size_t(i)].bit;
        POINT at = Place(i);
        if (Grid() && bit == AvcBitCounter)
            counterEnd = int(at.x) + int(text.size()) * CellWidth();
        // The still's time stamp is a character longer than the column left for the counter: the
        // picture type moves after it rather than onto its last digit.
        if (Grid() && bit == AvcBitPictureType && counterEnd + CellWidth() / 2 > at.x)
            at.x = counterEnd + CellWidth() / 2;
        texts.push_back(OverlayText{at, std::move(text), mirrorDates && (bit == AvcBitTime || bit == AvcBitDate)});
    }
    // The custom text is drawn only at the user's positions, never in the grid.
    if (!Grid())
        if (std::string custom = items.CustomText(); !custom.empty())
            texts.push_back(OverlayText{CustomPlace(), std::move(custom), false});
    return texts;
}
