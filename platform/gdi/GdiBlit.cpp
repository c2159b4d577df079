// Bitmap creation, DIB transfers and blits (BitBlt, StretchBlt, AlphaBlend, TransparentBlt).

#include "gdi/GdiInternal.h"

#include <cstring>

namespace kobu::gdi {

namespace {

// Selects the per-pixel rule in Blit: a raster operation, blending by alpha, or copying every
// pixel except those of the key colour.
enum class BlitMode { Rop, Alpha, Transparent };

// What Blit does with each pixel. rop is used in Rop mode, blend in Alpha mode and key in
// Transparent mode. In the other two modes rop keeps SRCCOPY, so its NOMIRRORBITMAP test still
// works.
struct BlitOp {
    BlitMode mode = BlitMode::Rop;
    DWORD rop = SRCCOPY;
    BLENDFUNCTION blend{};
    COLORREF key = 0;
};

bool RopUsesSource(DWORD rop)
{
    // A raster operation uses the source when its result differs between source values.
    const DWORD code = (rop >> 16) & 0xFF;
    // The code byte is a truth table indexed by pattern (4), source (2) and destination (1), so
    // entries two apart differ only in the source. SRCCOPY is 0xCC: 0x33 against 0x00, source
    // used. PATCOPY is 0xF0: 0x30 against 0x30, source not used.
    return ((code >> 2) & 0x33) != (code & 0x33);
}

bool RopUsesPattern(DWORD rop)
{
    const DWORD code = (rop >> 16) & 0xFF;
    // Same test for the pattern, whose entries lie four apart. PATCOPY, 0xF0, compares 0xF with
    // 0x0 and uses it; SRCCOPY, 0xCC, compares 0xC with 0xC and does not.
    return ((code >> 4) & 0x0F) != (code & 0x0F);
}

// One extent of a blit: a negative extent counts backwards from its origin pixel.
void Span(int origin, int extent, int& low, int& count, bool& mirror)
{
    if (extent >= 0) {
        low = origin;
        count = extent;
    } else {
        // Origin 10 with extent -4 covers pixels 7 to 10, so low is 7 and count is 4. The flag is
        // toggled, not set, so that negative extents on both source and destination cancel out.
        low = origin + extent + 1;
        count = -extent;
        mirror = !mirror;
    }
}

// The brush colour at a device pixel of the destination. Without a brush, or with a null one, the
// pattern counts as white.
QRgb PatternAt(const Dc& dc, int x, int y)
{
    const Brush* b = dc.s.brush;
    if (!b || b->lb.lbStyle == BS_NULL)
        return qRgb(255, 255, 255);
    if (b->lb.lbStyle == BS_PATTERN && !b->pattern.isNull()) {
        const int w = b->pattern.width(), h = b->pattern.height();
        // The remainder of a negative number is negative in C++, hence the second step: an offset
        // of -3 in a pattern 8 wide gives -3, then 5, and the tiling continues left of the brush
        // origin.
        const int px = ((x - dc.s.brushOrg.x) % w + w) % w;
        const int py = ((y - dc.s.brushOrg.y) % h + h) % h;
        return b->pattern.pixel(px, py);
    }
    return BrushColor(dc, b).rgb();
}

// Combines one pixel and returns false, leaving out untouched, for an operation it does not know.
// The inputs are copies, so out may be the same variable as the destination pixel, as it is in
// Blit.
bool ApplyRop(DWORD rop, QRgb s, QRgb d, QRgb p, QRgb& out)
{
    // These two flags modify how a blit is carried out, not how pixels combine, and would keep
    // every case from matching.
    switch (rop & ~(NOMIRRORBITMAP | CAPTUREBLT)) {
    case SRCCOPY: out = s; return true;
    case SRCPAINT: out = s | d; return true;
    case SRCAND: out = s & d; return true;
    case SRCINVERT: out = s ^ d; return true;
    case SRCERASE: out = s & ~d; return true;
    case NOTSRCCOPY: out = ~s; return true;
    case NOTSRCERASE: out = ~(s | d); return true;
    case MERGECOPY: out = p & s; return true;
    case MERGEPAINT: out = ~s | d; return true;
    case PATCOPY: out = p; return true;
    case PATPAINT: out = p | ~s | d; return true;
    case PATINVERT: out = p ^ d; return true;
    case DSTINVERT: out = ~d; return true;
    case BLACKNESS: out = 0xFF000000u; return true;
    case WHITENESS: out = 0xFFFFFFFFu; return true;
    default: return false;
    }
}

// Tries the operation on dummy pixels, so the list of supported operations exists only in
// ApplyRop. Blit ignores ApplyRop's result, so callers that pass on a caller's operation check it
// here first.
bool KnownRop(DWORD rop)
{
    QRgb out;
    return ApplyRop(rop, 0, 0, 0, out);
}

inline int Mul255(int a, int b)
{
    // Divides by 255 with rounding and without a division, for factors from 0 to 255. 128 * 255
    // gives 32640 + 128 = 32768, then (32768 + 128) >> 8 = 128, so a factor of 255 leaves a value
    // unchanged.
    const int t = a * b + 128;
    return (t + (t >> 8)) >> 8;
}

// The heart of every blit: source rectangle of `src` (picture coordinates, device space of the
// source DC) onto the destination DC's logical rectangle.
BOOL Blit(Dc& dst, int xd, int yd, int wd, int hd, const Bitmap* src, QPoint srcOrigin, int xs, int ys, int ws,
          int hs, int stretchMode, const BlitOp& op)
{
    // Drawing to the screen DC succeeds without doing anything.
    if (dst.screen)
        return TRUE;
    Bitmap* db = dst.s.bitmap;
    if (!db || !db->bits)
        return FALSE;
    bool mirrorX = false, mirrorY = false;
    int lx, ly, nw, nh;
    Span(xd, wd, lx, nw, mirrorX);
    Span(yd, hd, ly, nh, mirrorY);
    // An empty rectangle, like a source wholly outside its bitmap further down, counts as success
    // with nothing drawn.
    if (nw == 0 || nh == 0)
        return TRUE;
    QRect dev = dst.ToDevice(RECT{lx, ly, lx + nw, ly + nh});
    // A right-to-left DC flips the picture unless its layout or the operation asks to keep the
    // orientation. The flip toggles the flag, so it cancels one caused by a negative width.
    if (dst.Rtl() && !(dst.s.layout & LAYOUT_BITMAPORIENTATIONPRESERVED) && !(op.rop & NOMIRRORBITMAP))
        mirrorX = !mirrorX;

    QImage source; // pixels in destination order, one per destination pixel of `dev`
    if (src) {
        int sx, sy, sw, sh;
        Span(xs, ws, sx, sw, mirrorX);
        Span(ys, hs, sy, sh, mirrorY);
        if (sw == 0 || sh == 0 || !src->bits)
            return TRUE;
        const QRect full(sx + srcOrigin.x(), sy + srcOrigin.y(), sw, sh);
        // Source pixels outside the bitmap are not drawn, so the destination shrinks in
        // proportion. A source 10 wide starting at -2, drawn 20 wide at 0, has fx = 2 and l = 2,
        // and the destination becomes 4 to 19.
        const QRect inside = full & QRect(0, 0, src->width, src->height);
        if (inside.isEmpty())
            return TRUE;
        // The destination part that the inside of the source maps to.
        const double fx = double(dev.width()) / full.width();
        const double fy = double(dev.height()) / full.height();
        int l = inside.left() - full.left(), r = full.right() - inside.right();
        int t = inside.top() - full.top(), b = full.bottom() - inside.bottom();
        // In a mirrored blit the part missing on the left of the source is missing on the right of
        // the destination. The example above then gives 0 to 15.
        if (mirrorX)
            std::swap(l, r);
        if (mirrorY)
            std::swap(t, b);
        const int dl = dev.left() + int(std::lround(l * fx));
        const int dr = dev.left() + dev.width() - int(std::lround(r * fx));
        const int dt = dev.top() + int(std::lround(t * fy));
        const int dbm = dev.top() + dev.height() - int(std::lround(b * fy));
        dev = QRect(dl, dt, dr - dl, dbm - dt);
        if (dev.isEmpty())
            return TRUE;

        source = src->PictureCopy(inside);
        // Black source pixels become the text colour and all others the background colour. One-bit
        // DIB sections are left out and keep the colours of their own table.
        if (src->bitCount == 1 && !src->dibSection) {
            // Monochrome bitmaps take the destination's text and background colours.
            const QRgb fg = ToQColor(dst.s.textColor).rgb(), bg = ToQColor(dst.s.bkColor).rgb();
            for (int y = 0; y < source.height(); ++y) {
                auto* row = reinterpret_cast<QRgb*>(source.scanLine(y));
                for (int x = 0; x < source.width(); ++x)
                    row[x] = (row[x] & 0xFFFFFF) ? bg : fg;
            }
        }
        const bool scaled = source.size() != dev.size();
        // The format has to be settled before scaling. Premultiplied pixels can be averaged
        // without transparent ones bleeding into their neighbours; when alpha is not used, RGB32
        // makes the scaler ignore the fourth byte.
        if (op.mode == BlitMode::Alpha && (op.blend.AlphaFormat & AC_SRC_ALPHA) && src->bitCount == 32)
            source.reinterpretAsFormat(QImage::Format_ARGB32_Premultiplied);
        else if (scaled)
            source.reinterpretAsFormat(QImage::Format_RGB32);
        if (mirrorX || mirrorY)
            source = source.mirrored(mirrorX, mirrorY);
        if (scaled)
            source = source.scaled(dev.size(), Qt::IgnoreAspectRatio,
                                   stretchMode == HALFTONE ? Qt::SmoothTransformation : Qt::FastTransformation);
    } else if (op.mode != BlitMode::Rop || RopUsesSource(op.rop)) {
        // Without a source bitmap only raster operations that do not read one can go on, such as
        // PATCOPY or BLACKNESS.
        return FALSE;
    }

    // Limits drawing to the destination bitmap and the clip region. The loop visits the resulting
    // rectangles one by one, so the row calls stay inside the bitmap.
    QRegion region = QRegion(dev) & QRegion(0, 0, db->width, db->height);
    if (dst.s.clip)
        region &= *dst.s.clip;
    // A plain SRCCOPY does not depend on the old pixels, so its rows are written straight from the
    // source without being read first.
    const bool needDest = op.mode != BlitMode::Rop || (op.rop & ~(NOMIRRORBITMAP | CAPTUREBLT)) != SRCCOPY;
    const bool usesPattern = op.mode == BlitMode::Rop && RopUsesPattern(op.rop);
    // A COLORREF keeps red in the low byte and QRgb keeps blue there, so the key is rebuilt. The
    // alpha byte is masked off here and in the comparison.
    const QRgb key = qRgb(GetRValue(op.key), GetGValue(op.key), GetBValue(op.key)) & 0x00FFFFFFu;
    std::vector<QRgb> row;
    for (const QRect& r : region) {
        row.resize(size_t(r.width()));
        for (int y = r.top(); y <= r.bottom(); ++y) {
            // Moves the pointer so that s[i] belongs to destination pixel r.left() + i. With dev
            // starting at 10 and a clip rectangle at 14, s starts at source pixel 4.
            const QRgb* s = source.isNull() ? nullptr
                                             : reinterpret_cast<const QRgb*>(source.constScanLine(y - dev.top())) + (r.left() - dev.left());
            if (!needDest) {
                WriteRow(*db, y, r.left(), r.width(), s);
                continue;
            }
            ReadRow(*db, y, r.left(), r.width(), row.data());
            // Stays false when a whole row consists of the key colour, and the row is then not
            // written back.
            bool any = false;
            for (int i = 0; i < r.width(); ++i) {
                QRgb& d = row[size_t(i)];
                switch (op.mode) {
                case BlitMode::Rop: {
                    const QRgb p = usesPattern ? PatternAt(dst, r.left() + i, y) : 0;
                    ApplyRop(op.rop, s ? s[i] : 0, d, p, d);
                    any = true;
                    break;
                }
                case BlitMode::Transparent:
                    if ((s[i] & 0x00FFFFFFu) != key) {
                        d = s[i] | 0xFF000000u;
                        any = true;
                    }
                    break;
                case BlitMode::Alpha: {
                    const int ca = op.blend.SourceConstantAlpha;
                    int sr = qRed(s[i]), sg = qGreen(s[i]), sb = qBlue(s[i]);
                    // Without AC_SRC_ALPHA, or with a source that is not 32-bit, pixels count as
                    // opaque and only the constant alpha applies.
                    int sa = (op.blend.AlphaFormat & AC_SRC_ALPHA) && src->bitCount == 32 ? qAlpha(s[i]) : 255;
                    // The colours are premultiplied, so the constant scales them together with
                    // alpha. Opaque red 200 at constant 128 becomes 100 with alpha 128; over a
                    // destination red of 100 the remainder is 127, which adds 50 and gives 150.
                    if (ca != 255) {
                        sr = Mul255(sr, ca);
                        sg = Mul255(sg, ca);
                        sb = Mul255(sb, ca);
                        sa = Mul255(sa, ca);
                    }
                    const int inv = 255 - sa;
                    // The limit of 255 matters for sources whose colours exceed their alpha;
                    // without it a sum could spill into the next channel.
                    d = qRgba(std::min(255, sr + Mul255(qRed(d), inv)), std::min(255, sg + Mul255(qGreen(d), inv)),
                              std::min(255, sb + Mul255(qBlue(d), inv)), std::min(255, sa + Mul255(qAlpha(d), inv)));
                    any = true;
                    break;
                }
                }
            }
            if (any)
                WriteRow(*db, y, r.left(), r.width(), row.data());
        }
    }
    return TRUE;
}

// Offset from the source DC's logical coordinates to its bitmap. Only the origins count, not a
// scale: viewport origin 10 and window origin 3 turn logical 0 into pixel 7.
QPoint SourceOrigin(const Dc& dc)
{
    return QPoint(dc.s.viewportOrg.x - dc.s.windowOrg.x, dc.s.viewportOrg.y - dc.s.windowOrg.y);
}

// Bit count and layout of a BITMAPINFO; false when it describes nothing this layer keeps.
struct DibFormat {
    int width = 0;
    int height = 0;
    bool bottomUp = true;
    int bitCount = 0;
    bool rgb565 = false;
    std::vector<RGBQUAD> colors;
};

// Checks a header and fills f, and returns false for layouts the bitmaps here cannot hold, such as
// compressed ones. The caller must provide a complete header, with its masks or colour table
// behind it.
bool ReadDibFormat(const BITMAPINFO* info, UINT usage, DibFormat& f)
{
    if (!info)
        return false;
    const BITMAPINFOHEADER& h = info->bmiHeader;
    if (h.biSize < sizeof(BITMAPINFOHEADER) || h.biWidth <= 0 || h.biHeight == 0 || h.biPlanes != 1)
        return false;
    // This height has no positive counterpart, so the sign change below would overflow.
    if (h.biHeight == INT32_MIN)
        return false;
    f.width = h.biWidth;
    f.height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    f.bottomUp = h.biHeight > 0;
    f.bitCount = h.biBitCount;
    // Headers of 52 bytes and more contain the masks at offset 40; after a shorter header they
    // follow directly.
    const auto* masks = reinterpret_cast<const DWORD*>(reinterpret_cast<const BYTE*>(info) +
                                                       (h.biSize >= 52 ? 40 : h.biSize));
    switch (h.biBitCount) {
    case 1:
    case 4:
    case 8: {
        if (h.biCompression != BI_RGB)
            return false;
        const DWORD max = DWORD(1) << h.biBitCount;
        // A biClrUsed of 0 or beyond the maximum means a full table: 2, 16 or 256 entries for 1, 4
        // or 8 bits.
        const DWORD n = h.biClrUsed && h.biClrUsed < max ? h.biClrUsed : max;
        const auto* table = reinterpret_cast<const BYTE*>(info) + h.biSize;
        f.colors.resize(n);
        if (usage == DIB_RGB_COLORS) {
            std::memcpy(f.colors.data(), table, n * sizeof(RGBQUAD));
        } else {
            for (DWORD i = 0; i < n; ++i) {
                WORD index;
                std::memcpy(&index, table + i * 2, 2);
                // With palette indices in place of colours, the index is spread over a grey ramp.
                // For a 4-bit DIB max is 16, so index 5 gives 5 * 255 / 15 = 85.
                const BYTE g = BYTE(index * 255 / (max - 1));
                f.colors[i] = RGBQUAD{g, g, g, 0};
            }
        }
        for (RGBQUAD& q : f.colors)
            q.rgbReserved = 0;
        return true;
    }
    case 16:
        // Two mask sets are accepted, 5-6-5 and 5-5-5. Plain BI_RGB means 5-5-5, which is why
        // rgb565 stays false for it.
        if (h.biCompression == BI_BITFIELDS) {
            if (masks[0] == 0xF800 && masks[1] == 0x07E0 && masks[2] == 0x001F)
                f.rgb565 = true;
            else if (!(masks[0] == 0x7C00 && masks[1] == 0x03E0 && masks[2] == 0x001F))
                return false;
        } else if (h.biCompression != BI_RGB) {
            return false;
        }
        return true;
    case 24:
        return h.biCompression == BI_RGB;
    case 32:
        if (h.biCompression == BI_BITFIELDS)
            return masks[0] == 0x00FF0000 && masks[1] == 0x0000FF00 && masks[2] == 0x000000FF;
        return h.biCompression == BI_RGB;
    default:
        return false;
    }
}

// A bitmap over caller memory in the layout the BITMAPINFO gives (not registered).
bool WrapDib(Bitmap& b, const BITMAPINFO* info, UINT usage, const void* bits)
{
    DibFormat f;
    if (!bits || !ReadDibFormat(info, usage, f))
        return false;
    // The bitmap borrows the caller's memory, so it must not outlive it. The const is cast away
    // only to fit Wrap; the callers here use such a bitmap as a source and do not write to it.
    b.Wrap(static_cast<uchar*>(const_cast<void*>(bits)), f.width, f.height, f.bitCount,
           int(DibRowBytes(f.width, WORD(f.bitCount))), f.bottomUp);
    b.rgb565 = f.rgb565;
    b.colors = std::move(f.colors);
    b.dibSection = true;
    return true;
}

// A copy of a BITMAPINFO with room for a full colour table or the colour masks.
std::vector<BYTE> CopyInfo(const BITMAPINFO* info)
{
    const size_t headerSize = info->bmiHeader.biSize;
    const size_t extra = info->bmiHeader.biBitCount <= 8 ? (size_t(1) << info->bmiHeader.biBitCount) * sizeof(RGBQUAD)
                                                         : 3 * sizeof(DWORD);
    // Large enough for a 256-entry table whatever the bit depth. SetDIBits and SetDIBitsToDevice
    // work on such a copy because they change the height, and the caller's header is const.
    std::vector<BYTE> copy(std::max(headerSize, sizeof(BITMAPINFOHEADER)) + 256 * sizeof(RGBQUAD) + 3 * sizeof(DWORD));
    std::memcpy(copy.data(), info, headerSize + extra);
    return copy;
}

} // namespace

} // namespace kobu::gdi

using namespace kobu::gdi;

HBITMAP CreateDIBSection(HDC hdc, const BITMAPINFO* info, UINT usage, void** bits, HANDLE section, DWORD)
{
    // Cleared first, so a failed call leaves the caller with a null pointer. On success it points
    // into the bitmap's own memory and is valid as long as the bitmap is.
    if (bits)
        *bits = nullptr;
    // A DC is optional, but one that is given must be valid. Sections backed by a file mapping are
    // not supported.
    if ((hdc && !AsDc(hdc)) || section)
        return nullptr;
    DibFormat f;
    if (!ReadDibFormat(info, usage, f))
        return nullptr;
    auto b = std::make_unique<Bitmap>();
    if (!b->Allocate(f.width, f.height, f.bitCount, f.bottomUp))
        return nullptr;
    b->dibSection = true;
    b->rgb565 = f.rgb565;
    b->colors = std::move(f.colors);
    if (bits)
        *bits = b->bits;
    return RegisterBitmap(std::move(b));
}

HBITMAP CreateCompatibleBitmap(HDC hdc, int cx, int cy)
{
    Dc* dc = AsDc(hdc);
    if (!dc)
        return nullptr;
    auto b = std::make_unique<Bitmap>();
    // A zero extent yields a 1 by 1 monochrome bitmap with a black and white table, not a failure.
    if (cx == 0 || cy == 0) {
        b->Allocate(1, 1, 1, false);
        b->colors = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
        return RegisterBitmap(std::move(b));
    }
    int bpp = 32;
    // A memory DC passes on the depth of the bitmap selected into it, so one that holds a 1-bit
    // bitmap gives a monochrome result. Other DCs give 32 bits.
    if (dc->type == OBJ_MEMDC && dc->s.bitmap)
        bpp = dc->s.bitmap->bitCount;
    if (!b->Allocate(cx, cy, bpp, false))
        return nullptr;
    if (bpp <= 8 && dc->s.bitmap) {
        b->colors = dc->s.bitmap->colors;
        b->rgb565 = dc->s.bitmap->rgb565;
    }
    if (bpp == 32)
        b->format32 = QImage::Format_ARGB32_Premultiplied;
    return RegisterBitmap(std::move(b));
}

HBITMAP CreateBitmap(int width, int height, UINT planes, UINT bitCount, const void* bits)
{
    if (planes != 1 || width <= 0 || height <= 0)
        return nullptr;
    auto b = std::make_unique<Bitmap>();
    if (!b->Allocate(width, height, int(bitCount), false))
        return nullptr;
    if (bitCount == 1)
        b->colors = {RGBQUAD{0, 0, 0, 0}, RGBQUAD{255, 255, 255, 0}};
    if (bits) {
        // Rows of device-dependent bitmaps are padded to 2 bytes.
        const size_t inRow = size_t((width * int(bitCount) + 15) / 16) * 2;
        for (int y = 0; y < height; ++y)
            std::memcpy(b->Row(y), static_cast<const uchar*>(bits) + inRow * size_t(y), std::min(inRow, size_t(b->stride)));
    }
    return RegisterBitmap(std::move(b));
}

HBITMAP CreateDIBitmap(HDC hdc, const BITMAPINFOHEADER* header, DWORD init, const void* bits, const BITMAPINFO* info,
                       UINT usage)
{
    if (!header || header->biWidth <= 0 || header->biHeight == 0)
        return nullptr;
    const int h = header->biHeight < 0 ? -header->biHeight : header->biHeight;
    HBITMAP bm = CreateCompatibleBitmap(hdc ? hdc : nullptr, header->biWidth, h);
    // Without a DC there is nothing to be compatible with, so the bitmap gets 32 bits.
    if (!bm && !hdc) {
        auto b = std::make_unique<Bitmap>();
        if (!b->Allocate(header->biWidth, h, 32, false))
            return nullptr;
        bm = RegisterBitmap(std::move(b));
    }
    if (bm && (init & CBM_INIT) && bits && info)
        SetDIBits(hdc, bm, 0, UINT(h), bits, info, usage);
    return bm;
}

int GetDIBits(HDC hdc, HBITMAP bitmap, UINT start, UINT lines, LPVOID bits, BITMAPINFO* info, UINT usage)
{
    Bitmap* b = AsBitmap(bitmap);
    if (!AsDc(hdc) || !b || !info || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER))
        return 0;
    BITMAPINFOHEADER& h = info->bmiHeader;
    // Without a buffer the call only fills in the header. A bit count of 0 asks for the bitmap's
    // own format; otherwise the caller's depth is kept and the image size worked out for it.
    if (!bits) {
        if (h.biBitCount == 0) {
            h.biWidth = b->width;
            h.biHeight = b->height;
            h.biPlanes = 1;
            h.biBitCount = WORD(b->bitCount);
            h.biCompression = BI_RGB;
            h.biSizeImage = DibRowBytes(b->width, WORD(b->bitCount)) * DWORD(b->height);
            h.biClrUsed = 0;
            return 1;
        }
        h.biWidth = b->width;
        if (h.biHeight == 0)
            h.biHeight = b->height;
        h.biSizeImage = DibRowBytes(b->width, h.biBitCount) * DWORD(b->height);
        if (h.biBitCount <= 8 && b->bitCount == h.biBitCount && usage == DIB_RGB_COLORS)
            std::memcpy(info->bmiColors, b->colors.data(), b->colors.size() * sizeof(RGBQUAD));
        return 1;
    }
    const int bpp = h.biBitCount;
    // Indexed output is copied without any colour matching, so it needs a bitmap of the same
    // depth. A bit count of 0 fails here as well.
    if (bpp <= 8 && bpp != b->bitCount)
        return 0;
    const bool bottomUp = h.biHeight >= 0;
    const int stride = int(DibRowBytes(b->width, WORD(bpp)));
    const UINT total = UINT(b->height);
    if (start >= total)
        return 0;
    lines = std::min(lines, total - start);
    Bitmap row;
    std::vector<QRgb> px(size_t(b->width));
    for (UINT i = 0; i < lines; ++i) {
        const UINT scan = start + i;
        // Scan lines of a bottom-up DIB count from the lowest row: in a bitmap 100 high, scan 0 is
        // row 99.
        const int y = bottomUp ? int(total - 1 - scan) : int(scan);
        uchar* out = static_cast<uchar*>(bits) + size_t(stride) * i;
        if (bpp <= 8) {
            std::memcpy(out, b->Row(y), size_t(std::min(stride, b->stride)));
            continue;
        }
        // Wraps the output line as a bitmap one row high, so ReadRow and WriteRow convert between
        // the two formats.
        row.Wrap(out, b->width, 1, bpp, stride, false);
        ReadRow(*b, y, 0, b->width, px.data());
        WriteRow(row, 0, 0, b->width, px.data());
    }
    if (bpp <= 8 && usage == DIB_RGB_COLORS)
        std::memcpy(info->bmiColors, b->colors.data(), b->colors.size() * sizeof(RGBQUAD));
    h.biWidth = b->width;
    h.biSizeImage = DWORD(stride) * total;
    return int(lines);
}

int SetDIBits(HDC, HBITMAP bitmap, UINT start, UINT lines, const void* bits, const BITMAPINFO* info, UINT usage)
{
    Bitmap* b = AsBitmap(bitmap);
    Bitmap src;
    if (!b || !info)
        return 0;
    if (info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER) || info->bmiHeader.biBitCount > 32)
        return 0;
    // The caller's bits hold `lines` scan lines from `start`; wrap them as a picture of its own.
    std::vector<BYTE> header = CopyInfo(info);
    auto* copy = reinterpret_cast<BITMAPINFO*>(header.data());
    const bool bottomUp = copy->bmiHeader.biHeight > 0;
    const int total = bottomUp ? copy->bmiHeader.biHeight : -copy->bmiHeader.biHeight;
    // A start line beyond the picture sets nothing. After this check the subtraction below cannot
    // wrap around.
    if (int(start) >= total)
        return 0;
    lines = std::min<UINT>(lines, UINT(total) - start);
    // The buffer holds only the requested lines, so the copied header must state that height. With
    // the full height, a bottom-up band would be addressed from the wrong end.
    copy->bmiHeader.biHeight = bottomUp ? LONG(lines) : -LONG(lines);
    if (!WrapDib(src, copy, usage, bits))
        return 0;
    std::vector<QRgb> px(size_t(std::min(src.width, b->width)));
    for (UINT i = 0; i < lines; ++i) {
        const UINT scan = start + i;
        // Example for a bottom-up picture 100 high with start 10 and 20 lines: the first line goes
        // to bitmap row 100 - 1 - 10 = 89 and comes from band row 19, the lowest of the band.
        const int y = bottomUp ? total - 1 - int(scan) : int(scan);
        const int srcY = bottomUp ? int(lines) - 1 - int(i) : int(i);
        // The DIB may be taller than the bitmap. Rows that fall outside are skipped but still
        // counted in the result.
        if (y < 0 || y >= b->height)
            continue;
        ReadRow(src, srcY, 0, int(px.size()), px.data());
        WriteRow(*b, y, 0, int(px.size()), px.data());
    }
    return int(lines);
}

int StretchDIBits(HDC hdc, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
                  int srcHeight, const void* bits, const BITMAPINFO* info, UINT usage, DWORD rop)
{
    Dc* dc = AsDc(hdc);
    Bitmap src;
    if (!dc || !WrapDib(src, info, usage, bits) || !KnownRop(rop))
        return 0;
    // The source origin of a bottom-up DIB is its lower-left corner.
    if (src.bottomUp)
        ySrc = src.height - ySrc - srcHeight;
    BlitOp op;
    op.rop = rop;
    // The result is the height asked for, even when clipping reduced what was drawn; 0 means
    // failure.
    return Blit(*dc, xDest, yDest, destWidth, destHeight, &src, QPoint(), xSrc, ySrc, srcWidth, srcHeight,
                dc->s.stretchMode, op)
        ? std::abs(srcHeight)
        : 0;
}

int SetDIBitsToDevice(HDC hdc, int xDest, int yDest, DWORD w, DWORD h, int xSrc, int ySrc, UINT startScan, UINT lines,
                      const void* bits, const BITMAPINFO* info, UINT usage)
{
    Dc* dc = AsDc(hdc);
    if (!dc || !info || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER) || info->bmiHeader.biBitCount > 32)
        return 0;
    std::vector<BYTE> header = CopyInfo(info);
    auto* copy = reinterpret_cast<BITMAPINFO*>(header.data());
    const bool bottomUp = copy->bmiHeader.biHeight > 0;
    const int total = bottomUp ? copy->bmiHeader.biHeight : -copy->bmiHeader.biHeight;
    copy->bmiHeader.biHeight = bottomUp ? LONG(lines) : -LONG(lines);
    Bitmap src;
    if (!WrapDib(src, copy, usage, bits))
        return 0;
    // Scan lines are counted from the bottom of a bottom-up picture.
    const int pictureTop = bottomUp ? total - ySrc - int(h) : ySrc;
    const int bandTop = bottomUp ? total - int(startScan) - int(lines) : int(startScan);
    BlitOp op;
    return Blit(*dc, xDest, yDest, int(w), int(h), &src, QPoint(0, -bandTop), xSrc, pictureTop, int(w), int(h),
                COLORONCOLOR, op)
        ? int(lines)
        : 0;
}

// Reads the table of the bitmap selected into the DC and returns the number of entries copied.
// Bitmaps above 8 bits have no table and give 0.
UINT GetDIBColorTable(HDC hdc, UINT start, UINT entries, RGBQUAD* colors)
{
    Dc* dc = AsDc(hdc);
    if (!dc || !dc->s.bitmap || !colors || dc->s.bitmap->bitCount > 8)
        return 0;
    const auto& table = dc->s.bitmap->colors;
    if (start >= table.size())
        return 0;
    const UINT n = std::min<UINT>(entries, UINT(table.size()) - start);
    std::memcpy(colors, table.data() + start, n * sizeof(RGBQUAD));
    return n;
}

UINT SetDIBColorTable(HDC hdc, UINT start, UINT entries, const RGBQUAD* colors)
{
    Dc* dc = AsDc(hdc);
    if (!dc || !dc->s.bitmap || !colors || dc->s.bitmap->bitCount > 8)
        return 0;
    auto& table = dc->s.bitmap->colors;
    // The limit follows from the bit depth and not from the current table, which is shorter when
    // the DIB was created with a small biClrUsed.
    const UINT max = 1u << dc->s.bitmap->bitCount;
    if (start >= max)
        return 0;
    const UINT n = std::min<UINT>(entries, max - start);
    // Writing 3 entries at 10 into a table of 2 extends it to 13, with entries 2 to 9 black.
    if (table.size() < start + n)
        table.resize(start + n, RGBQUAD{0, 0, 0, 0});
    std::memcpy(table.data() + start, colors, n * sizeof(RGBQUAD));
    return n;
}

// Equal sizes on both sides make this a StretchBlt at scale 1, with the same checks.
BOOL BitBlt(HDC dest, int x, int y, int cx, int cy, HDC src, int x1, int y1, DWORD rop)
{
    return StretchBlt(dest, x, y, cx, cy, src, x1, y1, cx, cy, rop);
}

BOOL StretchBlt(HDC dest, int xDest, int yDest, int wDest, int hDest, HDC src, int xSrc, int ySrc, int wSrc, int hSrc,
                DWORD rop)
{
    Dc* d = AsDc(dest);
    if (!d || !KnownRop(rop))
        return FALSE;
    Dc* s = nullptr;
    // The source DC is looked at only when the operation reads it, so src may be null for PATCOPY
    // or DSTINVERT.
    if (RopUsesSource(rop)) {
        s = AsDc(src);
        if (!s)
            return FALSE;
        if (s->screen)
            return TRUE; // nothing to read from the screen stand-in
    }
    BlitOp op;
    op.rop = rop;
    return Blit(*d, xDest, yDest, wDest, hDest, s ? s->s.bitmap : nullptr, s ? SourceOrigin(*s) : QPoint(), xSrc, ySrc,
                wSrc, hSrc, d->s.stretchMode, op);
}

BOOL AlphaBlend(HDC dest, int xDest, int yDest, int wDest, int hDest, HDC src, int xSrc, int ySrc, int wSrc, int hSrc,
                BLENDFUNCTION blend)
{
    Dc* d = AsDc(dest);
    Dc* s = AsDc(src);
    // Negative extents are refused, so unlike StretchBlt this call cannot mirror that way.
    if (!d || !s || blend.BlendOp != AC_SRC_OVER || wDest < 0 || hDest < 0 || wSrc < 0 || hSrc < 0)
        return FALSE;
    if (!s->s.bitmap)
        return FALSE;
    if (xSrc < 0 || ySrc < 0 || xSrc + wSrc > s->s.bitmap->width || ySrc + hSrc > s->s.bitmap->height)
        return FALSE; // the platform refuses source rectangles outside the bitmap
    BlitOp op;
    op.mode = BlitMode::Alpha;
    op.blend = blend;
    // Scaling is always smooth here, whatever stretch mode the destination DC has.
    return Blit(*d, xDest, yDest, wDest, hDest, s->s.bitmap, SourceOrigin(*s), xSrc, ySrc, wSrc, hSrc, HALFTONE, op);
}

BOOL TransparentBlt(HDC dest, int xDest, int yDest, int wDest, int hDest, HDC src, int xSrc, int ySrc, int wSrc,
                    int hSrc, UINT transparentColor)
{
    Dc* d = AsDc(dest);
    Dc* s = AsDc(src);
    if (!d || !s || !s->s.bitmap || wDest < 0 || hDest < 0 || wSrc < 0 || hSrc < 0)
        return FALSE;
    BlitOp op;
    op.mode = BlitMode::Transparent;
    op.key = transparentColor;
    // COLORONCOLOR keeps source colours exact when scaling. Blit compares with the key after
    // scaling, and smoothing would mix the key colour into its neighbours and leave a fringe.
    return Blit(*d, xDest, yDest, wDest, hDest, s->s.bitmap, SourceOrigin(*s), xSrc, ySrc, wSrc, hSrc, COLORONCOLOR, op);
}
