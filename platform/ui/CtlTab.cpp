// The tab control and tooltips.

#include "ui/UiWidgets.h"

#include <QPainter>
#include <QStyleOption>
#include <QTabBar>
#include <QToolTip>

#include <mutex>
#include <set>

namespace kobu::ui {

// Implements the tab control and the tooltip control on top of Qt, and registers all the common
// controls. TabControl turns TCM_ messages into calls on a QTabBar and reports selection changes
// to its parent; its notifying flag keeps changes made by code from being reported as the user's.
// TooltipControl has no widget: it keeps a list of tools, and ShowToolTipFor searches the lists of
// all live tooltip controls and shows the text through QToolTip. The set of those controls is
// shared under a lock.
QImage ImageListImage(HIMAGELIST list, int index);
void RegisterListControls();
void RegisterTreeControl();
void RegisterBarControls();
void RegisterRichEdit();
void RegisterDateTimeControl();

namespace {

// ---------------------------------------------------------------------------------------------
// Tab control: a row of tabs over a framed display area; the pages are the owner's windows.

class TabWidget final : public HostedWidget<QWidget> {
public:
    using HostedWidget::HostedWidget;
    QTabBar* bar = nullptr;
    bool bottom = false;

    // Puts the bar at the top or bottom edge: with a height of 200 and a bar of 24, a bottom bar
    // starts at y = 176. The height comes from the size hint, so this has to run again after a
    // change of font, item size or tabs.
    void Layout()
    {
        const int h = bar->sizeHint().height();
        bar->setGeometry(0, bottom ? height() - h : 0, width(), h);
    }
    void NativePaint(QPaintEvent*) override
    {
        QPainter p(this);
        QStyleOptionTabWidgetFrame o;
        o.initFrom(this);
        const int h = bar->height();
        // The frame reaches 2 pixels under the bar, so tabs and frame join without a gap. For a
        // bar of 24 in a height of 200 it covers y = 22 to 200 with the tabs on top, and 0 to 178
        // with the tabs below.
        o.rect = bottom ? QRect(0, 0, width(), height() - h + 2) : QRect(0, h - 2, width(), height() - h + 2);
        o.shape = bottom ? QTabBar::RoundedSouth : QTabBar::RoundedNorth;
        o.tabBarSize = bar->size();
        style()->drawPrimitive(QStyle::PE_FrameTabWidget, &o, &p, this);
    }

protected:
    void paintEvent(QPaintEvent* e) override
    {
        if (!host || !host->RoutePaint(e, true))
            NativePaint(e);
    }
    void resizeEvent(QResizeEvent* e) override
    {
        QWidget::resizeEvent(e);
        Layout();
    }
};

class TabControl final : public Control {
public:
    using Control::Control;

    QWidget* CreateWidget(QWidget* parent, const CREATESTRUCT& cs) override
    {
        auto* w = new TabWidget(&host, parent);
        m_widget = w;
        // Layout uses the bar without a test, so it must exist before the widget gets its first
        // resize event.
        w->bar = new QTabBar(w);
        w->bottom = cs.style & TCS_BOTTOM;
        w->bar->setShape(w->bottom ? QTabBar::RoundedSouth : QTabBar::RoundedNorth);
        w->bar->setExpanding(false);
        w->bar->setDrawBase(false);
        w->bar->setUsesScrollButtons(true);
        // Focus belongs to the control's own window, where WM_KEYDOWN moves between the tabs.
        w->bar->setFocusPolicy(Qt::NoFocus);
        w->setFocusProxy(nullptr);
        // Reports changes that Qt makes on its own. Code that sets the index or edits the tabs
        // raises notifying first, and then this stays quiet.
        QObject::connect(w->bar, &QTabBar::currentChanged, w, [this](int) {
            if (!notifying) {
                NMHDR nm{};
                Notify(&nm, TCN_SELCHANGE);
            }
        });
        return w;
    }

    LRESULT Proc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        QTabBar* bar = m_widget->bar;
        switch (message) {
        case TCM_INSERTITEMA:
        case TCM_INSERTITEMW: {
            auto* t = reinterpret_cast<const TCITEM*>(lParam);
            if (!t)
                return -1;
            // An index past the end appends: 99 in a control with three tabs becomes 3.
            const int at = std::clamp(static_cast<int>(wParam), 0, bar->count());
            // Qt selects the first tab put into an empty bar and emits currentChanged, which must
            // not reach the parent as a user's choice.
            notifying = true;
            const bool first = bar->count() == 0;
            const int i = bar->insertTab(at, (t->mask & TCIF_TEXT) ? MnemonicText(t->pszText, true) : QString());
            if (first)
                bar->setCurrentIndex(0);
            notifying = false;
            bar->setTabData(i, QVariant::fromValue<qlonglong>((t->mask & TCIF_PARAM) ? t->lParam : 0));
            // Keeps m_images in step with the tabs, one entry for each, with -1 for no image. It
            // has to precede Icon, which looks the image up by tab index.
            m_images.insert(m_images.begin() + i, (t->mask & TCIF_IMAGE) ? t->iImage : -1);
            Icon(i);
            // The new tab can change the bar's size hint, so the layout follows once the icon and
            // the style sheet are set.
            ApplySize();
            m_widget->Layout();
            return i;
        }
        case TCM_DELETEITEM: {
            const int i = static_cast<int>(wParam);
            if (i < 0 || i >= bar->count())
                return FALSE;
            // Removing the current tab makes Qt select another one; the parent gets no
            // TCN_SELCHANGE for that.
            notifying = true;
            bar->removeTab(i);
            notifying = false;
            m_images.erase(m_images.begin() + i);
            return TRUE;
        }
        case TCM_DELETEALLITEMS:
            notifying = true;
            while (bar->count())
                bar->removeTab(0);
            notifying = false;
            m_images.clear();
            return TRUE;
        case TCM_GETITEMCOUNT:
            return bar->count();
        case TCM_GETITEMA:
        case TCM_GETITEMW: {
            auto* t = reinterpret_cast<TCITEM*>(lParam);
            const int i = static_cast<int>(wParam);
            if (!t || i < 0 || i >= bar->count())
                return FALSE;
            if ((t->mask & TCIF_TEXT) && t->pszText && t->cchTextMax > 0)
                CopyText(FromQt(bar->tabText(i)), static_cast<WPARAM>(t->cchTextMax), reinterpret_cast<LPARAM>(t->pszText));
            if (t->mask & TCIF_PARAM)
                t->lParam = static_cast<LPARAM>(bar->tabData(i).toLongLong());
            if (t->mask & TCIF_IMAGE)
                t->iImage = m_images[static_cast<size_t>(i)];
            // No item states are stored, so the answer is 0.
            if (t->mask & TCIF_STATE)
                t->dwState = 0;
            return TRUE;
        }
        case TCM_SETITEMA:
        case TCM_SETITEMW: {
            auto* t = reinterpret_cast<const TCITEM*>(lParam);
            const int i = static_cast<int>(wParam);
            if (!t || i < 0 || i >= bar->count())
                return FALSE;
            if (t->mask & TCIF_TEXT)
                bar->setTabText(i, MnemonicText(t->pszText, true));
            if (t->mask & TCIF_PARAM)
                bar->setTabData(i, QVariant::fromValue<qlonglong>(t->lParam));
            if (t->mask & TCIF_IMAGE) {
                m_images[static_cast<size_t>(i)] = t->iImage;
                Icon(i);
            }
            return TRUE;
        }
        case TCM_GETCURSEL:
            return bar->currentIndex();
        // Changes the selection without any notification and returns the previous index. An index
        // out of range gives -1 and leaves the selection as it was.
        case TCM_SETCURSEL: {
            const int old = bar->currentIndex();
            const int i = static_cast<int>(wParam);
            if (i < 0 || i >= bar->count())
                return -1;
            notifying = true;
            bar->setCurrentIndex(i);
            notifying = false;
            return old;
        }
        case TCM_GETCURFOCUS:
            return bar->currentIndex();
        // Unlike TCM_SETCURSEL this goes through Change, so the parent is notified and may refuse.
        case TCM_SETCURFOCUS:
            if (static_cast<int>(wParam) != bar->currentIndex())
                Change(static_cast<int>(wParam));
            return 0;
        // Qt's tab rectangles are relative to the bar, while the caller expects coordinates of the
        // control, so the bar's position is added. TCM_HITTEST subtracts it for the opposite
        // direction.
        case TCM_GETITEMRECT: {
            auto* rc = reinterpret_cast<RECT*>(lParam);
            const int i = static_cast<int>(wParam);
            if (!rc || i < 0 || i >= bar->count())
                return FALSE;
            *rc = ToRect(bar->tabRect(i).translated(bar->pos()));
            return TRUE;
        }
        case TCM_HITTEST: {
            auto* hi = reinterpret_cast<TCHITTESTINFO*>(lParam);
            if (!hi)
                return -1;
            const int i = bar->tabAt(QPoint(hi->pt.x, hi->pt.y) - bar->pos());
            hi->flags = i < 0 ? TCHT_NOWHERE : TCHT_ONITEMLABEL;
            return i;
        }
        case TCM_ADJUSTRECT: {
            auto* rc = reinterpret_cast<RECT*>(lParam);
            if (!rc)
                return 0;
            // The display area lies inside a 4-pixel frame beyond the row of tabs.
            const int h = TabHeight() + 2;
            // With wParam zero a window rectangle shrinks to its display area; otherwise a display
            // area grows to the window it needs. For top tabs 20 high, h is 22 and the top moves
            // by 24, so (0, 0, 200, 100) becomes (4, 24, 196, 96), and the sign reverses exactly
            // that.
            const int sign = wParam ? -1 : 1;
            rc->left += sign * 4;
            rc->right -= sign * 4;
            if (m_widget->bottom) {
                rc->top += sign * 4;
                rc->bottom -= sign * (h + 2);
            } else {
                rc->top += sign * (h + 2);
                rc->bottom -= sign * 4;
            }
            return 0;
        }
        case TCM_SETITEMSIZE: {
            // Packed like the incoming lParam, with the width in the low word and the height in
            // the high word.
            const LRESULT old = MAKELRESULT(m_itemWidth, m_itemHeight);
            m_itemWidth = LOWORD(lParam);
            m_itemHeight = HIWORD(lParam);
            ApplySize();
            m_widget->Layout();
            return old;
        }
        case TCM_SETMINTABWIDTH:
            return 0;
        // The tabs stay in a single row; scroll buttons reach those that do not fit.
        case TCM_GETROWCOUNT:
            return 1;
        case TCM_SETIMAGELIST: {
            // The caller gets the old list back, and the control destroys neither. Each tab's icon
            // is built again, since the same index can mean another picture in the new list.
            HIMAGELIST old = m_imageList;
            m_imageList = reinterpret_cast<HIMAGELIST>(lParam);
            for (int i = 0; i < bar->count(); ++i)
                Icon(i);
            return reinterpret_cast<LRESULT>(old);
        }
        case TCM_GETIMAGELIST:
            return reinterpret_cast<LRESULT>(m_imageList);
        case TCM_SETPADDING:
        case TCM_SETITEMEXTRA:
        case TCM_REMOVEIMAGE:
            return 0;
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK: {
            const QPoint p(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
            const int i = bar->tabAt(p - bar->pos());
            // A click on the current tab or beside the tabs changes nothing, but NM_CLICK is still
            // sent below.
            if (i >= 0 && i != bar->currentIndex()) {
                // Focus moves before the selection does, so the parent's handlers for the change
                // already find it on the control. TCS_FOCUSNEVER leaves it where it was.
                if (!(Style() & TCS_FOCUSNEVER))
                    SetFocus(Hwnd());
                Change(i);
            }
            NMHDR nm{};
            Notify(&nm, NM_CLICK);
            return 0;
        }
        case WM_KEYDOWN: {
            NMHDR nm{};
            Notify(&nm, TCN_KEYDOWN);
            // Counted after TCN_KEYDOWN, because the parent's handler may have added or removed
            // tabs.
            const int n = bar->count();
            if (!n)
                return 0;
            // The index is clamped at both ends, so the arrow keys do not wrap round.
            if (wParam == VK_LEFT || wParam == VK_UP)
                Change(std::max(0, bar->currentIndex() - 1));
            else if (wParam == VK_RIGHT || wParam == VK_DOWN)
                Change(std::min(n - 1, bar->currentIndex() + 1));
            return 0;
        }
        case WM_SETFONT:
            m_widget->setFont(FontOf(reinterpret_cast<HFONT>(wParam)));
            // The bar's size hint depends on its font, so the bar gets the font before Layout
            // measures it.
            m_widget->bar->setFont(m_widget->font());
            m_widget->Layout();
            return Control::Proc(message, wParam, lParam);
        case WM_GETDLGCODE:
            return DLGC_WANTARROWS;
        default:
            return Control::Proc(message, wParam, lParam);
        }
    }

private:
    // A height set by TCM_SETITEMSIZE takes precedence; at 0 the bar's own size hint counts.
    int TabHeight() const
    {
        return m_itemHeight > 0 && (Style() & TCS_FIXEDWIDTH || m_itemHeight) ? m_itemHeight : m_widget->bar->sizeHint().height();
    }

    // Sizes are imposed through a style sheet. An item size of 80 by 20 gives both rules under
    // TCS_FIXEDWIDTH and only the height without it; with neither set the sheet is empty and Qt's
    // own sizes return. Callers run Layout afterwards, because the bar's height may have changed.
    void ApplySize()
    {
        QString sheet;
        if (m_itemHeight > 0)
            sheet += QString("QTabBar::tab { height: %1px; }").arg(m_itemHeight);
        if (m_itemWidth > 0 && (Style() & TCS_FIXEDWIDTH))
            sheet += QString("QTabBar::tab { width: %1px; }").arg(m_itemWidth);
        m_widget->bar->setStyleSheet(sheet);
    }

    // A missing image list, an index of -1 or an empty image clears the tab's icon, so this also
    // serves to remove one.
    void Icon(int i)
    {
        const int image = i < static_cast<int>(m_images.size()) ? m_images[static_cast<size_t>(i)] : -1;
        const QImage img = image >= 0 && m_imageList ? ImageListImage(m_imageList, image) : QImage();
        m_widget->bar->setTabIcon(i, img.isNull() ? QIcon() : QIcon(QPixmap::fromImage(img)));
    }

    // Follows the Win32 sequence for a user's change: TCN_SELCHANGING first, where a nonzero
    // answer from the parent keeps the old tab, then the switch, then TCN_SELCHANGE. The flag is
    // up during the switch because the currentChanged handler would otherwise send TCN_SELCHANGE a
    // second time.
    void Change(int i)
    {
        NMHDR nm{};
        if (Notify(&nm, TCN_SELCHANGING))
            return;
        notifying = true;
        m_widget->bar->setCurrentIndex(i);
        notifying = false;
        NMHDR done{};
        Notify(&done, TCN_SELCHANGE);
    }

    TabWidget* m_widget = nullptr;
    // The image index of each tab, at the same position as the tab in the bar; inserting and
    // deleting must change both.
    std::vector<int> m_images;
    HIMAGELIST m_imageList = nullptr;
    // Both sizes are 0 until TCM_SETITEMSIZE sets them, and 0 leaves the size to Qt.
    int m_itemWidth = 0;
    int m_itemHeight = 0;
};

// ---------------------------------------------------------------------------------------------
// Tooltips: the tools of each tooltip control; Qt's tooltip event of a window shows the text of
// its tool.

struct Tool {
    UINT flags = 0;
    HWND hwnd = nullptr;
    // With TTF_IDISHWND in the flags this is a window handle, and the tool is that whole window;
    // otherwise it is a number chosen by the owner.
    UINT_PTR id = 0;
    RECT rect{};
    HINSTANCE hinst = nullptr;
    std::string text;
    // The text is not stored but requested with TTN_GETDISPINFO each time a tip is due.
    bool callback = false;
    LPARAM lParam = 0;
};

class TooltipControl;
// Guards the set of controls, not the tools inside each one.
std::mutex g_tipLock;
std::set<TooltipControl*>& Tooltips()
{
    // Never deleted, so a tooltip control destroyed while the program exits still finds the set to
    // leave.
    static auto* s = new std::set<TooltipControl*>;
    return *s;
}

class TooltipControl final : public Control {
public:
    explicit TooltipControl(HostedWindow& h) : Control(h)
    {
        std::lock_guard<std::mutex> g(g_tipLock);
        Tooltips().insert(this);
    }
    ~TooltipControl() override
    {
        std::lock_guard<std::mutex> g(g_tipLock);
        Tooltips().erase(this);
    }

    // No widget is needed, since QToolTip draws the tip; the window exists to receive messages.
    QWidget* CreateWidget(QWidget*, const CREATESTRUCT&) override { return nullptr; }

    // The text for the window at the point, when one of the tools covers it.
    bool TextFor(HWND hwnd, QPoint pos, QString& text)
    {
        if (!m_active)
            return false;
        // The first matching tool decides. If its text is empty the result is false, and later
        // tools are not tried.
        for (const Tool& t : m_tools) {
            // A TTF_IDISHWND tool matches its window at any point; other tools need their owner
            // window and a point inside their rectangle.
            const bool match = (t.flags & TTF_IDISHWND) ? reinterpret_cast<HWND>(t.id) == hwnd
                                                        : t.hwnd == hwnd && ToQRect(t.rect).contains(pos);
            if (!match)
                continue;
            if (t.callback) {
                // Zeroed, so a handler that does nothing leaves an empty text and no tip appears.
                NMTTDISPINFO di{};
                di.hdr.hwndFrom = Hwnd();
                di.hdr.idFrom = t.id;
                di.hdr.code = TTN_GETDISPINFOW;
                di.uFlags = t.flags;
                di.lParam = t.lParam;
                // A tool without an owner window asks the tooltip's parent.
                HWND target = t.hwnd ? t.hwnd : GetParent(Hwnd());
                SendMessage(target, WM_NOTIFY, t.id, reinterpret_cast<LPARAM>(&di));
                // The handler may answer with a string pointer, with a resource ordinal in its
                // place, or by filling szText. In the last case lpszText is still null, so the
                // branches test for null separately: IS_INTRESOURCE is true for null as well.
                if (di.lpszText && !IS_INTRESOURCE(di.lpszText) && di.lpszText != LPSTR_TEXTCALLBACK)
                    text = ToQt(di.lpszText);
                else if (di.lpszText && IS_INTRESOURCE(di.lpszText)) {
                    char buffer[512];
                    LoadString(di.hinst, static_cast<UINT>(reinterpret_cast<uintptr_t>(di.lpszText)), buffer, sizeof buffer);
                    text = ToQt(buffer);
                } else
                    text = ToQt(di.szText);
            } else {
                text = ToQt(t.text.c_str());
            }
            return !text.isEmpty();
        }
        return false;
    }

    LRESULT Proc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // Valid only for the messages that carry a TOOLINFO. For others, such as
        // TTM_SETMAXTIPWIDTH, lParam is a plain number, so it must not be dereferenced outside
        // those cases.
        auto* ti = reinterpret_cast<TOOLINFO*>(lParam);
        switch (message) {
        case TTM_ADDTOOLA:
        case TTM_ADDTOOLW: {
            if (!ti)
                return FALSE;
            Tool t;
            Read(*ti, t);
            m_tools.push_back(t);
            return TRUE;
        }
        case TTM_DELTOOLA:
        case TTM_DELTOOLW:
            if (ti)
                m_tools.erase(std::remove_if(m_tools.begin(), m_tools.end(), [&](const Tool& t) { return Same(t, *ti); }),
                              m_tools.end());
            return 0;
        case TTM_UPDATETIPTEXTA:
        case TTM_UPDATETIPTEXTW:
            // Find returns null for a null ti, so inside the branch ti can be used without a test
            // of its own.
            if (Tool* t = Find(ti)) {
                t->callback = ti->lpszText == LPSTR_TEXTCALLBACK;
                t->text = t->callback || !ti->lpszText || IS_INTRESOURCE(ti->lpszText) ? "" : ti->lpszText;
                if (ti->lpszText && IS_INTRESOURCE(ti->lpszText)) {
                    char buffer[512];
                    LoadString(ti->hinst, static_cast<UINT>(reinterpret_cast<uintptr_t>(ti->lpszText)), buffer, sizeof buffer);
                    t->text = buffer;
                }
            }
            return 0;
        case TTM_NEWTOOLRECTA:
        case TTM_NEWTOOLRECTW:
            if (Tool* t = Find(ti))
                t->rect = ti->rect;
            return 0;
        case TTM_GETTOOLCOUNT:
            return static_cast<LRESULT>(m_tools.size());
        case TTM_GETTOOLINFOA:
        case TTM_GETTOOLINFOW:
            if (Tool* t = Find(ti)) {
                ti->uFlags = t->flags;
                ti->rect = t->rect;
                ti->lParam = t->lParam;
                if (t->callback)
                    ti->lpszText = LPSTR_TEXTCALLBACK;
                else if (ti->lpszText)
                    std::strcpy(ti->lpszText, t->text.c_str());
                return TRUE;
            }
            return FALSE;
        case TTM_SETTOOLINFOA:
        case TTM_SETTOOLINFOW:
            if (Tool* t = Find(ti))
                Read(*ti, *t);
            return 0;
        case TTM_GETTEXTA:
        case TTM_GETTEXTW:
            // wParam gives the size of the caller's buffer; 0 stands for 80.
            if (Tool* t = Find(ti); t && ti->lpszText)
                CopyText(t->text, wParam ? wParam : 80, reinterpret_cast<LPARAM>(ti->lpszText));
            return 0;
        case TTM_ACTIVATE:
            m_active = wParam != 0;
            // QToolTip is a widget and may be touched only on the GUI thread and while widgets
            // exist; the message itself can come from elsewhere.
            if (!m_active && HaveWidgets() && IsGuiThread())
                QToolTip::hideText();
            return 0;
        case TTM_POP:
            if (HaveWidgets() && IsGuiThread())
                QToolTip::hideText();
            return 0;
        case TTM_SETMAXTIPWIDTH: {
            // The width is stored so that it can be returned here and by TTM_GETMAXTIPWIDTH; it
            // starts at -1.
            const int old = m_maxWidth;
            m_maxWidth = static_cast<int>(lParam);
            return old;
        }
        case TTM_GETMAXTIPWIDTH:
            return m_maxWidth;
        case TTM_SETDELAYTIME:
            return 0;
        case TTM_GETDELAYTIME:
            // Fixed answers, 5000 for the autopop time and 500 for the others, since
            // TTM_SETDELAYTIME stores nothing.
            return wParam == TTDT_AUTOPOP ? 5000 : 500;
        case TTM_RELAYEVENT:
        case TTM_UPDATE:
        case TTM_POPUP:
        case TTM_SETTIPBKCOLOR:
        case TTM_SETTIPTEXTCOLOR:
        case TTM_TRACKACTIVATE:
        case TTM_TRACKPOSITION:
            return 0;
        default:
            return DefWindowProc(Hwnd(), message, wParam, lParam);
        }
    }

private:
    // A tool is known by window and id together, because two windows may use the same id.
    static bool Same(const Tool& t, const TOOLINFO& ti) { return t.hwnd == ti.hwnd && t.id == ti.uId; }
    // The pointer leads into m_tools and holds only until a tool is added or removed.
    Tool* Find(const TOOLINFO* ti)
    {
        if (!ti)
            return nullptr;
        for (Tool& t : m_tools)
            if (Same(t, *ti))
                return &t;
        return nullptr;
    }
    // Overwrites every field of the tool, so nothing of an earlier text survives. Strings are
    // copied and resource strings loaded at once, so the caller's buffer is not needed afterwards;
    // the 512-byte buffer cuts a resource string at 511 characters.
    static void Read(const TOOLINFO& ti, Tool& t)
    {
        t.flags = ti.uFlags;
        t.hwnd = ti.hwnd;
        t.id = ti.uId;
        t.rect = ti.rect;
        t.hinst = ti.hinst;
        t.lParam = ti.lParam;
        t.callback = ti.lpszText == LPSTR_TEXTCALLBACK;
        t.text.clear();
        if (ti.lpszText && !t.callback) {
            if (IS_INTRESOURCE(ti.lpszText)) {
                char buffer[512];
                LoadString(ti.hinst, static_cast<UINT>(reinterpret_cast<uintptr_t>(ti.lpszText)), buffer, sizeof buffer);
                t.text = buffer;
            } else {
                t.text = ti.lpszText;
            }
        }
    }

    std::vector<Tool> m_tools;
    bool m_active = true;
    int m_maxWidth = -1;
};

} // namespace

bool ShowToolTipFor(HWND hwnd, const QPoint& clientPos, const QPoint& globalPos)
{
    std::vector<TooltipControl*> tips;
    {
        // Copies the set and releases the lock before asking for texts. TextFor can send a message
        // to the program, and a handler that creates or destroys a tooltip control takes the same
        // lock, which is not recursive and would deadlock.
        std::lock_guard<std::mutex> g(g_tipLock);
        tips.assign(Tooltips().begin(), Tooltips().end());
    }
    // The set is ordered by address, so when several controls have a text for the window, the one
    // that wins does not depend on the order of creation.
    for (TooltipControl* t : tips) {
        QString text;
        if (t->TextFor(hwnd, clientPos, text)) {
            QToolTip::showText(globalPos, text, ClientOf(hwnd));
            return true;
        }
    }
    return false;
}

void RegisterCommonControls()
{
    RegisterListControls();
    RegisterTreeControl();
    RegisterBarControls();
    RegisterControlClass(WC_TABCONTROL, [](HostedWindow& h) { return std::make_unique<TabControl>(h); });
    RegisterControlClass(TOOLTIPS_CLASS, [](HostedWindow& h) { return std::make_unique<TooltipControl>(h); },
                         CS_DBLCLKS | CS_SAVEBITS);
    RegisterRichEdit();
    RegisterDateTimeControl();
}

} // namespace kobu::ui

using namespace kobu::ui;

void InitCommonControls() { EnsureUi(); }

BOOL InitCommonControlsEx(const INITCOMMONCONTROLSEX* picce)
{
    EnsureUi();
    // The UI is started whatever the argument; the result only tells whether the structure was
    // present and had the expected size. The requested classes are not looked at, as
    // RegisterCommonControls registers them together.
    return picce && picce->dwSize == sizeof(INITCOMMONCONTROLSEX) ? TRUE : FALSE;
}
