// Menus (menu bars as Qt menu bars, popups as Qt menus built when they open), the system menu
// and accelerator tables.

#include "ui/Resources.h"
#include "ui/UiTest.h"
#include "ui/UiWidgets.h"

#include <QActionGroup>
#include <QApplication>
#include <QMenu>
#include <QMenuBar>
#include <QPointer>
#include <QProxyStyle>
#include <QTimer>

#include <mutex>
#include <set>

namespace kobu::ui {

namespace {

// Keeps Win32-style menus as plain data and shows them through Qt. A menu handle is the address of
// a Menu, registered in a set and looked up by AsMenu before it is used. The menu calls edit the
// item vectors. An edit to a window's bar is carried to its QMenuBar by Changed or EnabledChanged,
// while a popup's Qt entries are produced by Fill at opening, after the owner had its chance to
// update them in WM_INITMENUPOPUP. A chosen command goes back to the window as a posted message or
// to the caller as a return value. Accelerator tables use the same handle scheme and ask the
// window's menu whether a command is disabled.
struct MenuItem {
    std::string text;
    UINT id = 0;
    UINT type = 0;    // MFT_*
    UINT state = 0;   // MFS_*
    HMENU sub = nullptr;
    ULONG_PTR data = 0;
};

struct Menu {
    std::vector<MenuItem> items;
    bool popup = false;
    HWND bar = nullptr;   // the window whose menu bar this is
    // Holds a command id, not a position; -1 means no default item.
    UINT defaultItem = static_cast<UINT>(-1);
    bool system = false;
};

// Guards the two handle sets, not the contents of menus or tables. It is not recursive, so it must
// not be held while calling AsMenu or AsAccel, which take it themselves.
std::mutex g_lock;
// The set is allocated on first use and never freed, so a handle can still be looked up while
// static objects are being destroyed. Callers hold g_lock.
std::set<Menu*>& Menus()
{
    static auto* s = new std::set<Menu*>;
    return *s;
}

// Membership is tested on the pointer value alone, before anything is dereferenced, so null, a
// foreign value or a destroyed menu's handle gives nullptr. That also covers a parent item that
// still names a destroyed submenu: Fill then just leaves that popup empty.
Menu* AsMenu(HMENU h)
{
    std::lock_guard<std::mutex> g(g_lock);
    auto* m = reinterpret_cast<Menu*>(h);
    return Menus().count(m) ? m : nullptr;
}

HMENU NewMenu(bool popup)
{
    auto* m = new Menu;
    m->popup = popup;
    std::lock_guard<std::mutex> g(g_lock);
    Menus().insert(m);
    return reinterpret_cast<HMENU>(m);
}

// The item addressed by command (searching popups too) or by position.
MenuItem* Find(Menu* m, UINT item, UINT flags, Menu** owner = nullptr)
{
    if (!m)
        return nullptr;
    // Positions count separators and address this menu only; popups below it are not entered.
    if (flags & MF_BYPOSITION) {
        if (item >= m->items.size())
            return nullptr;
        if (owner)
            *owner = m;
        return &m->items[item];
    }
    for (MenuItem& i : m->items) {
        // Separators carry id 0 by default, so without this test a search for command 0 would stop
        // at one. Popup items are passed over too, as their id is not a command.
        if (!i.sub && !(i.type & MFT_SEPARATOR) && i.id == item) {
            if (owner)
                *owner = m;
            return &i;
        }
        if (i.sub)
            if (MenuItem* found = Find(AsMenu(i.sub), item, flags, owner))
                return found;
    }
    // A popup may be addressed by its handle as command.
    for (MenuItem& i : m->items)
        if (i.sub && reinterpret_cast<UINT_PTR>(i.sub) == item) {
            if (owner)
                *owner = m;
            return &i;
        }
    return nullptr;
}

// Splits one flag word into type and state bits and drops the rest, such as MF_BYPOSITION. For
// example MF_CHECKED | MF_GRAYED (0x8 | 0x1) gives type 0, a plain text item, and state 0x9.
MenuItem MakeItem(UINT flags, UINT_PTR idOrMenu, LPCTSTR text)
{
    MenuItem i;
    i.type = flags & (MF_SEPARATOR | MFT_RADIOCHECK | MF_MENUBARBREAK | MF_MENUBREAK | MF_OWNERDRAW | MF_RIGHTJUSTIFY |
                      MF_BITMAP);
    i.state = flags & (MF_GRAYED | MF_DISABLED | MF_CHECKED | MF_HILITE | MF_DEFAULT);
    // The same argument is a submenu handle or a command id, depending on MF_POPUP. A popup item
    // therefore keeps id 0.
    if (flags & MF_POPUP)
        i.sub = reinterpret_cast<HMENU>(idOrMenu);
    else
        i.id = static_cast<UINT>(idOrMenu);
    // For bitmap and owner-drawn items the text argument is not a string, so it must not be read
    // as one. An owner-drawn item keeps it as its data value instead.
    if (!(flags & (MF_SEPARATOR | MF_BITMAP | MF_OWNERDRAW)) && text)
        i.text = text;
    if (flags & MF_OWNERDRAW)
        i.data = reinterpret_cast<ULONG_PTR>(text);
    return i;
}

// The menu whose items changed: a window's menu bar is built again when it is the bar itself; a
// popup is filled when it opens (a popup changed while it opens is shown as changed).
void Changed(Menu* m)
{
    // Only a menu attached through SetMenu has bar set, so an edit to a popup ends here and shows
    // up when Fill next runs.
    if (m && m->bar)
        if (HostedWindow* h = HostOf(m->bar))
            h->SetMenuBar(h->menu);
}

// An item of a window's menu bar grayed or enabled: the bar's entries follow in place (a window
// grays and enables many commands at once, and a bar built anew each time is slow).
void EnabledChanged(Menu* m)
{
    HostedWindow* h = m && m->bar ? HostOf(m->bar) : nullptr;
    if (!h)
        return;
    if (h->menuBar && AsMenu(h->menu) == m) {
        // SetMenuBar adds no entry for separators, so k counts bar entries while the loop counts
        // items. With File, a separator and Help there are three items but two entries, and k must
        // end at 2.
        const QList<QAction*> entries = h->menuBar->actions();
        qsizetype k = 0;
        bool same = true;
        for (const MenuItem& item : m->items) {
            if (item.type & MFT_SEPARATOR)
                continue;
            // A missing entry, or a popup where the bar has a command, means the bar no longer
            // mirrors the items; the walk stops and the bar is rebuilt below.
            if (k >= entries.size() || bool(item.sub) != bool(entries[k]->menu())) {
                same = false;
                break;
            }
            const bool enabled = !(item.state & (MF_GRAYED | MF_DISABLED));
            if (QMenu* sub = entries[k]->menu())
                sub->setEnabled(enabled);
            else
                entries[k]->setEnabled(enabled);
            ++k;
        }
        // The second test catches a bar with more entries than the menu has items, which the loop
        // alone would not notice.
        if (same && k == entries.size())
            return;
    }
    h->SetMenuBar(h->menu);
}

// Nested popups are built first, by recursion in the argument, so each submenu handle exists
// before its item is appended. An entry with neither text nor MF_POPUP becomes a separator.
HMENU FromTemplate(const std::vector<KobuMenuItem>& items, bool popup)
{
    HMENU menu = NewMenu(popup);
    for (const KobuMenuItem& it : items) {
        if (!it.text && !(it.flags & MF_POPUP)) {
            AppendMenu(menu, MF_SEPARATOR, 0, nullptr);
        } else if (it.flags & MF_POPUP) {
            AppendMenu(menu, it.flags, reinterpret_cast<UINT_PTR>(FromTemplate(it.items, true)), it.text);
        } else {
            AppendMenu(menu, it.flags & ~MF_POPUP, it.id, it.text);
        }
    }
    return menu;
}

struct Accel {
    std::vector<ACCEL> entries;
};
std::set<Accel*>& Accels()
{
    static auto* s = new std::set<Accel*>;
    return *s;
}

Accel* AsAccel(HACCEL h)
{
    std::lock_guard<std::mutex> g(g_lock);
    auto* a = reinterpret_cast<Accel*>(h);
    return Accels().count(a) ? a : nullptr;
}

// Builds a Qt menu from a menu; popups are filled when they open. A chosen command calls pick.
void Fill(QMenu* qmenu, HMENU hmenu, HWND owner, bool system, std::function<void(UINT)> pick)
{
    qmenu->clear();
    Menu* m = AsMenu(hmenu);
    if (!m)
        return;
    // Neighbouring radio items share one exclusive group; a separator or a plain command ends it.
    // Radio, radio, separator, radio thus gives two groups, and checking the last leaves the first
    // two alone.
    QActionGroup* radio = nullptr;
    for (size_t index = 0; index < m->items.size(); ++index) {
        const MenuItem& item = m->items[index];
        if (item.type & MFT_SEPARATOR) {
            qmenu->addSeparator();
            radio = nullptr;
            continue;
        }
        const bool disabled = item.state & (MF_GRAYED | MF_DISABLED);
        if (item.sub) {
            QMenu* sub = qmenu->addMenu(MnemonicText(item.text.c_str(), true));
            sub->setEnabled(!disabled);
            // Handle and position are copied, because the item reference may be dead by the time
            // the signal fires: the owner can change the vector in between.
            HMENU subMenu = item.sub;
            const UINT position = static_cast<UINT>(index);
            QObject::connect(sub, &QMenu::aboutToShow, sub, [sub, subMenu, owner, system, position, pick] {
                // Sent, not posted, so that the owner's changes to checks, graying or items are
                // complete before Fill reads them.
                if (owner && IsWindow(owner))
                    SendMessage(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(subMenu), MAKELPARAM(position, system));
                Fill(sub, subMenu, owner, system, pick);
            });
            continue;
        }
        QAction* a = qmenu->addAction(MnemonicText(item.text.c_str(), true));
        a->setEnabled(!disabled);
        if (item.state & MF_CHECKED) {
            // A check mark shows only on a checkable action, so this comes before setChecked.
            a->setCheckable(true);
            a->setChecked(true);
        }
        if (item.type & MFT_RADIOCHECK) {
            if (!radio)
                radio = new QActionGroup(qmenu);
            a->setCheckable(true);
            radio->addAction(a);
        } else {
            radio = nullptr;
        }
        if ((item.state & MF_DEFAULT) || m->defaultItem == item.id) {
            QFont f = a->font();
            f.setBold(true);
            a->setFont(f);
        }
        const UINT id = item.id;
        QObject::connect(a, &QAction::triggered, a, [pick, id] { pick(id); });
    }
}

int g_menuBarHeight = 0;

// The menu bar never keeps the keyboard for itself once its menu has closed: Qt's keyboard mode of
// a bar, which the style shows nowhere, would take the window's keys (Space would open the menu).
class MenuBarStyle final : public QProxyStyle {
public:
    int styleHint(StyleHint hint, const QStyleOption* option, const QWidget* widget, QStyleHintReturn* data) const override
    {
        if (hint == SH_MenuBar_AltKeyNavigation)
            return 0;
        return QProxyStyle::styleHint(hint, option, widget, data);
    }
};

QStyle* MenuBarStyleInstance()
{
    // The application object owns the style and deletes it; the QPointer then turns null, and a
    // later call builds a new style instead of returning a dangling one. setStyle does not take
    // ownership, so the style needs this parent.
    static QPointer<MenuBarStyle> style;
    if (!style) {
        style = new MenuBarStyle;
        style->setParent(qApp);
    }
    return style;
}

} // namespace

// Measures a throwaway bar once and caches the result. Without widgets, or off the GUI thread, it
// returns the system metric and leaves the cache empty, so a later call on the GUI thread can
// still measure.
int MenuBarHeight()
{
    if (g_menuBarHeight)
        return g_menuBarHeight;
    if (!HaveWidgets() || !IsGuiThread())
        return GetSystemMetrics(SM_CYMENU);
    QMenuBar probe;
    probe.addMenu("File");
    // Zero means not measured yet, so the cached height is kept at 1 or more.
    g_menuBarHeight = std::max(1, probe.sizeHint().height());
    return g_menuBarHeight;
}

// Brings the window's Qt bar in line with the given menu, creating the bar when first needed and
// rebuilding its entries from scratch. It does nothing for a window that is not top level or has
// no frame apart from its client. It does not set the window's menu field; callers do that.
void HostedWindow::SetMenuBar(HMENU hmenu)
{
    if (!frame || !topLevel || frame == client)
        return;
    if (!hmenu) {
        if (menuBar)
            menuBar->deleteLater();
        menuBar = nullptr;
        LayoutFrame();
        return;
    }
    if (!menuBar) {
        menuBar = new QMenuBar(frame);
        menuBar->setNativeMenuBar(false);
        menuBar->setStyle(MenuBarStyleInstance());
        // The bar and its menus take their own clicks and keys while they are used.
        menuBar->setProperty("kobuForeign", true);
        menuBar->show();
    }
    menuBar->clear();
    Menu* m = AsMenu(hmenu);
    if (!m)
        return;
    HWND owner = hwnd;
    // Posting lets Qt finish closing the menu before the command runs. The window is captured by
    // handle and tested again, since it may be gone when the action fires.
    auto pick = [owner](UINT id) {
        if (IsWindow(owner))
            PostMessage(owner, WM_COMMAND, MAKEWPARAM(id, 0), 0);
    };
    for (size_t index = 0; index < m->items.size(); ++index) {
        // The position reported to the owner is the index among the items, separators included:
        // with File, a separator and Edit, Edit reports 2 although it is the bar's second entry.
        const MenuItem& item = m->items[index];
        if (item.type & MFT_SEPARATOR)
            continue;
        const bool disabled = item.state & (MF_GRAYED | MF_DISABLED);
        if (item.sub) {
            QMenu* sub = menuBar->addMenu(MnemonicText(item.text.c_str(), true));
            sub->setEnabled(!disabled);
            HMENU subMenu = item.sub;
            const UINT position = static_cast<UINT>(index);
            QObject::connect(sub, &QMenu::aboutToShow, sub, [sub, subMenu, owner, position, pick] {
                if (!IsWindow(owner))
                    return;
                // The owner hears about the whole menu first, then about the popup, and only then
                // is the popup filled, so changes made in either handler are shown.
                SendMessage(owner, WM_INITMENU, reinterpret_cast<WPARAM>(GetMenu(owner)), 0);
                SendMessage(owner, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(subMenu), MAKELPARAM(position, FALSE));
                Fill(sub, subMenu, owner, false, pick);
            });
        } else {
            QAction* a = menuBar->addAction(MnemonicText(item.text.c_str(), true));
            a->setEnabled(!disabled);
            const UINT id = item.id;
            QObject::connect(a, &QAction::triggered, a, [pick, id] { pick(id); });
        }
    }
    LayoutFrame();
}

// Shows the window menu at the frame's top left corner and posts the choice as WM_SYSCOMMAND.
// Windows without a frame or without WS_SYSMENU are ignored.
void ShowSystemMenu(HWND hwnd)
{
    HostedWindow* h = HostOf(hwnd);
    if (!h || !h->frame || !(GetWindowLong(hwnd, GWL_STYLE) & WS_SYSMENU))
        return;
    HMENU menu = GetSystemMenu(hwnd, FALSE);
    // The TRUE in the high word tells the handler that this is the window menu and not one of its
    // own popups.
    SendMessage(hwnd, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(menu), MAKELPARAM(0, TRUE));
    UINT chosen = 0;
    if (KobuUiTestHookActive()) {
        // With the test hook active the choice comes from the test and no Qt menu is run, so
        // nothing waits for input.
        chosen = kobu::ui::TakeMenuAnswer(menu);
    } else {
        QMenu qmenu;
        // Capturing the local by reference works because exec returns only after the menu has
        // closed, while this frame is still alive.
        Fill(&qmenu, menu, hwnd, true, [&chosen](UINT id) { chosen = id; });
        EnterNativeModal();
        qmenu.exec(h->frame->mapToGlobal(QPoint(0, 0)));
        LeaveNativeModal();
    }
    // The window may have been destroyed while the menu ran its own event loop. Zero means nothing
    // was chosen.
    if (chosen && IsWindow(hwnd))
        PostMessage(hwnd, WM_SYSCOMMAND, chosen, 0);
}

// Opens the entry whose mnemonic is the given letter, ignoring case, or the first enabled entry
// when letter is 0. Returns false if the bar is missing or hidden, the window is disabled or no
// entry matches, so the caller can tell that the key was not used.
bool OpenMenuBar(HWND hwnd, UINT letter)
{
    HostedWindow* h = HostOf(hwnd);
    if (!h || !h->menuBar || !h->menuBar->isVisible() || !IsWindowEnabled(hwnd))
        return false;
    const QString wanted = QString::fromUcs4(reinterpret_cast<const char32_t*>(&letter), 1).toLower();
    QAction* chosen = nullptr;
    for (QAction* a : h->menuBar->actions()) {
        if (a->isSeparator() || !a->isEnabled())
            continue;
        if (!letter) {
            chosen = a;
            break;
        }
        const QString text = a->text();
        // A doubled ampersand is a literal one, so the search jumps past both characters. In "A&&B
        // &View" the hit at 1 is skipped, the next search starts at 3 and finds the mark at 5, and
        // V is compared. Only the first real mnemonic counts.
        for (qsizetype i = text.indexOf('&'); i >= 0 && i + 1 < text.size(); i = text.indexOf('&', i + 2)) {
            if (text[i + 1] == '&')
                continue;
            if (QString(text[i + 1]).toLower() == wanted)
                chosen = a;
            break;
        }
        if (chosen)
            break;
    }
    if (!chosen)
        return false;
    // This opens the entry's popup, whose aboutToShow handler fills it, so the actions read below
    // exist only after this call.
    h->menuBar->setActiveAction(chosen);
    // Opened from the keyboard, the menu's first item is lit, so that Enter chooses it.
    if (QMenu* menu = chosen->menu(); menu && menu->isVisible())
        for (QAction* item : menu->actions())
            if (!item->isSeparator() && item->isEnabled() && item->isVisible()) {
                menu->setActiveAction(item);
                break;
            }
    return true;
}

} // namespace kobu::ui

using namespace kobu::ui;

HMENU CreateMenu() { return NewMenu(false); }
HMENU CreatePopupMenu() { return NewMenu(true); }

HMENU LoadMenu(HINSTANCE, LPCTSTR name)
{
    const KobuMenuTemplate* t = KobuFindMenu(name);
    if (!t) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    return FromTemplate(t->items, false);
}

// Destroys submenus along with the menu. An unknown or already destroyed handle returns FALSE.
BOOL DestroyMenu(HMENU hMenu)
{
    Menu* m = AsMenu(hMenu);
    if (!m)
        return FALSE;
    for (MenuItem& i : m->items)
        if (i.sub)
            DestroyMenu(i.sub);
    {
        // The handle leaves the set before the memory is freed, so AsMenu never accepts a freed
        // menu. The lock covers just this step, because the recursive calls above take it
        // themselves.
        std::lock_guard<std::mutex> g(g_lock);
        Menus().erase(m);
    }
    if (m->bar)
        if (HostedWindow* h = HostOf(m->bar); h && h->menu == hMenu) {
            // The window's field is cleared before the bar is removed, so the window does not keep
            // the dead handle.
            h->menu = nullptr;
            h->SetMenuBar(nullptr);
        }
    delete m;
    return TRUE;
}

BOOL IsMenu(HMENU hMenu) { return AsMenu(hMenu) ? TRUE : FALSE; }

// Position -1 appends. By position, a value past the end is clamped to the end; by command, the
// new item goes in front of the match, in whichever nested popup holds it, and no match is a
// failure.
BOOL InsertMenu(HMENU hMenu, UINT position, UINT flags, UINT_PTR id, LPCTSTR text)
{
    Menu* m = AsMenu(hMenu);
    if (!m)
        return FALSE;
    size_t at = m->items.size();
    if (position != static_cast<UINT>(-1)) {
        if (flags & MF_BYPOSITION) {
            at = std::min<size_t>(position, m->items.size());
        } else {
            Menu* owner = nullptr;
            MenuItem* found = Find(m, position, 0, &owner);
            if (!found)
                return FALSE;
            m = owner;
            // The index is taken while the pointer is valid; the insert below may move the whole
            // vector.
            at = static_cast<size_t>(found - &m->items[0]);
        }
    }
    m->items.insert(m->items.begin() + static_cast<std::ptrdiff_t>(at), MakeItem(flags, id, text));
    if (flags & MF_POPUP)
        if (Menu* sub = AsMenu(reinterpret_cast<HMENU>(id)))
            sub->popup = true;
    Changed(m);
    return TRUE;
}

BOOL AppendMenu(HMENU hMenu, UINT flags, UINT_PTR id, LPCTSTR text)
{
    Menu* m = AsMenu(hMenu);
    if (!m)
        return FALSE;
    m->items.push_back(MakeItem(flags, id, text));
    if (flags & MF_POPUP)
        if (Menu* sub = AsMenu(reinterpret_cast<HMENU>(id)))
            sub->popup = true;
    Changed(m);
    return TRUE;
}

BOOL ModifyMenu(HMENU hMenu, UINT position, UINT flags, UINT_PTR id, LPCTSTR text)
{
    Menu* owner = nullptr;
    MenuItem* item = Find(AsMenu(hMenu), position, flags, &owner);
    if (!item)
        return FALSE;
    *item = MakeItem(flags & ~MF_BYPOSITION, id, text);
    Changed(owner);
    return TRUE;
}

// Detaches the item only. A submenu it carried stays alive, and its handle is again the caller's
// to destroy, unlike with DeleteMenu.
BOOL RemoveMenu(HMENU hMenu, UINT position, UINT flags)
{
    Menu* owner = nullptr;
    MenuItem* item = Find(AsMenu(hMenu), position, flags, &owner);
    if (!item)
        return FALSE;
    owner->items.erase(owner->items.begin() + (item - &owner->items[0]));
    Changed(owner);
    return TRUE;
}

BOOL DeleteMenu(HMENU hMenu, UINT position, UINT flags)
{
    Menu* owner = nullptr;
    MenuItem* item = Find(AsMenu(hMenu), position, flags, &owner);
    if (!item)
        return FALSE;
    // The handle is saved first because erasing the item ends the reference to it.
    HMENU sub = item->sub;
    owner->items.erase(owner->items.begin() + (item - &owner->items[0]));
    if (sub)
        DestroyMenu(sub);
    Changed(owner);
    return TRUE;
}

// The enable argument carries both the lookup mode and the new state. Returns the previous gray
// bits, or -1 if there is no such item. Graying an enabled item returns 0; doing it again returns
// 1 and leaves the bar untouched, since nothing changed.
BOOL EnableMenuItem(HMENU hMenu, UINT id, UINT enable)
{
    MenuItem* item = Find(AsMenu(hMenu), id, enable);
    if (!item)
        return -1;
    const UINT old = item->state & (MF_GRAYED | MF_DISABLED);
    item->state = (item->state & ~(MF_GRAYED | MF_DISABLED)) | (enable & (MF_GRAYED | MF_DISABLED));
    if (old != (item->state & (MF_GRAYED | MF_DISABLED)))
        EnabledChanged(AsMenu(hMenu));
    return static_cast<BOOL>(old);
}

// Returns the previous check bit, or -1 for an unknown item. No Qt entry is touched, because Fill
// reads the state when the popup opens.
DWORD CheckMenuItem(HMENU hMenu, UINT id, UINT check)
{
    MenuItem* item = Find(AsMenu(hMenu), id, check);
    if (!item)
        return static_cast<DWORD>(-1);
    const DWORD old = item->state & MF_CHECKED;
    item->state = (item->state & ~MF_CHECKED) | (check & MF_CHECKED);
    return old;
}

// Turns each item found in the range into a radio item and checks just one. With first 10, last 12
// and check 11, items 10 and 12 are cleared and 11 is checked. Missing ids are skipped, and the
// result is TRUE only if the item to check was found.
BOOL CheckMenuRadioItem(HMENU hMenu, UINT first, UINT last, UINT check, UINT flags)
{
    Menu* m = AsMenu(hMenu);
    if (!m)
        return FALSE;
    bool found = false;
    for (UINT i = first; i <= last; ++i) {
        MenuItem* item = Find(m, i, flags);
        if (!item)
            continue;
        item->type |= MFT_RADIOCHECK;
        item->state = (item->state & ~MF_CHECKED) | (i == check ? MF_CHECKED : 0);
        found = found || i == check;
    }
    return found ? TRUE : FALSE;
}

int GetMenuItemCount(HMENU hMenu)
{
    Menu* m = AsMenu(hMenu);
    return m ? static_cast<int>(m->items.size()) : -1;
}

UINT GetMenuItemID(HMENU hMenu, int pos)
{
    Menu* m = AsMenu(hMenu);
    if (!m || pos < 0 || static_cast<size_t>(pos) >= m->items.size())
        return static_cast<UINT>(-1);
    const MenuItem& i = m->items[static_cast<size_t>(pos)];
    return i.sub ? static_cast<UINT>(-1) : i.id;
}

HMENU GetSubMenu(HMENU hMenu, int pos)
{
    Menu* m = AsMenu(hMenu);
    if (!m || pos < 0 || static_cast<size_t>(pos) >= m->items.size())
        return nullptr;
    return m->items[static_cast<size_t>(pos)].sub;
}

UINT GetMenuState(HMENU hMenu, UINT id, UINT flags)
{
    MenuItem* item = Find(AsMenu(hMenu), id, flags);
    if (!item)
        return static_cast<UINT>(-1);
    UINT state = item->state | item->type;
    // For a popup the second byte holds its item count: three items give 3 << 8 | MF_POPUP, that
    // is 0x310, plus the item's own bits.
    if (item->sub)
        state |= static_cast<UINT>(GetMenuItemCount(item->sub)) << 8 | MF_POPUP;
    return state;
}

int GetMenuString(HMENU hMenu, UINT id, LPTSTR text, int cchMax, UINT flags)
{
    MenuItem* item = Find(AsMenu(hMenu), id, flags);
    if (!item)
        return 0;
    // Without a usable buffer the result is the text length, not counting a terminator, so a
    // caller can size its buffer first.
    if (!text || cchMax <= 0)
        return static_cast<int>(item->text.size());
    return static_cast<int>(CopyText(item->text, static_cast<WPARAM>(cchMax), reinterpret_cast<LPARAM>(text)));
}

BOOL GetMenuItemInfo(HMENU hMenu, UINT id, BOOL byPosition, LPMENUITEMINFO mii)
{
    MenuItem* item = Find(AsMenu(hMenu), id, byPosition ? MF_BYPOSITION : MF_BYCOMMAND);
    if (!item || !mii)
        return FALSE;
    if (mii->fMask & (MIIM_TYPE | MIIM_FTYPE))
        mii->fType = item->type;
    if (mii->fMask & MIIM_STATE)
        mii->fState = item->state;
    if (mii->fMask & MIIM_ID)
        mii->wID = item->id;
    if (mii->fMask & MIIM_SUBMENU)
        mii->hSubMenu = item->sub;
    if (mii->fMask & MIIM_DATA)
        mii->dwItemData = item->data;
    // cch is both input and output: the buffer size going in, the number reported by CopyText or
    // the full length coming out.
    if (mii->fMask & (MIIM_STRING | MIIM_TYPE)) {
        if (mii->dwTypeData && mii->cch > 0)
            mii->cch = static_cast<UINT>(CopyText(item->text, mii->cch, reinterpret_cast<LPARAM>(mii->dwTypeData)));
        else
            mii->cch = static_cast<UINT>(item->text.size());
    }
    return TRUE;
}

BOOL SetMenuItemInfo(HMENU hMenu, UINT id, BOOL byPosition, LPCMENUITEMINFO mii)
{
    Menu* owner = nullptr;
    MenuItem* item = Find(AsMenu(hMenu), id, byPosition ? MF_BYPOSITION : MF_BYCOMMAND, &owner);
    if (!item || !mii)
        return FALSE;
    if (mii->fMask & (MIIM_TYPE | MIIM_FTYPE))
        item->type = mii->fType;
    if (mii->fMask & MIIM_STATE)
        item->state = mii->fState;
    if (mii->fMask & MIIM_ID)
        item->id = mii->wID;
    if (mii->fMask & MIIM_SUBMENU)
        item->sub = mii->hSubMenu;
    if (mii->fMask & MIIM_DATA)
        item->data = mii->dwItemData;
    // The type was stored above, so this test sees the new one: an item turned into a separator in
    // the same call keeps its old text.
    if ((mii->fMask & (MIIM_STRING | MIIM_TYPE)) && mii->dwTypeData && !(item->type & MFT_SEPARATOR))
        item->text = mii->dwTypeData;
    Changed(owner);
    return TRUE;
}

BOOL InsertMenuItem(HMENU hMenu, UINT id, BOOL byPosition, LPCMENUITEMINFO mii)
{
    if (!mii)
        return FALSE;
    // Type and state are folded into one flag word because InsertMenu takes only that; MakeItem
    // separates them again.
    UINT flags = byPosition ? MF_BYPOSITION : MF_BYCOMMAND;
    if (mii->fMask & (MIIM_TYPE | MIIM_FTYPE))
        flags |= mii->fType;
    if (mii->fMask & MIIM_STATE)
        flags |= mii->fState;
    UINT_PTR idOrMenu = (mii->fMask & MIIM_ID) ? mii->wID : 0;
    if ((mii->fMask & MIIM_SUBMENU) && mii->hSubMenu) {
        flags |= MF_POPUP;
        idOrMenu = reinterpret_cast<UINT_PTR>(mii->hSubMenu);
    }
    if (!InsertMenu(hMenu, id, flags, idOrMenu, mii->dwTypeData))
        return FALSE;
    if (mii->fMask & MIIM_DATA)
        if (MenuItem* item = Find(AsMenu(hMenu), (mii->fMask & MIIM_ID) ? mii->wID : id, (mii->fMask & MIIM_ID) ? 0 : flags))
            item->data = mii->dwItemData;
    return TRUE;
}

BOOL SetMenuDefaultItem(HMENU hMenu, UINT item, UINT byPos)
{
    Menu* m = AsMenu(hMenu);
    if (!m)
        return FALSE;
    if (item == static_cast<UINT>(-1)) {
        m->defaultItem = item;
        return TRUE;
    }
    MenuItem* found = Find(m, item, byPos ? MF_BYPOSITION : 0);
    if (!found)
        return FALSE;
    // The id is stored even when the item was addressed by position, so the default stays with its
    // command when items move.
    m->defaultItem = found->id;
    return TRUE;
}

UINT GetMenuDefaultItem(HMENU hMenu, UINT byPos, UINT)
{
    Menu* m = AsMenu(hMenu);
    if (!m || m->defaultItem == static_cast<UINT>(-1))
        return static_cast<UINT>(-1);
    if (!byPos)
        return m->defaultItem;
    for (size_t i = 0; i < m->items.size(); ++i)
        if (m->items[i].id == m->defaultItem)
            return static_cast<UINT>(i);
    return static_cast<UINT>(-1);
}

HMENU GetMenu(HWND hwnd)
{
    HostedWindow* h = HostOf(hwnd);
    return h ? h->menu : nullptr;
}

// Links menu and window both ways, then rebuilds the bar. Child windows are refused. The previous
// menu is unlinked but not destroyed, so it still belongs to the caller.
BOOL SetMenu(HWND hwnd, HMENU hMenu)
{
    HostedWindow* h = HostOf(hwnd);
    if (!h || (GetWindowLong(hwnd, GWL_STYLE) & WS_CHILD))
        return FALSE;
    // The old link is cleared before the new one is set; in the other order, setting the same menu
    // again would leave its bar null and later edits would not reach the window.
    if (h->menu)
        if (Menu* old = AsMenu(h->menu))
            old->bar = nullptr;
    h->menu = hMenu;
    if (Menu* m = AsMenu(hMenu))
        m->bar = hwnd;
    h->SetMenuBar(hMenu);
    return TRUE;
}

BOOL DrawMenuBar(HWND hwnd)
{
    HostedWindow* h = HostOf(hwnd);
    if (!h)
        return FALSE;
    h->SetMenuBar(h->menu);
    return TRUE;
}

BOOL HiliteMenuItem(HWND, HMENU, UINT, UINT) { return TRUE; }

// Built on first request and then kept with the window, so items an application adds persist.
// Reverting destroys it and returns null; the next request builds the standard items again.
HMENU GetSystemMenu(HWND hwnd, BOOL revert)
{
    HostedWindow* h = HostOf(hwnd);
    if (!h)
        return nullptr;
    if (revert) {
        if (h->systemMenu)
            DestroyMenu(h->systemMenu);
        h->systemMenu = nullptr;
        return nullptr;
    }
    if (!h->systemMenu) {
        h->systemMenu = CreatePopupMenu();
        if (Menu* m = AsMenu(h->systemMenu))
            m->system = true;
        AppendMenu(h->systemMenu, MF_STRING, SC_RESTORE, "&Restore");
        AppendMenu(h->systemMenu, MF_STRING, SC_MOVE, "&Move");
        AppendMenu(h->systemMenu, MF_STRING, SC_SIZE, "&Size");
        AppendMenu(h->systemMenu, MF_STRING, SC_MINIMIZE, "Mi&nimize");
        AppendMenu(h->systemMenu, MF_STRING, SC_MAXIMIZE, "Ma&ximize");
        AppendMenu(h->systemMenu, MF_SEPARATOR, 0, nullptr);
        AppendMenu(h->systemMenu, MF_STRING, SC_CLOSE, "&Close\tAlt+F4");
    }
    return h->systemMenu;
}

// Blocks until the popup closes. With TPM_RETURNCMD the result is the chosen id, 0 for none, and
// nothing is posted; otherwise the choice is posted as WM_COMMAND and TRUE is returned even if
// nothing was chosen.
BOOL TrackPopupMenu(HMENU hMenu, UINT flags, int x, int y, int, HWND hwnd, const RECT*)
{
    if (!AsMenu(hMenu))
        return FALSE;
    if (hwnd && !(flags & TPM_NONOTIFY))
        SendMessage(hwnd, WM_INITMENUPOPUP, reinterpret_cast<WPARAM>(hMenu), MAKELPARAM(0, FALSE));
    UINT chosen = 0;
    if (KobuUiTestHookActive() || !HaveWidgets() || !IsGuiThread()) {
        chosen = TakeMenuAnswer(hMenu);
    } else {
        QMenu qmenu;
        // With TPM_NONOTIFY the owner is passed as null, which also keeps submenus from sending
        // WM_INITMENUPOPUP.
        Fill(&qmenu, hMenu, (flags & TPM_NONOTIFY) ? nullptr : hwnd, false, [&chosen](UINT id) { chosen = id; });
        QPoint at(x, y);
        // The size is known only once the menu is filled. For x 500 and width 200, right alignment
        // starts the menu at 300 and centring at 400.
        const QSize size = qmenu.sizeHint();
        if (flags & TPM_RIGHTALIGN)
            at.rx() -= size.width();
        else if (flags & TPM_CENTERALIGN)
            at.rx() -= size.width() / 2;
        if (flags & TPM_BOTTOMALIGN)
            at.ry() -= size.height();
        else if (flags & TPM_VCENTERALIGN)
            at.ry() -= size.height() / 2;
        EnterNativeModal();
        qmenu.exec(at);
        LeaveNativeModal();
    }
    if (flags & TPM_RETURNCMD)
        return static_cast<BOOL>(chosen);
    if (chosen && hwnd && IsWindow(hwnd) && !(flags & TPM_NONOTIFY))
        PostMessage(hwnd, WM_COMMAND, MAKEWPARAM(chosen, 0), 0);
    return TRUE;
}

BOOL EndMenu()
{
    if (HaveWidgets() && IsGuiThread())
        if (auto* popup = qobject_cast<QMenu*>(QApplication::activePopupWidget()))
            popup->close();
    return TRUE;
}

HACCEL CreateAcceleratorTable(LPACCEL accel, int count)
{
    if (!accel || count <= 0)
        return nullptr;
    auto* a = new Accel;
    // The entries are copied, so the caller's array may go away after the call; LoadAccelerators
    // relies on this with its local vector.
    a->entries.assign(accel, accel + count);
    std::lock_guard<std::mutex> g(g_lock);
    Accels().insert(a);
    return reinterpret_cast<HACCEL>(a);
}

HACCEL LoadAccelerators(HINSTANCE, LPCTSTR name)
{
    const KobuAcceleratorTemplate* t = KobuFindAccelerators(name);
    if (!t || t->entries.empty()) {
        SetLastError(ERROR_RESOURCE_NAME_NOT_FOUND);
        return nullptr;
    }
    std::vector<ACCEL> entries;
    for (const auto& e : t->entries)
        entries.push_back(ACCEL{e.fVirt, e.key, e.cmd});
    return CreateAcceleratorTable(entries.data(), static_cast<int>(entries.size()));
}

BOOL DestroyAcceleratorTable(HACCEL hAccel)
{
    Accel* a = AsAccel(hAccel);
    if (!a)
        return FALSE;
    {
        std::lock_guard<std::mutex> g(g_lock);
        Accels().erase(a);
    }
    delete a;
    return TRUE;
}

int CopyAcceleratorTable(HACCEL hAccel, LPACCEL out, int count)
{
    Accel* a = AsAccel(hAccel);
    if (!a)
        return 0;
    // A null buffer asks for the number of entries; otherwise at most count entries are copied and
    // the number copied is returned.
    if (!out)
        return static_cast<int>(a->entries.size());
    const int n = std::min(count, static_cast<int>(a->entries.size()));
    std::copy(a->entries.begin(), a->entries.begin() + n, out);
    return n;
}

// Returns 1 when the message has been used up, and the caller should then not process it further.
// The first matching entry decides.
int TranslateAccelerator(HWND hwnd, HACCEL hAccel, LPMSG msg)
{
    Accel* a = AsAccel(hAccel);
    if (!a || !msg || !hwnd)
        return 0;
    const bool keyDown = msg->message == WM_KEYDOWN || msg->message == WM_SYSKEYDOWN;
    const bool character = msg->message == WM_CHAR || msg->message == WM_SYSCHAR;
    if (!keyDown && !character)
        return 0;
    const bool ctrl = GetKeyState(VK_CONTROL) < 0;
    const bool shift = GetKeyState(VK_SHIFT) < 0;
    // The WM_SYS messages count as Alt held, even if the key state does not show it.
    const bool alt = GetKeyState(VK_MENU) < 0 || msg->message == WM_SYSKEYDOWN || msg->message == WM_SYSCHAR;
    for (const ACCEL& e : a->entries) {
        const bool virt = e.fVirt & FVIRTKEY;
        // Past the check above, a message that is not a key down is a character, so virtual-key
        // entries meet only key downs and the others only characters.
        if (virt != keyDown)
            continue;
        if (virt) {
            // Modifiers must match exactly: an entry for Ctrl+S does not fire on Ctrl+Shift+S.
            // Character entries compare Alt alone, since Shift and Ctrl have already shaped the
            // character.
            if (e.key != msg->wParam || ((e.fVirt & FCONTROL) != 0) != ctrl || ((e.fVirt & FSHIFT) != 0) != shift ||
                ((e.fVirt & FALT) != 0) != alt)
                continue;
        } else {
            if (e.key != msg->wParam || ((e.fVirt & FALT) != 0) != alt)
                continue;
        }
        // A command whose menu item is disabled is not sent.
        if (HMENU menu = GetMenu(hwnd)) {
            const UINT state = GetMenuState(menu, e.cmd, MF_BYCOMMAND);
            // -1 means the command is in no menu and may be sent; it has every bit set, so without
            // the first test it would look disabled. A disabled command still returns 1, so its
            // key is swallowed.
            if (state != static_cast<UINT>(-1) && (state & (MF_GRAYED | MF_DISABLED)))
                return 1;
        }
        // The 1 in the high word marks the command as coming from an accelerator; menu choices
        // carry 0.
        SendMessage(hwnd, WM_COMMAND, MAKEWPARAM(e.cmd, 1), 0);
        return 1;
    }
    return 0;
}
