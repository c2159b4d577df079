// CImage over a DIB section.

#include "gdi/AtlImage.h"
#include "gdi/GdiPlus.h"
#include "gdi/GdiPlusInternal.h"

#include <cstring>
#include <string>
#include <vector>

namespace {

// Starts GDI+ for the life of one call, as the class library does around loading and saving.
struct GdiplusScope {
    ULONG_PTR token = 0;
    bool ok = false;
    GdiplusScope()
    {
        Gdiplus::GdiplusStartupInput input;
        ok = Gdiplus::GdiplusStartup(&token, &input, nullptr) == Gdiplus::Ok;
    }
    // Shutdown must pair with a successful startup, so a failed one leaves nothing to undo.
    ~GdiplusScope()
    {
        if (ok)
            Gdiplus::GdiplusShutdown(token);
    }
};

} // namespace

CImage::~CImage()
{
    Destroy();
}

// Forgets the bitmap without freeing it and leaves the DC fields alone; Detach deals with the DC
// before calling this.
void CImage::Reset()
{
    bitmap_ = nullptr;
    width_ = height_ = bpp_ = pitch_ = 0;
    bits_ = nullptr;
    hasAlpha_ = false;
    transparentColor_ = -1;
}

// Sets bits_ to the top row and pitch_ to the signed step to the row below, so other code can
// ignore how the rows are stored.
void CImage::UpdateLayout()
{
    DIBSECTION ds{};
    // GetObject fills a whole DIBSECTION only for a DIB section; for another bitmap the plain
    // BITMAP fields are used as they come.
    if (GetObject(bitmap_, sizeof(ds), &ds) != int(sizeof(ds))) {
        BITMAP bm{};
        GetObject(bitmap_, sizeof(bm), &bm);
        width_ = bm.bmWidth;
        height_ = bm.bmHeight;
        bpp_ = bm.bmBitsPixel;
        pitch_ = bm.bmWidthBytes;
        bits_ = bm.bmBits;
        return;
    }
    width_ = ds.dsBm.bmWidth;
    height_ = ds.dsBm.bmHeight;
    bpp_ = ds.dsBm.bmBitsPixel;
    const int stride = int(DibRowBytes(width_, WORD(bpp_)));
    // A positive biHeight means the bottom row is first in memory. At 24 bpp, 10 pixels take 30
    // bytes, padded to a stride of 32; with 5 rows, bits_ starts 4 * 32 = 128 bytes in and pitch_
    // is -32.
    if (ds.dsBmih.biHeight > 0) {
        pitch_ = -stride;
        bits_ = static_cast<BYTE*>(ds.dsBm.bmBits) + size_t(height_ - 1) * size_t(stride);
    } else {
        pitch_ = stride;
        bits_ = ds.dsBm.bmBits;
    }
}

BOOL CImage::Create(int width, int height, int bpp, DWORD flags)
{
    return CreateEx(width, height, bpp, BI_RGB, nullptr, flags);
}

// The old image is destroyed before the arguments are checked, so a failed call leaves the object
// empty. A negative height is accepted and gives a top-down image.
BOOL CImage::CreateEx(int width, int height, int bpp, DWORD compression, const DWORD* bitmasks, DWORD flags)
{
    Destroy();
    if (width <= 0 || height == 0)
        return FALSE;
    // Room for the header and a full 256-entry colour table, which also covers the three masks of
    // BI_BITFIELDS.
    std::vector<BYTE> info(sizeof(BITMAPINFOHEADER) + 256 * sizeof(RGBQUAD));
    auto* bi = reinterpret_cast<BITMAPINFO*>(info.data());
    bi->bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
    bi->bmiHeader.biWidth = width;
    bi->bmiHeader.biHeight = height; // positive: bottom-up; negative: top-down
    bi->bmiHeader.biPlanes = 1;
    bi->bmiHeader.biBitCount = WORD(bpp);
    bi->bmiHeader.biCompression = compression;
    if (compression == BI_BITFIELDS && bitmasks)
        std::memcpy(bi->bmiColors, bitmasks, 3 * sizeof(DWORD));
    if (bpp <= 8) {
        const int n = 1 << bpp;
        bi->bmiHeader.biClrUsed = DWORD(n);
        for (int i = 0; i < n; ++i) {
            // The default table is an even grey ramp: at 4 bpp, n is 16 and entry 5 becomes 5 *
            // 255 / 15 = 85. The n > 1 test avoids a division by zero when bpp is 0.
            const BYTE g = BYTE(n > 1 ? i * 255 / (n - 1) : 0);
            bi->bmiColors[i] = RGBQUAD{g, g, g, 0};
        }
    }
    void* bits = nullptr;
    HBITMAP bm = CreateDIBSection(nullptr, bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bm)
        return FALSE;
    Attach(bm);
    // Set after Attach, which clears the flag. Alpha needs a fourth byte per pixel, so the request
    // is ignored at other depths.
    hasAlpha_ = (flags & createAlphaChannel) && bpp == 32;
    return TRUE;
}

void CImage::Destroy()
{
    if (!bitmap_)
        return;
    // Drops the references callers still hold, because GDI does not delete a bitmap that is
    // selected into a DC. DCs handed out earlier are invalid from here on.
    while (dcRefs_ > 0)
        ReleaseDC();
    DeleteObject(Detach());
}

// Takes ownership of the handle after destroying the current bitmap. The orientation argument is
// ignored, since UpdateLayout reads the row order from the bitmap itself. A null handle leaves the
// image empty.
void CImage::Attach(HBITMAP bitmap, DIBOrientation)
{
    Destroy();
    bitmap_ = bitmap;
    transparentColor_ = -1;
    hasAlpha_ = false;
    if (bitmap_)
        UpdateLayout();
}

// Passes ownership of the bitmap to the caller, or returns null if there is none. The cached DC is
// deleted whatever its count, and a late ReleaseDC then finds a count of 0 and does nothing.
HBITMAP CImage::Detach()
{
    HBITMAP bm = bitmap_;
    if (dc_) {
        SelectObject(dc_, oldBitmap_);
        DeleteDC(dc_);
        dc_ = nullptr;
        dcRefs_ = 0;
    }
    Reset();
    return bm;
}

// Gives the byte that holds the pixel: at 24 bpp x = 3 is 9 bytes into the row, at 1 bpp x = 10 is
// in byte 1. The signed arithmetic lets a negative pitch_ step back through a bottom-up image. The
// caller must keep x and y inside the image.
void* CImage::GetPixelAddress(int x, int y)
{
    if (!bits_)
        return nullptr;
    return static_cast<BYTE*>(bits_) + ptrdiff_t(y) * pitch_ + (ptrdiff_t(x) * bpp_) / 8;
}

void CImage::GetColorTable(UINT first, UINT count, RGBQUAD* colors) const
{
    // The colour table of a DIB section is reached through a DC it is selected into.
    HDC dc = GetDC();
    GetDIBColorTable(dc, first, count, colors);
    ReleaseDC();
}

void CImage::SetColorTable(UINT first, UINT count, const RGBQUAD* colors)
{
    HDC dc = GetDC();
    SetDIBColorTable(dc, first, count, colors);
    ReleaseDC();
}

// Returns the previous value even when the new one is refused, so the result does not tell whether
// it was taken. -1 turns transparency off; an indexed image refuses an index past its colour
// table.
LONG CImage::SetTransparentColor(LONG index)
{
    const LONG old = transparentColor_;
    if (index < -1 || (index >= 0 && index >= GetMaxColorTableEntries() && IsIndexed()))
        return old;
    transparentColor_ = index;
    return old;
}

// For an indexed image the stored value is a table index and is looked up; otherwise it is already
// a COLORREF, and -1 comes out as CLR_INVALID.
COLORREF CImage::TransparentColorRef() const
{
    if (!IsIndexed())
        return COLORREF(transparentColor_);
    RGBQUAD q{};
    GetColorTable(UINT(transparentColor_), 1, &q);
    return RGB(q.rgbRed, q.rgbGreen, q.rgbBlue);
}

COLORREF CImage::GetPixel(int x, int y) const
{
    HDC dc = GetDC();
    const COLORREF c = ::GetPixel(dc, x, y);
    ReleaseDC();
    return c;
}

void CImage::SetPixel(int x, int y, COLORREF color)
{
    HDC dc = GetDC();
    ::SetPixel(dc, x, y, color);
    ReleaseDC();
}

// Creates the DC at the first call and shares it, counted, with nested callers. Each successful
// call needs one ReleaseDC. Without a bitmap nothing is counted, so the matching ReleaseDC has no
// effect.
HDC CImage::GetDC() const
{
    if (!bitmap_)
        return nullptr;
    if (!dc_) {
        dc_ = CreateCompatibleDC(nullptr);
        oldBitmap_ = SelectObject(dc_, bitmap_);
    }
    ++dcRefs_;
    return dc_;
}

void CImage::ReleaseDC() const
{
    if (dcRefs_ <= 0)
        return;
    if (--dcRefs_ == 0) {
        // The original bitmap goes back in first, which frees ours to be selected elsewhere or
        // deleted.
        SelectObject(dc_, oldBitmap_);
        DeleteDC(dc_);
        dc_ = nullptr;
        oldBitmap_ = nullptr;
    }
}

BOOL CImage::Draw(HDC dest, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
                  int srcHeight) const
{
    if (!bitmap_ || !dest)
        return FALSE;
    HDC src = GetDC();
    BOOL ok;
    // Per-pixel alpha takes precedence over the transparent colour, and a plain stretch is the
    // fallback.
    if (hasAlpha_) {
        const BLENDFUNCTION bf{AC_SRC_OVER, 0, 0xFF, AC_SRC_ALPHA};
        ok = ::AlphaBlend(dest, xDest, yDest, destWidth, destHeight, src, xSrc, ySrc, srcWidth, srcHeight, bf);
    } else if (transparentColor_ >= 0) {
        // For an indexed image TransparentColorRef takes a second reference to the same DC; the
        // count goes from 1 to 2 and back, so src stays valid.
        ok = ::TransparentBlt(dest, xDest, yDest, destWidth, destHeight, src, xSrc, ySrc, srcWidth, srcHeight,
                              TransparentColorRef());
    } else {
        ok = ::StretchBlt(dest, xDest, yDest, destWidth, destHeight, src, xSrc, ySrc, srcWidth, srcHeight, SRCCOPY);
    }
    ReleaseDC();
    return ok;
}

BOOL CImage::Draw(HDC dest, const RECT& d, const RECT& s) const
{
    // Right and bottom are exclusive: left 10 and right 30 give a width of 20.
    return Draw(dest, d.left, d.top, d.right - d.left, d.bottom - d.top, s.left, s.top, s.right - s.left, s.bottom - s.top);
}
BOOL CImage::Draw(HDC dest, int xDest, int yDest) const
{
    return Draw(dest, xDest, yDest, width_, height_, 0, 0, width_, height_);
}
BOOL CImage::Draw(HDC dest, const POINT& p) const
{
    return Draw(dest, p.x, p.y);
}
BOOL CImage::Draw(HDC dest, int xDest, int yDest, int destWidth, int destHeight) const
{
    return Draw(dest, xDest, yDest, destWidth, destHeight, 0, 0, width_, height_);
}
BOOL CImage::Draw(HDC dest, const RECT& d) const
{
    return Draw(dest, d.left, d.top, d.right - d.left, d.bottom - d.top);
}

BOOL CImage::BitBlt(HDC dest, int xDest, int yDest, DWORD rop) const
{
    return BitBlt(dest, xDest, yDest, width_, height_, 0, 0, rop);
}
BOOL CImage::BitBlt(HDC dest, int xDest, int yDest, int width, int height, int xSrc, int ySrc, DWORD rop) const
{
    HDC src = GetDC();
    const BOOL ok = ::BitBlt(dest, xDest, yDest, width, height, src, xSrc, ySrc, rop);
    ReleaseDC();
    return ok;
}
BOOL CImage::StretchBlt(HDC dest, int xDest, int yDest, int destWidth, int destHeight, DWORD rop) const
{
    return StretchBlt(dest, xDest, yDest, destWidth, destHeight, 0, 0, width_, height_, rop);
}
BOOL CImage::StretchBlt(HDC dest, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
                        int srcHeight, DWORD rop) const
{
    HDC src = GetDC();
    const BOOL ok = ::StretchBlt(dest, xDest, yDest, destWidth, destHeight, src, xSrc, ySrc, srcWidth, srcHeight, rop);
    ReleaseDC();
    return ok;
}
BOOL CImage::AlphaBlend(HDC dest, int xDest, int yDest, BYTE sourceAlpha, BYTE blendOp) const
{
    return AlphaBlend(dest, xDest, yDest, width_, height_, 0, 0, width_, height_, sourceAlpha, blendOp);
}
BOOL CImage::AlphaBlend(HDC dest, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
                        int srcHeight, BYTE sourceAlpha, BYTE blendOp) const
{
    // sourceAlpha scales the whole image; the pixels' own alpha counts only when the image has an
    // alpha channel.
    const BLENDFUNCTION bf{blendOp, 0, sourceAlpha, BYTE(hasAlpha_ ? AC_SRC_ALPHA : 0)};
    HDC src = GetDC();
    const BOOL ok = ::AlphaBlend(dest, xDest, yDest, destWidth, destHeight, src, xSrc, ySrc, srcWidth, srcHeight, bf);
    ReleaseDC();
    return ok;
}
BOOL CImage::TransparentBlt(HDC dest, int xDest, int yDest, int destWidth, int destHeight, UINT transparentColor) const
{
    // CLR_INVALID asks for the image's own transparent colour.
    const UINT key = transparentColor != CLR_INVALID ? transparentColor : TransparentColorRef();
    HDC src = GetDC();
    const BOOL ok = ::TransparentBlt(dest, xDest, yDest, destWidth, destHeight, src, 0, 0, width_, height_, key);
    ReleaseDC();
    return ok;
}

// Decodes the file through GDI+ into a new DIB section. The old image goes first, so a failure
// leaves the object empty.
HRESULT CImage::Load(LPCTSTR fileName)
{
    Destroy();
    // Declared before the GDI+ bitmap so that it is destroyed after it; GDI+ objects must be gone
    // before the shutdown.
    GdiplusScope gdiplus;
    if (!gdiplus.ok)
        return E_FAIL;
    Gdiplus::Bitmap source(fileName);
    const Gdiplus::Status status = source.GetLastStatus();
    if (status == Gdiplus::OutOfMemory)
        return E_OUTOFMEMORY;
    if (status != Gdiplus::Ok || !source.Data())
        return E_FAIL;
    const Gdiplus::PixelFormat format = source.GetPixelFormat();
    const int w = int(source.GetWidth()), h = int(source.GetHeight());
    const bool alpha = Gdiplus::IsAlphaPixelFormat(format);
    int bpp = int(Gdiplus::GetPixelFormatSize(format));
    Gdiplus::PixelFormat copyFormat = format;
    if (alpha) {
        bpp = 32;
        copyFormat = Gdiplus::PixelFormat32bppARGB; // straight alpha, as the class library copies it
    } else if (bpp == 16) {
        bpp = 24;
        copyFormat = Gdiplus::PixelFormat24bppRGB;
    }
    if (!Create(w, h, bpp, alpha ? DWORD(createAlphaChannel) : 0))
        return E_OUTOFMEMORY;
    if (IsIndexed()) {
        std::vector<BYTE> block(size_t(source.GetPaletteSize()));
        auto* palette = reinterpret_cast<Gdiplus::ColorPalette*>(block.data());
        if (source.GetPalette(palette, INT(block.size())) == Gdiplus::Ok) {
            std::vector<RGBQUAD> table;
            for (UINT i = 0; i < palette->Count && i < 256; ++i) {
                const Gdiplus::ARGB c = palette->Entries[i];
                // An ARGB value holds blue in its low byte, matching the order of RGBQUAD:
                // 0xFF102030 gives blue 0x30, green 0x20, red 0x10.
                table.push_back(RGBQUAD{BYTE(c), BYTE(c >> 8), BYTE(c >> 16), 0});
            }
            SetColorTable(0, UINT(table.size()), table.data());
        }
    }
    Gdiplus::BitmapData data{};
    // With ImageLockModeUserInputBuf, LockBits converts straight into the DIB section. Create made
    // it bottom-up, so the top-row pointer and negative stride put the rows in their places
    // without a separate flip.
    data.Scan0 = bits_;
    data.Stride = pitch_;
    const Gdiplus::Rect all(0, 0, w, h);
    if (source.LockBits(&all, Gdiplus::ImageLockModeRead | Gdiplus::ImageLockModeUserInputBuf, copyFormat, &data) !=
        Gdiplus::Ok) {
        Destroy();
        return E_FAIL;
    }
    source.UnlockBits(&data);
    return S_OK;
}

HRESULT CImage::Save(LPCTSTR fileName, REFGUID fileType) const
{
    if (!bitmap_ || !fileName)
        return E_FAIL;
    GdiplusScope gdiplus;
    if (!gdiplus.ok)
        return E_FAIL;
    GUID format = fileType;
    // GUID_NULL means the format follows the extension, ignoring case: "a.JPEG" is saved as JPEG.
    // A missing or unlisted extension gives BMP.
    if (format == GUID_NULL) {
        std::string ext = fileName;
        const size_t dot = ext.rfind('.');
        ext = dot == std::string::npos ? std::string() : ext.substr(dot + 1);
        for (char& c : ext)
            c = char(std::tolower(static_cast<unsigned char>(c)));
        if (ext == "jpg" || ext == "jpeg" || ext == "jpe" || ext == "jfif")
            format = Gdiplus::ImageFormatJPEG;
        else if (ext == "png")
            format = Gdiplus::ImageFormatPNG;
        else if (ext == "tif" || ext == "tiff")
            format = Gdiplus::ImageFormatTIFF;
        else if (ext == "gif")
            format = Gdiplus::ImageFormatGIF;
        else
            format = Gdiplus::ImageFormatBMP;
    }
    UINT count = 0, size = 0;
    Gdiplus::GetImageEncodersSize(&count, &size);
    // The size GDI+ reports covers more than count structures, as the strings they point to lie in
    // the same block.
    std::vector<BYTE> block(size);
    auto* codecs = reinterpret_cast<Gdiplus::ImageCodecInfo*>(block.data());
    if (Gdiplus::GetImageEncoders(count, size, codecs) != Gdiplus::Ok)
        return E_FAIL;
    const CLSID* encoder = nullptr;
    for (UINT i = 0; i < count; ++i)
        if (codecs[i].FormatID == format)
            encoder = &codecs[i].Clsid;
    if (!encoder)
        return E_FAIL;
    const Gdiplus::PixelFormat pf = hasAlpha_ ? Gdiplus::PixelFormat32bppPARGB : kobu::gdi::FormatOfBitCount(bpp_);
    // Wraps the existing pixels without copying them; the signed pitch_ again takes care of the
    // row order.
    Gdiplus::Bitmap over(width_, height_, pitch_, pf, static_cast<BYTE*>(const_cast<void*>(bits_)));
    if (over.GetLastStatus() != Gdiplus::Ok)
        return E_FAIL;
    if (IsIndexed()) {
        std::vector<RGBQUAD> table(static_cast<size_t>(GetMaxColorTableEntries()));
        GetColorTable(0, UINT(table.size()), table.data());
        std::vector<BYTE> pal(sizeof(Gdiplus::ColorPalette) + table.size() * sizeof(Gdiplus::ARGB));
        auto* palette = reinterpret_cast<Gdiplus::ColorPalette*>(pal.data());
        palette->Flags = 0;
        palette->Count = UINT(table.size());
        // The transparent index is written with alpha 0 and the others with 255: with
        // transparentColor_ at 3, only entry 3 becomes see-through. At -1 no entry matches and the
        // palette is opaque.
        for (size_t i = 0; i < table.size(); ++i)
            palette->Entries[i] = Gdiplus::Color::MakeARGB(transparentColor_ == LONG(i) ? 0 : 255, table[i].rgbRed,
                                                          table[i].rgbGreen, table[i].rgbBlue);
        over.SetPalette(palette);
    }
    return over.Save(fileName, encoder) == Gdiplus::Ok ? S_OK : E_FAIL;
}
