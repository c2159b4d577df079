// GDI+ Graphics on a DC or an image, with fonts, brushes, pens, string formats and paths.

#include "gdi/GdiPlusInternal.h"

#include <QFontMetricsF>
#include <QTextLayout>

#include <cmath>
#include <cstring>

using namespace kobu::gdi;
using Surface = kobu::gdi::Bitmap;

namespace {

// fromRgba keeps the alpha byte; QColor's constructor from a QRgb would drop it and make
// translucent brushes and pens opaque.
QColor ToColor(Gdiplus::ARGB c)
{
    return QColor::fromRgba(c);
}

// Works at a fixed 96 pixels per inch, so 12 points give 12 * 96 / 72 = 16 pixels. Pixel, display
// and world units fall to the default and pass through unchanged.
qreal UnitToPixels(Gdiplus::Unit unit, qreal v)
{
    switch (unit) {
    case Gdiplus::UnitPoint: return v * 96.0 / 72.0;
    case Gdiplus::UnitInch: return v * 96.0;
    case Gdiplus::UnitDocument: return v * 96.0 / 300.0;
    case Gdiplus::UnitMillimeter: return v * 96.0 / 25.4;
    default: return v;
    }
}

// Drawing, measuring and path text all build their font here, which keeps measured widths in step
// with what is drawn.
QFont MakeFont(const char* family, qreal pixels, INT style)
{
    QFont f(ResolveFace(QString::fromUtf8(family)));
    // Qt takes only whole pixel sizes above zero, so 10 points (13.33 pixels) become 13, and a
    // zero or negative size becomes 1.
    f.setPixelSize(std::max(1, int(std::lround(pixels))));
    f.setBold(style & Gdiplus::FontStyleBold);
    f.setItalic(style & Gdiplus::FontStyleItalic);
    f.setUnderline(style & Gdiplus::FontStyleUnderline);
    f.setStrikeOut(style & Gdiplus::FontStyleStrikeout);
    f.setHintingPreference(QFont::PreferFullHinting);
    return f;
}

// Builds the flag word that both drawText and boundingRect take. A null format means near
// alignment on both axes with word wrap on; StringFormatFlagsNoWrap is what turns the wrap off.
int QtAlignment(const Gdiplus::StringFormat* format)
{
    int a = 0;
    const Gdiplus::StringAlignment h = format ? format->GetAlignment() : Gdiplus::StringAlignmentNear;
    const Gdiplus::StringAlignment v = format ? format->GetLineAlignment() : Gdiplus::StringAlignmentNear;
    a |= h == Gdiplus::StringAlignmentCenter ? Qt::AlignHCenter : h == Gdiplus::StringAlignmentFar ? Qt::AlignRight : Qt::AlignLeft;
    a |= v == Gdiplus::StringAlignmentCenter ? Qt::AlignVCenter : v == Gdiplus::StringAlignmentFar ? Qt::AlignBottom : Qt::AlignTop;
    if (!format || !(format->GetFormatFlags() & Gdiplus::StringFormatFlagsNoWrap))
        a |= Qt::TextWordWrap;
    return a;
}

// A painter set up for one drawing call of a Graphics.
class Canvas {
public:
    // A device context takes precedence over an image. If neither yields a surface, target_ stays
    // empty or not Ok and the remaining setup is skipped, so callers must test Ok() before they
    // touch P().
    explicit Canvas(const GraphicsData& g)
    {
        if (g.hdc) {
            if (Dc* dc = AsDc(g.hdc)) {
                target_.emplace(*dc);
                if (target_->Ok())
                    target_->UseLogicalSpace();
            }
        } else if (g.image && g.image->Data()) {
            ImageData* img = g.image->Data();
            target_.emplace(img->surface, nullptr);
        }
        if (!Ok())
            return;
        QPainter& p = target_->P();
        // The stored clip has already been mapped through the world transform in force when it was
        // set, so it must go in before the world transform below; set afterwards, it would be
        // transformed twice. IntersectClip narrows a clip the painter already has instead of
        // replacing it.
        if (g.clip)
            p.setClipPath(*g.clip, Qt::IntersectClip);
        // The true argument combines with the transform already on the painter, so the mapping set
        // up for the DC is kept beneath the world transform.
        p.setWorldTransform(g.world, true);
        // Only these three modes turn edge smoothing on; the remaining ones, the default among
        // them, draw hard edges.
        p.setRenderHint(QPainter::Antialiasing, g.smoothing == Gdiplus::SmoothingModeAntiAlias ||
                                                    g.smoothing == Gdiplus::SmoothingModeAntiAlias8x8 ||
                                                    g.smoothing == Gdiplus::SmoothingModeHighQuality);
        p.setRenderHint(QPainter::SmoothPixmapTransform, g.interpolation != Gdiplus::InterpolationModeNearestNeighbor);
        p.setRenderHint(QPainter::TextAntialiasing, g.textHint != Gdiplus::TextRenderingHintSingleBitPerPixel &&
                                                        g.textHint != Gdiplus::TextRenderingHintSingleBitPerPixelGridFit);
        // Source copy overwrites the destination pixels, alpha included, where blending would mix
        // them.
        if (g.compositing == Gdiplus::CompositingModeSourceCopy)
            p.setCompositionMode(QPainter::CompositionMode_Source);
    }
    // Tests the optional first, since P() on an empty target_ would be undefined.
    bool Ok() const { return target_ && target_->Ok(); }
    QPainter& P() { return target_->P(); }

private:
    std::optional<PaintTarget> target_;
};

// One extent of a source rectangle: a negative extent counts backwards from its origin pixel.
void SourceSpan(double origin, double extent, double& low, double& count, bool& mirror)
{
    if (extent >= 0) {
        low = origin;
        count = extent;
    } else {
        // An origin of 9 with extent -10 covers pixels 0 to 9: low = 9 - 10 + 1 = 0 and count =
        // 10. The mirror flag is toggled rather than set, so that a later negative destination
        // extent can cancel it.
        low = origin + extent + 1;
        count = -extent;
        mirror = !mirror;
    }
}

} // namespace

namespace Gdiplus {

// ---- Graphics

Graphics::Graphics(HDC hdc) : data_(std::make_unique<GraphicsData>())
{
    // A constructor can return no status, so failures are recorded for GetLastStatus. Just the
    // handle is kept; each drawing call looks the DC up again through Canvas.
    data_->hdc = hdc;
    if (!GdiplusStarted())
        SetStatus(GdiplusNotInitialized);
    else if (!AsDc(hdc))
        SetStatus(InvalidParameter);
}

Graphics::Graphics(Image* image) : data_(std::make_unique<GraphicsData>())
{
    // The pointer is stored and followed again on each drawing call, so the image has to outlive
    // its use through this object.
    data_->image = image;
    if (!GdiplusStarted())
        SetStatus(GdiplusNotInitialized);
    else if (!image || !image->Data())
        SetStatus(InvalidParameter);
    else if (IsIndexedPixelFormat(image->GetPixelFormat()))
        SetStatus(OutOfMemory); // the platform draws into no indexed picture
}

Graphics::~Graphics() = default;

Graphics* Graphics::FromHDC(HDC hdc) { return new Graphics(hdc); }
Graphics* Graphics::FromImage(Image* image) { return new Graphics(image); }

// Returns its argument so that an error can be recorded and returned in one statement. Successful
// calls return Ok without coming here, so an earlier error stays recorded until GetLastStatus
// reads it.
Status Graphics::SetStatus(Status s) const
{
    lastStatus_ = s;
    return s;
}

// Reading clears the record: after one failure the first call returns the error and the next
// returns Ok.
Status Graphics::GetLastStatus() const
{
    const Status s = lastStatus_;
    lastStatus_ = Ok;
    return s;
}

Status Graphics::SetInterpolationMode(InterpolationMode mode)
{
    // The range test relies on the order of the enumerators; a value outside it leaves the current
    // mode as it was. Drawing later distinguishes just nearest neighbour from the rest.
    if (mode < InterpolationModeDefault || mode > InterpolationModeHighQualityBicubic)
        return SetStatus(InvalidParameter);
    data_->interpolation = mode;
    return Ok;
}
InterpolationMode Graphics::GetInterpolationMode() const { return data_->interpolation; }
Status Graphics::SetSmoothingMode(SmoothingMode mode)
{
    if (mode < SmoothingModeDefault || mode > SmoothingModeAntiAlias8x8)
        return SetStatus(InvalidParameter);
    data_->smoothing = mode;
    return Ok;
}
SmoothingMode Graphics::GetSmoothingMode() const { return data_->smoothing; }
Status Graphics::SetPixelOffsetMode(PixelOffsetMode) { return Ok; }
Status Graphics::SetCompositingMode(CompositingMode mode)
{
    data_->compositing = mode;
    return Ok;
}
CompositingMode Graphics::GetCompositingMode() const { return data_->compositing; }
Status Graphics::SetCompositingQuality(CompositingQuality) { return Ok; }
Status Graphics::SetTextRenderingHint(TextRenderingHint hint)
{
    data_->textHint = hint;
    return Ok;
}
// Coordinates reach the painter without unit scaling, so only the two units that equal one pixel
// here are accepted.
Status Graphics::SetPageUnit(Unit unit) { return unit == UnitPixel || unit == UnitDisplay ? Ok : SetStatus(NotImplemented); }
Status Graphics::TranslateTransform(REAL dx, REAL dy)
{
    // Qt multiplies points from the left, so putting the new step first applies it before the
    // existing transform. With a scale of 2 in place, TranslateTransform(10, 0) sends x = 1 to 11
    // and then to 22.
    data_->world = QTransform::fromTranslate(dx, dy) * data_->world;
    return Ok;
}
Status Graphics::RotateTransform(REAL angle)
{
    QTransform r;
    r.rotate(angle);
    // Prepended like the translation, so the rotation turns about the current origin of the world
    // space. The angle is in degrees.
    data_->world = r * data_->world;
    return Ok;
}
Status Graphics::ScaleTransform(REAL sx, REAL sy)
{
    data_->world = QTransform::fromScale(sx, sy) * data_->world;
    return Ok;
}
Status Graphics::ResetTransform()
{
    data_->world = QTransform();
    return Ok;
}
Status Graphics::SetClip(const Rect& rect)
{
    QPainterPath path;
    path.addRect(QRectF(rect.X, rect.Y, rect.Width, rect.Height));
    // Mapping now fixes the clip in place, so later transform changes do not move it: a rectangle
    // at 0 set after a translation by 10 still clips from 10 after ResetTransform. A path also
    // holds a rotated rectangle exactly. The new clip replaces the former one.
    data_->clip = data_->world.map(path);
    return Ok;
}
Status Graphics::ResetClip()
{
    data_->clip.reset();
    return Ok;
}
Status Graphics::Flush() { return Ok; }

Status Graphics::Clear(const Color& color)
{
    Canvas c(*data_);
    // An error already on record is kept in preference to the general InvalidParameter.
    if (!c.Ok())
        return SetStatus(lastStatus_ != Ok ? lastStatus_ : InvalidParameter);
    // With source mode a transparent colour really replaces the old pixels; blended, it would
    // leave them as they were.
    c.P().setCompositionMode(QPainter::CompositionMode_Source);
    // Must precede the fill, because it makes window() the whole device area instead of a
    // transformed one. The clip set by Canvas survives the reset, so only the clipped part is
    // cleared.
    c.P().resetTransform();
    c.P().fillRect(c.P().window(), ToColor(color.GetValue()));
    return Ok;
}

Status Graphics::DrawImage(Image* image, INT x, INT y)
{
    // The check is needed here, ahead of the overload that repeats it, because the image's size is
    // read to build the destination at one unit per source pixel.
    if (!image || !image->Data())
        return SetStatus(InvalidParameter);
    return DrawImage(image, RectF(REAL(x), REAL(y), REAL(image->GetWidth()), REAL(image->GetHeight())), 0, 0,
                     REAL(image->GetWidth()), REAL(image->GetHeight()), UnitPixel);
}
Status Graphics::DrawImage(Image* image, REAL x, REAL y)
{
    if (!image || !image->Data())
        return SetStatus(InvalidParameter);
    return DrawImage(image, RectF(x, y, REAL(image->GetWidth()), REAL(image->GetHeight())), 0, 0,
                     REAL(image->GetWidth()), REAL(image->GetHeight()), UnitPixel);
}
Status Graphics::DrawImage(Image* image, INT x, INT y, INT width, INT height)
{
    // A null image is caught by the rectangle overload this leads to.
    return DrawImage(image, RectF(REAL(x), REAL(y), REAL(width), REAL(height)));
}
Status Graphics::DrawImage(Image* image, REAL x, REAL y, REAL width, REAL height)
{
    return DrawImage(image, RectF(x, y, width, height));
}
Status Graphics::DrawImage(Image* image, const Rect& dest)
{
    return DrawImage(image, RectF(REAL(dest.X), REAL(dest.Y), REAL(dest.Width), REAL(dest.Height)));
}
Status Graphics::DrawImage(Image* image, const RectF& dest)
{
    if (!image || !image->Data())
        return SetStatus(InvalidParameter);
    // The whole image is the source, so it is stretched or shrunk to fill dest.
    return DrawImage(image, dest, 0, 0, REAL(image->GetWidth()), REAL(image->GetHeight()), UnitPixel);
}
Status Graphics::DrawImage(Image* image, const Rect& dest, INT srcX, INT srcY, INT srcWidth, INT srcHeight, Unit unit,
                           const ImageAttributes* attributes, void* callback, void* callbackData)
{
    return DrawImage(image, RectF(REAL(dest.X), REAL(dest.Y), REAL(dest.Width), REAL(dest.Height)), REAL(srcX),
                     REAL(srcY), REAL(srcWidth), REAL(srcHeight), unit, attributes, callback, callbackData);
}

// The other DrawImage overloads end here. Source and destination are brought to positive extents
// with mirror flags, the source is cut to the surface and the destination trimmed to match, then
// colour key, mirroring and any strong reduction are applied to the picture before it is painted.
Status Graphics::DrawImage(Image* image, const RectF& dest, REAL srcX, REAL srcY, REAL srcWidth, REAL srcHeight,
                           Unit unit, const ImageAttributes* attributes, void*, void*)
{
    // Passes the start-up error on before the argument check can overwrite it.
    if (lastStatus_ == GdiplusNotInitialized)
        return lastStatus_;
    // Refusing zero source extents also protects the divisions by full.width() and full.height()
    // below: other extents round up to at least one pixel.
    if (!image || !image->Data() || unit != UnitPixel || srcWidth == 0 || srcHeight == 0)
        return SetStatus(InvalidParameter);
    ImageData& img = *image->Data();
    bool mirrorX = false, mirrorY = false;
    double sx, sy, sw, sh;
    SourceSpan(srcX, srcWidth, sx, sw, mirrorX);
    SourceSpan(srcY, srcHeight, sy, sh, mirrorY);
    QRectF destRect(dest.X, dest.Y, dest.Width, dest.Height);
    // A destination at x = 50 with width -20 becomes x = 30 with width 20 and a toggled flag. If
    // the source width was negative too, the two flips cancel and the picture is drawn unmirrored.
    if (destRect.width() < 0) {
        destRect = QRectF(destRect.right(), destRect.y(), -destRect.width(), destRect.height());
        mirrorX = !mirrorX;
    }
    if (destRect.height() < 0) {
        destRect = QRectF(destRect.x(), destRect.bottom(), destRect.width(), -destRect.height());
        mirrorY = !mirrorY;
    }
    const QRect full(int(std::floor(sx)), int(std::floor(sy)), int(std::ceil(sw)), int(std::ceil(sh)));
    // Parts of the source rectangle outside the surface are dropped. A rectangle wholly outside is
    // no error: nothing is drawn and Ok is returned.
    const QRect inside = full & QRect(0, 0, img.surface.width, img.surface.height);
    if (inside.isEmpty())
        return Ok;
    // The part of the destination that the inside of the source covers.
    const double fx = destRect.width() / full.width(), fy = destRect.height() / full.height();
    // These are the margins cut from the source, in source pixels. Source x = -2 and width 10 on a
    // 20 pixel wide image give l = 2 and r = 0; with a destination 100 wide, fx is 10, so the left
    // edge moves by 20 and 80 remain.
    double l = inside.left() - full.left(), r = full.right() - inside.right();
    double t = inside.top() - full.top(), b = full.bottom() - inside.bottom();
    // A mirrored picture shows the source's left margin on the right, so the trim must change
    // sides as well; otherwise the picture would be shifted.
    if (mirrorX)
        std::swap(l, r);
    if (mirrorY)
        std::swap(t, b);
    destRect = QRectF(destRect.left() + l * fx, destRect.top() + t * fy, destRect.width() - (l + r) * fx,
                      destRect.height() - (t + b) * fy);

    // The key loop below reads rows as arrays of QRgb, which needs a format with 32 bits per
    // pixel.
    QImage src = Picture(img, inside).convertToFormat(QImage::Format_ARGB32_Premultiplied);
    if (attributes && attributes->hasKey) {
        const ARGB lo = attributes->keyLow, hi = attributes->keyHigh;
        for (int y = 0; y < src.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(src.scanLine(y));
            for (int x = 0; x < src.width(); ++x) {
                // The key bounds are plain colours while the row is premultiplied, so the alpha
                // scaling is undone before comparing.
                const QRgb c = qUnpremultiply(row[x]);
                // All three channels must lie within their own inclusive range; alpha is not
                // compared. With bounds 00F000 and 10FF10, the colour 08F508 matches and 20F508
                // does not, as its red is too high. A match becomes fully transparent. This runs
                // before any scaling, which would blend key colours into their neighbours and out
                // of the range.
                if (qRed(c) >= int((lo >> 16) & 0xFF) && qRed(c) <= int((hi >> 16) & 0xFF) &&
                    qGreen(c) >= int((lo >> 8) & 0xFF) && qGreen(c) <= int((hi >> 8) & 0xFF) &&
                    qBlue(c) >= int(lo & 0xFF) && qBlue(c) <= int(hi & 0xFF))
                    row[x] = 0;
            }
        }
    }
    // The destination has been made positive by now, so the flip has to be done on the pixels
    // themselves.
    if (mirrorX || mirrorY)
        src = src.mirrored(mirrorX, mirrorY);

    Canvas c(*data_);
    if (!c.Ok())
        return SetStatus(InvalidParameter);
    QPainter& p = c.P();
    const QTransform& m = p.combinedTransform();
    // QTransform types are ordered by complexity, so this admits identity, translation and
    // scaling. Under rotation or shear the device size below would be that of a bounding box and
    // say nothing about the scale.
    const bool axisAligned = m.type() <= QTransform::TxScale;
    const bool smooth = data_->interpolation != InterpolationModeNearestNeighbor;
    if (axisAligned && smooth) {
        const QRectF device = m.mapRect(destRect);
        // The tolerance absorbs rounding errors from the transform: 12.0000001 counts as whole and
        // 12.5 does not. A picture at a fractional position keeps smoothing, because its pixels
        // straddle those of the destination.
        auto whole = [](qreal v) { return std::abs(v - std::round(v)) < 1e-6; };
        // One source pixel on one whole destination pixel: a copy, not a resampling.
        if (std::abs(device.width() - src.width()) < 1e-6 && std::abs(device.height() - src.height()) < 1e-6 &&
            whole(device.x()) && whole(device.y()))
            p.setRenderHint(QPainter::SmoothPixmapTransform, false);
        // Strong reductions are averaged first; bilinear sampling alone would skip pixels.
        const QSize size(std::max(1, int(std::lround(device.width()))), std::max(1, int(std::lround(device.height()))));
        // Applies when either side shrinks to less than half: 1000 pixels to 400 are averaged
        // here, 1000 to 500 are left to the painter. The size was held to at least 1 because
        // scaling to an empty size yields a null image. drawImage then fits the rounded result to
        // the exact destination.
        if (size.width() * 2 < src.width() || size.height() * 2 < src.height())
            src = src.scaled(size, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    }
    p.drawImage(destRect, src);
    return Ok;
}

Status Graphics::FillRectangle(const Brush* brush, INT x, INT y, INT width, INT height)
{
    return FillRectangle(brush, RectF(REAL(x), REAL(y), REAL(width), REAL(height)));
}
Status Graphics::FillRectangle(const Brush* brush, const Rect& rect)
{
    return FillRectangle(brush, RectF(REAL(rect.X), REAL(rect.Y), REAL(rect.Width), REAL(rect.Height)));
}
Status Graphics::FillRectangle(const Brush* brush, const RectF& rect)
{
    if (!brush)
        return SetStatus(InvalidParameter);
    Canvas c(*data_);
    if (!c.Ok())
        return SetStatus(InvalidParameter);
    // The brush contributes a single colour. fillRect uses no pen, so the area is not widened by
    // an outline.
    c.P().fillRect(QRectF(rect.X, rect.Y, rect.Width, rect.Height), ToColor(brush->Argb()));
    return Ok;
}
Status Graphics::DrawRectangle(const Pen* pen, INT x, INT y, INT width, INT height)
{
    return DrawRectangle(pen, Rect(x, y, width, height));
}
Status Graphics::DrawRectangle(const Pen* pen, const Rect& rect)
{
    if (!pen)
        return SetStatus(InvalidParameter);
    Canvas c(*data_);
    if (!c.Ok())
        return SetStatus(InvalidParameter);
    // The outline is centred on the rectangle's edge, half the pen width to each side. The width
    // goes through the transform, so 2 under a scale of 3 draws 6 pixels wide; Qt draws a width of
    // 0 as one pixel at any scale.
    c.P().setPen(QPen(ToColor(pen->Argb()), pen->GetWidth()));
    c.P().drawRect(QRectF(rect.X, rect.Y, rect.Width, rect.Height));
    return Ok;
}
Status Graphics::DrawLine(const Pen* pen, INT x1, INT y1, INT x2, INT y2)
{
    return DrawLine(pen, REAL(x1), REAL(y1), REAL(x2), REAL(y2));
}
Status Graphics::DrawLine(const Pen* pen, REAL x1, REAL y1, REAL x2, REAL y2)
{
    if (!pen)
        return SetStatus(InvalidParameter);
    Canvas c(*data_);
    if (!c.Ok())
        return SetStatus(InvalidParameter);
    // As for rectangles, the pen width is in world units and scales with the transform.
    c.P().setPen(QPen(ToColor(pen->Argb()), pen->GetWidth()));
    c.P().drawLine(QPointF(x1, y1), QPointF(x2, y2));
    return Ok;
}
Status Graphics::FillEllipse(const Brush* brush, INT x, INT y, INT width, INT height)
{
    if (!brush)
        return SetStatus(InvalidParameter);
    Canvas c(*data_);
    if (!c.Ok())
        return SetStatus(InvalidParameter);
    // Without this the current pen would draw an outline around the ellipse and enlarge it.
    c.P().setPen(Qt::NoPen);
    c.P().setBrush(ToColor(brush->Argb()));
    c.P().drawEllipse(QRectF(x, y, width, height));
    return Ok;
}
Status Graphics::FillPath(const Brush* brush, const GraphicsPath* path)
{
    if (!brush || !path)
        return SetStatus(InvalidParameter);
    Canvas c(*data_);
    if (!c.Ok())
        return SetStatus(InvalidParameter);
    // The path carries its own fill rule and is held in world coordinates, so the transform set on
    // this Graphics applies at the time of drawing, not when the path was built.
    c.P().fillPath(path->Data()->path, ToColor(brush->Argb()));
    return Ok;
}
Status Graphics::DrawPath(const Pen* pen, const GraphicsPath* path)
{
    if (!pen || !path)
        return SetStatus(InvalidParameter);
    Canvas c(*data_);
    if (!c.Ok())
        return SetStatus(InvalidParameter);
    QPen qp(ToColor(pen->Argb()), pen->GetWidth());
    // QPen would otherwise cut corners flat with its default bevel join.
    qp.setJoinStyle(Qt::RoundJoin);
    c.P().strokePath(path->Data()->path, qp);
    return Ok;
}

Status Graphics::DrawString(const char* text, INT length, const Font* font, const PointF& origin, const Brush* brush)
{
    return DrawString(text, length, font, origin, nullptr, brush);
}
Status Graphics::DrawString(const char* text, INT length, const Font* font, const PointF& origin,
                            const StringFormat* format, const Brush* brush)
{
    if (!text || !font || !brush)
        return SetStatus(InvalidParameter);
    Canvas c(*data_);
    if (!c.Ok())
        return SetStatus(InvalidParameter);
    QPainter& p = c.P();
    p.setFont(MakeFont(font->FamilyName(), font->PixelSize(), font->GetStyle()));
    p.setPen(ToColor(brush->Argb()));
    if (format && (format->GetFormatFlags() & StringFormatFlagsDirectionRightToLeft))
        p.setLayoutDirection(Qt::RightToLeft);
    // Using a box makes the origin the top of the text; drawText with a point would take it as the
    // baseline. The huge extent leaves practically no limit at which text could be clipped.
    p.drawText(QRectF(origin.X, origin.Y, 1e6, 1e6), Qt::AlignLeft | Qt::AlignTop | Qt::TextDontClip,
               FromUtf8(text, length));
    return Ok;
}
Status Graphics::DrawString(const char* text, INT length, const Font* font, const RectF& layoutRect,
                            const StringFormat* format, const Brush* brush)
{
    if (!text || !font || !brush)
        return SetStatus(InvalidParameter);
    Canvas c(*data_);
    if (!c.Ok())
        return SetStatus(InvalidParameter);
    QPainter& p = c.P();
    p.setFont(MakeFont(font->FamilyName(), font->PixelSize(), font->GetStyle()));
    p.setPen(ToColor(brush->Argb()));
    if (format && (format->GetFormatFlags() & StringFormatFlagsDirectionRightToLeft))
        p.setLayoutDirection(Qt::RightToLeft);
    const QRectF r(layoutRect.X, layoutRect.Y, layoutRect.Width, layoutRect.Height);
    // Text that overflows the rectangle is cut off unless the format carries
    // StringFormatFlagsNoClip, as GenericTypographic does.
    p.drawText(r, QtAlignment(format) | ((format && (format->GetFormatFlags() & StringFormatFlagsNoClip)) ? Qt::TextDontClip : 0),
               FromUtf8(text, length));
    return Ok;
}
Status Graphics::MeasureString(const char* text, INT length, const Font* font, const PointF& origin, RectF* bounds) const
{
    if (!text || !font || !bounds)
        return SetStatus(InvalidParameter);
    // No Canvas is opened, so measuring needs no usable drawing target and ignores the world
    // transform. The width is the advance of the text and the height that of one line, even for an
    // empty string.
    const QFontMetricsF fm(MakeFont(font->FamilyName(), font->PixelSize(), font->GetStyle()));
    *bounds = RectF(origin.X, origin.Y, REAL(fm.horizontalAdvance(FromUtf8(text, length))), REAL(fm.height()));
    return Ok;
}
Status Graphics::MeasureString(const char* text, INT length, const Font* font, const RectF& layoutRect,
                               const StringFormat* format, RectF* bounds) const
{
    if (!text || !font || !bounds)
        return SetStatus(InvalidParameter);
    const QFontMetricsF fm(MakeFont(font->FamilyName(), font->PixelSize(), font->GetStyle()));
    const QRectF limit(layoutRect.X, layoutRect.Y, layoutRect.Width > 0 ? layoutRect.Width : 1e6,
                       layoutRect.Height > 0 ? layoutRect.Height : 1e6);
    // Uses the same flags as DrawString, so wrapping and alignment match it, and the returned
    // position is that of the aligned text, not the corner of layoutRect.
    const QRectF r = fm.boundingRect(limit, QtAlignment(format), FromUtf8(text, length));
    *bounds = RectF(REAL(r.x()), REAL(r.y()), REAL(r.width()), REAL(r.height()));
    return Ok;
}

// ---- image attributes

Status ImageAttributes::SetColorKey(const Color& low, const Color& high, ColorAdjustType)
{
    // The bounds have no effect until DrawImage receives these attributes; it reads them only
    // while hasKey is set.
    hasKey = true;
    keyLow = low.GetValue();
    keyHigh = high.GetValue();
    return Ok;
}
Status ImageAttributes::ClearColorKey(ColorAdjustType)
{
    // Dropping the flag is enough; the old bounds stay stored but are not read.
    hasKey = false;
    return Ok;
}
Status ImageAttributes::SetWrapMode(WrapMode w, const Color&, BOOL)
{
    wrap = w;
    return Ok;
}

// ---- fonts

FontFamily::FontFamily(const char* name)
{
    // Without a name the object keeps its initial status and name.
    if (!name || !*name)
        return;
    // At most LF_FACESIZE - 1 bytes are copied, so the end of a longer name relies on the last
    // byte of name_ being zero already.
    std::strncpy(name_, name, LF_FACESIZE - 1);
    // Ok says only that a name was given. Whether such a face exists is not examined here;
    // MakeFont resolves the name later.
    status_ = Ok;
}

Status FontFamily::GetFamilyName(char* name, int size) const
{
    if (!name || size <= 0)
        return InvalidParameter;
    std::strncpy(name, name_, size_t(size - 1));
    // strncpy writes no terminator when the name fills the space. With size 5, "Arial" comes back
    // as "Aria".
    name[size - 1] = 0;
    return Ok;
}

Font::Font(const FontFamily* family, REAL emSize, INT style, Unit unit)
    : Font(family ? family->Name() : "", emSize, style, unit)
{
    // Runs after the delegated constructor, so a missing family takes precedence over a size
    // error. A null family was passed on as an empty name and is refused there as well.
    if (!family || !family->IsAvailable())
        status_ = FontFamilyNotFound;
}

Font::Font(const char* familyName, REAL emSize, INT style, Unit unit) : size_(emSize), style_(style), unit_(unit)
{
    if (!familyName || !*familyName) {
        status_ = FontFamilyNotFound;
        return;
    }
    std::strncpy(family_, familyName, LF_FACESIZE - 1);
    // Name, size and style are stored even when the size is refused; the status is what tells the
    // caller.
    if (emSize <= 0)
        status_ = InvalidParameter;
}

namespace {
LOGFONT LogFontOf(HFONT hfont, bool& ok)
{
    LOGFONT lf{};
    // GetObject returns the number of bytes it filled, so anything but a full LOGFONT means the
    // handle gave no usable font description.
    ok = GetObject(hfont, sizeof(lf), &lf) == int(sizeof(lf));
    return lf;
}
} // namespace

Font::Font(HDC hdc, HFONT hfont)
{
    bool ok = false;
    const LOGFONT lf = LogFontOf(hfont, ok);
    if (!ok) {
        status_ = InvalidParameter;
        return;
    }
    SetFromLogFont(hdc, &lf);
}

Font::Font(HDC hdc, const LOGFONT* lf)
{
    SetFromLogFont(hdc, lf);
}

void Font::SetFromLogFont(HDC, const LOGFONT* lf)
{
    if (!lf) {
        status_ = InvalidParameter;
        return;
    }
    std::memcpy(family_, lf->lfFaceName, LF_FACESIZE);
    // The face name is a fixed array that may be filled to its last byte, so a terminator is
    // forced.
    family_[LF_FACESIZE - 1] = 0;
    FontMetrics m;
    // Called for the metrics alone; the font it returns is not kept.
    MakeQFont(*lf, &m);
    // lfHeight may state a cell height or a character height, so the size comes from the realised
    // font instead. A cell of 16 pixels with 3 of internal leading gives a size of 13.
    size_ = REAL(m.height - m.internalLeading);
    unit_ = UnitPixel;
    // Weight is reduced to bold or not: 700 and above is bold, 600 counts as regular.
    style_ = (lf->lfWeight >= FW_BOLD ? FontStyleBold : 0) | (lf->lfItalic ? FontStyleItalic : 0) |
             (lf->lfUnderline ? FontStyleUnderline : 0) | (lf->lfStrikeOut ? FontStyleStrikeout : 0);
}

Font::~Font() = default;

REAL Font::PixelSize() const
{
    return REAL(UnitToPixels(unit_, size_));
}

REAL Font::GetHeight(REAL dpi) const
{
    const QFontMetricsF fm(MakeFont(family_, PixelSize(), style_));
    // The metrics are for 96 dpi and are scaled in proportion: a line spacing of 20 becomes 40 at
    // 192 dpi.
    return REAL(fm.lineSpacing() * dpi / 96.0);
}

Status Font::GetLogFont(const Graphics*, LOGFONT* lf) const
{
    if (!lf)
        return InvalidParameter;
    *lf = LOGFONT{};
    // A negative height asks for character height without internal leading, which is the measure
    // SetFromLogFont stores. A 12 point font gives -16.
    lf->lfHeight = -LONG(std::lround(PixelSize()));
    lf->lfWeight = (style_ & FontStyleBold) ? FW_BOLD : FW_NORMAL;
    lf->lfItalic = BYTE((style_ & FontStyleItalic) != 0);
    lf->lfUnderline = BYTE((style_ & FontStyleUnderline) != 0);
    lf->lfStrikeOut = BYTE((style_ & FontStyleStrikeout) != 0);
    lf->lfCharSet = DEFAULT_CHARSET;
    lf->lfQuality = ANTIALIASED_QUALITY;
    std::memcpy(lf->lfFaceName, family_, LF_FACESIZE);
    return Ok;
}

const StringFormat* StringFormat::GenericDefault()
{
    // One shared object, created on first use and owned by this function, so callers must not
    // delete it.
    static const StringFormat f;
    return &f;
}
const StringFormat* StringFormat::GenericTypographic()
{
    // Turns clipping off but leaves word wrap on, since the no-wrap flag is absent.
    static const StringFormat f(StringFormatFlagsNoClip);
    return &f;
}

// ---- paths

GraphicsPath::GraphicsPath(FillMode fillMode) : data_(std::make_unique<PathData>())
{
    data_->path.setFillRule(fillMode == FillModeWinding ? Qt::WindingFill : Qt::OddEvenFill);
}
GraphicsPath::~GraphicsPath() = default;

Status GraphicsPath::AddString(const char* text, INT length, const FontFamily* family, INT style, REAL emSize,
                               const PointF& origin, const StringFormat*)
{
    if (!text || !family)
        return InvalidParameter;
    const QFont f = MakeFont(family->Name(), emSize, style);
    const QFontMetricsF fm(f);
    // addText places text by its baseline, so the ascent is added to make origin.Y the top: 10
    // with an ascent of 12 puts the baseline at 22. emSize is taken as pixels, without unit
    // conversion.
    data_->path.addText(QPointF(origin.X, origin.Y + fm.ascent()), f, FromUtf8(text, length));
    return Ok;
}
Status GraphicsPath::AddString(const char* text, INT length, const FontFamily* family, INT style, REAL emSize,
                               const RectF& layoutRect, const StringFormat* format)
{
    if (!text || !family)
        return InvalidParameter;
    const QFont f = MakeFont(family->Name(), emSize, style);
    const QFontMetricsF fm(f);
    const QString s = FromUtf8(text, length);
    // The text is laid out as a single line, so one width serves for the alignment. Centring a
    // width of 60 in 100 shifts x by 20; a width of 140 shifts it by -20 and overhangs equally on
    // both sides.
    const double w = fm.horizontalAdvance(s);
    double x = layoutRect.X, y = layoutRect.Y;
    if (format && format->GetAlignment() == StringAlignmentCenter)
        x += (layoutRect.Width - w) / 2;
    else if (format && format->GetAlignment() == StringAlignmentFar)
        x += layoutRect.Width - w;
    if (format && format->GetLineAlignment() == StringAlignmentCenter)
        y += (layoutRect.Height - fm.height()) / 2;
    else if (format && format->GetLineAlignment() == StringAlignmentFar)
        y += layoutRect.Height - fm.height();
    data_->path.addText(QPointF(x, y + fm.ascent()), f, s);
    return Ok;
}
Status GraphicsPath::AddRectangle(const RectF& rect)
{
    data_->path.addRect(QRectF(rect.X, rect.Y, rect.Width, rect.Height));
    return Ok;
}
Status GraphicsPath::AddRectangle(const Rect& rect)
{
    data_->path.addRect(QRectF(rect.X, rect.Y, rect.Width, rect.Height));
    return Ok;
}
Status GraphicsPath::AddEllipse(const RectF& rect)
{
    data_->path.addEllipse(QRectF(rect.X, rect.Y, rect.Width, rect.Height));
    return Ok;
}
Status GraphicsPath::AddLine(REAL x1, REAL y1, REAL x2, REAL y2)
{
    // A line that starts where the last one ended continues the same figure, so the two are joined
    // when stroked and can be closed together. Any other start opens a new figure.
    if (data_->path.elementCount() == 0 || data_->path.currentPosition() != QPointF(x1, y1))
        data_->path.moveTo(x1, y1);
    data_->path.lineTo(x2, y2);
    return Ok;
}
Status GraphicsPath::StartFigure()
{
    // Moving to the present point ends the current figure without closing it, so a following line
    // from that same point belongs to a new one.
    data_->path.moveTo(data_->path.currentPosition());
    return Ok;
}
Status GraphicsPath::CloseFigure()
{
    // Adds the line back to the figure's start, so a stroke gets a join there instead of two loose
    // ends.
    data_->path.closeSubpath();
    return Ok;
}
Status GraphicsPath::Reset()
{
    // The fill rule lives inside the QPainterPath and would be lost with the old one, so it is
    // carried over.
    const Qt::FillRule rule = data_->path.fillRule();
    data_->path = QPainterPath();
    data_->path.setFillRule(rule);
    return Ok;
}
Status GraphicsPath::GetBounds(RectF* bounds) const
{
    if (!bounds)
        return InvalidParameter;
    // These are the bounds of the geometry alone: neither a pen's width nor the world transform of
    // a Graphics is included.
    const QRectF r = data_->path.boundingRect();
    *bounds = RectF(REAL(r.x()), REAL(r.y()), REAL(r.width()), REAL(r.height()));
    return Ok;
}
Status GraphicsPath::SetFillMode(FillMode mode)
{
    // The rule belongs to the whole path, so it also governs figures added earlier.
    data_->path.setFillRule(mode == FillModeWinding ? Qt::WindingFill : Qt::OddEvenFill);
    return Ok;
}

} // namespace Gdiplus
