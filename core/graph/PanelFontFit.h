#pragma once
// The camera-data panels lay their texts out on a grid of 43 character columns across the panel:
// the height of their bold "Courier New" for a panel of a width, so that 43 of its characters fit
// the width and no text runs into the next column or off the panel.

#include <cstdint>

// The font height the panel asks for (a cell height when positive, a character height when
// negative), made smaller, keeping its sign, until the grid fits panelWidth.
int32_t PanelFontHeightFor(int32_t height, int32_t panelWidth);
