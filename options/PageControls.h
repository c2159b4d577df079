#pragma once
// Small readers of page controls that several options pages share.

#include "ui/AfxCmn.h"

#include <cstddef>
#include <initializer_list>

inline CSpinButtonCtrl* PageSpin(CWnd& page, UINT id)
{
    return static_cast<CSpinButtonCtrl*>(page.GetDlgItem(static_cast<int>(id)));
}

// 1-based index of the first checked button of ids, 0 when none is.
template <size_t N>
int FirstCheckedButton(CWnd& page, const UINT (&ids)[N])
{
    for (size_t i = 0; i < N; ++i)
        if (page.IsDlgButtonChecked(static_cast<int>(ids[i])) == BST_CHECKED)
            return static_cast<int>(i) + 1;
    return 0;
}

// The spin's signed 16-bit position when its buddy reads without error; otherwise the value stays,
// so a field the current choice does not use cannot spoil it.
inline void TakeSpinPosition(CWnd& page, UINT spinId, int& value)
{
    const auto pos = static_cast<DWORD>(PageSpin(page, spinId)->GetPos());
    if (HIWORD(pos) == 0)
        value = static_cast<short>(LOWORD(pos));
}

inline void SetSpin(CWnd& page, UINT spinId, short lower, short upper, int value)
{
    PageSpin(page, spinId)->SetRange(lower, upper);
    PageSpin(page, spinId)->SetPos(value);
}

inline void EnableControls(CWnd& page, std::initializer_list<UINT> ids, bool enable)
{
    for (UINT id : ids)
        if (CWnd* w = page.GetDlgItem(static_cast<int>(id)))
            w->EnableWindow(enable);
}
