/*
 * Gives callers the GDI+ drawing classes, their value types and the flat Gdip functions, most of
 * them as declarations. An Image or Bitmap solely owns its ImageData, and a Graphics is made on a
 * DC or an Image and is handed brushes, pens, fonts, paths and other images as parameters. Errors
 * travel as Status values: methods return them, while constructors cannot, so a new object is
 * checked with GetLastStatus. Saving goes through the codec lists: ask for the size, fetch the
 * ImageCodecInfo records, pick one by MIME type and pass its Clsid to Image::Save.
 */
#pragma once
// The platform's GDI+ (namespace Gdiplus) over the same drawing layer: Graphics on a DC or an
// image, bitmaps over caller memory or loaded from files, scaling, turning, and the encoders by
// MIME type. Text arguments and paths are UTF-8. Status codes, pixel formats and GUIDs keep the
// platform's values.

#include "gdi/WinGdi.h"

#include <memory>

namespace kobu::gdi {
// These stay incomplete types here. A unique_ptr to one of them can be declared but not destroyed
// until the type is complete, so the owning classes declare their destructors here without a body;
// an inline or defaulted destructor in this header would not compile where it is used.
struct ImageData;
struct GraphicsData;
struct PathData;
} // namespace kobu::gdi

namespace Gdiplus {

// Ok is zero and each failure is nonzero, so a status tested as a condition is true on failure,
// the reverse of a BOOL result.
enum Status {
    Ok = 0,
    GenericError = 1,
    InvalidParameter = 2,
    OutOfMemory = 3,
    ObjectBusy = 4,
    InsufficientBuffer = 5,
    NotImplemented = 6,
    Win32Error = 7,
    WrongState = 8,
    Aborted = 9,
    FileNotFound = 10,
    ValueOverflow = 11,
    AccessDenied = 12,
    UnknownImageFormat = 13,
    FontFamilyNotFound = 14,
    FontStyleNotFound = 15,
    NotTrueTypeFont = 16,
    UnsupportedGdiplusVersion = 17,
    GdiplusNotInitialized = 18,
    PropertyNotFound = 19,
    PropertyNotSupported = 20,
    ProfileNotFound = 21,
};
using GpStatus = Status;

using ARGB = DWORD;
using PixelFormat = INT;
using REAL = float;

// A pixel format value packs three things: a running index in bits 0 to 7, the bits per pixel in
// bits 8 to 15, and these flags from bit 16 up. PixelFormat32bppARGB, 0x0026200A, is index 0x0A,
// 0x20 = 32 bits, and the GDI, Alpha and Canonical flags.
constexpr PixelFormat PixelFormatIndexed = 0x00010000;
constexpr PixelFormat PixelFormatGDI = 0x00020000;
constexpr PixelFormat PixelFormatAlpha = 0x00040000;
constexpr PixelFormat PixelFormatPAlpha = 0x00080000;
constexpr PixelFormat PixelFormatExtended = 0x00100000;
constexpr PixelFormat PixelFormatCanonical = 0x00200000;
// Undefined and DontCare are the same value, zero, which has no flags and a pixel size of 0, so a
// computation of row bytes must not start from it.
constexpr PixelFormat PixelFormatUndefined = 0;
constexpr PixelFormat PixelFormatDontCare = 0;
constexpr PixelFormat PixelFormat1bppIndexed = 0x00030101;
constexpr PixelFormat PixelFormat4bppIndexed = 0x00030402;
constexpr PixelFormat PixelFormat8bppIndexed = 0x00030803;
constexpr PixelFormat PixelFormat16bppGrayScale = 0x00101004;
constexpr PixelFormat PixelFormat16bppRGB555 = 0x00021005;
constexpr PixelFormat PixelFormat16bppRGB565 = 0x00021006;
constexpr PixelFormat PixelFormat16bppARGB1555 = 0x00061007;
constexpr PixelFormat PixelFormat24bppRGB = 0x00021808;
constexpr PixelFormat PixelFormat32bppRGB = 0x00022009;
constexpr PixelFormat PixelFormat32bppARGB = 0x0026200A;
constexpr PixelFormat PixelFormat32bppPARGB = 0x000E200B;
constexpr PixelFormat PixelFormat48bppRGB = 0x0010300C;
constexpr PixelFormat PixelFormat64bppARGB = 0x0034400D;
constexpr PixelFormat PixelFormat64bppPARGB = 0x001C400E;
// Returns bits per pixel, not bytes: for PixelFormat24bppRGB, 0x00021808 shifted right by 8 and
// masked gives 0x18 = 24. The mask is needed to cut off the flag bits above.
constexpr UINT GetPixelFormatSize(PixelFormat f) { return (UINT(f) >> 8) & 0xFF; }
constexpr BOOL IsIndexedPixelFormat(PixelFormat f) { return (f & PixelFormatIndexed) != 0; }
// True for premultiplied formats too, since they carry both the Alpha and the PAlpha flag; test
// PixelFormatPAlpha to tell them from straight alpha.
constexpr BOOL IsAlphaPixelFormat(PixelFormat f) { return (f & PixelFormatAlpha) != 0; }

enum Unit { UnitWorld = 0, UnitDisplay = 1, UnitPixel = 2, UnitPoint = 3, UnitInch = 4, UnitDocument = 5, UnitMillimeter = 6 };

// The turn is clockwise and comes before the flip. Bits 0 and 1 count quarter turns and bit 2 adds
// the horizontal flip, which covers all eight results. The FlipY and FlipXY names are aliases,
// because a vertical flip equals a half turn plus a horizontal flip: RotateNoneFlipY is
// Rotate180FlipX, value 6. A switch may therefore list only one name for each value.
enum RotateFlipType {
    RotateNoneFlipNone = 0,
    Rotate90FlipNone = 1,
    Rotate180FlipNone = 2,
    Rotate270FlipNone = 3,
    RotateNoneFlipX = 4,
    Rotate90FlipX = 5,
    Rotate180FlipX = 6,
    Rotate270FlipX = 7,
    RotateNoneFlipY = Rotate180FlipX,
    Rotate90FlipY = Rotate270FlipX,
    Rotate180FlipY = RotateNoneFlipX,
    Rotate270FlipY = Rotate90FlipX,
    RotateNoneFlipXY = Rotate180FlipNone,
    Rotate90FlipXY = Rotate270FlipNone,
    Rotate180FlipXY = RotateNoneFlipNone,
    Rotate270FlipXY = Rotate90FlipNone,
};

enum InterpolationMode {
    InterpolationModeInvalid = -1,
    InterpolationModeDefault = 0,
    InterpolationModeLowQuality = 1,
    InterpolationModeHighQuality = 2,
    InterpolationModeBilinear = 3,
    InterpolationModeBicubic = 4,
    InterpolationModeNearestNeighbor = 5,
    InterpolationModeHighQualityBilinear = 6,
    InterpolationModeHighQualityBicubic = 7,
};
// AntiAlias and AntiAlias8x4 share the value 4, so they cannot be told apart after being stored
// and cannot both be cases of one switch.
enum SmoothingMode {
    SmoothingModeInvalid = -1,
    SmoothingModeDefault = 0,
    SmoothingModeHighSpeed = 1,
    SmoothingModeHighQuality = 2,
    SmoothingModeNone = 3,
    SmoothingModeAntiAlias = 4,
    SmoothingModeAntiAlias8x4 = 4,
    SmoothingModeAntiAlias8x8 = 5,
};
enum PixelOffsetMode {
    PixelOffsetModeInvalid = -1,
    PixelOffsetModeDefault = 0,
    PixelOffsetModeHighSpeed = 1,
    PixelOffsetModeHighQuality = 2,
    PixelOffsetModeNone = 3,
    PixelOffsetModeHalf = 4,
};
enum CompositingMode { CompositingModeSourceOver = 0, CompositingModeSourceCopy = 1 };
enum CompositingQuality {
    CompositingQualityInvalid = -1,
    CompositingQualityDefault = 0,
    CompositingQualityHighSpeed = 1,
    CompositingQualityHighQuality = 2,
    CompositingQualityGammaCorrected = 3,
    CompositingQualityAssumeLinear = 4,
};
enum TextRenderingHint {
    TextRenderingHintSystemDefault = 0,
    TextRenderingHintSingleBitPerPixelGridFit = 1,
    TextRenderingHintSingleBitPerPixel = 2,
    TextRenderingHintAntiAliasGridFit = 3,
    TextRenderingHintAntiAlias = 4,
    TextRenderingHintClearTypeGridFit = 5,
};
// Style values are bits to be combined with OR; BoldItalic is simply Bold | Italic, 1 | 2 = 3. A
// test for one style must mask its bit instead of comparing the whole value.
enum FontStyle {
    FontStyleRegular = 0,
    FontStyleBold = 1,
    FontStyleItalic = 2,
    FontStyleBoldItalic = 3,
    FontStyleUnderline = 4,
    FontStyleStrikeout = 8,
};
enum StringAlignment { StringAlignmentNear = 0, StringAlignmentCenter = 1, StringAlignmentFar = 2 };
// Bits for StringFormat::SetFormatFlags, which replaces the whole set. To add one flag, OR it with
// GetFormatFlags first; NoWrap and NoClip together are 0x5000.
enum StringFormatFlags {
    StringFormatFlagsDirectionRightToLeft = 0x00000001,
    StringFormatFlagsDirectionVertical = 0x00000002,
    StringFormatFlagsNoFitBlackBox = 0x00000004,
    StringFormatFlagsNoWrap = 0x00001000,
    StringFormatFlagsNoClip = 0x00004000,
};
enum FillMode { FillModeAlternate = 0, FillModeWinding = 1 };
// Bits for the flags argument of Bitmap::LockBits; reading and writing together is 1 | 2 = 3.
enum ImageLockMode { ImageLockModeRead = 1, ImageLockModeWrite = 2, ImageLockModeUserInputBuf = 4 };
enum PaletteFlags { PaletteFlagsHasAlpha = 1, PaletteFlagsGrayScale = 2, PaletteFlagsHalftone = 4 };
enum ImageFlags {
    ImageFlagsNone = 0,
    ImageFlagsScalable = 0x0001,
    ImageFlagsHasAlpha = 0x0002,
    ImageFlagsHasTranslucent = 0x0004,
    ImageFlagsColorSpaceRGB = 0x0010,
    ImageFlagsColorSpaceGRAY = 0x0040,
    ImageFlagsHasRealPixelSize = 0x2000,
    ImageFlagsReadOnly = 0x00010000,
};
enum WrapMode { WrapModeTile = 0, WrapModeTileFlipX = 1, WrapModeTileFlipY = 2, WrapModeTileFlipXY = 3, WrapModeClamp = 4 };
enum ColorAdjustType { ColorAdjustTypeDefault = 0, ColorAdjustTypeBitmap = 1 };

// Tells how the memory behind EncoderParameter::Value is to be read. Image::Save takes quality and
// compression only when the type is Long, and passes over an entry that has another type.
enum EncoderParameterValueType {
    EncoderParameterValueTypeByte = 1,
    EncoderParameterValueTypeASCII = 2,
    EncoderParameterValueTypeShort = 3,
    EncoderParameterValueTypeLong = 4,
    EncoderParameterValueTypeRational = 5,
    EncoderParameterValueTypeLongRange = 6,
    EncoderParameterValueTypeUndefined = 7,
    EncoderParameterValueTypeRationalRange = 8,
    EncoderParameterValueTypePointer = 9,
};
// Values for an EncoderCompression parameter. Image::Save compares the value with CompressionLZW,
// and any other value turns compression off for TIFF.
enum EncoderValue {
    EncoderValueColorTypeCMYK = 0,
    EncoderValueColorTypeYCCK = 1,
    EncoderValueCompressionLZW = 2,
    EncoderValueCompressionCCITT3 = 3,
    EncoderValueCompressionCCITT4 = 4,
    EncoderValueCompressionRle = 5,
    EncoderValueCompressionNone = 6,
};

KOBU_DEFINE_GUID(EncoderCompression, 0xE09D739D, 0xCCD4, 0x44EE, 0x8E, 0xBA, 0x3F, 0xBF, 0x8B, 0xE4, 0xFC, 0x58);
KOBU_DEFINE_GUID(EncoderColorDepth, 0x66087055, 0xAD66, 0x4C7C, 0x9A, 0x18, 0x38, 0xA2, 0x31, 0x0B, 0x83, 0x37);
// Image::Save reads this parameter as one ULONG, limits it to 100 and applies it to JPEG only;
// without it the quality is 75.
KOBU_DEFINE_GUID(EncoderQuality, 0x1D5BE4B5, 0xFA4A, 0x452D, 0x9C, 0xDD, 0x5D, 0xB3, 0x51, 0x05, 0xE7, 0xEB);
KOBU_DEFINE_GUID(ImageFormatMemoryBMP, 0xB96B3CAB, 0x0728, 0x11D3, 0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E);
KOBU_DEFINE_GUID(ImageFormatBMP, 0xB96B3CAB, 0x0728, 0x11D3, 0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E);
KOBU_DEFINE_GUID(ImageFormatJPEG, 0xB96B3CAE, 0x0728, 0x11D3, 0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E);
KOBU_DEFINE_GUID(ImageFormatPNG, 0xB96B3CAF, 0x0728, 0x11D3, 0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E);
KOBU_DEFINE_GUID(ImageFormatGIF, 0xB96B3CB0, 0x0728, 0x11D3, 0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E);
KOBU_DEFINE_GUID(ImageFormatTIFF, 0xB96B3CB1, 0x0728, 0x11D3, 0x9D, 0x7B, 0x00, 0x00, 0xF8, 0x1E, 0xF3, 0x2E);

// The version stays at 1 with either constructor, since the second one sets only the callback and
// the two suppress switches.
struct GdiplusStartupInput {
    UINT32 GdiplusVersion = 1;
    void* DebugEventCallback = nullptr;
    BOOL SuppressBackgroundThread = FALSE;
    BOOL SuppressExternalCodecs = FALSE;
    GdiplusStartupInput() = default;
    GdiplusStartupInput(void* debugEventCallback, BOOL suppressBackgroundThread = FALSE,
                        BOOL suppressExternalCodecs = FALSE)
        : DebugEventCallback(debugEventCallback), SuppressBackgroundThread(suppressBackgroundThread),
          SuppressExternalCodecs(suppressExternalCodecs)
    {
    }
};
struct GdiplusStartupOutput {
    void* NotificationHook = nullptr;
    void* NotificationUnhook = nullptr;
};

// Objects of this layer may only be made and used between a successful GdiplusStartup and the
// matching GdiplusShutdown; before that they report GdiplusNotInitialized.
Status GdiplusStartup(ULONG_PTR* token, const GdiplusStartupInput* input, GdiplusStartupOutput* output);
// Takes the token that the matching GdiplusStartup wrote. Destroy the objects of this layer first,
// as they may not be used after the shutdown.
void GdiplusShutdown(ULONG_PTR token);

// A colour in one 32-bit value laid out as 0xAARRGGBB, with straight alpha from 0 (invisible) to
// 255 (opaque). COLORREF keeps red in the low byte and has no alpha, so convert with the two
// COLORREF methods and never by a cast.
class Color {
public:
    enum : ARGB {
        Black = 0xFF000000,
        White = 0xFFFFFFFF,
        Red = 0xFFFF0000,
        Green = 0xFF008000,
        Blue = 0xFF0000FF,
        Gray = 0xFF808080,
        Transparent = 0x00FFFFFF,
    };
    // A default colour is opaque black, not transparent.
    Color() : argb_(Black) {}
    // A single number is taken as a full ARGB value including alpha, so Color(0x0000FF) is a blue
    // with alpha 0 and therefore invisible; the three-byte constructor fills in alpha 255.
    Color(ARGB argb) : argb_(argb) {} // NOLINT: implicit as on the platform
    Color(BYTE r, BYTE g, BYTE b) : argb_(MakeARGB(255, r, g, b)) {}
    Color(BYTE a, BYTE r, BYTE g, BYTE b) : argb_(MakeARGB(a, r, g, b)) {}
    static ARGB MakeARGB(BYTE a, BYTE r, BYTE g, BYTE b)
    {
        // Each byte is widened to ARGB before the shift. Left as a BYTE it would be promoted to a
        // signed int, and an alpha of 128 or more shifted by 24 would run into the sign bit.
        return (ARGB(a) << 24) | (ARGB(r) << 16) | (ARGB(g) << 8) | ARGB(b);
    }
    BYTE GetA() const { return BYTE(argb_ >> 24); }
    // The cast to BYTE drops the higher channels: 0xFF804020 shifted by 16 is 0xFF80, which leaves
    // 0x80.
    BYTE GetR() const { return BYTE(argb_ >> 16); }
    BYTE GetG() const { return BYTE(argb_ >> 8); }
    BYTE GetB() const { return BYTE(argb_); }
    BYTE GetAlpha() const { return GetA(); }
    BYTE GetRed() const { return GetR(); }
    BYTE GetGreen() const { return GetG(); }
    BYTE GetBlue() const { return GetB(); }
    ARGB GetValue() const { return argb_; }
    void SetValue(ARGB argb) { argb_ = argb; }
    // The result is opaque whatever alpha was held before, because a COLORREF has none to give.
    void SetFromCOLORREF(COLORREF c) { argb_ = MakeARGB(255, GetRValue(c), GetGValue(c), GetBValue(c)); }
    // Alpha is lost here, so a round trip through COLORREF turns a translucent colour opaque. Red
    // 0xFFFF0000 becomes 0x000000FF.
    COLORREF ToCOLORREF() const { return RGB(GetR(), GetG(), GetB()); }

private:
    ARGB argb_;
};

struct Point {
    INT X = 0, Y = 0;
    Point() = default;
    Point(INT x, INT y) : X(x), Y(y) {}
};
struct PointF {
    REAL X = 0, Y = 0;
    PointF() = default;
    PointF(REAL x, REAL y) : X(x), Y(y) {}
};
struct Size {
    INT Width = 0, Height = 0;
    Size() = default;
    Size(INT w, INT h) : Width(w), Height(h) {}
};
struct SizeF {
    REAL Width = 0, Height = 0;
    SizeF() = default;
    SizeF(REAL w, REAL h) : Width(w), Height(h) {}
};
// Holds an origin and a size, unlike the platform's RECT with its four edges. Right and bottom are
// exclusive: X = 10 and Width = 5 cover pixels 10 to 14 and GetRight gives 15. Nothing is
// normalised, so a negative width puts the right edge left of X.
struct Rect {
    INT X = 0, Y = 0, Width = 0, Height = 0;
    Rect() = default;
    Rect(INT x, INT y, INT w, INT h) : X(x), Y(y), Width(w), Height(h) {}
    INT GetLeft() const { return X; }
    INT GetTop() const { return Y; }
    INT GetRight() const { return X + Width; }
    INT GetBottom() const { return Y + Height; }
};
struct RectF {
    REAL X = 0, Y = 0, Width = 0, Height = 0;
    RectF() = default;
    RectF(REAL x, REAL y, REAL w, REAL h) : X(x), Y(y), Width(w), Height(h) {}
    REAL GetLeft() const { return X; }
    REAL GetTop() const { return Y; }
    REAL GetRight() const { return X + Width; }
    REAL GetBottom() const { return Y + Height; }
};

// A header followed by Count entries in the same block; the one declared entry only marks where
// they begin. A palette of 256 colours needs 8 + 256 * 4 = 1032 bytes, so allocate by byte size
// and do not copy the struct by value.
struct ColorPalette {
    UINT Flags;
    UINT Count;
    ARGB Entries[1];
};

// Describes the locked area between LockBits and UnlockBits. Row y begins at Scan0 + y * Stride in
// bytes, and Stride may be negative, so do the arithmetic in signed numbers. Hand the same struct
// back to UnlockBits.
struct BitmapData {
    UINT Width;
    UINT Height;
    INT Stride;
    INT PixelFormat; // a Gdiplus::PixelFormat value
    VOID* Scan0;
    UINT_PTR Reserved;
};

// Value points to NumberOfValues items of the given Type in the caller's memory, which must stay
// valid until Save returns. Save rejects a null Value or a count of 0.
struct EncoderParameter {
    GUID Guid;
    ULONG NumberOfValues;
    ULONG Type;
    VOID* Value;
};
// Parameter has room for one entry. With a larger Count the caller must allocate the block with
// the extra entries behind it, since Save walks the array up to Count.
struct EncoderParameters {
    UINT Count;
    EncoderParameter Parameter[1];
};

// The text pointers lead into the block that GetImageEncoders or GetImageDecoders filled, behind
// the records. A copied record still points there, so keep the block until the texts are no longer
// needed; the Clsid can be copied out on its own.
struct ImageCodecInfo {
    CLSID Clsid;
    GUID FormatID;
    const char* CodecName;
    const char* DllName;
    const char* FormatDescription;
    const char* FilenameExtension;
    const char* MimeType;
    DWORD Flags;
    DWORD Version;
    DWORD SigCount;
    DWORD SigSize;
    const BYTE* SigPattern;
    const BYTE* SigMask;
};
enum ImageCodecFlags {
    ImageCodecFlagsEncoder = 0x00000001,
    ImageCodecFlagsDecoder = 0x00000002,
    ImageCodecFlagsSupportBitmap = 0x00000004,
    ImageCodecFlagsBuiltin = 0x00010000,
};

// The encoder and decoder lists: an array of ImageCodecInfo followed by the texts it points to,
// in one caller-provided block of the size the Size function reports.
Status GetImageEncodersSize(UINT* numEncoders, UINT* size);
// Pass the two numbers GetImageEncodersSize gave: the count must match exactly and the size must
// be at least as large, or the call fails with InvalidParameter before writing to the block.
Status GetImageEncoders(UINT numEncoders, UINT size, ImageCodecInfo* encoders);
Status GetImageDecodersSize(UINT* numDecoders, UINT* size);
Status GetImageDecoders(UINT numDecoders, UINT size, ImageCodecInfo* decoders);

class Graphics;

// Base of the pictures. It cannot be copied, because the pixel record has a single owner; Clone is
// the way to a second picture.
class Image {
public:
    // Virtual because FromFile returns a Bitmap through an Image pointer, and the caller deletes
    // it through that pointer.
    virtual ~Image();
    Image(const Image&) = delete;
    Image& operator=(const Image&) = delete;

    static Image* FromFile(const char* filename, BOOL useEmbeddedColorManagement = FALSE);

    // The way to learn whether a constructor or FromFile succeeded, as FromFile gives back an
    // object even when the file could not be loaded.
    Status GetLastStatus() const;
    UINT GetWidth();
    UINT GetHeight();
    PixelFormat GetPixelFormat();
    Status GetRawFormat(GUID* format);
    UINT GetFlags();
    REAL GetHorizontalResolution();
    REAL GetVerticalResolution();
    INT GetPaletteSize();
    Status GetPalette(ColorPalette* palette, INT size);
    Status SetPalette(const ColorPalette* palette);
    Status RotateFlip(RotateFlipType type);
    Image* Clone();
    Status Save(const char* filename, const CLSID* clsidEncoder, const EncoderParameters* params = nullptr);

    // Layer internals.
    kobu::gdi::ImageData* Data() const { return data_.get(); }

protected:
    // Protected, so that a plain Image cannot be made by callers; they get one as a Bitmap.
    Image();
    explicit Image(std::unique_ptr<kobu::gdi::ImageData> data);
    Status SetStatus(Status s) const;

    // Null after a failed load, so code reaching it through Data() must test the pointer first.
    std::unique_ptr<kobu::gdi::ImageData> data_;
    // Mutable so that const methods can record a failure through SetStatus.
    mutable Status lastStatus_ = Ok;

    friend class Graphics;
};

class Bitmap : public Image {
public:
    // Over caller memory: scan0 is the top row; a negative stride runs upwards through memory.
    // A null scan0 makes the bitmap its own memory.
    Bitmap(INT width, INT height, INT stride, PixelFormat format, BYTE* scan0);
    Bitmap(INT width, INT height, PixelFormat format = PixelFormat32bppARGB);
    Bitmap(INT width, INT height, Graphics* target);
    // Never throws a Status at the caller: on failure the bitmap exists without pixel data and
    // GetLastStatus tells why.
    explicit Bitmap(const char* filename, BOOL useEmbeddedColorManagement = FALSE);
    Bitmap(const BITMAPINFO* info, VOID* bits);
    Bitmap(HBITMAP hbm, HPALETTE hpal);

    static Bitmap* FromFile(const char* filename, BOOL useEmbeddedColorManagement = FALSE);
    static Bitmap* FromBITMAPINFO(const BITMAPINFO* info, VOID* bits);
    static Bitmap* FromHBITMAP(HBITMAP hbm, HPALETTE hpal);

    using Image::Clone;
    // These overloads would hide Image::Clone by name, which is why it is brought in by the using
    // line above. The caller owns the returned bitmap.
    Bitmap* Clone(const Rect& rect, PixelFormat format);
    Bitmap* Clone(INT x, INT y, INT width, INT height, PixelFormat format);
    // Each successful lock is to be ended with UnlockBits on the same BitmapData, and Scan0 must
    // not be used after that.
    Status LockBits(const Rect* rect, UINT flags, PixelFormat format, BitmapData* data);
    Status UnlockBits(BitmapData* data);
    Status GetPixel(INT x, INT y, Color* color);
    Status SetPixel(INT x, INT y, const Color& color);
    Status GetHBITMAP(const Color& background, HBITMAP* out);
    Status SetResolution(REAL dpiX, REAL dpiY);

    // Takes over a finished pixel record; the caller's pointer is empty afterwards.
    explicit Bitmap(std::unique_ptr<kobu::gdi::ImageData> data);
};

// Options for the DrawImage overloads with a source rectangle. They hold a range of colours to
// leave out and the wrap mode, and a new object has no colour key and clamps.
class ImageAttributes {
public:
    ImageAttributes() = default;
    Status SetColorKey(const Color& low, const Color& high, ColorAdjustType type = ColorAdjustTypeDefault);
    Status ClearColorKey(ColorAdjustType type = ColorAdjustTypeDefault);
    Status SetWrapMode(WrapMode wrap, const Color& color = Color(), BOOL clamp = FALSE);

    // keyLow and keyHigh count only while this is true; their zero defaults are not a key of their
    // own.
    bool hasKey = false;
    ARGB keyLow = 0, keyHigh = 0;
    WrapMode wrap = WrapModeClamp;
};

class Brush {
public:
    virtual ~Brush() = default;
    // Painting sees a brush as one packed colour, so a new kind of brush has to reduce itself to a
    // single ARGB value here.
    virtual ARGB Argb() const = 0;
    Status GetLastStatus() const { return Ok; }
};

class SolidBrush : public Brush {
public:
    explicit SolidBrush(const Color& color) : color_(color) {}
    Status GetColor(Color* color) const
    {
        // A null target is refused before anything is written.
        if (!color)
            return InvalidParameter;
        *color = color_;
        return Ok;
    }
    Status SetColor(const Color& color)
    {
        color_ = color;
        return Ok;
    }
    ARGB Argb() const override { return color_.GetValue(); }

private:
    Color color_;
};

class Pen {
public:
    // The pen keeps its own copy of the colour, so later changes to the caller's Color do not
    // reach it.
    explicit Pen(const Color& color, REAL width = 1.0f) : color_(color), width_(width) {}
    Status SetWidth(REAL width)
    {
        width_ = width;
        return Ok;
    }
    REAL GetWidth() const { return width_; }
    Status SetColor(const Color& color)
    {
        color_ = color;
        return Ok;
    }
    ARGB Argb() const { return color_.GetValue(); }
    Status GetLastStatus() const { return Ok; }

private:
    Color color_;
    REAL width_;
};

class FontFamily {
public:
    FontFamily() = default;
    // Check IsAvailable afterwards; the status starts as FontFamilyNotFound and has to be set to
    // Ok for the family to count as found.
    explicit FontFamily(const char* name);
    Status GetFamilyName(char* name, int size) const;
    Status GetLastStatus() const { return status_; }
    BOOL IsAvailable() const { return status_ == Ok; }
    const char* Name() const { return name_; }

private:
    // The limit is in bytes and includes the terminator. Names are UTF-8, so a name with non-ASCII
    // letters fills it with fewer characters.
    char name_[LF_FACESIZE] = {};
    Status status_ = FontFamilyNotFound;
};

class Font {
public:
    // The size is in the given unit, points unless stated. A 12 point font is 12 * 96 / 72 = 16
    // pixels at 96 dpi, so passing a pixel height without UnitPixel makes the text a third too
    // large.
    Font(const FontFamily* family, REAL emSize, INT style = FontStyleRegular, Unit unit = UnitPoint);
    Font(const char* familyName, REAL emSize, INT style = FontStyleRegular, Unit unit = UnitPoint);
    Font(HDC hdc, HFONT hfont);
    Font(HDC hdc, const LOGFONT* logfont);
    ~Font();
    Font(const Font&) = delete;
    Font& operator=(const Font&) = delete;

    Status GetLastStatus() const { return status_; }
    BOOL IsAvailable() const { return status_ == Ok; }
    REAL GetSize() const { return size_; }
    Unit GetUnit() const { return unit_; }
    INT GetStyle() const { return style_; }
    REAL GetHeight(REAL dpi) const;
    Status GetLogFont(const Graphics* g, LOGFONT* lf) const;
    REAL PixelSize() const; // em size in pixels at 96 dpi
    const char* FamilyName() const { return family_; }

private:
    void SetFromLogFont(HDC hdc, const LOGFONT* lf);

    char family_[LF_FACESIZE] = {};
    REAL size_ = 0;
    INT style_ = 0;
    Unit unit_ = UnitPoint;
    Status status_ = Ok;
};

class StringFormat {
public:
    // The language is accepted for the platform's signature and has no effect.
    explicit StringFormat(INT formatFlags = 0, LANGID language = 0) : flags_(formatFlags) { (void)language; }
    // Returns a shared constant object that the caller must not delete. To vary it, copy it into a
    // StringFormat and change the copy.
    static const StringFormat* GenericDefault();
    static const StringFormat* GenericTypographic();
    Status SetAlignment(StringAlignment a)
    {
        align_ = a;
        return Ok;
    }
    Status SetLineAlignment(StringAlignment a)
    {
        lineAlign_ = a;
        return Ok;
    }
    Status SetFormatFlags(INT flags)
    {
        flags_ = flags;
        return Ok;
    }
    StringAlignment GetAlignment() const { return align_; }
    StringAlignment GetLineAlignment() const { return lineAlign_; }
    INT GetFormatFlags() const { return flags_; }

private:
    INT flags_ = 0;
    StringAlignment align_ = StringAlignmentNear;
    StringAlignment lineAlign_ = StringAlignmentNear;
};

// Collects outlines for Graphics::FillPath and DrawPath. The fill mode decides about overlaps: of
// two nested rectangles drawn in the same direction, Alternate leaves the inner one as a hole and
// Winding fills it.
class GraphicsPath {
public:
    explicit GraphicsPath(FillMode fillMode = FillModeAlternate);
    ~GraphicsPath();
    GraphicsPath(const GraphicsPath&) = delete;
    GraphicsPath& operator=(const GraphicsPath&) = delete;

    Status AddString(const char* text, INT length, const FontFamily* family, INT style, REAL emSize,
                     const PointF& origin, const StringFormat* format);
    Status AddString(const char* text, INT length, const FontFamily* family, INT style, REAL emSize,
                     const RectF& layoutRect, const StringFormat* format);
    Status AddRectangle(const RectF& rect);
    Status AddRectangle(const Rect& rect);
    Status AddEllipse(const RectF& rect);
    Status AddLine(REAL x1, REAL y1, REAL x2, REAL y2);
    Status StartFigure();
    Status CloseFigure();
    Status Reset();
    Status GetBounds(RectF* bounds) const;
    Status SetFillMode(FillMode mode);
    // Constantly Ok, so failures of the Add calls show only in their return values.
    Status GetLastStatus() const { return Ok; }

    kobu::gdi::PathData* Data() const { return data_.get(); }

private:
    std::unique_ptr<kobu::gdi::PathData> data_;
};

// Holds the drawing target together with the modes, the transform and the clip, which stay in
// force for later calls until they are set again or reset. An image used as the target must
// outlive the Graphics.
class Graphics {
public:
    explicit Graphics(HDC hdc);
    explicit Graphics(Image* image);
    ~Graphics();
    Graphics(const Graphics&) = delete;
    Graphics& operator=(const Graphics&) = delete;

    static Graphics* FromHDC(HDC hdc);
    static Graphics* FromImage(Image* image);

    Status GetLastStatus() const;
    Status SetInterpolationMode(InterpolationMode mode);
    InterpolationMode GetInterpolationMode() const;
    Status SetSmoothingMode(SmoothingMode mode);
    SmoothingMode GetSmoothingMode() const;
    Status SetPixelOffsetMode(PixelOffsetMode mode);
    Status SetCompositingMode(CompositingMode mode);
    CompositingMode GetCompositingMode() const;
    Status SetCompositingQuality(CompositingQuality quality);
    Status SetTextRenderingHint(TextRenderingHint hint);
    Status SetPageUnit(Unit unit);
    // The three transform calls build on the current transform, so their order changes the result;
    // ResetTransform drops them all at once.
    Status TranslateTransform(REAL dx, REAL dy);
    Status RotateTransform(REAL angle);
    Status ScaleTransform(REAL sx, REAL sy);
    Status ResetTransform();
    Status SetClip(const Rect& rect);
    Status ResetClip();
    Status Flush();
    Status Clear(const Color& color);

    // The integer and REAL overloads differ only in type, so a call mixing the two, such as x = 1
    // and y = 2.0f, is ambiguous and does not compile. Cast the arguments to one type.
    Status DrawImage(Image* image, INT x, INT y);
    Status DrawImage(Image* image, REAL x, REAL y);
    Status DrawImage(Image* image, INT x, INT y, INT width, INT height);
    Status DrawImage(Image* image, REAL x, REAL y, REAL width, REAL height);
    Status DrawImage(Image* image, const Rect& dest);
    Status DrawImage(Image* image, const RectF& dest);
    // A negative source width or height counts backwards from the source origin pixel, so the
    // picture is mirrored.
    Status DrawImage(Image* image, const Rect& dest, INT srcX, INT srcY, INT srcWidth, INT srcHeight, Unit srcUnit,
                     const ImageAttributes* attributes = nullptr, void* callback = nullptr, void* callbackData = nullptr);
    // With srcX = 9 and srcWidth = -10 the source pixels are taken in the order 9, 8, down to 0,
    // which fills the destination from left to right with the mirrored picture.
    Status DrawImage(Image* image, const RectF& dest, REAL srcX, REAL srcY, REAL srcWidth, REAL srcHeight,
                     Unit srcUnit, const ImageAttributes* attributes = nullptr, void* callback = nullptr,
                     void* callbackData = nullptr);

    Status FillRectangle(const Brush* brush, INT x, INT y, INT width, INT height);
    Status FillRectangle(const Brush* brush, const Rect& rect);
    Status FillRectangle(const Brush* brush, const RectF& rect);
    Status DrawRectangle(const Pen* pen, INT x, INT y, INT width, INT height);
    Status DrawRectangle(const Pen* pen, const Rect& rect);
    Status DrawLine(const Pen* pen, INT x1, INT y1, INT x2, INT y2);
    Status DrawLine(const Pen* pen, REAL x1, REAL y1, REAL x2, REAL y2);
    Status FillEllipse(const Brush* brush, INT x, INT y, INT width, INT height);
    Status FillPath(const Brush* brush, const GraphicsPath* path);
    Status DrawPath(const Pen* pen, const GraphicsPath* path);
    Status DrawString(const char* text, INT length, const Font* font, const PointF& origin, const Brush* brush);
    Status DrawString(const char* text, INT length, const Font* font, const PointF& origin, const StringFormat* format,
                      const Brush* brush);
    Status DrawString(const char* text, INT length, const Font* font, const RectF& layoutRect,
                      const StringFormat* format, const Brush* brush);
    // Const, yet able to record an error, since lastStatus_ is mutable.
    Status MeasureString(const char* text, INT length, const Font* font, const PointF& origin, RectF* bounds) const;
    Status MeasureString(const char* text, INT length, const Font* font, const RectF& layoutRect,
                         const StringFormat* format, RectF* bounds) const;

private:
    std::unique_ptr<kobu::gdi::GraphicsData> data_;
    mutable Status lastStatus_ = Ok;
    Status SetStatus(Status s) const;
};

} // namespace Gdiplus

// The flat interface names the system calls directly.
using GpImage = Gdiplus::Image;
using GpBitmap = Gdiplus::Bitmap;
// The flat functions return the status and hand new objects out through the last pointer. Such an
// object belongs to the caller, who ends it with GdipDisposeImage.
Gdiplus::GpStatus GdipCreateBitmapFromGdiDib(const BITMAPINFO* info, VOID* bits, GpBitmap** bitmap);
Gdiplus::GpStatus GdipCreateBitmapFromScan0(INT width, INT height, INT stride, Gdiplus::PixelFormat format,
                                            BYTE* scan0, GpBitmap** bitmap);
Gdiplus::GpStatus GdipCloneImage(GpImage* image, GpImage** clone);
Gdiplus::GpStatus GdipDisposeImage(GpImage* image);
Gdiplus::GpStatus GdipImageRotateFlip(GpImage* image, Gdiplus::RotateFlipType type);
Gdiplus::GpStatus GdipSaveImageToFile(GpImage* image, const char* filename, const CLSID* encoder,
                                      const Gdiplus::EncoderParameters* params);
Gdiplus::GpStatus GdipGetImageEncodersSize(UINT* numEncoders, UINT* size);
Gdiplus::GpStatus GdipGetImageEncoders(UINT numEncoders, UINT size, Gdiplus::ImageCodecInfo* encoders);
