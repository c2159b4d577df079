// Visual styles: the toolbar button part, drawn in the desktop's colours.

#include "ui/UxTheme.h"
#include "ui/UiInternal.h"

#include <QString>

#include <atomic>
#include <mutex>
#include <set>

namespace {

// Read by the two theme queries and by OpenThemeData. Switching it off makes new opens return
// null, but handles already open still draw and must still be closed.
std::atomic<bool> g_visualStyles{true};

// The address of one of these, listed in Themes(), is what callers hold as an HTHEME.
struct Theme {
    int kind = 0;   // 1 toolbar
};

std::mutex g_lock;
// Hold g_lock while using the set. It is allocated once and not destroyed at exit, so handles
// closed late in shutdown can still be looked up.
std::set<Theme*>& Themes()
{
    static auto* s = new std::set<Theme*>;
    return *s;
}

// Checks a handle by looking its address up, without dereferencing it. Null or an unlisted value
// gives nullptr, which callers turn into E_HANDLE.
Theme* AsTheme(HTHEME h)
{
    std::lock_guard<std::mutex> g(g_lock);
    auto* t = static_cast<Theme*>(h);
    return Themes().count(t) ? t : nullptr;
}

// Blends each channel separately in integers, rounding down. With 240 in a, 0 in b and 18 percent,
// the result is (240 * 82 + 0 * 18) / 100 = 196. Keep percentOfB within 0 to 100 so that channels
// stay in byte range.
COLORREF Mix(COLORREF a, COLORREF b, int percentOfB)
{
    auto mix = [&](int x, int y) { return (x * (100 - percentOfB) + y * percentOfB) / 100; };
    return RGB(mix(GetRValue(a), GetRValue(b)), mix(GetGValue(a), GetGValue(b)), mix(GetBValue(a), GetBValue(b)));
}

void FrameButton(HDC hdc, const RECT& rc, COLORREF fill, COLORREF border)
{
    HBRUSH brush = CreateSolidBrush(fill);
    HPEN pen = CreatePen(PS_SOLID, 1, border);
    HGDIOBJ oldBrush = SelectObject(hdc, brush);
    HGDIOBJ oldPen = SelectObject(hdc, pen);
    RoundRect(hdc, rc.left, rc.top, rc.right, rc.bottom, 4, 4);
    // The old objects go back first, because GDI objects must not be deleted while selected into a
    // DC.
    SelectObject(hdc, oldPen);
    SelectObject(hdc, oldBrush);
    DeleteObject(pen);
    DeleteObject(brush);
}

HRESULT DrawToolbarButton(HDC hdc, int state, const RECT& rc)
{
    const COLORREF face = GetSysColor(COLOR_3DFACE);
    const COLORREF hi = GetSysColor(COLOR_HIGHLIGHT);
    switch (state) {
    // Normal and disabled buttons are flat: success with nothing drawn, so the background already
    // there shows through.
    case TS_NORMAL:
    case TS_DISABLED:
        return S_OK;
    case TS_HOT:
        FrameButton(hdc, rc, Mix(face, hi, 18), Mix(face, hi, 65));
        return S_OK;
    case TS_HOTCHECKED:
        FrameButton(hdc, rc, Mix(face, hi, 30), Mix(face, hi, 80));
        return S_OK;
    case TS_PRESSED:
    case TS_CHECKED: {
        FrameButton(hdc, rc, Mix(face, hi, 38), Mix(face, hi, 85));
        // A pressed button sits lower: a shade along its inner top edge.
        HPEN shade = CreatePen(PS_SOLID, 1, Mix(Mix(face, hi, 38), RGB(0, 0, 0), 18));
        HGDIOBJ old = SelectObject(hdc, shade);
        // LineTo leaves out its end point. For a button from x = 0 to 24 the shade covers x = 2 to
        // 21 on the row just below the border.
        MoveToEx(hdc, rc.left + 2, rc.top + 1, nullptr);
        LineTo(hdc, rc.right - 2, rc.top + 1);
        SelectObject(hdc, old);
        DeleteObject(shade);
        return S_OK;
    }
    default:
        return E_INVALIDARG;
    }
}

} // namespace

BOOL IsAppThemed() { return g_visualStyles ? TRUE : FALSE; }

BOOL IsThemeActive() { return g_visualStyles ? TRUE : FALSE; }

void KobuSetVisualStyles(bool on) { g_visualStyles = on; }

HTHEME OpenThemeData(HWND, LPCTSTR pszClassList)
{
    if (!g_visualStyles || !pszClassList)
        return nullptr;
    // The class list is separated by semicolons, and case and surrounding spaces are ignored:
    // "Button; toolbar" matches on its second name. A list without a toolbar entry yields null.
    for (const QString& name : QString::fromUtf8(pszClassList).split(';', Qt::SkipEmptyParts)) {
        if (name.trimmed().compare("TOOLBAR", Qt::CaseInsensitive) == 0) {
            // Each successful open allocates its own entry, so each needs its own CloseThemeData.
            auto* t = new Theme{1};
            std::lock_guard<std::mutex> g(g_lock);
            Themes().insert(t);
            return t;
        }
    }
    return nullptr;
}

HRESULT CloseThemeData(HTHEME hTheme)
{
    Theme* t = AsTheme(hTheme);
    if (!t)
        return E_HANDLE;
    // Locked only after AsTheme has returned, since it takes the same non-recursive mutex.
    std::lock_guard<std::mutex> g(g_lock);
    Themes().erase(t);
    delete t;
    return S_OK;
}

HRESULT DrawThemeBackground(HTHEME hTheme, HDC hdc, int iPartId, int iStateId, const RECT* pRect, const RECT* pClipRect)
{
    Theme* t = AsTheme(hTheme);
    if (!t)
        return E_HANDLE;
    if (!hdc || !pRect)
        return E_POINTER;
    if (iPartId != TP_BUTTON)
        return E_INVALIDARG;
    // Saving the DC lets RestoreDC undo the clip and the pen position moved by the shade line,
    // even when the state is rejected.
    const int saved = SaveDC(hdc);
    if (pClipRect)
        IntersectClipRect(hdc, pClipRect->left, pClipRect->top, pClipRect->right, pClipRect->bottom);
    const HRESULT hr = DrawToolbarButton(hdc, iStateId, *pRect);
    RestoreDC(hdc, saved);
    return hr;
}

HRESULT GetThemeBackgroundContentRect(HTHEME hTheme, HDC, int iPartId, int, const RECT* pBoundingRect, LPRECT pContentRect)
{
    if (!AsTheme(hTheme))
        return E_HANDLE;
    if (!pBoundingRect || !pContentRect)
        return E_POINTER;
    if (iPartId != TP_BUTTON)
        return E_INVALIDARG;
    // The button's picture fills the whole button.
    *pContentRect = *pBoundingRect;
    return S_OK;
}

// Fills the child's rectangle with the parent's look, first by copying the parent's surface,
// otherwise with a brush. A null prc means the whole client area.
HRESULT DrawThemeParentBackground(HWND hwnd, HDC hdc, const RECT* prc)
{
    if (!IsWindow(hwnd) || !hdc)
        return E_INVALIDARG;
    RECT rc;
    if (prc)
        rc = *prc;
    else
        GetClientRect(hwnd, &rc);
    HWND parent = GetParent(hwnd);
    const int w = rc.right - rc.left, h = rc.bottom - rc.top;
    if (kobu::ui::HostedWindow* p = kobu::ui::HostOf(parent); p && p->surface && w > 0 && h > 0) {
        // What the parent painted under the child.
        POINT origin{rc.left, rc.top};
        // The rectangle is in child coordinates but the surface is the parent's. For a child at
        // (10, 20) in its parent, a corner at (0, 0) is read from (10, 20).
        MapWindowPoints(hwnd, parent, &origin, 1);
        const QRect area(origin.x, origin.y, w, h);
        // Copies only when the area lies wholly inside the surface; a partial overlap falls
        // through to the brush.
        if (p->surface->rect().contains(area)) {
            kobu::ui::DrawImageOnDc(hdc, rc.left, rc.top, w, h, p->surface->copy(area));
            return S_OK;
        }
    }
    // The parent may choose the brush, as for a button control. It is not deleted here because it
    // still belongs to the parent.
    auto brush = parent ? reinterpret_cast<HBRUSH>(SendMessage(parent, WM_CTLCOLORBTN, reinterpret_cast<WPARAM>(hdc),
                                                               reinterpret_cast<LPARAM>(hwnd)))
                        : nullptr;
    FillRect(hdc, &rc, brush ? brush : GetSysColorBrush(COLOR_3DFACE));
    return S_OK;
}

namespace kobu::ui {

void RegisterThemeExports()
{
    // Addresses are stored untyped under their export names, so whoever looks one up must cast it
    // back to the exact signature.
    auto add = [](const char* name, void* f) { KobuRegisterModuleExport("UxTheme.dll", name, f); };
    add("IsAppThemed", reinterpret_cast<void*>(&IsAppThemed));
    add("IsThemeActive", reinterpret_cast<void*>(&IsThemeActive));
    add("OpenThemeData", reinterpret_cast<void*>(&OpenThemeData));
    add("CloseThemeData", reinterpret_cast<void*>(&CloseThemeData));
    add("DrawThemeBackground", reinterpret_cast<void*>(&DrawThemeBackground));
    add("GetThemeBackgroundContentRect", reinterpret_cast<void*>(&GetThemeBackgroundContentRect));
    add("DrawThemeParentBackground", reinterpret_cast<void*>(&DrawThemeParentBackground));
}

} // namespace kobu::ui
