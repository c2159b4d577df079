// The "ComboBox" control: drop-down lists with or without their own text.

#include "ui/CtlStandard.h"
#include "ui/CtlListItems.h"

#include <QAbstractItemView>
#include <QComboBox>
#include <QLineEdit>
#include <QPainter>
#include <QStyleOptionComboBox>

namespace kobu::ui {

namespace {

class ComboWidget final : public HostedWidget<QComboBox> {
public:
    using HostedWidget::HostedWidget;
    std::function<void(bool)> dropped;
    bool ownerDraw = false;

    void showPopup() override
    {
        if (dropped)
            dropped(true);
        QComboBox::showPopup();
        // The list also closes by itself (a click elsewhere): its hiding ends the drop.
        if (QWidget* container = view() ? view()->window() : nullptr; container && container != m_container) {
            container->installEventFilter(this);
            m_container = container;
        }
        m_down = view() && view()->isVisible();
    }
    void hidePopup() override
    {
        QComboBox::hidePopup();
        Closed();
    }

protected:
    bool eventFilter(QObject* watched, QEvent* e) override
    {
        if (watched == m_container && e->type() == QEvent::Hide)
            Closed();
        return QComboBox::eventFilter(watched, e);
    }
    void Closed()
    {
        if (!m_down)
            return;
        m_down = false;
        if (dropped)
            dropped(false);
    }
    QPointer<QWidget> m_container;
    bool m_down = false;

    void paintEvent(QPaintEvent* e) override
    {
        if (!ownerDraw || !host || !host->live) {
            HostedWidget::paintEvent(e);
            return;
        }
        QPainter p(this);
        QStyleOptionComboBox o;
        initStyleOption(&o);
        o.currentText.clear();
        o.currentIcon = QIcon();
        style()->drawComplexControl(QStyle::CC_ComboBox, &o, &p, this);
        const QRect field = style()->subControlRect(QStyle::CC_ComboBox, &o, QStyle::SC_ComboBoxEditField, this);
        UINT state = ODS_COMBOBOXEDIT;
        if (hasFocus())
            state |= ODS_SELECTED | ODS_FOCUS;
        if (!isEnabled())
            state |= ODS_DISABLED;
        const int index = currentIndex();
        const QImage image = DrawItem(host->hwnd, ODT_COMBOBOX, index < 0 ? static_cast<UINT>(-1) : static_cast<UINT>(index), state,
                                      field.size(), index < 0 ? 0 : static_cast<ULONG_PTR>(itemData(index).toULongLong()), nullptr);
        p.drawImage(field.topLeft(), image);
    }
};

class ComboControl final : public Control {
public:
    using Control::Control;

    QWidget* CreateWidget(QWidget* parent, const CREATESTRUCT& cs) override
    {
        const DWORD style = static_cast<DWORD>(cs.style);
        auto* c = new ComboWidget(&host, parent);
        m_combo = c;
        m_dropHeight = cs.cy;
        c->setEditable((style & 3) != CBS_DROPDOWNLIST);
        c->setInsertPolicy(QComboBox::NoInsert);
        c->setMaxVisibleItems(30);
        c->setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
        c->dropped = [this](bool down) {
            if (down) {
                Command(CBN_DROPDOWN);
            } else {
                Command(CBN_CLOSEUP);
            }
        };
        if (style & (CBS_OWNERDRAWFIXED | CBS_OWNERDRAWVARIABLE)) {
            c->ownerDraw = true;
            m_delegate = new OwnerDrawDelegate(host.hwnd, ODT_COMBOBOX, c);
            m_delegate->variable = style & CBS_OWNERDRAWVARIABLE;
            c->setItemDelegate(m_delegate);
        }
        QObject::connect(c, qOverload<int>(&QComboBox::activated), c, [this](int index) {
            if (index != m_lastIndex) {
                m_lastIndex = index;
                Command(CBN_SELCHANGE);
            }
            Command(CBN_SELENDOK);
        });
        QObject::connect(c, qOverload<int>(&QComboBox::currentIndexChanged), c, [this](int index) {
            if (notifying || !m_combo->view()->isVisible())
                return;
            // Moving through the open list changes the selection as the platform's list does.
            if (index != m_lastIndex) {
                m_lastIndex = index;
                Command(CBN_SELCHANGE);
            }
        });
        if (c->isEditable()) {
            c->lineEdit()->setText(ToQt(cs.lpszName && !IS_INTRESOURCE(cs.lpszName) ? cs.lpszName : ""));
            QObject::connect(c->lineEdit(), &QLineEdit::textEdited, c, [this] {
                Command(CBN_EDITUPDATE);
                Command(CBN_EDITCHANGE);
            });
        }
        c->setCurrentIndex(-1);
        return c;
    }

    // Made as high as the template says (field and list); the window keeps the field's height.
    void Created() override
    {
        RECT rc;
        GetWindowRect(Hwnd(), &rc);
        SetWindowPos(Hwnd(), nullptr, 0, 0, rc.right - rc.left, rc.bottom - rc.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    }

    LRESULT Proc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        QComboBox* c = m_combo;
        switch (message) {
        case WM_WINDOWPOSCHANGING: {
            // The window is as high as its edit field; the rest is the drop-down list's height.
            auto* wp = reinterpret_cast<WINDOWPOS*>(lParam);
            if (!(wp->flags & SWP_NOSIZE)) {
                m_dropHeight = wp->cy;
                wp->cy = std::min(wp->cy, c->sizeHint().height());
            }
            return 0;
        }
        case CB_ADDSTRING:
        case CB_INSERTSTRING: {
            const QString text = ToQt(reinterpret_cast<const char*>(lParam));
            int at = message == CB_ADDSTRING ? c->count() : static_cast<int>(static_cast<LONG>(wParam));
            if (at < 0 || at > c->count())
                at = c->count();
            if (message == CB_ADDSTRING && (Style() & CBS_SORT))
                at = SortedPosition(Items(), text);
            // A drop-down list has no selection until one is made; Qt would select the first item.
            const bool unselected = c->currentIndex() < 0 && !c->isEditable();
            notifying = true;
            c->insertItem(at, text, QVariant::fromValue<qulonglong>(0));
            if (unselected)
                c->setCurrentIndex(-1);
            notifying = false;
            if (m_lastIndex >= at)
                m_lastIndex = c->currentIndex();
            return at;
        }
        case CB_DELETESTRING: {
            const int i = static_cast<int>(wParam);
            if (i < 0 || i >= c->count())
                return CB_ERR;
            notifying = true;
            c->removeItem(i);
            notifying = false;
            m_lastIndex = c->currentIndex();
            return c->count();
        }
        case CB_RESETCONTENT:
            notifying = true;
            c->clear();
            if (c->isEditable())
                c->lineEdit()->clear();
            notifying = false;
            m_lastIndex = -1;
            if (m_delegate)
                m_delegate->Forget();
            return CB_OKAY;
        case CB_GETCOUNT:
            return c->count();
        case CB_GETCURSEL:
            return c->currentIndex();
        case CB_SETCURSEL: {
            const int i = static_cast<int>(static_cast<LONG>(wParam));
            notifying = true;
            c->setCurrentIndex(i >= 0 && i < c->count() ? i : -1);
            if (i < 0 && c->isEditable())
                c->lineEdit()->clear();
            notifying = false;
            m_lastIndex = c->currentIndex();
            return i >= 0 && i < c->count() ? i : CB_ERR;
        }
        case CB_GETLBTEXT: {
            const int i = static_cast<int>(wParam);
            if (i < 0 || i >= c->count())
                return CB_ERR;
            const std::string text = FromQt(c->itemText(i));
            if (lParam)
                std::memcpy(reinterpret_cast<char*>(lParam), text.c_str(), text.size() + 1);
            return static_cast<LRESULT>(text.size());
        }
        case CB_GETLBTEXTLEN: {
            const int i = static_cast<int>(wParam);
            return i < 0 || i >= c->count() ? CB_ERR : static_cast<LRESULT>(FromQt(c->itemText(i)).size());
        }
        case CB_FINDSTRING:
        case CB_FINDSTRINGEXACT:
            return c->count() ? FindText(Items(), static_cast<int>(static_cast<LONG>(wParam)),
                                         ToQt(reinterpret_cast<const char*>(lParam)), message == CB_FINDSTRINGEXACT)
                              : CB_ERR;
        case CB_SELECTSTRING: {
            const int i = c->count() ? FindText(Items(), static_cast<int>(static_cast<LONG>(wParam)),
                                                ToQt(reinterpret_cast<const char*>(lParam)), false)
                                     : -1;
            if (i >= 0)
                Proc(CB_SETCURSEL, static_cast<WPARAM>(i), 0);
            return i;
        }
        case CB_SETITEMDATA: {
            const int i = static_cast<int>(wParam);
            if (i < 0 || i >= c->count())
                return CB_ERR;
            c->setItemData(i, QVariant::fromValue<qulonglong>(static_cast<qulonglong>(lParam)));
            return CB_OKAY;
        }
        case CB_GETITEMDATA: {
            const int i = static_cast<int>(wParam);
            if (i < 0 || i >= c->count())
                return CB_ERR;
            return static_cast<LRESULT>(c->itemData(i).toULongLong());
        }
        case CB_SHOWDROPDOWN:
            if (wParam)
                c->showPopup();
            else
                c->hidePopup();
            return TRUE;
        case CB_GETDROPPEDSTATE:
            return c->view() && c->view()->isVisible() ? TRUE : FALSE;
        case CB_SETDROPPEDWIDTH:
            m_droppedWidth = static_cast<int>(wParam);
            c->view()->setMinimumWidth(m_droppedWidth);
            return m_droppedWidth;
        case CB_GETDROPPEDWIDTH:
            return std::max(m_droppedWidth, c->width());
        case CB_GETDROPPEDCONTROLRECT: {
            if (!lParam)
                return 0;
            RECT r;
            GetWindowRect(Hwnd(), &r);
            r.bottom = r.top + std::max<LONG>(m_dropHeight, r.bottom - r.top);
            *reinterpret_cast<RECT*>(lParam) = r;
            return TRUE;
        }
        case CB_GETITEMHEIGHT:
            if (static_cast<LONG>(wParam) == -1)
                return c->height();
            return c->view()->sizeHintForRow(0) > 0 ? c->view()->sizeHintForRow(0) : c->fontMetrics().height() + 2;
        case CB_SETITEMHEIGHT:
            return 0;
        case CB_GETTOPINDEX: {
            const QModelIndex top = c->view()->indexAt(QPoint(1, 1));
            return top.isValid() ? top.row() : 0;
        }
        case CB_SETTOPINDEX:
            if (static_cast<int>(wParam) < c->count())
                c->view()->scrollTo(c->model()->index(static_cast<int>(wParam), 0), QAbstractItemView::PositionAtTop);
            return 0;
        case CB_LIMITTEXT:
            if (c->isEditable())
                c->lineEdit()->setMaxLength(wParam ? static_cast<int>(std::min<WPARAM>(wParam, 32767)) : 32767);
            return TRUE;
        case CB_SETEDITSEL:
            if (c->isEditable()) {
                const int start = static_cast<short>(LOWORD(lParam)), end = static_cast<short>(HIWORD(lParam));
                if (start < 0)
                    c->lineEdit()->deselect();
                else
                    c->lineEdit()->setSelection(start, (end < 0 ? c->lineEdit()->text().size() : end) - start);
            }
            return TRUE;
        case CB_GETEDITSEL: {
            int start = 0, end = 0;
            if (c->isEditable()) {
                start = c->lineEdit()->hasSelectedText() ? c->lineEdit()->selectionStart() : c->lineEdit()->cursorPosition();
                end = c->lineEdit()->hasSelectedText() ? c->lineEdit()->selectionEnd() : start;
            }
            if (wParam)
                *reinterpret_cast<DWORD*>(wParam) = static_cast<DWORD>(start);
            if (lParam)
                *reinterpret_cast<DWORD*>(lParam) = static_cast<DWORD>(end);
            return MAKELRESULT(start, end);
        }
        case CB_SETMINVISIBLE:
            c->setMaxVisibleItems(static_cast<int>(wParam));
            return TRUE;
        case CB_GETMINVISIBLE:
            return c->maxVisibleItems();
        case CB_SETEXTENDEDUI:
        case CB_GETEXTENDEDUI:
        case CB_INITSTORAGE:
        case CB_SETHORIZONTALEXTENT:
            return 0;
        case CB_GETCOMBOBOXINFO:
            return GetComboBoxInfo(Hwnd(), reinterpret_cast<PCOMBOBOXINFO>(lParam));
        case WM_SETTEXT: {
            const QString text = ToQt(reinterpret_cast<const char*>(lParam));
            if (c->isEditable()) {
                c->lineEdit()->setText(text);
            } else {
                const int i = c->findText(text, Qt::MatchFixedString);
                if (i < 0)
                    return CB_ERR;
                Proc(CB_SETCURSEL, static_cast<WPARAM>(i), 0);
            }
            return DefWindowProc(Hwnd(), message, wParam, lParam);
        }
        case WM_GETTEXT:
            return CopyText(FromQt(c->currentText()), wParam, lParam);
        case WM_GETTEXTLENGTH:
            return static_cast<LRESULT>(FromQt(c->currentText()).size());
        case WM_SETFONT:
            c->setFont(FontOf(reinterpret_cast<HFONT>(wParam)));
            return Control::Proc(message, wParam, lParam);
        case WM_GETDLGCODE:
            return DLGC_WANTARROWS | DLGC_WANTCHARS | (c->view()->isVisible() ? DLGC_WANTALLKEYS : 0);
        case WM_SETFOCUS:
            Command(CBN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            Command(CBN_KILLFOCUS);
            return 0;
        default:
            return Control::Proc(message, wParam, lParam);
        }
    }

private:
    QStringList Items() const
    {
        QStringList items;
        for (int i = 0; i < m_combo->count(); ++i)
            items << m_combo->itemText(i);
        return items;
    }

    ComboWidget* m_combo = nullptr;
    OwnerDrawDelegate* m_delegate = nullptr;
    int m_lastIndex = -1;
    int m_droppedWidth = 0;
    int m_dropHeight = 0;
};

} // namespace

std::unique_ptr<Control> NewComboControl(HostedWindow& h) { return std::make_unique<ComboControl>(h); }

} // namespace kobu::ui

using namespace kobu::ui;

BOOL GetComboBoxInfo(HWND hwndCombo, PCOMBOBOXINFO info)
{
    if (!info || !IsWindow(hwndCombo))
        return FALSE;
    RECT rc;
    GetClientRect(hwndCombo, &rc);
    info->rcItem = rc;
    info->rcButton = RECT{rc.right - GetSystemMetrics(SM_CXVSCROLL), rc.top, rc.right, rc.bottom};
    info->rcItem.right = info->rcButton.left;
    info->stateButton = 0;
    info->hwndCombo = hwndCombo;
    info->hwndItem = hwndCombo;
    info->hwndList = hwndCombo;
    return TRUE;
}
