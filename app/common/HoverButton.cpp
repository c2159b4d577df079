/*
 * Paints a picture button in one of two ways, chosen in SetIcons by whether visual styles are
 * active and an icon loads. With an icon, the button's custom-draw notification leads through
 * OnCustomDraw and DrawThemed to DrawContent, which paints over a themed toolbar button. Otherwise
 * the button is owner-drawn, and DrawItem copies one of four cells from a bitmap strip. Mouse
 * tracking keeps the hover flag that DrawItem reads, while the checked flag gives both ways their
 * pressed look. SetBitmaps supplies pictures with an alpha channel, which DrawContent prefers to
 * the icon.
 */
#include "app/common/HoverButton.h"

#include "ui/UxTheme.h"

#include <algorithm>

namespace {

constexpr int kIconButtonSize = 22;

// The theme functions, looked up by name once; without the library they report no visual styles
// and their drawing fails.
struct ThemeApi {
    // Stays loaded, since the function pointers below lead into it.
    HMODULE module = nullptr;
    BOOL (*isAppThemed)() = nullptr;
    BOOL (*isThemeActive)() = nullptr;
    HTHEME (*openThemeData)(HWND, LPCTSTR) = nullptr;
    HRESULT (*closeThemeData)(HTHEME) = nullptr;
    HRESULT (*drawThemeBackground)(HTHEME, HDC, int, int, const RECT*, const RECT*) = nullptr;
    HRESULT (*getThemeBackgroundContentRect)(HTHEME, HDC, int, int, const RECT*, LPRECT) = nullptr;
    HRESULT (*drawThemeParentBackground)(HWND, HDC, const RECT*) = nullptr;

    template <class F>
    void Find(F& f, const char* name)
    {
        // A function the library lacks gives null, which the wrappers below test before calling.
        f = reinterpret_cast<F>(GetProcAddress(module, name));
    }
};

const ThemeApi& Theme()
{
    static const ThemeApi api = [] {
        ThemeApi a;
        a.module = LoadLibrary("UxTheme.dll");
        if (a.module) {
            a.Find(a.isAppThemed, "IsAppThemed");
            a.Find(a.isThemeActive, "IsThemeActive");
            a.Find(a.openThemeData, "OpenThemeData");
            a.Find(a.closeThemeData, "CloseThemeData");
            a.Find(a.drawThemeBackground, "DrawThemeBackground");
            a.Find(a.getThemeBackgroundContentRect, "GetThemeBackgroundContentRect");
            a.Find(a.drawThemeParentBackground, "DrawThemeParentBackground");
        }
        return a;
    }();
    return api;
}

HTHEME OpenTheme(HWND hwnd, LPCTSTR cls) { return Theme().openThemeData ? Theme().openThemeData(hwnd, cls) : nullptr; }
HRESULT CloseTheme(HTHEME h) { return Theme().closeThemeData ? Theme().closeThemeData(h) : E_FAIL; }
HRESULT DrawBackground(HTHEME h, HDC dc, int part, int state, const RECT* rc)
{
    return Theme().drawThemeBackground ? Theme().drawThemeBackground(h, dc, part, state, rc, nullptr) : E_FAIL;
}
HRESULT ContentRect(HTHEME h, HDC dc, int part, int state, const RECT* rc, LPRECT content)
{
    return Theme().getThemeBackgroundContentRect ? Theme().getThemeBackgroundContentRect(h, dc, part, state, rc, content)
                                                 : E_FAIL;
}
HRESULT ParentBackground(HWND hwnd, HDC dc, const RECT* rc)
{
    return Theme().drawThemeParentBackground ? Theme().drawThemeParentBackground(hwnd, dc, rc) : E_FAIL;
}

// LR_CREATEDIBSECTION keeps the pixels in reachable memory; without it ForEachPixel would find no
// bits and do nothing. The caller owns the bitmap.
HBITMAP LoadPicture(UINT id)
{
    return static_cast<HBITMAP>(LoadImage(AfxGetResourceHandle(), MAKEINTRESOURCE(id), IMAGE_BITMAP, 0, 0,
                                          LR_CREATEDIBSECTION | LR_DEFAULTSIZE | LR_LOADTRANSPARENT));
}

// Calls f(blue, green, red, alpha) for every pixel of a 32-bit DIB section.
template <class F>
void ForEachPixel(HBITMAP bitmap, F f)
{
    BITMAP bm{};
    // A missing bitmap or another pixel format is passed over silently, so callers need not check
    // what LoadPicture returned.
    if (!bitmap || !GetObject(bitmap, sizeof bm, &bm) || !bm.bmBits || bm.bmBitsPixel != 32)
        return;
    auto* bits = static_cast<BYTE*>(bm.bmBits);
    for (int y = 0; y < bm.bmHeight; ++y) {
        // Rows are stepped by the stored row size, which may include padding. Whether the top or
        // bottom row comes first does not matter, as each pixel is handled alone.
        BYTE* p = bits + static_cast<size_t>(y) * bm.bmWidthBytes;
        for (int x = 0; x < bm.bmWidth; ++x, p += 4)
            f(p[0], p[1], p[2], p[3]);
    }
}

// AlphaBlend expects colours already multiplied by their alpha. A colour of 200 with alpha 128
// becomes 200 * 128 / 255 = 100. Run it once per loaded picture; a second pass would darken it.
void Premultiply(HBITMAP bitmap)
{
    ForEachPixel(bitmap, [](BYTE& b, BYTE& g, BYTE& r, BYTE a) {
        b = static_cast<BYTE>(static_cast<int>(b * a / 255.0));
        g = static_cast<BYTE>(static_cast<int>(g * a / 255.0));
        r = static_cast<BYTE>(static_cast<int>(r * a / 255.0));
    });
}

// Where a picture of the given size goes in the rectangle, by the button's alignment styles.
CPoint Aligned(DWORD style, const CRect& rc, CSize size)
{
    // Centred unless the style says otherwise: a 16-pixel picture in a 22-pixel width starts 3
    // pixels in.
    CPoint p(rc.left + (rc.Width() - size.cx) / 2, rc.top + (rc.Height() - size.cy) / 2);
    // BS_CENTER is BS_LEFT and BS_RIGHT together, so the masked value is compared whole; testing a
    // single bit would take centred for left. BS_VCENTER works the same way.
    if ((style & BS_CENTER) == BS_LEFT)
        p.x = rc.left;
    else if ((style & BS_CENTER) == BS_RIGHT)
        p.x = rc.right - size.cx;
    if ((style & BS_VCENTER) == BS_TOP)
        p.y = rc.top;
    else if ((style & BS_VCENTER) == BS_BOTTOM)
        p.y = rc.bottom - size.cy;
    return p;
}

} // namespace

bool HoverButtonThemesActive()
{
    const ThemeApi& t = Theme();
    // Asked anew on each call, so a change of theme while the program runs is noticed at the next
    // paint.
    return t.module && t.isAppThemed && t.isThemeActive && t.isAppThemed() && t.isThemeActive();
}

BEGIN_MESSAGE_MAP(CHoverButton, CBitmapButton)
    ON_WM_MOUSEMOVE()
    ON_WM_MOUSEHOVER()
    ON_WM_MOUSELEAVE()
    ON_NOTIFY_REFLECT(NM_CUSTOMDRAW, &CHoverButton::OnCustomDraw)
END_MESSAGE_MAP()

CHoverButton::CHoverButton() = default;

CHoverButton::~CHoverButton()
{
    for (HBITMAP* b : {&m_hbmNormal, &m_hbmLatched, &m_hbmDisabled})
        if (*b) {
            DeleteObject(*b);
            *b = nullptr;
        }
    if (m_hPressedIcon)
        DestroyIcon(m_hPressedIcon);
}

void CHoverButton::BuildStrip()
{
    // The strip's two greys are replaced by the current system face and shadow colours, so the
    // result fits only the colours in force now.
    COLORMAP map[2] = {{RGB(212, 208, 200), GetSysColor(COLOR_3DFACE)}, {RGB(128, 128, 128), GetSysColor(COLOR_3DSHADOW)}};
    // The old bitmap has to go first, because Attach needs an empty object.
    m_bmpStrip.DeleteObject();
    m_bmpStrip.Attach(CreateMappedBitmap(AfxGetInstanceHandle(), m_nStripId, 0, map, 2));
}

BOOL CHoverButton::SetIcons(UINT nStripId, UINT nIconId, UINT nPressedIconId)
{
    HICON icon = nullptr;
    // If styles are off, no icon id is given or loading fails, icon stays null and the button
    // becomes owner-drawn.
    if (nIconId && HoverButtonThemesActive()) {
        icon = static_cast<HICON>(LoadImage(AfxGetResourceHandle(), MAKEINTRESOURCE(nIconId), IMAGE_ICON, 0, 0, LR_DEFAULTCOLOR));
        if (icon && nPressedIconId) {
            if (m_hPressedIcon)
                DestroyIcon(m_hPressedIcon);
            m_hPressedIcon = static_cast<HICON>(
                LoadImage(AfxGetResourceHandle(), MAKEINTRESOURCE(nPressedIconId), IMAGE_ICON, 0, 0, LR_DEFAULTCOLOR));
        }
    }
    if (icon) {
        // This style decides who paints: BS_ICON brings custom draw, BS_OWNERDRAW brings DrawItem.
        // One is removed as the other is set.
        ModifyStyle(BS_OWNERDRAW, BS_ICON);
        SendMessage(BM_SETIMAGE, IMAGE_ICON, reinterpret_cast<LPARAM>(icon));
    } else {
        ModifyStyle(BS_ICON, BS_OWNERDRAW);
    }
    m_nStripId = nStripId;
    // Remembered so that DrawItem can tell when the strip was built for an old colour.
    m_crMappedFace = GetSysColor(COLOR_3DFACE);
    BuildStrip();
    if (icon) {
        m_nCellWidth = kIconButtonSize;
        m_nCellHeight = kIconButtonSize;
    } else {
        BITMAP bm{};
        if (m_bmpStrip.m_hObject && m_bmpStrip.GetBitmap(&bm)) {
            // The strip holds four cells side by side, so one 88 pixels wide gives cells of 22.
            m_nCellWidth = bm.bmWidth / 4;
            m_nCellHeight = bm.bmHeight;
        }
    }
    if (m_nCellWidth > 0 && m_nCellHeight > 0)
        SetWindowPos(nullptr, 0, 0, m_nCellWidth, m_nCellHeight, SWP_NOMOVE | SWP_NOZORDER);
    return TRUE;
}

BOOL CHoverButton::SetBitmaps(UINT nPictureId, UINT nLatchedPictureId)
{
    if (m_hbmNormal)
        DeleteObject(m_hbmNormal);
    m_hbmNormal = LoadPicture(nPictureId);
    Premultiply(m_hbmNormal);
    // From here on DrawContent uses these pictures instead of the icon.
    if (m_hbmNormal)
        m_bAlphaMode = 1;
    if (m_hbmDisabled)
        DeleteObject(m_hbmDisabled);
    // A second copy of the normal picture, used for its shape only.
    m_hbmDisabled = LoadPicture(nPictureId);
    const COLORREF shadow = GetSysColor(COLOR_3DSHADOW);
    // Each pixel takes the shadow colour multiplied by its alpha, which is already the form
    // AlphaBlend needs, so Premultiply must not follow. A shadow value of 128 stays 128 at alpha
    // 255 and becomes 0 at alpha 0.
    ForEachPixel(m_hbmDisabled, [shadow](BYTE& b, BYTE& g, BYTE& r, BYTE a) {
        b = static_cast<BYTE>(static_cast<int>(GetBValue(shadow) * a / 255.0));
        g = static_cast<BYTE>(static_cast<int>(GetGValue(shadow) * a / 255.0));
        r = static_cast<BYTE>(static_cast<int>(GetRValue(shadow) * a / 255.0));
    });
    // An id of 0 keeps any latched picture set earlier.
    if (nLatchedPictureId) {
        if (m_hbmLatched)
            DeleteObject(m_hbmLatched);
        m_hbmLatched = LoadPicture(nLatchedPictureId);
        Premultiply(m_hbmLatched);
    }
    return m_hbmNormal != nullptr;
}

void CHoverButton::InitToolTip()
{
    // Does nothing once the tip exists or while the button has no window, so it can be called for
    // every message.
    if (m_ToolTip.m_hWnd || !m_hWnd)
        return;
    m_ToolTip.Create(this);
    // Stays inactive until SetToolTipText supplies a text.
    m_ToolTip.Activate(FALSE);
}

void CHoverButton::SetToolTipText(const CString* pText)
{
    if (!pText)
        return;
    InitToolTip();
    // The tool is added once, under id 1, for the client area as it is then; later calls only
    // replace its text.
    if (m_ToolTip.GetToolCount() == 0) {
        CRect rc;
        GetClientRect(&rc);
        m_ToolTip.AddTool(this, *pText, &rc, 1);
    }
    m_ToolTip.UpdateTipText(*pText, this, 1);
    m_ToolTip.Activate(TRUE);
}

void CHoverButton::SetChecked(BOOL bChecked)
{
    // Compared as truth values, so going from 1 to 2 causes no repaint.
    const BOOL changed = (bChecked != 0) != (m_bChecked != 0);
    m_bChecked = bChecked;
    if (changed && m_hWnd)
        Invalidate(FALSE);
}

BOOL CHoverButton::PreTranslateMessage(MSG* pMsg)
{
    // The tip sees mouse messages only if they are relayed to it here, before they are dispatched.
    InitToolTip();
    if (m_ToolTip.m_hWnd)
        m_ToolTip.RelayEvent(pMsg);
    // A fast second click is a click, not a double click.
    if (pMsg->message == WM_LBUTTONDBLCLK)
        pMsg->message = WM_LBUTTONDOWN;
    return CBitmapButton::PreTranslateMessage(pMsg);
}

void CHoverButton::OnMouseMove(UINT nFlags, CPoint point)
{
    // One request lasts until the mouse leaves, when OnMouseLeave clears the flag; the next entry
    // then asks again.
    if (!m_bTracking) {
        TRACKMOUSEEVENT tme{};
        tme.cbSize = sizeof tme;
        tme.dwFlags = TME_HOVER | TME_LEAVE;
        tme.hwndTrack = m_hWnd;
        tme.dwHoverTime = 1;
        // A failed request leaves the flag false, and the next move tries again.
        m_bTracking = _TrackMouseEvent(&tme);
    }
    CBitmapButton::OnMouseMove(nFlags, point);
}

void CHoverButton::OnMouseHover(UINT, CPoint)
{
    m_bHover = TRUE;
    Invalidate(FALSE);
    Default();
}

void CHoverButton::OnMouseLeave()
{
    m_bTracking = FALSE;
    m_bHover = FALSE;
    Invalidate(FALSE);
    Default();
}

void CHoverButton::OnCustomDraw(NMHDR* pNMHDR, LRESULT* pResult)
{
    *pResult = CDRF_DODEFAULT;
    // Text buttons and sessions without visual styles keep the standard drawing.
    if (!(GetStyle() & (BS_ICON | BS_BITMAP)) || !HoverButtonThemesActive())
        return;
    if (DrawThemed(reinterpret_cast<LPNMCUSTOMDRAW>(pNMHDR)))
        *pResult = CDRF_SKIPDEFAULT;
}

bool CHoverButton::DrawThemed(LPNMCUSTOMDRAW cd)
{
    // The parent's background goes in first, so that it shows through wherever the themed button
    // is transparent.
    if (cd->dwDrawStage == CDDS_PREERASE)
        ParentBackground(m_hWnd, cd->hdc, &cd->rc);
    if (cd->dwDrawStage != CDDS_PREERASE && cd->dwDrawStage != CDDS_PREPAINT)
        return false;
    HTHEME theme = OpenTheme(m_hWnd, "TOOLBAR");
    if (!theme)
        return false;
    int state = TS_NORMAL;
    if (GetStyle() & WS_DISABLED)
        state = TS_DISABLED;
    else if (cd->uItemState & CDIS_SELECTED)
        state = TS_PRESSED;
    else if (cd->uItemState & CDIS_HOT)
        state = TS_HOT;
    // Checked overrides every state above, even disabled, so DrawContent gets pressed true and
    // disabled false.
    if (m_bChecked)
        state = TS_PRESSED;
    DrawBackground(theme, cd->hdc, TP_BUTTON, state, &cd->rc);
    // Starts as the whole rectangle, which remains in use if the theme cannot give a content area.
    CRect content(cd->rc);
    ContentRect(theme, cd->hdc, TP_BUTTON, state, &cd->rc, &content);
    CloseTheme(theme);
    DrawContent(cd->hdc, content, state == TS_PRESSED, state == TS_DISABLED);
    return true;
}

void CHoverButton::DrawContent(HDC hdc, const CRect& content, bool pressed, bool disabled)
{
    const DWORD style = GetStyle();
    if (style & BS_BITMAP) {
        auto bitmap = reinterpret_cast<HBITMAP>(SendMessage(BM_GETIMAGE, IMAGE_BITMAP));
        BITMAP bm{};
        // The bitmap belongs to the button and is not deleted here.
        if (!bitmap || !GetObject(bitmap, sizeof bm, &bm))
            return;
        CPoint at = Aligned(style, content, CSize(bm.bmWidth, bm.bmHeight));
        if (pressed)
            at.x += 1;
        DrawState(hdc, nullptr, nullptr, reinterpret_cast<LPARAM>(bitmap), 0, at.x, at.y, bm.bmWidth, bm.bmHeight,
                  DST_BITMAP | (disabled ? DSS_DISABLED : DSS_NORMAL));
        return;
    }
    if (m_bAlphaMode) {
        // Disabled is tested first; a pressed button without a latched picture shows the normal
        // one.
        HBITMAP picture = disabled ? m_hbmDisabled : (pressed && m_hbmLatched) ? m_hbmLatched : m_hbmNormal;
        BITMAP bm{};
        if (!picture || !GetObject(picture, sizeof bm, &bm))
            return;
        const int width = std::min<int>(content.Width(), bm.bmWidth);
        const int height = std::min<int>(content.Height(), bm.bmHeight);
        HDC mem = CreateCompatibleDC(hdc);
        HGDIOBJ old = SelectObject(mem, picture);
        // A constant alpha of 255 leaves the blending to each pixel's own alpha.
        const BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
        AlphaBlend(hdc, pressed ? 1 : 0, 0, width - 1, height, mem, 0, 0, width, height, blend);
        // The picture is selected out before the context is deleted, so it can be selected or
        // deleted later.
        SelectObject(mem, old);
        DeleteDC(mem);
        return;
    }
    HICON icon = (pressed && m_hPressedIcon) ? m_hPressedIcon : reinterpret_cast<HICON>(SendMessage(BM_GETIMAGE, IMAGE_ICON));
    ICONINFO info{};
    if (!icon || !GetIconInfo(icon, &info))
        return;
    BITMAP bm{};
    CSize size;
    // A black-and-white icon has no colour bitmap; its mask holds two images stacked, so a 32 by
    // 64 mask means a 32 by 32 icon.
    if (info.hbmColor && GetObject(info.hbmColor, sizeof bm, &bm))
        size = CSize(bm.bmWidth, bm.bmHeight);
    else if (info.hbmMask && GetObject(info.hbmMask, sizeof bm, &bm))
        size = CSize(bm.bmWidth, bm.bmHeight / 2);
    // GetIconInfo creates both bitmaps for the caller; keeping them would leak two on every paint.
    if (info.hbmColor)
        DeleteObject(info.hbmColor);
    if (info.hbmMask)
        DeleteObject(info.hbmMask);
    CPoint at = Aligned(style, content, size);
    if (pressed)
        at.x += 1;
    DrawState(hdc, nullptr, nullptr, reinterpret_cast<LPARAM>(icon), 0, at.x, at.y, size.cx, size.cy,
              DST_ICON | (disabled ? DSS_DISABLED : DSS_NORMAL));
}

void CHoverButton::DrawItem(LPDRAWITEMSTRUCT lpDIS)
{
    // In this mode OnCustomDraw paints the button.
    if ((GetStyle() & BS_ICON) && HoverButtonThemesActive())
        return;
    // After a change of system colours the strip is rebuilt at the next paint.
    if (GetSysColor(COLOR_3DFACE) != m_crMappedFace && m_bmpStrip.m_hObject) {
        m_crMappedFace = GetSysColor(COLOR_3DFACE);
        BuildStrip();
    }
    if (!m_bmpStrip.m_hObject)
        return;
    // Cells run normal, pressed, hover, disabled, and disabled wins over the others. With 22-pixel
    // cells a checked button copies from x = 22 and a disabled one from x = 66.
    int cell = 0;
    if (lpDIS->itemState & ODS_DISABLED)
        cell = 3;
    else if ((lpDIS->itemState & ODS_SELECTED) || m_bChecked)
        cell = 1;
    else if (m_bHover)
        cell = 2;
    CDC* pDC = CDC::FromHandle(lpDIS->hDC);
    CDC mem;
    mem.CreateCompatibleDC(pDC);
    CBitmap* old = mem.SelectObject(&m_bmpStrip);
    pDC->BitBlt(0, 0, m_nCellWidth, m_nCellHeight, &mem, cell * m_nCellWidth, 0, SRCCOPY);
    // Frees the strip from the memory context, so that BuildStrip can delete it later.
    mem.SelectObject(old);
}
