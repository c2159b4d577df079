#pragma once
// Where the AVCHD burn-in filters draw their items: the common overlay layout with the AVCHD item
// table, and the texts of one frame at its places.

#include "avchd/AvcOverlayItems.h"
#include "core/overlay/OverlayLayout.h"
#include "core/overlay/OverlayTextPainter.h"

#include <vector>

class CAvcOverlayLayout : public COverlayLayout {
public:
    bool Lay(COverlaySurface& surface, int width, int height, const CAvcOverlayItems& items, OverlayAspect aspect,
             int rotation)
    {
        return COverlayLayout::Lay(surface, width, height, Describe(items), aspect, rotation);
    }
    void BandRows(const CAvcOverlayItems& items, const RECT* logo, int* top, int* bottom) const
    {
        COverlayLayout::BandRows(Describe(items), logo, top, bottom);
    }
    RECT CropBox(const CAvcOverlayItems& items) const { return COverlayLayout::CropBox(Describe(items)); }

    // The texts of the enabled items for a frame (time and date mirrored for a right-to-left
    // locale in the user's positions).
    std::vector<OverlayText> Texts(CAvcOverlayItems& items, const AvcOverlayFrame& frame) const;

private:
    static OverlayLayoutItems Describe(const CAvcOverlayItems& items);
};
