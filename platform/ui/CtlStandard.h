#pragma once
// What the standard controls ("Button", "Static", "Edit", "ComboBox", "ListBox", "ScrollBar", one
// per Ctl*.cpp file) share: the parent's colours, owner drawing, and the controls' factories.

#include "ui/UiWidgets.h"

#include <QColor>
#include <QImage>
#include <QStyleOption>

#include <memory>
#include <string>

namespace kobu::ui {

// The colours a parent gives a control through WM_CTLCOLORxxx; false when it gives the defaults.
bool ParentColors(HWND hwnd, UINT message, QColor& background, QColor& text);
void ApplyParentColors(QWidget* w, HWND hwnd, UINT message);
UINT OwnerDrawState(const QStyleOption& o);
// Draws one owner-drawn item: WM_DRAWITEM to the parent with a device context on a picture.
QImage DrawItem(HWND hwnd, UINT type, UINT itemId, UINT state, QSize size, ULONG_PTR data, const QImage* background);
UINT MeasureItem(HWND hwnd, UINT type, UINT itemId, ULONG_PTR data, UINT fallback);
std::string TextOf(LPARAM lParam);

std::unique_ptr<Control> NewButtonControl(HostedWindow& h);
std::unique_ptr<Control> NewStaticControl(HostedWindow& h);
std::unique_ptr<Control> NewEditControl(HostedWindow& h);
std::unique_ptr<Control> NewComboControl(HostedWindow& h);
std::unique_ptr<Control> NewListBoxControl(HostedWindow& h);
std::unique_ptr<Control> NewScrollBarControl(HostedWindow& h);

} // namespace kobu::ui
