// Global memory blocks and the clipboard over Qt's.

#include "gdi/Clipboard.h"
#include "gdi/GdiQt.h"
#include "gdi/WinGdi.h"
#include "win32/Kernel.h"

#include <QClipboard>
#include <QGuiApplication>
#include <QThread>

#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_set>

namespace {

// ---- global memory

struct Block {
    UINT flags = 0;
    SIZE_T size = 0;
    // Counts GlobalLock calls on a movable block and stays 0 on a fixed one. While it is above 0 a
    // caller still holds the data pointer, so GlobalReAlloc refuses to move the block.
    int locks = 0;
    unsigned char* data = nullptr;
};

// Process-wide and never destroyed: blocks the clipboard owns live until the process ends.
std::mutex& MemLock()
{
    static auto* m = new std::mutex;
    return *m;
}
// Handle to block: movable blocks have a handle of their own, fixed blocks are their data.
std::map<const void*, Block*>& Blocks()
{
    static auto* b = new std::map<const void*, Block*>;
    return *b;
}

// The caller must hold MemLock, since the map is shared by all threads. A fixed block is found by
// the start of its data, so a pointer into the middle of it finds nothing.
Block* Find(HGLOBAL h)
{
    auto it = Blocks().find(h);
    return it == Blocks().end() ? nullptr : it->second;
}

} // namespace

// Builds the block outside the lock and takes MemLock just to register it. The handle is what the
// other Global functions look up, so memory from elsewhere is unknown to them.
HGLOBAL GlobalAlloc(UINT flags, SIZE_T bytes)
{
    auto* b = new (std::nothrow) Block;
    if (!b) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    b->flags = flags;
    b->size = bytes;
    // A zero-byte request still allocates one byte, because malloc(0) may return null and would
    // then look like a lack of memory. The recorded size stays 0.
    b->data = static_cast<unsigned char*>((flags & GMEM_ZEROINIT) ? std::calloc(bytes ? bytes : 1, 1)
                                                                   : std::malloc(bytes ? bytes : 1));
    if (!b->data) {
        delete b;
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    std::lock_guard lock(MemLock());
    // The single char is never read; its address serves as a unique handle that stays the same
    // when GlobalReAlloc moves the data. GlobalFree deletes it again.
    HGLOBAL h = (flags & GMEM_MOVEABLE) ? static_cast<HGLOBAL>(new char) : static_cast<HGLOBAL>(b->data);
    Blocks()[h] = b;
    return h;
}

HGLOBAL GlobalReAlloc(HGLOBAL mem, SIZE_T bytes, UINT flags)
{
    std::lock_guard lock(MemLock());
    Block* b = Find(mem);
    // A fixed block may not grow, because its handle is its data address and growing could move
    // it. A locked block is refused for the pointer its holder still uses. Both report
    // ERROR_NOT_ENOUGH_MEMORY; an unknown handle gets ERROR_INVALID_HANDLE.
    if (!b || (!(b->flags & GMEM_MOVEABLE) && bytes > b->size) || b->locks > 0) {
        SetLastError(b ? ERROR_NOT_ENOUGH_MEMORY : ERROR_INVALID_HANDLE);
        return nullptr;
    }
    auto* data = static_cast<unsigned char*>(std::realloc(b->data, bytes ? bytes : 1));
    if (!data) {
        SetLastError(ERROR_NOT_ENOUGH_MEMORY);
        return nullptr;
    }
    // Uses the old b->size, so it has to run before the size is updated. Growing from 10 to 16
    // bytes clears bytes 10 to 15.
    if ((flags & GMEM_ZEROINIT) && bytes > b->size)
        std::memset(data + b->size, 0, bytes - b->size);
    b->data = data;
    b->size = bytes;
    return mem;
}

LPVOID GlobalLock(HGLOBAL mem)
{
    std::lock_guard lock(MemLock());
    Block* b = Find(mem);
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return nullptr;
    }
    if (b->flags & GMEM_MOVEABLE)
        ++b->locks;
    return b->data;
}

// FALSE has two meanings: the last lock was released, with NO_ERROR set, or the call failed, with
// another error set. TRUE means that locks remain. Fixed blocks have no lock count and end in
// ERROR_NOT_LOCKED.
BOOL GlobalUnlock(HGLOBAL mem)
{
    std::lock_guard lock(MemLock());
    Block* b = Find(mem);
    if (!b || !(b->flags & GMEM_MOVEABLE) || b->locks == 0) {
        SetLastError(b ? ERROR_NOT_LOCKED : ERROR_INVALID_HANDLE);
        return FALSE;
    }
    --b->locks;
    if (b->locks == 0)
        SetLastError(NO_ERROR);
    return b->locks > 0;
}

SIZE_T GlobalSize(HGLOBAL mem)
{
    std::lock_guard lock(MemLock());
    Block* b = Find(mem);
    return b ? b->size : 0;
}

HGLOBAL GlobalFree(HGLOBAL mem)
{
    if (!mem)
        return nullptr;
    std::lock_guard lock(MemLock());
    Block* b = Find(mem);
    if (!b) {
        SetLastError(ERROR_INVALID_HANDLE);
        return mem;
    }
    // The entry goes first, while the handle is still a valid key. For a fixed block the handle is
    // the data itself, so only the free below releases it.
    Blocks().erase(mem);
    if (b->flags & GMEM_MOVEABLE)
        delete static_cast<char*>(mem);
    std::free(b->data);
    delete b;
    return nullptr;
}

// ---- clipboard

namespace {

// One instance serves the whole process. Its lock may be held while the Global functions take
// MemLock, and none of those takes this lock, so the order stays State first, MemLock second.
struct ClipboardState {
    std::mutex lock;
    bool open = false;
    std::thread::id opener;
    // Set by EmptyClipboard and SetClipboardData, and read by CloseClipboard, so that a session
    // which only reads does not overwrite Qt's clipboard.
    bool changed = false;
    std::map<UINT, HANDLE> data; // handles the clipboard owns
};

ClipboardState& State()
{
    static auto* s = new ClipboardState;
    return *s;
}

// Qt's clipboard is used from the thread of the application object only. Before that object exists
// the answer is false and callers work with the blocks in State alone.
bool OnQtThread()
{
    return qGuiApp && QThread::currentThread() == qGuiApp->thread();
}

// The caller must hold s.lock. A clipboard opened by another thread counts as not open for this
// one.
bool HeldByMe(ClipboardState& s)
{
    return s.open && s.opener == std::this_thread::get_id();
}

void FreeAll(ClipboardState& s)
{
    for (auto& [format, h] : s.data)
        GlobalFree(h);
    s.data.clear();
}

// A packed DIB (header, masks or colours, pixels) as a picture.
QImage PictureOfDib(HGLOBAL h)
{
    const SIZE_T size = GlobalSize(h);
    const auto* p = static_cast<const BYTE*>(GlobalLock(h));
    QImage img;
    if (p && size >= sizeof(BITMAPINFOHEADER)) {
        const auto* info = reinterpret_cast<const BITMAPINFO*>(p);
        const BITMAPINFOHEADER& bh = info->bmiHeader;
        // Finds where the pixels start. An 8-bit DIB with biClrUsed 0 has 256 colours, so with a
        // 40-byte header its pixels begin at 40 + 1024 = 1064. The masks add 12 bytes only after a
        // plain header, as longer headers contain them.
        size_t colours = 0;
        if (bh.biBitCount <= 8)
            colours = bh.biClrUsed ? bh.biClrUsed : (size_t(1) << bh.biBitCount);
        const size_t masks = bh.biCompression == BI_BITFIELDS && bh.biSize == sizeof(BITMAPINFOHEADER) ? 12 : 0;
        const size_t offset = bh.biSize + masks + colours * sizeof(RGBQUAD);
        // Widened before the sign change, because the smallest LONG has no positive counterpart.
        const long long height = bh.biHeight < 0 ? -static_cast<long long>(bh.biHeight) : bh.biHeight;
        const size_t need = offset + size_t(DibRowBytes(bh.biWidth, bh.biBitCount)) * size_t(height);
        if (bh.biSize >= sizeof(BITMAPINFOHEADER) && bh.biWidth > 0 && height > 0 && need <= size) {
            void* bits = nullptr;
            HBITMAP bm = CreateDIBSection(nullptr, info, DIB_RGB_COLORS, &bits, nullptr, 0);
            if (bm) {
                std::memcpy(bits, p + offset, need - offset);
                img = kobu::gdi::BitmapToImage(bm);
                DeleteObject(bm);
                // Clipboard pictures are opaque; the fourth byte of a 32-bit DIB means nothing there.
                img.reinterpretAsFormat(QImage::Format_ARGB32);
                for (int y = 0; y < img.height(); ++y) {
                    auto* row = reinterpret_cast<QRgb*>(img.scanLine(y));
                    for (int x = 0; x < img.width(); ++x)
                        row[x] |= 0xFF000000u;
                }
                img.reinterpretAsFormat(QImage::Format_RGB32);
            }
        }
    }
    if (p)
        GlobalUnlock(h);
    return img;
}

HGLOBAL DibOfPicture(const QImage& picture)
{
    const QImage img = picture.convertToFormat(QImage::Format_RGB32);
    // Rows of 32-bit pixels are multiples of 4 bytes already, so the DIB needs no row padding and
    // the size is width * height * 4.
    const SIZE_T pixels = SIZE_T(img.width()) * SIZE_T(img.height()) * 4;
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, sizeof(BITMAPINFOHEADER) + pixels);
    if (!h)
        return nullptr;
    auto* p = static_cast<BYTE*>(GlobalLock(h));
    BITMAPINFOHEADER bh{sizeof(BITMAPINFOHEADER), img.width(), img.height(), 1, 32, BI_RGB, DWORD(pixels), 0, 0, 0, 0};
    std::memcpy(p, &bh, sizeof bh);
    // The positive height in the header means bottom-up, so the rows are stored in reverse: of 3
    // rows, picture row 0 goes to slot 2.
    for (int y = 0; y < img.height(); ++y)
        std::memcpy(p + sizeof bh + size_t(img.height() - 1 - y) * size_t(img.width()) * 4, img.constScanLine(y),
                    size_t(img.width()) * 4);
    GlobalUnlock(h);
    return h;
}

HGLOBAL TextBlock(const QString& text)
{
    const QByteArray utf8 = text.toUtf8();
    // The extra byte holds the terminating zero, which QByteArray keeps behind its data and the
    // copy below takes along.
    HGLOBAL h = GlobalAlloc(GMEM_MOVEABLE, SIZE_T(utf8.size()) + 1);
    if (!h)
        return nullptr;
    auto* p = static_cast<char*>(GlobalLock(h));
    std::memcpy(p, utf8.constData(), size_t(utf8.size()) + 1);
    GlobalUnlock(h);
    return h;
}

// Runs under s.lock from CloseClipboard. A picture wins over text, and CF_UNICODETEXT over
// CF_TEXT; with none of them Qt's clipboard is cleared. On another thread nothing is published.
void PublishToQt(ClipboardState& s)
{
    if (!OnQtThread())
        return;
    QClipboard* cb = QGuiApplication::clipboard();
    auto dib = s.data.find(CF_DIB);
    auto text = s.data.find(CF_UNICODETEXT);
    if (text == s.data.end())
        text = s.data.find(CF_TEXT);
    if (dib != s.data.end()) {
        cb->setImage(PictureOfDib(dib->second));
    } else if (text != s.data.end()) {
        const auto* p = static_cast<const char*>(GlobalLock(text->second));
        cb->setText(QString::fromUtf8(p ? p : ""));
        GlobalUnlock(text->second);
    } else {
        cb->clear();
    }
}

} // namespace

BOOL OpenClipboard(HWND)
{
    ClipboardState& s = State();
    std::lock_guard lock(s.lock);
    // Only another thread is turned away. The thread that already holds the clipboard may open it
    // again, and one CloseClipboard then ends the session.
    if (s.open && s.opener != std::this_thread::get_id()) {
        SetLastError(ERROR_ACCESS_DENIED);
        return FALSE;
    }
    s.open = true;
    s.opener = std::this_thread::get_id();
    s.changed = false;
    return TRUE;
}

BOOL CloseClipboard()
{
    ClipboardState& s = State();
    std::lock_guard lock(s.lock);
    if (!HeldByMe(s)) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return FALSE;
    }
    if (s.changed)
        PublishToQt(s);
    s.open = false;
    s.changed = false;
    return TRUE;
}

BOOL EmptyClipboard()
{
    ClipboardState& s = State();
    std::lock_guard lock(s.lock);
    if (!HeldByMe(s)) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return FALSE;
    }
    FreeAll(s);
    s.changed = true;
    return TRUE;
}

HANDLE SetClipboardData(UINT format, HANDLE mem)
{
    ClipboardState& s = State();
    std::lock_guard lock(s.lock);
    if (!HeldByMe(s)) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return nullptr;
    }
    if (!mem || GlobalSize(mem) == 0) {
        SetLastError(ERROR_INVALID_PARAMETER);
        return nullptr;
    }
    // The DIB is decoded once as a test, so a block that cannot become a picture is refused here
    // and not when the clipboard closes. On every refusal the caller keeps the memory.
    if (format == CF_DIB && PictureOfDib(mem).isNull()) {
        SetLastError(ERROR_INVALID_DATA);
        return nullptr;
    }
    auto it = s.data.find(format);
    // The old block of this format is freed unless the same handle is set again, which would
    // otherwise leave a freed block in the map.
    if (it != s.data.end() && it->second != mem)
        GlobalFree(it->second);
    s.data[format] = mem;
    s.changed = true;
    return mem;
}

HANDLE GetClipboardData(UINT format)
{
    ClipboardState& s = State();
    std::lock_guard lock(s.lock);
    if (!HeldByMe(s)) {
        SetLastError(ERROR_CLIPBOARD_NOT_OPEN);
        return nullptr;
    }
    auto it = s.data.find(format);
    if (it != s.data.end())
        return it->second;
    // What another program put on Qt's clipboard.
    if (OnQtThread()) {
        QClipboard* cb = QGuiApplication::clipboard();
        HGLOBAL h = nullptr;
        if (format == CF_DIB && !cb->image().isNull())
            h = DibOfPicture(cb->image());
        else if ((format == CF_TEXT || format == CF_UNICODETEXT) && !cb->text().isEmpty())
            h = TextBlock(cb->text());
        if (h) {
            // The map takes the new block, so the caller must not free it. The changed flag stays
            // as it is: data that came from Qt need not be published back.
            s.data[format] = h;
            return h;
        }
    }
    SetLastError(ERROR_NOT_FOUND);
    return nullptr;
}

// Needs no open clipboard. The lock covers just the map lookup and is released before Qt is asked.
BOOL IsClipboardFormatAvailable(UINT format)
{
    ClipboardState& s = State();
    {
        std::lock_guard lock(s.lock);
        if (s.data.count(format))
            return TRUE;
    }
    if (!OnQtThread())
        return FALSE;
    QClipboard* cb = QGuiApplication::clipboard();
    if (format == CF_DIB)
        return !cb->image().isNull();
    if (format == CF_TEXT || format == CF_UNICODETEXT)
        return !cb->text().isEmpty();
    return FALSE;
}

// Counts the blocks held in State; what lies only on Qt's clipboard is not included.
int CountClipboardFormats()
{
    ClipboardState& s = State();
    std::lock_guard lock(s.lock);
    return int(s.data.size());
}
