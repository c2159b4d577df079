#pragma once
// Still pictures of video frames: scaling to the display aspect, turning by the recording's
// rotation, saving as BMP, JPEG, TIFF or PNG, copying to the clipboard, and loading the user's logo.
// Each operation starts and ends GDI+ itself. Paths are UTF-8.

#include "gdi/AtlImage.h"
#include "gdi/GdiPlus.h"
#include "gdi/WinGdi.h"

#include <cstdint>

// The answer of SaveBitmapAsImage.
enum ImageSaveResult : int32_t {
    ImageSaveOk = 0,
    ImageSaveGdiplusError = 1, // the GDI+ status tells why
    ImageSaveFileError = 2,    // the last error tells why (8 when memory ran out)
    ImageSaveNoEncoder = 3,
};

// Output format codes of SaveBitmapAsImage; any other value writes BMP.
enum ImageSaveFormat : int32_t {
    ImageFormatCodeJpeg = 2,
    ImageFormatCodeTiff = 3,
    ImageFormatCodePng = 4,
};

// Draws the DIB selected into the source DC scaled into (0, 0, destWidth, destHeight) of the
// destination DC, reading the source bottom-up. 8-bit pictures use the palette (256 entries) with
// the transparent index (-1 for none).
bool DrawDibScaled(HDC dest, const RGBQUAD* palette, int destWidth, int destHeight, HDC source, int sourceWidth,
                   int sourceHeight, int transparentIndex);

// Turns the picture a quarter turn counter-clockwise (90), half a turn (180) or a quarter turn
// clockwise (270); any other angle leaves it and answers false.
bool RotateImage(CImage& image, int angle, const RGBQUAD* palette, int transparentIndex);

// Saves a DIB, turned clockwise by rotation (0, 90, 180, 270), in the format of the code; the GDI+
// status of a failure goes to *status. A failed encoding leaves no file behind.
ImageSaveResult SaveBitmapAsImage(int format, int quality, const char* path, const BITMAPINFO* info,
                                  const void* bits, int rotation, Gdiplus::Status* status);

// The index of the first encoder of the MIME type, and its class id; -1 when there is none.
int FindImageEncoder(const char* mimeType, CLSID* clsid);

// Puts a 32-bit picture on the clipboard as CF_DIB, turned by rotation (90 and 270 swap the
// header's width and height, in the caller's header too). On failure the last error tells why.
bool CopyBitmapToClipboard(BITMAPINFOHEADER* header, const void* pixels, int rotation);

// A new picture loaded from a file (the caller owns it), with premultiplied alpha where it has an
// alpha channel and the GIF transparent index where it has a palette; null with the last error set
// when the path is empty (161), a folder (267), missing or unreadable, or no picture (222).
CImage* LoadImageFile(const char* path);

// The transparent colour index of a GIF's first graphic control extension, or -1.
int ReadGifTransparentIndex(const char* path);
