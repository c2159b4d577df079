// Image lists and the drag image.

#include "ui/UiInternal.h"
#include "gdi/GdiQt.h"

#include <QLabel>
#include <QPainter>

#include <mutex>
#include <set>

namespace kobu::ui {

namespace {

// Keeps each image list as a heap object whose address is its handle, with a set of the live ones,
// so an entry point first turns its handle into a pointer through AsList and fails when the handle
// is not in the set. Bitmaps and icons become premultiplied ARGB images on the way in, with masks,
// key colours and missing alpha settled then, so drawing needs only the stored pixels. The drag
// functions share one process-wide state: ImageList_BeginDrag fills it, enter, move, leave and
// show change it and reposition the drag window, and ImageList_EndDrag clears it.
struct ImageList {
    int cx = 16;
    int cy = 16;
    UINT flags = 0;
    std::vector<QImage> images;
    // CLR_NONE means no background: drawing then leaves the target visible through transparent
    // pixels.
    COLORREF bk = CLR_NONE;
};

// Guards the set of live lists, not their contents. It is not recursive, so AsList must not be
// called while it is held.
std::mutex g_lock;
std::set<ImageList*>& Lists()
{
    // Never deleted, so code that runs at exit can still look lists up.
    static auto* s = new std::set<ImageList*>;
    return *s;
}

// The handle is only compared with the set's entries, not dereferenced, so null or a destroyed
// list gives nullptr.
ImageList* AsList(HIMAGELIST h)
{
    std::lock_guard<std::mutex> g(g_lock);
    auto* l = reinterpret_cast<ImageList*>(h);
    return Lists().count(l) ? l : nullptr;
}

// Brings an image to exactly cx by cy. Another size is stretched without keeping its proportions:
// 32x16 into 16x16 is squeezed to half its width.
QImage Fit(const QImage& image, int cx, int cy)
{
    QImage out(cx, cy, QImage::Format_ARGB32_Premultiplied);
    out.fill(Qt::transparent);
    QPainter p(&out);
    if (image.width() == cx && image.height() == cy)
        p.drawImage(0, 0, image);
    else
        p.drawImage(QRect(0, 0, cx, cy), image);
    return out;
}

// Cuts a strip into images of the list's width; transparent where the mask says.
int AddStrip(ImageList* l, QImage strip)
{
    if (strip.isNull())
        return -1;
    const int first = static_cast<int>(l->images.size());
    // A remainder narrower than a cell is dropped: 70 pixels at width 16 give 4 images and lose
    // the last 6. A strip narrower than one cell still gives one image.
    const int n = std::max(1, strip.width() / std::max(1, l->cx));
    // copy() pads with transparent pixels past the strip's right edge. Height differs: a taller
    // strip loses its lower rows, a shorter one is stretched by Fit to the list's height.
    for (int i = 0; i < n; ++i)
        l->images.push_back(Fit(strip.copy(i * l->cx, 0, l->cx, std::min(l->cy, strip.height())), l->cx, l->cy));
    return first;
}

QImage WithMask(const QImage& color, const QImage& mask)
{
    QImage out = color.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            // Light mask pixels (grey above 127) are transparent, dark ones opaque. Where the mask
            // is smaller than the picture, the pixels beyond it stay opaque.
            const bool transparent = y < mask.height() && x < mask.width() && qGray(mask.pixel(x, y)) > 127;
            const QRgb p = out.pixel(x, y);
            out.setPixel(x, y, transparent ? qRgba(0, 0, 0, 0) : qRgba(qRed(p), qGreen(p), qBlue(p), 255));
        }
    return out.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

QImage WithKey(const QImage& color, COLORREF key)
{
    QImage out = color.convertToFormat(QImage::Format_ARGB32);
    // CLR_DEFAULT takes the top left pixel as the key, read before the loop can clear it. Other
    // keys are rebuilt by component, because COLORREF and QRgb order red and blue differently.
    const QRgb k = key == CLR_DEFAULT ? out.pixel(0, 0) : qRgb(GetRValue(key), GetGValue(key), GetBValue(key));
    for (int y = 0; y < out.height(); ++y)
        for (int x = 0; x < out.width(); ++x) {
            const QRgb p = out.pixel(x, y);
            // Only the colour bits are compared, so whatever alpha the bitmap carries does not
            // prevent a match.
            if ((p & 0xFFFFFF) == (k & 0xFFFFFF))
                out.setPixel(x, y, qRgba(0, 0, 0, 0));
            else
                out.setPixel(x, y, qRgba(qRed(p), qGreen(p), qBlue(p), 255));
        }
    return out.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

// Decides whether a bitmap's alpha means anything. If it is zero in every pixel the image is taken
// as having none and made opaque; a single nonzero alpha keeps all of them as they are.
QImage Opaque(QImage image)
{
    image = image.convertToFormat(QImage::Format_ARGB32);
    bool anyAlpha = false;
    for (int y = 0; y < image.height() && !anyAlpha; ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qAlpha(image.pixel(x, y)) != 0) {
                anyAlpha = true;
                break;
            }
    if (!anyAlpha)
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                image.setPixel(x, y, image.pixel(x, y) | 0xFF000000u);
    return image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
}

struct DragState {
    // Non-null means that a drag is running; the other drag functions test it.
    HIMAGELIST list = nullptr;
    int index = 0;
    QPoint hotspot;
    HWND lock = nullptr;
    QPoint at;
    bool shown = false;
    QLabel* window = nullptr;
};
DragState g_drag;

// Drag positions count from the upper left corner of the lock window's whole rectangle, frame
// included, or from the screen's origin without one.
QPoint LockOrigin()
{
    if (!g_drag.lock)
        return QPoint();
    RECT r;
    GetWindowRect(g_drag.lock, &r);
    return QPoint(r.left, r.top);
}

void PlaceDragWindow()
{
    if (!g_drag.window)
        return;
    // With the lock window at (100,50), the position (30,20) and the hotspot (8,8), the image goes
    // to (122,62).
    g_drag.window->move(LockOrigin() + g_drag.at - g_drag.hotspot);
    g_drag.window->setVisible(g_drag.shown);
}

} // namespace

QImage ImageListImage(HIMAGELIST list, int index)
{
    ImageList* l = AsList(list);
    if (!l || index < 0 || index >= static_cast<int>(l->images.size()))
        return {};
    return l->images[static_cast<size_t>(index)];
}

HIMAGELIST ImageListFromImage(const QImage& image)
{
    // The size is at least 1x1, as ImageList_Create refuses zero; a null image thus still gives a
    // list, whose single entry is null.
    HIMAGELIST h = ImageList_Create(std::max(1, image.width()), std::max(1, image.height()), ILC_COLOR32 | ILC_MASK, 1, 0);
    if (ImageList* l = AsList(h))
        l->images.push_back(image.convertToFormat(QImage::Format_ARGB32_Premultiplied));
    return h;
}

} // namespace kobu::ui

using namespace kobu::ui;

// The two count arguments have no effect: the list starts empty and grows as images are added.
HIMAGELIST ImageList_Create(int cx, int cy, UINT flags, int, int)
{
    if (cx <= 0 || cy <= 0)
        return nullptr;
    auto* l = new ImageList;
    l->cx = cx;
    l->cy = cy;
    l->flags = flags;
    std::lock_guard<std::mutex> g(g_lock);
    Lists().insert(l);
    return reinterpret_cast<HIMAGELIST>(l);
}

BOOL ImageList_Destroy(HIMAGELIST himl)
{
    ImageList* l = AsList(himl);
    if (!l)
        return FALSE;
    // A drag from this list ends first, or the drag state would keep the handle of a deleted list.
    if (g_drag.list == himl)
        ImageList_EndDrag();
    // Taken only now, since AsList above locks the same mutex.
    std::lock_guard<std::mutex> g(g_lock);
    Lists().erase(l);
    delete l;
    return TRUE;
}

int ImageList_GetImageCount(HIMAGELIST himl)
{
    ImageList* l = AsList(himl);
    return l ? static_cast<int>(l->images.size()) : 0;
}

BOOL ImageList_SetImageCount(HIMAGELIST himl, UINT count)
{
    ImageList* l = AsList(himl);
    if (!l)
        return FALSE;
    QImage blank(l->cx, l->cy, QImage::Format_ARGB32_Premultiplied);
    blank.fill(Qt::transparent);
    // Shrinking drops images from the end; growing appends transparent ones, which can then be
    // filled by index.
    l->images.resize(count, blank);
    return TRUE;
}

// Returns the index of the first image added, or -1. The mask counts only in a list created with
// ILC_MASK; otherwise the bitmap's own alpha decides.
int ImageList_Add(HIMAGELIST himl, HBITMAP image, HBITMAP mask)
{
    ImageList* l = AsList(himl);
    if (!l || !image)
        return -1;
    const QImage color = BitmapImage(image);
    if (mask && (l->flags & ILC_MASK))
        return AddStrip(l, WithMask(color, BitmapImage(mask)));
    return AddStrip(l, Opaque(color));
}

int ImageList_AddMasked(HIMAGELIST himl, HBITMAP image, COLORREF key)
{
    ImageList* l = AsList(himl);
    if (!l || !image)
        return -1;
    return AddStrip(l, WithKey(BitmapImage(image), key));
}

// A negative index appends; an index past the end fails instead of extending the list.
int ImageList_ReplaceIcon(HIMAGELIST himl, int i, HICON icon)
{
    ImageList* l = AsList(himl);
    const QImage image = IconImage(icon);
    if (!l || image.isNull())
        return -1;
    const QImage fitted = Fit(image, l->cx, l->cy);
    if (i < 0) {
        l->images.push_back(fitted);
        return static_cast<int>(l->images.size()) - 1;
    }
    if (i >= static_cast<int>(l->images.size()))
        return -1;
    l->images[static_cast<size_t>(i)] = fitted;
    return i;
}

int ImageList_AddIcon(HIMAGELIST himl, HICON icon) { return ImageList_ReplaceIcon(himl, -1, icon); }

BOOL ImageList_Replace(HIMAGELIST himl, int i, HBITMAP image, HBITMAP mask)
{
    ImageList* l = AsList(himl);
    if (!l || i < 0 || i >= static_cast<int>(l->images.size()) || !image)
        return FALSE;
    const QImage color = BitmapImage(image);
    // The whole bitmap becomes one image, scaled rather than cut into cells, and a mask is used
    // whatever the list's flags.
    l->images[static_cast<size_t>(i)] = Fit(mask ? WithMask(color, BitmapImage(mask)) : Opaque(color), l->cx, l->cy);
    return TRUE;
}

// Index -1 empties the list. Removing one image moves the later ones down: after removing 2, the
// former 3 answers to 2.
BOOL ImageList_Remove(HIMAGELIST himl, int i)
{
    ImageList* l = AsList(himl);
    if (!l)
        return FALSE;
    if (i == -1) {
        l->images.clear();
        return TRUE;
    }
    if (i < 0 || i >= static_cast<int>(l->images.size()))
        return FALSE;
    l->images.erase(l->images.begin() + i);
    return TRUE;
}

BOOL ImageList_RemoveAll(HIMAGELIST himl) { return ImageList_Remove(himl, -1); }

BOOL ImageList_GetIconSize(HIMAGELIST himl, int* cx, int* cy)
{
    ImageList* l = AsList(himl);
    if (!l)
        return FALSE;
    if (cx)
        *cx = l->cx;
    if (cy)
        *cy = l->cy;
    return TRUE;
}

BOOL ImageList_SetIconSize(HIMAGELIST himl, int cx, int cy)
{
    ImageList* l = AsList(himl);
    if (!l || cx <= 0 || cy <= 0)
        return FALSE;
    l->cx = cx;
    l->cy = cy;
    // The stored images have the old size, so they are dropped and the caller must add them again.
    l->images.clear();
    return TRUE;
}

BOOL ImageList_GetImageInfo(HIMAGELIST himl, int i, IMAGEINFO* info)
{
    ImageList* l = AsList(himl);
    if (!l || !info || i < 0 || i >= static_cast<int>(l->images.size()))
        return FALSE;
    // The images are not kept in GDI bitmaps, so there are no handles to give. The rectangle
    // places them in one row: image 2 of a 16x16 list is (32,0)-(48,16).
    info->hbmImage = nullptr;
    info->hbmMask = nullptr;
    info->rcImage = RECT{i * l->cx, 0, (i + 1) * l->cx, l->cy};
    return TRUE;
}

COLORREF ImageList_SetBkColor(HIMAGELIST himl, COLORREF bk)
{
    ImageList* l = AsList(himl);
    if (!l)
        return CLR_NONE;
    const COLORREF old = l->bk;
    l->bk = bk;
    return old;
}

COLORREF ImageList_GetBkColor(HIMAGELIST himl)
{
    ImageList* l = AsList(himl);
    return l ? l->bk : CLR_NONE;
}

BOOL ImageList_DrawEx(HIMAGELIST himl, int i, HDC hdc, int x, int y, int dx, int dy, COLORREF bk, COLORREF fg, UINT style)
{
    ImageList* l = AsList(himl);
    if (!l || !hdc || i < 0 || i >= static_cast<int>(l->images.size()))
        return FALSE;
    const int w = dx > 0 ? dx : l->cx, h = dy > 0 ? dy : l->cy;
    // A size other than the cell's crops or pads with transparency; it does not scale.
    QImage image = l->images[static_cast<size_t>(i)].copy(0, 0, w, h);
    const COLORREF back = bk == CLR_DEFAULT ? l->bk : bk;
    if (!(style & ILD_TRANSPARENT) && back != CLR_NONE) {
        QImage filled(image.size(), QImage::Format_ARGB32_Premultiplied);
        filled.fill(ToQColor(back));
        // The temporary painter ends with this statement, before the filled image is assigned.
        QPainter(&filled).drawImage(0, 0, image);
        image = filled;
    }
    if (style & (ILD_BLEND25 | ILD_BLEND50)) {
        const QColor tint = fg == CLR_DEFAULT || fg == CLR_NONE ? ToQColor(GetSysColor(COLOR_HIGHLIGHT)) : ToQColor(fg);
        QPainter p(&image);
        // SourceAtop keeps the image's own alpha, so the tint colours only its visible pixels. If
        // both blend flags are set, 50 percent wins.
        p.setCompositionMode(QPainter::CompositionMode_SourceAtop);
        p.setOpacity((style & ILD_BLEND50) ? 0.5 : 0.25);
        p.fillRect(image.rect(), tint);
    }
    DrawImageOnDc(hdc, x, y, w, h, image);
    return TRUE;
}

BOOL ImageList_Draw(HIMAGELIST himl, int i, HDC hdc, int x, int y, UINT style)
{
    return ImageList_DrawEx(himl, i, hdc, x, y, 0, 0, CLR_DEFAULT, CLR_DEFAULT, style);
}

HICON ImageList_GetIcon(HIMAGELIST himl, int i, UINT)
{
    const QImage image = ImageListImage(himl, i);
    return image.isNull() ? nullptr : MakeIcon(image);
}

HICON ImageList_ExtractIcon(HINSTANCE, HIMAGELIST himl, int i) { return ImageList_GetIcon(himl, i, ILD_NORMAL); }

// The assignment copies size, flags, background and images. QImage shares pixels until one side
// writes, so later changes to one list do not show in the other.
HIMAGELIST ImageList_Duplicate(HIMAGELIST himl)
{
    ImageList* l = AsList(himl);
    if (!l)
        return nullptr;
    HIMAGELIST copy = ImageList_Create(l->cx, l->cy, l->flags, 0, 0);
    *AsList(copy) = *l;
    return copy;
}

HIMAGELIST ImageList_LoadImage(HINSTANCE hi, LPCTSTR name, int cx, int, COLORREF key, UINT type, UINT flags)
{
    if (type != IMAGE_BITMAP)
        return nullptr;
    auto bitmap = static_cast<HBITMAP>(LoadImage(hi, name, IMAGE_BITMAP, 0, 0, flags));
    if (!bitmap)
        return nullptr;
    const QImage strip = BitmapImage(bitmap);
    DeleteObject(bitmap);
    // Without a width the images are square: a 64x16 strip gives four of 16x16.
    const int width = cx > 0 ? cx : strip.height();
    HIMAGELIST h = ImageList_Create(width, strip.height(), ILC_COLOR32 | (key != CLR_NONE ? ILC_MASK : 0), 0, 0);
    AddStrip(AsList(h), key != CLR_NONE ? WithKey(strip, key) : Opaque(strip));
    return h;
}

HIMAGELIST ImageList_LoadBitmap(HINSTANCE hi, LPCTSTR name, int cx, int grow, COLORREF key)
{
    return ImageList_LoadImage(hi, name, cx, grow, key, IMAGE_BITMAP, 0);
}

HBITMAP CreateMappedBitmap(HINSTANCE hInstance, INT_PTR idBitmap, UINT, LPCOLORMAP lpColorMap, int iNumMaps)
{
    auto bitmap = static_cast<HBITMAP>(
        LoadImage(hInstance, MAKEINTRESOURCE(static_cast<UINT>(idBitmap)), IMAGE_BITMAP, 0, 0, LR_CREATEDIBSECTION));
    if (!bitmap)
        return nullptr;
    // RGB32 gives one QRgb per pixel, which the scan line access below relies on.
    QImage image = BitmapImage(bitmap).convertToFormat(QImage::Format_RGB32);
    DeleteObject(bitmap);
    std::vector<COLORMAP> map;
    if (lpColorMap && iNumMaps > 0) {
        map.assign(lpColorMap, lpColorMap + iNumMaps);
    } else {
        // Without a caller's map, black and three standard greys up to white follow the system's
        // button colours.
        map = {{RGB(0, 0, 0), GetSysColor(COLOR_BTNTEXT)},
               {RGB(128, 128, 128), GetSysColor(COLOR_BTNSHADOW)},
               {RGB(192, 192, 192), GetSysColor(COLOR_BTNFACE)},
               {RGB(255, 255, 255), GetSysColor(COLOR_BTNHIGHLIGHT)}};
    }
    for (int y = 0; y < image.height(); ++y) {
        auto* line = reinterpret_cast<QRgb*>(image.scanLine(y));
        for (int x = 0; x < image.width(); ++x) {
            const COLORREF c = RGB(qRed(line[x]), qGreen(line[x]), qBlue(line[x]));
            for (const COLORMAP& m : map) {
                if (m.from == c) {
                    line[x] = qRgb(GetRValue(m.to), GetGValue(m.to), GetBValue(m.to));
                    // The first match wins and each pixel is replaced once, so a new colour is not
                    // mapped again by a later entry.
                    break;
                }
            }
        }
    }
    return kobu::gdi::CreateDibFromImage(image);
}

BOOL ImageList_BeginDrag(HIMAGELIST himl, int i, int dx, int dy)
{
    if (!AsList(himl) || i < 0 || i >= ImageList_GetImageCount(himl))
        return FALSE;
    // Runs after the checks, so a refused call leaves a running drag alone.
    ImageList_EndDrag();
    g_drag.list = himl;
    g_drag.index = i;
    g_drag.hotspot = QPoint(dx, dy);
    // Without widgets or on another thread the drag is still tracked, only with no window to show.
    if (HaveWidgets() && IsGuiThread()) {
        g_drag.window = new QLabel(nullptr, Qt::ToolTip | Qt::FramelessWindowHint | Qt::WindowTransparentForInput);
        g_drag.window->setAttribute(Qt::WA_TranslucentBackground);
        g_drag.window->setAttribute(Qt::WA_TransparentForMouseEvents);
        QImage image = ImageListImage(himl, i);
        QImage faded(image.size(), QImage::Format_ARGB32_Premultiplied);
        faded.fill(Qt::transparent);
        QPainter p(&faded);
        p.setOpacity(0.6);
        p.drawImage(0, 0, image);
        // The painter must finish before the image is turned into a pixmap.
        p.end();
        g_drag.window->setPixmap(QPixmap::fromImage(faded));
        g_drag.window->resize(image.size());
    }
    return TRUE;
}

BOOL ImageList_DragEnter(HWND lock, int x, int y)
{
    if (!g_drag.list)
        return FALSE;
    g_drag.lock = lock;
    g_drag.at = QPoint(x, y);
    g_drag.shown = true;
    PlaceDragWindow();
    return TRUE;
}

// The position is recorded even while the image is hidden, so it reappears at the latest place.
BOOL ImageList_DragMove(int x, int y)
{
    if (!g_drag.list)
        return FALSE;
    g_drag.at = QPoint(x, y);
    PlaceDragWindow();
    return TRUE;
}

BOOL ImageList_DragLeave(HWND)
{
    if (!g_drag.list)
        return FALSE;
    // Only hides the image; the drag goes on, and ImageList_DragShowNolock can show it again at
    // the same place.
    g_drag.shown = false;
    PlaceDragWindow();
    return TRUE;
}

BOOL ImageList_DragShowNolock(BOOL show)
{
    if (!g_drag.list)
        return FALSE;
    g_drag.shown = show != FALSE;
    PlaceDragWindow();
    return TRUE;
}

void ImageList_EndDrag()
{
    if (g_drag.window) {
        g_drag.window->hide();
        // Deletion waits for the event loop, so the window is hidden at once and the pointer to it
        // is cleared by the reset below.
        g_drag.window->deleteLater();
    }
    g_drag = DragState{};
}
