#pragma once
// The class library's CImage: a DIB section with its own DC on demand, drawn with alpha blending
// when it has an alpha channel or with a transparent colour when one is set, loaded and saved
// through GDI+ (which it starts itself). Paths are UTF-8.

#include "gdi/WinGdi.h"

class CImage {
public:
    enum { createAlphaChannel = 0x01 };
    enum DIBOrientation { DIBOR_DEFAULT, DIBOR_BOTTOMUP, DIBOR_TOPDOWN };

    CImage() = default;
    ~CImage();
    CImage(const CImage&) = delete;
    CImage& operator=(const CImage&) = delete;

    // A negative height makes a top-down picture.
    BOOL Create(int width, int height, int bpp, DWORD flags = 0);
    BOOL CreateEx(int width, int height, int bpp, DWORD compression, const DWORD* bitmasks = nullptr, DWORD flags = 0);
    void Destroy();
    void Attach(HBITMAP bitmap, DIBOrientation orientation = DIBOR_DEFAULT);
    HBITMAP Detach();
    operator HBITMAP() const { return bitmap_; }
    bool IsNull() const { return bitmap_ == nullptr; }

    int GetWidth() const { return width_; }
    int GetHeight() const { return height_; }
    int GetBPP() const { return bpp_; }
    int GetPitch() const { return pitch_; }      // negative for bottom-up pictures
    void* GetBits() { return bits_; }            // the top row
    const void* GetBits() const { return bits_; }
    void* GetPixelAddress(int x, int y);
    bool IsDIBSection() const { return bitmap_ != nullptr; }
    bool IsIndexed() const { return bpp_ <= 8 && bpp_ > 0; }
    int GetMaxColorTableEntries() const { return IsIndexed() ? 1 << bpp_ : 0; }
    void GetColorTable(UINT first, UINT count, RGBQUAD* colors) const;
    void SetColorTable(UINT first, UINT count, const RGBQUAD* colors);
    LONG GetTransparentColor() const { return transparentColor_; }
    LONG SetTransparentColor(LONG index);
    // The picture carries per-pixel alpha (set by Create with createAlphaChannel and by loading a
    // picture whose format has alpha).
    bool HasAlphaChannel() const { return hasAlpha_; }
    static BOOL IsTransparencySupported() { return TRUE; }

    COLORREF GetPixel(int x, int y) const;
    void SetPixel(int x, int y, COLORREF color);
    void SetPixelRGB(int x, int y, BYTE r, BYTE g, BYTE b) { SetPixel(x, y, RGB(r, g, b)); }

    HDC GetDC() const;
    void ReleaseDC() const;

    BOOL Draw(HDC dest, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
              int srcHeight) const;
    BOOL Draw(HDC dest, const RECT& destRect, const RECT& srcRect) const;
    BOOL Draw(HDC dest, int xDest, int yDest) const;
    BOOL Draw(HDC dest, const POINT& destPoint) const;
    BOOL Draw(HDC dest, int xDest, int yDest, int destWidth, int destHeight) const;
    BOOL Draw(HDC dest, const RECT& destRect) const;
    BOOL BitBlt(HDC dest, int xDest, int yDest, DWORD rop = SRCCOPY) const;
    BOOL BitBlt(HDC dest, int xDest, int yDest, int width, int height, int xSrc, int ySrc, DWORD rop = SRCCOPY) const;
    BOOL StretchBlt(HDC dest, int xDest, int yDest, int destWidth, int destHeight, DWORD rop = SRCCOPY) const;
    BOOL StretchBlt(HDC dest, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
                    int srcHeight, DWORD rop = SRCCOPY) const;
    BOOL AlphaBlend(HDC dest, int xDest, int yDest, BYTE sourceAlpha = 0xFF, BYTE blendOp = AC_SRC_OVER) const;
    BOOL AlphaBlend(HDC dest, int xDest, int yDest, int destWidth, int destHeight, int xSrc, int ySrc, int srcWidth,
                    int srcHeight, BYTE sourceAlpha = 0xFF, BYTE blendOp = AC_SRC_OVER) const;
    BOOL TransparentBlt(HDC dest, int xDest, int yDest, int destWidth, int destHeight, UINT transparentColor = CLR_INVALID) const;

    // S_OK; E_FAIL when the file is missing or holds no picture this layer reads; E_OUTOFMEMORY.
    HRESULT Load(LPCTSTR fileName);
    // The format follows the GUID (GDI+ image format) or, when it is GUID_NULL, the extension.
    HRESULT Save(LPCTSTR fileName, REFGUID fileType = GUID_NULL) const;

private:
    void Reset();
    void UpdateLayout();
    COLORREF TransparentColorRef() const;

    HBITMAP bitmap_ = nullptr;
    int width_ = 0;
    int height_ = 0;
    int bpp_ = 0;
    int pitch_ = 0;
    void* bits_ = nullptr;
    bool hasAlpha_ = false;
    LONG transparentColor_ = -1;
    mutable HDC dc_ = nullptr;
    mutable int dcRefs_ = 0;
    mutable HGDIOBJ oldBitmap_ = nullptr;
};
