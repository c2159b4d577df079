#include "options/OptAddons.h"

#include "resources/OptAddonsIds.h"

IMPLEMENT_DYNAMIC(COptAddons, CPropertyPage)

BEGIN_MESSAGE_MAP(COptAddons, CPropertyPage)
    ON_MESSAGE(WM_COMMANDHELP, &COptAddons::OnCommandHelp)
END_MESSAGE_MAP()

COptAddons::COptAddons() : CPropertyPage(IDD_OPT_ADDONS) {}

COptAddons::~COptAddons() = default;

// The branch head has no help page of its own.
LRESULT COptAddons::OnCommandHelp(WPARAM, LPARAM) { return TRUE; }
