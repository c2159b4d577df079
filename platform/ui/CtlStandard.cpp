// The standard controls' shared helpers and their registration; each control is in a file of its own.

#include "ui/CtlStandard.h"

#include <QApplication>

namespace kobu::ui {

// Lets the parent window decide how a control looks, by sending it the Win32 colour, draw and
// measure messages and turning the answers into Qt colours, palettes and images. Colours and items
// go through a ScratchDc, which the parent changes or paints while SendMessage runs and which is
// read back afterwards. The registration at the end ties each standard class name to its factory.
bool ParentColors(HWND hwnd, UINT message, QColor& background, QColor& text)
{
    HWND parent = GetParent(hwnd);
    if (!parent)
        return false;
    ScratchDc dc(hwnd, QSize(1, 1));
    // Seeds the default text colour, so that a different colour after the message shows that the
    // parent chose one.
    SetTextColor(dc.hdc(), GetSysColor(COLOR_WINDOWTEXT));
    auto brush = reinterpret_cast<HBRUSH>(SendMessage(parent, message, reinterpret_cast<WPARAM>(dc.hdc()),
                                                      reinterpret_cast<LPARAM>(hwnd)));
    const COLORREF textColor = GetTextColor(dc.hdc());
    text = ToQColor(textColor);
    // No brush, or one of the two standard ones, counts as no background. The background argument
    // stays untouched, and the result is true only if the text colour changed.
    if (!brush || brush == GetSysColorBrush(COLOR_BTNFACE) || brush == GetSysColorBrush(COLOR_WINDOW))
        return textColor != GetSysColor(COLOR_WINDOWTEXT);
    LOGBRUSH lb{};
    if (GetObject(brush, sizeof lb, &lb) && lb.lbStyle == BS_SOLID) {
        background = ToQColor(lb.lbColor);
        return true;
    }
    // A hollow brush means that the parent shows through; alpha 0 makes ApplyParentColors turn the
    // background fill off. If GetObject fails, the zeroed lbStyle equals BS_SOLID, so this test
    // fails and the result is false.
    if (lb.lbStyle == BS_NULL) {
        background = Qt::transparent;
        return true;
    }
    return false;
}

void ApplyParentColors(QWidget* w, HWND hwnd, UINT message)
{
    QColor bg, fg;
    QPalette pal = w->palette();
    if (ParentColors(hwnd, message, bg, fg)) {
        // The background is invalid when the parent changed only the text colour; the palette then
        // keeps its own.
        if (bg.isValid()) {
            pal.setColor(QPalette::Window, bg);
            w->setAutoFillBackground(bg.alpha() != 0);
        }
        pal.setColor(QPalette::WindowText, fg);
        pal.setColor(QPalette::Text, fg);
        pal.setColor(QPalette::ButtonText, fg);
    } else {
        // Drops colours from an earlier answer once the parent goes back to the defaults.
        pal = QApplication::palette(w);
        w->setAutoFillBackground(false);
    }
    // Static controls call this while painting, and a new palette asks for another paint, so an
    // equal one must not be set again.
    if (pal != w->palette())
        w->setPalette(pal);
}

UINT OwnerDrawState(const QStyleOption& o)
{
    UINT s = 0;
    if (o.state & QStyle::State_Selected)
        s |= ODS_SELECTED;
    if (!(o.state & QStyle::State_Enabled))
        s |= ODS_DISABLED | ODS_GRAYED;
    if (o.state & QStyle::State_HasFocus)
        s |= ODS_FOCUS;
    return s;
}

// The structure lives on this stack and the device context ends with the call, so the parent has
// to finish drawing inside WM_DRAWITEM. Its colours and font are preset as defaults.
QImage DrawItem(HWND hwnd, UINT type, UINT itemId, UINT state, QSize size, ULONG_PTR data, const QImage* background)
{
    ScratchDc dc(hwnd, size, background);
    DRAWITEMSTRUCT dis{};
    dis.CtlType = type;
    dis.CtlID = static_cast<UINT>(GetWindowLongPtr(hwnd, GWLP_ID));
    dis.itemID = itemId;
    dis.itemAction = ODA_DRAWENTIRE;
    dis.itemState = state;
    dis.hwndItem = hwnd;
    dis.hDC = dc.hdc();
    dis.rcItem = RECT{0, 0, size.width(), size.height()};
    dis.itemData = data;
    SetBkColor(dc.hdc(), GetSysColor(type == ODT_BUTTON ? COLOR_BTNFACE : COLOR_WINDOW));
    SetTextColor(dc.hdc(), GetSysColor(COLOR_WINDOWTEXT));
    SelectObject(dc.hdc(), reinterpret_cast<HGDIOBJ>(SendMessage(hwnd, WM_GETFONT, 0, 0)));
    SendMessage(GetParent(hwnd), WM_DRAWITEM, dis.CtlID, reinterpret_cast<LPARAM>(&dis));
    return dc.Image();
}

UINT MeasureItem(HWND hwnd, UINT type, UINT itemId, ULONG_PTR data, UINT fallback)
{
    MEASUREITEMSTRUCT mis{};
    mis.CtlType = type;
    mis.CtlID = static_cast<UINT>(GetWindowLongPtr(hwnd, GWLP_ID));
    mis.itemID = itemId;
    mis.itemHeight = fallback;
    mis.itemData = data;
    SendMessage(GetParent(hwnd), WM_MEASUREITEM, mis.CtlID, reinterpret_cast<LPARAM>(&mis));
    // A parent that ignores the message leaves the fallback in place; one that writes 0 gets the
    // fallback too.
    return mis.itemHeight ? mis.itemHeight : fallback;
}

std::string TextOf(LPARAM lParam) { return lParam ? reinterpret_cast<const char*>(lParam) : ""; }

void RegisterStandardControls()
{
    RegisterControlClass(WC_BUTTON, NewButtonControl);
    RegisterControlClass(WC_STATIC, NewStaticControl);
    RegisterControlClass(WC_EDIT, NewEditControl);
    RegisterControlClass(WC_COMBOBOX, NewComboControl);
    RegisterControlClass(WC_LISTBOX, NewListBoxControl);
    RegisterControlClass(WC_SCROLLBAR, NewScrollBarControl);
}

} // namespace kobu::ui
