// GDI+ encoders and decoders: BMP (written here, in the picture's own depth), true-colour PNG
// through libpng (PngFileWriter), JPEG, TIFF and palette PNG through Qt's image writers; BMP, GIF, JPEG, PNG and TIFF read through Qt's image readers.

#include "gdi/GdiPlusInternal.h"
#include "gdi/PngFileWriter.h"

#include <QBuffer>
#include <QFile>
#include <QImageReader>
#include <QImageWriter>

#include <cstring>
#include <string>

using namespace kobu::gdi;

namespace {

// One picture format as both listings and both directions of file access see it. Decode compares
// qtFormat with the name Qt's reader reports, and Save uses it to choose the writing path, so it
// must be Qt's own lower-case name. With encoder false the format can be read and listed as a
// decoder only.
struct Codec {
    GUID clsid;
    GUID format;
    const char* name;
    const char* extensions;
    const char* description;
    const char* mime;
    const char* qtFormat;
    bool encoder;
};

// The order here is the order of the listings. All five rows are decoders and four are encoders,
// as GIF is read but not written. A new row is listed and matched without further code, but Save
// needs a path that can write it.
const Codec kCodecs[] = {
    {{0x557CF400, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}}, Gdiplus::ImageFormatBMP,
     "Built-in BMP Codec", "*.BMP;*.DIB;*.RLE", "BMP", "image/bmp", "bmp", true},
    {{0x557CF401, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}}, Gdiplus::ImageFormatJPEG,
     "Built-in JPEG Codec", "*.JPG;*.JPEG;*.JPE;*.JFIF", "JPEG", "image/jpeg", "jpeg", true},
    {{0x557CF402, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}}, Gdiplus::ImageFormatGIF,
     "Built-in GIF Codec", "*.GIF", "GIF", "image/gif", "gif", false},
    {{0x557CF405, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}}, Gdiplus::ImageFormatTIFF,
     "Built-in TIFF Codec", "*.TIF;*.TIFF", "TIFF", "image/tiff", "tiff", true},
    {{0x557CF406, 0x1A04, 0x11D3, {0x9A, 0x73, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E}}, Gdiplus::ImageFormatPNG,
     "Built-in PNG Codec", "*.PNG", "PNG", "image/png", "png", true},
};

// Works in two passes over the table. The first counts the records and bytes; with num and size
// given it reports them and stops. Otherwise it checks the caller's numbers against the fresh
// count and fills the block. Both passes must skip the same rows and count the same texts, or the
// second would write past the reported size.
Gdiplus::Status ListCodecs(bool encoders, UINT* num, UINT* size, UINT wantNum, UINT wantSize, Gdiplus::ImageCodecInfo* out)
{
    UINT count = 0, bytes = 0;
    for (const Codec& c : kCodecs) {
        if (encoders && !c.encoder)
            continue;
        ++count;
        bytes += UINT(sizeof(Gdiplus::ImageCodecInfo));
        for (const char* s : {c.name, c.extensions, c.description, c.mime})
            bytes += UINT(std::strlen(s) + 1);
        bytes += 4; // the DLL name: "" padded
    }
    if (num && size) {
        *num = count;
        *size = bytes;
        return Gdiplus::Ok;
    }
    // The count has to match exactly because the texts begin right behind the last record; a
    // larger block is accepted and its tail left alone.
    if (!out || wantNum != count || wantSize < bytes)
        return Gdiplus::InvalidParameter;
    char* text = reinterpret_cast<char*>(out + count);
    // Copies a text with its terminator to the next free place in the caller's block and returns
    // where it went, so the records point into that block and not into the table.
    auto put = [&](const char* s) {
        const size_t n = std::strlen(s) + 1;
        std::memcpy(text, s, n);
        const char* at = text;
        text += n;
        return at;
    };
    UINT i = 0;
    for (const Codec& c : kCodecs) {
        if (encoders && !c.encoder)
            continue;
        Gdiplus::ImageCodecInfo& info = out[i++];
        // Clears the fields that are not set below, such as the signature count and pointers.
        info = Gdiplus::ImageCodecInfo{};
        info.Clsid = c.clsid;
        info.FormatID = c.format;
        info.CodecName = put(c.name);
        info.DllName = put("");
        // Moves over the padding so that this text takes the four bytes the counting pass added
        // for it.
        text += 3;
        info.FormatDescription = put(c.description);
        info.FilenameExtension = put(c.extensions);
        info.MimeType = put(c.mime);
        info.Flags = (c.encoder ? Gdiplus::ImageCodecFlagsEncoder : 0) | Gdiplus::ImageCodecFlagsDecoder |
                     Gdiplus::ImageCodecFlagsSupportBitmap | Gdiplus::ImageCodecFlagsBuiltin;
        info.Version = 1;
    }
    return Gdiplus::Ok;
}

// Finds a codec that can write. The GIF identifier yields null like an unknown one, which Save
// turns into InvalidParameter.
const Codec* CodecByClsid(const CLSID* clsid)
{
    if (!clsid)
        return nullptr;
    for (const Codec& c : kCodecs)
        if (c.encoder && c.clsid == *clsid)
            return &c;
    return nullptr;
}

// The bit count of a BMP file's picture, or 0.
int BmpBitCount(const QString& path)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return 0;
    // The file header takes 14 bytes and the bit count lies 14 bytes into the info header, so it
    // is the little-endian pair at 28 and 29 and 30 bytes are enough.
    const QByteArray head = f.read(30);
    if (head.size() < 30 || head[0] != 'B' || head[1] != 'M')
        return 0;
    return uchar(head[28]) | (uchar(head[29]) << 8);
}

// The colour table of a GIF's first picture (its own or the global one) and its transparent index.
bool GifColours(const QString& path, QList<QRgb>& colours, int& transparent)
{
    QFile f(path);
    if (!f.open(QIODevice::ReadOnly))
        return false;
    const QByteArray d = f.read(4 * 1024 * 1024);
    // Reads past the end give -1 instead of touching memory outside the buffer, which lets the
    // parser below test for truncation with plain comparisons.
    auto byte = [&](qsizetype i) { return i < d.size() ? int(uchar(d[i])) : -1; };
    if (d.size() < 13 || !d.startsWith("GIF8"))
        return false;
    transparent = -1;
    auto table = [&](qsizetype at, int flags) {
        colours.clear();
        // The low three bits hold the table size as a power of two less one: a value of 7 gives 1
        // << 8 = 256 colours, or 768 bytes.
        const int n = 1 << ((flags & 7) + 1);
        for (int i = 0; i < n; ++i)
            colours.push_back(qRgb(byte(at + 3 * i), byte(at + 3 * i + 1), byte(at + 3 * i + 2)));
        return at + 3 * n;
    };
    // The signature and screen descriptor take 13 bytes. Bit 7 of the flags at offset 10 says that
    // a global table follows, and then the blocks start behind it.
    qsizetype pos = 13;
    if (byte(10) & 0x80)
        pos = table(13, byte(10));
    while (pos < d.size()) {
        const int b = byte(pos);
        if (b == 0x21) {
            const int label = byte(pos + 1);
            pos += 2;
            // A graphic control extension: after the length byte come the flags, whose bit 0 marks
            // transparency, two bytes of delay and the transparent index. It stands before the
            // picture it applies to, so it has been read by the time the picture is reached.
            if (label == 0xF9 && byte(pos) >= 4 && (byte(pos + 1) & 1))
                transparent = byte(pos + 4);
            // Steps over the length-prefixed sub-blocks of any extension up to the zero length
            // that ends them; the increment after the loop passes that zero.
            while (pos < d.size() && byte(pos) > 0)
                pos += byte(pos) + 1;
            ++pos;
        } else if (b == 0x2C) {
            // The image descriptor is a marker byte and four 16-bit numbers, so its flags are at
            // offset 9. A local table replaces the global one, as table() clears the list first.
            // Parsing ends here because only the first picture matters.
            const int flags = byte(pos + 9);
            if (flags & 0x80)
                table(pos + 10, flags);
            return !colours.isEmpty() && byte(pos + 9) >= 0;
        } else {
            return false;
        }
    }
    return false;
}

// A decoded GIF picture back in palette form, when every pixel is a colour of the table.
bool ToIndexed(QImage& img, const QList<QRgb>& colours, int transparent)
{
    QImage out(img.size(), QImage::Format_Indexed8);
    QList<QRgb> table = colours;
    // Takes the alpha off the transparent entry but keeps its colour, so an opaque pixel of the
    // same colour no longer matches this entry.
    if (transparent >= 0 && transparent < table.size())
        table[transparent] &= 0x00FFFFFFu;
    out.setColorTable(table);
    const QImage src = img.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < src.height(); ++y) {
        const auto* row = reinterpret_cast<const QRgb*>(src.constScanLine(y));
        uchar* o = out.scanLine(y);
        for (int x = 0; x < src.width(); ++x) {
            int index = -1;
            // Transparent pixels go by alpha alone, since the decoder may have given them another
            // colour than the table has.
            if (qAlpha(row[x]) == 0 && transparent >= 0 && transparent < table.size()) {
                index = transparent;
            } else {
                // The first match wins, so among duplicate colours the lowest index is used; the
                // picture looks the same though its indices may differ from the file's.
                for (qsizetype i = 0; i < table.size(); ++i)
                    if (table[i] == row[x]) {
                        index = int(i);
                        break;
                    }
            }
            // One colour outside the table abandons the conversion. The caller's picture is
            // replaced only after the loops, so it is still whole here.
            if (index < 0)
                return false;
            o[x] = uchar(index);
        }
    }
    img = out;
    return true;
}

// Reads a file into a new ImageData in four steps: check that the file can be opened, let Qt
// decode it, choose the pixel format that fits the decoded picture, then copy pixels, palette, raw
// format and resolution. On failure it returns null and status holds the reason; on success status
// is Ok.
std::unique_ptr<ImageData> Decode(const char* filename, Gdiplus::Status& status)
{
    if (!filename || !*filename) {
        status = Gdiplus::InvalidParameter;
        return nullptr;
    }
    const QString path = QString::fromUtf8(filename);
    QFile probe(path);
    // Existence and access are tested before decoding, so that a missing file and one that cannot
    // be opened get their own codes.
    if (!probe.exists()) {
        status = Gdiplus::FileNotFound;
        return nullptr;
    }
    if (!probe.open(QIODevice::ReadOnly)) {
        status = Gdiplus::Win32Error;
        return nullptr;
    }
    probe.close();
    QImageReader reader(path);
    // Keeps the picture as stored, without applying an orientation from its metadata, so width and
    // height match the file.
    reader.setAutoTransform(false);
    const QByteArray kind = reader.format();
    QImage img = reader.read();
    if (img.isNull()) {
        // Unsupported and damaged data both end as UnknownImageFormat; the remaining reader errors
        // become OutOfMemory.
        status = reader.error() == QImageReader::UnsupportedFormatError ? Gdiplus::UnknownImageFormat
                                                                        : Gdiplus::OutOfMemory;
        if (reader.error() == QImageReader::InvalidDataError)
            status = Gdiplus::UnknownImageFormat;
        return nullptr;
    }

    // Qt may deliver a GIF in 32 bits. The palette form is restored where possible; if that fails,
    // img is unchanged and takes one of the true-colour branches below.
    if (kind == "gif" && img.format() != QImage::Format_Indexed8) {
        QList<QRgb> colours;
        int transparent = -1;
        if (GifColours(path, colours, transparent))
            ToIndexed(img, colours, transparent);
    }
    Gdiplus::PixelFormat format;
    if (img.format() == QImage::Format_Mono || img.format() == QImage::Format_MonoLSB) {
        // One-bit pictures are widened to a byte per pixel, so the row copy below has a single
        // indexed layout to handle.
        img = img.convertToFormat(QImage::Format_Indexed8);
        format = Gdiplus::PixelFormat8bppIndexed;
    } else if (img.format() == QImage::Format_Indexed8) {
        format = Gdiplus::PixelFormat8bppIndexed;
    } else if (img.format() == QImage::Format_Grayscale8) {
        // Grey becomes a palette in which entry i is the grey level i, so each index equals the
        // old pixel value.
        QList<QRgb> grey(256);
        for (int i = 0; i < 256; ++i)
            grey[i] = qRgb(i, i, i);
        img = img.convertToFormat(QImage::Format_Indexed8, grey);
        format = Gdiplus::PixelFormat8bppIndexed;
    } else if (img.hasAlphaChannel()) {
        format = Gdiplus::PixelFormat32bppARGB;
    } else if (kind == "bmp" && BmpBitCount(path) == 32) {
        // Qt reports a 32-bit BMP without alpha much like a 24-bit one, so the bit count from the
        // file decides and the picture keeps its 32-bit depth.
        format = Gdiplus::PixelFormat32bppRGB;
    } else {
        format = Gdiplus::PixelFormat24bppRGB;
    }
    auto data = NewImage(img.width(), img.height(), format);
    if (!data) {
        status = Gdiplus::OutOfMemory;
        return nullptr;
    }
    if (format == Gdiplus::PixelFormat8bppIndexed) {
        const QList<QRgb> table = img.colorTable();
        data->palette.assign(table.begin(), table.end());
        // Filled up to 256 with opaque black, so every possible byte in a row has an entry. The
        // alpha test below uses the file's own table.
        data->palette.resize(256, Gdiplus::Color::MakeARGB(255, 0, 0, 0));
        data->paletteFlags = 0;
        for (QRgb c : table)
            if (qAlpha(c) < 255)
                data->paletteFlags |= Gdiplus::PaletteFlagsHasAlpha;
        // The surface has a second copy of the palette in RGBQUAD order, blue first. It is rebuilt
        // from the first so that the two agree.
        data->surface.colors.clear();
        for (Gdiplus::ARGB c : data->palette)
            data->surface.colors.push_back(RGBQUAD{BYTE(c), BYTE(c >> 8), BYTE(c >> 16), 0});
        for (int y = 0; y < img.height(); ++y)
            std::memcpy(data->surface.Row(y), img.constScanLine(y), size_t(img.width()));
    } else {
        StorePicture(*data, img, QPoint(0, 0));
    }
    // If no row matches, rawFormat stays as NewImage left it.
    for (const Codec& c : kCodecs)
        if (kind == c.qtFormat)
            data->rawFormat = c.format;
    // Converts dots per metre to dots per inch: 3780 * 0.0254 = 96.012. A file without a
    // resolution keeps the value set by NewImage.
    if (img.dotsPerMeterX() > 0)
        data->dpiX = float(img.dotsPerMeterX() * 0.0254);
    if (img.dotsPerMeterY() > 0)
        data->dpiY = float(img.dotsPerMeterY() * 0.0254);
    data->fromFile = true;
    status = Gdiplus::Ok;
    return data;
}

// BMP in the picture's own depth: 1, 4, 8 bits with the palette, 16, 24, 32 bits as stored.
bool WriteBmp(const ImageData& img, QIODevice& out)
{
    const Bitmap& s = img.surface;
    const int bpp = s.bitCount;
    // BMP rows are padded to a multiple of four bytes, so this may differ from the surface's own
    // stride.
    const DWORD stride = DibRowBytes(s.width, WORD(bpp));
    const DWORD colors = bpp <= 8 ? DWORD(1) << bpp : 0;
    // Readers take uncompressed 16-bit BMP data as 5-5-5. A 5-6-5 surface must therefore be marked
    // as bit fields and carry its three channel masks, 12 bytes counted into the header size.
    const bool masks = bpp == 16 && s.rgb565;
    // The offset of the pixels: with 8 bits it is 14 + 40 + 256 * 4 = 1078 bytes. It has to equal
    // the bytes appended below before the first row.
    const DWORD headerBytes = sizeof(BITMAPFILEHEADER) + sizeof(BITMAPINFOHEADER) + colors * 4 + (masks ? 12 : 0);
    BITMAPFILEHEADER fh{};
    fh.bfType = 0x4D42;
    fh.bfOffBits = headerBytes;
    fh.bfSize = headerBytes + stride * DWORD(s.height);
    BITMAPINFOHEADER ih{};
    ih.biSize = sizeof(BITMAPINFOHEADER);
    ih.biWidth = s.width;
    ih.biHeight = s.height;
    ih.biPlanes = 1;
    ih.biBitCount = WORD(bpp);
    ih.biCompression = masks ? BI_BITFIELDS : BI_RGB;
    ih.biSizeImage = stride * DWORD(s.height);
    // Adding one half rounds to the nearest whole number: 96 / 0.0254 is about 3779.5 and is
    // stored as 3780.
    ih.biXPelsPerMeter = LONG(img.dpiX / 0.0254f + 0.5f);
    ih.biYPelsPerMeter = LONG(img.dpiY / 0.0254f + 0.5f);
    ih.biClrUsed = colors;
    QByteArray data;
    data.append(reinterpret_cast<const char*>(&fh), sizeof fh);
    data.append(reinterpret_cast<const char*>(&ih), sizeof ih);
    if (masks) {
        const DWORD m[3] = {0xF800, 0x07E0, 0x001F};
        data.append(reinterpret_cast<const char*>(m), sizeof m);
    }
    for (DWORD i = 0; i < colors; ++i) {
        // The colour table is written at full length for the depth; entries that the palette lacks
        // become black.
        const Gdiplus::ARGB c = i < img.palette.size() ? img.palette[i] : 0;
        const RGBQUAD q{BYTE(c), BYTE(c >> 8), BYTE(c >> 16), 0};
        data.append(reinterpret_cast<const char*>(&q), sizeof q);
    }
    QByteArray row(int(stride), 0);
    // A positive height in the header means bottom-up rows, so the picture's last row is written
    // first, whichever way the surface itself runs.
    for (int y = s.height - 1; y >= 0; --y) {
        // The smaller of the two strides keeps the copy inside both the surface row and the
        // buffer.
        std::memcpy(row.data(), s.Row(y), std::min<size_t>(stride, size_t(s.stride)));
        if (bpp == 32 && s.format32 == QImage::Format_ARGB32_Premultiplied) {
            // Files hold straight alpha.
            auto* px = reinterpret_cast<QRgb*>(row.data());
            for (int x = 0; x < s.width; ++x)
                px[x] = qUnpremultiply(px[x]);
        }
        data.append(row);
    }
    return out.write(data) == data.size();
}

// Whether the memory itself holds what EncodablePicture would make (32-bit rows, bottom-up or
// top-down, opaque or straight alpha as the format says), so that a frame is written from its own
// rows without a copy.
bool DirectlyEncodable(const ImageData& img)
{
    const Bitmap& s = img.surface;
    // Other depths, and a surface without memory to read, go through EncodablePicture.
    if (s.bitCount != 32 || !s.bits)
        return false;
    // The layout must agree with the declared format. Premultiplied pixels fail here, as PNG
    // stores straight alpha and they need converting first.
    return Gdiplus::IsAlphaPixelFormat(img.format) ? s.format32 == QImage::Format_ARGB32
                                                   : s.format32 == QImage::Format_RGB32;
}

// The surface's rows as the PNG writer reads them, the picture's top row first.
PngRows RowsOf(const ImageData& img)
{
    const Bitmap& s = img.surface;
    PngRows rows;
    rows.top = s.Row(0);
    // In a bottom-up surface the next row of the picture lies lower in memory, so the step is
    // negative: with a stride of 400, row 2 is 800 bytes before the top row.
    rows.stride = s.bottomUp ? -ptrdiff_t(s.stride) : ptrdiff_t(s.stride);
    rows.width = s.width;
    rows.height = s.height;
    rows.alpha = s.format32 == QImage::Format_ARGB32;
    rows.dotsPerMeterX = int(img.dpiX / 0.0254f + 0.5f);
    rows.dotsPerMeterY = int(img.dpiY / 0.0254f + 0.5f);
    return rows;
}

// Makes a copy that the writers can take: indexed pictures keep their palette, and the others
// become 32 bits with or without alpha as the format declares.
QImage EncodablePicture(const ImageData& img)
{
    const QRect all(0, 0, img.surface.width, img.surface.height);
    // Depths of 1 and 4 bits are spread to one byte per pixel; IndexAt fetches each index from its
    // packed position.
    if (img.surface.bitCount <= 8) {
        QImage out(img.surface.width, img.surface.height, QImage::Format_Indexed8);
        out.setColorTable(QList<QRgb>(img.palette.begin(), img.palette.end()));
        for (int y = 0; y < out.height(); ++y)
            for (int x = 0; x < out.width(); ++x)
                out.scanLine(y)[x] = uchar(IndexAt(img.surface, x, y));
        return out;
    }
    const QImage p = Picture(img, all);
    return Gdiplus::IsAlphaPixelFormat(img.format) ? p.convertToFormat(QImage::Format_ARGB32) : p.convertToFormat(QImage::Format_RGB32);
}

} // namespace

namespace Gdiplus {

Status GetImageEncodersSize(UINT* numEncoders, UINT* size)
{
    // Both pointers are required, because ListCodecs treats a missing one as a request to fill the
    // block.
    if (!numEncoders || !size)
        return InvalidParameter;
    return ListCodecs(true, numEncoders, size, 0, 0, nullptr);
}

Status GetImageEncoders(UINT numEncoders, UINT size, ImageCodecInfo* encoders)
{
    return ListCodecs(true, nullptr, nullptr, numEncoders, size, encoders);
}

Status GetImageDecodersSize(UINT* numDecoders, UINT* size)
{
    if (!numDecoders || !size)
        return InvalidParameter;
    return ListCodecs(false, numDecoders, size, 0, 0, nullptr);
}

Status GetImageDecoders(UINT numDecoders, UINT size, ImageCodecInfo* decoders)
{
    return ListCodecs(false, nullptr, nullptr, numDecoders, size, decoders);
}

Image* Image::FromFile(const char* filename, BOOL)
{
    // The colour management flag has no effect on loading, so it is dropped here.
    return Bitmap::FromFile(filename);
}

Bitmap::Bitmap(const char* filename, BOOL)
{
    // Checked before the file is touched; data_ then stays null and the status says why.
    if (!GdiplusStarted()) {
        SetStatus(GdiplusNotInitialized);
        return;
    }
    Status status = Ok;
    data_ = Decode(filename, status);
    SetStatus(status);
}

Bitmap* Bitmap::FromFile(const char* filename, BOOL useEmbeddedColorManagement)
{
    // The object is returned even if loading failed; the caller owns it and must look at
    // GetLastStatus.
    return new Bitmap(filename, useEmbeddedColorManagement);
}

// Checks the arguments, the codec and the parameters before opening the file, because opening
// truncates it: a call refused for bad arguments leaves an existing file as it was.
Status Image::Save(const char* filename, const CLSID* clsidEncoder, const EncoderParameters* params)
{
    if (!data_ || !filename || !*filename)
        return SetStatus(InvalidParameter);
    const Codec* codec = CodecByClsid(clsidEncoder);
    if (!codec)
        return SetStatus(InvalidParameter);
    int quality = 75;
    bool lzw = true;
    if (params) {
        for (UINT i = 0; i < params->Count; ++i) {
            const EncoderParameter& p = params->Parameter[i];
            if (!p.Value || p.NumberOfValues < 1)
                return SetStatus(InvalidParameter);
            // An ULONG above the range is limited, so 250 becomes 100. Entries with other
            // identifiers or types are passed over.
            if (p.Guid == EncoderQuality && p.Type == EncoderParameterValueTypeLong)
                quality = int(std::clamp<ULONG>(*static_cast<const ULONG*>(p.Value), 0, 100));
            else if (p.Guid == EncoderCompression && p.Type == EncoderParameterValueTypeLong)
                lzw = *static_cast<const ULONG*>(p.Value) == EncoderValueCompressionLZW;
        }
    }
    QFile file(QString::fromUtf8(filename));
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate))
        return SetStatus(file.error() == QFileDevice::PermissionsError ? AccessDenied : Win32Error);
    bool ok;
    // Chooses among four routes: BMP in its own depth, PNG straight from the surface rows, PNG
    // from a converted copy, and Qt's writer for JPEG, TIFF and palette PNG.
    if (std::strcmp(codec->qtFormat, "bmp") == 0) {
        ok = WriteBmp(*data_, file);
    } else if (std::strcmp(codec->qtFormat, "png") == 0 && DirectlyEncodable(*data_)) {
        ok = WriteFastPng(file, RowsOf(*data_));
    } else {
        QImage picture = EncodablePicture(*data_);
        if (std::strcmp(codec->qtFormat, "png") == 0 && picture.format() != QImage::Format_Indexed8) {
            ok = WriteFastPng(file, picture);
        } else {
            // JPEG has no alpha channel, so the picture is brought to plain 24-bit RGB first.
            if (std::strcmp(codec->qtFormat, "jpeg") == 0)
                picture = picture.convertToFormat(QImage::Format_RGB888);
            QImageWriter writer(&file, codec->qtFormat);
            if (std::strcmp(codec->qtFormat, "jpeg") == 0)
                writer.setQuality(quality);
            // For TIFF, Qt takes 1 as LZW and 0 as no compression; LZW is used unless a
            // compression parameter says otherwise.
            if (std::strcmp(codec->qtFormat, "tiff") == 0)
                writer.setCompression(lzw ? 1 : 0);
            ok = writer.write(picture);
        }
    }
    file.close();
    if (!ok)
        return SetStatus(Win32Error);
    return Ok;
}

} // namespace Gdiplus

Gdiplus::GpStatus GdipSaveImageToFile(GpImage* image, const char* filename, const CLSID* encoder,
                                      const Gdiplus::EncoderParameters* params)
{
    // The null test has to come here, since Save is a member and needs an object.
    return image ? image->Save(filename, encoder, params) : Gdiplus::InvalidParameter;
}

Gdiplus::GpStatus GdipGetImageEncodersSize(UINT* numEncoders, UINT* size)
{
    return Gdiplus::GetImageEncodersSize(numEncoders, size);
}

Gdiplus::GpStatus GdipGetImageEncoders(UINT numEncoders, UINT size, Gdiplus::ImageCodecInfo* encoders)
{
    return Gdiplus::GetImageEncoders(numEncoders, size, encoders);
}
