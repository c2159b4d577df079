#include "OptionsSheet.h"

using TreePropSheet::CTreePropSheet;

IMPLEMENT_DYNAMIC(COptionsSheet, CTreePropSheet)

COptionsSheet::COptionsSheet(LPCTSTR pszCaption, CWnd* pParentWnd, UINT iSelectPage)
    : CTreePropSheet(pszCaption, pParentWnd, iSelectPage)
{
}
