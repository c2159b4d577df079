// Handles, bitmaps' memory, stock objects, selection and deletion.

#include "gdi/GdiInternal.h"

#include <atomic>
#include <cstdlib>
#include <mutex>
#include <unordered_set>

namespace kobu::gdi {

namespace {

// Guards the handle set alone. The objects behind the handles have no lock here.
std::mutex& RegistryLock()
{
    static std::mutex m;
    return m;
}
// Built on first use, so a handle can be registered even while other static objects are still
// being constructed.
std::unordered_set<const void*>& Registry()
{
    static std::unordered_set<const void*> r;
    return r;
}

// Upper limit for the pixel memory of one bitmap, 2 GiB. Allocate refuses anything above it.
constexpr int64_t kMaxBitmapBytes = int64_t(1) << 31;

} // namespace

// The handle is simply the object's address, stored as an Object pointer. Lookup casts it back to
// the same type, which is why objects must enter the set through this base pointer.
HGDIOBJ Register(Object* o)
{
    std::lock_guard lock(RegistryLock());
    Registry().insert(o);
    return o;
}

void Unregister(Object* o)
{
    std::lock_guard lock(RegistryLock());
    Registry().erase(o);
}

// Compares the address with the set and never reads through it, so a stale or foreign value can be
// tested without touching its memory. Null and unknown handles both give null.
Object* Lookup(const void* h)
{
    if (!h)
        return nullptr;
    std::lock_guard lock(RegistryLock());
    return Registry().count(h) ? static_cast<Object*>(const_cast<void*>(h)) : nullptr;
}

// Device contexts carry one of two type values, so the single-type As template cannot serve here.
Dc* AsDc(HDC hdc)
{
    Object* o = Lookup(hdc);
    return o && (o->type == OBJ_DC || o->type == OBJ_MEMDC) ? static_cast<Dc*>(o) : nullptr;
}
Bitmap* AsBitmap(HGDIOBJ h) { return As<Bitmap>(h, OBJ_BITMAP); }
Font* AsFont(HGDIOBJ h) { return As<Font>(h, OBJ_FONT); }
Brush* AsBrush(HGDIOBJ h) { return As<Brush>(h, OBJ_BRUSH); }
Pen* AsPen(HGDIOBJ h) { return As<Pen>(h, OBJ_PEN); }
Region* AsRegion(HGDIOBJ h) { return As<Region>(h, OBJ_REGION); }

// Counterpart of DeleteObject for an object that was still selected: the handle left the registry
// back then, and the last release frees the memory. Stock objects are neither counted nor freed.
// After this call the pointer may be dangling.
void Release(Object* o)
{
    if (!o || o->stock)
        return;
    if (o->selections > 0)
        --o->selections;
    if (o->selections == 0 && o->deletePending)
        delete o;
}

uint64_t NextSerial()
{
    // Counting starts at 1, and the atomic increment gives two threads different numbers.
    static std::atomic<uint64_t> next{1};
    return next++;
}

// Ownership passes from the smart pointer to the handle. From here on DeleteObject ends the
// bitmap's life.
HBITMAP RegisterBitmap(std::unique_ptr<Bitmap> b)
{
    return Register(b.release());
}

// ---- bitmaps

Bitmap::~Bitmap()
{
    // Memory taken over by Wrap belongs to the caller and is left alone. Owned memory comes from
    // calloc, hence free and not delete.
    if (ownsBits)
        std::free(bits);
}

// Sets geometry and memory only. The colour table, the 5-6-5 flag, the DIB section flag and the
// 32-bit format stay as they were and are the caller's to set.
bool Bitmap::Allocate(int w, int h, int bpp, bool bottomUpRows)
{
    if (w <= 0 || h <= 0)
        return false;
    if (bpp != 1 && bpp != 4 && bpp != 8 && bpp != 16 && bpp != 24 && bpp != 32)
        return false;
    // Rounds the row up to whole 32-bit units. For 5 pixels at 24 bits: 120 bits, (120 + 31) / 32
    // = 4 units, 16 bytes, of which 15 hold pixels. The 64-bit type keeps width times depth from
    // overflowing an int.
    const int64_t rowBytes = ((int64_t(w) * bpp + 31) / 32) * 4;
    if (rowBytes * h > kMaxBitmapBytes)
        return false;
    auto* mem = static_cast<uchar*>(std::calloc(static_cast<size_t>(rowBytes * h), 1));
    if (!mem)
        return false;
    // The old memory goes only once the new block is in hand, so a failed call leaves the bitmap
    // as it was.
    if (ownsBits)
        std::free(bits);
    bits = mem;
    ownsBits = true;
    width = w;
    height = h;
    bitCount = bpp;
    stride = static_cast<int>(rowBytes);
    bottomUp = bottomUpRows;
    return true;
}

// The bitmap may already own memory, which is freed first. The new memory must outlive the bitmap
// or the next Wrap or Allocate, since only its address is kept.
void Bitmap::Wrap(uchar* memory, int w, int h, int bpp, int strideBytes, bool bottomUpRows)
{
    if (ownsBits)
        std::free(bits);
    bits = memory;
    ownsBits = false;
    width = w;
    height = h;
    bitCount = bpp;
    stride = strideBytes;
    bottomUp = bottomUpRows;
}

// 4-bit memory has no matching QImage format and yields Invalid, which MemoryImage turns into a
// null image.
QImage::Format Bitmap::QtFormat() const
{
    switch (bitCount) {
    case 32: return format32;
    case 24: return QImage::Format_BGR888;
    case 16: return rgb565 ? QImage::Format_RGB16 : QImage::Format_RGB555;
    case 8: return QImage::Format_Indexed8;
    case 1: return QImage::Format_Mono;
    default: return QImage::Format_Invalid;
    }
}

std::vector<QRgb> Bitmap::ColorTable() const
{
    std::vector<QRgb> t;
    t.reserve(colors.size());
    for (const RGBQUAD& q : colors)
        t.push_back(qRgb(q.rgbRed, q.rgbGreen, q.rgbBlue));
    return t;
}

// The image points straight into the bitmap's memory, so it must not be used after that memory is
// freed or replaced. Rows come in memory order: for a bottom-up bitmap the image looks upside
// down.
QImage Bitmap::MemoryImage() const
{
    const QImage::Format f = QtFormat();
    if (f == QImage::Format_Invalid || !bits)
        return {};
    QImage img(bits, width, height, stride, f);
    if (bitCount <= 8) {
        std::vector<QRgb> t = ColorTable();
        // Fills a short table up with black, to 2 entries for 1-bit and 256 for 8-bit memory, so
        // that every index a pixel can hold has a colour.
        t.resize(size_t(1) << bitCount, qRgb(0, 0, 0));
        img.setColorTable(QList<QRgb>(t.begin(), t.end()));
    }
    return img;
}

// Goes through ReadRow, which takes picture rows, so the result is top-down for either memory
// order and works for 4-bit bitmaps too. The rectangle must lie inside the bitmap, as nothing is
// clipped.
QImage Bitmap::PictureCopy(const QRect& r) const
{
    QImage out(r.width(), r.height(), QImage::Format_ARGB32);
    for (int y = 0; y < r.height(); ++y)
        ReadRow(*this, r.y() + y, r.x(), r.width(), reinterpret_cast<QRgb*>(out.scanLine(y)));
    return out;
}

// ---- row access

namespace {

// Repeats the top bits of each channel in the low ones, so that the full range is reached: 31
// becomes 248 | 7 = 255, 16 becomes 128 | 4 = 132, and 0 stays 0.
inline QRgb Expand555(uint16_t v)
{
    const int r = (v >> 10) & 31, g = (v >> 5) & 31, b = v & 31;
    return qRgb((r << 3) | (r >> 2), (g << 3) | (g >> 2), (b << 3) | (b >> 2));
}
// Green has six bits here, so it shifts by 2 and refills from its top two bits: 63 becomes 252 | 3
// = 255, 32 becomes 128 | 2 = 130.
inline QRgb Expand565(uint16_t v)
{
    const int r = (v >> 11) & 31, g = (v >> 5) & 63, b = v & 31;
    return qRgb((r << 3) | (r >> 2), (g << 2) | (g >> 4), (b << 3) | (b >> 2));
}

} // namespace

// Smallest squared distance over red, green and blue; alpha is ignored. On a tie the lower index
// wins, and an empty table gives 0. The largest distance, 3 * 255 * 255 = 195075, fits an int
// easily.
int NearestIndex(const std::vector<QRgb>& table, QRgb c)
{
    int best = 0;
    int bestD = INT32_MAX;
    for (size_t i = 0; i < table.size(); ++i) {
        const int dr = qRed(table[i]) - qRed(c), dg = qGreen(table[i]) - qGreen(c), db = qBlue(table[i]) - qBlue(c);
        const int d = dr * dr + dg * dg + db * db;
        if (d < bestD) {
            bestD = d;
            best = static_cast<int>(i);
            if (d == 0)
                break;
        }
    }
    return best;
}

// Row handles bottom-up memory, so y counts from the top of the picture. The caller must keep y
// and the span from x to x + n inside the bitmap.
void ReadRow(const Bitmap& b, int y, int x, int n, QRgb* out)
{
    const uchar* row = b.Row(y);
    switch (b.bitCount) {
    case 32:
        // Copied raw: no alpha is added and nothing is converted between straight and
        // premultiplied, whatever format32 says.
        std::memcpy(out, row + size_t(x) * 4, size_t(n) * 4);
        return;
    case 24:
        for (int i = 0; i < n; ++i) {
            const uchar* p = row + size_t(x + i) * 3;
            out[i] = qRgb(p[2], p[1], p[0]);
        }
        return;
    case 16:
        for (int i = 0; i < n; ++i) {
            uint16_t v;
            std::memcpy(&v, row + size_t(x + i) * 2, 2);
            out[i] = b.rgb565 ? Expand565(v) : Expand555(v);
        }
        return;
    default:
        break;
    }
    // Palette bitmaps from here on. The table is built anew for each row, so reading many narrow
    // rows costs more than a few wide ones.
    const std::vector<QRgb> table = b.ColorTable();
    for (int i = 0; i < n; ++i) {
        const int px = x + i;
        int index = 0;
        // The leftmost pixel sits in the highest bits of its byte. At 4 bits, even pixels take the
        // high half. At 1 bit, pixel 10 is in byte 1, shifted right by 7 - 2 = 5.
        if (b.bitCount == 8)
            index = row[px];
        else if (b.bitCount == 4)
            index = (px & 1) ? (row[px >> 1] & 0x0F) : (row[px >> 1] >> 4);
        else if (b.bitCount == 1)
            index = (row[px >> 3] >> (7 - (px & 7))) & 1;
        // An index beyond the colour table reads as black, matching the padding in MemoryImage.
        out[i] = size_t(index) < table.size() ? table[size_t(index)] : qRgb(0, 0, 0);
    }
}

// The reverse of ReadRow, with the same demands on y, x and n. Alpha survives only in 32-bit
// memory; lower depths keep as much colour as they can hold.
void WriteRow(Bitmap& b, int y, int x, int n, const QRgb* in)
{
    uchar* row = b.Row(y);
    switch (b.bitCount) {
    case 32:
        std::memcpy(row + size_t(x) * 4, in, size_t(n) * 4);
        return;
    case 24:
        for (int i = 0; i < n; ++i) {
            uchar* p = row + size_t(x + i) * 3;
            p[0] = uchar(qBlue(in[i]));
            p[1] = uchar(qGreen(in[i]));
            p[2] = uchar(qRed(in[i]));
        }
        return;
    case 16:
        for (int i = 0; i < n; ++i) {
            const QRgb c = in[i];
            // Drops the low bits without rounding or dithering. With 5-6-5 masks, red 255, green
            // 128, blue 0 gives 31, 32 and 0, stored as 0xFC00.
            const uint16_t v = b.rgb565
                ? uint16_t(((qRed(c) >> 3) << 11) | ((qGreen(c) >> 2) << 5) | (qBlue(c) >> 3))
                : uint16_t(((qRed(c) >> 3) << 10) | ((qGreen(c) >> 3) << 5) | (qBlue(c) >> 3));
            std::memcpy(row + size_t(x + i) * 2, &v, 2);
        }
        return;
    default:
        break;
    }
    const std::vector<QRgb> table = b.ColorTable();
    // Remembers the last match, so a run of one colour searches the table once. An index of -1
    // means nothing has been matched yet.
    QRgb lastColor = 0;
    int lastIndex = -1;
    for (int i = 0; i < n; ++i) {
        const QRgb c = in[i] | 0xFF000000u;
        if (lastIndex < 0 || c != lastColor) {
            lastIndex = table.empty() ? 0 : NearestIndex(table, c);
            lastColor = c;
        }
        const int px = x + i;
        if (b.bitCount == 8) {
            row[px] = uchar(lastIndex);
        } else if (b.bitCount == 4) {
            uchar& byte = row[px >> 1];
            // Two pixels share the byte, so the neighbour's half is kept.
            byte = (px & 1) ? uchar((byte & 0xF0) | (lastIndex & 0x0F)) : uchar((byte & 0x0F) | ((lastIndex & 0x0F) << 4));
        } else if (b.bitCount == 1) {
            uchar& byte = row[px >> 3];
            // Pixel 10 gives 0x80 >> 2 = 0x20 in byte 1. The other seven pixels in the byte keep
            // their bits.
            const uchar mask = uchar(0x80 >> (px & 7));
            byte = lastIndex ? uchar(byte | mask) : uchar(byte & ~mask);
        }
    }
}

// ---- stock objects

namespace {

// The flag makes DeleteObject report success without doing anything and makes Release skip the
// object, so stock objects live until the process ends.
template <class T>
T* MakeStock(T* o)
{
    o->stock = true;
    Register(o);
    return o;
}

Brush* NewStockBrush(COLORREF c, UINT style = BS_SOLID)
{
    auto* b = new Brush;
    b->lb.lbStyle = style;
    b->lb.lbColor = c;
    return MakeStock(b);
}

Pen* NewStockPen(COLORREF c, UINT style = PS_SOLID)
{
    auto* p = new Pen;
    p->lp.lopnStyle = style;
    p->lp.lopnWidth = {1, 0};
    p->lp.lopnColor = c;
    return MakeStock(p);
}

Font* NewStockFont(LONG height, LONG weight, BYTE pitchAndFamily, const char* face)
{
    auto* f = new Font;
    f->lf.lfHeight = height;
    f->lf.lfWeight = weight;
    f->lf.lfCharSet = DEFAULT_CHARSET;
    f->lf.lfPitchAndFamily = pitchAndFamily;
    f->lf.lfQuality = DEFAULT_QUALITY;
    // Copies at most one character less than the field holds. The field starts zeroed, so a long
    // name still ends in a null.
    std::strncpy(f->lf.lfFaceName, face, LF_FACESIZE - 1);
    f->qfont = MakeQFont(f->lf, &f->metrics);
    return MakeStock(f);
}

struct Stock {
    Bitmap* bitmap;
    Brush* brushes[6];
    Brush* dcBrush;
    Pen* pens[3];
    Pen* dcPen;
    Font* fonts[8] = {};
    Palette* palette;
};

// Built once, on first call, and never freed. Fonts are not made here but in StockFont, on their
// own first request.
Stock& Stocks()
{
    static Stock* s = [] {
        auto* st = new Stock;
        auto* bm = new Bitmap;
        bm->Allocate(1, 1, 1, true);
        // Index 0 is black and index 1 white. The memory starts zeroed, so the single pixel is
        // black.
        bm->colors = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
        st->bitmap = MakeStock(bm);
        st->brushes[WHITE_BRUSH] = NewStockBrush(RGB(255, 255, 255));
        st->brushes[LTGRAY_BRUSH] = NewStockBrush(RGB(192, 192, 192));
        st->brushes[GRAY_BRUSH] = NewStockBrush(RGB(128, 128, 128));
        st->brushes[DKGRAY_BRUSH] = NewStockBrush(RGB(64, 64, 64));
        st->brushes[BLACK_BRUSH] = NewStockBrush(RGB(0, 0, 0));
        st->brushes[NULL_BRUSH] = NewStockBrush(0, BS_NULL);
        // The white stored here is not what gets drawn: with the flag set, BrushColor takes the
        // colour from the DC. The DC pen works the same way through PenColor.
        st->dcBrush = NewStockBrush(RGB(255, 255, 255));
        st->dcBrush->dcBrush = true;
        // The order must follow WHITE_PEN, BLACK_PEN and NULL_PEN, because StockPen indexes by the
        // distance from WHITE_PEN.
        st->pens[0] = NewStockPen(RGB(255, 255, 255));
        st->pens[1] = NewStockPen(RGB(0, 0, 0));
        st->pens[2] = NewStockPen(0, PS_NULL);
        st->dcPen = NewStockPen(RGB(0, 0, 0));
        st->dcPen->dcPen = true;
        st->palette = MakeStock(new Palette);
        return st;
    }();
    return *s;
}

} // namespace

Bitmap* StockBitmap() { return Stocks().bitmap; }

Brush* StockBrush(int which)
{
    if (which == DC_BRUSH)
        return Stocks().dcBrush;
    return which >= 0 && which <= NULL_BRUSH ? Stocks().brushes[which] : nullptr;
}

Pen* StockPen(int which)
{
    if (which == DC_PEN)
        return Stocks().dcPen;
    return which >= WHITE_PEN && which <= NULL_PEN ? Stocks().pens[which - WHITE_PEN] : nullptr;
}

// Slots are the distance from OEM_FIXED_FONT. Slot 5 stays empty because DEFAULT_PALETTE sits in
// the middle of the font numbers, and the range check rejects it.
Font* StockFont(int which)
{
    static std::once_flag once;
    static Font* fonts[8];
    std::call_once(once, [] {
        fonts[0] = NewStockFont(-13, FW_NORMAL, FIXED_PITCH | FF_MODERN, "Courier New"); // OEM_FIXED_FONT
        fonts[1] = NewStockFont(-13, FW_NORMAL, FIXED_PITCH | FF_MODERN, "Courier New"); // ANSI_FIXED_FONT
        fonts[2] = NewStockFont(-11, FW_NORMAL, VARIABLE_PITCH | FF_SWISS, "MS Sans Serif");
        // Positive heights ask for the whole cell, negative ones for the character height without
        // internal leading.
        fonts[3] = NewStockFont(16, FW_BOLD, VARIABLE_PITCH | FF_SWISS, "System");
        fonts[4] = NewStockFont(16, FW_BOLD, VARIABLE_PITCH | FF_SWISS, "System");
        fonts[6] = NewStockFont(16, FW_NORMAL, FIXED_PITCH | FF_MODERN, "Courier New");
        fonts[7] = NewStockFont(-11, FW_NORMAL, VARIABLE_PITCH | FF_SWISS, "MS Shell Dlg");
    });
    if (which < OEM_FIXED_FONT || which > DEFAULT_GUI_FONT || which == DEFAULT_PALETTE)
        return nullptr;
    return fonts[which - OEM_FIXED_FONT];
}

QColor BrushColor(const Dc& dc, const Brush* b)
{
    if (!b)
        return QColor(255, 255, 255);
    return ToQColor(b->dcBrush ? dc.s.dcBrushColor : b->lb.lbColor);
}

QColor PenColor(const Dc& dc, const Pen* p)
{
    if (!p)
        return QColor(0, 0, 0);
    return ToQColor(p->dcPen ? dc.s.dcPenColor : p->lp.lopnColor);
}

bool NullBrush(const Brush* b) { return !b || b->lb.lbStyle == BS_NULL; }
// The style field may also carry cap, join and type bits, so it is masked before the comparison.
bool NullPen(const Pen* p) { return !p || (p->lp.lopnStyle & PS_STYLE_MASK) == PS_NULL; }

} // namespace kobu::gdi

using namespace kobu::gdi;

// The number ranges of brushes, pens and fonts do not overlap, so each helper answers null for
// numbers that are not its own and the order of the tries does not matter.
HGDIOBJ GetStockObject(int i)
{
    if (i == DEFAULT_PALETTE)
        return Stocks().palette;
    if (Brush* b = StockBrush(i))
        return b;
    if (Pen* p = StockPen(i))
        return p;
    if (Font* f = StockFont(i))
        return f;
    return nullptr;
}

DWORD GetObjectType(HGDIOBJ h)
{
    Object* o = Lookup(h);
    return o ? o->type : 0;
}

// DCs are refused.
BOOL DeleteObject(HGDIOBJ h)
{
    Object* o = Lookup(h);
    if (!o || o->type == OBJ_DC || o->type == OBJ_MEMDC)
        return FALSE;
    if (o->stock)
        return TRUE;
    // The handle goes dead at once, even if a DC still has the object selected. The memory then
    // stays until Release drops the last selection.
    Unregister(o);
    if (o->selections > 0)
        o->deletePending = true;
    else
        delete o;
    return TRUE;
}

int GetObject(HGDIOBJ h, int c, LPVOID pv)
{
    Object* o = Lookup(h);
    if (!o)
        return 0;
    // Without a buffer the answer is the size needed. Otherwise it copies at most c bytes and
    // returns how many were written, so a small buffer receives a truncated structure.
    auto copyOut = [&](const void* data, int size) {
        if (!pv)
            return size;
        const int n = c < size ? c : size;
        if (n <= 0)
            return 0;
        std::memcpy(pv, data, size_t(n));
        return n;
    };
    switch (o->type) {
    case OBJ_BITMAP: {
        auto* b = static_cast<Bitmap*>(o);
        DIBSECTION ds{};
        ds.dsBm.bmType = 0;
        ds.dsBm.bmWidth = b->width;
        ds.dsBm.bmHeight = b->height;
        // Ordinary bitmaps report rows padded to 2 bytes, though memory rows are padded to 4. A
        // 1-pixel mono bitmap reports (1 + 15) / 16 * 2 = 2 while its stride is 4. DIB sections
        // expose their bits, so they must report the real stride.
        ds.dsBm.bmWidthBytes = b->dibSection ? b->stride : ((b->width * b->bitCount + 15) / 16) * 2;
        ds.dsBm.bmPlanes = 1;
        ds.dsBm.bmBitsPixel = WORD(b->bitCount);
        ds.dsBm.bmBits = b->dibSection ? b->bits : nullptr;
        // A DIB section gives its full description only when c has room for all of it; a smaller c
        // gets the plain BITMAP part.
        if (!b->dibSection || c < int(sizeof(DIBSECTION)))
            return copyOut(&ds.dsBm, int(sizeof(BITMAP)));
        ds.dsBmih.biSize = sizeof(BITMAPINFOHEADER);
        ds.dsBmih.biWidth = b->width;
        // The sign carries the row order: positive for bottom-up, negative for top-down.
        ds.dsBmih.biHeight = b->bottomUp ? b->height : -b->height;
        ds.dsBmih.biPlanes = 1;
        ds.dsBmih.biBitCount = WORD(b->bitCount);
        ds.dsBmih.biCompression = (b->bitCount == 16 && b->rgb565) ? BI_BITFIELDS : BI_RGB;
        ds.dsBmih.biSizeImage = DWORD(b->stride) * DWORD(b->height);
        ds.dsBmih.biClrUsed = b->bitCount <= 8 ? DWORD(b->colors.size()) : 0;
        if (b->bitCount == 16 && b->rgb565) {
            ds.dsBitfields[0] = 0xF800;
            ds.dsBitfields[1] = 0x07E0;
            ds.dsBitfields[2] = 0x001F;
        }
        return copyOut(&ds, int(sizeof(DIBSECTION)));
    }
    case OBJ_FONT:
        return copyOut(&static_cast<Font*>(o)->lf, int(sizeof(LOGFONT)));
    case OBJ_BRUSH:
        return copyOut(&static_cast<Brush*>(o)->lb, int(sizeof(LOGBRUSH)));
    case OBJ_PEN:
        return copyOut(&static_cast<Pen*>(o)->lp, int(sizeof(LOGPEN)));
    case OBJ_PAL: {
        // The palette object stores no entries, so the count is fixed.
        const WORD entries = 20;
        return copyOut(&entries, int(sizeof(WORD)));
    }
    default:
        return 0;
    }
}

HBRUSH CreateSolidBrush(COLORREF color)
{
    auto* b = new Brush;
    b->lb.lbStyle = BS_SOLID;
    b->lb.lbColor = color & 0x00FFFFFF;
    return Register(b);
}

HBRUSH CreateBrushIndirect(const LOGBRUSH* lb)
{
    if (!lb)
        return nullptr;
    // For a pattern brush, lbHatch carries the bitmap handle instead of a hatch number.
    if (lb->lbStyle == BS_PATTERN)
        return CreatePatternBrush(reinterpret_cast<HBITMAP>(lb->lbHatch));
    auto* b = new Brush;
    b->lb = *lb;
    if (b->lb.lbStyle != BS_NULL)
        b->lb.lbStyle = BS_SOLID; // hatches are drawn as their colour
    return Register(b);
}

HBRUSH CreatePatternBrush(HBITMAP bitmap)
{
    Bitmap* bm = AsBitmap(bitmap);
    if (!bm)
        return nullptr;
    auto* b = new Brush;
    b->lb.lbStyle = BS_PATTERN;
    // The brush keeps its own copy of the picture, so the bitmap can be changed or deleted
    // afterwards. RGB32 makes the pattern opaque.
    b->pattern = bm->PictureCopy(QRect(0, 0, bm->width, bm->height)).convertToFormat(QImage::Format_RGB32);
    return Register(b);
}

HPEN CreatePen(int style, int width, COLORREF color)
{
    auto* p = new Pen;
    p->lp.lopnStyle = UINT(style);
    // A negative width becomes 0. Only x carries the width, and CreatePenIndirect likewise passes
    // on x alone.
    p->lp.lopnWidth = {width < 0 ? 0 : width, 0};
    p->lp.lopnColor = color & 0x00FFFFFF;
    return Register(p);
}

HPEN CreatePenIndirect(const LOGPEN* lp)
{
    if (!lp)
        return nullptr;
    return CreatePen(int(lp->lopnStyle), lp->lopnWidth.x, lp->lopnColor);
}
