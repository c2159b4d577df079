// GDI+ start-up, images and bitmaps: memory layouts, pixel access, turning, cloning, locking.

#include "gdi/GdiPlusInternal.h"

#include <atomic>
#include <cstring>
#include <new>

namespace kobu::gdi {

namespace {
// Counts start-ups not yet matched by a shutdown. It is atomic because start-up and shutdown may
// be called from different threads.
std::atomic<int> g_started{0};
} // namespace

// The Bitmap constructors that take pixels, a size or a handle check this first and leave the
// object without data when it is false.
bool GdiplusStarted()
{
    return g_started.load() > 0;
}

// Maps a DIB bit count to a default format. 16 bits gives 555, so a caller that knows the pixels
// are 565 has to choose that itself, and 32 bits gives the layout without alpha. An unlisted count
// gives PixelFormatUndefined, which SetupFormat then refuses.
Gdiplus::PixelFormat FormatOfBitCount(int bitCount)
{
    switch (bitCount) {
    case 1: return Gdiplus::PixelFormat1bppIndexed;
    case 4: return Gdiplus::PixelFormat4bppIndexed;
    case 8: return Gdiplus::PixelFormat8bppIndexed;
    case 16: return Gdiplus::PixelFormat16bppRGB555;
    case 24: return Gdiplus::PixelFormat24bppRGB;
    case 32: return Gdiplus::PixelFormat32bppRGB;
    default: return Gdiplus::PixelFormatUndefined;
    }
}

// Fills in the three layout fields (bitCount, format32, rgb565) and allocates nothing, so callers
// also run it on a throwaway surface to test whether a format is supported. On false, bitCount is
// left untouched while the other two are already reset.
bool SetupFormat(Bitmap& s, Gdiplus::PixelFormat format)
{
    s.rgb565 = false;
    // Only 32-bit surfaces are read through format32. For other depths this is just a defined
    // starting value.
    s.format32 = QImage::Format_ARGB32_Premultiplied;
    switch (format) {
    case Gdiplus::PixelFormat32bppPARGB: s.bitCount = 32; return true;
    case Gdiplus::PixelFormat32bppARGB:
        s.bitCount = 32;
        s.format32 = QImage::Format_ARGB32;
        return true;
    case Gdiplus::PixelFormat32bppRGB:
        s.bitCount = 32;
        s.format32 = QImage::Format_RGB32;
        return true;
    case Gdiplus::PixelFormat24bppRGB: s.bitCount = 24; return true;
    case Gdiplus::PixelFormat16bppRGB555: s.bitCount = 16; return true;
    case Gdiplus::PixelFormat16bppRGB565:
        s.bitCount = 16;
        s.rgb565 = true;
        return true;
    case Gdiplus::PixelFormat8bppIndexed: s.bitCount = 8; return true;
    case Gdiplus::PixelFormat4bppIndexed: s.bitCount = 4; return true;
    case Gdiplus::PixelFormat1bppIndexed: s.bitCount = 1; return true;
    default: return false;
    }
}

namespace {

// Builds an opaque grey ramp with one entry per possible index. With 4 bits n is 16, so entry i
// becomes i * 255 / 15: entry 1 is 17 and entry 15 is 255. With 1 bit the ramp is black and white.
// Only call it for 8 bits or fewer, after bitCount is set.
void DefaultPalette(ImageData& img)
{
    const int n = 1 << img.surface.bitCount;
    img.palette.resize(size_t(n));
    for (int i = 0; i < n; ++i) {
        const int g = n > 1 ? i * 255 / (n - 1) : 0;
        img.palette[size_t(i)] = Gdiplus::Color::MakeARGB(255, BYTE(g), BYTE(g), BYTE(g));
    }
    img.paletteFlags = Gdiplus::PaletteFlagsGrayScale;
}

// Rebuilds the surface's RGBQUAD table from the ARGB palette. The palette is the master copy, so
// call this after each change to it or the two disagree. Alpha is dropped here and lives on only
// in the palette.
void SyncColors(ImageData& img)
{
    img.surface.colors.clear();
    for (Gdiplus::ARGB c : img.palette)
        img.surface.colors.push_back(RGBQUAD{BYTE(c), BYTE(c >> 8), BYTE(c >> 16), 0});
}

} // namespace

// Creates an image that owns its pixel memory. Null means either an unsupported format or a failed
// allocation; callers that must tell the two apart run SetupFormat on a probe first.
std::unique_ptr<ImageData> NewImage(int width, int height, Gdiplus::PixelFormat format)
{
    auto img = std::make_unique<ImageData>();
    if (!SetupFormat(img->surface, format))
        return nullptr;
    const int bpp = img->surface.bitCount;
    const QImage::Format f32 = img->surface.format32;
    const bool r565 = img->surface.rgb565;
    if (!img->surface.Allocate(width, height, bpp, false))
        return nullptr;
    // Allocate is told only the bit count, which cannot tell 555 from 565 or one 32-bit layout
    // from another. The values saved before the call are therefore put back after it.
    img->surface.format32 = f32;
    img->surface.rgb565 = r565;
    img->format = format;
    if (bpp <= 8) {
        DefaultPalette(*img);
        SyncColors(*img);
    }
    return img;
}

// Reads a palette index from a packed row. The caller keeps x and y inside the surface, as nothing
// is checked here. Depths above 8 bits have no index and give 0.
int IndexAt(const Bitmap& b, int x, int y)
{
    const uchar* row = b.Row(y);
    switch (b.bitCount) {
    case 8: return row[x];
    // The left pixel of a pair sits in the high half of the byte: x = 4 reads the top four bits of
    // byte 2, x = 5 the low four.
    case 4: return (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
    // The leftmost pixel is the highest bit. For x = 10 this takes byte 1 and shifts it right by
    // 5.
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    default: return 0;
    }
}

// The counterpart of IndexAt, with the same bit order and the same duty on the caller to pass
// valid coordinates. Neighbours sharing the byte keep their values.
void SetIndexAt(Bitmap& b, int x, int y, int index)
{
    uchar* row = b.Row(y);
    switch (b.bitCount) {
    case 8: row[x] = uchar(index); break;
    case 4: {
        uchar& byte = row[x >> 1];
        // Masking the index to four bits keeps a larger value from spilling into the neighbouring
        // pixel.
        byte = (x & 1) ? uchar((byte & 0xF0) | (index & 0x0F)) : uchar((byte & 0x0F) | ((index & 0x0F) << 4));
        break;
    }
    case 1: {
        uchar& byte = row[x >> 3];
        const uchar mask = uchar(0x80 >> (x & 7));
        // With one bit per pixel, any nonzero index sets the bit.
        byte = index ? uchar(byte | mask) : uchar(byte & ~mask);
        break;
    }
    default: break;
    }
}

// Copies the rectangle r out as a 32-bit QImage, whatever the stored layout. Together with
// StorePicture it forms the route for conversions between formats. The result is ARGB32 for
// indexed images, the stored format32 for 32-bit images with alpha, and RGB32 for the rest. The
// indexed branch does not clip, so r must lie within the surface.
QImage Picture(const ImageData& img, const QRect& r)
{
    const Bitmap& s = img.surface;
    QImage out;
    if (s.bitCount <= 8) {
        out = QImage(r.width(), r.height(), QImage::Format_ARGB32);
        for (int y = 0; y < r.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
            for (int x = 0; x < r.width(); ++x) {
                const size_t i = size_t(IndexAt(s, r.x() + x, r.y() + y));
                // An index past the end of the palette shows as opaque black rather than reading
                // outside the table.
                row[x] = i < img.palette.size() ? img.palette[i] : 0xFF000000u;
            }
        }
    } else {
        out = s.PictureCopy(r);
        if (s.bitCount == 32 && s.format32 != QImage::Format_RGB32) {
            // The bits already have this layout, so only the label changes. A real conversion here
            // would multiply or divide the colours by alpha a second time.
            out.reinterpretAsFormat(s.format32);
        } else {
            // Formats without alpha may hold anything in the top byte, so it is forced to 255
            // before the picture is labelled RGB32.
            for (int y = 0; y < out.height(); ++y) {
                auto* row = reinterpret_cast<QRgb*>(out.scanLine(y));
                for (int x = 0; x < out.width(); ++x)
                    row[x] |= 0xFF000000u;
            }
            out.reinterpretAsFormat(QImage::Format_RGB32);
        }
    }
    return out;
}

// Writes a picture into the image with its top left corner at the given point, converting to the
// stored format. Parts that fall outside the surface are cut off, so the point may be negative.
// Indexed targets need their palette in place beforehand, since colours are matched against it.
void StorePicture(ImageData& img, const QImage& picture, QPoint at)
{
    Bitmap& s = img.surface;
    const QRect area = QRect(at, picture.size()) & QRect(0, 0, s.width, s.height);
    if (area.isEmpty())
        return;
    QImage src;
    if (s.bitCount == 32)
        src = picture.convertToFormat(s.format32);
    else if (s.bitCount <= 8)
        src = picture.convertToFormat(QImage::Format_ARGB32);
    else
        src = picture.convertToFormat(QImage::Format_RGB32);
    std::vector<QRgb> table(img.palette.begin(), img.palette.end());
    // QRect::bottom() is the last row inside the rectangle, hence <=.
    for (int y = area.top(); y <= area.bottom(); ++y) {
        // Steps back from surface to picture coordinates. With at.x() = -3 the area starts at 0,
        // so the row pointer skips the first 3 picture pixels.
        const auto* row = reinterpret_cast<const QRgb*>(src.constScanLine(y - at.y())) + (area.left() - at.x());
        if (s.bitCount > 8) {
            WriteRow(s, y, area.left(), area.width(), row);
            continue;
        }
        for (int x = 0; x < area.width(); ++x) {
            int index = 0;
            // Alpha 127 and below counts as transparent, 128 and above as solid, because an index
            // cannot hold partial cover.
            if (qAlpha(row[x]) < 128) {
                // A transparent pixel takes the palette's transparent entry when it has one.
                const auto it = std::find_if(table.begin(), table.end(), [](QRgb c) { return qAlpha(c) == 0; });
                index = it != table.end() ? int(it - table.begin()) : NearestIndex(table, row[x]);
            } else {
                index = NearestIndex(table, row[x]);
            }
            SetIndexAt(s, area.left() + x, y, index);
        }
    }
}

} // namespace kobu::gdi

using namespace kobu::gdi;
using Surface = kobu::gdi::Bitmap;

namespace Gdiplus {

// Checks the arguments before it changes anything, so a failed call hands out no token and leaves
// the count alone.
Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output)
{
    if (!token || !input)
        return InvalidParameter;
    if (input->GdiplusVersion < 1 || input->GdiplusVersion > 3)
        return UnsupportedGdiplusVersion;
    // A caller that suppresses the background thread has to supply the output structure. The
    // structure itself is only reset to its default values.
    if (input->SuppressBackgroundThread && !output)
        return InvalidParameter;
    if (output)
        *output = GdiplusStartupOutput{};
    // Tokens run upward from 1, which leaves 0 free to mean that no start-up took place.
    static std::atomic<ULONG_PTR> next{1};
    *token = next++;
    ++g_started;
    return Ok;
}

// Takes back one start-up. After two start-ups and one shutdown the count is still 1 and
// GdiplusStarted() stays true. A zero token is ignored.
void GdiplusShutdown(ULONG_PTR token)
{
    if (token && g_started.load() > 0)
        --g_started;
}

// ---- Image

Image::Image() = default;
Image::Image(std::unique_ptr<ImageData> data) : data_(std::move(data)) {}
Image::~Image() = default;

// Records a status and returns it, so a failing method can do both in one return statement.
// Successful calls in this class mostly return Ok directly and leave an earlier recorded error in
// place.
Status Image::SetStatus(Status s) const
{
    lastStatus_ = s;
    return s;
}

// Reading the status also resets it to Ok. A caller that needs the value twice must keep it in a
// variable.
Status Image::GetLastStatus() const
{
    const Status s = lastStatus_;
    lastStatus_ = Ok;
    return s;
}

// Without data the result is 0 and the reason is left in the last status.
UINT Image::GetWidth()
{
    return data_ ? UINT(data_->surface.width) : (SetStatus(InvalidParameter), 0u);
}

UINT Image::GetHeight()
{
    return data_ ? UINT(data_->surface.height) : (SetStatus(InvalidParameter), 0u);
}

// Unlike the size getters, this records no error when there is no data.
PixelFormat Image::GetPixelFormat()
{
    return data_ ? data_->format : PixelFormatUndefined;
}

Status Image::GetRawFormat(GUID* format)
{
    if (!data_ || !format)
        return SetStatus(InvalidParameter);
    *format = data_->rawFormat;
    return Ok;
}

UINT Image::GetFlags()
{
    if (!data_)
        return 0;
    UINT flags = ImageFlagsColorSpaceRGB;
    // An indexed format has no alpha of its own, so transparency there is known only from the
    // palette flags.
    if (IsAlphaPixelFormat(data_->format) || (data_->paletteFlags & PaletteFlagsHasAlpha))
        flags |= ImageFlagsHasAlpha;
    if (data_->fromFile)
        flags |= ImageFlagsHasRealPixelSize | ImageFlagsReadOnly;
    return flags;
}

REAL Image::GetHorizontalResolution() { return data_ ? data_->dpiX : 0; }
REAL Image::GetVerticalResolution() { return data_ ? data_->dpiY : 0; }

// ColorPalette already contains one entry, so only the others are added. For 16 colours that is 12
// + 15 * 4 = 72 bytes. An image without a palette still needs the bare structure.
INT Image::GetPaletteSize()
{
    if (!data_)
        return 0;
    return INT(sizeof(ColorPalette) + sizeof(ARGB) * (data_->palette.empty() ? 0 : data_->palette.size() - 1));
}

// The caller allocates the buffer, using GetPaletteSize() for its size. A smaller one is refused
// before anything is written.
Status Image::GetPalette(ColorPalette* palette, INT size)
{
    if (!data_ || !palette || size < GetPaletteSize())
        return SetStatus(InvalidParameter);
    palette->Flags = data_->paletteFlags;
    palette->Count = UINT(data_->palette.size());
    if (!data_->palette.empty())
        std::memcpy(palette->Entries, data_->palette.data(), data_->palette.size() * sizeof(ARGB));
    return Ok;
}

// Replaces the palette and leaves the stored indices alone, so existing pixels change colour.
Status Image::SetPalette(const ColorPalette* palette)
{
    if (!data_ || !palette || palette->Count == 0)
        return SetStatus(InvalidParameter);
    if (data_->surface.bitCount > 8)
        return Ok; // only indexed images use one
    const size_t max = size_t(1) << data_->surface.bitCount;
    data_->palette.assign(palette->Entries, palette->Entries + std::min<size_t>(palette->Count, max));
    // The palette is kept at exactly one entry per possible index. Surplus entries were cut above,
    // and missing ones become opaque black: 10 colours given to a 4-bit image are followed by 6
    // black ones.
    data_->palette.resize(max, Color::MakeARGB(255, 0, 0, 0));
    data_->paletteFlags = palette->Flags;
    SyncColors(*data_);
    return Ok;
}

// Builds a turned copy and swaps it in at the end, so a failure leaves the image as it was. Any
// pointer into the old pixels is invalid afterwards.
Status Image::RotateFlip(RotateFlipType type)
{
    if (!data_)
        return SetStatus(InvalidParameter);
    if (type < 0 || type > Rotate270FlipX)
        return SetStatus(InvalidParameter);
    // A caller holding a lock may have a pointer straight into the memory that the swap below
    // would release.
    if (data_->locked)
        return SetStatus(WrongState);
    const Surface& old = data_->surface;
    // The low two bits count clockwise quarter turns, and bit 4 asks for a left-right mirror after
    // the turn. Type 5 is therefore one quarter turn followed by the mirror.
    const int rot = type & 3;
    const bool flipX = (type & 4) != 0;
    const int w = old.width, h = old.height;
    const int nw = (rot & 1) ? h : w, nh = (rot & 1) ? w : h;
    auto next = NewImage(nw, nh, data_->format);
    if (!next)
        return SetStatus(OutOfMemory);
    next->palette = data_->palette;
    next->paletteFlags = data_->paletteFlags;
    next->rawFormat = data_->rawFormat;
    // A quarter turn exchanges the axes, so the two resolutions change places along with width and
    // height.
    next->dpiX = (rot & 1) ? data_->dpiY : data_->dpiX;
    next->dpiY = (rot & 1) ? data_->dpiX : data_->dpiY;
    next->fromFile = data_->fromFile;
    SyncColors(*next);
    Surface& dst = next->surface;
    // Zero marks formats with several pixels to a byte, which have to be moved index by index.
    const int bytes = old.bitCount >= 8 ? old.bitCount / 8 : 0;
    // Every pixel is moved as it is stored: turning loses nothing.
    for (int y = 0; y < nh; ++y) {
        uchar* drow = dst.Row(y);
        for (int x = 0; x < nw; ++x) {
            // The loop walks the target and looks up the source pixel for each position. Mirroring
            // the target column first has the effect of flipping after the turn.
            const int rx = flipX ? nw - 1 - x : x;
            int ox = 0, oy = 0;
            switch (rot) {
            case 0: ox = rx; oy = y; break;
            // For a 3 by 2 image, target (0, 0) reads source (0, 1): the bottom left corner ends
            // up at the top left, which is a clockwise quarter turn.
            case 1: ox = y; oy = h - 1 - rx; break;
            case 2: ox = w - 1 - rx; oy = h - 1 - y; break;
            // In the same 3 by 2 image, target (0, 0) reads source (2, 0), so the top right corner
            // moves to the top left.
            case 3: ox = w - 1 - y; oy = rx; break;
            }
            if (bytes)
                std::memcpy(drow + size_t(x) * size_t(bytes), old.Row(oy) + size_t(ox) * size_t(bytes), size_t(bytes));
            else
                SetIndexAt(dst, x, y, IndexAt(old, ox, oy));
        }
    }
    data_ = std::move(next);
    return Ok;
}

// Makes an independent copy with its own memory, even when this image lies over a caller's buffer.
// The caller owns the result. Lock state is not copied. On null, the reason is in this image's
// last status.
Image* Image::Clone()
{
    if (!data_)
        return (SetStatus(InvalidParameter), nullptr);
    auto copy = NewImage(data_->surface.width, data_->surface.height, data_->format);
    if (!copy)
        return (SetStatus(OutOfMemory), nullptr);
    // Rows are copied one by one because the source may have a different stride or be stored
    // bottom row first. The smaller stride bounds the copy on both sides.
    for (int y = 0; y < data_->surface.height; ++y)
        std::memcpy(copy->surface.Row(y), data_->surface.Row(y), size_t(std::min(copy->surface.stride, data_->surface.stride)));
    copy->palette = data_->palette;
    copy->paletteFlags = data_->paletteFlags;
    copy->rawFormat = data_->rawFormat;
    copy->dpiX = data_->dpiX;
    copy->dpiY = data_->dpiY;
    copy->fromFile = data_->fromFile;
    SyncColors(*copy);
    return new Bitmap(std::move(copy));
}

// ---- Bitmap

Bitmap::Bitmap(std::unique_ptr<ImageData> data) : Image(std::move(data)) {}

// Without scan0 it allocates its own pixels and ignores the stride. With scan0 it lays the image
// over the caller's memory without copying, so that memory has to outlive the bitmap. Constructors
// report failure through the last status and leave data_ empty.
Bitmap::Bitmap(INT width, INT height, INT stride, PixelFormat format, BYTE* scan0)
{
    if (!GdiplusStarted()) {
        SetStatus(GdiplusNotInitialized);
        return;
    }
    if (width <= 0 || height <= 0) {
        SetStatus(InvalidParameter);
        return;
    }
    if (!scan0) {
        // NewImage returns null for a bad format as well as for lack of memory. Testing the format
        // first lets the two be reported differently.
        Surface probe;
        if (!SetupFormat(probe, format)) {
            SetStatus(InvalidParameter);
            return;
        }
        data_ = NewImage(width, height, format);
        if (!data_)
            SetStatus(OutOfMemory);
        return;
    }
    auto img = std::make_unique<ImageData>();
    if (!SetupFormat(img->surface, format)) {
        SetStatus(InvalidParameter);
        return;
    }
    const int bpp = img->surface.bitCount;
    // Bytes needed for the pixels alone, rounded up. Three 24-bit pixels need 9 bytes, but the
    // stride must also be a multiple of 4, so 12 is the smallest accepted.
    const int minStride = (width * bpp + 7) / 8;
    if (std::abs(stride) < minStride || (stride % 4) != 0) {
        SetStatus(InvalidParameter);
        return;
    }
    const QImage::Format f32 = img->surface.format32;
    const bool r565 = img->surface.rgb565;
    // A negative stride puts the bottom row at the lowest address.
    uchar* lowest = stride < 0 ? scan0 + ptrdiff_t(height - 1) * stride : scan0;
    // Wrap takes the lowest address, a positive stride and a flag for the row order. With height 3
    // and stride -8, lowest is scan0 - 16.
    img->surface.Wrap(lowest, width, height, bpp, std::abs(stride), stride < 0);
    img->surface.format32 = f32;
    img->surface.rgb565 = r565;
    img->format = format;
    if (bpp <= 8) {
        DefaultPalette(*img);
        SyncColors(*img);
    }
    data_ = std::move(img);
}

Bitmap::Bitmap(INT width, INT height, PixelFormat format) : Bitmap(width, height, 0, format, nullptr) {}

// The Graphics argument is not used. The bitmap is always premultiplied 32-bit.
Bitmap::Bitmap(INT width, INT height, Graphics*) : Bitmap(width, height, 0, PixelFormat32bppPARGB, nullptr) {}

// Lays a temporary bitmap over the DIB, gives it the DIB's colour table, and keeps a clone. The
// caller's bits are needed only during the call.
Bitmap::Bitmap(const BITMAPINFO* info, VOID* bits)
{
    if (!GdiplusStarted()) {
        SetStatus(GdiplusNotInitialized);
        return;
    }
    // INT32_MIN is refused because the height is negated further down, and that value has no
    // positive counterpart.
    if (!info || !bits || info->bmiHeader.biSize < sizeof(BITMAPINFOHEADER) || info->bmiHeader.biWidth <= 0 ||
        info->bmiHeader.biHeight == 0 || info->bmiHeader.biHeight == INT32_MIN) {
        SetStatus(InvalidParameter);
        return;
    }
    const BITMAPINFOHEADER& h = info->bmiHeader;
    PixelFormat format = FormatOfBitCount(h.biBitCount);
    if (h.biBitCount == 16 && h.biCompression == BI_BITFIELDS) {
        const auto* masks = reinterpret_cast<const DWORD*>(reinterpret_cast<const BYTE*>(info) + h.biSize);
        // A red mask of 0xF800 covers the top five bits, which marks 565. Any other mask keeps the
        // 555 default.
        if (masks[0] == 0xF800)
            format = PixelFormat16bppRGB565;
    } else if (h.biCompression != BI_RGB && !(h.biCompression == BI_BITFIELDS && h.biBitCount == 32)) {
        SetStatus(NotImplemented);
        return;
    }
    const int height = h.biHeight < 0 ? -h.biHeight : h.biHeight;
    const INT stride = INT(DibRowBytes(h.biWidth, h.biBitCount));
    // A positive height means the bottom row comes first in memory, so the top row is the last one
    // stored. For two rows of 8 bytes, top is bits + 8 with stride -8, and the other constructor
    // works its way back to bits as the lowest address.
    BYTE* top = static_cast<BYTE*>(bits) + (h.biHeight > 0 ? ptrdiff_t(height - 1) * stride : 0);
    Bitmap over(h.biWidth, height, h.biHeight > 0 ? -stride : stride, format, top);
    if (over.GetLastStatus() != Ok || !over.data_) {
        // A zero format means that the bit count has no matching layout, which is reported as not
        // implemented rather than as a bad argument.
        SetStatus(format ? InvalidParameter : NotImplemented);
        return;
    }
    if (h.biBitCount <= 8) {
        const DWORD max = DWORD(1) << h.biBitCount;
        // A biClrUsed of 0 means a full table. A count above the maximum is also limited to it,
        // and entries beyond n keep the opaque black assigned below.
        const DWORD n = h.biClrUsed && h.biClrUsed < max ? h.biClrUsed : max;
        const auto* table = reinterpret_cast<const RGBQUAD*>(reinterpret_cast<const BYTE*>(info) + h.biSize);
        over.data_->palette.assign(max, Color::MakeARGB(255, 0, 0, 0));
        for (DWORD i = 0; i < n; ++i)
            over.data_->palette[i] = Color::MakeARGB(255, table[i].rgbRed, table[i].rgbGreen, table[i].rgbBlue);
        over.data_->paletteFlags = 0;
        SyncColors(*over.data_);
    }
    // A bitmap made from a DIB keeps its own copy of the pixels.
    Image* copy = over.Image::Clone();
    // The clone was asked for by its qualified name because the Clone overloads declared in Bitmap
    // hide the one in Image.
    if (!copy) {
        SetStatus(OutOfMemory);
        return;
    }
    // Image::Clone creates a Bitmap, which makes this cast valid. Its data is moved over and the
    // empty shell is then deleted.
    data_ = std::move(static_cast<Bitmap*>(copy)->data_);
    delete copy;
}

// Copies the pixels and colour table of a GDI bitmap, so the handle stays with the caller and
// later drawing on it does not show here. The palette argument is not used.
Bitmap::Bitmap(HBITMAP hbm, HPALETTE)
{
    if (!GdiplusStarted()) {
        SetStatus(GdiplusNotInitialized);
        return;
    }
    kobu::gdi::Bitmap* src = AsBitmap(hbm);
    if (!src || !src->bits) {
        SetStatus(InvalidParameter);
        return;
    }
    const int bpp = src->bitCount;
    // The bit count alone would give 555, so the surface's own flag picks 565. A 32-bit source
    // becomes a format without alpha, and its top byte is ignored on reading.
    PixelFormat format = bpp == 16 && src->rgb565 ? PixelFormat16bppRGB565 : FormatOfBitCount(bpp);
    data_ = NewImage(src->width, src->height, format);
    if (!data_) {
        SetStatus(OutOfMemory);
        return;
    }
    for (int y = 0; y < src->height; ++y)
        std::memcpy(data_->surface.Row(y), src->Row(y), size_t(std::min(src->stride, data_->surface.stride)));
    if (bpp <= 8) {
        data_->palette.clear();
        for (const RGBQUAD& q : src->colors)
            data_->palette.push_back(Color::MakeARGB(255, q.rgbRed, q.rgbGreen, q.rgbBlue));
        // A short colour table is filled up with opaque black, so each possible index has an
        // entry.
        data_->palette.resize(size_t(1) << bpp, Color::MakeARGB(255, 0, 0, 0));
        data_->paletteFlags = 0;
        SyncColors(*data_);
    }
}

// Returns an object even when construction failed. The caller must check its last status and
// delete it.
Bitmap* Bitmap::FromBITMAPINFO(const BITMAPINFO* info, VOID* bits)
{
    auto* b = new Bitmap(info, bits);
    return b;
}

Bitmap* Bitmap::FromHBITMAP(HBITMAP hbm, HPALETTE hpal)
{
    return new Bitmap(hbm, hpal);
}

Bitmap* Bitmap::Clone(const Rect& rect, PixelFormat format)
{
    return Clone(rect.X, rect.Y, rect.Width, rect.Height, format);
}

// Copies part of the image, in another format if asked. The rectangle has to lie wholly inside; it
// is refused, not clipped. The caller owns the result.
Bitmap* Bitmap::Clone(INT x, INT y, INT width, INT height, PixelFormat format)
{
    if (!data_ || width <= 0 || height <= 0 || x < 0 || y < 0 || x + width > data_->surface.width ||
        y + height > data_->surface.height)
        return (SetStatus(InvalidParameter), nullptr);
    if (format == PixelFormatDontCare)
        format = data_->format;
    auto copy = NewImage(width, height, format);
    if (!copy)
        return (SetStatus(OutOfMemory), nullptr);
    if (format == data_->format) {
        const int bpp = data_->surface.bitCount;
        // With equal formats the stored values are moved unchanged. Going through a picture could
        // alter them, for example by matching an index to another palette entry of the same
        // colour.
        for (int row = 0; row < height; ++row) {
            if (bpp >= 8) {
                std::memcpy(copy->surface.Row(row), data_->surface.Row(y + row) + size_t(x) * size_t(bpp / 8),
                            size_t(width) * size_t(bpp / 8));
            } else {
                for (int col = 0; col < width; ++col)
                    SetIndexAt(copy->surface, col, row, IndexAt(data_->surface, x + col, y + row));
            }
        }
        copy->palette = data_->palette;
        copy->paletteFlags = data_->paletteFlags;
        SyncColors(*copy);
    } else {
        if (copy->surface.bitCount <= 8) {
            // An indexed target takes over the source's palette if there is one and otherwise
            // keeps the grey ramp from NewImage. This has to happen before StorePicture, which
            // matches colours against it.
            copy->palette = data_->palette.empty() ? copy->palette : data_->palette;
            copy->palette.resize(size_t(1) << copy->surface.bitCount, Color::MakeARGB(255, 0, 0, 0));
            SyncColors(*copy);
        }
        StorePicture(*copy, Picture(*data_, QRect(x, y, width, height)), QPoint(0, 0));
    }
    copy->rawFormat = data_->rawFormat;
    copy->dpiX = data_->dpiX;
    copy->dpiY = data_->dpiY;
    return new Bitmap(std::move(copy));
}

// Gives the caller access to a rectangle of pixels, either directly in the image's memory or
// through a buffer in the requested format. Only one lock can be held at a time. With a buffer,
// changes reach the image only in UnlockBits, and only if the write flag was given here.
Status Bitmap::LockBits(const Rect* rect, UINT flags, PixelFormat format, BitmapData* out)
{
    if (!data_ || !out)
        return SetStatus(InvalidParameter);
    if (data_->locked)
        return SetStatus(WrongState);
    const QRect full(0, 0, data_->surface.width, data_->surface.height);
    const QRect r = rect ? QRect(rect->X, rect->Y, rect->Width, rect->Height) : full;
    if (r.isEmpty() || !full.contains(r))
        return SetStatus(InvalidParameter);
    kobu::gdi::Bitmap probe;
    if (!SetupFormat(probe, format))
        return SetStatus(InvalidParameter);
    // UnlockBits relies on these saved values to decide whether and where to copy back.
    data_->lockRect = r;
    data_->lockFlags = flags;
    data_->lockFormat = format;
    out->Width = UINT(r.width());
    out->Height = UINT(r.height());
    out->PixelFormat = format;
    out->Reserved = 0;
    const kobu::gdi::Bitmap& s = data_->surface;
    // Direct access needs the same format and no buffer from the caller. Below 8 bits it also
    // needs x = 0, since Scan0 can only point to a whole byte and a rectangle starting at x = 3
    // would begin in the middle of one.
    if (format == data_->format && !(flags & ImageLockModeUserInputBuf) && (s.bitCount >= 8 || r.x() == 0)) {
        // The memory itself.
        out->Scan0 = s.Row(r.y()) + size_t(r.x()) * size_t(s.bitCount / 8);
        // Scan0 is the top row. In a bottom-up surface the next row lies at a lower address, so
        // the stride is negative.
        out->Stride = s.bottomUp ? -s.stride : s.stride;
        // An empty lockBuffer is how UnlockBits recognises direct access, so a buffer left from an
        // earlier lock must go.
        data_->lockBuffer.clear();
        data_->locked = true;
        return Ok;
    }
    const int stride = int(DibRowBytes(r.width(), WORD(probe.bitCount)));
    uchar* buffer;
    if (flags & ImageLockModeUserInputBuf) {
        // For a user buffer, Scan0 and Stride are inputs. The stride may be negative, but its size
        // has to hold one row of pixels.
        if (!out->Scan0 || std::abs(out->Stride) < (r.width() * probe.bitCount + 7) / 8)
            return SetStatus(InvalidParameter);
        buffer = static_cast<uchar*>(out->Scan0);
        data_->lockBuffer.clear();
    } else {
        // The buffer starts as zeros, which is what the caller sees if the lock is for writing
        // only.
        data_->lockBuffer.assign(size_t(stride) * size_t(r.height()), 0);
        buffer = data_->lockBuffer.data();
        out->Scan0 = buffer;
        out->Stride = stride;
    }
    if ((flags & ImageLockModeRead) && format == data_->format) {
        // Same layout: the stored bytes as they are (indices stay indices).
        const int bytes = probe.bitCount >= 8 ? probe.bitCount / 8 : 0;
        for (int y = 0; y < r.height(); ++y) {
            uchar* row = static_cast<uchar*>(out->Scan0) + ptrdiff_t(y) * out->Stride;
            if (bytes) {
                std::memcpy(row, s.Row(r.y() + y) + size_t(r.x()) * size_t(bytes), size_t(r.width()) * size_t(bytes));
            } else {
                kobu::gdi::Bitmap line;
                // A one-row surface over the buffer row lets SetIndexAt do the bit packing. The
                // rectangle's first pixel lands on bit 0 of the row's pixel order, wherever it sat
                // within a byte in the image.
                line.Wrap(row, r.width(), 1, probe.bitCount, std::abs(out->Stride), false);
                for (int x = 0; x < r.width(); ++x)
                    SetIndexAt(line, x, 0, IndexAt(s, r.x() + x, r.y() + y));
            }
        }
    } else if (flags & ImageLockModeRead) {
        // With a different format, a temporary image is laid over the output buffer and
        // StorePicture converts straight into it.
        ImageData view;
        SetupFormat(view.surface, format);
        const QImage::Format f32 = view.surface.format32;
        const bool r565 = view.surface.rgb565;
        const int bpp = view.surface.bitCount;
        uchar* lowest = out->Stride < 0 ? static_cast<uchar*>(out->Scan0) + ptrdiff_t(r.height() - 1) * out->Stride
                                        : static_cast<uchar*>(out->Scan0);
        view.surface.Wrap(lowest, r.width(), r.height(), bpp, std::abs(out->Stride), out->Stride < 0);
        // As in NewImage, the layout details are set again after the surface is set up, because
        // Wrap receives only the bit count.
        view.surface.format32 = f32;
        view.surface.rgb565 = r565;
        view.format = format;
        view.palette = data_->palette;
        if (bpp <= 8 && view.palette.empty())
            view.palette.assign(size_t(1) << bpp, Color::MakeARGB(255, 0, 0, 0));
        SyncColors(view);
        StorePicture(view, Picture(*data_, r), QPoint(0, 0));
    }
    data_->locked = true;
    return Ok;
}

// Ends the lock and, for a buffered write, copies the pixels back. It reads Scan0 and Stride from
// the structure passed in, so the caller should hand back the one LockBits filled.
Status Bitmap::UnlockBits(BitmapData* in)
{
    if (!data_ || !in || !data_->locked)
        return SetStatus(InvalidParameter);
    data_->locked = false;
    // With direct access the caller's writes are already in the image, so there is nothing to
    // copy.
    const bool direct = data_->lockFormat == data_->format && data_->lockBuffer.empty() &&
                        !(data_->lockFlags & ImageLockModeUserInputBuf);
    if (direct || !(data_->lockFlags & ImageLockModeWrite))
        return Ok;
    // Same format: stored bytes or indices go back unchanged, mirroring the copy made in LockBits.
    if (data_->lockFormat == data_->format) {
        const QRect r = data_->lockRect;
        kobu::gdi::Bitmap& s = data_->surface;
        const int bytes = s.bitCount >= 8 ? s.bitCount / 8 : 0;
        for (int y = 0; y < r.height(); ++y) {
            uchar* row = static_cast<uchar*>(in->Scan0) + ptrdiff_t(y) * in->Stride;
            if (bytes) {
                std::memcpy(s.Row(r.y() + y) + size_t(r.x()) * size_t(bytes), row, size_t(r.width()) * size_t(bytes));
            } else {
                kobu::gdi::Bitmap line;
                line.Wrap(row, r.width(), 1, s.bitCount, std::abs(in->Stride), false);
                for (int x = 0; x < r.width(); ++x)
                    SetIndexAt(s, r.x() + x, r.y() + y, IndexAt(line, x, 0));
            }
        }
        data_->lockBuffer.clear();
        return Ok;
    }
    // Different format: the buffer is viewed as an image, read as a picture and stored at the
    // rectangle's corner, which converts it to the image's own format.
    ImageData view;
    SetupFormat(view.surface, data_->lockFormat);
    const QImage::Format f32 = view.surface.format32;
    const bool r565 = view.surface.rgb565;
    const int bpp = view.surface.bitCount;
    const QRect r = data_->lockRect;
    uchar* lowest = in->Stride < 0 ? static_cast<uchar*>(in->Scan0) + ptrdiff_t(r.height() - 1) * in->Stride
                                   : static_cast<uchar*>(in->Scan0);
    view.surface.Wrap(lowest, r.width(), r.height(), bpp, std::abs(in->Stride), in->Stride < 0);
    view.surface.format32 = f32;
    view.surface.rgb565 = r565;
    view.format = data_->lockFormat;
    view.palette = data_->palette;
    SyncColors(view);
    StorePicture(*data_, Picture(view, QRect(0, 0, r.width(), r.height())), r.topLeft());
    data_->lockBuffer.clear();
    return Ok;
}

// Indexed pixels are looked up in the palette, with black for an index beyond it. Other formats go
// through a one-pixel picture.
Status Bitmap::GetPixel(INT x, INT y, Color* color)
{
    if (!data_ || !color || x < 0 || y < 0 || x >= data_->surface.width || y >= data_->surface.height)
        return SetStatus(InvalidParameter);
    if (data_->surface.bitCount <= 8) {
        const size_t i = size_t(IndexAt(data_->surface, x, y));
        color->SetValue(i < data_->palette.size() ? data_->palette[i] : Color::Black);
        return Ok;
    }
    // Converting to ARGB32 undoes premultiplication, so the caller gets the plain colour.
    const QImage px = Picture(*data_, QRect(x, y, 1, 1)).convertToFormat(QImage::Format_ARGB32);
    color->SetValue(px.pixel(0, 0));
    return Ok;
}

// Stores through a one-pixel picture, so the colour is converted to the image's format, including
// premultiplying or dropping alpha as that format requires.
Status Bitmap::SetPixel(INT x, INT y, const Color& color)
{
    if (!data_ || x < 0 || y < 0 || x >= data_->surface.width || y >= data_->surface.height)
        return SetStatus(InvalidParameter);
    if (IsIndexedPixelFormat(data_->format))
        return SetStatus(InvalidParameter); // as on the platform
    QImage px(1, 1, QImage::Format_ARGB32);
    px.setPixel(0, 0, color.GetValue());
    StorePicture(*data_, px, QPoint(x, y));
    return Ok;
}

// Draws the image over the background colour and copies the result into a new 32-bit DIB section.
// The caller owns the handle and must release it with DeleteObject. On failure *out is not
// written.
Status Bitmap::GetHBITMAP(const Color& background, HBITMAP* out)
{
    if (!data_ || !out)
        return SetStatus(InvalidParameter);
    const int w = data_->surface.width, h = data_->surface.height;
    QImage composed(w, h, QImage::Format_ARGB32_Premultiplied);
    composed.fill(QColor::fromRgba(background.GetValue()));
    {
        // The inner block ends the painter before the pixels of composed are read.
        QPainter p(&composed);
        p.drawImage(0, 0, Picture(*data_, QRect(0, 0, w, h)));
    }
    BITMAPINFO bi{};
    // The negative height asks for the top row first, matching the order of QImage's scan lines.
    bi.bmiHeader = {sizeof(BITMAPINFOHEADER), w, -h, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
    void* bits = nullptr;
    HBITMAP bm = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!bm)
        return SetStatus(OutOfMemory);
    // Rows of 32-bit pixels need no padding, so row y starts exactly at y * w * 4.
    for (int y = 0; y < h; ++y)
        std::memcpy(static_cast<uchar*>(bits) + size_t(y) * size_t(w) * 4, composed.constScanLine(y), size_t(w) * 4);
    *out = bm;
    return Ok;
}

// Changes only the recorded resolution. The pixels and the size in pixels stay the same.
Status Bitmap::SetResolution(REAL dpiX, REAL dpiY)
{
    if (!data_ || dpiX <= 0 || dpiY <= 0)
        return SetStatus(InvalidParameter);
    data_->dpiX = dpiX;
    data_->dpiY = dpiY;
    return Ok;
}

} // namespace Gdiplus

// Turns the constructor's recorded status into a return value. *bitmap is null unless the call
// succeeds, and then the caller owns the object.
Gdiplus::GpStatus GdipCreateBitmapFromGdiDib(const BITMAPINFO* info, VOID* bits, GpBitmap** bitmap)
{
    if (!bitmap)
        return Gdiplus::InvalidParameter;
    *bitmap = nullptr;
    auto* b = new (std::nothrow) Gdiplus::Bitmap(info, bits);
    if (!b)
        return Gdiplus::OutOfMemory;
    // Kept in a variable because reading the status clears it.
    const Gdiplus::Status s = b->GetLastStatus();
    if (s != Gdiplus::Ok || !b->Data()) {
        delete b;
        // An object with status Ok but no data still counts as a failure and is reported as lack
        // of memory.
        return s != Gdiplus::Ok ? s : Gdiplus::OutOfMemory;
    }
    *bitmap = b;
    return Gdiplus::Ok;
}

// Same pattern as the DIB version. With a non-null scan0 the bitmap uses the caller's memory,
// which must stay valid until the bitmap is disposed of.
Gdiplus::GpStatus GdipCreateBitmapFromScan0(INT width, INT height, INT stride, Gdiplus::PixelFormat format, BYTE* scan0,
                                            GpBitmap** bitmap)
{
    if (!bitmap)
        return Gdiplus::InvalidParameter;
    *bitmap = nullptr;
    auto* b = new (std::nothrow) Gdiplus::Bitmap(width, height, stride, format, scan0);
    if (!b)
        return Gdiplus::OutOfMemory;
    const Gdiplus::Status s = b->GetLastStatus();
    if (s != Gdiplus::Ok || !b->Data()) {
        delete b;
        return s != Gdiplus::Ok ? s : Gdiplus::OutOfMemory;
    }
    *bitmap = b;
    return Gdiplus::Ok;
}

// On failure *clone is null and the status comes from the source image, where Clone recorded it.
// Reading it here clears it there.
Gdiplus::GpStatus GdipCloneImage(GpImage* image, GpImage** clone)
{
    if (!image || !clone)
        return Gdiplus::InvalidParameter;
    *clone = image->Clone();
    return *clone ? Gdiplus::Ok : image->GetLastStatus();
}

// Deleting null does nothing, so a null image also gives Ok.
Gdiplus::GpStatus GdipDisposeImage(GpImage* image)
{
    delete image;
    return Gdiplus::Ok;
}

Gdiplus::GpStatus GdipImageRotateFlip(GpImage* image, Gdiplus::RotateFlipType type)
{
    return image ? image->RotateFlip(type) : Gdiplus::InvalidParameter;
}
