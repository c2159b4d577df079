#pragma once
// Dispatches every pending WM_PAINT of the calling thread's queue, so windows repaint during long
// work on the thread of the windows.

void PumpPaintMessages();
