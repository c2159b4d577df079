// The resource tables, strings, pictures, icons and cursors.

#include "ui/Resources.h"
#include "ui/UiInternal.h"
#include "gdi/GdiQt.h"

#include <QApplication>
#include <QIcon>
#include <QPainter>
#include <QStyle>

#include <algorithm>
#include <map>
#include <mutex>
#include <set>

namespace {

// Stores the program's dialogs, menus, accelerators and pictures in process-wide tables, and turns
// pictures into bitmap, icon and cursor handles. Registration and lookup both pass names through
// Key, so the different ways of writing an id meet at the same entry. LoadImage finds a picture,
// adjusts its colours and size, and returns a GDI bitmap or a registered IconObject, whose address
// is the handle. One non-recursive mutex guards the tables and the set of live icons, so a
// function that takes it must not be called while it is held.
std::mutex g_lock;

// Numeric ids and their text form share a key: MAKEINTRESOURCE(101) and "#101" both give "#101".
// Other names are upper-cased, so "MainMenu" and "MAINMENU" match. The integer test must come
// before name[0], since such a name is a number and not a readable pointer.
std::string Key(LPCTSTR name)
{
    if (!name)
        return {};
    if (IS_INTRESOURCE(name))
        return "#" + std::to_string(reinterpret_cast<uintptr_t>(name));
    if (name[0] == '#')
        return name;
    return QString::fromUtf8(name).toUpper().toStdString();
}

std::string Key(UINT id) { return "#" + std::to_string(id); }

// The tables are created on first use and never destroyed, so registration works from static
// initialisers in any order and lookups still work during shutdown.
auto& Dialogs() { static auto* m = new std::map<std::string, KobuDialogTemplate>; return *m; }
auto& Menus() { static auto* m = new std::map<std::string, KobuMenuTemplate>; return *m; }
auto& Accels() { static auto* m = new std::map<std::string, KobuAcceleratorTemplate>; return *m; }
// The type is part of the key, so a bitmap and an icon can share an id.
auto& Images() { static auto* m = new std::map<std::pair<std::string, int>, KobuImageResource>; return *m; }

// Backs both icons and cursors. A standard cursor has only a shape of 0 or more and a null image;
// the others have an image and shape -1. Shared objects survive DestroyIcon.
struct IconObject {
    QImage image;
    bool cursor = false;
    QPoint hotspot;
    int shape = -1;   // a Qt cursor shape for the standard cursors
    bool shared = false;
};
std::set<IconObject*>& Icons() { static auto* s = new std::set<IconObject*>; return *s; }

// Checks the handle's address against the live set without reading through it, so null, destroyed
// or foreign handles give null. Takes g_lock itself.
IconObject* AsIcon(HICON h)
{
    std::lock_guard<std::mutex> g(g_lock);
    auto* o = reinterpret_cast<IconObject*>(h);
    return Icons().count(o) ? o : nullptr;
}

// From here on the set tracks the object, and DestroyIcon is what frees it.
HICON Register(IconObject* o)
{
    std::lock_guard<std::mutex> g(g_lock);
    Icons().insert(o);
    return reinterpret_cast<HICON>(o);
}

// Returns -1 for ids without a Qt counterpart, which sends LoadImage on to the registered
// pictures. The same numbers mean other things for icons: 32513 is the text cursor here and the
// critical message icon in StandardIconImage.
int StandardCursorShape(uintptr_t id)
{
    switch (id) {
    case 32512: return Qt::ArrowCursor;
    case 32513: return Qt::IBeamCursor;
    case 32514: return Qt::WaitCursor;
    case 32515: return Qt::CrossCursor;
    case 32516: return Qt::UpArrowCursor;
    case 32642: return Qt::SizeFDiagCursor;
    case 32643: return Qt::SizeBDiagCursor;
    case 32644: return Qt::SizeHorCursor;
    case 32645: return Qt::SizeVerCursor;
    case 32646: return Qt::SizeAllCursor;
    case 32648: return Qt::ForbiddenCursor;
    case 32649: return Qt::PointingHandCursor;
    case 32650: return Qt::BusyCursor;
    case 32651: return Qt::WhatsThisCursor;
    default: return -1;
    }
}

QImage StandardIconImage(uintptr_t id, int size)
{
    QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    // Without widgets there is no style to ask, so the result is a transparent picture of the
    // right size; it is not null, and the caller still gets a valid handle.
    if (!kobu::ui::HaveWidgets())
        return image;
    QStyle::StandardPixmap sp;
    switch (id) {
    case 32513: sp = QStyle::SP_MessageBoxCritical; break;
    case 32514: sp = QStyle::SP_MessageBoxQuestion; break;
    case 32515: sp = QStyle::SP_MessageBoxWarning; break;
    case 32516: sp = QStyle::SP_MessageBoxInformation; break;
    case 32518: sp = QStyle::SP_VistaShield; break;
    default: sp = QStyle::SP_DesktopIcon; break;
    }
    const QIcon icon = QApplication::style()->standardIcon(sp);
    QPainter p(&image);
    icon.paint(&p, QRect(0, 0, size, size));
    return image;
}

// Looks up a picture by type, with a fallback: a missing cursor is sought as an icon, and a
// missing icon as a bitmap. A picture read from a file leaves found untouched, so the caller must
// initialise it.
QImage LoadPicture(LPCTSTR name, int type, UINT fuLoad, const KobuImageResource** found = nullptr)
{
    if ((fuLoad & LR_LOADFROMFILE) && name && !IS_INTRESOURCE(name))
        return QImage(QString::fromUtf8(name));
    const KobuImageResource* res = KobuFindImage(name, type);
    if (!res && type == IMAGE_CURSOR)
        res = KobuFindImage(name, IMAGE_ICON);
    if (!res && type == IMAGE_ICON)
        res = KobuFindImage(name, IMAGE_BITMAP);
    if (found)
        *found = res;
    return res ? QImage(QString::fromUtf8(res->path)) : QImage();
}

QImage MapColors(QImage image, UINT fuLoad)
{
    image = image.convertToFormat(QImage::Format_ARGB32);
    // A null image has no pixel at 0,0 to read, so it leaves here.
    if (image.isNull())
        return image;
    if (fuLoad & LR_LOADTRANSPARENT) {
        // The top left pixel names the background colour. It is read before the loop, which may
        // overwrite it. Matching opaque pixels take the window colour; they do not become
        // transparent.
        const QRgb key = image.pixel(0, 0);
        const QRgb window = kobu::ui::ToQColor(GetSysColor(COLOR_WINDOW)).rgb();
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                if ((image.pixel(x, y) & 0xFFFFFF) == (key & 0xFFFFFF) && qAlpha(image.pixel(x, y)) == 255)
                    image.setPixel(x, y, window);
    }
    if (fuLoad & LR_LOADMAP3DCOLORS) {
        // Only these exact greys are replaced: (192,192,192) becomes the current button face
        // colour, while (191,191,191) stays.
        const std::pair<QRgb, int> map[] = {{qRgb(128, 128, 128), COLOR_3DSHADOW},
                                            {qRgb(192, 192, 192), COLOR_3DFACE},
                                            {qRgb(223, 223, 223), COLOR_3DLIGHT}};
        for (int y = 0; y < image.height(); ++y)
            for (int x = 0; x < image.width(); ++x)
                for (const auto& [from, to] : map)
                    if ((image.pixel(x, y) & 0xFFFFFF) == (from & 0xFFFFFF))
                        image.setPixel(x, y, kobu::ui::ToQColor(GetSysColor(to)).rgb());
    }
    return image;
}

// Each thread has its own current cursor, so SetCursor and GetCursor see only what the same thread
// set.
thread_local HCURSOR t_cursor = nullptr;
thread_local int t_cursorCount = 0;

} // namespace

void KobuRegisterDialog(const KobuDialogTemplate& t)
{
    std::lock_guard<std::mutex> g(g_lock);
    // Registering an id again replaces the earlier template.
    Dialogs()[Key(t.id)] = t;
}

void KobuRegisterMenu(const KobuMenuTemplate& t)
{
    std::lock_guard<std::mutex> g(g_lock);
    Menus()[Key(t.id)] = t;
}

void KobuRegisterAccelerators(const KobuAcceleratorTemplate& t)
{
    std::lock_guard<std::mutex> g(g_lock);
    Accels()[Key(t.id)] = t;
}

void KobuRegisterStrings(const std::vector<KobuStringEntry>& strings)
{
    // Strings are kept by a separate string table, not in the maps here, and KobuFindString reads
    // them from there.
    KobuRegisterStringTable(strings.data(), strings.size());
}

void KobuRegisterImage(const KobuImageResource& image)
{
    std::lock_guard<std::mutex> g(g_lock);
    Images()[{Key(image.id), image.type}] = image;
}

// The pointer stays valid after the lock is released, because std::map does not move its entries
// and nothing is erased from this table. Registering the same id again overwrites what it points
// to.
const KobuDialogTemplate* KobuFindDialog(LPCTSTR name)
{
    std::lock_guard<std::mutex> g(g_lock);
    auto it = Dialogs().find(Key(name));
    return it == Dialogs().end() ? nullptr : &it->second;
}

namespace {
auto& ModuleDialogs() { static auto* m = new std::map<std::pair<HINSTANCE, std::string>, KobuDialogTemplate>; return *m; }
}

void KobuRegisterModuleDialog(HINSTANCE module, const KobuDialogTemplate& t)
{
    std::lock_guard<std::mutex> g(g_lock);
    ModuleDialogs()[{module, Key(t.id)}] = t;
}

// Pointers that KobuFindDialog returned for this module dangle afterwards, so its dialogs must be
// finished with before this call.
void KobuUnregisterModuleDialogs(HINSTANCE module)
{
    std::lock_guard<std::mutex> g(g_lock);
    std::erase_if(ModuleDialogs(), [module](const auto& entry) { return entry.first.first == module; });
}

const KobuDialogTemplate* KobuFindDialog(HINSTANCE module, LPCTSTR name)
{
    // A module's own template hides a global one with the same name. The lock is limited to this
    // block because the fallback below takes it again.
    if (module) {
        std::lock_guard<std::mutex> g(g_lock);
        auto it = ModuleDialogs().find({module, Key(name)});
        if (it != ModuleDialogs().end())
            return &it->second;
    }
    return KobuFindDialog(name);
}

const KobuMenuTemplate* KobuFindMenu(LPCTSTR name)
{
    std::lock_guard<std::mutex> g(g_lock);
    auto it = Menus().find(Key(name));
    return it == Menus().end() ? nullptr : &it->second;
}

const KobuAcceleratorTemplate* KobuFindAccelerators(LPCTSTR name)
{
    std::lock_guard<std::mutex> g(g_lock);
    auto it = Accels().find(Key(name));
    return it == Accels().end() ? nullptr : &it->second;
}

const char* KobuFindString(UINT id) { return KobuLookupString(id); }

const KobuImageResource* KobuFindImage(LPCTSTR name, int type)
{
    std::lock_guard<std::mutex> g(g_lock);
    auto it = Images().find({Key(name), type});
    return it == Images().end() ? nullptr : &it->second;
}

namespace kobu::ui {

// Each call creates a new handle, which the caller releases with DestroyIcon.
HICON MakeIcon(const QImage& image, bool cursor, QPoint hotspot)
{
    auto* o = new IconObject;
    o->image = image.convertToFormat(QImage::Format_ARGB32_Premultiplied);
    o->cursor = cursor;
    o->hotspot = hotspot;
    return Register(o);
}

// Returns a null image both for an unknown handle and for a standard cursor, which has a shape but
// no pixels; drawing code treats the two alike.
QImage IconImage(HICON icon)
{
    IconObject* o = AsIcon(icon);
    if (!o)
        return {};
    if (o->image.isNull() && o->shape >= 0)
        return QImage();
    return o->image;
}

// An unknown handle gives the arrow, so a widget always gets a usable cursor.
QCursor CursorOf(HCURSOR cursor)
{
    IconObject* o = AsIcon(cursor);
    if (!o)
        return QCursor(Qt::ArrowCursor);
    if (o->shape >= 0)
        return QCursor(static_cast<Qt::CursorShape>(o->shape));
    return QCursor(QPixmap::fromImage(o->image), o->hotspot.x(), o->hotspot.y());
}

} // namespace kobu::ui

using namespace kobu::ui;

HICON LoadIcon(HINSTANCE hInstance, LPCTSTR name)
{
    return static_cast<HICON>(LoadImage(hInstance, name, IMAGE_ICON, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
}

HCURSOR LoadCursor(HINSTANCE hInstance, LPCTSTR name)
{
    return static_cast<HCURSOR>(LoadImage(hInstance, name, IMAGE_CURSOR, 0, 0, LR_DEFAULTSIZE | LR_SHARED));
}

HBITMAP LoadBitmap(HINSTANCE hInstance, LPCTSTR name)
{
    return static_cast<HBITMAP>(LoadImage(hInstance, name, IMAGE_BITMAP, 0, 0, 0));
}

// Standard cursors and icons are tried first, and only without an instance and for numeric ids; a
// registered picture with the same id overrides them. The result is an HBITMAP for IMAGE_BITMAP
// and an icon handle for other types, each with its own way of being freed.
HANDLE LoadImage(HINSTANCE hInst, LPCTSTR name, UINT type, int cx, int cy, UINT fuLoad)
{
    if (!name)
        return nullptr;
    if (type == IMAGE_CURSOR && !hInst && IS_INTRESOURCE(name)) {
        const int shape = StandardCursorShape(reinterpret_cast<uintptr_t>(name));
        if (shape >= 0 && !KobuFindImage(name, IMAGE_CURSOR)) {
            // One handle per shape is created on first use and returned ever after. The separate
            // mutex is needed because Register takes g_lock while this one is held.
            static std::map<int, HCURSOR> shared;
            static std::mutex lock;
            std::lock_guard<std::mutex> g(lock);
            HCURSOR& c = shared[shape];
            if (!c) {
                auto* o = new IconObject;
                o->cursor = true;
                o->shape = shape;
                o->shared = true;
                c = Register(o);
            }
            return c;
        }
    }
    if (type == IMAGE_ICON && !hInst && IS_INTRESOURCE(name) && !KobuFindImage(name, IMAGE_ICON)) {
        const uintptr_t id = reinterpret_cast<uintptr_t>(name);
        if (id >= 32512 && id <= 32518) {
            // Standard icons are square, and cx alone sets the size; cy is not used.
            const int size = cx ? cx : GetSystemMetrics(SM_CXICON);
            HICON icon = MakeIcon(StandardIconImage(id, size));
            AsIcon(icon)->shared = true;
            return icon;
        }
    }
    const KobuImageResource* res = nullptr;
    QImage image = LoadPicture(name, static_cast<int>(type), fuLoad, &res);
    if (image.isNull())
        return nullptr;
    image = MapColors(image, fuLoad);
    if (type == IMAGE_BITMAP) {
        if (cx > 0 && cy > 0)
            image = image.scaled(cx, cy, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
        // Pictures here have no premultiplied alpha: callers premultiply when they want to.
        const QImage straight = image.convertToFormat(QImage::Format_ARGB32);
        BITMAPINFO bi{};
        bi.bmiHeader.biSize = sizeof(BITMAPINFOHEADER);
        bi.bmiHeader.biWidth = straight.width();
        // The negative height makes the bitmap top-down, so row 0 in memory is the top row, as in
        // QImage, and the rows can be copied in order.
        bi.bmiHeader.biHeight = -straight.height();
        bi.bmiHeader.biPlanes = 1;
        bi.bmiHeader.biBitCount = 32;
        void* bits = nullptr;
        HBITMAP bm = CreateDIBSection(nullptr, &bi, DIB_RGB_COLORS, &bits, nullptr, 0);
        if (!bm)
            return nullptr;
        // At 32 bits a pixel the bitmap's rows need no padding, so row y starts at y * width * 4.
        for (int y = 0; y < straight.height(); ++y)
            std::memcpy(static_cast<BYTE*>(bits) + static_cast<size_t>(y) * straight.width() * 4, straight.constScanLine(y),
                        static_cast<size_t>(straight.width()) * 4);
        return bm;
    }
    int w = cx, h = cy;
    // Default size only shrinks. With a system width of 32, a 48 by 48 picture becomes the system
    // icon size, while a 16 by 16 one keeps its own.
    if ((fuLoad & LR_DEFAULTSIZE) && w == 0 && h == 0 && image.width() > GetSystemMetrics(SM_CXICON)) {
        w = GetSystemMetrics(SM_CXICON);
        h = GetSystemMetrics(SM_CYICON);
    }
    if (w > 0 && h > 0 && (w != image.width() || h != image.height()))
        image = image.scaled(w, h, Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
    const bool cursor = type == IMAGE_CURSOR;
    // A picture loaded from a file has no resource entry, so its hotspot is 0,0.
    return MakeIcon(image, cursor, res ? QPoint(res->hotspotX, res->hotspotY) : QPoint());
}

HANDLE CopyImage(HANDLE h, UINT type, int cx, int cy, UINT flags)
{
    if (!h)
        return nullptr;
    if (type == IMAGE_BITMAP) {
        QImage image = BitmapImage(static_cast<HBITMAP>(h));
        if (cx > 0 && cy > 0)
            image = image.scaled(cx, cy);
        // The pixels are taken before the original is deleted.
        if (flags & LR_COPYDELETEORG)
            DeleteObject(h);
        return kobu::gdi::CreateDibFromImage(image);
    }
    IconObject* o = AsIcon(static_cast<HICON>(h));
    if (!o)
        return nullptr;
    QImage image = o->image;
    if (cx > 0 && cy > 0 && !image.isNull())
        image = image.scaled(cx, cy);
    // Copying the whole object keeps the cursor flag, hotspot and shape, so a copied standard
    // cursor still maps to its Qt shape. Clearing shared lets DestroyIcon free the copy.
    auto* copy = new IconObject(*o);
    copy->image = image;
    copy->shared = false;
    // The copy is complete by now, so the original may go; a shared original stays alive
    // regardless.
    if (flags & LR_COPYDELETEORG)
        DestroyIcon(static_cast<HICON>(h));
    return Register(copy);
}

HICON CreateIconIndirect(PICONINFO info)
{
    if (!info || !info->hbmColor)
        return nullptr;
    QImage color = BitmapImage(info->hbmColor).convertToFormat(QImage::Format_ARGB32);
    // If every alpha value is zero, the bitmap is taken to carry no alpha at all, and the mask
    // decides instead. A single nonzero value is enough for the bitmap's alpha to be used as it
    // is.
    bool anyAlpha = false;
    for (int y = 0; y < color.height() && !anyAlpha; ++y)
        for (int x = 0; x < color.width(); ++x)
            if (qAlpha(color.pixel(x, y)) != 0) {
                anyAlpha = true;
                break;
            }
    if (!anyAlpha) {
        const QImage mask = info->hbmMask ? BitmapImage(info->hbmMask) : QImage();
        for (int y = 0; y < color.height(); ++y)
            for (int x = 0; x < color.width(); ++x) {
                // White in the mask means transparent and black opaque. Without a mask, or outside
                // its bounds, pixels are opaque.
                const bool transparent = !mask.isNull() && y < mask.height() && x < mask.width() && qGray(mask.pixel(x, y)) > 127;
                const QRgb p = color.pixel(x, y);
                color.setPixel(x, y, qRgba(qRed(p), qGreen(p), qBlue(p), transparent ? 0 : 255));
            }
    }
    return MakeIcon(color, !info->fIcon, QPoint(static_cast<int>(info->xHotspot), static_cast<int>(info->yHotspot)));
}

HICON CopyIcon(HICON hIcon) { return static_cast<HICON>(CopyImage(hIcon, IMAGE_ICON, 0, 0, 0)); }

// Creates two new bitmaps on each call, which the caller must delete. A cursor reports its own
// hotspot, an icon its centre: 16,16 for a 32 by 32 icon.
BOOL GetIconInfo(HICON hIcon, PICONINFO info)
{
    IconObject* o = AsIcon(hIcon);
    if (!o || !info)
        return FALSE;
    info->fIcon = o->cursor ? FALSE : TRUE;
    info->xHotspot = static_cast<DWORD>(o->cursor ? o->hotspot.x() : o->image.width() / 2);
    info->yHotspot = static_cast<DWORD>(o->cursor ? o->hotspot.y() : o->image.height() / 2);
    // Standard cursors have no pixels, so they report a transparent 32 by 32 picture with an
    // all-white mask.
    QImage image = o->image.isNull() ? QImage(32, 32, QImage::Format_ARGB32_Premultiplied) : o->image;
    if (o->image.isNull())
        image.fill(Qt::transparent);
    info->hbmColor = kobu::gdi::CreateDibFromImage(image);
    QImage mask(image.size(), QImage::Format_RGB32);
    const QImage straight = image.convertToFormat(QImage::Format_ARGB32);
    for (int y = 0; y < mask.height(); ++y)
        for (int x = 0; x < mask.width(); ++x)
            mask.setPixel(x, y, qAlpha(straight.pixel(x, y)) ? qRgb(0, 0, 0) : qRgb(255, 255, 255));
    info->hbmMask = kobu::gdi::CreateDibFromImage(mask);
    return TRUE;
}

BOOL DestroyIcon(HICON hIcon)
{
    // AsIcon takes g_lock, so it has to finish before the lock is taken below.
    IconObject* o = AsIcon(hIcon);
    if (!o)
        return FALSE;
    // Shared handles may be in use elsewhere, so destroying one reports success and frees nothing.
    if (o->shared)
        return TRUE;
    std::lock_guard<std::mutex> g(g_lock);
    Icons().erase(o);
    delete o;
    return TRUE;
}

BOOL DestroyCursor(HCURSOR hCursor) { return DestroyIcon(hCursor); }

// The cursor is remembered for the thread in every case, but a widget changes only on the GUI
// thread. The target is the window under the pointer or, failing that, the active window.
HCURSOR SetCursor(HCURSOR hCursor)
{
    HCURSOR old = t_cursor;
    t_cursor = hCursor;
    if (HaveWidgets() && IsGuiThread()) {
        QWidget* w = QApplication::widgetAt(QCursor::pos());
        HWND target = w ? HwndOfObject(w) : nullptr;
        if (!target)
            target = GetActiveWindow();
        if (QWidget* client = ClientOf(target)) {
            // The widget under the pointer gets the cursor if it belongs to the target, since a
            // child widget's own cursor would hide one set on the client.
            QWidget* shown = w && HwndOfObject(w) == target ? w : client;
            if (hCursor)
                shown->setCursor(CursorOf(hCursor));
            else
                shown->setCursor(Qt::BlankCursor);
        }
    }
    return old;
}

HCURSOR GetCursor() { return t_cursor; }

int ShowCursor(BOOL bShow)
{
    // The count starts at 0, so a first call with FALSE returns -1.
    t_cursorCount += bShow ? 1 : -1;
    return t_cursorCount;
}
