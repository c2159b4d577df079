/*
 * Holds a logo either as an owned image or as a pointer to the owner's, and prepares a scaled,
 * narrowed and turned copy for drawing. Load and Use both start with Clear, so one source replaces
 * the other and the old copy goes with it. Prepare has to follow before Width and Height mean
 * anything, and again whenever the frame or its aspect changes.
 */
#include "core/overlay/OverlayLogo.h"

#include "core/picture/StillImage.h"
#include "win32/Kernel.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

COverlayLogo::COverlayLogo() = default;
COverlayLogo::~COverlayLogo() = default;

DWORD COverlayLogo::Load(const char* path)
{
    Clear();
    m_owned.reset(LoadImageFile(path));
    if (!m_owned) {
        const DWORD error = GetLastError();
        // A failure that left no system error still has to return something other than 0, which
        // means success.
        return error ? error : ERROR_INVALID_DATA;
    }
    return 0;
}

void COverlayLogo::Use(const CImage* image)
{
    Clear();
    m_borrowed = image && !image->IsNull() ? image : nullptr;
}

void COverlayLogo::Clear()
{
    m_owned.reset();
    m_borrowed = nullptr;
    m_copy.reset();
    m_width = m_height = 0;
}

bool COverlayLogo::Prepare(int frameHeight, int sizePermille, OverlayAspect aspect, int rotation)
{
    m_copy.reset();
    m_width = m_height = 0;
    const CImage* source = Source();
    if (!source || source->GetWidth() <= 0 || source->GetHeight() <= 0)
        return false;
    // Rounded to the nearest row: 100 thousandths of 1080 rows give 108, and a 200 x 100 picture
    // becomes 216 wide.
    int height = sizePermille > 0 ? (frameHeight * sizePermille + 500) / 1000 : source->GetHeight();
    int width = sizePermille > 0 ? int(int64_t(source->GetWidth()) * height / source->GetHeight()) : source->GetWidth();
    m_width = width;
    m_height = height;
    // Nothing would change, so no copy is made and Draw uses the source itself.
    if (aspect.Square() && sizePermille == 0 && rotation == 0)
        return true;
    // The narrowing comes before the turn, so for a quarter turn it applies to the side that will
    // lie across the frame. With f2/f1 of 3/4, 216 x 108 becomes 162 x 108 upright but 216 x 81
    // here.
    if (rotation == 90 || rotation == 270)
        height = int(int64_t(height) * aspect.f2 / aspect.f1);
    else
        width = int(int64_t(width) * aspect.f2 / aspect.f1);
    // A very thin picture can round down to 0, and an image of no width cannot be created.
    width = std::max(width, 1);
    height = std::max(height, 1);
    auto copy = std::make_unique<CImage>();
    const bool alpha = source->GetBPP() == 32 || source->GetTransparentColor() >= 0;
    if (!copy->Create(width, height, alpha ? 32 : 24, alpha ? CImage::createAlphaChannel : 0))
        return false;
    HDC dc = copy->GetDC();
    SetStretchBltMode(dc, HALFTONE);
    if (source->GetTransparentColor() >= 0 && source->GetBPP() != 32) {
        // The transparent colour becomes transparent pixels of the copy, which is drawn by its
        // alpha: everything else is written opaque over a fully transparent copy.
        GdiFlush();
        BYTE* top = static_cast<BYTE*>(copy->GetBits());
        const int pitch = copy->GetPitch();
        // With a negative pitch the top row has the highest address, so the block starts at the
        // bottom row: for 100 rows of -400 bytes, 39600 bytes before the top one.
        BYTE* first = pitch < 0 ? top + ptrdiff_t(pitch) * (height - 1) : top;
        std::memset(first, 0, size_t(std::abs(pitch)) * size_t(height));
        source->TransparentBlt(dc, 0, 0, width, height);
    } else {
        source->StretchBlt(dc, 0, 0, width, height, SRCCOPY);
    }
    copy->ReleaseDC();
    if (rotation != 0)
        RotateImage(*copy, rotation, nullptr, -1);
    // Read back from the copy, because a quarter turn swaps the sides.
    m_width = copy->GetWidth();
    m_height = copy->GetHeight();
    m_copy = std::move(copy);
    return true;
}

BOOL COverlayLogo::Draw(HDC dc, int x, int y) const
{
    if (m_copy)
        return m_copy->Draw(dc, x, y);
    const CImage* source = Source();
    return source ? source->Draw(dc, x, y) : FALSE;
}
