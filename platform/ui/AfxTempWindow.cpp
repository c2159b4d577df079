// The temporary object of a window that no object owns (FromHandle, GetDlgItem) is of the class of
// its control: callers cast it to that class (the control classes add no data to CWnd), and so the
// cast names the object's real type.

#include "ui/AfxCmn.h"
#include "ui/AfxWin.h"
#include "ui/CommCtrl.h"
#include "ui/RichEdit.h"
#include "ui/WinUser.h"

#include <strings.h>

#include <memory>

namespace {

template <typename T> struct Make {
    static std::unique_ptr<CWnd> New() { return std::make_unique<T>(); }
};

} // namespace

namespace kobu::afx {

std::unique_ptr<CWnd> NewTempWindow(HWND hWnd)
{
    static const struct {
        const char* className;
        std::unique_ptr<CWnd> (*make)();
    } kControls[] = {
        {WC_STATIC, Make<CStatic>::New},         {WC_BUTTON, Make<CButton>::New},
        {WC_EDIT, Make<CEdit>::New},             {WC_COMBOBOX, Make<CComboBox>::New},
        {WC_LISTBOX, Make<CListBox>::New},       {WC_SCROLLBAR, Make<CScrollBar>::New},
        {TRACKBAR_CLASS, Make<CSliderCtrl>::New}, {UPDOWN_CLASS, Make<CSpinButtonCtrl>::New},
        {PROGRESS_CLASS, Make<CProgressCtrl>::New}, {WC_HEADER, Make<CHeaderCtrl>::New},
        {WC_LISTVIEW, Make<CListCtrl>::New},     {WC_TREEVIEW, Make<CTreeCtrl>::New},
        {WC_TABCONTROL, Make<CTabCtrl>::New},    {TOOLTIPS_CLASS, Make<CToolTipCtrl>::New},
        {RICHEDIT_CLASS, Make<CRichEditCtrl>::New}, {MSFTEDIT_CLASS, Make<CRichEditCtrl>::New},
    };
    char name[64] = {};
    if (::GetClassName(hWnd, name, sizeof name) > 0)
        for (const auto& control : kControls)
            if (strcasecmp(name, control.className) == 0)
                return control.make();
    return std::make_unique<CWnd>();
}

} // namespace kobu::afx
