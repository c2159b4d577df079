// The "ListBox" control.

#include "ui/CtlStandard.h"
#include "ui/CtlListItems.h"

#include <QAbstractItemView>
#include <QListWidget>

namespace kobu::ui {

namespace {

// Implements the Win32 list box on a QListWidget. CreateWidget translates the window style into
// widget settings once, and Proc then answers the LB_ messages from the widget's own rows, so
// there is no second copy of the list to keep in step. Code that changes rows or selection on
// behalf of a message sets the notifying flag around the change, so that the parent hears
// LBN_SELCHANGE for the user's actions and not for its own requests.
class ListBoxControl final : public Control {
public:
    using Control::Control;

    // Builds the widget from the creation style. Proc dereferences m_list without a test, so this
    // must run before the first message reaches it.
    QWidget* CreateWidget(QWidget* parent, const CREATESTRUCT& cs) override
    {
        const DWORD style = static_cast<DWORD>(cs.style);
        auto* l = new HostedWidget<QListWidget>(&host, parent);
        m_list = l;
        // The tests run from strongest to weakest: LBS_NOSEL beats LBS_EXTENDEDSEL, which beats
        // LBS_MULTIPLESEL. A style with both of the last two therefore gives ExtendedSelection.
        l->setSelectionMode((style & LBS_NOSEL) ? QAbstractItemView::NoSelection
                            : (style & LBS_EXTENDEDSEL) ? QAbstractItemView::ExtendedSelection
                            : (style & LBS_MULTIPLESEL) ? QAbstractItemView::MultiSelection
                                                        : QAbstractItemView::SingleSelection);
        l->setVerticalScrollBarPolicy((style & WS_VSCROLL) ? ((style & LBS_DISABLENOSCROLL) ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAsNeeded)
                                                           : Qt::ScrollBarAlwaysOff);
        l->setHorizontalScrollBarPolicy((style & WS_HSCROLL) ? Qt::ScrollBarAsNeeded : Qt::ScrollBarAlwaysOff);
        if (!(style & WS_BORDER) && !(cs.dwExStyle & WS_EX_CLIENTEDGE))
            l->setFrameStyle(QFrame::NoFrame);
        // Without tracking, Qt delivers mouse moves only while a button is down.
        l->viewport()->setMouseTracking(true);
        if (style & (LBS_OWNERDRAWFIXED | LBS_OWNERDRAWVARIABLE)) {
            // The list is the delegate's QObject parent and destroys it; setItemDelegate does not
            // take ownership.
            m_delegate = new OwnerDrawDelegate(host.hwnd, ODT_LISTBOX, l);
            m_delegate->variable = style & LBS_OWNERDRAWVARIABLE;
            l->setItemDelegate(m_delegate);
        }
        // Style() is read when the signal arrives, so switching LBS_NOTIFY later takes effect
        // without reconnecting.
        QObject::connect(l, &QListWidget::itemSelectionChanged, l, [this] {
            if (!notifying && (Style() & LBS_NOTIFY))
                Command(LBN_SELCHANGE);
        });
        QObject::connect(l, &QListWidget::itemDoubleClicked, l, [this] {
            if (Style() & LBS_NOTIFY)
                Command(LBN_DBLCLK);
        });
        return l;
    }

    LRESULT Proc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        QListWidget* l = m_list;
        const int count = l->count();
        // The cast to int turns a wParam of -1 into a negative row, which is rejected along with
        // rows at or past the count. The count is the one taken before the message changes
        // anything.
        auto valid = [&](WPARAM i) { return static_cast<int>(i) >= 0 && static_cast<int>(i) < count; };
        switch (message) {
        case LB_ADDSTRING:
        case LB_INSERTSTRING: {
            const QString text = ToQt(reinterpret_cast<const char*>(lParam));
            // The cast through LONG keeps -1 negative, and the range test below then turns it into
            // an append.
            int at = message == LB_ADDSTRING ? count : static_cast<int>(static_cast<LONG>(wParam));
            if (at < 0 || at > count)
                at = count;
            // Sorting applies to LB_ADDSTRING alone; LB_INSERTSTRING keeps the position the caller
            // asked for.
            if (message == LB_ADDSTRING && (Style() & LBS_SORT))
                at = SortedPosition(Items(), text);
            auto* item = new QListWidgetItem(text);
            item->setData(Qt::UserRole, QVariant::fromValue<qulonglong>(0));
            notifying = true;
            l->insertItem(at, item);
            notifying = false;
            return at;
        }
        case LB_DELETESTRING:
            if (!valid(wParam))
                return LB_ERR;
            notifying = true;
            // takeItem hands ownership to the caller, so the row has to be deleted here. The
            // result is read from the widget again because count still holds the number before the
            // removal.
            delete l->takeItem(static_cast<int>(wParam));
            notifying = false;
            return l->count();
        case LB_RESETCONTENT:
            notifying = true;
            l->clear();
            notifying = false;
            // Measured heights are stored by row number and would otherwise be applied to the new
            // rows that reuse those numbers.
            if (m_delegate)
                m_delegate->Forget();
            return 0;
        case LB_GETCOUNT:
            return count;
        case LB_GETCURSEL:
            // With single selection the answer is the selected row, or LB_ERR if there is none. In
            // the other modes it is the row with the keyboard focus, selected or not.
            if (l->selectionMode() == QAbstractItemView::SingleSelection)
                return l->selectedItems().isEmpty() ? LB_ERR : l->row(l->selectedItems().front());
            return l->currentRow();
        case LB_SETCURSEL: {
            const int i = static_cast<int>(static_cast<LONG>(wParam));
            notifying = true;
            if (i < 0 || i >= count) {
                l->clearSelection();
                // clearSelection leaves the current row in place, so it is reset separately;
                // NoUpdate keeps that from touching the selection.
                l->setCurrentRow(-1, QItemSelectionModel::NoUpdate);
            } else {
                l->setCurrentRow(i, QItemSelectionModel::ClearAndSelect);
                l->scrollToItem(l->item(i));
            }
            notifying = false;
            return i >= 0 && i < count ? i : LB_ERR;
        }
        case LB_GETSEL:
            return valid(wParam) ? (l->item(static_cast<int>(wParam))->isSelected() ? 1 : 0) : LB_ERR;
        case LB_SETSEL: {
            const int i = static_cast<int>(static_cast<LONG>(lParam));
            notifying = true;
            // An index of -1 addresses all rows at once.
            if (i == -1)
                for (int k = 0; k < count; ++k)
                    l->item(k)->setSelected(wParam != 0);
            else if (i < count)
                l->item(i)->setSelected(wParam != 0);
            notifying = false;
            return i < count ? 0 : LB_ERR;
        }
        case LB_GETSELCOUNT:
            return l->selectionMode() == QAbstractItemView::SingleSelection ? LB_ERR : l->selectedItems().size();
        case LB_GETSELITEMS: {
            auto* out = reinterpret_cast<int*>(lParam);
            int n = 0;
            // wParam is the capacity of the caller's array, so copying stops there even if more
            // rows are selected.
            for (int k = 0; k < count && n < static_cast<int>(wParam); ++k)
                if (l->item(k)->isSelected())
                    out[n++] = k;
            return n;
        }
        case LB_GETTEXT: {
            if (!valid(wParam))
                return LB_ERR;
            const std::string text = FromQt(l->item(static_cast<int>(wParam))->text());
            // The copy includes the terminator but the result does not: "abc" writes 4 bytes and
            // returns 3. The buffer size is not passed in, so the caller must provide
            // LB_GETTEXTLEN plus one.
            if (lParam)
                std::memcpy(reinterpret_cast<char*>(lParam), text.c_str(), text.size() + 1);
            return static_cast<LRESULT>(text.size());
        }
        case LB_GETTEXTLEN:
            return valid(wParam) ? static_cast<LRESULT>(FromQt(l->item(static_cast<int>(wParam))->text()).size()) : LB_ERR;
        case LB_SETITEMDATA:
            if (!valid(wParam))
                return LB_ERR;
            l->item(static_cast<int>(wParam))->setData(Qt::UserRole, QVariant::fromValue<qulonglong>(static_cast<qulonglong>(lParam)));
            return 0;
        case LB_GETITEMDATA:
            return valid(wParam) ? static_cast<LRESULT>(l->item(static_cast<int>(wParam))->data(Qt::UserRole).toULongLong()) : LB_ERR;
        case LB_FINDSTRING:
        case LB_FINDSTRINGEXACT:
            // wParam is the row before the first one examined; -1 starts at the top. An empty list
            // gives LB_ERR.
            return count ? FindText(Items(), static_cast<int>(static_cast<LONG>(wParam)), ToQt(reinterpret_cast<const char*>(lParam)),
                                    message == LB_FINDSTRINGEXACT)
                         : LB_ERR;
        case LB_SELECTSTRING: {
            const int i = count ? FindText(Items(), static_cast<int>(static_cast<LONG>(wParam)),
                                           ToQt(reinterpret_cast<const char*>(lParam)), false)
                                : -1;
            // Reuses LB_SETCURSEL so that selecting, scrolling and silencing the notification work
            // the same way. A failed search leaves the selection alone.
            if (i >= 0)
                Proc(LB_SETCURSEL, static_cast<WPARAM>(i), 0);
            return i;
        }
        case LB_GETTOPINDEX: {
            const QModelIndex top = l->indexAt(QPoint(1, 1));
            return top.isValid() ? top.row() : 0;
        }
        case LB_SETTOPINDEX:
            if (!valid(wParam))
                return LB_ERR;
            l->scrollToItem(l->item(static_cast<int>(wParam)), QAbstractItemView::PositionAtTop);
            return 0;
        case LB_GETITEMHEIGHT:
            return l->sizeHintForRow(0) > 0 ? l->sizeHintForRow(0) : l->fontMetrics().height() + 2;
        case LB_SETITEMHEIGHT:
            return 0;
        case LB_GETITEMRECT: {
            if (!valid(wParam) || !lParam)
                return LB_ERR;
            // visualItemRect is relative to the viewport, while callers expect control
            // coordinates, hence the shift by the viewport's position.
            const QRect r = l->visualItemRect(l->item(static_cast<int>(wParam)));
            *reinterpret_cast<RECT*>(lParam) = ToRect(r.translated(l->viewport()->pos()));
            return 0;
        }
        case LB_ITEMFROMPOINT: {
            const QPoint p(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam));
            const QModelIndex i = l->indexAt(p - l->viewport()->pos());
            // The high word is 0 on a hit and 1 outside the rows. With 5 rows, a point below them
            // gives row 4 in the low word and 1 in the high word.
            return i.isValid() ? MAKELRESULT(i.row(), 0) : MAKELRESULT(std::max(0, count - 1), 1);
        }
        case LB_GETCARETINDEX:
            return l->currentRow();
        case LB_SETCARETINDEX:
            if (valid(wParam))
                l->setCurrentRow(static_cast<int>(wParam), QItemSelectionModel::NoUpdate);
            return 0;
        case LB_SELITEMRANGE: {
            notifying = true;
            // Both ends are included: a low word of 2 and a high word of 4 change rows 2, 3 and 4.
            // Rows past the end are ignored.
            for (int k = LOWORD(lParam); k <= HIWORD(lParam) && k < count; ++k)
                l->item(k)->setSelected(wParam != 0);
            notifying = false;
            return 0;
        }
        case LB_SETHORIZONTALEXTENT:
        case LB_GETHORIZONTALEXTENT:
        case LB_SETTABSTOPS:
            return 0;
        case WM_SETFONT:
            l->setFont(FontOf(reinterpret_cast<HFONT>(wParam)));
            return Control::Proc(message, wParam, lParam);
        case WM_GETDLGCODE:
            return DLGC_WANTARROWS | DLGC_WANTCHARS;
        case WM_SETFOCUS:
            if (Style() & LBS_NOTIFY)
                Command(LBN_SETFOCUS);
            return 0;
        case WM_KILLFOCUS:
            if (Style() & LBS_NOTIFY)
                Command(LBN_KILLFOCUS);
            return 0;
        default:
            return Control::Proc(message, wParam, lParam);
        }
    }

private:
    // Copies the texts in row order, so an index found in the copy is also the row in the widget.
    QStringList Items() const
    {
        QStringList items;
        for (int i = 0; i < m_list->count(); ++i)
            items << m_list->item(i)->text();
        return items;
    }

    QListWidget* m_list = nullptr;
    OwnerDrawDelegate* m_delegate = nullptr;
};

} // namespace

std::unique_ptr<Control> NewListBoxControl(HostedWindow& h) { return std::make_unique<ListBoxControl>(h); }

} // namespace kobu::ui
