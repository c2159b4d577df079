// System colours and metrics, taken from the Qt desktop where one is running.

#include "gdi/GdiInternal.h"

#include <QGuiApplication>
#include <QPalette>
#include <QScreen>
#include <QThread>

#include <mutex>

using namespace kobu::gdi;

namespace {

// Answers colour and metric queries from the running Qt application, with fixed values where Qt
// has nothing to say. A colour goes through a mapping from index to palette role, and falls back
// to a table when there is no role, no application or the call is on another thread. Brushes are
// made once per index and recoloured on each request. Screen sizes come from the Qt screens, while
// bars, borders and icons are constants. The count here sizes both the colour table and the brush
// array, so a new index needs an entry in the table.
constexpr int kColorCount = 31;

// The table is ordered by the COLOR_ index values, so entries cannot be moved. An index outside it
// gives 0, which is black.
COLORREF DefaultColor(int index)
{
    static const COLORREF defaults[kColorCount] = {
        RGB(200, 200, 200), RGB(0, 0, 0),       RGB(153, 180, 209), RGB(191, 205, 219), RGB(240, 240, 240),
        RGB(255, 255, 255), RGB(100, 100, 100), RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(0, 0, 0),
        RGB(180, 180, 180), RGB(244, 247, 252), RGB(171, 171, 171), RGB(51, 153, 255),  RGB(255, 255, 255),
        RGB(240, 240, 240), RGB(160, 160, 160), RGB(109, 109, 109), RGB(0, 0, 0),       RGB(67, 78, 84),
        RGB(255, 255, 255), RGB(105, 105, 105), RGB(227, 227, 227), RGB(0, 0, 0),       RGB(255, 255, 225),
        RGB(0, 0, 0),       RGB(0, 102, 204),   RGB(185, 209, 234), RGB(215, 228, 242), RGB(51, 153, 255),
        RGB(240, 240, 240),
    };
    return index >= 0 && index < kColorCount ? defaults[index] : 0;
}

// Returns false for indexes with no palette counterpart, such as the caption colours. The role is
// then left unset, so callers may read it only after a true result.
bool PaletteRole(int index, QPalette::ColorGroup& group, QPalette::ColorRole& role)
{
    group = QPalette::Active;
    switch (index) {
    case COLOR_WINDOW: role = QPalette::Base; return true;
    case COLOR_WINDOWTEXT: role = QPalette::Text; return true;
    case COLOR_MENU:
    case COLOR_MENUBAR: role = QPalette::Window; return true;
    case COLOR_MENUTEXT: role = QPalette::WindowText; return true;
    case COLOR_BTNFACE: role = QPalette::Button; return true;
    case COLOR_BTNTEXT: role = QPalette::ButtonText; return true;
    case COLOR_BTNSHADOW: role = QPalette::Mid; return true;
    case COLOR_BTNHIGHLIGHT: role = QPalette::Light; return true;
    case COLOR_3DDKSHADOW: role = QPalette::Shadow; return true;
    case COLOR_3DLIGHT: role = QPalette::Midlight; return true;
    case COLOR_HIGHLIGHT:
    case COLOR_MENUHILIGHT: role = QPalette::Highlight; return true;
    case COLOR_HIGHLIGHTTEXT: role = QPalette::HighlightedText; return true;
    // Grey text is the ordinary text role taken from the disabled group, the one case that leaves
    // the active group.
    case COLOR_GRAYTEXT:
        group = QPalette::Disabled;
        role = QPalette::Text;
        return true;
    case COLOR_INFOBK: role = QPalette::ToolTipBase; return true;
    case COLOR_INFOTEXT: role = QPalette::ToolTipText; return true;
    case COLOR_HOTLIGHT: role = QPalette::Link; return true;
    default: return false;
    }
}

// With no application or no primary screen, a 1920 by 1080 screen at the origin is assumed, so
// size queries never return zero for lack of a screen.
QRect PrimaryScreen()
{
    if (qGuiApp)
        if (QScreen* s = QGuiApplication::primaryScreen())
            return s->geometry();
    return QRect(0, 0, 1920, 1080);
}

// Unites the geometries of the screens. A 1280 wide screen to the left of a 1920 wide primary one
// gives x -1280 and width 3200, so callers must expect a negative origin.
QRect VirtualScreen()
{
    QRect r;
    if (qGuiApp)
        for (QScreen* s : QGuiApplication::screens())
            r |= s->geometry();
    return r.isEmpty() ? PrimaryScreen() : r;
}

} // namespace

DWORD GetSysColor(int index)
{
    if (index < 0 || index >= kColorCount)
        return 0;
    // Both stay uninitialized until PaletteRole succeeds, which is why that call stands last in
    // the condition below.
    QPalette::ColorGroup group;
    QPalette::ColorRole role;
    // The desktop's palette is read on the thread that owns it; other threads get the defaults.
    if (qGuiApp && QThread::currentThread() == qGuiApp->thread() && PaletteRole(index, group, role))
        return ToColorRef(QGuiApplication::palette().color(group, role).rgb());
    return DefaultColor(index);
}

// Repeated calls for an index return the same brush, shared by its users and marked as stock. The
// mutex covers both the creation and the colour update.
HBRUSH GetSysColorBrush(int index)
{
    if (index < 0 || index >= kColorCount)
        return nullptr;
    static std::mutex lock;
    static Brush* brushes[kColorCount] = {};
    std::lock_guard guard(lock);
    if (!brushes[index]) {
        auto* b = new Brush;
        b->stock = true;
        b->lb.lbStyle = BS_SOLID;
        Register(b);
        brushes[index] = b;
    }
    // The colour is set again on each call, so a brush handed out earlier follows a palette change
    // once somebody asks for that index again.
    brushes[index]->lb.lbColor = GetSysColor(index);
    return brushes[index];
}

int GetSystemMetrics(int index)
{
    switch (index) {
    case SM_CXSCREEN: return PrimaryScreen().width();
    case SM_CYSCREEN: return PrimaryScreen().height();
    case SM_CXFULLSCREEN: return PrimaryScreen().width();
    // The caption height of 23 is taken off: 1080 gives 1057.
    case SM_CYFULLSCREEN: return PrimaryScreen().height() - 23;
    // The 16 is a frame of 8 on both sides, matching SM_CXFRAME: 1920 gives 1936.
    case SM_CXMAXIMIZED: return PrimaryScreen().width() + 16;
    case SM_CYMAXIMIZED: return PrimaryScreen().height() + 16;
    case SM_XVIRTUALSCREEN: return VirtualScreen().x();
    case SM_YVIRTUALSCREEN: return VirtualScreen().y();
    case SM_CXVIRTUALSCREEN: return VirtualScreen().width();
    case SM_CYVIRTUALSCREEN: return VirtualScreen().height();
    case SM_CMONITORS: return qGuiApp ? std::max<int>(1, int(QGuiApplication::screens().size())) : 1;
    case SM_CXVSCROLL:
    case SM_CYHSCROLL:
    case SM_CYVSCROLL:
    case SM_CXHSCROLL:
    case SM_CYVTHUMB:
    case SM_CXHTHUMB: return 17;
    case SM_CYCAPTION: return 23;
    case SM_CXBORDER:
    case SM_CYBORDER:
    case SM_CXFOCUSBORDER:
    case SM_CYFOCUSBORDER: return 1;
    case SM_CXDLGFRAME:
    case SM_CYDLGFRAME: return 3;
    case SM_CXICON:
    case SM_CYICON:
    case SM_CXCURSOR:
    case SM_CYCURSOR: return 32;
    case SM_CYMENU: return 20;
    case SM_CXMIN: return 136;
    case SM_CYMIN: return 39;
    case SM_CXSIZE: return 36;
    case SM_CYSIZE: return 22;
    case SM_CXFRAME:
    case SM_CYFRAME: return 8;
    case SM_CXDOUBLECLK:
    case SM_CYDOUBLECLK:
    case SM_CXDRAG:
    case SM_CYDRAG: return 4;
    case SM_CXEDGE:
    case SM_CYEDGE: return 2;
    case SM_CXSMICON:
    case SM_CYSMICON: return 16;
    case SM_REMOTESESSION: return 0;
    default: return 0;
    }
}
