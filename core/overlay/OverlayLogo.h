#pragma once
// The logo of a burn-in overlay: the user's picture (loaded here, or the owner's, which is never
// changed), drawn through a copy scaled to its share of the frame height, narrowed for pixels shown
// wider than high and turned with the frame; drawn with its own transparency (per-pixel alpha, a
// transparent colour, or none).

#include "core/overlay/OverlayAspect.h"
#include "gdi/AtlImage.h"
#include "gdi/WinGdi.h"
#include "win32/WinTypes.h"

#include <memory>

class COverlayLogo {
public:
    COverlayLogo();
    ~COverlayLogo();
    COverlayLogo(const COverlayLogo&) = delete;
    COverlayLogo& operator=(const COverlayLogo&) = delete;

    // Loads the picture; 0, or the system error of a picture that cannot be loaded (no logo then).
    DWORD Load(const char* path);
    // Uses the owner's picture, which must outlive this object; null for none.
    void Use(const CImage* image);
    void Clear();
    bool Has() const { return Source() != nullptr; }
    const CImage* Image() const { return Source(); }

    // The copy for a frame of the height: sizePermille of it high (0: the picture's own size),
    // narrowed by f2/f1 across the frame's width (along the picture's height when turned a
    // quarter), turned by the rotation (0, 90, 180, 270). False when no copy could be made; the
    // logo is then drawn as it is.
    bool Prepare(int frameHeight, int sizePermille, OverlayAspect aspect, int rotation);
    int Width() const { return m_width; }
    int Height() const { return m_height; }
    BOOL Draw(HDC dc, int x, int y) const;

private:
    const CImage* Source() const { return m_owned ? m_owned.get() : m_borrowed; }

    std::unique_ptr<CImage> m_owned;
    const CImage* m_borrowed = nullptr;
    std::unique_ptr<CImage> m_copy;
    int m_width = 0, m_height = 0;
};
