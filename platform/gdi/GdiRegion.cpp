// Regions and clipping. Regions are in device coordinates; the clip rectangle functions take
// logical coordinates and map them.

#include "gdi/GdiInternal.h"

using namespace kobu::gdi;

namespace {

// Keeps regions as QRegion values behind handles and combines them, either with each other or with
// the clip of a DC. Region functions look up their handles, compute with Qt and report the kind of
// the result, or ERROR. A DC without a clip holds no region at all, and the clip functions then
// start from the whole device surface. Clip results are stored in the DC as copies, so later
// changes to the caller's region do not reach it.
int RegionKind(const QRegion& r)
{
    if (r.isEmpty())
        return NULLREGION;
    return r.rectCount() == 1 ? SIMPLEREGION : COMPLEXREGION;
}

// Accepts edges in either order and treats right and bottom as exclusive: (10, 5, 10, 9) is empty,
// while (10, 5, 4, 9) becomes x 4, y 5, width 6, height 4.
QRect FromLtrb(int left, int top, int right, int bottom)
{
    const int l = std::min(left, right), r = std::max(left, right);
    const int t = std::min(top, bottom), b = std::max(top, bottom);
    return QRect(l, t, r - l, b - t);
}

QRegion DeviceBounds(const Dc& dc)
{
    return QRegion(0, 0, dc.DeviceWidth(), dc.DeviceHeight());
}

HRGN NewRegion(const QRegion& r)
{
    auto* rg = new Region;
    rg->rgn = r;
    return Register(rg);
}

} // namespace

HRGN CreateRectRgn(int left, int top, int right, int bottom)
{
    return NewRegion(QRegion(FromLtrb(left, top, right, bottom)));
}

HRGN CreateRectRgnIndirect(const RECT* rc)
{
    return rc ? CreateRectRgn(rc->left, rc->top, rc->right, rc->bottom) : nullptr;
}

HRGN CreateEllipticRgn(int left, int top, int right, int bottom)
{
    return NewRegion(QRegion(FromLtrb(left, top, right, bottom), QRegion::Ellipse));
}

BOOL SetRectRgn(HRGN rgn, int left, int top, int right, int bottom)
{
    Region* r = AsRegion(rgn);
    if (!r)
        return FALSE;
    r->rgn = QRegion(FromLtrb(left, top, right, bottom));
    return TRUE;
}

// The destination keeps its old region when a handle or the mode is bad. RGN_COPY returns before
// src2 is looked up, so src2 may be null there.
int CombineRgn(HRGN dest, HRGN src1, HRGN src2, int mode)
{
    Region* d = AsRegion(dest);
    Region* a = AsRegion(src1);
    if (!d || !a)
        return ERROR;
    if (mode == RGN_COPY) {
        d->rgn = a->rgn;
        return RegionKind(d->rgn);
    }
    Region* b = AsRegion(src2);
    if (!b)
        return ERROR;
    switch (mode) {
    // Qt builds the result as a new region before it is assigned, so dest may be the same handle
    // as src1 or src2.
    case RGN_AND: d->rgn = a->rgn.intersected(b->rgn); break;
    case RGN_OR: d->rgn = a->rgn.united(b->rgn); break;
    case RGN_XOR: d->rgn = a->rgn.xored(b->rgn); break;
    case RGN_DIFF: d->rgn = a->rgn.subtracted(b->rgn); break;
    default: return ERROR;
    }
    return RegionKind(d->rgn);
}

int OffsetRgn(HRGN rgn, int x, int y)
{
    Region* r = AsRegion(rgn);
    if (!r)
        return ERROR;
    r->rgn.translate(x, y);
    return RegionKind(r->rgn);
}

int GetRgnBox(HRGN rgn, LPRECT rc)
{
    Region* r = AsRegion(rgn);
    if (!r || !rc)
        return ERROR;
    // QRect::right() is the last column inside, one less than the edge a RECT needs, so the edge
    // is left plus width: x 4 with width 6 gives 10, not 9.
    const QRect b = r->rgn.boundingRect();
    *rc = r->rgn.isEmpty() ? RECT{0, 0, 0, 0} : RECT{b.left(), b.top(), b.left() + b.width(), b.top() + b.height()};
    return RegionKind(r->rgn);
}

BOOL PtInRegion(HRGN rgn, int x, int y)
{
    Region* r = AsRegion(rgn);
    return r && r->rgn.contains(QPoint(x, y));
}

BOOL RectInRegion(HRGN rgn, const RECT* rc)
{
    Region* r = AsRegion(rgn);
    return r && rc && r->rgn.intersects(FromLtrb(rc->left, rc->top, rc->right, rc->bottom));
}

BOOL EqualRgn(HRGN a, HRGN b)
{
    Region* ra = AsRegion(a);
    Region* rb = AsRegion(b);
    return ra && rb && ra->rgn == rb->rgn;
}

int SelectClipRgn(HDC hdc, HRGN rgn)
{
    return ExtSelectClipRgn(hdc, rgn, RGN_COPY);
}

int ExtSelectClipRgn(HDC hdc, HRGN rgn, int mode)
{
    Dc* dc = AsDc(hdc);
    if (!dc)
        return ERROR;
    Region* r = AsRegion(rgn);
    if (!r) {
        // Only a null handle with RGN_COPY removes the clip. A handle that is not a region fails
        // and leaves the clip alone.
        if (rgn || mode != RGN_COPY)
            return ERROR;
        dc->s.clip.reset();
        return SIMPLEREGION;
    }
    // Without a clip the whole surface is the starting area, so RGN_DIFF on a fresh DC leaves the
    // surface minus the region.
    const QRegion current = dc->s.clip ? *dc->s.clip : DeviceBounds(*dc);
    QRegion next;
    switch (mode) {
    case RGN_COPY: next = r->rgn; break;
    case RGN_AND: next = current.intersected(r->rgn); break;
    case RGN_OR: next = current.united(r->rgn); break;
    case RGN_XOR: next = current.xored(r->rgn); break;
    case RGN_DIFF: next = current.subtracted(r->rgn); break;
    default: return ERROR;
    }
    dc->s.clip = next;
    return RegionKind(next);
}

int IntersectClipRect(HDC hdc, int left, int top, int right, int bottom)
{
    Dc* dc = AsDc(hdc);
    if (!dc)
        return ERROR;
    const QRect r = dc->ToDevice(RECT{left, top, right, bottom});
    const QRegion current = dc->s.clip ? *dc->s.clip : DeviceBounds(*dc);
    dc->s.clip = current.intersected(r);
    return RegionKind(*dc->s.clip);
}

int ExcludeClipRect(HDC hdc, int left, int top, int right, int bottom)
{
    Dc* dc = AsDc(hdc);
    if (!dc)
        return ERROR;
    const QRect r = dc->ToDevice(RECT{left, top, right, bottom});
    const QRegion current = dc->s.clip ? *dc->s.clip : DeviceBounds(*dc);
    dc->s.clip = current.subtracted(r);
    return RegionKind(*dc->s.clip);
}

int GetClipBox(HDC hdc, LPRECT rc)
{
    Dc* dc = AsDc(hdc);
    if (!dc || !rc)
        return ERROR;
    const QRegion region = dc->s.clip ? *dc->s.clip : DeviceBounds(*dc);
    if (region.isEmpty()) {
        *rc = RECT{0, 0, 0, 0};
        return NULLREGION;
    }
    const QRect b = region.boundingRect();
    // The clip is held in device pixels, so the box goes back through the inverse mapping. QRectF
    // keeps exclusive edges, and mapRect returns a normalized rectangle even when an axis is
    // mirrored.
    const QRectF logical = dc->LogicalToDevice().inverted().mapRect(QRectF(b));
    *rc = RECT{LONG(std::lround(logical.left())), LONG(std::lround(logical.top())), LONG(std::lround(logical.right())),
               LONG(std::lround(logical.bottom()))};
    return RegionKind(region);
}

// Returns -1 for a bad handle, 0 when the DC has no clip, in which case rgn is left untouched, and
// 1 after copying the clip into rgn.
int GetClipRgn(HDC hdc, HRGN rgn)
{
    Dc* dc = AsDc(hdc);
    Region* r = AsRegion(rgn);
    if (!dc || !r)
        return -1;
    if (!dc->s.clip)
        return 0;
    r->rgn = *dc->s.clip;
    return 1;
}
