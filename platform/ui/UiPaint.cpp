// Painting: device contexts on the windows' pictures, the invalid area, and the drawing helpers of
// the windows layer (edges, frame controls, states, icons).

#include "ui/UiWidgets.h"
#include "gdi/GdiQt.h"

#include <QApplication>
#include <QPainter>
#include <QStyle>
#include <QStyleOption>

#include <mutex>
#include <unordered_map>

namespace kobu::ui {

namespace {

// Lets code written against the Win32 painting calls draw into the in-memory picture that each
// hosted window keeps, with Qt widgets showing the result. A paint or a direct DC request goes
// through MakeWindowDc, which wraps the window's picture in a bitmap and a DC and records them in
// one shared table. EndPaint or the release hook takes the entry out again and asks the widget to
// update. Between paints, the invalidate and validate calls adjust the host's invalid region,
// which BeginPaint turns into the clip and then clears. The drawing helpers work on a plain DC;
// icons and styled controls are first rendered as Qt images and then blended onto it.
std::mutex g_dcLock;
// Holds each open window DC with its owner and the parts to free. The stored WindowDc also keeps a
// reference to the picture, so the pixels outlive the DC even if the host switches to another
// picture meanwhile. Guarded by g_dcLock.
std::unordered_map<HDC, std::pair<HWND, WindowDc>> g_windowDcs;

// Wraps the host's picture without copying it, so whatever is drawn on the DC lands directly in
// the picture. On failure the returned hdc is null, the bitmap is already freed and nothing is
// recorded, so callers need only test hdc. On success the DC must end in FreeWindowDc.
WindowDc MakeWindowDc(HostedWindow* host)
{
    WindowDc dc;
    dc.image = host->Surface();
    dc.bitmap = kobu::gdi::CreateBitmapOnImage(*dc.image);
    dc.hdc = dc.bitmap ? kobu::gdi::CreateWindowDc(host->hwnd, dc.bitmap) : nullptr;
    if (dc.hdc) {
        std::lock_guard<std::mutex> g(g_dcLock);
        g_windowDcs[dc.hdc] = {host->hwnd, dc};
    } else if (dc.bitmap) {
        DeleteObject(dc.bitmap);
        dc.bitmap = nullptr;
    }
    return dc;
}

// Returns false for a DC that MakeWindowDc did not record, and then frees nothing; callers use
// that to tell window DCs from plain memory DCs. The optional owner receives the window the DC was
// made for.
bool FreeWindowDc(HDC hdc, HWND* owner = nullptr)
{
    WindowDc dc;
    {
        std::lock_guard<std::mutex> g(g_dcLock);
        auto it = g_windowDcs.find(hdc);
        if (it == g_windowDcs.end())
            return false;
        if (owner)
            *owner = it->second.first;
        // The entry is copied out and erased under the lock, so a second release of the same
        // handle finds nothing, and the GDI calls below run without holding the lock.
        dc = it->second.second;
        g_windowDcs.erase(it);
    }
    // The DC goes first because the bitmap is still selected into it.
    DeleteDC(dc.hdc);
    DeleteObject(dc.bitmap);
    return true;
}

// Builds a GDI region as the union of the Qt rectangles; the caller must delete it. An empty
// QRegion gives an empty region, which as a clip lets nothing through.
HRGN RegionHandle(const QRegion& region)
{
    HRGN rgn = CreateRectRgn(0, 0, 0, 0);
    for (const QRect& r : region) {
        // GDI's right and bottom edges are exclusive, while QRect::right() is left + width - 1. A
        // QRect at 10 with width 5 has right() 14 but needs 15 here, hence left plus width.
        HRGN part = CreateRectRgn(r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
        CombineRgn(rgn, rgn, part, RGN_OR);
        DeleteObject(part);
    }
    return rgn;
}

// Gives a DC only on the GUI thread and only for a window that has a widget; otherwise it returns
// null.
HDC WindowDcHook(HWND hwnd)
{
    HostedWindow* host = HostOf(hwnd);
    if (!host || !host->client || !IsGuiThread())
        return nullptr;
    return MakeWindowDc(host).hdc;
}

int ReleaseDcHook(HWND hwnd, HDC hdc)
{
    HWND owner = nullptr;
    // A DC missing from the table is a plain one and is simply deleted.
    if (!FreeWindowDc(hdc, &owner))
        return DeleteDC(hdc) ? 1 : 0;
    // The owner recorded with the DC wins over the handle passed in. What was drawn is not
    // tracked, so the whole widget is updated, but not while paintDepth shows that a paint is
    // under way.
    if (HostedWindow* host = HostOf(owner ? owner : hwnd); host && host->client && host->paintDepth == 0)
        host->client->update();
    return 1;
}

void FillSys(HDC hdc, int x, int y, int w, int h, int color)
{
    RECT r{x, y, x + w, y + h};
    FillRect(hdc, &r, GetSysColorBrush(color));
}

} // namespace

// Hands the GDI layer the two hooks above, so that window DCs it requests and releases pass
// through the table in this file.
void InstallGdiHooks() { kobu::gdi::SetWindowDcHooks(WindowDcHook, ReleaseDcHook); }

// Provides a DC on a private image, for drawing that must not touch the window's picture. The size
// is raised to at least 1 by 1, so the image is never empty even for a collapsed window.
ScratchDc::ScratchDc(HWND window, QSize size, const QImage* background)
    : m_image(size.expandedTo(QSize(1, 1)), QImage::Format_ARGB32_Premultiplied)
{
    // The copy is cut to the scratch size; where the background is smaller, QImage::copy fills the
    // rest with transparent pixels.
    if (background)
        m_image = background->convertToFormat(QImage::Format_ARGB32_Premultiplied).copy(QRect(QPoint(0, 0), m_image.size()));
    else
        m_image.fill(Qt::transparent);
    m_bitmap = kobu::gdi::CreateBitmapOnImage(m_image);
    m_hdc = m_bitmap ? kobu::gdi::CreateWindowDc(window, m_bitmap) : nullptr;
}

// The DC is deleted before the bitmap selected into it, and both go before m_image, whose pixels
// the bitmap uses, since members are destroyed after this body.
ScratchDc::~ScratchDc()
{
    if (m_hdc)
        DeleteDC(m_hdc);
    if (m_bitmap)
        DeleteObject(m_bitmap);
}

// Draws a picture onto a device context with its alpha.
void DrawImageOnDc(HDC hdc, int x, int y, int w, int h, const QImage& image)
{
    if (image.isNull() || !hdc)
        return;
    // Scaling ignores the aspect ratio, so the picture fills exactly w by h and the blend below
    // can run one to one.
    const QImage scaled = (image.width() == w && image.height() == h) ? image
                                                                      : image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    HBITMAP dib = kobu::gdi::CreateDibFromImage(scaled);
    HDC mem = CreateCompatibleDC(hdc);
    HGDIOBJ old = SelectObject(mem, dib);
    // The constant alpha of 255 changes nothing, so each pixel's own alpha alone decides how much
    // of the target shows through.
    BLENDFUNCTION bf{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
    AlphaBlend(hdc, x, y, w, h, mem, 0, 0, w, h, bf);
    // The bitmap must be deselected before it can be deleted.
    SelectObject(mem, old);
    DeleteDC(mem);
    DeleteObject(dib);
}

// A picture painted by Qt's style onto a device context.
template <class F>
void PaintWithQt(HDC hdc, const RECT& rc, F paint)
{
    const int w = rc.right - rc.left, h = rc.bottom - rc.top;
    if (w <= 0 || h <= 0)
        return;
    QImage image(w, h, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        // The inner block ends the painter before the image is read for blending.
        QPainter p(&image);
        paint(p, QRect(0, 0, w, h));
    }
    DrawImageOnDc(hdc, rc.left, rc.top, w, h, image);
}

} // namespace kobu::ui

using namespace kobu::ui;

// Opens a paint cycle that EndPaint must close with the same structure. Takes over the invalid
// region as clip and rcPaint, resets it, and has the window erase its background if that was asked
// for.
HDC BeginPaint(HWND hwnd, LPPAINTSTRUCT ps)
{
    HostedWindow* host = HostOf(hwnd);
    if (!host || !ps)
        return nullptr;
    // Cleared first, so the branch for windows without a widget returns an empty rcPaint and no
    // erase request.
    std::memset(ps, 0, sizeof *ps);
    if (!host->client || !IsGuiThread()) {
        // A window without a widget paints on nothing.
        ps->hdc = CreateCompatibleDC(nullptr);
        host->invalid = QRegion();
        return ps->hdc;
    }
    QRegion region = host->invalid;
    // With nothing marked invalid, a running Qt paint event supplies the area instead, since
    // otherwise the clip would be empty and the drawing lost.
    if (region.isEmpty() && host->currentPaint)
        region = host->currentPaint->region();
    region &= QRegion(host->client->rect());
    auto surface = host->Surface();
    if ((GetWindowLong(hwnd, GWL_EXSTYLE) & WS_EX_TRANSPARENT) && !host->topLevel) {
        // What lies under a transparent window shows through it.
        if (HostedWindow* parent = HostOf(GetParent(hwnd)); parent && parent->surface) {
            // The parent's pixels at the child's position are copied in before the window draws,
            // restricted to the area being repainted so the rest of the picture stays as it was.
            QPainter p(surface.get());
            p.setClipRegion(region);
            p.drawImage(QPoint(0, 0), *parent->surface, QRect(host->client->pos(), host->client->size()));
        }
    }
    WindowDc dc = MakeWindowDc(host);
    if (!dc.hdc)
        return nullptr;
    HRGN rgn = RegionHandle(region);
    SelectClipRgn(dc.hdc, rgn);
    // SelectClipRgn works with a copy of the region, so the handle can be deleted at once.
    DeleteObject(rgn);
    ps->hdc = dc.hdc;
    ps->rcPaint = ToRect(region.boundingRect());
    // The state is saved and reset before the erase message goes out, so anything the handler
    // invalidates is kept for the next paint instead of being wiped here.
    const bool erase = host->erase;
    host->invalid = QRegion();
    host->erase = false;
    host->picturePainted = true;
    // The DC is already clipped, so erasing stays within the invalid area. A nonzero answer means
    // the background is done; on zero, fErase tells the caller to erase it.
    if (erase)
        ps->fErase = SendMessage(hwnd, WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc.hdc), 0) ? FALSE : TRUE;
    return dc.hdc;
}

BOOL EndPaint(HWND hwnd, const PAINTSTRUCT* ps)
{
    if (!ps)
        return FALSE;
    HWND owner = nullptr;
    // The DC that BeginPaint makes for a window without a widget is not in the table, so it is
    // deleted directly and no update follows.
    if (!FreeWindowDc(ps->hdc, &owner)) {
        DeleteDC(ps->hdc);
        return TRUE;
    }
    HostedWindow* host = HostOf(hwnd);
    // Outside a paint event the picture has changed but the screen has not, so the painted
    // rectangle is scheduled for update.
    if (host && host->client && host->paintDepth == 0)
        host->client->update(ToQRect(ps->rcPaint));
    return TRUE;
}

BOOL InvalidateRect(HWND hwnd, const RECT* rc, BOOL erase)
{
    HostedWindow* host = HostOf(hwnd);
    // Without a host, success is reported only for a null handle.
    if (!host)
        return hwnd == nullptr;
    if (!host->client) {
        // A window without a widget has no size to go by, so one pixel serves as a flag:
        // GetUpdateRect then reports TRUE until BeginPaint or a validation clears it.
        host->invalid = QRegion(0, 0, 1, 1);
        return TRUE;
    }
    // normalized() swaps reversed edges, so a rectangle given right to left still invalidates its
    // area.
    const QRect r = rc ? ToQRect(*rc).normalized() : host->client->rect();
    host->Invalidate(QRegion(r), erase != FALSE);
    return TRUE;
}

// Invalidates the region's bounding box, which can cover more than the region: two 10 pixel
// squares at opposite corners of a 100 pixel area invalidate all of it. A null region means the
// whole client area.
BOOL InvalidateRgn(HWND hwnd, HRGN rgn, BOOL erase)
{
    if (!rgn)
        return InvalidateRect(hwnd, nullptr, erase);
    RECT box;
    GetRgnBox(rgn, &box);
    return InvalidateRect(hwnd, &box, erase);
}

BOOL ValidateRect(HWND hwnd, const RECT* rc)
{
    HostedWindow* host = HostOf(hwnd);
    if (!host)
        return FALSE;
    if (!rc)
        host->invalid = QRegion();
    else
        host->invalid -= QRegion(ToQRect(*rc));
    return TRUE;
}

BOOL ValidateRgn(HWND hwnd, HRGN rgn)
{
    if (!rgn)
        return ValidateRect(hwnd, nullptr);
    RECT box;
    GetRgnBox(rgn, &box);
    return ValidateRect(hwnd, &box);
}

BOOL GetUpdateRect(HWND hwnd, LPRECT rc, BOOL)
{
    HostedWindow* host = HostOf(hwnd);
    if (!host)
        return FALSE;
    if (rc)
        *rc = ToRect(host->invalid.boundingRect());
    return host->invalid.isEmpty() ? FALSE : TRUE;
}

// Reports the bounding box of the invalid area, not its exact shape, so the answer is NULLREGION
// or SIMPLEREGION and never a complex region.
int GetUpdateRgn(HWND hwnd, HRGN rgn, BOOL)
{
    HostedWindow* host = HostOf(hwnd);
    if (!host || !rgn)
        return ERROR;
    const QRect r = host->invalid.boundingRect();
    SetRectRgn(rgn, r.left(), r.top(), r.left() + r.width(), r.top() + r.height());
    return host->invalid.isEmpty() ? NULLREGION : SIMPLEREGION;
}

BOOL UpdateWindow(HWND hwnd)
{
    HostedWindow* host = HostOf(hwnd);
    if (!host)
        return FALSE;
    // repaint() runs the paint event before returning, as callers of UpdateWindow expect; with no
    // invalid area nothing is painted.
    if (host->client && IsGuiThread() && host->client->isVisible() && !host->invalid.isEmpty())
        host->client->repaint(host->invalid.boundingRect());
    return TRUE;
}

BOOL RedrawWindow(HWND hwnd, const RECT* rc, HRGN rgn, UINT flags)
{
    if (!hwnd)
        return FALSE;
    RECT box{};
    const RECT* area = rc;
    // The rectangle has priority; a region counts only without one, and then by its bounding box.
    // With neither, area stays null and means the whole window.
    if (!area && rgn) {
        GetRgnBox(rgn, &box);
        area = &box;
    }
    if (flags & RDW_INVALIDATE)
        InvalidateRect(hwnd, area, (flags & RDW_ERASE) ? TRUE : FALSE);
    if (flags & RDW_VALIDATE)
        ValidateRect(hwnd, area);
    if (flags & RDW_ALLCHILDREN) {
        for (HWND child : ChildrenOf(hwnd)) {
            // Children are handled in full, whatever area the parent was given. RDW_UPDATENOW is
            // removed, so that flag does not force them to paint at once.
            RedrawWindow(child, nullptr, nullptr, flags & ~RDW_UPDATENOW);
        }
    }
    if (flags & (RDW_UPDATENOW | RDW_ERASENOW)) {
        UpdateWindow(hwnd);
        if (HostedWindow* host = HostOf(hwnd); host && host->client && host->client->isVisible() && IsGuiThread())
            host->client->repaint();
    }
    return TRUE;
}

BOOL LockWindowUpdate(HWND hWndLock)
{
    // Only one widget is locked at a time: a new call first unlocks the previous one. QPointer
    // turns null if the widget is destroyed while locked, so the next call does not touch a dead
    // object.
    static QPointer<QWidget> locked;
    if (locked)
        locked->setUpdatesEnabled(true);
    locked = ClientOf(hWndLock);
    if (locked)
        locked->setUpdatesEnabled(false);
    return TRUE;
}

HDC GetWindowDC(HWND hwnd) { return GetDC(hwnd); }

HDC GetDCEx(HWND hwnd, HRGN clip, DWORD flags)
{
    HDC dc = GetDC(hwnd);
    if (dc && clip) {
        // The clip region takes effect only with one of these flags, and intersecting wins if both
        // are set. The region still belongs to the caller.
        if (flags & DCX_INTERSECTRGN)
            ExtSelectClipRgn(dc, clip, RGN_AND);
        else if (flags & DCX_EXCLUDERGN)
            ExtSelectClipRgn(dc, clip, RGN_DIFF);
    }
    return dc;
}

// Knows only DCs recorded by MakeWindowDc; a ScratchDc gives null although it was created for a
// window.
HWND WindowFromDC(HDC hDC)
{
    std::lock_guard<std::mutex> g(g_dcLock);
    auto it = g_windowDcs.find(hDC);
    return it == g_windowDcs.end() ? nullptr : it->second.first;
}

int ScrollWindowEx(HWND hwnd, int dx, int dy, const RECT* prcScroll, const RECT*, HRGN hrgnUpdate, LPRECT prcUpdate,
                   UINT flags)
{
    HostedWindow* host = HostOf(hwnd);
    if (!host)
        return ERROR;
    if (host->client) {
        auto surface = host->Surface();
        const QRect area = prcScroll ? ToQRect(*prcScroll) : host->client->rect();
        // The pixels are copied first because source and target usually overlap, and the clip
        // keeps the moved block inside the scrolled area.
        const QImage copy = surface->copy(area);
        {
            QPainter p(surface.get());
            p.setClipRect(area);
            p.drawImage(area.topLeft() + QPoint(dx, dy), copy);
        }
        // What the moved block no longer covers needs new content. For an area of 100 by 100 with
        // dx 0 and dy -20, the block now covers rows -20 to 79, which leaves rows 80 to 99
        // exposed.
        QRegion exposed = QRegion(area) - QRegion(area.translated(dx, dy));
        if (prcUpdate)
            *prcUpdate = ToRect(exposed.boundingRect());
        if (hrgnUpdate) {
            const QRect b = exposed.boundingRect();
            SetRectRgn(hrgnUpdate, b.left(), b.top(), b.left() + b.width(), b.top() + b.height());
        }
        if (flags & SW_INVALIDATE)
            host->Invalidate(exposed, (flags & SW_ERASE) != 0);
        host->client->update();
    }
    if (flags & SW_SCROLLCHILDREN)
        for (HWND child : ChildrenOf(hwnd)) {
            RECT r;
            // The child's position is read in screen coordinates, so it is converted to the
            // parent's client coordinates before the offset is added.
            GetWindowRect(child, &r);
            POINT p{r.left, r.top};
            ScreenToClient(hwnd, &p);
            SetWindowPos(child, nullptr, p.x + dx, p.y + dy, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
        }
    return SIMPLEREGION;
}

BOOL ScrollWindow(HWND hwnd, int dx, int dy, const RECT* rc, const RECT* clip)
{
    // Child windows move along only when the whole client area scrolls, that is, when rc is null.
    return ScrollWindowEx(hwnd, dx, dy, rc, clip, nullptr, nullptr, SW_INVALIDATE | (rc ? 0 : SW_SCROLLCHILDREN)) != ERROR;
}

BOOL SubtractRect(LPRECT dst, const RECT* a, const RECT* b)
{
    if (!dst || !a || !b)
        return FALSE;
    *dst = *a;
    if (IsRectEmpty(a))
        return FALSE;
    RECT i;
    // The result must be a single rectangle, so b is cut off only where it spans a full side of a.
    // Taking {0,0,100,20} from {0,0,100,50} leaves {0,20,100,50}; a band through the middle or a
    // corner overlap leaves a unchanged. If b covers a, the result is empty and FALSE is returned.
    if (!IntersectRect(&i, a, b))
        return TRUE;
    if (i.left == a->left && i.right == a->right) {
        if (i.top == a->top)
            dst->top = i.bottom;
        else if (i.bottom == a->bottom)
            dst->bottom = i.top;
    } else if (i.top == a->top && i.bottom == a->bottom) {
        if (i.left == a->left)
            dst->left = i.right;
        else if (i.right == a->right)
            dst->right = i.left;
    }
    return IsRectEmpty(dst) ? FALSE : TRUE;
}

// Draws up to two one-pixel rings, the outer and then the inner, each shrinking r on the sides it
// drew. With EDGE_RAISED and BF_RECT on {0,0,10,10}, r ends as {2,2,8,8}; BF_MIDDLE fills that and
// BF_ADJUST hands it back to the caller.
BOOL DrawEdge(HDC hdc, LPRECT rc, UINT edge, UINT flags)
{
    if (!hdc || !rc)
        return FALSE;
    RECT r = *rc;
    struct Line {
        UINT bit;
        int topLeft;
        int bottomRight;
    };
    const bool flat = flags & (BF_FLAT | BF_MONO);
    const Line outer[] = {{BDR_RAISEDOUTER, COLOR_3DLIGHT, COLOR_3DDKSHADOW}, {BDR_SUNKENOUTER, COLOR_3DSHADOW, COLOR_3DHIGHLIGHT}};
    const Line inner[] = {{BDR_RAISEDINNER, COLOR_3DHIGHLIGHT, COLOR_3DSHADOW}, {BDR_SUNKENINNER, COLOR_3DDKSHADOW, COLOR_3DLIGHT}};
    auto ring = [&](const Line* lines) {
        for (int i = 0; i < 2; ++i) {
            if (!(edge & lines[i].bit))
                continue;
            // Flat edges use one colour on all sides, and BF_MONO takes priority over BF_FLAT in
            // choosing it.
            const int tl = flat ? ((flags & BF_MONO) ? COLOR_WINDOWFRAME : COLOR_3DSHADOW) : lines[i].topLeft;
            const int br = flat ? ((flags & BF_MONO) ? COLOR_WINDOWFRAME : COLOR_3DSHADOW) : lines[i].bottomRight;
            const int w = r.right - r.left, h = r.bottom - r.top;
            if (flags & BF_LEFT)
                FillSys(hdc, r.left, r.top, 1, h, tl);
            if (flags & BF_TOP)
                FillSys(hdc, r.left, r.top, w, 1, tl);
            // Right and bottom come after left and top, so the corners they share take the
            // bottom-right colour.
            if (flags & BF_RIGHT)
                FillSys(hdc, r.right - 1, r.top, 1, h, br);
            if (flags & BF_BOTTOM)
                FillSys(hdc, r.left, r.bottom - 1, w, 1, br);
            if (flags & BF_LEFT)
                ++r.left;
            if (flags & BF_TOP)
                ++r.top;
            if (flags & BF_RIGHT)
                --r.right;
            if (flags & BF_BOTTOM)
                --r.bottom;
            // One ring per call: if both the raised and the sunken bit are set, the raised one,
            // listed first, is used.
            return;
        }
    };
    ring(outer);
    ring(inner);
    if (flags & BF_MIDDLE)
        FillRect(hdc, &r, GetSysColorBrush(flat ? COLOR_WINDOW : COLOR_3DFACE));
    if (flags & BF_ADJUST)
        *rc = r;
    return TRUE;
}

BOOL DrawFrameControl(HDC hdc, LPRECT rc, UINT type, UINT state)
{
    if (!hdc || !rc || !HaveWidgets())
        return FALSE;
    QStyle* style = QApplication::style();
    // The Win32 state bits are translated into Qt style flags, and the application's style draws
    // the control with them. Types other than buttons and scroll parts get just an empty tool
    // button panel.
    PaintWithQt(hdc, *rc, [&](QPainter& p, QRect r) {
        QStyleOptionButton o;
        o.rect = r;
        o.state = QStyle::State_Enabled;
        if (state & DFCS_INACTIVE)
            o.state &= ~QStyle::State_Enabled;
        if (state & DFCS_PUSHED)
            o.state |= QStyle::State_Sunken;
        if (state & DFCS_HOT)
            o.state |= QStyle::State_MouseOver;
        o.state |= (state & DFCS_CHECKED) ? QStyle::State_On : QStyle::State_Off;
        if (type == DFC_BUTTON) {
            if (state & DFCS_BUTTONPUSH)
                style->drawPrimitive(QStyle::PE_PanelButtonCommand, &o, &p);
            else if (state & (DFCS_BUTTONRADIO | DFCS_BUTTONRADIOIMAGE))
                style->drawPrimitive(QStyle::PE_IndicatorRadioButton, &o, &p);
            else
                style->drawPrimitive(QStyle::PE_IndicatorCheckBox, &o, &p);
        } else if (type == DFC_SCROLL) {
            QStyleOption a;
            a.rect = r;
            a.state = o.state;
            // The low byte selects the scroll part; the flags above it, such as pushed or
            // inactive, are already in o.state. Values not listed below draw a down arrow.
            const UINT kind = state & 0xFF;
            if (kind == DFCS_SCROLLSIZEGRIP) {
                style->drawPrimitive(QStyle::PE_PanelButtonTool, &a, &p);
                return;
            }
            const QStyle::PrimitiveElement e = kind == DFCS_SCROLLUP ? QStyle::PE_IndicatorArrowUp
                                               : kind == DFCS_SCROLLLEFT ? QStyle::PE_IndicatorArrowLeft
                                               : kind == DFCS_SCROLLRIGHT ? QStyle::PE_IndicatorArrowRight
                                                                          : QStyle::PE_IndicatorArrowDown;
            style->drawPrimitive(e, &a, &p);
        } else {
            style->drawPrimitive(QStyle::PE_PanelButtonTool, &o, &p);
        }
    });
    return TRUE;
}

BOOL DrawState(HDC hdc, HBRUSH, DRAWSTATEPROC callback, LPARAM data, WPARAM wData, int x, int y, int cx, int cy,
               UINT flags)
{
    if (!hdc)
        return FALSE;
    const UINT type = flags & 0x000F;
    const bool disabled = flags & DSS_DISABLED;
    switch (type) {
    case DST_TEXT:
    case DST_PREFIXTEXT: {
        const char* text = reinterpret_cast<const char*>(data);
        // A zero wData means the text ends at its terminating null, passed on as length -1.
        const int len = wData ? static_cast<int>(wData) : -1;
        UINT fmt = DT_LEFT | DT_TOP | DT_SINGLELINE | (type == DST_TEXT ? DT_NOPREFIX : 0);
        if (flags & DSS_HIDEPREFIX)
            fmt |= DT_HIDEPREFIX;
        SIZE sz{};
        if (cx == 0 || cy == 0)
            GetTextExtentPoint32(hdc, text, len, &sz);
        RECT r{x, y, x + (cx ? cx : sz.cx), y + (cy ? cy : sz.cy)};
        const int mode = SetBkMode(hdc, TRANSPARENT);
        const COLORREF old = GetTextColor(hdc);
        // Disabled text is drawn twice: a light copy one pixel down and to the right, then the
        // shadow colour on top. The order matters, as the light copy would otherwise cover the
        // text.
        if (disabled) {
            RECT shadow = r;
            OffsetRect(&shadow, 1, 1);
            SetTextColor(hdc, GetSysColor(COLOR_3DHIGHLIGHT));
            DrawText(hdc, text, len, &shadow, fmt);
            SetTextColor(hdc, GetSysColor(COLOR_3DSHADOW));
        }
        DrawText(hdc, text, len, &r, fmt);
        SetTextColor(hdc, old);
        SetBkMode(hdc, mode);
        return TRUE;
    }
    case DST_ICON:
    case DST_BITMAP: {
        QImage image = type == DST_ICON ? IconImage(reinterpret_cast<HICON>(data)) : BitmapImage(reinterpret_cast<HBITMAP>(data));
        if (image.isNull())
            return FALSE;
        // The conversion gives plain RGB pictures full alpha, which matters because DrawImageOnDc
        // blends by each pixel's alpha.
        if (type == DST_BITMAP && image.format() == QImage::Format_RGB32)
            image = image.convertToFormat(QImage::Format_ARGB32);
        if (disabled) {
            // The platform's embossed look: the picture's shape in highlight and shadow colours.
            QImage shape = image.convertToFormat(QImage::Format_ARGB32);
            // One pixel larger each way to hold the offset highlight: a 16 by 16 icon becomes 17
            // by 17.
            QImage out(shape.size() + QSize(1, 1), QImage::Format_ARGB32);
            out.fill(Qt::transparent);
            auto paintShape = [&](QPoint at, QColor c) {
                for (int yy = 0; yy < shape.height(); ++yy)
                    for (int xx = 0; xx < shape.width(); ++xx) {
                        const QRgb px = shape.pixel(xx, yy);
                        // Only visible, fairly dark pixels form the shape; near-transparent and
                        // light ones are dropped, so a light background does not become a solid
                        // block.
                        if (qAlpha(px) > 32 && qGray(px) < 192)
                            out.setPixelColor(xx + at.x(), yy + at.y(), c);
                    }
            };
            paintShape(QPoint(1, 1), ToQColor(GetSysColor(COLOR_3DHIGHLIGHT)));
            paintShape(QPoint(0, 0), ToQColor(GetSysColor(COLOR_3DSHADOW)));
            image = out;
        }
        DrawImageOnDc(hdc, x, y, cx ? cx : image.width(), cy ? cy : image.height(), image);
        return TRUE;
    }
    case DST_COMPLEX:
        return callback ? callback(hdc, data, wData, cx, cy) : FALSE;
    default:
        return FALSE;
    }
}

BOOL DrawIconEx(HDC hdc, int x, int y, HICON icon, int cx, int cy, UINT, HBRUSH flicker, UINT flags)
{
    const QImage image = IconImage(icon);
    if (image.isNull() || !hdc)
        return FALSE;
    // A zero size means the system icon size with DI_DEFAULTSIZE and otherwise the picture's own
    // size. Width and height are settled separately.
    if (cx == 0)
        cx = (flags & DI_DEFAULTSIZE) ? GetSystemMetrics(SM_CXICON) : image.width();
    if (cy == 0)
        cy = (flags & DI_DEFAULTSIZE) ? GetSystemMetrics(SM_CYICON) : image.height();
    // The brush fills the target rectangle first, so the icon's transparent parts show the brush
    // and not the old content.
    if (flicker) {
        RECT r{x, y, x + cx, y + cy};
        FillRect(hdc, &r, flicker);
    }
    DrawImageOnDc(hdc, x, y, cx, cy, image);
    return TRUE;
}

BOOL DrawIcon(HDC hdc, int x, int y, HICON icon) { return DrawIconEx(hdc, x, y, icon, 0, 0, 0, nullptr, DI_NORMAL); }
