/*
 * Scales, turns, saves, copies and loads still pictures with GDI+ and Win32 bitmap calls. Drawing,
 * turning and saving each open a GdiplusSession and declare their GDI+ objects after it, so those
 * objects are destroyed before GDI+ shuts down. FormatForDepth limits the bit depths that drawing
 * accepts, and SetPaletteFrom colours 8-bit pictures. Saving finds its encoder through
 * FindImageEncoder, and loading takes the transparent index from ReadGifTransparentIndex. Saving,
 * copying and loading leave the reason for a Win32 failure in the last error.
 */
#include "core/picture/StillImage.h"

#include "gdi/Clipboard.h"
#include "win32/Kernel.h"

#include <cstring>
#include <fstream>
#include <memory>
#include <vector>

#ifndef ERROR_BAD_FILE_TYPE
#define ERROR_BAD_FILE_TYPE 222L
#endif

using namespace Gdiplus;

namespace {

// GDI+ for the length of one operation.
class GdiplusSession {
public:
    GdiplusSession()
    {
        GdiplusStartupInput input;
        status_ = GdiplusStartup(&token_, &input, nullptr);
    }
    ~GdiplusSession()
    {
        // A token from a failed start must not be handed to GdiplusShutdown.
        if (status_ == Ok)
            GdiplusShutdown(token_);
    }
    Status status() const { return status_; }

private:
    ULONG_PTR token_ = 0;
    Status status_;
};

// Other depths give PixelFormatUndefined, which callers answer with false. 32-bit pixels count as
// premultiplied, the form LoadImageFile gives pictures with alpha.
PixelFormat FormatForDepth(int bitCount)
{
    switch (bitCount) {
    case 32: return PixelFormat32bppPARGB;
    case 24: return PixelFormat24bppRGB;
    case 8: return PixelFormat8bppIndexed;
    default: return PixelFormatUndefined;
    }
}

// The caller's 256 entries as a GDI+ palette; the transparent entry is transparent black.
void SetPaletteFrom(Bitmap& bitmap, const RGBQUAD* colors, int transparentIndex)
{
    if (!colors)
        return;
    // ColorPalette declares a single entry, so the block adds room for the other 255.
    std::vector<BYTE> block(sizeof(ColorPalette) + 255 * sizeof(ARGB));
    auto* palette = reinterpret_cast<ColorPalette*>(block.data());
    palette->Flags = transparentIndex >= 0 ? PaletteFlagsHasAlpha : 0;
    palette->Count = 256;
    for (int i = 0; i < 256; ++i)
        palette->Entries[i] = i == transparentIndex
            ? 0
            : 0xFF000000u | (ARGB(colors[i].rgbRed) << 16) | (ARGB(colors[i].rgbGreen) << 8) | colors[i].rgbBlue;
    bitmap.SetPalette(palette);
}

} // namespace

// Wraps the DIB's own memory in a Bitmap instead of copying it; the source DC only serves to find
// the selected bitmap.
bool DrawDibScaled(HDC dest, const RGBQUAD* palette, int destWidth, int destHeight, HDC source, int sourceWidth,
                   int sourceHeight, int transparentIndex)
{
    GdiplusSession gdiplus;
    if (gdiplus.status() != Ok)
        return false;
    Graphics graphics(dest);
    DIBSECTION ds{};
    HGDIOBJ selected = GetCurrentObject(source, OBJ_BITMAP);
    // GetObject fills a whole DIBSECTION only for a DIB section; other bitmaps give a smaller size
    // and are refused here.
    if (!selected || GetObject(selected, sizeof(ds), &ds) != int(sizeof(ds)))
        return false;
    const PixelFormat format = FormatForDepth(ds.dsBm.bmBitsPixel);
    if (format == PixelFormatUndefined)
        return false;
    auto wrapper = std::make_unique<Bitmap>(ds.dsBm.bmWidth, ds.dsBm.bmHeight, ds.dsBm.bmWidthBytes, format,
                                            static_cast<BYTE*>(ds.dsBm.bmBits));
    if (wrapper->GetLastStatus() != Ok)
        return false;
    if (ds.dsBm.bmBitsPixel == 8)
        SetPaletteFrom(*wrapper, palette, transparentIndex);
    graphics.SetInterpolationMode(InterpolationModeHighQualityBilinear);
    // The wrapper starts at the first row in memory, the bottom one of a bottom-up DIB. Starting
    // at the last row with a negative height sets it upright: for sourceHeight 2, from row 1 over
    // -2 rows.
    graphics.DrawImage(wrapper.get(), Rect(0, 0, destWidth, destHeight), 0, sourceHeight - 1, sourceWidth,
                       -sourceHeight, UnitPixel);
    return true;
}

// Swaps the bitmap inside the caller's CImage: the old one is detached, one of the turned size is
// created and filled from it, and the old one is deleted last. 8-bit pictures are copied by index,
// others drawn by GDI+.
bool RotateImage(CImage& image, int angle, const RGBQUAD* palette, int transparentIndex)
{
    RotateFlipType turn;
    switch (angle) {
    case 90: turn = Rotate270FlipNone; break;
    case 180: turn = Rotate180FlipNone; break;
    case 270: turn = Rotate90FlipNone; break;
    default: return false;
    }
    if (image.IsNull())
        return false;
    GdiplusSession gdiplus;
    // Everything needed from the old bitmap is read here, since after Detach the CImage no longer
    // describes it.
    const int width = image.GetWidth(), height = image.GetHeight(), pitch = image.GetPitch(), bpp = image.GetBPP();
    BYTE* bits = static_cast<BYTE*>(image.GetBits());
    const bool bottomUp = pitch < 0;
    const bool hasAlpha = image.HasAlphaChannel();
    std::vector<RGBQUAD> colors;
    if (image.IsIndexed()) {
        colors.resize(size_t(image.GetMaxColorTableEntries()));
        image.GetColorTable(0, UINT(colors.size()), colors.data());
    }
    const LONG oldTransparent = image.GetTransparentColor();
    // Detach gives up the handle without deleting the bitmap, so bits stays valid until
    // DeleteObject(old).
    HBITMAP old = image.Detach();
    const bool swap = angle != 180;
    const int nw = swap ? height : width, nh = swap ? width : height;
    const DWORD flags = (bpp == 32 || transparentIndex >= 0) ? DWORD(CImage::createAlphaChannel) : 0;
    if (!image.Create(nw, bottomUp ? nh : -nh, bpp, flags) || gdiplus.status() != Ok) {
        // The caller gets the unturned picture back: whatever was created goes first, then the old
        // handle and its transparent index return.
        image.Destroy();
        image.Attach(old);
        image.SetTransparentColor(oldTransparent);
        return false;
    }
    if (bpp == 8) {
        // Palette pictures are turned index by index and keep their colours and transparent
        // index; drawing them through a new palette would change every colour.
        image.SetColorTable(0, UINT(colors.size()), colors.data());
        auto* dst = static_cast<BYTE*>(image.GetBits());
        const int dstPitch = image.GetPitch();
        for (int y = 0; y < nh; ++y)
            for (int x = 0; x < nw; ++x) {
                // Works backwards from each destination pixel to its source. For a 3 x 2 picture,
                // destination (0, 0) reads source (2, 0) at 90, (2, 1) at 180 and (0, 1) at 270.
                int sx, sy;
                switch (angle) {
                case 90: sx = width - 1 - y; sy = x; break;    // a quarter turn counter-clockwise
                case 180: sx = width - 1 - x; sy = height - 1 - y; break;
                default: sx = y; sy = height - 1 - x; break;   // a quarter turn clockwise
                }
                dst[ptrdiff_t(y) * dstPitch + x] = bits[ptrdiff_t(sy) * pitch + sx];
            }
        // The picture's own transparent index wins; the argument counts only when it had none.
        image.SetTransparentColor(oldTransparent >= 0 ? oldTransparent : transparentIndex);
        DeleteObject(old);
        return true;
    }
    const PixelFormat format = FormatForDepth(bpp);
    if (format == PixelFormatUndefined) {
        image.Destroy();
        image.Attach(old);
        return false;
    }
    {
        // 32-bit pixels without an alpha channel are wrapped as PixelFormat32bppRGB, so fourth
        // bytes of 0 do not make them transparent. The enclosing block destroys the wrapper before
        // DeleteObject frees the pixels under it.
        Bitmap wrapper(width, height, pitch, hasAlpha || bpp != 32 ? format : PixelFormat32bppRGB, bits);
        if (bpp == 8)
            SetPaletteFrom(wrapper, palette, transparentIndex);
        wrapper.RotateFlip(turn);
        HDC dc = image.GetDC();
        {
            // Graphics must be destroyed before ReleaseDC takes its DC away, hence the inner
            // block.
            Graphics graphics(dc);
            graphics.SetInterpolationMode(InterpolationModeHighQualityBilinear);
            // Source copy carries the alpha bytes over instead of blending the picture onto the
            // new bitmap.
            graphics.SetCompositingMode(CompositingModeSourceCopy);
            graphics.DrawImage(&wrapper, 0, 0, nw, nh);
        }
        image.ReleaseDC();
    }
    DeleteObject(old);
    return true;
}

// Compares MIME types byte by byte, so case matters. GDI+ must already be running, as no session
// is started here; clsid may be null and is written only on a match.
int FindImageEncoder(const char* mimeType, CLSID* clsid)
{
    UINT count = 0, size = 0;
    if (GdipGetImageEncodersSize(&count, &size) != Ok || count == 0 || size == 0 || !mimeType)
        return -1;
    // The reported size covers the entries and the strings they point to, so count alone would not
    // give enough room.
    std::vector<BYTE> block;
    try {
        block.resize(size);
    } catch (const std::bad_alloc&) {
        return -1;
    }
    auto* codecs = reinterpret_cast<ImageCodecInfo*>(block.data());
    if (GdipGetImageEncoders(count, size, codecs) != Ok)
        return -1;
    for (UINT i = 0; i < count; ++i) {
        if (std::strcmp(codecs[i].MimeType, mimeType) == 0) {
            if (clsid)
                *clsid = codecs[i].Clsid;
            return int(i);
        }
    }
    return -1;
}

// Makes a bitmap from the DIB, turns it, picks the encoder and writes by path. After a GDI+
// failure the last error is 0; after a file failure *status stays Ok.
ImageSaveResult SaveBitmapAsImage(int format, int quality, const char* path, const BITMAPINFO* info, const void* bits,
                                  int rotation, Status* status)
{
    Status dummy;
    Status& out = status ? *status : dummy;
    out = Ok;
    GdiplusSession gdiplus;
    if (gdiplus.status() != Ok) {
        out = gdiplus.status();
        SetLastError(0);
        return ImageSaveGdiplusError;
    }
    GpBitmap* raw = nullptr;
    const BITMAPINFOHEADER* h = info ? &info->bmiHeader : nullptr;
    const bool turned = rotation == 90 || rotation == 180 || rotation == 270;
    Status made;
    // Only uncompressed 24- and 32-bit DIBs are wrapped in place, and only unturned, since
    // RotateFlip changes a bitmap's pixels. INT32_MIN is kept out because its negation does not
    // fit.
    if (!turned && bits && h && h->biSize >= sizeof(BITMAPINFOHEADER) && h->biCompression == BI_RGB &&
        (h->biBitCount == 24 || h->biBitCount == 32) && h->biWidth > 0 && h->biHeight != 0 &&
        h->biHeight != INT32_MIN) {
        // Saved as it lies: a bitmap over the caller's rows (a frame is megabytes, and fresh memory
        // for a copy costs more than its encoding), read and never written.
        const INT height = h->biHeight < 0 ? -h->biHeight : h->biHeight;
        const INT stride = INT(DibRowBytes(h->biWidth, h->biBitCount));
        // GDI+ wants the address of the top row, which a bottom-up DIB has last: for 64 x 48 at 24
        // bits that is 47 x 192 = 9024 bytes in, with stride -192.
        BYTE* top = static_cast<BYTE*>(const_cast<void*>(bits)) + (h->biHeight > 0 ? ptrdiff_t(height - 1) * stride : 0);
        made = GdipCreateBitmapFromScan0(h->biWidth, height, h->biHeight > 0 ? -stride : stride,
                                         h->biBitCount == 32 ? PixelFormat32bppRGB : PixelFormat24bppRGB, top, &raw);
    } else {
        made = GdipCreateBitmapFromGdiDib(info, const_cast<void*>(bits), &raw);
    }
    std::unique_ptr<Bitmap> bitmap(raw);
    if (made == OutOfMemory) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return ImageSaveFileError;
    }
    if (made != Ok) {
        out = made;
        SetLastError(0);
        return ImageSaveGdiplusError;
    }
    // Clockwise here, the opposite of RotateImage, where 90 turns counter-clockwise.
    if (rotation == 90)
        bitmap->RotateFlip(Rotate90FlipNone);
    else if (rotation == 270)
        bitmap->RotateFlip(Rotate270FlipNone);
    else if (rotation == 180)
        bitmap->RotateFlip(Rotate180FlipNone);

    // params keeps the address of value, which must therefore live until the save call.
    ULONG value = 0;
    EncoderParameters params{};
    const char* mime = "image/bmp";
    bool withParams = false;
    switch (format) {
    case ImageFormatCodeJpeg:
        mime = "image/jpeg";
        value = ULONG(quality);
        params.Parameter[0] = EncoderParameter{EncoderQuality, 1, EncoderParameterValueTypeLong, &value};
        withParams = true;
        break;
    case ImageFormatCodeTiff:
        mime = "image/tiff";
        value = EncoderValueCompressionLZW;
        params.Parameter[0] = EncoderParameter{EncoderCompression, 1, EncoderParameterValueTypeLong, &value};
        withParams = true;
        break;
    case ImageFormatCodePng: mime = "image/png"; break;
    default: break;
    }
    params.Count = withParams ? 1 : 0;
    CLSID encoder{};
    if (FindImageEncoder(mime, &encoder) < 0) {
        SetLastError(0);
        return ImageSaveNoEncoder;
    }
    // The file is made first, so a place that cannot be written is told before any encoding.
    HANDLE file = CreateFile(path, GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return ImageSaveFileError; // with the error of the attempt
    // The handle was opened without sharing, so it must be closed before GDI+ opens the same path
    // for writing.
    CloseHandle(file);
    const Status saved = GdipSaveImageToFile(bitmap.get(), path, &encoder, withParams ? &params : nullptr);
    if (saved != Ok) {
        DeleteFile(path);
        out = saved;
        SetLastError(0);
        return ImageSaveGdiplusError;
    }
    SetLastError(0);
    return ImageSaveOk;
}

// Builds the header and the pixels behind it in one movable global block, as CF_DIB wants it. The
// turns count rows in memory order, where row 0 of a bottom-up picture is the bottom one.
bool CopyBitmapToClipboard(BITMAPINFOHEADER* header, const void* pixels, int rotation)
{
    if (!header || !pixels) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return false;
    }
    if (!OpenClipboard(nullptr))
        return false;
    struct Closer {
        ~Closer() { CloseClipboard(); }
    } closer;
    if (!EmptyClipboard())
        return false;
    if (header->biBitCount != 32) {
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    const LONG w = header->biWidth;
    const LONG h = header->biHeight < 0 ? -header->biHeight : header->biHeight;
    if (w <= 0 || h <= 0) {
        SetLastError(ERROR_INVALID_DATA);
        return false;
    }
    const SIZE_T pictureBytes = SIZE_T(w) * SIZE_T(h) * 4;
    if (header->biSizeImage == 0)
        header->biSizeImage = DWORD(pictureBytes);
    // The block holds at least the whole picture, whatever the header's image size says, so a
    // turned copy never writes past it.
    const SIZE_T imageBytes = std::max<SIZE_T>(header->biSizeImage, pictureBytes);
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, imageBytes + sizeof(BITMAPINFOHEADER));
    if (!mem)
        return false;
    auto* block = static_cast<BYTE*>(GlobalLock(mem));
    if (!block) {
        GlobalFree(mem);
        return false;
    }
    const auto* src = static_cast<const uint32_t*>(pixels);
    auto* dst = reinterpret_cast<uint32_t*>(block + sizeof(BITMAPINFOHEADER));
    if (rotation == 270 || rotation == 90) {
        std::swap(header->biWidth, header->biHeight);
        if (header->biWidth < 0)
            header->biWidth = -header->biWidth;
        // The turned picture is h wide and w high; memory rows of source (r) and destination.
        for (LONG r = 0; r < h; ++r)
            for (LONG c = 0; c < w; ++c) {
                // In a 3 x 2 source, the pixel at r = 0, c = 0 goes to index (3 - 1 - 0) x 2 + 0 =
                // 4 for 90 and to index 1 for 270.
                const uint32_t px = src[size_t(r) * size_t(w) + size_t(c)];
                if (rotation == 270)
                    dst[size_t(c) * size_t(h) + size_t(h - 1 - r)] = px;
                else
                    dst[size_t(w - 1 - c) * size_t(h) + size_t(r)] = px;
            }
    } else if (rotation == 180) {
        // Reversing rows and columns together is a half turn: source index i lands at w x h - 1 -
        // i.
        for (LONG r = 0; r < h; ++r)
            for (LONG c = 0; c < w; ++c)
                dst[size_t(r) * size_t(w) + size_t(w - 1 - c)] = src[size_t(h - 1 - r) * size_t(w) + size_t(c)];
    } else {
        std::memcpy(dst, src, std::min<SIZE_T>(header->biSizeImage, imageBytes));
    }
    // The header goes in last because a quarter turn has swapped its width and height by now.
    std::memcpy(block, header, sizeof(BITMAPINFOHEADER));
    GlobalUnlock(mem);
    // On success the system owns the block, so it is freed only on failure, with the error kept
    // across GlobalFree.
    if (!SetClipboardData(CF_DIB, mem)) {
        const DWORD error = GetLastError();
        GlobalFree(mem);
        SetLastError(error);
        return false;
    }
    return true;
}

CImage* LoadImageFile(const char* path)
{
    if (!path || !*path) {
        SetLastError(ERROR_BAD_PATHNAME);
        return nullptr;
    }
    const DWORD attributes = GetFileAttributes(path);
    if (attributes == INVALID_FILE_ATTRIBUTES)
        return nullptr;
    if (attributes & FILE_ATTRIBUTE_DIRECTORY) {
        SetLastError(ERROR_DIRECTORY);
        return nullptr;
    }
    // Opening the file here gives CreateFile's own error for one that exists but cannot be read.
    // The handle stays open, shared for reading, while Load reads the path.
    HANDLE file = CreateFile(path, GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE)
        return nullptr;
    struct Closer {
        HANDLE h;
        ~Closer() { CloseHandle(h); }
    } closer{file};
    auto* image = new (std::nothrow) CImage;
    if (!image) {
        SetLastError(ERROR_OUTOFMEMORY);
        return nullptr;
    }
    const HRESULT hr = image->Load(path);
    if (FAILED(hr)) {
        delete image;
        SetLastError(hr == E_FAIL ? ERROR_BAD_FILE_TYPE : hr == E_OUTOFMEMORY ? ERROR_OUTOFMEMORY : ERROR_INVALID_FUNCTION);
        return nullptr;
    }
    // Alpha blending wants premultiplied colours. Only pictures with an alpha channel have any: a
    // 32-bit BMP whose fourth bytes are all 0 is opaque and must not turn black.
    if (image->GetBPP() == 32 && image->HasAlphaChannel()) {
        for (int y = 0; y < image->GetHeight(); ++y) {
            auto* p = static_cast<BYTE*>(image->GetPixelAddress(0, y));
            for (int x = 0; x < image->GetWidth(); ++x, p += 4) {
                // Each colour byte is scaled by a / 255 and truncated: 90 at alpha 64 becomes 22.
                // The alpha byte itself stays.
                const int a = p[3];
                p[0] = BYTE(p[0] * a / 255);
                p[1] = BYTE(p[1] * a / 255);
                p[2] = BYTE(p[2] * a / 255);
            }
        }
    }
    if (image->GetBPP() <= 8) {
        const int index = ReadGifTransparentIndex(path);
        if (index >= 0)
            image->SetTransparentColor(index);
    }
    SetLastError(0);
    return image;
}

// Walks the blocks that follow the header and gives up at the first one that is not an extension,
// so nothing behind the first image is looked at.
int ReadGifTransparentIndex(const char* path)
{
    if (!path)
        return -1;
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return -1;
    unsigned char head[13];
    if (!in.read(reinterpret_cast<char*>(head), sizeof head) || std::memcmp(head, "GIF8", 4) != 0)
        return -1;
    if (head[10] & 0x80) {
        // The low three bits n stand for 2^(n+1) colours of three bytes: n = 2 means 8 colours, 24
        // bytes to skip.
        in.seekg(3 * (1 << ((head[10] & 7) + 1)), std::ios::cur);
        // Seeking past the end of a file does not fail by itself, so peek checks that a byte
        // follows.
        if (!in || in.peek() == EOF)
            return -1;
    }
    for (;;) {
        const int introducer = in.get();
        if (introducer != '!')
            return -1;
        const int label = in.get();
        if (label == EOF)
            return -1;
        if (label == 0xF9) {
            unsigned char block[5]; // size, flags, delay (2), transparent index
            if (!in.read(reinterpret_cast<char*>(block), sizeof block))
                return -1;
            // Bit 0 of the flags says whether the index byte holds a transparent index.
            if (block[1] & 1)
                return block[4];
            continue;
        }
        // Other extensions are chains of sub-blocks, each led by its length; a length of 0 ends
        // the chain.
        for (;;) {
            const int length = in.get();
            if (length == EOF)
                return -1;
            if (length == 0)
                break;
            in.seekg(length, std::ios::cur);
            if (!in)
                return -1;
        }
    }
}
