#pragma once
// The resources of the program as C++ tables: dialog templates, menus, accelerator tables,
// string tables and pictures (PNG files compiled into the program with Qt's resource system).
// Each table registers itself when the program starts (KOBU_RESOURCE); the loading functions of
// ui/WinUser.h (LoadMenu, LoadString, LoadIcon, DialogBoxParam ...) find them by id, so the ids the
// system names are the ids in the code. Sizes and positions of dialogs are in dialog units.

#include "win32/CString.h"
#include "win32/WinTypes.h"

#include <string>
#include <vector>

struct KobuDialogItem {
    UINT id;
    // "Button", "Edit", "Static", "ListBox", "ScrollBar", "ComboBox" or any registered class.
    const char* className;
    // The text; for SS_ICON and SS_BITMAP statics "#n" names a picture resource.
    const char* text;
    short x;
    short y;
    short cx;
    short cy;
    DWORD style;   // WS_CHILD is added
    DWORD exStyle = 0;
};

struct KobuDialogTemplate {
    UINT id;
    const char* caption;
    short x;
    short y;
    short cx;
    short cy;
    DWORD style;
    DWORD exStyle;
    const char* faceName;   // with DS_SETFONT
    WORD pointSize;
    std::vector<KobuDialogItem> items;
    const char* className = nullptr;   // the dialog class when null
    UINT menuId = 0;
};

// A menu: items and popups nested as on the platform (MF_POPUP items hold their children).
struct KobuMenuItem {
    const char* text;   // null for a separator
    UINT id;            // command id (0 for popups)
    UINT flags;         // MF_GRAYED, MF_CHECKED, MFT_RADIOCHECK, MF_POPUP ...
    std::vector<KobuMenuItem> items;
};
struct KobuMenuTemplate {
    UINT id;
    std::vector<KobuMenuItem> items;
};

struct KobuAcceleratorEntry {
    BYTE fVirt;
    WORD key;
    WORD cmd;
};
struct KobuAcceleratorTemplate {
    UINT id;
    std::vector<KobuAcceleratorEntry> entries;
};

// A picture: a PNG of the Qt resource system (":/kobu/..."), as an icon, a cursor or a bitmap.
struct KobuImageResource {
    UINT id;
    int type;            // IMAGE_BITMAP, IMAGE_ICON or IMAGE_CURSOR
    const char* path;
    int hotspotX = 0;    // cursors
    int hotspotY = 0;
};

void KobuRegisterDialog(const KobuDialogTemplate& t);
void KobuRegisterMenu(const KobuMenuTemplate& t);
void KobuRegisterAccelerators(const KobuAcceleratorTemplate& t);
void KobuRegisterStrings(const std::vector<KobuStringEntry>& strings);
void KobuRegisterImage(const KobuImageResource& image);

// The registered tables (null or empty when there is none).
const KobuDialogTemplate* KobuFindDialog(LPCTSTR name);
const KobuMenuTemplate* KobuFindMenu(LPCTSTR name);
const KobuAcceleratorTemplate* KobuFindAccelerators(LPCTSTR name);
const char* KobuFindString(UINT id);
const KobuImageResource* KobuFindImage(LPCTSTR name, int type);

// The dialogs of one library, apart from the program's: the loading functions find them given the
// library's module handle (its strings: KobuRegisterModuleStrings). The library removes them before
// it unloads.
void KobuRegisterModuleDialog(HINSTANCE module, const KobuDialogTemplate& t);
void KobuUnregisterModuleDialogs(HINSTANCE module);
// The module's dialog of that name, else the program's.
const KobuDialogTemplate* KobuFindDialog(HINSTANCE module, LPCTSTR name);

// Registers a table at start: KOBU_RESOURCE(KobuRegisterDialog, KobuDialogTemplate{...});
#define KOBU_RESOURCE_CAT2(a, b) a##b
#define KOBU_RESOURCE_CAT(a, b) KOBU_RESOURCE_CAT2(a, b)
#define KOBU_RESOURCE(registerFunction, ...)                                                        \
    static const bool KOBU_RESOURCE_CAT(kobuResource_, __COUNTER__) = (registerFunction(__VA_ARGS__), true)
