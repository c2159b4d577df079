// Global memory blocks and the clipboard through Qt's.

#include "gdi/Clipboard.h"
#include "gdi/WinGdi.h"
#include "win32/Kernel.h"

#include <gtest/gtest.h>

#include <QClipboard>
#include <QGuiApplication>
#include <QImage>

#include <cstring>

TEST(GlobalMemory, MovableAndFixedBlocks)
{
    // GHND means movable and zero-filled. The handle of a movable block is not its address, so the
    // memory is reached only through GlobalLock.
    HGLOBAL m = GlobalAlloc(GHND, 100);
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(GlobalSize(m), 100u);
    auto* p = static_cast<BYTE*>(GlobalLock(m));
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(p[99], 0); // zeroed
    EXPECT_NE(static_cast<void*>(p), m);
    // FALSE is also the normal result when the lock count reaches zero. Only the last error
    // separates that from the second call, which had nothing to unlock.
    EXPECT_FALSE(GlobalUnlock(m)); // no lock left
    EXPECT_FALSE(GlobalUnlock(m));
    EXPECT_EQ(GetLastError(), DWORD(ERROR_NOT_LOCKED));
    EXPECT_EQ(GlobalReAlloc(m, 200, GMEM_ZEROINIT), m);
    EXPECT_EQ(GlobalSize(m), 200u);
    EXPECT_EQ(GlobalFree(m), nullptr);
    // GlobalFree returns null on success and the handle itself on failure.
    EXPECT_EQ(GlobalFree(m), m); // already gone
    HGLOBAL f = GlobalAlloc(GMEM_FIXED, 8);
    // For a fixed block the handle is the address.
    EXPECT_EQ(GlobalLock(f), f);
    EXPECT_EQ(GlobalFree(f), nullptr);
}

TEST(Clipboard, DibReachesQtAndComesBack)
{
    EXPECT_FALSE(EmptyClipboard());
    EXPECT_EQ(GetLastError(), DWORD(ERROR_CLIPBOARD_NOT_OPEN));

    const int w = 3, h = 2;
    // A CF_DIB block is the header directly followed by the pixels: 40 + 3 × 2 × 4 = 64 bytes.
    // Rows of 32-bit pixels need no padding.
    HGLOBAL mem = GlobalAlloc(GMEM_MOVEABLE, sizeof(BITMAPINFOHEADER) + w * h * 4);
    auto* p = static_cast<BYTE*>(GlobalLock(mem));
    BITMAPINFOHEADER bh{sizeof(BITMAPINFOHEADER), w, h, 1, 32, BI_RGB, w * h * 4, 0, 0, 0, 0};
    std::memcpy(p, &bh, sizeof bh);
    uint32_t* px = reinterpret_cast<uint32_t*>(p + sizeof bh);
    for (int i = 0; i < w * h; ++i)
        px[i] = 0x00000000u; // the fourth byte is 0, as GDI leaves it
    px[0] = 0x00FF0000u;      // bottom-left red (bottom-up)
    GlobalUnlock(mem);

    ASSERT_TRUE(OpenClipboard(nullptr));
    ASSERT_TRUE(EmptyClipboard());
    // On success the clipboard owns the block, so the test must not free it.
    ASSERT_EQ(SetClipboardData(CF_DIB, mem), mem);
    EXPECT_EQ(GetClipboardData(CF_DIB), mem);
    EXPECT_TRUE(IsClipboardFormatAvailable(CF_DIB));
    ASSERT_TRUE(CloseClipboard());

    const QImage img = QGuiApplication::clipboard()->image();
    ASSERT_EQ(img.size(), QSize(w, h));
    // QImage counts rows from the top, so the first row in memory appears at y 1.
    EXPECT_EQ(img.pixel(0, 1), qRgb(255, 0, 0));
    EXPECT_EQ(img.pixel(2, 0), qRgb(0, 0, 0)); // opaque black, not transparent

    // A picture another program put there comes back as a DIB.
    QImage other(4, 5, QImage::Format_RGB32);
    other.fill(qRgb(1, 2, 3));
    QGuiApplication::clipboard()->setImage(other);
    ASSERT_TRUE(OpenClipboard(nullptr));
    ASSERT_TRUE(EmptyClipboard());
    EXPECT_FALSE(IsClipboardFormatAvailable(CF_TEXT));
    HANDLE back = GetClipboardData(CF_DIB);
    ASSERT_NE(back, nullptr);
    const auto* bi = static_cast<const BITMAPINFOHEADER*>(GlobalLock(back));
    EXPECT_EQ(bi->biWidth, 4);
    // A positive height means the returned rows are bottom-up.
    EXPECT_EQ(bi->biHeight, 5);
    EXPECT_EQ(bi->biBitCount, 32);
    GlobalUnlock(back);
    CloseClipboard();

    ASSERT_TRUE(OpenClipboard(nullptr));
    EXPECT_EQ(SetClipboardData(CF_DIB, nullptr), nullptr);
    CloseClipboard();
}
