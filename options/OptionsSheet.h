#pragma once
// The one sheet the option pages are shown in: Tools > Options with every page, and the
// confirmation step of the tools that use a few of them.

#include "TreePropSheet.h"

class COptionsSheet : public TreePropSheet::CTreePropSheet {
    DECLARE_DYNAMIC(COptionsSheet)
public:
    explicit COptionsSheet(LPCTSTR pszCaption, CWnd* pParentWnd = nullptr, UINT iSelectPage = 0);
};
