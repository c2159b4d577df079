// The tree view. Item handles are the items of a QTreeWidget.

#include "ui/UiWidgets.h"

#include <QHeaderView>
#include <QItemSelectionModel>
#include <QTreeWidget>

#include <unordered_set>

namespace kobu::ui {

// Runs the Win32 tree-view message protocol on top of a Qt tree widget. Messages arrive in
// TreeViewControl::Proc, which checks handles against a set of known items, changes the tree and
// sends TVN_ and NM_ notifications through Notify. User input takes the other route: Qt calls the
// custom selection model or raises signals, and these call back into the control, which can let
// the parent refuse a new selection. Both routes share the m_quiet flag, which is raised while the
// control itself changes the tree so that its own edits are not reported as user actions. Item
// data such as the lParam and image indexes lives in custom roles on each item.
QImage ImageListImage(HIMAGELIST list, int index);

namespace {

// The custom roles start at Qt::UserRole, so they cannot collide with the roles Qt uses for text,
// font or check state.
constexpr int kParamRole = Qt::UserRole;
constexpr int kImageRole = Qt::UserRole + 1;
// Holds -1 when no selected image was given; TreeItem::data then falls back to kImageRole.
constexpr int kSelImageRole = Qt::UserRole + 2;
constexpr int kChildrenRole = Qt::UserRole + 3;
constexpr int kDropRole = Qt::UserRole + 4;

class TreeViewControl;

// Computes its icon on demand from the owner's image list, so a new selection or image list needs
// no icon stored per item. The owner pointer is not owned and must outlive the item.
class TreeItem final : public QTreeWidgetItem {
public:
    explicit TreeItem(TreeViewControl* owner) : m_owner(owner) {}
    QVariant data(int column, int role) const override;

private:
    TreeViewControl* m_owner;
};

// Replaces Qt's selection model so that a change of current item can be refused before it happens;
// Qt's own signals come only after the change.
class TreeSelection final : public QItemSelectionModel {
public:
    TreeSelection(QAbstractItemModel* model, TreeViewControl* owner) : QItemSelectionModel(model), m_owner(owner) {}
    void setCurrentIndex(const QModelIndex& index, QItemSelectionModel::SelectionFlags command) override;
    void select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command) override;
    void select(const QModelIndex& index, QItemSelectionModel::SelectionFlags command) override
    {
        select(QItemSelection(index, index), command);
    }
    // Moves the current item without asking the parent. The Qt base method calls the virtual
    // select(), which drops everything unless m_quiet is set, so the caller must raise m_quiet
    // first or the highlight stays behind.
    void Base(const QModelIndex& index)
    {
        QItemSelectionModel::setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    }

private:
    TreeViewControl* m_owner;
};

// Gives the control and the selection model a way to convert between items and model indexes.
class TreeWidget final : public HostedWidget<QTreeWidget> {
public:
    using HostedWidget::HostedWidget;
    QModelIndex IndexFor(QTreeWidgetItem* item) const { return indexFromItem(item); }
    QTreeWidgetItem* ItemFor(const QModelIndex& i) const { return itemFromIndex(i); }
};

class TreeViewControl final : public Control {
public:
    using Control::Control;

    QWidget* CreateWidget(QWidget* parent, const CREATESTRUCT& cs) override
    {
        auto* t = new TreeWidget(&host, parent);
        // Set before the selection model is installed, because Current() and ItemOf() go through
        // m_tree.
        m_tree = t;
        t->setColumnCount(1);
        t->header()->setVisible(false);
        t->header()->setStretchLastSection(true);
        t->setSelectionMode(QAbstractItemView::SingleSelection);
        t->setExpandsOnDoubleClick(true);
        t->viewport()->setMouseTracking(true);
        // Qt draws a frame by default, so it is removed unless the window style asks for a border
        // or a client edge.
        if (!(cs.style & WS_BORDER) && !(cs.dwExStyle & WS_EX_CLIENTEDGE))
            t->setFrameStyle(QFrame::NoFrame);
        // A selection model must work on the same model as its view. Its QObject parent is that
        // model, which therefore frees it; m_selection is a plain pointer.
        m_selection = new TreeSelection(t->model(), this);
        t->setSelectionModel(m_selection);
        ApplyStyle(static_cast<DWORD>(cs.style));
        // Passing t as the context object drops these connections when the widget is destroyed.
        QObject::connect(t, &QTreeWidget::itemExpanded, t, [this](QTreeWidgetItem* item) { Expanded(item, TVE_EXPAND); });
        QObject::connect(t, &QTreeWidget::itemCollapsed, t, [this](QTreeWidgetItem* item) { Expanded(item, TVE_COLLAPSE); });
        QObject::connect(t, &QTreeWidget::itemClicked, t, [this] {
            NMHDR nm{};
            Notify(&nm, NM_CLICK);
        });
        QObject::connect(t, &QTreeWidget::itemDoubleClicked, t, [this] {
            NMHDR nm{};
            Notify(&nm, NM_DBLCLK);
        });
        return t;
    }

    // Asks the parent about a selection change; true when allowed.
    bool Selecting(QTreeWidgetItem* from, QTreeWidgetItem* to, UINT action)
    {
        if (m_quiet || from == to)
            return true;
        // Built before the change, so State() still reports TVIS_SELECTED on the old item and not
        // on the new one.
        NMTREEVIEW nm = Change(from, to, action);
        // A nonzero answer from the parent means refusal.
        return Notify(&nm.hdr, TVN_SELCHANGINGW) == 0;
    }
    // Must run after the current item has moved: the states are read live, so itemNew then carries
    // TVIS_SELECTED. Nothing is sent when both items are the same.
    void Selected(QTreeWidgetItem* from, QTreeWidgetItem* to, UINT action)
    {
        if (m_quiet || from == to)
            return;
        NMTREEVIEW nm = Change(from, to, action);
        Notify(&nm.hdr, TVN_SELCHANGEDW);
    }
    QTreeWidgetItem* Current() const { return m_tree->currentItem(); }
    QTreeWidgetItem* ItemOf(const QModelIndex& i) const { return m_tree->ItemFor(i); }
    // The cause reported for selection changes that come from Qt. It rests at TVC_BYMOUSE, and
    // WM_KEYDOWN switches it for the length of one key press.
    UINT pendingAction = TVC_BYMOUSE;
    // While true, Selecting, Selected and Expanded send nothing, and TreeSelection passes calls
    // straight to Qt.
    bool m_quiet = false;
    // Indexed directly by TVSIL_NORMAL (0) and TVSIL_STATE (2), hence three slots. The control
    // stores the handles without destroying the lists.
    HIMAGELIST m_images[3] = {};

    LRESULT Proc(UINT message, WPARAM wParam, LPARAM lParam) override;

private:
    NMTREEVIEW Change(QTreeWidgetItem* from, QTreeWidgetItem* to, UINT action)
    {
        NMTREEVIEW nm{};
        nm.action = action;
        Fill(from, nm.itemOld);
        Fill(to, nm.itemNew);
        return nm;
    }

    // Fills in handle, lParam and state only, as the mask says; text and images are left out. A
    // null item gives zeros, which is how "no item" is reported.
    void Fill(QTreeWidgetItem* item, TVITEM& tv)
    {
        tv.mask = TVIF_HANDLE | TVIF_PARAM | TVIF_STATE;
        tv.hItem = Handle(item);
        tv.lParam = item ? static_cast<LPARAM>(item->data(0, kParamRole).toLongLong()) : 0;
        tv.state = State(item);
        tv.stateMask = 0xFFFF;
    }

    HTREEITEM Handle(QTreeWidgetItem* item) const { return reinterpret_cast<HTREEITEM>(item); }

    // Looks the pointer up in m_items without dereferencing it, so a value that is not in the set,
    // such as TVI_ROOT, gives nullptr. Handles from messages must pass through here before use.
    QTreeWidgetItem* Item(HTREEITEM h) const
    {
        auto* item = reinterpret_cast<QTreeWidgetItem*>(h);
        return item && m_items.count(item) ? item : nullptr;
    }

    UINT State(QTreeWidgetItem* item) const
    {
        if (!item)
            return 0;
        UINT s = 0;
        if (item == m_tree->currentItem())
            s |= TVIS_SELECTED;
        if (item->isExpanded())
            s |= TVIS_EXPANDED;
        if (item->font(0).bold())
            s |= TVIS_BOLD;
        if (item->data(0, kDropRole).toBool())
            s |= TVIS_DROPHILITED;
        // The check state travels as a state image index in bits 12 to 15: unchecked is 1, giving
        // 0x1000, and checked is 2, giving 0x2000. SetState reverses this.
        if (Style() & TVS_CHECKBOXES)
            s |= INDEXTOSTATEIMAGEMASK(item->checkState(0) == Qt::Checked ? 2 : 1);
        return s;
    }

    // Runs at creation and again when GWL_STYLE changes. TVS_CHECKBOXES is not applied here;
    // Insert, State and SetState read it from Style() when they need it.
    void ApplyStyle(DWORD style)
    {
        m_tree->setRootIsDecorated(style & TVS_LINESATROOT);
        m_tree->setItemsExpandable(true);
        m_tree->setAllColumnsShowFocus(style & TVS_FULLROWSELECT);
        m_tree->setMouseTracking(style & TVS_TRACKSELECT);
    }

    void Expanded(QTreeWidgetItem* item, UINT action)
    {
        if (m_quiet)
            return;
        NMTREEVIEW nm{};
        nm.action = action;
        Fill(item, nm.itemNew);
        Notify(&nm.hdr, TVN_ITEMEXPANDINGW);
        Notify(&nm.hdr, TVN_ITEMEXPANDEDW);
    }

    // Reports a whole subtree as deleted, children before their parent. It only notifies and
    // unregisters, so the caller must free the items afterwards, while Fill can still read them
    // here.
    void Forget(QTreeWidgetItem* item)
    {
        for (int i = 0; i < item->childCount(); ++i)
            Forget(item->child(i));
        NMTREEVIEW nm{};
        Fill(item, nm.itemOld);
        Notify(&nm.hdr, TVN_DELETEITEMW);
        // Erased after the notification, so the parent can still query the item by handle while
        // handling TVN_DELETEITEM.
        m_items.erase(item);
    }

    HTREEITEM Insert(const TVINSERTSTRUCT* s)
    {
        if (!s)
            return nullptr;
        QTreeWidgetItem* parent = (!s->hParent || s->hParent == TVI_ROOT) ? nullptr : Item(s->hParent);
        // A parent handle that is given but unknown fails the insert before anything is allocated;
        // null and TVI_ROOT mean top level.
        if (s->hParent && s->hParent != TVI_ROOT && !parent)
            return nullptr;
        auto* item = new TreeItem(this);
        const TVITEM& tv = s->item;
        // LPSTR_TEXTCALLBACK is a marker value and not a real string, so it must not be read as
        // text.
        if ((tv.mask & TVIF_TEXT) && tv.pszText != LPSTR_TEXTCALLBACK)
            item->setText(0, ToQt(tv.pszText));
        item->setData(0, kParamRole, QVariant::fromValue<qlonglong>((tv.mask & TVIF_PARAM) ? tv.lParam : 0));
        item->setData(0, kImageRole, (tv.mask & TVIF_IMAGE) ? tv.iImage : -1);
        item->setData(0, kSelImageRole, (tv.mask & TVIF_SELECTEDIMAGE) ? tv.iSelectedImage : -1);
        if (tv.mask & TVIF_CHILDREN) {
            item->setData(0, kChildrenRole, tv.cChildren);
            // Shows the expand button before any child exists, so a parent window can add children
            // later.
            if (tv.cChildren)
                item->setChildIndicatorPolicy(QTreeWidgetItem::ShowIndicator);
        }
        if (Style() & TVS_CHECKBOXES) {
            item->setFlags(item->flags() | Qt::ItemIsUserCheckable);
            item->setCheckState(0, Qt::Unchecked);
        }
        const int count = parent ? parent->childCount() : m_tree->topLevelItemCount();
        // Appending is the default. It also applies when hInsertAfter is unknown or belongs to a
        // different parent.
        int at = count;
        if (s->hInsertAfter == TVI_FIRST) {
            at = 0;
        } else if (s->hInsertAfter == TVI_SORT) {
            at = 0;
            // Stops at the first sibling that sorts after the new text, ignoring case; equal texts
            // stay ahead of the new one. With "a" and "c" present, "B" passes "a", stops at "c"
            // and gets index 1. This relies on the siblings being sorted already.
            while (at < count && QString::compare((parent ? parent->child(at) : m_tree->topLevelItem(at))->text(0), item->text(0),
                                                  Qt::CaseInsensitive) <= 0)
                ++at;
        } else if (s->hInsertAfter && s->hInsertAfter != TVI_LAST) {
            if (QTreeWidgetItem* after = Item(s->hInsertAfter)) {
                const int i = parent ? parent->indexOfChild(after) : m_tree->indexOfTopLevelItem(after);
                if (i >= 0)
                    at = i + 1;
            }
        }
        m_quiet = true;
        if (parent)
            parent->insertChild(at, item);
        else
            m_tree->insertTopLevelItem(at, item);
        m_quiet = false;
        // Registers the item so that Item() accepts its handle from now on.
        m_items.insert(item);
        // State comes last because expanding and selecting need an item that already belongs to
        // the tree.
        if (tv.mask & TVIF_STATE)
            SetState(item, tv.state, tv.stateMask);
        return Handle(item);
    }

    // Changes only the bits named in mask. Clearing TVIS_SELECTED has no effect here; only setting
    // it moves the selection.
    void SetState(QTreeWidgetItem* item, UINT state, UINT mask)
    {
        m_quiet = true;
        if (mask & TVIS_EXPANDED)
            item->setExpanded(state & TVIS_EXPANDED);
        if (mask & TVIS_BOLD) {
            QFont f = item->font(0);
            f.setBold(state & TVIS_BOLD);
            item->setFont(0, f);
        }
        if (mask & TVIS_DROPHILITED)
            item->setData(0, kDropRole, (state & TVIS_DROPHILITED) != 0);
        if ((mask & TVIS_STATEIMAGEMASK) && (Style() & TVS_CHECKBOXES))
            item->setCheckState(0, ((state & TVIS_STATEIMAGEMASK) >> 12) == 2 ? Qt::Checked : Qt::Unchecked);
        // Lowered before Select, since a selection made through item state must still be offered
        // to the parent, unlike the changes above.
        m_quiet = false;
        if ((mask & TVIS_SELECTED) && (state & TVIS_SELECTED))
            Select(item, TVC_UNKNOWN);
    }

    // Selection path for messages: ask, move, then report. Returns false only if the parent
    // refuses; choosing the current item again succeeds silently, and a null item clears the
    // selection.
    bool Select(QTreeWidgetItem* item, UINT action)
    {
        QTreeWidgetItem* old = m_tree->currentItem();
        if (old == item)
            return true;
        if (!Selecting(old, item, action))
            return false;
        // The earlier value is restored instead of false, so a caller that was already quiet stays
        // quiet.
        const bool quiet = m_quiet;
        m_quiet = true;
        m_selection->Base(item ? m_tree->IndexFor(item) : QModelIndex());
        m_quiet = quiet;
        Selected(old, item, action);
        return true;
    }

    QTreeWidgetItem* Next(QTreeWidgetItem* item, UINT code) const
    {
        // These codes do not depend on a starting item, so they are answered before the null check
        // below.
        switch (code) {
        case TVGN_ROOT:
            return m_tree->topLevelItem(0);
        case TVGN_CARET:
            return m_tree->currentItem();
        case TVGN_DROPHILITE:
            for (QTreeWidgetItem* i : m_items)
                if (i->data(0, kDropRole).toBool())
                    return i;
            return nullptr;
        case TVGN_FIRSTVISIBLE:
            return m_tree->itemAt(QPoint(1, 1));
        case TVGN_LASTVISIBLE: {
            // With an empty tree the index is -1 and topLevelItem returns null, which the loop
            // condition also covers. Otherwise the walk goes down through the last child of each
            // expanded item.
            QTreeWidgetItem* last = m_tree->topLevelItem(m_tree->topLevelItemCount() - 1);
            while (last && last->isExpanded() && last->childCount())
                last = last->child(last->childCount() - 1);
            return last;
        }
        default:
            break;
        }
        if (!item)
            return nullptr;
        QTreeWidgetItem* parent = item->parent();
        const int index = parent ? parent->indexOfChild(item) : m_tree->indexOfTopLevelItem(item);
        // Top-level items have no parent item, so their siblings come from the tree itself. An
        // index off either end gives null, which ends a TVGN_NEXT or TVGN_PREVIOUS walk.
        auto sibling = [&](int i) -> QTreeWidgetItem* {
            const int n = parent ? parent->childCount() : m_tree->topLevelItemCount();
            if (i < 0 || i >= n)
                return nullptr;
            return parent ? parent->child(i) : m_tree->topLevelItem(i);
        };
        switch (code) {
        case TVGN_NEXT: return sibling(index + 1);
        case TVGN_PREVIOUS: return sibling(index - 1);
        case TVGN_PARENT: return parent;
        case TVGN_CHILD: return item->childCount() ? item->child(0) : nullptr;
        case TVGN_NEXTVISIBLE: return m_tree->itemBelow(item);
        case TVGN_PREVIOUSVISIBLE: return m_tree->itemAbove(item);
        default: return nullptr;
        }
    }

    TreeWidget* m_tree = nullptr;
    TreeSelection* m_selection = nullptr;
    std::unordered_set<QTreeWidgetItem*> m_items;
};

// Defined after TreeViewControl because it reads the owner's members. Without a normal image list,
// or for other roles, Qt's stored data is used.
QVariant TreeItem::data(int column, int role) const
{
    if (role == Qt::DecorationRole && column == 0 && m_owner->m_images[TVSIL_NORMAL]) {
        const bool selected = treeWidget() && treeWidget()->currentItem() == this;
        // An item without its own selected image has -1 here and keeps its normal image while
        // selected. If that is negative too, no icon is drawn.
        int image = QTreeWidgetItem::data(0, selected ? kSelImageRole : kImageRole).toInt();
        if (image < 0)
            image = QTreeWidgetItem::data(0, kImageRole).toInt();
        if (image >= 0) {
            const QImage img = ImageListImage(m_owner->m_images[TVSIL_NORMAL], image);
            if (!img.isNull())
                return QIcon(QPixmap::fromImage(img));
        }
        return QVariant();
    }
    return QTreeWidgetItem::data(column, role);
}

// Entry point for selection changes made by Qt, such as clicks and arrow keys. On refusal it
// returns before calling the base class, so the current item never moves.
void TreeSelection::setCurrentIndex(const QModelIndex& index, QItemSelectionModel::SelectionFlags command)
{
    if (m_owner->m_quiet) {
        QItemSelectionModel::setCurrentIndex(index, command);
        return;
    }
    QTreeWidgetItem* from = m_owner->Current();
    QTreeWidgetItem* to = m_owner->ItemOf(index);
    if (!m_owner->Selecting(from, to, m_owner->pendingAction))
        return;
    // Needed for more than silence: the base call selects through the overridden select(), which
    // ignores it while m_quiet is false.
    m_owner->m_quiet = true;
    // The caller's flags are replaced by ClearAndSelect, so the highlighted row and the current
    // item stay the same.
    QItemSelectionModel::setCurrentIndex(index, QItemSelectionModel::ClearAndSelect);
    m_owner->m_quiet = false;
    m_owner->Selected(from, to, m_owner->pendingAction);
    (void)command;
}

void TreeSelection::select(const QItemSelection& selection, QItemSelectionModel::SelectionFlags command)
{
    // The selection follows the current item only.
    if (m_owner->m_quiet)
        QItemSelectionModel::select(selection, command);
}

LRESULT TreeViewControl::Proc(UINT message, WPARAM wParam, LPARAM lParam)
{
    TreeWidget* t = m_tree;
    switch (message) {
    case TVM_INSERTITEMA:
    case TVM_INSERTITEMW:
        return reinterpret_cast<LRESULT>(Insert(reinterpret_cast<const TVINSERTSTRUCT*>(lParam)));
    case TVM_DELETEITEM: {
        auto h = reinterpret_cast<HTREEITEM>(lParam);
        if (!h || h == TVI_ROOT) {
            // Every item is reported while the tree is still whole; only then is it cleared in one
            // step.
            for (int i = 0; i < t->topLevelItemCount(); ++i)
                Forget(t->topLevelItem(i));
            m_quiet = true;
            t->clear();
            m_quiet = false;
            m_items.clear();
            return TRUE;
        }
        QTreeWidgetItem* item = Item(h);
        if (!item)
            return FALSE;
        QTreeWidgetItem* old = t->currentItem();
        // True if the current item is the deleted one or lies below it. This has to be worked out
        // now, as the parent chain is gone after the delete.
        const bool wasCurrent = old == item || (old && [&] {
            for (QTreeWidgetItem* p = old; p; p = p->parent())
                if (p == item)
                    return true;
            return false;
        }());
        Forget(item);
        // Qt picks a new current item while the old one is being removed. Quiet mode lets that
        // through without asking the parent, and one notification follows below.
        m_quiet = true;
        delete item;
        m_quiet = false;
        if (wasCurrent)
            Selected(nullptr, t->currentItem(), TVC_UNKNOWN);
        return TRUE;
    }
    case TVM_EXPAND: {
        QTreeWidgetItem* item = Item(reinterpret_cast<HTREEITEM>(lParam));
        if (!item)
            return FALSE;
        // Expansion requested by message is silent; only expansion that happens outside quiet mode
        // reaches the parent through Expanded.
        m_quiet = true;
        switch (wParam & 0x3) {
        case TVE_EXPAND: item->setExpanded(true); break;
        case TVE_COLLAPSE: item->setExpanded(false); break;
        case TVE_TOGGLE: item->setExpanded(!item->isExpanded()); break;
        default: break;
        }
        if (wParam & TVE_COLLAPSERESET)
            qDeleteAll(item->takeChildren());
        m_quiet = false;
        return TRUE;
    }
    case TVM_GETNEXTITEM: {
        const UINT code = static_cast<UINT>(wParam);
        QTreeWidgetItem* item = Item(reinterpret_cast<HTREEITEM>(lParam));
        if (!item && code != TVGN_ROOT && code != TVGN_CARET && code != TVGN_DROPHILITE && code != TVGN_FIRSTVISIBLE &&
            code != TVGN_LASTVISIBLE)
            return 0;
        return reinterpret_cast<LRESULT>(Handle(Next(item, code)));
    }
    case TVM_SELECTITEM: {
        QTreeWidgetItem* item = Item(reinterpret_cast<HTREEITEM>(lParam));
        // A nonzero handle that is unknown is an error, while a zero handle is a valid request to
        // clear the selection or drop highlight.
        if (lParam && !item)
            return FALSE;
        // Masks off the flag bits above the low byte that may accompany the code.
        switch (wParam & 0xFF) {
        case TVGN_CARET:
            if (!Select(item, TVC_UNKNOWN))
                return FALSE;
            if (item)
                t->scrollToItem(item);
            return TRUE;
        case TVGN_DROPHILITE:
            // At most one item is the drop target, so every other item is reset; a null item
            // clears them all.
            for (QTreeWidgetItem* i : m_items)
                i->setData(0, kDropRole, i == item);
            t->viewport()->update();
            return TRUE;
        case TVGN_FIRSTVISIBLE:
            if (item)
                t->scrollToItem(item, QAbstractItemView::PositionAtTop);
            return TRUE;
        default:
            return FALSE;
        }
    }
    case TVM_GETITEMA:
    case TVM_GETITEMW: {
        auto* tv = reinterpret_cast<TVITEM*>(lParam);
        QTreeWidgetItem* item = tv ? Item(tv->hItem) : nullptr;
        if (!item)
            return FALSE;
        if ((tv->mask & TVIF_TEXT) && tv->pszText && tv->cchTextMax > 0)
            CopyText(FromQt(item->text(0)), static_cast<WPARAM>(tv->cchTextMax), reinterpret_cast<LPARAM>(tv->pszText));
        if (tv->mask & TVIF_PARAM)
            tv->lParam = static_cast<LPARAM>(item->data(0, kParamRole).toLongLong());
        // A zero stateMask is taken as a request for all 16 low state bits.
        if (tv->mask & TVIF_STATE)
            tv->state = State(item) & (tv->stateMask ? tv->stateMask : 0xFFFF);
        if (tv->mask & TVIF_IMAGE)
            tv->iImage = item->data(0, kImageRole).toInt();
        if (tv->mask & TVIF_SELECTEDIMAGE)
            tv->iSelectedImage = item->data(0, kSelImageRole).toInt();
        if (tv->mask & TVIF_CHILDREN)
            tv->cChildren = item->childCount() ? 1 : item->data(0, kChildrenRole).toInt();
        return TRUE;
    }
    case TVM_SETITEMA:
    case TVM_SETITEMW: {
        auto* tv = reinterpret_cast<const TVITEM*>(lParam);
        QTreeWidgetItem* item = tv ? Item(tv->hItem) : nullptr;
        if (!item)
            return FALSE;
        if ((tv->mask & TVIF_TEXT) && tv->pszText != LPSTR_TEXTCALLBACK)
            item->setText(0, ToQt(tv->pszText));
        if (tv->mask & TVIF_PARAM)
            item->setData(0, kParamRole, QVariant::fromValue<qlonglong>(tv->lParam));
        if (tv->mask & TVIF_IMAGE)
            item->setData(0, kImageRole, tv->iImage);
        if (tv->mask & TVIF_SELECTEDIMAGE)
            item->setData(0, kSelImageRole, tv->iSelectedImage);
        if (tv->mask & TVIF_CHILDREN) {
            item->setData(0, kChildrenRole, tv->cChildren);
            item->setChildIndicatorPolicy(tv->cChildren ? QTreeWidgetItem::ShowIndicator : QTreeWidgetItem::DontShowIndicatorWhenChildless);
        }
        if (tv->mask & TVIF_STATE)
            SetState(item, tv->state, tv->stateMask);
        return TRUE;
    }
    case TVM_GETITEMSTATE:
        return State(Item(reinterpret_cast<HTREEITEM>(wParam))) & static_cast<UINT>(lParam);
    case TVM_GETCOUNT:
        return static_cast<LRESULT>(m_items.size());
    case TVM_GETVISIBLECOUNT: {
        // An estimate from the font, not measured rows: a font height of 16 gives rows of 20, so a
        // viewport 200 high counts 10.
        const int row = t->fontMetrics().height() + 4;
        return t->viewport()->height() / std::max(1, row);
    }
    case TVM_ENSUREVISIBLE:
        if (QTreeWidgetItem* item = Item(reinterpret_cast<HTREEITEM>(lParam))) {
            // Opens the ancestors but not the item itself. m_quiet is not raised, so each ancestor
            // that was closed is reported to the parent window.
            for (QTreeWidgetItem* p = item->parent(); p; p = p->parent())
                p->setExpanded(true);
            t->scrollToItem(item);
            return TRUE;
        }
        return FALSE;
    case TVM_HITTEST: {
        auto* hi = reinterpret_cast<TVHITTESTINFO*>(lParam);
        if (!hi)
            return 0;
        // Message coordinates are relative to the widget, while itemAt expects the viewport. With
        // the viewport at (1,1), point (6,11) becomes (5,10).
        const QPoint p = QPoint(hi->pt.x, hi->pt.y) - t->viewport()->pos();
        QTreeWidgetItem* item = t->itemAt(p);
        hi->hItem = Handle(item);
        if (!item) {
            hi->flags = p.y() < 0 ? TVHT_ABOVE : p.y() >= t->viewport()->height() ? TVHT_BELOW : TVHT_NOWHERE;
            return 0;
        }
        const QRect r = t->visualItemRect(item);
        // Only the horizontal position is left to classify. For a label starting at x 20, a point
        // at x 5 counts as indent.
        hi->flags = p.x() < r.left() ? TVHT_ONITEMINDENT : p.x() > r.right() ? TVHT_ONITEMRIGHT : TVHT_ONITEMLABEL;
        return reinterpret_cast<LRESULT>(hi->hItem);
    }
    case TVM_GETITEMRECT: {
        auto* rc = reinterpret_cast<RECT*>(lParam);
        if (!rc)
            return FALSE;
        HTREEITEM h;
        // By protocol the caller puts the item handle in the first bytes of the RECT that will
        // receive the answer. It must be copied out before the RECT is overwritten, and memcpy
        // avoids depending on the RECT's alignment.
        std::memcpy(&h, rc, sizeof h);
        QTreeWidgetItem* item = Item(h);
        if (!item)
            return FALSE;
        QRect r = t->visualItemRect(item);
        // wParam of zero asks for the full row width instead of the label area.
        if (!wParam)
            r = QRect(0, r.top(), t->viewport()->width(), r.height());
        *rc = ToRect(r.translated(t->viewport()->pos()));
        // An item hidden under a collapsed parent has no valid rectangle and gives FALSE, though
        // the RECT has been overwritten by then.
        return r.isValid() ? TRUE : FALSE;
    }
    case TVM_SETIMAGELIST: {
        const int which = static_cast<int>(wParam);
        if (which != TVSIL_NORMAL && which != TVSIL_STATE)
            return 0;
        HIMAGELIST old = m_images[which];
        m_images[which] = reinterpret_cast<HIMAGELIST>(lParam);
        int cx = 0, cy = 0;
        // Only the normal list sets the icon size, because TreeItem::data draws from that list
        // alone.
        if (which == TVSIL_NORMAL && ImageList_GetIconSize(m_images[which], &cx, &cy))
            t->setIconSize(QSize(cx, cy));
        return reinterpret_cast<LRESULT>(old);
    }
    case TVM_GETIMAGELIST:
        return (wParam == TVSIL_NORMAL || wParam == TVSIL_STATE) ? reinterpret_cast<LRESULT>(m_images[wParam]) : 0;
    case TVM_GETINDENT:
        return t->indentation();
    case TVM_SETINDENT:
        t->setIndentation(static_cast<int>(wParam));
        return 0;
    case TVM_GETITEMHEIGHT:
        // An empty tree has no row to measure, so this uses the same font estimate as
        // TVM_GETVISIBLECOUNT.
        return t->topLevelItemCount() ? t->visualItemRect(t->topLevelItem(0)).height() : t->fontMetrics().height() + 4;
    case TVM_SETITEMHEIGHT:
        return 0;
    case TVM_SORTCHILDREN: {
        QTreeWidgetItem* item = Item(reinterpret_cast<HTREEITEM>(lParam));
        m_quiet = true;
        // A null handle, TVI_ROOT or an unknown handle sorts from the top of the tree.
        if (item)
            item->sortChildren(0, Qt::AscendingOrder);
        else
            t->sortItems(0, Qt::AscendingOrder);
        m_quiet = false;
        return TRUE;
    }
    case TVM_SETBKCOLOR:
    case TVM_SETTEXTCOLOR: {
        QPalette pal = t->palette();
        const auto c = static_cast<COLORREF>(lParam);
        if (c != CLR_DEFAULT)
            pal.setColor(message == TVM_SETBKCOLOR ? QPalette::Base : QPalette::Text, ToQColor(c));
        t->setPalette(pal);
        return static_cast<LRESULT>(CLR_DEFAULT);
    }
    case TVM_GETBKCOLOR:
        return ToColorRef(t->palette().color(QPalette::Base));
    case TVM_GETTEXTCOLOR:
        return ToColorRef(t->palette().color(QPalette::Text));
    case WM_STYLECHANGED:
        // Extended style changes arrive with the same message and are ignored.
        if (wParam == static_cast<WPARAM>(GWL_STYLE))
            ApplyStyle(reinterpret_cast<STYLESTRUCT*>(lParam)->styleNew);
        return 0;
    case WM_SETFONT:
        t->setFont(FontOf(reinterpret_cast<HFONT>(wParam)));
        // Still passed to the base class, so its own font handling runs as well.
        return Control::Proc(message, wParam, lParam);
    case WM_GETDLGCODE:
        // Keeps a dialog from taking the arrow keys for moving between controls.
        return DLGC_WANTARROWS | DLGC_WANTCHARS;
    case WM_KEYDOWN: {
        NMTVKEYDOWN nm{};
        nm.wVKey = static_cast<WORD>(wParam);
        Notify(&nm.hdr, TVN_KEYDOWN);
        // Set around the base call so that a selection change made during it is reported as coming
        // from the keyboard, then put back to the mouse default.
        pendingAction = TVC_BYKEYBOARD;
        const LRESULT r = Control::Proc(message, wParam, lParam);
        pendingAction = TVC_BYMOUSE;
        return r;
    }
    case WM_RBUTTONDOWN: {
        // The base class goes first, so NM_RCLICK reaches the parent after any effect of the press
        // itself.
        Control::Proc(message, wParam, lParam);
        NMHDR nm{};
        Notify(&nm, NM_RCLICK);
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
    default:
        return Control::Proc(message, wParam, lParam);
    }
}

} // namespace

// Ties the WC_TREEVIEW class name to a factory that builds a separate control, with its own item
// set and image lists, for each hosted window.
void RegisterTreeControl()
{
    RegisterControlClass(WC_TREEVIEW, [](HostedWindow& h) { return std::make_unique<TreeViewControl>(h); });
}

} // namespace kobu::ui
