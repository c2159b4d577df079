// The list view (report view) and the header control.

#include "ui/UiWidgets.h"

#include <QApplication>
#include <QHeaderView>
#include <QItemSelectionModel>
#include <QPainter>
#include <QScrollBar>
#include <QStandardItemModel>
#include <QStyledItemDelegate>
#include <QTreeWidget>

#include <algorithm>

namespace kobu::ui {

QImage ImageListImage(HIMAGELIST list, int index);
HIMAGELIST ImageListFromImage(const QImage& image);

namespace {

// Per-item values kept on column 0 of the row, whichever column is asked about. The drop and cut
// roles hold state bits that Qt's own selection model does not track.
constexpr int kParamRole = Qt::UserRole;
constexpr int kImageRole = Qt::UserRole + 1;
constexpr int kDropRole = Qt::UserRole + 2;
constexpr int kCutRole = Qt::UserRole + 3;

class ListViewControl;

// A row that works out its icon when asked and lets the parent veto a change of its check mark. It
// needs the owner for the image list, the guard flag and the notifications.
class ListItem final : public QTreeWidgetItem {
public:
    explicit ListItem(ListViewControl* owner) : m_owner(owner) {}
    QVariant data(int column, int role) const override;
    void setData(int column, int role, const QVariant& value) override;
    ListViewControl* m_owner;
};

// Puts the parent's veto between the view and Qt's selection. Changes that come from the view go
// through the overrides and are asked about first; while the owner's m_inserting is set they pass
// straight to Qt.
class ListSelection final : public QItemSelectionModel {
public:
    ListSelection(QAbstractItemModel* model, ListViewControl* owner) : QItemSelectionModel(model), m_owner(owner) {}
    void select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command) override;
    void select(const QModelIndex& index, QItemSelectionModel::SelectionFlags command) override
    {
        select(QItemSelection(index, index), command);
    }
    void setCurrentIndex(const QModelIndex& index, QItemSelectionModel::SelectionFlags command) override;
    // Calls Qt's version directly, past the override. SetState uses it because it has already
    // asked the parent itself.
    void BaseSelect(const QItemSelection& s, QItemSelectionModel::SelectionFlags c) { QItemSelectionModel::select(s, c); }
    void BaseCurrent(const QModelIndex& i, QItemSelectionModel::SelectionFlags c) { QItemSelectionModel::setCurrentIndex(i, c); }

private:
    ListViewControl* m_owner;
};

// The tree widget behind the control. It replaces Qt's drag by a notification and wraps each paint
// event in the background and custom draw steps.
class ListWidget final : public HostedWidget<QTreeWidget> {
public:
    ListWidget(HostedWindow* h, QWidget* parent, ListViewControl* owner) : HostedWidget(h, parent), m_owner(owner) {}
    QModelIndex IndexFor(QTreeWidgetItem* item) const { return indexFromItem(item); }
    QTreeWidgetItem* ItemFor(const QModelIndex& i) const { return itemFromIndex(i); }
    // In viewport coordinates, as mouse events deliver it. BeginDrag uses it because the pointer
    // has already moved on when Qt recognises a drag.
    QPoint pressPoint;
    // Set in startDrag and cleared by the next release or press; in between, moves and the release
    // bypass Qt.
    bool dragStarted = false;

protected:
    void startDrag(Qt::DropActions) override;
    bool viewportEvent(QEvent* e) override;
    void mousePressEvent(QMouseEvent* e) override
    {
        pressPoint = e->position().toPoint();
        dragStarted = false;
        QTreeWidget::mousePressEvent(e);
    }
    void mouseMoveEvent(QMouseEvent* e) override
    {
        // While the owner drags, the list neither selects nor starts another drag.
        if (dragStarted) {
            e->accept();
            return;
        }
        QTreeWidget::mouseMoveEvent(e);
    }
    void mouseReleaseEvent(QMouseEvent* e) override
    {
        // After a drag the release belongs to whoever ran the drag: the selection stays.
        if (dragStarted) {
            dragStarted = false;
            // The base release handler is skipped here, so the view's interaction state has to be
            // reset by hand.
            setState(NoState);
            e->accept();
            return;
        }
        QTreeWidget::mouseReleaseEvent(e);
    }

private:
    ListViewControl* m_owner;
};

// Draws one cell, applying the parent's custom draw colours and the Win32 rules for when a
// selection shows.
class ListDelegate final : public QStyledItemDelegate {
public:
    ListDelegate(ListViewControl* owner, QObject* parent) : QStyledItemDelegate(parent), m_owner(owner) {}
    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override;

private:
    ListViewControl* m_owner;
};

// Implements the report-style list view. The tree widget holds the rows, texts and columns, while
// this class holds the Win32 extras: colours, image lists, extended style and selection mark.
// State changes arrive by two routes, from the user through ListSelection and ListItem and from
// messages through SetState. Both ask with Changing, apply with m_inserting set, and then report
// with ChangedState.
class ListViewControl final : public Control {
public:
    using Control::Control;

    // The tree must be stored in m_tree and the selection model installed before ApplyStyle and
    // any message, since those use them without a test.
    QWidget* CreateWidget(QWidget* parent, const CREATESTRUCT& cs) override
    {
        auto* t = new ListWidget(&host, parent, this);
        m_tree = t;
        t->setRootIsDecorated(false);
        // Rows then share one height, which LVM_GETCOUNTPERPAGE relies on when it measures row 0
        // alone.
        t->setUniformRowHeights(true);
        t->setItemsExpandable(false);
        t->setAllColumnsShowFocus(true);
        // Pixel scrolling makes the scroll bar values pixel offsets, which is how LVM_SCROLL and
        // LVM_GETORIGIN treat them.
        t->setVerticalScrollMode(QAbstractItemView::ScrollPerPixel);
        t->setHorizontalScrollMode(QAbstractItemView::ScrollPerPixel);
        // The tree keeps one column even before the parent inserts any, so that item texts have a
        // place. m_columns stays 0 until then.
        t->setColumnCount(1);
        t->setHeaderLabels({QString()});
        t->header()->setStretchLastSection(false);
        t->header()->setSectionsMovable(false);
        t->header()->setVisible(false);
        // Qt only reports the start of a drag (LVN_BEGINDRAG); the owner runs it.
        t->setDragDropMode(QAbstractItemView::DragOnly);
        t->setDragEnabled(true);
        t->viewport()->setMouseTracking(true);
        // The background is painted in viewportEvent; an automatic fill would be wasted work
        // beneath it.
        t->viewport()->setAutoFillBackground(false);
        if (!(cs.style & WS_BORDER) && !(cs.dwExStyle & WS_EX_CLIENTEDGE))
            t->setFrameStyle(QFrame::NoFrame);
        m_selection = new ListSelection(t->model(), this);
        t->setSelectionModel(m_selection);
        t->setItemDelegate(new ListDelegate(this, t));
        QObject::connect(t, &QTreeWidget::itemClicked, t, [this](QTreeWidgetItem* item, int column) { Activate(NM_CLICK, item, column); });
        // A double click is reported twice, first as the click itself and then as the activation
        // of the item.
        QObject::connect(t, &QTreeWidget::itemDoubleClicked, t, [this](QTreeWidgetItem* item, int column) {
            Activate(NM_DBLCLK, item, column);
            Activate(LVN_ITEMACTIVATE, item, column);
        });
        QObject::connect(t->header(), &QHeaderView::sectionClicked, t, [this](int section) {
            NMLISTVIEW nm{};
            // A header click belongs to no row, so the item is -1 and the column goes into
            // iSubItem.
            nm.iItem = -1;
            nm.iSubItem = section;
            Notify(&nm.hdr, LVN_COLUMNCLICK);
        });
        ApplyStyle(static_cast<DWORD>(cs.style));
        return t;
    }

    LRESULT Proc(UINT message, WPARAM wParam, LPARAM lParam) override;

    // Asks the parent whether the item's state may change; sends nothing while the state does not
    // change.
    bool Changing(int row, UINT oldState, UINT newState)
    {
        // With the guard set the change counts as allowed, which lets internal updates through
        // without a message.
        if (m_inserting || oldState == newState)
            return true;
        NMLISTVIEW nm{};
        nm.iItem = row;
        nm.uOldState = oldState;
        nm.uNewState = newState;
        nm.uChanged = LVIF_STATE;
        nm.lParam = Param(row);
        // The parent answers nonzero to forbid the change, so zero means go ahead.
        return Notify(&nm.hdr, LVN_ITEMCHANGING) == 0;
    }
    // The counterpart of Changing, sent once the change is in place. Callers pass the state as it
    // is afterwards, not the one they requested, and equal states send nothing.
    void ChangedState(int row, UINT oldState, UINT newState)
    {
        if (m_inserting || oldState == newState)
            return;
        NMLISTVIEW nm{};
        nm.iItem = row;
        nm.uOldState = oldState;
        nm.uNewState = newState;
        nm.uChanged = LVIF_STATE;
        nm.lParam = Param(row);
        Notify(&nm.hdr, LVN_ITEMCHANGED);
    }

    // Collects the LVIS_ bits of a row from where they live: the selection model, the current
    // index, the item roles and the check mark. A row that does not exist has state 0.
    UINT State(int row) const
    {
        QTreeWidgetItem* item = m_tree->topLevelItem(row);
        if (!item)
            return 0;
        UINT s = 0;
        const QModelIndex index = m_tree->IndexFor(item);
        if (m_selection->isSelected(index) || m_selection->isRowSelected(row, QModelIndex()))
            s |= LVIS_SELECTED;
        if (m_selection->currentIndex().row() == row && m_selection->currentIndex().isValid())
            s |= LVIS_FOCUSED;
        if (item->data(0, kDropRole).toBool())
            s |= LVIS_DROPHILITED;
        if (item->data(0, kCutRole).toBool())
            s |= LVIS_CUT;
        // The state image index sits in bits 12 to 15: index 1, unchecked, gives 0x1000 and index
        // 2, checked, gives 0x2000. Without check boxes these bits stay 0.
        if (m_exStyle & LVS_EX_CHECKBOXES)
            s |= INDEXTOSTATEIMAGEMASK(item->checkState(0) == Qt::Checked ? 2 : 1);
        return s;
    }

    // A snapshot of all rows, indexed by row. ListSelection compares two of them to find out what
    // an operation changed, so the cost grows with the number of rows.
    std::vector<UINT> States() const
    {
        std::vector<UINT> states;
        for (int i = 0; i < m_tree->topLevelItemCount(); ++i)
            states.push_back(State(i));
        return states;
    }

    // The value the parent attached to the row, or 0 if the row does not exist.
    LPARAM Param(int row) const
    {
        QTreeWidgetItem* item = m_tree->topLevelItem(row);
        return item ? static_cast<LPARAM>(item->data(0, kParamRole).toLongLong()) : 0;
    }

    void BeginDrag()
    {
        // Owner-data lists and empty lists report no drag, and neither does a press outside the
        // rows.
        if (!(Style() & LVS_OWNERDATA) && m_tree->topLevelItemCount()) {
            const QModelIndex index = m_tree->indexAt(m_tree->pressPoint);
            if (!index.isValid())
                return;
            NMLISTVIEW nm{};
            nm.iItem = index.row();
            // indexAt takes viewport coordinates, but the notification reports the point relative
            // to the whole control, header included.
            const QPoint p = m_tree->viewport()->mapTo(m_tree, m_tree->pressPoint);
            nm.ptAction = POINT{p.x(), p.y()};
            nm.lParam = Param(index.row());
            Notify(&nm.hdr, LVN_BEGINDRAG);
        }
    }

    // Gives a subclassed window the chance to paint its own background. The result false tells the
    // caller to fill with the plain colour.
    bool EraseBackground(QPainter& painter)
    {
        if (!host.Subclassed())
            return false;
        // The scratch surface has the size of the whole control because the handler draws in
        // control coordinates.
        ScratchDc dc(Hwnd(), m_tree->size());
        if (!SendMessage(Hwnd(), WM_ERASEBKGND, reinterpret_cast<WPARAM>(dc.hdc()), 0))
            return false;
        // Moves the image back by the viewport's offset. With the viewport at (1, 25), control
        // pixel (1, 25) lands on viewport pixel (0, 0).
        painter.drawImage(-m_tree->viewport()->pos(), dc.Image());
        return true;
    }

    // Both special values fall back to the palette; an actual colour is used as it is.
    QColor Background() const
    {
        return m_bkColor == CLR_NONE || m_bkColor == CLR_DEFAULT ? m_tree->palette().color(QPalette::Base) : ToQColor(m_bkColor);
    }

    // Custom draw of one paint pass.
    LRESULT PrePaint(QPainter& painter)
    {
        ScratchDc dc(Hwnd(), QSize(1, 1));
        NMLVCUSTOMDRAW cd{};
        const RECT rc = ToRect(m_tree->rect());
        // The answer decides whether the rows ask for colours in ItemColors and whether PostPaint
        // sends anything, so this has to run before the rows are drawn. The structure is the
        // larger list view one, since the parent may cast the header it receives to that type.
        m_paintFlags = CustomDraw(cd.nmcd, CDDS_PREPAINT, dc.hdc(), rc, 0, 0, 0);
        (void)painter;
        return m_paintFlags;
    }
    // Sent only if the parent asked for it in its answer to the prepaint stage of the same pass.
    void PostPaint()
    {
        if (m_paintFlags & CDRF_NOTIFYPOSTPAINT) {
            ScratchDc dc(Hwnd(), QSize(1, 1));
            NMLVCUSTOMDRAW cd{};
            CustomDraw(cd.nmcd, CDDS_POSTPAINT, dc.hdc(), ToRect(m_tree->rect()), 0, 0, 0);
        }
    }
    // The parent's answer to the latest prepaint notification. It is written at the start of each
    // paint pass and read by the delegate during it.
    LRESULT m_paintFlags = 0;

    // The colours of one item as the parent wants them; false: skip the default drawing.
    bool ItemColors(int row, const QStyleOptionViewItem& option, QColor& text, QColor& back, UINT& state)
    {
        // An invalid QColor stands for no special colour, and the delegate then leaves the palette
        // alone.
        text = m_textColor == CLR_DEFAULT ? QColor() : ToQColor(m_textColor);
        back = (m_textBkColor == CLR_DEFAULT || m_textBkColor == CLR_NONE) ? QColor() : ToQColor(m_textBkColor);
        state = 0;
        if (option.state & QStyle::State_Selected)
            state |= CDIS_SELECTED;
        if (option.state & QStyle::State_HasFocus)
            state |= CDIS_FOCUS;
        if (option.state & QStyle::State_MouseOver)
            state |= CDIS_HOT;
        if (!(m_paintFlags & CDRF_NOTIFYITEMDRAW))
            return true;
        ScratchDc dc(Hwnd(), QSize(1, 1));
        NMLVCUSTOMDRAW cd{};
        // The current settings go in as defaults, so a parent that changes nothing gets the same
        // colours back.
        cd.clrText = m_textColor;
        cd.clrTextBk = m_textBkColor;
        const QRect r = option.rect.translated(m_tree->viewport()->pos());
        const LRESULT result = CustomDraw(cd.nmcd, CDDS_ITEMPREPAINT, dc.hdc(), ToRect(r), static_cast<DWORD_PTR>(row), state,
                                          Param(row));
        // The parent may change the state bits too. Clearing CDIS_FOCUS, for instance, makes the
        // delegate drop the focus frame.
        state = cd.nmcd.uItemState;
        if (cd.clrText != CLR_DEFAULT)
            text = ToQColor(cd.clrText);
        if (cd.clrTextBk != CLR_DEFAULT && cd.clrTextBk != CLR_NONE)
            back = ToQColor(cd.clrTextBk);
        return !(result & CDRF_SKIPDEFAULT);
    }

    // Indexed by the LVSIL_ value of the message. The handles belong to the caller: replacing one
    // returns the old handle and destroys nothing.
    HIMAGELIST m_images[3] = {};
    // CLR_DEFAULT means not set, so the palette decides when painting and when the value is
    // queried.
    COLORREF m_bkColor = CLR_DEFAULT;
    COLORREF m_textColor = CLR_DEFAULT;
    COLORREF m_textBkColor = CLR_DEFAULT;
    DWORD m_exStyle = 0;
    // Serves as a general guard, not just for inserts. While it is set, Changing and ChangedState
    // stay silent and the ListItem and ListSelection overrides pass through to Qt. Set it around
    // any internal change to rows, selection or check marks, and restore it afterwards; leaving it
    // set would mute the control.
    bool m_inserting = false;
    ListWidget* m_tree = nullptr;
    ListSelection* m_selection = nullptr;
    // Created on the first LVM_GETHEADER, so it stays null for parents that do not ask for it.
    HWND m_header = nullptr;
    // Only stored and returned for the parent; -1 means no mark.
    int m_selectionMark = -1;

private:
    // Runs at creation and again on WM_STYLECHANGED, so it must set both the on and the off case
    // of each style.
    void ApplyStyle(DWORD style)
    {
        m_tree->setSelectionMode((style & LVS_SINGLESEL) ? QAbstractItemView::SingleSelection : QAbstractItemView::ExtendedSelection);
        m_tree->setSelectionBehavior(QAbstractItemView::SelectRows);
        m_tree->header()->setSectionsClickable(!(style & LVS_NOSORTHEADER));
        // The tree's placeholder column must not show a header, hence the test for real columns.
        m_tree->header()->setVisible(!(style & LVS_NOCOLUMNHEADER) && m_columns > 0);
        m_tree->setHorizontalScrollBarPolicy((style & LVS_NOSCROLL) ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
        m_tree->setVerticalScrollBarPolicy((style & LVS_NOSCROLL) ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    }

    void Activate(UINT code, QTreeWidgetItem* item, int column)
    {
        NMITEMACTIVATE nm{};
        nm.iItem = item ? m_tree->indexOfTopLevelItem(item) : -1;
        nm.iSubItem = column;
        // Qt's click signals carry no position, so the point is taken from the cursor and
        // converted to control coordinates.
        const QPoint p = m_tree->mapFromGlobal(QCursor::pos());
        nm.ptAction = POINT{p.x(), p.y()};
        nm.lParam = nm.iItem >= 0 ? Param(nm.iItem) : 0;
        Notify(&nm.hdr, code);
    }

    // Returns part of a row in control coordinates, or an empty rectangle if the row does not
    // exist. The first column is laid out as check box, icon, label. With a 13-pixel indicator and
    // 16-pixel icons the icon part starts 17 pixels in and is 20 wide, and the label starts 37
    // pixels in. Other columns have neither box nor icon.
    QRect RowRect(int row, int code, int sub = 0) const
    {
        QTreeWidgetItem* item = m_tree->topLevelItem(row);
        if (!item)
            return {};
        const QModelIndex index = m_tree->IndexFor(item);
        QRect first = m_tree->visualRect(index.siblingAtColumn(sub));
        const QPoint off = m_tree->viewport()->pos();
        if (code == LVIR_BOUNDS && sub == 0) {
            // The bounds of the whole row are the union of its cells; for another column the code
            // falls through and yields that one cell.
            QRect all = first;
            for (int c = 1; c < m_tree->columnCount(); ++c)
                all |= m_tree->visualRect(index.siblingAtColumn(c));
            return all.translated(off);
        }
        int iconWidth = 0;
        // Without a small image list the width stays 0. LVM_HITTEST checks for that, so an absent
        // icon cannot be hit.
        if (m_images[LVSIL_SMALL] && sub == 0)
            iconWidth = m_tree->iconSize().isValid() ? m_tree->iconSize().width() + 4 : 20;
        int checkWidth = (m_exStyle & LVS_EX_CHECKBOXES) && sub == 0 ? m_tree->style()->pixelMetric(QStyle::PM_IndicatorWidth) + 4 : 0;
        QRect r = first;
        if (code == LVIR_ICON) {
            r.setLeft(first.left() + checkWidth);
            r.setWidth(iconWidth);
        } else if (code == LVIR_LABEL) {
            r.setLeft(first.left() + checkWidth + iconWidth);
        } else if (code == LVIR_SELECTBOUNDS) {
            r.setLeft(first.left() + checkWidth);
        }
        return r.translated(off);
    }

    // Adds a row and returns its final position, which differs from the requested one if the list
    // is sorted. The order matters: the item is filled while detached, then inserted, then given
    // its state, and only then announced, so the parent can query the finished row from its
    // LVN_INSERTITEM handler.
    int Insert(const LVITEM* lv)
    {
        if (!lv)
            return -1;
        const int count = m_tree->topLevelItemCount();
        // Clamping lets a caller pass a very large index to append.
        int at = std::clamp(lv->iItem, 0, count);
        const QString text = (lv->mask & LVIF_TEXT) && lv->pszText && lv->pszText != LPSTR_TEXTCALLBACK ? ToQt(lv->pszText) : QString();
        if (Style() & (LVS_SORTASCENDING | LVS_SORTDESCENDING)) {
            // A sorted list ignores the requested index. The loop stops at the first row that
            // belongs after the new text, so equal texts go behind existing ones: adding "b" to
            // "a", "B", "c" in ascending order gives 2.
            at = 0;
            while (at < count) {
                const int c = QString::compare(m_tree->topLevelItem(at)->text(0), text, Qt::CaseInsensitive);
                if ((Style() & LVS_SORTASCENDING) ? c > 0 : c < 0)
                    break;
                ++at;
            }
        }
        auto* item = new ListItem(this);
        item->setText(0, text);
        item->setData(0, kParamRole, QVariant::fromValue<qlonglong>((lv->mask & LVIF_PARAM) ? lv->lParam : 0));
        // An index of -1 means no icon; ListItem::data draws one from 0 upwards.
        item->setData(0, kImageRole, (lv->mask & LVIF_IMAGE) ? lv->iImage : -1);
        Qt::ItemFlags flags = Qt::ItemIsEnabled | Qt::ItemIsSelectable | Qt::ItemIsDragEnabled;
        if (m_exStyle & LVS_EX_CHECKBOXES)
            flags |= Qt::ItemIsUserCheckable;
        item->setFlags(flags);
        // Inserting a row can make the view touch its selection, and setting the check box goes
        // through ListItem::setData. Neither should reach the parent as a state change.
        m_inserting = true;
        if (m_exStyle & LVS_EX_CHECKBOXES)
            item->setCheckState(0, Qt::Unchecked);
        for (int c = 1; c < m_tree->columnCount(); ++c)
            item->setTextAlignment(c, Qt::Alignment(m_tree->headerItem()->textAlignment(c)));
        m_tree->insertTopLevelItem(at, item);
        m_inserting = false;
        // SetState looks the row up in the tree, so it has to wait until the item is inserted. The
        // last argument keeps the initial state from being asked about or reported.
        if (lv->mask & LVIF_STATE)
            SetState(at, lv->state, lv->stateMask, false);
        NMLISTVIEW nm{};
        nm.iItem = at;
        Notify(&nm.hdr, LVN_INSERTITEM);
        return at;
    }

    // Changes the state bits named by mask and leaves the others. Returns false if the row does
    // not exist or the parent refuses, and true if there was nothing to change. With notify off it
    // neither asks nor reports.
    bool SetState(int row, UINT state, UINT mask, bool notify = true)
    {
        QTreeWidgetItem* item = m_tree->topLevelItem(row);
        if (!item)
            return false;
        const UINT old = State(row);
        // Example: a row both focused (1) and selected (2) has old = 3; with state 0 and mask 2
        // the next state is 1, so it loses the selection and keeps the focus.
        const UINT next = (old & ~mask) | (state & mask);
        if (old == next)
            return true;
        if (notify && !Changing(row, old, next))
            return false;
        // Saved rather than cleared at the end, because the caller may already be running with the
        // guard set.
        const bool saved = m_inserting;
        m_inserting = true;
        const QModelIndex index = m_tree->IndexFor(item);
        if ((mask & LVIS_SELECTED) && ((old ^ next) & LVIS_SELECTED)) {
            // In a single-selection list the new row must replace the old one. Plain Select would
            // add to the selection, as the model itself does not know the view's mode.
            if ((next & LVIS_SELECTED) && m_tree->selectionMode() == QAbstractItemView::SingleSelection)
                m_selection->BaseSelect(QItemSelection(index, index), QItemSelectionModel::ClearAndSelect | QItemSelectionModel::Rows);
            else
                m_selection->BaseSelect(QItemSelection(index, index), ((next & LVIS_SELECTED) ? QItemSelectionModel::Select
                                                                                             : QItemSelectionModel::Deselect) |
                                                                          QItemSelectionModel::Rows);
        }
        // NoUpdate moves the focus without selecting; in Win32 the two bits are independent.
        if ((mask & LVIS_FOCUSED) && ((old ^ next) & LVIS_FOCUSED))
            m_selection->BaseCurrent((next & LVIS_FOCUSED) ? index : QModelIndex(), QItemSelectionModel::NoUpdate);
        if (mask & LVIS_DROPHILITED)
            item->setData(0, kDropRole, (next & LVIS_DROPHILITED) != 0);
        if (mask & LVIS_CUT)
            item->setData(0, kCutRole, (next & LVIS_CUT) != 0);
        // Shifting the state image bits down gives the index, where 2 is checked and other values
        // count as unchecked.
        if ((mask & LVIS_STATEIMAGEMASK) && (m_exStyle & LVS_EX_CHECKBOXES))
            item->setCheckState(0, ((next & LVIS_STATEIMAGEMASK) >> 12) == 2 ? Qt::Checked : Qt::Unchecked);
        m_inserting = saved;
        // The state is read again so that the report shows what took effect. Bits without an
        // effect, such as a state image in a list without check boxes, do not appear in it.
        if (notify)
            ChangedState(row, old, State(row));
        m_tree->viewport()->update();
        return true;
    }

    // Fills in just the fields named by mask. Text is copied within cchTextMax, while the image
    // and the parameter come from the row, whichever column is asked for.
    LRESULT GetItem(LVITEM* lv)
    {
        if (!lv)
            return FALSE;
        QTreeWidgetItem* item = m_tree->topLevelItem(lv->iItem);
        if (!item || lv->iSubItem < 0 || lv->iSubItem >= std::max(1, m_tree->columnCount()))
            return FALSE;
        if ((lv->mask & LVIF_TEXT) && lv->pszText && lv->cchTextMax > 0)
            CopyText(FromQt(item->text(lv->iSubItem)), static_cast<WPARAM>(lv->cchTextMax), reinterpret_cast<LPARAM>(lv->pszText));
        if (lv->mask & LVIF_IMAGE)
            lv->iImage = item->data(0, kImageRole).toInt();
        if (lv->mask & LVIF_PARAM)
            lv->lParam = Param(lv->iItem);
        if (lv->mask & LVIF_STATE)
            lv->state = State(lv->iItem) & lv->stateMask;
        if (lv->mask & LVIF_INDENT)
            lv->iIndent = 0;
        return TRUE;
    }

    // Applies the fields named by mask. A state change goes through SetState with notifications
    // on, so the parent is asked and told.
    LRESULT SetItem(const LVITEM* lv)
    {
        if (!lv)
            return FALSE;
        QTreeWidgetItem* item = m_tree->topLevelItem(lv->iItem);
        if (!item || lv->iSubItem < 0)
            return FALSE;
        if ((lv->mask & LVIF_TEXT) && lv->pszText != LPSTR_TEXTCALLBACK) {
            if (lv->iSubItem >= m_tree->columnCount())
                return FALSE;
            item->setText(lv->iSubItem, ToQt(lv->pszText));
        }
        if (lv->mask & LVIF_IMAGE)
            item->setData(0, kImageRole, lv->iImage);
        if (lv->mask & LVIF_PARAM)
            item->setData(0, kParamRole, QVariant::fromValue<qlonglong>(lv->lParam));
        if (lv->mask & LVIF_STATE)
            SetState(lv->iItem, lv->state, lv->stateMask);
        return TRUE;
    }

    // The tree has no way to insert a column in the middle, so labels, widths and alignments are
    // collected, the new entry is placed among them, and everything is written back. Returns the
    // position used, after clamping it to the existing columns.
    int InsertColumn(int at, const LVCOLUMN* c)
    {
        if (!c)
            return -1;
        // Texts of rows added before the first column already sit in column 0 and become that
        // column's text, so they are not moved.
        const bool first = m_columns == 0;
        at = std::clamp(at, 0, m_columns);
        QStringList labels;
        QList<int> widths;
        QList<int> aligns;
        for (int i = 0; i < m_columns; ++i) {
            labels << m_tree->headerItem()->text(i);
            widths << m_tree->columnWidth(i);
            aligns << m_tree->headerItem()->textAlignment(i);
        }
        labels.insert(at, (c->mask & LVCF_TEXT) ? ToQt(c->pszText) : QString());
        // Without LVCF_WIDTH the column starts at 60 pixels.
        widths.insert(at, (c->mask & LVCF_WIDTH) ? c->cx : 60);
        const int fmt = (c->mask & LVCF_FMT) ? c->fmt & LVCFMT_JUSTIFYMASK : LVCFMT_LEFT;
        const int align = Qt::AlignVCenter | (fmt == LVCFMT_RIGHT ? Qt::AlignRight : fmt == LVCFMT_CENTER ? Qt::AlignHCenter : Qt::AlignLeft);
        aligns.insert(at, align);
        ++m_columns;
        // Item texts move with their columns.
        if (!first)
            for (int r = 0; r < m_tree->topLevelItemCount(); ++r) {
                QTreeWidgetItem* item = m_tree->topLevelItem(r);
                QStringList texts;
                for (int i = 0; i < m_columns - 1; ++i)
                    texts << item->text(i);
                // With columns A and B and a new one at position 1, a row's texts "a", "b" become
                // "a", "", "b".
                texts.insert(at, QString());
                for (int i = 0; i < m_columns; ++i)
                    item->setText(i, texts[i]);
            }
        // Widths can be set only after the columns exist, so the count comes first.
        m_tree->setColumnCount(m_columns);
        m_tree->setHeaderLabels(labels);
        for (int i = 0; i < m_columns; ++i) {
            m_tree->setColumnWidth(i, widths[i]);
            m_tree->headerItem()->setTextAlignment(i, Qt::Alignment(aligns[i]));
            for (int r = 0; r < m_tree->topLevelItemCount(); ++r)
                m_tree->topLevelItem(r)->setTextAlignment(i, Qt::Alignment(aligns[i]));
        }
        m_tree->header()->setVisible(!(Style() & LVS_NOCOLUMNHEADER));
        return at;
    }

    // The number of columns the parent inserted. The tree's own count is at least 1, so the two
    // differ while this is 0.
    int m_columns = 0;
};

// ---- the pieces

QVariant ListItem::data(int column, int role) const
{
    if (role == Qt::DecorationRole && column == 0) {
        // Reads the base class directly for the stored index; the picture is then built on each
        // request, so a replaced image list shows at the next repaint.
        const int image = QTreeWidgetItem::data(0, kImageRole).toInt();
        if (image >= 0 && m_owner->m_images[LVSIL_SMALL]) {
            const QImage img = ImageListImage(m_owner->m_images[LVSIL_SMALL], image);
            if (!img.isNull())
                return QIcon(QPixmap::fromImage(img));
        }
        return QVariant();
    }
    return QTreeWidgetItem::data(column, role);
}

void ListItem::setData(int column, int role, const QVariant& value)
{
    // A check mark changed by the user arrives here. Under the guard, or before the row is in a
    // tree, there is no one to ask or no row number to report, and the value is simply stored.
    if (role == Qt::CheckStateRole && column == 0 && !m_owner->m_inserting && treeWidget()) {
        const int row = treeWidget()->indexOfTopLevelItem(this);
        const UINT old = m_owner->State(row);
        const UINT next = (old & ~LVIS_STATEIMAGEMASK) | INDEXTOSTATEIMAGEMASK(value.toInt() == Qt::Checked ? 2 : 1);
        // Returning before the base call leaves the old mark in place when the parent refuses.
        if (!m_owner->Changing(row, old, next))
            return;
        QTreeWidgetItem::setData(column, role, value);
        m_owner->ChangedState(row, old, m_owner->State(row));
        return;
    }
    QTreeWidgetItem::setData(column, role, value);
}

void ListSelection::select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command)
{
    // An internal change, already asked about or not to be reported.
    if (m_owner->m_inserting) {
        QItemSelectionModel::select(selection, command);
        return;
    }
    // Works out the rows whose state changes, asks for each, then applies and reports.
    const std::vector<UINT> before = m_owner->States();
    // What a command does to each row depends on its flags, so the code lets Qt apply it silently,
    // compares the row states and puts the old selection back. If row 1 is selected and row 3 is
    // clicked, the comparison finds row 1 losing the bit and row 3 gaining it, and the parent is
    // asked about those two.
    const QItemSelection saved = this->selection();
    const bool wasInserting = m_owner->m_inserting;
    m_owner->m_inserting = true;
    QItemSelectionModel::select(selection, command | QItemSelectionModel::Rows);
    const std::vector<UINT> after = m_owner->States();
    // The parent must see the old selection while it is being asked, in case it queries the list
    // from its handler.
    QItemSelectionModel::select(saved, QItemSelectionModel::ClearAndSelect);
    m_owner->m_inserting = wasInserting;
    // A single refusal cancels the whole operation. Since the old selection has been restored,
    // nothing needs undoing.
    for (size_t i = 0; i < before.size() && i < after.size(); ++i)
        if (before[i] != after[i] && !m_owner->Changing(static_cast<int>(i), before[i], after[i]))
            return;
    m_owner->m_inserting = true;
    QItemSelectionModel::select(selection, command | QItemSelectionModel::Rows);
    m_owner->m_inserting = wasInserting;
    // Taken after the real change and compared with the first snapshot, so rows that ended up the
    // same are not reported. Both sizes limit the loop because a parent's handler may have removed
    // rows in the meantime.
    const std::vector<UINT> now = m_owner->States();
    for (size_t i = 0; i < before.size() && i < now.size(); ++i)
        m_owner->ChangedState(static_cast<int>(i), before[i], now[i]);
}

void ListSelection::setCurrentIndex(const QModelIndex& index, QItemSelectionModel::SelectionFlags command)
{
    if (m_owner->m_inserting) {
        QItemSelectionModel::setCurrentIndex(index, command);
        return;
    }
    const QModelIndex old = currentIndex();
    // Moving to another cell of the same row does not change the row's focus, so no one is asked.
    if (old.row() != index.row()) {
        const int oldRow = old.isValid() ? old.row() : -1;
        // The old row is asked about losing the focus, then the new row about gaining it; either
        // may refuse, and then the focus and the selection both stay.
        if (oldRow >= 0 && !m_owner->Changing(oldRow, m_owner->State(oldRow), m_owner->State(oldRow) & ~LVIS_FOCUSED))
            return;
        if (index.isValid() && !m_owner->Changing(index.row(), m_owner->State(index.row()), m_owner->State(index.row()) | LVIS_FOCUSED))
            return;
    }
    const std::vector<UINT> before = m_owner->States();
    m_owner->m_inserting = true;
    // The focus moves without selecting, even if the command asks for both. The selection then
    // goes through select, which does its own asking and reporting.
    QItemSelectionModel::setCurrentIndex(index, QItemSelectionModel::NoUpdate);
    // Plain false is enough here: the early return above means the flag was clear on entry.
    m_owner->m_inserting = false;
    if (command != QItemSelectionModel::NoUpdate)
        select(QItemSelection(index, index), command);
    const std::vector<UINT> now = m_owner->States();
    // The selection part has already been reported by select, so its bit is masked out and only
    // the focus is announced. Moving from row 0 to row 2 reports row 0 going from focused to
    // unfocused and row 2 the other way.
    for (size_t i = 0; i < before.size() && i < now.size(); ++i)
        if ((before[i] ^ now[i]) & LVIS_FOCUSED)
            m_owner->ChangedState(static_cast<int>(i), before[i] & ~LVIS_SELECTED, now[i] & ~LVIS_SELECTED);
}

void ListWidget::startDrag(Qt::DropActions)
{
    // The drag itself is the owner's business (LVN_BEGINDRAG).
    dragStarted = true;
    // The base implementation is not called, since it would run Qt's own drag loop.
    m_owner->BeginDrag();
}

bool ListWidget::viewportEvent(QEvent* e)
{
    // One paint pass runs in a fixed order: background, prepaint notification, rows, postpaint
    // notification. The delegate depends on the flags from the prepaint stage.
    if (e->type() == QEvent::Paint && host && host->live) {
        QPainter painter(viewport());
        if (!m_owner->EraseBackground(painter))
            painter.fillRect(viewport()->rect(), m_owner->Background());
        m_owner->PrePaint(painter);
        // Qt allows one active painter per widget, so this one must end before the tree opens its
        // own.
        painter.end();
        const bool r = QTreeWidget::viewportEvent(e);
        m_owner->PostPaint();
        return r;
    }
    return QTreeWidget::viewportEvent(e);
}

void ListDelegate::paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const
{
    // Works on a copy, since the option passed in is const and the state bits and palette need
    // changing.
    QStyleOptionViewItem o = option;
    QColor text, back;
    UINT state = 0;
    if (index.column() == 0 || !(m_owner->m_paintFlags & CDRF_NOTIFYITEMDRAW)) {
        // The parent asked for the default drawing to be skipped.
        if (!m_owner->ItemColors(index.row(), option, text, back, state))
            return;
    } else {
        m_owner->ItemColors(index.row(), option, text, back, state);
    }
    // The parent may have removed the focus bit in its custom draw answer; if so, the frame goes
    // too.
    if (!(state & CDIS_FOCUS))
        o.state &= ~QStyle::State_HasFocus;
    const bool dropHilited = index.siblingAtColumn(0).data(kDropRole).toBool();
    // Qt has no look for a drop target, so the row borrows the look of a selected one.
    if (dropHilited)
        o.state |= QStyle::State_Selected;
    // Filled before the base class paints, so that icon and text come out on top.
    if (back.isValid() && !(o.state & QStyle::State_Selected))
        painter->fillRect(o.rect, back);
    if (text.isValid() && !(o.state & QStyle::State_Selected)) {
        o.palette.setColor(QPalette::Text, text);
        o.palette.setColor(QPalette::WindowText, text);
    }
    // Without LVS_SHOWSELALWAYS the selection is hidden while the list lacks the focus. A drop
    // target stays visible, because during a drag the focus is often elsewhere.
    if (!(m_owner->Style() & LVS_SHOWSELALWAYS) && !m_owner->m_tree->hasFocus() && !dropHilited)
        o.state &= ~QStyle::State_Selected;
    else if (o.state & QStyle::State_Selected)
        o.palette.setCurrentColorGroup(QPalette::Active);
    QStyledItemDelegate::paint(painter, o, index);
}

LRESULT ListViewControl::Proc(UINT message, WPARAM wParam, LPARAM lParam)
{
    ListWidget* t = m_tree;
    // Taken once, before the message is handled. Cases that add or remove rows must not use it as
    // the count afterwards.
    const int count = t->topLevelItemCount();
    switch (message) {
    case LVM_GETITEMCOUNT:
        return count;
    // The A and W messages share one path, here and below, so both must carry the same structure.
    case LVM_INSERTITEMA:
    case LVM_INSERTITEMW:
        return Insert(reinterpret_cast<const LVITEM*>(lParam));
    case LVM_DELETEITEM: {
        const int row = static_cast<int>(wParam);
        if (row < 0 || row >= count)
            return FALSE;
        NMLISTVIEW nm{};
        nm.iItem = row;
        nm.lParam = Param(row);
        // Sent before the removal, so the parent can still read the row and release whatever its
        // lParam refers to.
        Notify(&nm.hdr, LVN_DELETEITEM);
        // Removing the current row makes the view choose another one. The guard keeps that from
        // being reported as a state change.
        m_inserting = true;
        delete t->takeTopLevelItem(row);
        m_inserting = false;
        if (m_selectionMark == row)
            m_selectionMark = -1;
        return TRUE;
    }
    case LVM_DELETEALLITEMS: {
        NMLISTVIEW nm{};
        nm.iItem = -1;
        // A nonzero answer means the parent does not want a message for each row.
        const bool quiet = Notify(&nm.hdr, LVN_DELETEALLITEMS) != 0;
        if (!quiet)
            for (int r = 0; r < count; ++r) {
                NMLISTVIEW d{};
                d.iItem = r;
                d.lParam = Param(r);
                Notify(&d.hdr, LVN_DELETEITEM);
            }
        m_inserting = true;
        // Clears the rows but leaves the header and the columns.
        t->clear();
        m_inserting = false;
        m_selectionMark = -1;
        return TRUE;
    }
    case LVM_GETITEMA:
    case LVM_GETITEMW:
        return GetItem(reinterpret_cast<LVITEM*>(lParam));
    case LVM_SETITEMA:
    case LVM_SETITEMW:
        return SetItem(reinterpret_cast<const LVITEM*>(lParam));
    case LVM_GETITEMTEXTA:
    case LVM_GETITEMTEXTW: {
        auto* lv = reinterpret_cast<LVITEM*>(lParam);
        QTreeWidgetItem* item = t->topLevelItem(static_cast<int>(wParam));
        if (!lv || !lv->pszText || lv->cchTextMax <= 0)
            return 0;
        if (!item || lv->iSubItem < 0 || lv->iSubItem >= std::max(1, t->columnCount())) {
            // An unknown row or column yields an empty string, so the caller's buffer is
            // terminated in this case as well.
            lv->pszText[0] = 0;
            return 0;
        }
        return CopyText(FromQt(item->text(lv->iSubItem)), static_cast<WPARAM>(lv->cchTextMax), reinterpret_cast<LPARAM>(lv->pszText));
    }
    case LVM_SETITEMTEXTA:
    case LVM_SETITEMTEXTW: {
        auto* lv = reinterpret_cast<const LVITEM*>(lParam);
        QTreeWidgetItem* item = t->topLevelItem(static_cast<int>(wParam));
        if (!lv || !item || lv->iSubItem < 0 || lv->iSubItem >= std::max(1, t->columnCount()))
            return FALSE;
        item->setText(lv->iSubItem, lv->pszText == LPSTR_TEXTCALLBACK ? QString() : ToQt(lv->pszText));
        return TRUE;
    }
    case LVM_GETNEXTITEM: {
        const int start = static_cast<int>(static_cast<LONG>(wParam));
        const UINT flags = LOWORD(lParam);
        // All requested bits must be present. Without any, the neighbouring row matches at once.
        const UINT want = flags & (LVNI_SELECTED | LVNI_FOCUSED | LVNI_CUT | LVNI_DROPHILITED);
        const bool up = flags & LVNI_ABOVE;
        // The start row itself is left out, so feeding each result back in walks through the
        // matches. With rows 2 and 5 selected, -1 gives 2, 2 gives 5 and 5 gives -1.
        for (int r = up ? start - 1 : start + 1; r >= 0 && r < count; r += up ? -1 : 1) {
            const UINT s = State(r);
            if ((s & want) == want)
                return r;
        }
        return -1;
    }
    case LVM_SETITEMSTATE: {
        auto* lv = reinterpret_cast<const LVITEM*>(lParam);
        if (!lv)
            return FALSE;
        const int row = static_cast<int>(static_cast<LONG>(wParam));
        // Row -1 applies the change to all rows, and each one is asked about and reported
        // separately.
        if (row == -1) {
            for (int r = 0; r < count; ++r)
                SetState(r, lv->state, lv->stateMask);
            return TRUE;
        }
        return SetState(row, lv->state, lv->stateMask) ? TRUE : FALSE;
    }
    case LVM_GETITEMSTATE:
        return State(static_cast<int>(wParam)) & static_cast<UINT>(lParam);
    case LVM_GETSELECTEDCOUNT: {
        int n = 0;
        for (int r = 0; r < count; ++r)
            if (State(r) & LVIS_SELECTED)
                ++n;
        return n;
    }
    case LVM_GETSELECTIONMARK:
        return m_selectionMark;
    case LVM_SETSELECTIONMARK: {
        const int old = m_selectionMark;
        m_selectionMark = static_cast<int>(lParam);
        return old;
    }
    case LVM_INSERTCOLUMNA:
    case LVM_INSERTCOLUMNW:
        return InsertColumn(static_cast<int>(wParam), reinterpret_cast<const LVCOLUMN*>(lParam));
    // Rebuilds the header without the column, as InsertColumn does in the other direction.
    case LVM_DELETECOLUMN: {
        const int c = static_cast<int>(wParam);
        if (c < 0 || c >= m_columns)
            return FALSE;
        QStringList labels;
        QList<int> widths;
        for (int i = 0; i < m_columns; ++i)
            if (i != c) {
                labels << t->headerItem()->text(i);
                widths << t->columnWidth(i);
            }
        for (int r = 0; r < count; ++r) {
            QTreeWidgetItem* item = t->topLevelItem(r);
            // Moves the texts after the column one place to the left. Deleting column 1 of "a",
            // "b", "c" leaves "a", "c", "c", and the last copy then lies outside the reduced
            // column count.
            for (int i = c; i + 1 < m_columns; ++i)
                item->setText(i, item->text(i + 1));
        }
        --m_columns;
        // The tree keeps its one placeholder column when the last real one goes, with an empty
        // label.
        t->setColumnCount(std::max(1, m_columns));
        t->setHeaderLabels(labels.isEmpty() ? QStringList{QString()} : labels);
        for (int i = 0; i < widths.size(); ++i)
            t->setColumnWidth(i, widths[i]);
        return TRUE;
    }
    case LVM_GETCOLUMNA:
    case LVM_GETCOLUMNW: {
        auto* c = reinterpret_cast<LVCOLUMN*>(lParam);
        const int i = static_cast<int>(wParam);
        if (!c || i < 0 || i >= m_columns)
            return FALSE;
        if (c->mask & LVCF_WIDTH)
            c->cx = t->columnWidth(i);
        if ((c->mask & LVCF_TEXT) && c->pszText && c->cchTextMax > 0)
            CopyText(FromQt(t->headerItem()->text(i)), static_cast<WPARAM>(c->cchTextMax), reinterpret_cast<LPARAM>(c->pszText));
        if (c->mask & LVCF_FMT) {
            const int a = t->headerItem()->textAlignment(i);
            c->fmt = (a & Qt::AlignRight) ? LVCFMT_RIGHT : (a & Qt::AlignHCenter) ? LVCFMT_CENTER : LVCFMT_LEFT;
        }
        if (c->mask & LVCF_SUBITEM)
            c->iSubItem = i;
        if (c->mask & LVCF_ORDER)
            c->iOrder = t->header()->visualIndex(i);
        return TRUE;
    }
    case LVM_SETCOLUMNA:
    case LVM_SETCOLUMNW: {
        auto* c = reinterpret_cast<const LVCOLUMN*>(lParam);
        const int i = static_cast<int>(wParam);
        if (!c || i < 0 || i >= m_columns)
            return FALSE;
        // Goes through the message so that the automatic width values work here too. The width is
        // packed into 16 bits: -1 becomes 0xFFFF and is read back as -1.
        if (c->mask & LVCF_WIDTH)
            Proc(LVM_SETCOLUMNWIDTH, wParam, MAKELPARAM(c->cx, 0));
        if (c->mask & LVCF_TEXT)
            t->headerItem()->setText(i, ToQt(c->pszText));
        return TRUE;
    }
    case LVM_GETCOLUMNWIDTH:
        return static_cast<int>(wParam) < std::max(1, m_columns) ? t->columnWidth(static_cast<int>(wParam)) : 0;
    case LVM_SETCOLUMNWIDTH: {
        const int i = static_cast<int>(wParam);
        if (i < 0 || i >= std::max(1, m_columns))
            return FALSE;
        // The cast to short restores the sign; without it the negative LVSCW_ values would look
        // like large widths.
        const int cx = static_cast<short>(LOWORD(lParam));
        if (cx == LVSCW_AUTOSIZE || cx == LVSCW_AUTOSIZE_USEHEADER) {
            t->resizeColumnToContents(i);
            if (cx == LVSCW_AUTOSIZE_USEHEADER) {
                const int header = t->header()->sectionSizeHint(i);
                int width = std::max(t->columnWidth(i), header);
                // The last column also takes the space that is left. In a viewport of 300 pixels,
                // with 180 used by the others and 60 needed, it becomes 120 wide.
                if (i == m_columns - 1) {
                    int used = 0;
                    for (int k = 0; k < i; ++k)
                        used += t->columnWidth(k);
                    width = std::max(width, t->viewport()->width() - used);
                }
                t->setColumnWidth(i, width);
            }
        } else {
            t->setColumnWidth(i, cx);
        }
        return TRUE;
    }
    case LVM_GETHEADER:
        // Created on demand as a child of this window, and again if the earlier one has been
        // destroyed. HeaderControl recognises the tree as its parent and adopts the tree's header
        // instead of making a new one.
        if (!m_header || !IsWindow(m_header))
            m_header = CreateWindowEx(0, WC_HEADER, "", WS_CHILD | WS_VISIBLE | HDS_BUTTONS | HDS_HORZ, 0, 0, 0, 0, Hwnd(),
                                      nullptr, nullptr, nullptr);
        return reinterpret_cast<LRESULT>(m_header);
    case LVM_SETEXTENDEDLISTVIEWSTYLE: {
        const DWORD old = m_exStyle;
        // A mask of 0 means that all bits are replaced. Otherwise, bits outside the mask survive:
        // 0x04 with mask and value 0x20 gives 0x24.
        const DWORD mask = wParam ? static_cast<DWORD>(wParam) : 0xFFFFFFFFu;
        m_exStyle = (m_exStyle & ~mask) | (static_cast<DWORD>(lParam) & mask);
        if ((old ^ m_exStyle) & LVS_EX_CHECKBOXES) {
            // Setting the check marks runs through ListItem::setData, which would otherwise ask
            // the parent about each row.
            m_inserting = true;
            for (int r = 0; r < count; ++r) {
                QTreeWidgetItem* item = t->topLevelItem(r);
                Qt::ItemFlags f = item->flags();
                if (m_exStyle & LVS_EX_CHECKBOXES) {
                    item->setFlags(f | Qt::ItemIsUserCheckable);
                    item->setCheckState(0, Qt::Unchecked);
                } else {
                    item->setFlags(f & ~Qt::ItemIsUserCheckable);
                    // Removing the stored value makes the box disappear; clearing the flag alone
                    // would leave it drawn but not clickable.
                    item->setData(0, Qt::CheckStateRole, QVariant());
                }
            }
            m_inserting = false;
        }
        t->setMouseTracking(m_exStyle & LVS_EX_TRACKSELECT);
        return old;
    }
    case LVM_GETEXTENDEDLISTVIEWSTYLE:
        return m_exStyle;
    case LVM_GETITEMRECT: {
        auto* rc = reinterpret_cast<RECT*>(lParam);
        if (!rc || static_cast<int>(wParam) < 0 || static_cast<int>(wParam) >= count)
            return FALSE;
        *rc = ToRect(RowRect(static_cast<int>(wParam), rc->left));
        return TRUE;
    }
    case LVM_GETSUBITEMRECT: {
        auto* rc = reinterpret_cast<RECT*>(lParam);
        // On input rc->top carries the column and rc->left the LVIR_ code.
        if (!rc || static_cast<int>(wParam) < 0 || static_cast<int>(wParam) >= count || rc->top < 0 || rc->top >= std::max(1, m_columns))
            return FALSE;
        *rc = ToRect(RowRect(static_cast<int>(wParam), rc->left, rc->top));
        return TRUE;
    }
    case LVM_HITTEST:
    case LVM_SUBITEMHITTEST: {
        auto* hi = reinterpret_cast<LVHITTESTINFO*>(lParam);
        if (!hi)
            return -1;
        // The caller's point is in control coordinates. After the shift, a point on a visible
        // header has a negative y and counts as above the list.
        const QPoint p = QPoint(hi->pt.x, hi->pt.y) - t->viewport()->pos();
        hi->iItem = -1;
        hi->iSubItem = 0;
        hi->flags = 0;
        if (p.y() < 0)
            hi->flags |= LVHT_ABOVE;
        else if (p.y() >= t->viewport()->height())
            hi->flags |= LVHT_BELOW;
        if (p.x() < 0)
            hi->flags |= LVHT_TOLEFT;
        else if (p.x() >= t->viewport()->width())
            hi->flags |= LVHT_TORIGHT;
        // Outside the viewport the direction flags are the whole answer. They can combine, for
        // example above and to the left.
        if (hi->flags)
            return -1;
        const QModelIndex index = t->indexAt(p);
        if (!index.isValid()) {
            hi->flags = LVHT_NOWHERE;
            return -1;
        }
        hi->iItem = index.row();
        hi->iSubItem = index.column();
        // RowRect returns control coordinates, so the comparison uses the caller's original point
        // and not the shifted one.
        const QRect icon = RowRect(index.row(), LVIR_ICON);
        const QRect label = RowRect(index.row(), LVIR_LABEL);
        const QPoint cp(hi->pt.x, hi->pt.y);
        // In the first column, whatever is neither icon nor label is the check box area in front
        // of them. In other columns everything counts as label.
        hi->flags = icon.contains(cp) && icon.width() > 0 ? LVHT_ONITEMICON : label.contains(cp) || index.column() > 0 ? LVHT_ONITEMLABEL : LVHT_ONITEMSTATEICON;
        return index.row();
    }
    case LVM_ENSUREVISIBLE:
        if (QTreeWidgetItem* item = t->topLevelItem(static_cast<int>(wParam)))
            t->scrollToItem(item);
        return TRUE;
    case LVM_SCROLL:
        t->horizontalScrollBar()->setValue(t->horizontalScrollBar()->value() + static_cast<int>(static_cast<LONG>(wParam)));
        t->verticalScrollBar()->setValue(t->verticalScrollBar()->value() + static_cast<int>(lParam));
        return TRUE;
    case LVM_GETTOPINDEX: {
        // Looks one pixel inside the corner of the viewport. An empty list gives 0.
        const QModelIndex top = t->indexAt(QPoint(1, 1));
        return top.isValid() ? top.row() : 0;
    }
    case LVM_GETCOUNTPERPAGE: {
        // An empty list has no row to measure, so the height is estimated from the font.
        const int row = t->topLevelItemCount() ? t->visualItemRect(t->topLevelItem(0)).height() : t->fontMetrics().height() + 4;
        // The division drops a partly visible row: 105 pixels with rows of 20 give 5.
        return row > 0 ? t->viewport()->height() / row : 0;
    }
    case LVM_GETORIGIN:
        if (lParam)
            *reinterpret_cast<POINT*>(lParam) = POINT{t->horizontalScrollBar()->value(), t->verticalScrollBar()->value()};
        return TRUE;
    case LVM_GETVIEWRECT:
        if (lParam)
            *reinterpret_cast<RECT*>(lParam) = ToRect(t->viewport()->rect());
        return TRUE;
    case LVM_REDRAWITEMS:
    case LVM_UPDATE:
    case LVM_ARRANGE:
        t->viewport()->update();
        return TRUE;
    case LVM_SETIMAGELIST: {
        const int which = static_cast<int>(wParam);
        if (which < 0 || which > 2)
            return 0;
        HIMAGELIST old = m_images[which];
        m_images[which] = reinterpret_cast<HIMAGELIST>(lParam);
        int cx = 0, cy = 0;
        // Only the small images appear in the rows, so the other lists do not affect the icon
        // size.
        if (which == LVSIL_SMALL && ImageList_GetIconSize(m_images[which], &cx, &cy))
            t->setIconSize(QSize(cx, cy));
        t->viewport()->update();
        return reinterpret_cast<LRESULT>(old);
    }
    case LVM_GETIMAGELIST:
        return static_cast<int>(wParam) >= 0 && wParam <= 2 ? reinterpret_cast<LRESULT>(m_images[wParam]) : 0;
    case LVM_SETBKCOLOR:
        m_bkColor = static_cast<COLORREF>(lParam);
        t->viewport()->update();
        return TRUE;
    case LVM_GETBKCOLOR:
        return m_bkColor == CLR_DEFAULT ? ToColorRef(t->palette().color(QPalette::Base)) : m_bkColor;
    case LVM_SETTEXTCOLOR:
        m_textColor = static_cast<COLORREF>(lParam);
        t->viewport()->update();
        return TRUE;
    case LVM_GETTEXTCOLOR:
        return m_textColor == CLR_DEFAULT ? ToColorRef(t->palette().color(QPalette::Text)) : m_textColor;
    case LVM_SETTEXTBKCOLOR:
        m_textBkColor = static_cast<COLORREF>(lParam);
        t->viewport()->update();
        return TRUE;
    case LVM_GETTEXTBKCOLOR:
        return m_textBkColor;
    case LVM_GETSTRINGWIDTHA:
    case LVM_GETSTRINGWIDTHW:
        return t->fontMetrics().horizontalAdvance(ToQt(reinterpret_cast<const char*>(lParam)));
    case LVM_SETITEMCOUNT:
        return TRUE;
    case LVM_SORTITEMS:
    case LVM_SORTITEMSEX: {
        auto compare = reinterpret_cast<PFNLVCOMPARE>(lParam);
        if (!compare)
            return FALSE;
        std::vector<QTreeWidgetItem*> items;
        std::vector<std::pair<LPARAM, int>> keys;
        for (int r = 0; r < count; ++r)
            keys.emplace_back(message == LVM_SORTITEMS ? Param(r) : r, r);
        // The parent's function receives the lParam values, or the row numbers for
        // LVM_SORTITEMSEX, with wParam as its third argument. All comparisons finish before the
        // first row moves, so a callback given row numbers can still look the rows up. Rows that
        // compare equal keep their order.
        std::stable_sort(keys.begin(), keys.end(), [&](const auto& a, const auto& b) {
            return compare(a.first, b.first, static_cast<LPARAM>(wParam)) < 0;
        });
        // Taking the rows out and adding them again would otherwise show up as a series of state
        // changes.
        m_inserting = true;
        std::vector<QTreeWidgetItem*> taken;
        // Taken from the end, so that the remaining row numbers stay valid, and added at the
        // front, so that taken[r] is the former row r.
        for (int r = count - 1; r >= 0; --r)
            taken.insert(taken.begin(), t->takeTopLevelItem(r));
        // Example: parameters 30, 10, 20 sort to the old rows 1, 2, 0, and the items are added
        // back in that order.
        for (const auto& k : keys)
            t->addTopLevelItem(taken[static_cast<size_t>(k.second)]);
        m_inserting = false;
        return TRUE;
    }
    case LVM_FINDITEMA:
    case LVM_FINDITEMW: {
        auto* f = reinterpret_cast<const LVFINDINFO*>(lParam);
        if (!f)
            return -1;
        const int start = static_cast<int>(static_cast<LONG>(wParam));
        // Starts after the given row, with -1 for the top. With 5 rows and start 3, wrapping tries
        // 4, 0, 1, 2, 3; without LVFI_WRAP only row 4 is tried. An empty list never enters the
        // loop.
        for (int step = 1; step <= count; ++step) {
            int r = start + step;
            if (r >= count) {
                if (!(f->flags & LVFI_WRAP))
                    break;
                r %= count;
            }
            if ((f->flags & LVFI_PARAM) && Param(r) == f->lParam)
                return r;
            // LVFI_PARTIAL on its own also counts as a text search. Only the first column is
            // compared, ignoring case.
            if (f->flags & (LVFI_STRING | LVFI_PARTIAL)) {
                const QString text = t->topLevelItem(r)->text(0);
                const QString want = ToQt(f->psz);
                if ((f->flags & LVFI_PARTIAL) ? text.startsWith(want, Qt::CaseInsensitive)
                                              : text.compare(want, Qt::CaseInsensitive) == 0)
                    return r;
            }
        }
        return -1;
    }
    case LVM_CREATEDRAGIMAGE: {
        const int row = static_cast<int>(wParam);
        if (row < 0 || row >= count)
            return 0;
        const QRect label = RowRect(row, LVIR_SELECTBOUNDS);
        // grab takes widget coordinates, which is what RowRect returns. The image shows the row's
        // first column without the check box, and its corner is reported so that the caller can
        // work out the hot spot.
        const QImage image = t->grab(label).toImage();
        if (lParam)
            *reinterpret_cast<POINT*>(lParam) = POINT{label.left(), label.top()};
        return reinterpret_cast<LRESULT>(ImageListFromImage(image));
    }
    case LVM_GETEDITCONTROL:
        return 0;
    case WM_STYLECHANGED:
        // Changes of the extended window style arrive with the same message and are ignored here.
        if (wParam == static_cast<WPARAM>(GWL_STYLE))
            ApplyStyle(reinterpret_cast<STYLESTRUCT*>(lParam)->styleNew);
        return 0;
    case WM_SETFONT:
        t->setFont(FontOf(reinterpret_cast<HFONT>(wParam)));
        return Control::Proc(message, wParam, lParam);
    case WM_GETDLGCODE:
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_KEYDOWN: {
        NMLVKEYDOWN nm{};
        nm.wVKey = static_cast<WORD>(wParam);
        // The parent hears of the key before the control acts on it.
        Notify(&nm.hdr, LVN_KEYDOWN);
        return Control::Proc(message, wParam, lParam);
    }
    case WM_RBUTTONDOWN: {
        Control::Proc(message, wParam, lParam);
        NMITEMACTIVATE nm{};
        // The message carries control coordinates and indexAt wants viewport ones. A click beside
        // the rows is still reported, with item -1.
        const QModelIndex index = t->indexAt(QPoint(GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)) - t->viewport()->pos());
        nm.iItem = index.isValid() ? index.row() : -1;
        nm.ptAction = POINT{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
        Notify(&nm.hdr, NM_RCLICK);
        return 0;
    }
    case WM_SETFOCUS: {
        NMHDR nm{};
        Notify(&nm, NM_SETFOCUS);
        return 0;
    }
    case WM_KILLFOCUS: {
        NMHDR nm{};
        Notify(&nm, NM_KILLFOCUS);
        return 0;
    }
    case WM_ERASEBKGND: {
        RECT rc;
        GetClientRect(Hwnd(), &rc);
        // The default background, for a subclass procedure that passes the message on. Returning 1
        // tells EraseBackground that its scratch image is usable.
        HBRUSH brush = CreateSolidBrush(ToColorRef(Background()));
        FillRect(reinterpret_cast<HDC>(wParam), &rc, brush);
        DeleteObject(brush);
        return 1;
    }
    case WM_NOTIFY:
        // The header's notifications reach the list view's parent as the list view's own.
        if (lParam && reinterpret_cast<NMHDR*>(lParam)->hwndFrom == m_header)
            return SendMessage(Parent(), WM_NOTIFY, Id(), lParam);
        return 0;
    default:
        return Control::Proc(message, wParam, lParam);
    }
}

// ---------------------------------------------------------------------------------------------
// Header

class HeaderControl final : public Control {
public:
    using Control::Control;

    QWidget* CreateWidget(QWidget* parent, const CREATESTRUCT& cs) override
    {
        // The kind of parent decides which form is used, once and for good.
        if (auto* tree = qobject_cast<QTreeWidget*>(parent)) {
            // The header of a list view is the list's own.
            m_header = tree->header();
            m_tree = tree;
            // The header belongs to the tree, so the host is told that this widget is not its own.
            host.borrowedWidget = true;
        } else {
            m_model = new QStandardItemModel(0, 0);
            m_header = new HostedWidget<QHeaderView>(&host, Qt::Horizontal, parent);
            m_header->setModel(m_model);
            // The view does not own its model; as a child object the model is destroyed together
            // with the header.
            m_model->setParent(m_header);
            m_header->setSectionsClickable(cs.style & HDS_BUTTONS);
        }
        // On a borrowed header the list view listens to the same signal, so one click yields both
        // LVN_COLUMNCLICK from the list and this message from the header.
        QObject::connect(m_header, &QHeaderView::sectionClicked, m_header, [this](int section) {
            NMHEADER nm{};
            nm.iItem = section;
            Notify(&nm.hdr, HDN_ITEMCLICKW);
        });
        // Qt emits this for any change of width, so a width set through a message is reported just
        // like one dragged by the user.
        QObject::connect(m_header, &QHeaderView::sectionResized, m_header, [this](int section, int, int) {
            NMHEADER nm{};
            nm.iItem = section;
            Notify(&nm.hdr, HDN_ITEMCHANGEDW);
        });
        return m_header;
    }

    LRESULT Proc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        const int count = m_tree ? m_tree->columnCount() : m_model->columnCount();
        switch (message) {
        case HDM_GETITEMCOUNT:
            // The tree's placeholder column is not a real one. A single column with no text and a
            // hidden header therefore counts as none.
            if (m_tree && m_tree->headerItem()->text(0).isEmpty() && count == 1 && !m_tree->header()->isVisible())
                return 0;
            return count;
        case HDM_GETITEMA:
        case HDM_GETITEMW: {
            auto* h = reinterpret_cast<HDITEM*>(lParam);
            const int i = static_cast<int>(wParam);
            if (!h || i < 0 || i >= count)
                return FALSE;
            if (h->mask & HDI_WIDTH)
                h->cxy = m_header->sectionSize(i);
            if ((h->mask & HDI_TEXT) && h->pszText && h->cchTextMax > 0)
                CopyText(FromQt(Label(i)), static_cast<WPARAM>(h->cchTextMax), reinterpret_cast<LPARAM>(h->pszText));
            if (h->mask & HDI_FORMAT)
                h->fmt = HDF_STRING;
            if (h->mask & HDI_ORDER)
                h->iOrder = m_header->visualIndex(i);
            if (h->mask & HDI_LPARAM)
                h->lParam = 0;
            return TRUE;
        }
        case HDM_SETITEMA:
        case HDM_SETITEMW: {
            auto* h = reinterpret_cast<const HDITEM*>(lParam);
            const int i = static_cast<int>(wParam);
            if (!h || i < 0 || i >= count)
                return FALSE;
            if (h->mask & HDI_WIDTH)
                m_header->resizeSection(i, h->cxy);
            if (h->mask & HDI_TEXT) {
                // Labels live in the tree's header item or in the model, depending on the form;
                // Label reads them back from the same place.
                if (m_tree)
                    m_tree->headerItem()->setText(i, ToQt(h->pszText));
                else
                    m_model->setHeaderData(i, Qt::Horizontal, ToQt(h->pszText));
            }
            if (h->mask & HDI_FORMAT) {
                if (h->fmt & HDF_SORTUP)
                    m_header->setSortIndicator(i, Qt::AscendingOrder);
                else if (h->fmt & HDF_SORTDOWN)
                    m_header->setSortIndicator(i, Qt::DescendingOrder);
                // Comes last so that a format with neither arrow hides the indicator. The header
                // shows one arrow at a time, so setting it on a section moves it from the previous
                // one.
                m_header->setSortIndicatorShown(h->fmt & (HDF_SORTUP | HDF_SORTDOWN));
            }
            return TRUE;
        }
        case HDM_INSERTITEMA:
        case HDM_INSERTITEMW: {
            auto* h = reinterpret_cast<const HDITEM*>(lParam);
            // Columns of a list view must be inserted through the list, which also moves the item
            // texts and keeps its own count.
            if (!h || m_tree)
                return -1;
            // An index past the end appends.
            const int at = std::clamp(static_cast<int>(wParam), 0, count);
            m_model->insertColumn(at);
            if (h->mask & HDI_TEXT)
                m_model->setHeaderData(at, Qt::Horizontal, ToQt(h->pszText));
            if (h->mask & HDI_WIDTH)
                m_header->resizeSection(at, h->cxy);
            return at;
        }
        case HDM_DELETEITEM:
            if (m_tree || static_cast<int>(wParam) >= count)
                return FALSE;
            m_model->removeColumn(static_cast<int>(wParam));
            return TRUE;
        case HDM_GETITEMRECT: {
            auto* rc = reinterpret_cast<RECT*>(lParam);
            const int i = static_cast<int>(wParam);
            if (!rc || i < 0 || i >= count)
                return FALSE;
            // The position accounts for scrolling, so a section scrolled out to the left has a
            // negative x.
            const int x = m_header->sectionViewportPosition(i);
            *rc = RECT{x, 0, x + m_header->sectionSize(i), m_header->height()};
            return TRUE;
        }
        case HDM_LAYOUT: {
            struct Layout {
                RECT* prc;
                WINDOWPOS* pwpos;
            };
            auto* l = reinterpret_cast<Layout*>(lParam);
            if (!l || !l->prc || !l->pwpos)
                return FALSE;
            const int h = m_header->sizeHint().height();
            *l->pwpos = WINDOWPOS{Hwnd(), nullptr, l->prc->left, l->prc->top, l->prc->right - l->prc->left, h, 0};
            l->prc->top += h;
            return TRUE;
        }
        case HDM_ORDERTOINDEX:
            // Turns a position on screen into a column index; HDI_ORDER in HDM_GETITEM goes the
            // other way.
            return m_header->logicalIndex(static_cast<int>(wParam));
        default:
            return Control::Proc(message, wParam, lParam);
        }
    }

private:
    QString Label(int i) const
    {
        return m_tree ? m_tree->headerItem()->text(i) : m_model->headerData(i, Qt::Horizontal).toString();
    }

    QHeaderView* m_header = nullptr;
    QTreeWidget* m_tree = nullptr;
    QStandardItemModel* m_model = nullptr;
};

} // namespace

// Ties the two window classes to their implementations. The list view needs the header class as
// well, since LVM_GETHEADER creates a window of it.
void RegisterListControls()
{
    RegisterControlClass(WC_LISTVIEW, [](HostedWindow& h) { return std::make_unique<ListViewControl>(h); });
    RegisterControlClass(WC_HEADER, [](HostedWindow& h) { return std::make_unique<HeaderControl>(h); });
}

} // namespace kobu::ui
