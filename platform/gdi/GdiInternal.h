#pragma once
// The objects behind the drawing handles. Private to the drawing layer (and its GDI+ and CImage
// parts); the rest of the tree sees only handles.

#include "gdi/WinGdi.h"

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPainterPath>
#include <QRegion>
#include <QTransform>

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

namespace kobu::gdi {

struct Dc;

struct Object {
    explicit Object(DWORD t) : type(t) {}
    virtual ~Object() = default;
    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;

    DWORD type;
    bool stock = false;
    int selections = 0;         // DCs that hold it selected
    bool deletePending = false; // deleted while selected: freed when the last DC lets go
};

// Pixel memory of a bitmap, in the platform's layout: rows padded to 4 bytes, bottom-up or
// top-down, blue-green-red byte order.
struct Bitmap : Object {
    Bitmap() : Object(OBJ_BITMAP) {}
    ~Bitmap() override;

    int width = 0;
    int height = 0;        // rows, always positive
    int bitCount = 0;      // 1, 4, 8, 16, 24 or 32
    int stride = 0;        // bytes between memory rows, positive
    bool bottomUp = false; // memory row 0 is the picture's bottom row
    bool dibSection = false;
    bool rgb565 = false;   // 16-bit with 5-6-5 masks
    uchar* bits = nullptr; // lowest address
    bool ownsBits = false;
    std::vector<RGBQUAD> colors; // colour table for bit counts up to 8
    // How 32-bit memory is read as colour: premultiplied (the DIB default), straight or opaque.
    QImage::Format format32 = QImage::Format_ARGB32_Premultiplied;
    Dc* selectedInto = nullptr;

    // Allocates zeroed memory of the given layout; false when the size is unreasonable.
    bool Allocate(int w, int h, int bpp, bool bottomUpRows);
    // Wraps caller memory (not owned).
    void Wrap(uchar* memory, int w, int h, int bpp, int strideBytes, bool bottomUpRows);

    uchar* Row(int pictureY) const { return bits + static_cast<ptrdiff_t>(bottomUp ? height - 1 - pictureY : pictureY) * stride; }
    QImage::Format QtFormat() const;
    bool Paintable() const { return bitCount == 16 || bitCount == 24 || bitCount == 32; }
    // The memory as a QImage in memory row order (no copy), or a null image for 4-bit memory.
    QImage MemoryImage() const;
    // A top-down copy of a part of the picture as premultiplied ARGB.
    QImage PictureCopy(const QRect& r) const;
    std::vector<QRgb> ColorTable() const; // ARGB of the colour table, opaque
};

struct Brush : Object {
    Brush() : Object(OBJ_BRUSH) {}
    LOGBRUSH lb{};
    QImage pattern;        // BS_PATTERN
    bool dcBrush = false;  // DC_BRUSH: the DC's brush colour
};

struct Pen : Object {
    Pen() : Object(OBJ_PEN) {}
    LOGPEN lp{};
    bool dcPen = false;
};

// Font metrics in pixels, as TEXTMETRIC reports them.
struct FontMetrics {
    int ascent = 0;
    int descent = 0;
    int height = 0;
    int internalLeading = 0;
    int externalLeading = 0;
    int aveCharWidth = 0;
    int maxCharWidth = 0;
    bool fixedPitch = false;
};

uint64_t NextSerial();

struct Font : Object {
    Font() : Object(OBJ_FONT), serial(NextSerial()) {}
    uint64_t serial; // tells fonts apart for the text caches, whatever their address
    LOGFONT lf{};
    QFont qfont;
    FontMetrics metrics;
    double angle = 0; // degrees, counter-clockwise
};

struct Region : Object {
    Region() : Object(OBJ_REGION) {}
    QRegion rgn;
};

struct Palette : Object {
    Palette() : Object(OBJ_PAL) {}
};

struct DcState {
    Bitmap* bitmap = nullptr;
    Font* font = nullptr;
    Brush* brush = nullptr;
    Pen* pen = nullptr;
    COLORREF textColor = 0x000000;
    COLORREF bkColor = 0xFFFFFF;
    int bkMode = OPAQUE;
    UINT textAlign = 0;
    DWORD layout = 0;
    int mapMode = MM_TEXT;
    int stretchMode = BLACKONWHITE;
    int rop2 = R2_COPYPEN;
    int polyFillMode = ALTERNATE;
    int graphicsMode = GM_COMPATIBLE;
    COLORREF dcBrushColor = 0xFFFFFF;
    COLORREF dcPenColor = 0x000000;
    POINT viewportOrg{0, 0};
    POINT windowOrg{0, 0};
    POINT brushOrg{0, 0};
    POINT current{0, 0};
    std::optional<QRegion> clip; // device coordinates
};

struct Dc : Object {
    explicit Dc(bool memory) : Object(memory ? OBJ_MEMDC : OBJ_DC) {}
    DcState s;
    std::vector<DcState> saved;
    bool screen = false;       // the screen stand-in: measures, draws nowhere
    HWND window = nullptr;     // the window of a GetDC answer
    bool inPath = false;
    bool pathReady = false;
    QPainterPath path;         // device coordinates

    int DeviceWidth() const { return s.bitmap ? s.bitmap->width : 0; }
    int DeviceHeight() const { return s.bitmap ? s.bitmap->height : 0; }
    bool Rtl() const { return (s.layout & LAYOUT_RTL) != 0; }
    // Logical to device coordinates (origins, then the mirror of a right-to-left layout).
    QTransform LogicalToDevice() const;
    QPointF ToDevice(double x, double y) const { return LogicalToDevice().map(QPointF(x, y)); }
    QRect ToDevice(const RECT& r) const; // normalised
};

// Handle registry: every live object is known, so a stale or foreign handle is refused.
HGDIOBJ Register(Object* o);
void Unregister(Object* o);
Object* Lookup(const void* h);
template <class T>
T* As(const void* h, DWORD type)
{
    Object* o = Lookup(h);
    return o && o->type == type ? static_cast<T*>(o) : nullptr;
}
Dc* AsDc(HDC hdc);
Bitmap* AsBitmap(HGDIOBJ h);
Font* AsFont(HGDIOBJ h);
Brush* AsBrush(HGDIOBJ h);
Pen* AsPen(HGDIOBJ h);
Region* AsRegion(HGDIOBJ h);
void Release(Object* o); // drops one selection; frees a pending deletion

Bitmap* StockBitmap();
Font* StockFont(int which);
Brush* StockBrush(int which);
Pen* StockPen(int which);

inline QColor ToQColor(COLORREF c)
{
    return QColor(GetRValue(c), GetGValue(c), GetBValue(c));
}
inline COLORREF ToColorRef(QRgb c)
{
    return RGB(qRed(c), qGreen(c), qBlue(c));
}

// A QPainter on the DC's bitmap. Bottom-up memory is drawn through a vertical flip, so glyphs and
// shapes land the right way up in the picture. Memory QPainter cannot draw into (palette and 4-bit
// bitmaps) is drawn through a copy that is written back, with colours matched to the palette.
class PaintTarget {
public:
    explicit PaintTarget(Dc& dc);
    // On a bitmap of its own (GDI+ images), with an optional clip in picture coordinates.
    PaintTarget(Bitmap& bitmap, const QRegion* clip);
    ~PaintTarget();
    PaintTarget(const PaintTarget&) = delete;
    PaintTarget& operator=(const PaintTarget&) = delete;

    bool Ok() const { return ok_; }
    QPainter& P() { return painter_; }
    // Device coordinates (flip only) or logical coordinates (origins, mirror and flip).
    void UseDeviceSpace();
    void UseLogicalSpace();
    const QTransform& Flip() const { return flip_; }

private:
    void Begin(Bitmap* b, const QRegion* clip);

    Dc* dc_ = nullptr;
    Bitmap* bitmap_ = nullptr;
    QImage image_;
    QImage copy_;
    QPainter painter_;
    QTransform flip_;
    bool ok_ = false;
    bool viaCopy_ = false;
};

QColor BrushColor(const Dc& dc, const Brush* b);
QColor PenColor(const Dc& dc, const Pen* p);
bool NullBrush(const Brush* b);
bool NullPen(const Pen* p);

// Text pieces shared by GDI and GDI+.
QString FromUtf8(LPCSTR text, int count);
QFont MakeQFont(const LOGFONT& lf, FontMetrics* metrics);
QString ResolveFace(const QString& face);

// Reads and writes picture rows as ARGB (for 32-bit memory the raw fourth byte is the alpha).
void ReadRow(const Bitmap& b, int y, int x, int n, QRgb* out);
void WriteRow(Bitmap& b, int y, int x, int n, const QRgb* in);
int NearestIndex(const std::vector<QRgb>& table, QRgb c);

// Bitmaps made by other parts of the layer (GDI+, CImage) over their own memory.
HBITMAP RegisterBitmap(std::unique_ptr<Bitmap> b);

} // namespace kobu::gdi
