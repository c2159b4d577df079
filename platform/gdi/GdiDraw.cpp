// Fills, shapes, lines, pixels and paths.

#include "gdi/GdiInternal.h"

using namespace kobu::gdi;

namespace {

// Accepts corners in any order: (30, 5, 10, 25) becomes x 10, y 5 with size 20 by 20.
QRectF Normalized(int left, int top, int right, int bottom)
{
    return QRectF(std::min(left, right), std::min(top, bottom), std::abs(right - left), std::abs(bottom - top));
}

QBrush MakeQBrush(const Dc& dc, const Brush* b)
{
    if (NullBrush(b))
        return Qt::NoBrush;
    if (b->lb.lbStyle == BS_PATTERN && !b->pattern.isNull()) {
        QBrush br(b->pattern);
        // Moves the start of the tiling to the DC's brush origin: with origin 3 a tile begins at x
        // 3. The shift is in whatever space the painter is using.
        br.setTransform(QTransform::fromTranslate(dc.s.brushOrg.x, dc.s.brushOrg.y));
        return br;
    }
    return QBrush(BrushColor(dc, b));
}

QPen MakeQPen(const Dc& dc, const Pen* p)
{
    if (NullPen(p))
        return Qt::NoPen;
    QPen pen(PenColor(dc, p));
    const int w = p->lp.lopnWidth.x;
    // Width 0 is Qt's cosmetic pen, one pixel wide under any transform. Widths of 0 and 1 both end
    // up here.
    pen.setWidth(w <= 1 ? 0 : w);
    // Flat caps keep a wide line from reaching past its end points.
    pen.setCapStyle(Qt::FlatCap);
    pen.setJoinStyle(Qt::MiterJoin);
    switch (p->lp.lopnStyle & PS_STYLE_MASK) {
    case PS_DASH: pen.setStyle(Qt::DashLine); break;
    case PS_DOT: pen.setStyle(Qt::DotLine); break;
    case PS_DASHDOT: pen.setStyle(Qt::DashDotLine); break;
    case PS_DASHDOTDOT: pen.setStyle(Qt::DashDotDotLine); break;
    // Styles without a case of their own are drawn solid.
    default: pen.setStyle(Qt::SolidLine); break;
    }
    return pen;
}

// Sets the painter's composition mode for the two mix modes that have a Qt raster operation here.
// Others leave the painter in its starting mode, where an opaque pen or brush simply overwrites.
void ApplyRop2(QPainter& p, int rop2)
{
    switch (rop2) {
    case R2_XORPEN: p.setCompositionMode(QPainter::RasterOp_SourceXorDestination); break;
    case R2_NOT: p.setCompositionMode(QPainter::RasterOp_NotDestination); break;
    default: break;
    }
}

void FillWith(PaintTarget& t, const QRectF& r, const QBrush& brush)
{
    // Callers depend on the empty test: when the pen is as thick as the figure, the interior
    // computed by Rectangle has zero or negative size and must not be painted.
    if (brush.style() == Qt::NoBrush || r.isEmpty())
        return;
    t.P().fillRect(r, brush);
}

// The last point is not joined to the first. drawPolygon closes the figure itself, while
// drawPolyline leaves it open.
QPolygonF ToPolygon(const POINT* pts, int count)
{
    QPolygonF poly;
    poly.reserve(count);
    for (int i = 0; i < count; ++i)
        poly << QPointF(pts[i].x, pts[i].y);
    return poly;
}

// Draws a figure in logical space with the DC's mix mode, pen and brush; a DC without a picture
// succeeds only for the screen.
template <class Draw>
BOOL PaintFigure(Dc& dc, Draw draw)
{
    // The target lives until the return, when its destructor ends painting and writes a copied
    // picture back. The callback runs only with a started painter whose mode, pen and brush are
    // set.
    PaintTarget t(dc);
    if (!t.Ok())
        return dc.screen;
    t.UseLogicalSpace();
    QPainter& p = t.P();
    ApplyRop2(p, dc.s.rop2);
    p.setPen(MakeQPen(dc, dc.s.pen));
    p.setBrush(MakeQBrush(dc, dc.s.brush));
    draw(p);
    return TRUE;
}

} // namespace

// Fills without the DC's mix mode or pen. An empty brush still counts as success, since FillWith
// then paints nothing.
int FillRect(HDC hdc, const RECT* rc, HBRUSH brush)
{
    Dc* dc = AsDc(hdc);
    Brush* b = nullptr;
    if (!dc || !rc)
        return 0;
    // A brush argument of a system colour index + 1 is taken as that colour, as the platform does.
    const auto value = reinterpret_cast<uintptr_t>(brush);
    // Handles are addresses far above this range, so small values can only be colour indexes: 16
    // selects system colour 15.
    if (value > 0 && value <= 31)
        b = AsBrush(GetSysColorBrush(int(value) - 1));
    else
        b = AsBrush(brush);
    if (!b)
        return 0;
    PaintTarget t(*dc);
    if (!t.Ok())
        return dc->screen ? 1 : 0;
    t.UseLogicalSpace();
    FillWith(t, Normalized(rc->left, rc->top, rc->right, rc->bottom), MakeQBrush(*dc, b));
    return 1;
}

// Draws a border one unit thick inside the rectangle, using the brush and not the pen. Corners are
// filled twice, which does not show because the fills overwrite.
int FrameRect(HDC hdc, const RECT* rc, HBRUSH brush)
{
    Dc* dc = AsDc(hdc);
    Brush* b = AsBrush(brush);
    if (!dc || !rc || !b)
        return 0;
    if (rc->right <= rc->left || rc->bottom <= rc->top)
        return 1;
    PaintTarget t(*dc);
    if (!t.Ok())
        return dc->screen ? 1 : 0;
    t.UseLogicalSpace();
    const QBrush br = MakeQBrush(*dc, b);
    const int l = rc->left, tp = rc->top, r = rc->right, bt = rc->bottom;
    FillWith(t, QRectF(l, tp, r - l, 1), br);
    // Right and bottom are exclusive, so the last row is bottom - 1 and the last column right - 1.
    FillWith(t, QRectF(l, bt - 1, r - l, 1), br);
    FillWith(t, QRectF(l, tp, 1, bt - tp), br);
    FillWith(t, QRectF(r - 1, tp, 1, bt - tp), br);
    return 1;
}

BOOL InvertRect(HDC hdc, const RECT* rc)
{
    if (!rc)
        return FALSE;
    // Width or height may come out negative for an inverted rectangle; PatBlt sorts that out.
    return PatBlt(hdc, rc->left, rc->top, rc->right - rc->left, rc->bottom - rc->top, DSTINVERT);
}

// Draws every second pixel of the border by XOR with white, which flips the colour bits. On true
// colour pixels a second call with the same rectangle removes it again.
BOOL DrawFocusRect(HDC hdc, const RECT* rc)
{
    Dc* dc = AsDc(hdc);
    if (!dc || !rc)
        return FALSE;
    PaintTarget t(*dc);
    if (!t.Ok())
        return dc->screen;
    t.UseLogicalSpace();
    QPainter& p = t.P();
    p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
    const QColor white(255, 255, 255);
    for (int x = rc->left; x < rc->right; x += 2) {
        p.fillRect(QRectF(x, rc->top, 1, 1), white);
        p.fillRect(QRectF(x, rc->bottom - 1, 1, 1), white);
    }
    // The sides leave out the top and bottom rows, because a second XOR on a corner would erase
    // it. For top 0 and bottom 10, y takes 2, 4, 6 and 8.
    for (int y = rc->top + 2; y < rc->bottom - 1; y += 2) {
        p.fillRect(QRectF(rc->left, y, 1, 1), white);
        p.fillRect(QRectF(rc->right - 1, y, 1, 1), white);
    }
    return TRUE;
}

// Handles the raster operations that need no source picture. Other codes return FALSE with nothing
// drawn.
BOOL PatBlt(HDC hdc, int x, int y, int w, int h, DWORD rop)
{
    Dc* dc = AsDc(hdc);
    if (!dc)
        return FALSE;
    PaintTarget t(*dc);
    if (!t.Ok())
        return dc->screen;
    t.UseLogicalSpace();
    QPainter& p = t.P();
    // Negative sizes extend to the left or upwards: x 10 with w -4 covers 6..10.
    const QRectF r(std::min(x, x + w), std::min(y, y + h), std::abs(w), std::abs(h));
    // These two bits are modifiers and not part of the operation, so they are removed before the
    // comparison.
    switch (rop & ~(NOMIRRORBITMAP | CAPTUREBLT)) {
    case PATCOPY:
        FillWith(t, r, MakeQBrush(*dc, dc->s.brush));
        return TRUE;
    case BLACKNESS:
        p.fillRect(r, QColor(0, 0, 0));
        return TRUE;
    case WHITENESS:
        p.fillRect(r, QColor(255, 255, 255));
        return TRUE;
    case DSTINVERT:
        p.setCompositionMode(QPainter::RasterOp_NotDestination);
        // The colour has no effect here, since this mode inverts the destination and ignores the
        // source.
        p.fillRect(r, QColor(0, 0, 0));
        return TRUE;
    case PATINVERT:
        p.setCompositionMode(QPainter::RasterOp_SourceXorDestination);
        FillWith(t, r, MakeQBrush(*dc, dc->s.brush));
        return TRUE;
    default:
        return FALSE;
    }
}

BOOL Rectangle(HDC hdc, int left, int top, int right, int bottom)
{
    Dc* dc = AsDc(hdc);
    if (!dc)
        return FALSE;
    const int l = std::min(left, right), r = std::max(left, right);
    const int tp = std::min(top, bottom), b = std::max(top, bottom);
    if (dc->inPath) {
        // Paths are recorded in device space, so changing an origin later does not move figures
        // already added.
        dc->path.addPolygon(dc->LogicalToDevice().map(QPolygonF(QRectF(l, tp, r - l, b - tp))));
        dc->path.closeSubpath();
        return TRUE;
    }
    PaintTarget t(*dc);
    if (!t.Ok())
        return dc->screen;
    t.UseLogicalSpace();
    ApplyRop2(t.P(), dc->s.rop2);
    const QBrush brush = MakeQBrush(*dc, dc->s.brush);
    if (NullPen(dc->s.pen)) {
        // Without a pen the figure is one pixel smaller on the right and bottom.
        FillWith(t, QRectF(l, tp, r - l - 1, b - tp - 1), brush);
        return TRUE;
    }
    const int w = std::max(1, int(dc->s.pen->lp.lopnWidth.x));
    // The interior is inset by the pen width and the side bars leave out the rows of the top and
    // bottom bars, so under XOR the parts do not cancel where they meet. For 0..10 and width 1 the
    // interior is 1..9, the horizontal bars are 10 long and the vertical ones 8.
    FillWith(t, QRectF(l + w, tp + w, r - l - 2 * w, b - tp - 2 * w), brush);
    const QBrush pen(PenColor(*dc, dc->s.pen));
    FillWith(t, QRectF(l, tp, r - l, w), pen);
    FillWith(t, QRectF(l, b - w, r - l, w), pen);
    FillWith(t, QRectF(l, tp + w, w, b - tp - 2 * w), pen);
    FillWith(t, QRectF(r - w, tp + w, w, b - tp - 2 * w), pen);
    return TRUE;
}

BOOL RoundRect(HDC hdc, int left, int top, int right, int bottom, int width, int height)
{
    Dc* dc = AsDc(hdc);
    if (!dc)
        return FALSE;
    // Right and bottom are excluded, so the outline runs through the last covered pixel: 0..10
    // gives a width of 9.
    const QRectF r = Normalized(left, top, right - 1, bottom - 1);
    if (dc->inPath) {
        QPainterPath rp;
        // GDI passes the full size of the corner ellipse and Qt wants radii, so a width of 10
        // becomes 5.
        rp.addRoundedRect(r, width / 2.0, height / 2.0);
        dc->path.addPath(dc->LogicalToDevice().map(rp));
        return TRUE;
    }
    return PaintFigure(*dc, [&](QPainter& p) { p.drawRoundedRect(r, width / 2.0, height / 2.0); });
}

BOOL Ellipse(HDC hdc, int left, int top, int right, int bottom)
{
    Dc* dc = AsDc(hdc);
    if (!dc)
        return FALSE;
    // One less on the right and bottom for the same reason as in RoundRect.
    const QRectF r = Normalized(left, top, right - 1, bottom - 1);
    if (dc->inPath) {
        QPainterPath ep;
        ep.addEllipse(r);
        dc->path.addPath(dc->LogicalToDevice().map(ep));
        return TRUE;
    }
    return PaintFigure(*dc, [&](QPainter& p) { p.drawEllipse(r); });
}

BOOL Polygon(HDC hdc, const POINT* pts, int count)
{
    Dc* dc = AsDc(hdc);
    if (!dc || !pts || count < 2)
        return FALSE;
    const QPolygonF poly = ToPolygon(pts, count);
    if (dc->inPath) {
        dc->path.addPolygon(dc->LogicalToDevice().map(poly));
        dc->path.closeSubpath();
        return TRUE;
    }
    // The fill mode is read at the time of the call. A polygon recorded in a path follows the rule
    // that BeginPath set for the whole path.
    const Qt::FillRule rule = dc->s.polyFillMode == WINDING ? Qt::WindingFill : Qt::OddEvenFill;
    return PaintFigure(*dc, [&](QPainter& p) { p.drawPolygon(poly, rule); });
}

BOOL Polyline(HDC hdc, const POINT* pts, int count)
{
    Dc* dc = AsDc(hdc);
    if (!dc || !pts || count < 2)
        return FALSE;
    const QPolygonF poly = ToPolygon(pts, count);
    if (dc->inPath) {
        const QPolygonF d = dc->LogicalToDevice().map(poly);
        // Starts a subpath of its own, so the line is not joined to what was recorded before. The
        // DC's current position is neither used nor changed.
        dc->path.moveTo(d.first());
        for (int i = 1; i < d.size(); ++i)
            dc->path.lineTo(d[i]);
        return TRUE;
    }
    return PaintFigure(*dc, [&](QPainter& p) { p.drawPolyline(poly); });
}

BOOL MoveToEx(HDC hdc, int x, int y, LPPOINT old)
{
    Dc* dc = AsDc(hdc);
    if (!dc)
        return FALSE;
    if (old)
        *old = dc->s.current;
    dc->s.current = POINT{x, y};
    // Inside a path this also starts a new subpath, from which the next LineTo continues.
    if (dc->inPath)
        dc->path.moveTo(dc->ToDevice(x, y));
    return TRUE;
}

BOOL LineTo(HDC hdc, int x, int y)
{
    Dc* dc = AsDc(hdc);
    if (!dc)
        return FALSE;
    const POINT from = dc->s.current;
    // The position moves on even if nothing gets drawn, so a chain of LineTo calls stays connected
    // with a null pen or on the screen DC.
    dc->s.current = POINT{x, y};
    if (dc->inPath) {
        // In an empty path Qt would start the line at (0, 0). The position set before BeginPath
        // has to be put in first.
        if (dc->path.elementCount() == 0)
            dc->path.moveTo(dc->ToDevice(from.x, from.y));
        dc->path.lineTo(dc->ToDevice(x, y));
        return TRUE;
    }
    if (NullPen(dc->s.pen))
        return TRUE;
    PaintTarget t(*dc);
    if (!t.Ok())
        return dc->screen;
    t.UseLogicalSpace();
    QPainter& p = t.P();
    ApplyRop2(p, dc->s.rop2);
    const int w = std::max(1, int(dc->s.pen->lp.lopnWidth.x));
    if (w == 1 && (from.x == x || from.y == y)) {
        // Straight one-pixel lines cover their first pixel and stop before the last one.
        const QColor c = PenColor(*dc, dc->s.pen);
        // Downwards from 2 to 6 covers rows 2 to 5. Upwards from 6 to 2 the added 1 gives rows 3
        // to 6, so the starting row is again covered and the end left out. A line of no length
        // draws nothing.
        if (from.x == x && from.y != y)
            p.fillRect(QRectF(x, std::min(from.y, y) + (y < from.y ? 1 : 0), 1, std::abs(y - from.y)), c);
        else if (from.y == y && from.x != x)
            p.fillRect(QRectF(std::min(from.x, x) + (x < from.x ? 1 : 0), y, std::abs(x - from.x), 1), c);
        return TRUE;
    }
    p.setPen(MakeQPen(*dc, dc->s.pen));
    // The half shifts the ends from pixel corners to pixel centres.
    p.drawLine(QPointF(from.x + 0.5, from.y + 0.5), QPointF(x + 0.5, y + 0.5));
    return TRUE;
}

// Works on the bitmap's row directly, without a painter, so it checks the bounds and the clip
// itself. A point outside either returns CLR_INVALID.
COLORREF SetPixel(HDC hdc, int x, int y, COLORREF color)
{
    Dc* dc = AsDc(hdc);
    if (!dc || !dc->s.bitmap)
        return CLR_INVALID;
    // Maps the pixel's centre, not its corner. On a mirrored DC 100 wide with zero origins, x 0
    // gives 99.5 and so column 99, where the corner would give 100, outside the bitmap.
    const QPointF d = dc->ToDevice(x + 0.5, y + 0.5);
    const int dx = int(std::floor(d.x())), dy = int(std::floor(d.y()));
    Bitmap& b = *dc->s.bitmap;
    if (dx < 0 || dy < 0 || dx >= b.width || dy >= b.height)
        return CLR_INVALID;
    if (dc->s.clip && !dc->s.clip->contains(QPoint(dx, dy)))
        return CLR_INVALID;
    QRgb px = qRgb(GetRValue(color), GetGValue(color), GetBValue(color));
    // A COLORREF has no alpha, so the old alpha byte is kept: pure red over 0x80112233 is written
    // as 0x80FF0000.
    if (b.bitCount == 32) {
        QRgb old;
        ReadRow(b, dy, dx, 1, &old);
        px = (px & 0x00FFFFFFu) | (old & 0xFF000000u);
    }
    WriteRow(b, dy, dx, 1, &px);
    // Read back because a format with fewer colours may store another one than was asked for; the
    // caller gets the colour now in the bitmap.
    QRgb now;
    ReadRow(b, dy, dx, 1, &now);
    return ToColorRef(now);
}

BOOL SetPixelV(HDC hdc, int x, int y, COLORREF color)
{
    return SetPixel(hdc, x, y, color) != CLR_INVALID;
}

// Uses the same mapping and bounds as SetPixel but ignores the clip, so a pixel that cannot be set
// may still be read.
COLORREF GetPixel(HDC hdc, int x, int y)
{
    Dc* dc = AsDc(hdc);
    if (!dc || !dc->s.bitmap)
        return CLR_INVALID;
    const QPointF d = dc->ToDevice(x + 0.5, y + 0.5);
    const int dx = int(std::floor(d.x())), dy = int(std::floor(d.y()));
    const Bitmap& b = *dc->s.bitmap;
    if (dx < 0 || dy < 0 || dx >= b.width || dy >= b.height)
        return CLR_INVALID;
    QRgb now;
    ReadRow(b, dy, dx, 1, &now);
    return ToColorRef(now);
}

BOOL FillRgn(HDC hdc, HRGN rgn, HBRUSH brush)
{
    Dc* dc = AsDc(hdc);
    Region* r = AsRegion(rgn);
    Brush* b = AsBrush(brush);
    if (!dc || !r || !b)
        return FALSE;
    PaintTarget t(*dc);
    if (!t.Ok())
        return dc->screen;
    // Region coordinates are taken as device coordinates, so the DC's origins and mirroring do not
    // apply.
    t.UseDeviceSpace();
    const QBrush br = MakeQBrush(*dc, b);
    for (const QRect& rect : r->rgn)
        FillWith(t, QRectF(rect), br);
    return TRUE;
}

// ---- paths

BOOL BeginPath(HDC hdc)
{
    Dc* dc = AsDc(hdc);
    if (!dc)
        return FALSE;
    dc->path = QPainterPath();
    // The fill rule is fixed here; a later SetPolyFillMode does not alter this path.
    dc->path.setFillRule(dc->s.polyFillMode == WINDING ? Qt::WindingFill : Qt::OddEvenFill);
    dc->inPath = true;
    dc->pathReady = false;
    return TRUE;
}

BOOL EndPath(HDC hdc)
{
    Dc* dc = AsDc(hdc);
    if (!dc || !dc->inPath)
        return FALSE;
    dc->inPath = false;
    dc->pathReady = true;
    return TRUE;
}

// Works in any state: it drops a path being recorded as well as a finished one.
BOOL AbortPath(HDC hdc)
{
    Dc* dc = AsDc(hdc);
    if (!dc)
        return FALSE;
    dc->inPath = false;
    dc->pathReady = false;
    dc->path = QPainterPath();
    return TRUE;
}

BOOL CloseFigure(HDC hdc)
{
    Dc* dc = AsDc(hdc);
    if (!dc || !dc->inPath)
        return FALSE;
    dc->path.closeSubpath();
    return TRUE;
}

namespace {

// Draws the finished path once and then discards it. It fails unless EndPath has been called since
// the last BeginPath.
BOOL DrawPath(HDC hdc, bool fill, bool stroke)
{
    Dc* dc = AsDc(hdc);
    if (!dc || !dc->pathReady)
        return FALSE;
    {
        PaintTarget t(*dc);
        if (t.Ok()) {
            // The points were mapped when they were recorded, and logical space would apply the
            // origins and mirroring a second time. Pen widths therefore count in device pixels.
            t.UseDeviceSpace();
            QPainter& p = t.P();
            ApplyRop2(p, dc->s.rop2);
            p.setPen(stroke ? MakeQPen(*dc, dc->s.pen) : QPen(Qt::NoPen));
            p.setBrush(fill ? MakeQBrush(*dc, dc->s.brush) : QBrush(Qt::NoBrush));
            p.drawPath(dc->path);
        }
    }
    // The path is used up, so drawing it again needs a new BeginPath and EndPath.
    dc->pathReady = false;
    dc->path = QPainterPath();
    return TRUE;
}

} // namespace

BOOL StrokePath(HDC hdc) { return DrawPath(hdc, false, true); }
BOOL FillPath(HDC hdc) { return DrawPath(hdc, true, false); }
// Fill and outline have to go in one call, because FillPath followed by StrokePath would find the
// path already gone.
BOOL StrokeAndFillPath(HDC hdc) { return DrawPath(hdc, true, true); }
