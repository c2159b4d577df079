#pragma once
// The option values a DV burn-in engine draws with (the DV AVI and DV-in-MOV engines, new file or in
// place), pushed in one place for the window's commands, its still pictures and the batch.

#include "app/OptionValues.h"

#include <cstdint>

class CDvBurnEngine;
class CDvBurnInOverlay;

// The logo of the options; 0, or the error of a logo that could not be read.
DWORD LoadDvBurnLogo(CDvBurnInOverlay& overlay, const COptionValues& options);
// Everything else the overlay draws with: the items of the mask, their places, levels, font, free
// text, rotation, date and time settings and the date source of the open family.
void PushDvOverlaySettings(CDvBurnInOverlay& overlay, const COptionValues& options, uint32_t items, bool dvInMov);
// The overlay's settings and the engine's own (the display window).
void PushDvBurnSettings(CDvBurnEngine& engine, const COptionValues& options, uint32_t items, bool dvInMov);
