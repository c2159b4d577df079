#pragma once
// Fitting a player's picture and panel into their window areas: the letter- or pillar-boxed place of
// a picture in an area, the place of a panel shown through a windowed renderer, and showing such a
// renderer's own window in place of the area it stands for. The areas are client rectangles whose
// top-left is 0, 0; the arithmetic is in whole pixels, truncating.

#include "dshow/DShow.h"
#include "win32/Windows.h"

// The picture of w x h pixels letter-boxed (or pillar-boxed) in the area; the area itself for an
// empty picture.
RECT LetterboxedRect(const RECT& area, LONG w, LONG h);

// The panel of the source size in the area, moved down by offset: fitted to the area's width when
// it is high enough, else to its height.
RECT WindowedPanelRect(const RECT& source, const RECT& area, int32_t offset);

// Makes a windowed renderer's window visible in place of the area window, which is hidden.
void ShowRendererWindow(IVideoWindow* window, HWND area);

// The picture width shown with a forced aspect (code 1 4:3, else 16:9) for a picture height; the
// coded 1088 lines count as 1080, and 2176 as 2160 when asked.
LONG ForcedAspectWidth(LONG height, int32_t aspectCode, bool normalise2176);
