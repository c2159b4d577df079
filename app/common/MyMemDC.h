#pragma once
// An off-screen device context for flicker-free painting: drawing goes to a bitmap the size of
// the rectangle (filled with the face colour first) and is copied to the target when the object
// ends. On a printer it draws straight onto the target.

#include "ui/AfxWin.h"

class CMyMemDC : public CDC {
public:
    // The rectangle in the target's logical units; null takes the target's clip box.
    explicit CMyMemDC(CDC* pDC, const CRect* pRect = nullptr);
    ~CMyMemDC() override;
    CMyMemDC(const CMyMemDC&) = delete;
    CMyMemDC& operator=(const CMyMemDC&) = delete;

    CMyMemDC* operator->() { return this; }
    operator CMyMemDC*() { return this; }

private:
    CBitmap m_bitmap;
    CBitmap* m_oldBitmap = nullptr;
    CDC* m_pDC = nullptr;
    CRect m_rect;
    BOOL m_bMemDC = FALSE;
};
