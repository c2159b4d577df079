// The pictures of the transport buttons and the font list are drawn here; the program carries the
// PNG files this drawing made. With KOBU_WRITE_CONTROL_IMAGES set to a folder the test writes them
// there (resources/images/controls is where they live); otherwise it checks that every picture the
// program carries is the one drawn here.

#include "resources/ResourceIds.h"
#include "ui/Resources.h"
#include "ui/UiTest.h"
#include "ui/WinUser.h"

#include <QColor>
#include <QImage>
#include <QLinearGradient>
#include <QPainter>
#include <QPainterPath>

#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace {

// Draws button and font pictures with QPainter and compares them with the images the program
// carries. Small functions build each glyph as a path, AlphaPicture and Strip render it, and
// Pictures() ties every rendering to its file name, resource id and type. The first test either
// writes the files or compares them; the second checks properties of the drawings themselves.
// After a change to a drawing, the files have to be written again and built into the program, or
// the comparison fails.
constexpr int kCell = 22;
// The strip's face and shadow greys, which the buttons map to the desktop's colours.
const QColor kFace(212, 208, 200);
const QColor kShadow(128, 128, 128);

// Closing the path matters for outlined glyphs: without it the pen in AlphaPicture would skip the
// last side, such as the play triangle's left edge from (7, 18) back to (7, 4).
QPainterPath Polygon(std::initializer_list<QPointF> points)
{
    QPainterPath path;
    path.addPolygon(QPolygonF(points));
    path.closeSubpath();
    return path;
}

QPainterPath Rect(qreal x, qreal y, qreal w, qreal h)
{
    QPainterPath path;
    path.addRect(x, y, w, h);
    return path;
}

QPainterPath Mirrored(const QPainterPath& path)
{
    // Qt applies the later call first, so a point is flipped and then shifted: x becomes 22 - x.
    // The forward-frame bar at 14 to 17 lands at 5 to 8.
    QTransform t;
    t.translate(kCell, 0);
    t.scale(-1, 1);
    return t.map(path);
}

// The glyphs, in a 22 x 22 cell.
QPainterPath PlayGlyph() { return Polygon({{7, 4}, {17, 11}, {7, 18}}); }
// The + of two painter paths is their union, so overlapping parts merge into one shape.
QPainterPath PauseGlyph() { return Rect(6, 5, 4, 12) + Rect(12, 5, 4, 12); }
QPainterPath StopGlyph() { return Rect(6, 6, 10, 10); }
QPainterPath ForwardFrameGlyph() { return Polygon({{5, 5}, {13, 11}, {5, 17}}) + Rect(14, 5, 3, 12); }
QPainterPath BackwardFrameGlyph() { return Mirrored(ForwardFrameGlyph()); }
QPainterPath NextSceneGlyph()
{
    // The first triangle's tip touches the second's base at x = 9, and the bar starts one unit
    // after the second tip, at 16.
    return Polygon({{3, 6}, {9, 11}, {3, 16}}) + Polygon({{9, 6}, {15, 11}, {9, 16}}) + Rect(16, 6, 3, 10);
}
QPainterPath PreviousSceneGlyph() { return Mirrored(NextSceneGlyph()); }
// A bracket opening the marked range, with a pointer into it.
QPainterPath MarkInGlyph()
{
    // The arms overlap the stem and merge with it. The pointer starts at x = 11, three units right
    // of the stem, and stays a separate shape.
    return Rect(5, 4, 3, 14) + Rect(5, 4, 6, 3) + Rect(5, 15, 6, 3) + Polygon({{11, 8}, {16, 11}, {11, 14}});
}
QPainterPath MarkOutGlyph() { return Mirrored(MarkInGlyph()); }
QPainterPath SpeakerBody() { return Rect(3, 8, 4, 6) + Polygon({{7, 8}, {12, 4}, {12, 18}, {7, 14}}); }
QPainterPath SpeakerWaves()
{
    QPainterPath waves;
    for (qreal r : {3.5, 7.0}) {
        QPainterPath arc;
        // Angles run counter-clockwise from three o'clock, so -50 with a sweep of 100 opens to the
        // right, centred on (12, 11). Without arcMoveTo, arcTo would first draw a line from the
        // origin.
        arc.arcMoveTo(QRectF(12 - r, 11 - r, 2 * r, 2 * r), -50);
        arc.arcTo(QRectF(12 - r, 11 - r, 2 * r, 2 * r), -50, 100);
        // The glyphs are filled, so the open arc is turned into an outline with an area. The outer
        // wave reaches 12 + 7 + 0.8 = 19.8, inside the cell.
        QPainterPathStroker stroker;
        stroker.setWidth(1.6);
        stroker.setCapStyle(Qt::RoundCap);
        waves += stroker.createStroke(arc);
    }
    return waves;
}
QPainterPath SpeakerGlyph() { return SpeakerBody() + SpeakerWaves(); }
QPainterPath CrossGlyph()
{
    QPainterPath lines;
    // The strokes reach 1.1 beyond these points, so the cross starts at 12.9, clear of the speaker
    // body that ends at 12.
    lines.moveTo(14, 7.5);
    lines.lineTo(19.5, 13);
    lines.moveTo(19.5, 7.5);
    lines.lineTo(14, 13);
    QPainterPathStroker stroker;
    stroker.setWidth(2.2);
    stroker.setCapStyle(Qt::RoundCap);
    return stroker.createStroke(lines);
}

// A picture with alpha: the glyph in a deep blue with a light top, its edge a shade darker.
QImage AlphaPicture(const QPainterPath& glyph, const QPainterPath& red = QPainterPath())
{
    QImage image(kCell, kCell, QImage::Format_ARGB32);
    // A new QImage holds undefined pixels, so it must be cleared before drawing.
    image.fill(Qt::transparent);
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing);
    QLinearGradient fill(0, 3, 0, 19);
    fill.setColorAt(0, QColor(86, 132, 196));
    fill.setColorAt(1, QColor(26, 62, 124));
    // The edge is dark blue because the second test rejects opaque black in these pictures.
    p.setPen(QPen(QColor(18, 40, 84), 0.9));
    p.setBrush(fill);
    // simplified() removes inner edges, which the pen would otherwise trace across the glyph.
    p.drawPath(glyph.simplified());
    if (!red.isEmpty()) {
        p.setPen(Qt::NoPen);
        p.setBrush(QColor(206, 40, 36));
        p.drawPath(red);
    }
    return image;
}

// Four cells side by side: normal, pressed, hover, disabled; in the strip's greys, no alpha.
QImage Strip(const QPainterPath& glyph)
{
    QImage image(4 * kCell, kCell, QImage::Format_RGB32);
    image.fill(kFace);
    QPainter p(&image);
    // Smoothed edges would blend the greys into colours that the mapping to desktop colours does
    // not know, and the strips are compared with no tolerance.
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    auto draw = [&](int cell, QPointF offset, const QColor& color) {
        p.setBrush(color);
        p.drawPath(glyph.simplified().translated(cell * kCell + offset.x(), offset.y()));
    };
    // The second colour is drawn last and over the full length, so it owns the corners at the top
    // right and bottom left. The pen is switched off again because draw() must fill without an
    // outline.
    auto edge = [&](int cell, const QColor& topLeft, const QColor& bottomRight) {
        const int x = cell * kCell;
        p.setPen(topLeft);
        p.drawLine(x, 0, x + kCell - 2, 0);
        p.drawLine(x, 0, x, kCell - 2);
        p.setPen(bottomRight);
        p.drawLine(x, kCell - 1, x + kCell - 1, kCell - 1);
        p.drawLine(x + kCell - 1, 0, x + kCell - 1, kCell - 1);
        p.setPen(Qt::NoPen);
    };
    draw(0, {0, 0}, Qt::black);
    // Shadow at the top left and white at the bottom right look sunken, and the glyph moves one
    // pixel with the press; the hover cell swaps the colours to look raised.
    edge(1, kShadow, Qt::white);
    draw(1, {1, 1}, Qt::black);
    edge(2, Qt::white, kShadow);
    draw(2, {0, 0}, Qt::black);
    // The white copy must come first: the grey one covers it except for a one-pixel rim, which
    // gives the embossed look.
    draw(3, {1, 1}, Qt::white);
    draw(3, {0, 0}, kShadow);
    return image;
}

// The TrueType mark of the font list: a "T" on a small rounded badge, on the list's green mask.
QImage FontTypeGlyph(bool disabled)
{
    QImage image(15, 13, QImage::Format_RGB32);
    image.fill(QColor(0, 255, 0));
    QPainter p(&image);
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setPen(Qt::NoPen);
    p.setBrush(disabled ? QColor(160, 160, 160) : QColor(40, 92, 170));
    // Two overlapping rectangles make the badge: together they cover x 2 to 12 and y 1 to 12, less
    // one pixel at each corner.
    p.drawRect(2, 2, 11, 10);
    p.drawRect(3, 1, 9, 12);
    p.setBrush(disabled ? QColor(236, 236, 236) : Qt::white);
    p.drawRect(4, 3, 7, 2);
    p.drawRect(6, 5, 3, 6);
    return image;
}

struct Picture {
    const char* file;
    UINT id;
    // IMAGE_BITMAP or IMAGE_ICON, or -1 for a strip; FileOf and TypeOf translate the -1 into the
    // file suffix and the real type.
    int type;
    std::function<QImage()> draw;
};

std::vector<Picture> Pictures()
{
    struct Button {
        const char* name;
        UINT strip, icon, picture;
        QPainterPath (*glyph)();
    };
    const Button buttons[] = {
        {"play", IDB_PLAY_STRIP, IDI_PLAY, IDB_PLAY_PICTURE, PlayGlyph},
        {"pause", IDB_PAUSE_STRIP, IDI_PAUSE, IDB_PAUSE_PICTURE, PauseGlyph},
        {"stop", IDB_STOP_STRIP, IDI_STOP, IDB_STOP_PICTURE, StopGlyph},
        {"forward-frame", IDB_FWDFRAME_STRIP, IDI_FWDFRAME, IDB_FWDFRAME_PICTURE, ForwardFrameGlyph},
        {"backward-frame", IDB_BACKFRAME_STRIP, IDI_BACKFRAME, IDB_BACKFRAME_PICTURE, BackwardFrameGlyph},
        {"next-scene", IDB_NEXTSCENE_STRIP, IDI_NEXTSCENE, IDB_NEXTSCENE_PICTURE, NextSceneGlyph},
        {"previous-scene", IDB_PREVSCENE_STRIP, IDI_PREVSCENE, IDB_PREVSCENE_PICTURE, PreviousSceneGlyph},
        {"mark-in", IDB_MARKIN_STRIP, IDI_MARKIN, IDB_MARKIN_PICTURE, MarkInGlyph},
        {"mark-out", IDB_MARKOUT_STRIP, IDI_MARKOUT, IDB_MARKOUT_PICTURE, MarkOutGlyph},
        {"speaker", IDB_MUTE_STRIP, IDI_SPEAKER, IDB_SPEAKER_PICTURE, SpeakerGlyph},
    };
    std::vector<Picture> out;
    for (const Button& b : buttons) {
        // The lambda copies the function pointer instead of referring to b, because the buttons
        // array is gone when draw is called later.
        out.push_back({b.name, b.picture, IMAGE_BITMAP, [g = b.glyph] { return AlphaPicture(g()); }});
        out.push_back({b.name, b.icon, IMAGE_ICON, [g = b.glyph] { return AlphaPicture(g()); }});
        out.push_back({b.name, b.strip, -1, [g = b.glyph] { return Strip(g()); }});
    }
    out.push_back({"muted", IDB_MUTED_PICTURE, IMAGE_BITMAP, [] { return AlphaPicture(SpeakerBody(), CrossGlyph()); }});
    out.push_back({"muted", IDI_MUTED, IMAGE_ICON, [] { return AlphaPicture(SpeakerBody(), CrossGlyph()); }});
    out.push_back({"truetype-disabled", IDB_FONT_TRUETYPE_DISABLED, IMAGE_BITMAP, [] { return FontTypeGlyph(true); }});
    out.push_back({"truetype", IDB_FONT_TRUETYPE, IMAGE_BITMAP, [] { return FontTypeGlyph(false); }});
    return out;
}

// Strips are the "<name>-strip.png" bitmaps.
std::string FileOf(const Picture& p) { return std::string(p.file) + (p.type == -1 ? "-strip" : "") + ".png"; }
int TypeOf(const Picture& p) { return p.type == -1 ? IMAGE_BITMAP : p.type; }

// The largest difference of one colour channel or alpha, over the whole picture.
int Difference(const QImage& a, const QImage& b)
{
    // The loops use the size of the first picture, so the caller must make sure that both sizes
    // match.
    const QImage x = a.convertToFormat(QImage::Format_ARGB32), y = b.convertToFormat(QImage::Format_ARGB32);
    int worst = 0;
    for (int r = 0; r < x.height(); ++r)
        for (int c = 0; c < x.width(); ++c) {
            const QRgb p = x.pixel(c, r), q = y.pixel(c, r);
            // Colour has no meaning where both pixels are fully transparent, so it is not compared
            // there.
            if (qAlpha(p) == 0 && qAlpha(q) == 0)
                continue;
            worst = std::max({worst, std::abs(qRed(p) - qRed(q)), std::abs(qGreen(p) - qGreen(q)),
                              std::abs(qBlue(p) - qBlue(q)), std::abs(qAlpha(p) - qAlpha(q))});
        }
    return worst;
}

} // namespace

TEST(ControlImagesUi, CarriedPicturesAreTheDrawnOnes)
{
    KobuUiPump();
    if (const char* dir = std::getenv("KOBU_WRITE_CONTROL_IMAGES")) {
        // The folder must already exist, as save does not create it. PNG is lossless, so the
        // quality of 0 affects just the file size.
        for (const Picture& p : Pictures())
            ASSERT_TRUE(p.draw().save(QString::fromStdString(std::string(dir) + "/" + FileOf(p)), "PNG", 0));
        // Reports a writing run as skipped, so it cannot pass for a successful comparison.
        GTEST_SKIP() << "pictures written to " << dir;
    }
    for (const Picture& p : Pictures()) {
        SCOPED_TRACE(FileOf(p));
        const KobuImageResource* res = KobuFindImage(MAKEINTRESOURCE(p.id), TypeOf(p));
        ASSERT_NE(res, nullptr);
        EXPECT_EQ(std::string(res->path), ":/kobu/controls/" + FileOf(p));
        const QImage carried(QString::fromUtf8(res->path));
        const QImage drawn = p.draw();
        // A picture that fails to load has size 0 x 0 and stops here, before Difference reads
        // pixels.
        ASSERT_EQ(carried.size(), drawn.size());
        // Antialiased edges may differ a little between Qt versions; the strips are exact.
        EXPECT_LE(Difference(carried, drawn), p.type == -1 ? 0 : 24);
    }
}

TEST(ControlImagesUi, StripsKeepTheirGreysAndPicturesTheirAlpha)
{
    KobuUiPump();
    for (const Picture& p : Pictures()) {
        SCOPED_TRACE(FileOf(p));
        const QImage image = p.draw().convertToFormat(QImage::Format_ARGB32);
        if (p.type == -1) {
            EXPECT_EQ(image.size(), QSize(4 * kCell, kCell));
            EXPECT_EQ(image.pixel(1, 1), kFace.rgb());            // the face colour the buttons map
            // This is the pixel (22, 20), the last one of the pressed cell's left edge; row 21
            // already belongs to the white bottom edge.
            EXPECT_EQ(image.pixel(kCell, kCell - 2), kShadow.rgb());   // the pressed cell's edge
        } else if (p.id == IDB_FONT_TRUETYPE || p.id == IDB_FONT_TRUETYPE_DISABLED) {
            EXPECT_EQ(image.width(), 15);
            // The corner lies outside the badge and must keep the pure mask green.
            EXPECT_EQ(image.pixel(0, 0), qRgb(0, 255, 0));
        } else {
            EXPECT_EQ(image.size(), QSize(kCell, kCell));
            EXPECT_EQ(qAlpha(image.pixel(0, 0)), 0);
            int opaque = 0;
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    opaque += qAlpha(image.pixel(x, y)) == 255;
            EXPECT_GT(opaque, 40) << "the glyph is solid";
            // No opaque black: loading with LR_LOADTRANSPARENT would take it for the corner's colour.
            for (int y = 0; y < image.height(); ++y)
                for (int x = 0; x < image.width(); ++x)
                    EXPECT_FALSE(qAlpha(image.pixel(x, y)) == 255 && (image.pixel(x, y) & 0xFFFFFF) == 0);
        }
    }
}
