/*
 * Works out where a picture or panel goes in an area, how wide a forced aspect makes it, and when
 * a renderer's window replaces its area.
 */
#include "core/graph/VideoFitting.h"

#include "ui/WinUser.h"

#include <cstdint>

RECT LetterboxedRect(const RECT& area, LONG w, LONG h)
{
    RECT r = area;
    if (w <= 0 || h <= 0)
        return r;
    const LONG dw = area.right - area.left, dh = area.bottom - area.top;
    // The product is 64-bit to avoid overflow. 1920 x 1080 in 800 x 600 needs 450 lines, so top is
    // 75 and bottom 525.
    const LONG needed = LONG(int64_t(dw) * h / w);
    if (needed <= dh) {
        r.top = (dh - needed) / 2;
        r.bottom = r.top + needed;
    } else {
        const LONG width = LONG(int64_t(dh) * w / h);
        r.left = (dw - width) / 2;
        r.right = r.left + width;
    }
    return r;
}

RECT WindowedPanelRect(const RECT& source, const RECT& area, int32_t offset)
{
    RECT r = area;
    const LONG sw = source.right - source.left, sh = source.bottom - source.top;
    const LONG dw = area.right - area.left, dh = area.bottom - area.top;
    const LONG needed = sw > 0 ? LONG(int64_t(sh) * dw / sw) : dh;
    if (needed <= dh) {
        r.top = (dh - needed) / 2 + offset;
        r.bottom = r.top + needed;
    } else {
        // Moving both edges keeps the height, from which the width follows.
        r.top += offset;
        r.bottom += offset;
        const LONG width = sh > 0 ? LONG(int64_t(r.bottom - r.top) * sw / sh) : dw;
        r.left = (dw - width) / 2;
        r.right = r.left + width;
    }
    return r;
}

void ShowRendererWindow(IVideoWindow* window, HWND area)
{
    LONG visible = OATRUE;
    // Acts only on a window reported as hidden; otherwise the area stays untouched.
    if (window && SUCCEEDED(window->get_Visible(&visible)) && visible == OAFALSE) {
        if (area)
            ShowWindow(area, SW_HIDE);
        window->put_Visible(OATRUE);
    }
}

LONG ForcedAspectWidth(LONG height, int32_t aspectCode, bool normalise2176)
{
    // 1088 lines at 16:9 give 1920, not 1934.
    const LONG shown = height == 1088 ? 1080 : normalise2176 && height == 2176 ? 2160 : height;
    return aspectCode == 1 ? shown * 4 / 3 : shown * 16 / 9;
}
