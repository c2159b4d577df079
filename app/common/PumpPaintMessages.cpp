/*
 * Removes and dispatches paint messages only, so waiting input stays in the queue.
 */
#include "app/common/PumpPaintMessages.h"

#include "ui/WinUser.h"

void PumpPaintMessages()
{
    MSG msg;
    while (::PeekMessage(&msg, nullptr, WM_PAINT, WM_PAINT, PM_REMOVE)) {
        ::TranslateMessage(&msg);
        ::DispatchMessage(&msg);
    }
}
