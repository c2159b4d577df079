/*
 * Lets a Qt item view show rows that the window's owner measures and paints, and finds texts by
 * the Win32 rules. The delegate takes the item data from Qt::UserRole, passes it on with the row
 * number, and draws the image it gets back. Measured heights are kept until Forget is called. The
 * two look-ups work on plain string lists and ignore case.
 */
#pragma once
// Owner-drawn items and text look-ups shared by the "ComboBox" and "ListBox" controls.

#include "ui/CtlStandard.h"

#include <QPainter>
#include <QStringList>
#include <QStyledItemDelegate>

#include <map>

namespace kobu::ui {

class OwnerDrawDelegate final : public QStyledItemDelegate {
public:
    OwnerDrawDelegate(HWND hwnd, UINT type, QObject* parent) : QStyledItemDelegate(parent), m_hwnd(hwnd), m_type(type) {}
    bool variable = false;

    void paint(QPainter* painter, const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const auto data = static_cast<ULONG_PTR>(index.data(Qt::UserRole).toULongLong());
        const QImage image = DrawItem(m_hwnd, m_type, static_cast<UINT>(index.row()), OwnerDrawState(option), option.rect.size(), data, nullptr);
        painter->drawImage(option.rect.topLeft(), image);
    }
    QSize sizeHint(const QStyleOptionViewItem& option, const QModelIndex& index) const override
    {
        const QSize base = QStyledItemDelegate::sizeHint(option, index);
        // With a fixed height all rows share entry 0, so the owner is measured once; with variable
        // heights each row has its own entry.
        const int row = variable ? index.row() : 0;
        auto it = m_heights.find(row);
        if (it == m_heights.end()) {
            const auto data = static_cast<ULONG_PTR>(index.data(Qt::UserRole).toULongLong());
            it = m_heights.emplace(row, static_cast<int>(MeasureItem(m_hwnd, m_type, static_cast<UINT>(row), data,
                                                                     static_cast<UINT>(base.height())))).first;
        }
        return QSize(base.width(), it->second);
    }
    void Forget() { m_heights.clear(); }

private:
    HWND m_hwnd;
    UINT m_type;
    // Mutable because sizeHint is const but fills it on first use.
    mutable std::map<int, int> m_heights;
};

// Searches from the row after the given one, wraps round and tries that row last. With 4 items and
// after = 2 the order is 3, 0, 1, 2. An empty list skips the loop, so the modulo never sees zero.
inline int FindText(const QStringList& items, int after, const QString& text, bool exact)
{
    const int n = static_cast<int>(items.size());
    for (int step = 1; step <= n; ++step) {
        const int i = ((after < 0 ? -1 : after) + step) % n;
        const QString& s = items[i];
        if (exact ? s.compare(text, Qt::CaseInsensitive) == 0 : s.startsWith(text, Qt::CaseInsensitive))
            return i;
    }
    return -1;
}

// Expects a list that is already sorted. Equal texts are passed over, so a new duplicate lands
// after the old ones: "b" into "a", "B", "c" gives 2.
inline int SortedPosition(const QStringList& items, const QString& text)
{
    int i = 0;
    while (i < items.size() && QString::compare(items[i], text, Qt::CaseInsensitive) <= 0)
        ++i;
    return i;
}

} // namespace kobu::ui
