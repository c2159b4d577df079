// Device contexts: creation, selection, state, coordinate mapping and the painter on the bitmap.

#include "gdi/GdiInternal.h"
#include "gdi/GdiQt.h"

#include <QGuiApplication>
#include <QScreen>

#include <atomic>

namespace kobu::gdi {

namespace {

// GetDC and ReleaseDC load a hook once into a local and test that copy, so the pointer they call
// is the one they checked. Null until SetWindowDcHooks has run.
std::atomic<WindowDcGetter> g_getWindowDc{nullptr};
std::atomic<WindowDcReleaser> g_releaseWindowDc{nullptr};

// Counts one more DC state that refers to the object. Each Hold needs a matching Release. Stock
// objects are not counted, and null is accepted because the font and bitmap slots of a state can
// be empty.
void Hold(Object* o)
{
    if (o && !o->stock)
        ++o->selections;
}

// Called on a copied DcState, which needs its own count on the four objects it points to. The
// other members touched here, such as colours and origins, are plain values.
void HoldState(DcState& s)
{
    Hold(s.bitmap);
    Hold(s.font);
    Hold(s.brush);
    Hold(s.pen);
}

// Undoes HoldState. The pointers stay in the state although their objects may be gone, so the
// caller must overwrite or discard the state straight afterwards.
void ReleaseState(DcState& s)
{
    Release(s.bitmap);
    Release(s.font);
    Release(s.brush);
    Release(s.pen);
}

// Sets up and registers a DC with stock objects, which need no Hold. A non-memory DC starts with
// no bitmap: CreateWindowDc fills the slot in, while the screen DC from GetDC leaves it empty.
Dc* NewDc(bool memory)
{
    auto* dc = new Dc(memory);
    dc->s.bitmap = memory ? StockBitmap() : nullptr;
    dc->s.font = nullptr; // the system font, made when text first needs it (fonts need the Qt application)
    dc->s.brush = StockBrush(WHITE_BRUSH);
    dc->s.pen = StockPen(BLACK_PEN);
    Register(dc);
    return dc;
}

} // namespace

// Installs the pair that GetDC and ReleaseDC use for windows. With a null getter GetDC fails for a
// window; with a null releaser ReleaseDC falls back to DeleteDC.
void SetWindowDcHooks(WindowDcGetter get, WindowDcReleaser release)
{
    g_getWindowDc = get;
    g_releaseWindowDc = release;
}

// Makes a DC that draws into target on behalf of a window. A bitmap can be selected into one DC at
// a time, so one already in use is refused before anything is created.
HDC CreateWindowDc(HWND window, HBITMAP target)
{
    Bitmap* b = AsBitmap(target);
    if (!b || b->selectedInto)
        return nullptr;
    Dc* dc = NewDc(false);
    dc->window = window;
    dc->s.bitmap = b;
    b->selectedInto = dc;
    Hold(b);
    // The cast goes through Object* first, so the handle holds the address of the Object base, as
    // the other functions here that hand out a DC do.
    return reinterpret_cast<HDC>(static_cast<Object*>(dc));
}

// Device = logical - window origin + viewport origin: with window origin 10 and viewport origin
// 50, logical 12 becomes 52. Scaling plays no part. The result runs top-down; the flip for
// bottom-up bitmaps is added by PaintTarget.
QTransform Dc::LogicalToDevice() const
{
    QTransform t = QTransform::fromTranslate(s.viewportOrg.x - s.windowOrg.x, s.viewportOrg.y - s.windowOrg.y);
    // Mirrors x to width - x. Qt applies the left factor first, so the origins are applied before
    // the mirroring; swapping the factors would move the origins the other way.
    if (Rtl())
        t = t * QTransform(-1, 0, 0, 1, DeviceWidth(), 0);
    return t;
}

// Maps two opposite corners and sorts them, because mirroring swaps left and right. On a mirrored
// DC 100 wide with zero origins, 10..30 maps to 90..70 and gives left 70 with width 20.
QRect Dc::ToDevice(const RECT& r) const
{
    const QTransform t = LogicalToDevice();
    const QPointF a = t.map(QPointF(r.left, r.top));
    const QPointF b = t.map(QPointF(r.right, r.bottom));
    const int l = int(std::lround(std::min(a.x(), b.x())));
    const int rr = int(std::lround(std::max(a.x(), b.x())));
    const int tp = int(std::lround(std::min(a.y(), b.y())));
    const int bt = int(std::lround(std::max(a.y(), b.y())));
    return QRect(l, tp, rr - l, bt - tp);
}

// ---- painter on the DC's bitmap

PaintTarget::PaintTarget(Dc& dc) : dc_(&dc)
{
    // A screen DC has no picture, so painting is not begun and Ok stays false. Drawing functions
    // then test dc.screen to report success without drawing.
    if (!dc.screen)
        Begin(dc.s.bitmap, dc.s.clip ? &*dc.s.clip : nullptr);
}

PaintTarget::PaintTarget(Bitmap& bitmap, const QRegion* clip)
{
    Begin(&bitmap, clip);
}

// Starts the painter in one of two ways: directly on the bitmap's memory, or on a copy that the
// destructor writes back. Each early return leaves ok_ unset, so callers must test Ok before using
// the painter.
void PaintTarget::Begin(Bitmap* b, const QRegion* clip)
{
    if (!b || !b->bits || b->width <= 0 || b->height <= 0)
        return;
    bitmap_ = b;
    if (b->Paintable()) {
        // Nothing is written back for this case, so drawing has to reach the bitmap's own bits
        // through this image.
        image_ = b->MemoryImage();
        if (!painter_.begin(&image_))
            return;
        // Bottom-up bitmaps keep their last row first in memory. Mapping y to height - y puts the
        // top row of a 10 high bitmap, 0..1, at 9..10.
        if (b->bottomUp)
            flip_ = QTransform(1, 0, 0, -1, 0, b->height);
    } else {
        copy_ = b->PictureCopy(QRect(0, 0, b->width, b->height));
        // A deep copy is needed: copy_ must keep the pixels as they were before drawing, for the
        // comparison in the destructor.
        image_ = copy_.copy();
        if (!painter_.begin(&image_))
            return;
        viaCopy_ = true;
    }
    painter_.setTransform(flip_);
    // Qt reads a clip region in the coordinates current at the call. The clip is in device space,
    // so it must be set after the flip and before any logical mapping is added.
    if (clip)
        painter_.setClipRegion(*clip);
    ok_ = true;
}

PaintTarget::~PaintTarget()
{
    // Drawing has to be finished before the rows of image_ are read below.
    if (painter_.isActive())
        painter_.end();
    if (!viaCopy_ || !ok_)
        return;
    // Write back only what changed, so palette entries of equal colour keep their indices.
    Bitmap& b = *bitmap_;
    for (int y = 0; y < b.height; ++y) {
        const auto* before = reinterpret_cast<const QRgb*>(copy_.constScanLine(y));
        const auto* after = reinterpret_cast<const QRgb*>(image_.constScanLine(y));
        // Changed pixels are gathered into runs: if only pixels 3, 4 and 5 of a row differ, there
        // is one WriteRow at x 3 with count 3. A pixel painted with the colour it already had
        // counts as unchanged.
        for (int x = 0; x < b.width;) {
            if (before[x] == after[x]) {
                ++x;
                continue;
            }
            int end = x + 1;
            while (end < b.width && before[end] != after[end])
                ++end;
            WriteRow(b, y, x, end - x, after + x);
            x = end;
        }
    }
}

// For coordinates that are already in device space, such as regions and recorded paths. The flip
// stays in place, since it belongs to the memory layout and not to the DC's mapping.
void PaintTarget::UseDeviceSpace()
{
    painter_.setTransform(flip_);
}

void PaintTarget::UseLogicalSpace()
{
    // The mapping comes first and the flip last. A target made from a bare bitmap has no DC, so
    // its logical and device spaces are the same.
    painter_.setTransform(dc_ ? dc_->LogicalToDevice() * flip_ : flip_);
}

} // namespace kobu::gdi

using namespace kobu::gdi;

// The given DC is only checked for validity; nothing is copied from it, and null is accepted. The
// new DC keeps the stock bitmap until another one is selected.
HDC CreateCompatibleDC(HDC hdc)
{
    if (hdc && !AsDc(hdc))
        return nullptr;
    return reinterpret_cast<HDC>(static_cast<Object*>(NewDc(true)));
}

// Frees the DC and gives up the holds of the current state and of every state still on the save
// stack, so unbalanced SaveDC calls do not keep objects held.
BOOL DeleteDC(HDC hdc)
{
    Dc* dc = AsDc(hdc);
    if (!dc)
        return FALSE;
    Unregister(dc);
    for (DcState& st : dc->saved)
        ReleaseState(st);
    // Must come before ReleaseState, which may free the bitmap. Clearing the mark lets another DC
    // select the bitmap.
    if (dc->s.bitmap && dc->s.bitmap->selectedInto == dc)
        dc->s.bitmap->selectedInto = nullptr;
    ReleaseState(dc->s);
    delete dc;
    return TRUE;
}

// A window's DC comes from the installed hook. A null window gives a new screen DC without a
// bitmap, which the caller gives back through ReleaseDC.
HDC GetDC(HWND hwnd)
{
    if (hwnd) {
        if (WindowDcGetter get = g_getWindowDc.load())
            return get(hwnd);
        return nullptr;
    }
    Dc* dc = NewDc(false);
    dc->screen = true;
    return reinterpret_cast<HDC>(static_cast<Object*>(dc));
}

int ReleaseDC(HWND hwnd, HDC hdc)
{
    Dc* dc = AsDc(hdc);
    if (!dc)
        return 0;
    // Screen DCs are created by GetDC itself, so they skip the hook and are deleted below,
    // whatever window is passed.
    if (hwnd && !dc->screen) {
        if (WindowDcReleaser release = g_releaseWindowDc.load())
            return release(hwnd, hdc);
    }
    return DeleteDC(hdc) ? 1 : 0;
}

// Puts the object in the slot for its type and returns the previous one, so that the caller can
// select it back later. Regions and palettes do not follow this pattern.
HGDIOBJ SelectObject(HDC hdc, HGDIOBJ h)
{
    Dc* dc = AsDc(hdc);
    Object* o = Lookup(h);
    if (!dc || !o)
        return nullptr;
    // Holds the new object before letting go of the old one. Selecting the object already in the
    // slot changes no counts.
    auto swap = [&](auto*& slot, auto* next) -> HGDIOBJ {
        Object* prev = slot;
        if (prev == next)
            return prev;
        Hold(next);
        slot = next;
        // A previous object deleted while selected is freed here; its handle value is still
        // returned, as on the platform, but no longer names an object.
        Release(prev);
        return prev;
    };
    switch (o->type) {
    case OBJ_BITMAP: {
        auto* b = static_cast<Bitmap*>(o);
        // Only memory DCs can change their bitmap; a window DC keeps the target it was created
        // with.
        if (dc->type != OBJ_MEMDC)
            return nullptr;
        if (b->selectedInto && b->selectedInto != dc)
            return nullptr;
        if (b->bitCount != 1 && b->bitCount != 4 && b->bitCount != 8 && b->bitCount != 16 && b->bitCount != 24 &&
            b->bitCount != 32)
            return nullptr;
        Bitmap* prev = dc->s.bitmap;
        // Tested before the marks are touched: otherwise reselecting the same bitmap would run the
        // unmarking, remarking and clip reset below for nothing.
        if (prev == b)
            return prev;
        if (prev && prev->selectedInto == dc)
            prev->selectedInto = nullptr;
        b->selectedInto = dc;
        // The clip is in device coordinates of the old bitmap, so it is dropped with it. States
        // already saved keep their own clip.
        dc->s.clip.reset();
        return swap(dc->s.bitmap, b);
    }
    case OBJ_FONT: {
        HGDIOBJ prev = swap(dc->s.font, static_cast<Font*>(o));
        // An empty font slot stands for the system font. Returning the stock font gives the caller
        // a handle that can be selected back.
        return prev ? prev : StockFont(SYSTEM_FONT);
    }
    case OBJ_BRUSH:
        return swap(dc->s.brush, static_cast<Brush*>(o));
    case OBJ_PEN:
        return swap(dc->s.pen, static_cast<Pen*>(o));
    case OBJ_REGION:
        // For a region the result is the region code from SelectClipRgn packed into a handle, not
        // a previous object.
        return reinterpret_cast<HGDIOBJ>(static_cast<intptr_t>(SelectClipRgn(hdc, h)));
    case OBJ_PAL:
        // A palette is accepted but not stored; GetCurrentObject reports the default palette in
        // any case.
        return o;
    default:
        return nullptr;
    }
}

HGDIOBJ GetCurrentObject(HDC hdc, UINT type)
{
    Dc* dc = AsDc(hdc);
    if (!dc)
        return nullptr;
    switch (type) {
    case OBJ_BITMAP: return dc->s.bitmap;
    case OBJ_FONT: return dc->s.font ? static_cast<HGDIOBJ>(dc->s.font) : StockFont(SYSTEM_FONT);
    case OBJ_BRUSH: return dc->s.brush;
    case OBJ_PEN: return dc->s.pen;
    case OBJ_PAL: return GetStockObject(DEFAULT_PALETTE);
    default: return nullptr;
    }
}

// Pushes a copy of the current state with holds of its own and returns its level, counted from 1.
// The current state stays in effect. Path data sits outside DcState and is not saved.
int SaveDC(HDC hdc)
{
    Dc* dc = AsDc(hdc);
    if (!dc)
        return 0;
    dc->saved.push_back(dc->s);
    HoldState(dc->saved.back());
    return int(dc->saved.size());
}

// A positive level is the number SaveDC returned, a negative one counts back from the newest. With
// three saved states, -1 gives index 2 and level 2 gives index 1; 0 and -4 both give -1 and are
// refused.
BOOL RestoreDC(HDC hdc, int nSavedDC)
{
    Dc* dc = AsDc(hdc);
    if (!dc || dc->saved.empty())
        return FALSE;
    const int count = int(dc->saved.size());
    const int index = nSavedDC < 0 ? count + nSavedDC : nSavedDC - 1;
    if (index < 0 || index >= count)
        return FALSE;
    DcState next = dc->saved[size_t(index)];
    if (next.bitmap != dc->s.bitmap) {
        // After SaveDC the bitmap may have been swapped out and selected into another DC. The call
        // then fails before anything has changed.
        if (next.bitmap && next.bitmap->selectedInto && next.bitmap->selectedInto != dc)
            return FALSE;
        if (dc->s.bitmap && dc->s.bitmap->selectedInto == dc)
            dc->s.bitmap->selectedInto = nullptr;
        if (next.bitmap)
            next.bitmap->selectedInto = dc;
    }
    // Objects shared by both states survive this, because the saved state has its own hold on
    // them.
    ReleaseState(dc->s);
    dc->s = next; // takes over the hold of the saved state
    // Only the states above the restored one are released, as the hold of the restored one has
    // moved to the DC. Restoring index 1 of three releases index 2 and leaves one saved state.
    for (int i = index + 1; i < count; ++i)
        ReleaseState(dc->saved[size_t(i)]);
    dc->saved.resize(size_t(index));
    return TRUE;
}

BOOL GdiFlush()
{
    return TRUE; // every call draws before it returns
}

int GetDeviceCaps(HDC hdc, int index)
{
    Dc* dc = AsDc(hdc);
    if (!dc)
        return 0;
    // Used when there is no Qt application yet or it has no primary screen.
    int screenW = 1920, screenH = 1080;
    if (qGuiApp) {
        if (QScreen* s = QGuiApplication::primaryScreen()) {
            screenW = s->geometry().width();
            screenH = s->geometry().height();
        }
    }
    // A memory DC reports the size and depth of its bitmap, other DCs those of the screen.
    const bool memory = dc->type == OBJ_MEMDC && dc->s.bitmap;
    switch (index) {
    case DRIVERVERSION: return 0x4000;
    case TECHNOLOGY: return DT_RASDISPLAY;
    case HORZRES: return memory ? dc->s.bitmap->width : screenW;
    case VERTRES: return memory ? dc->s.bitmap->height : screenH;
    case DESKTOPHORZRES: return screenW;
    case DESKTOPVERTRES: return screenH;
    // Millimetres at 96 dots per inch, 25.4 / 96 written in integers: 1920 pixels give 508.
    case HORZSIZE: return (memory ? dc->s.bitmap->width : screenW) * 254 / 960;
    case VERTSIZE: return (memory ? dc->s.bitmap->height : screenH) * 254 / 960;
    case BITSPIXEL: return memory ? dc->s.bitmap->bitCount : 32;
    case PLANES: return 1;
    case NUMCOLORS: return -1;
    case ASPECTX:
    case ASPECTY: return 36;
    case ASPECTXY: return 51;
    case LOGPIXELSX:
    case LOGPIXELSY: return 96;
    case RASTERCAPS: return RC_BITBLT | RC_STRETCHBLT | RC_DI_BITMAP | RC_DIBTODEV | RC_STRETCHDIB;
    case SIZEPALETTE:
    case NUMRESERVED: return 0;
    case COLORRES: return 24;
    case VREFRESH: return 60;
    case SHADEBLENDCAPS: return SB_CONST_ALPHA | SB_PIXEL_ALPHA;
    default: return 0;
    }
}

// Declares dc from the parameter hdc and leaves the function with fail if the handle is no DC. It
// expands to several statements, so it belongs at the top of a function body and not under an
// unbraced if.
#define KOBU_DC_OR(fail) \
    Dc* dc = AsDc(hdc);  \
    if (!dc)             \
    return fail

COLORREF SetTextColor(HDC hdc, COLORREF color)
{
    KOBU_DC_OR(CLR_INVALID);
    // Dropping the top byte keeps a stored colour distinct from CLR_INVALID, which has all bits
    // set. 0x02112233 is stored as 0x00112233.
    return std::exchange(dc->s.textColor, color & 0x00FFFFFF);
}
COLORREF GetTextColor(HDC hdc)
{
    KOBU_DC_OR(CLR_INVALID);
    return dc->s.textColor;
}
COLORREF SetBkColor(HDC hdc, COLORREF color)
{
    KOBU_DC_OR(CLR_INVALID);
    return std::exchange(dc->s.bkColor, color & 0x00FFFFFF);
}
COLORREF GetBkColor(HDC hdc)
{
    KOBU_DC_OR(CLR_INVALID);
    return dc->s.bkColor;
}
int SetBkMode(HDC hdc, int mode)
{
    KOBU_DC_OR(0);
    // Zero can signal failure because neither accepted mode is zero.
    if (mode != OPAQUE && mode != TRANSPARENT)
        return 0;
    return std::exchange(dc->s.bkMode, mode);
}
int GetBkMode(HDC hdc)
{
    KOBU_DC_OR(0);
    return dc->s.bkMode;
}
UINT SetTextAlign(HDC hdc, UINT align)
{
    KOBU_DC_OR(GDI_ERROR);
    return std::exchange(dc->s.textAlign, align & TA_MASK);
}
UINT GetTextAlign(HDC hdc)
{
    KOBU_DC_OR(GDI_ERROR);
    return dc->s.textAlign;
}
DWORD SetLayout(HDC hdc, DWORD layout)
{
    KOBU_DC_OR(GDI_ERROR);
    // Keeps only these two flags; other layout bits are dropped without an error.
    return std::exchange(dc->s.layout, layout & (LAYOUT_RTL | LAYOUT_BITMAPORIENTATIONPRESERVED));
}
DWORD GetLayout(HDC hdc)
{
    KOBU_DC_OR(GDI_ERROR);
    return dc->s.layout;
}
int SetMapMode(HDC hdc, int mode)
{
    KOBU_DC_OR(0);
    if (mode < MM_TEXT || mode > MM_ANISOTROPIC)
        return 0;
    // Only pixel mapping is drawn; the other modes are kept for GetMapMode.
    return std::exchange(dc->s.mapMode, mode);
}
int GetMapMode(HDC hdc)
{
    KOBU_DC_OR(0);
    return dc->s.mapMode;
}
int SetGraphicsMode(HDC hdc, int mode)
{
    KOBU_DC_OR(0);
    if (mode != GM_COMPATIBLE && mode != GM_ADVANCED)
        return 0;
    return std::exchange(dc->s.graphicsMode, mode);
}
int SetStretchBltMode(HDC hdc, int mode)
{
    KOBU_DC_OR(0);
    if (mode < BLACKONWHITE || mode > HALFTONE)
        return 0;
    return std::exchange(dc->s.stretchMode, mode);
}
int GetStretchBltMode(HDC hdc)
{
    KOBU_DC_OR(0);
    return dc->s.stretchMode;
}
int SetROP2(HDC hdc, int rop2)
{
    KOBU_DC_OR(0);
    // Stored without a range check. ApplyRop2 draws modes it does not handle as a plain copy.
    return std::exchange(dc->s.rop2, rop2);
}
int GetROP2(HDC hdc)
{
    KOBU_DC_OR(0);
    return dc->s.rop2;
}
int SetPolyFillMode(HDC hdc, int mode)
{
    KOBU_DC_OR(0);
    if (mode != ALTERNATE && mode != WINDING)
        return 0;
    return std::exchange(dc->s.polyFillMode, mode);
}
COLORREF SetDCBrushColor(HDC hdc, COLORREF color)
{
    KOBU_DC_OR(CLR_INVALID);
    return std::exchange(dc->s.dcBrushColor, color & 0x00FFFFFF);
}
COLORREF SetDCPenColor(HDC hdc, COLORREF color)
{
    KOBU_DC_OR(CLR_INVALID);
    return std::exchange(dc->s.dcPenColor, color & 0x00FFFFFF);
}

namespace {
// Shared body of the origin setters. The member pointer picks the point, and with offset set x and
// y are added instead of stored: (5, 5) offset by (3, -1) becomes (8, 4) and old receives (5, 5).
BOOL SetPoint(HDC hdc, POINT DcState::*member, int x, int y, LPPOINT old, bool offset)
{
    KOBU_DC_OR(FALSE);
    POINT& p = dc->s.*member;
    if (old)
        *old = p;
    if (offset) {
        p.x += x;
        p.y += y;
    } else {
        p = POINT{x, y};
    }
    return TRUE;
}
BOOL GetPoint(HDC hdc, POINT DcState::*member, LPPOINT pt)
{
    KOBU_DC_OR(FALSE);
    if (!pt)
        return FALSE;
    *pt = dc->s.*member;
    return TRUE;
}
} // namespace

BOOL SetViewportOrgEx(HDC hdc, int x, int y, LPPOINT old) { return SetPoint(hdc, &DcState::viewportOrg, x, y, old, false); }
BOOL GetViewportOrgEx(HDC hdc, LPPOINT pt) { return GetPoint(hdc, &DcState::viewportOrg, pt); }
BOOL OffsetViewportOrgEx(HDC hdc, int dx, int dy, LPPOINT old) { return SetPoint(hdc, &DcState::viewportOrg, dx, dy, old, true); }
BOOL SetWindowOrgEx(HDC hdc, int x, int y, LPPOINT old) { return SetPoint(hdc, &DcState::windowOrg, x, y, old, false); }
BOOL GetWindowOrgEx(HDC hdc, LPPOINT pt) { return GetPoint(hdc, &DcState::windowOrg, pt); }
BOOL SetBrushOrgEx(HDC hdc, int x, int y, LPPOINT old) { return SetPoint(hdc, &DcState::brushOrg, x, y, old, false); }
BOOL GetCurrentPositionEx(HDC hdc, LPPOINT pt) { return GetPoint(hdc, &DcState::current, pt); }

// ---- rectangles

BOOL SetRect(LPRECT rc, int left, int top, int right, int bottom)
{
    if (!rc)
        return FALSE;
    *rc = RECT{left, top, right, bottom};
    return TRUE;
}
BOOL SetRectEmpty(LPRECT rc) { return SetRect(rc, 0, 0, 0, 0); }
BOOL CopyRect(LPRECT dst, const RECT* src)
{
    if (!dst || !src)
        return FALSE;
    *dst = *src;
    return TRUE;
}
// A null, zero-sized or inverted rectangle counts as empty. IntersectRect and UnionRect rely on
// this test.
BOOL IsRectEmpty(const RECT* rc) { return !rc || rc->right <= rc->left || rc->bottom <= rc->top; }
BOOL OffsetRect(LPRECT rc, int dx, int dy)
{
    if (!rc)
        return FALSE;
    rc->left += dx;
    rc->right += dx;
    rc->top += dy;
    rc->bottom += dy;
    return TRUE;
}
// Negative amounts shrink. A width of 10 with dx -6 ends with left past right, which IsRectEmpty
// treats as empty.
BOOL InflateRect(LPRECT rc, int dx, int dy)
{
    if (!rc)
        return FALSE;
    rc->left -= dx;
    rc->right += dx;
    rc->top -= dy;
    rc->bottom += dy;
    return TRUE;
}
BOOL IntersectRect(LPRECT dst, const RECT* a, const RECT* b)
{
    if (!dst || !a || !b)
        return FALSE;
    // Built in a local first, so dst may be the same rectangle as a or b. Rectangles that only
    // touch, such as 0..10 and 10..20, give 10..10 and count as no overlap.
    RECT r{std::max(a->left, b->left), std::max(a->top, b->top), std::min(a->right, b->right), std::min(a->bottom, b->bottom)};
    if (IsRectEmpty(&r)) {
        *dst = RECT{0, 0, 0, 0};
        return FALSE;
    }
    *dst = r;
    return TRUE;
}
BOOL UnionRect(LPRECT dst, const RECT* a, const RECT* b)
{
    if (!dst || !a || !b)
        return FALSE;
    // An empty side is ignored, so its coordinates do not stretch the result: (0, 0, 0, 0) with
    // (10, 10, 20, 20) gives the second one alone.
    if (IsRectEmpty(a)) {
        *dst = *b;
    } else if (IsRectEmpty(b)) {
        *dst = *a;
    } else {
        *dst = RECT{std::min(a->left, b->left), std::min(a->top, b->top), std::max(a->right, b->right), std::max(a->bottom, b->bottom)};
    }
    return !IsRectEmpty(dst);
}
// Left and top belong to the rectangle, right and bottom do not: 0..10 contains 9 but not 10.
BOOL PtInRect(const RECT* rc, POINT pt)
{
    return rc && pt.x >= rc->left && pt.x < rc->right && pt.y >= rc->top && pt.y < rc->bottom;
}
BOOL EqualRect(const RECT* a, const RECT* b)
{
    return a && b && a->left == b->left && a->top == b->top && a->right == b->right && a->bottom == b->bottom;
}
