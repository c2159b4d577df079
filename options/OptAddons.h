#pragma once
// The options page "Add-ons": only the head of the add-ons branch of the page tree.

#include "ui/AfxDlgs.h"

class COptAddons : public CPropertyPage {
    DECLARE_DYNAMIC(COptAddons)

public:
    COptAddons();
    ~COptAddons() override;

protected:
    LRESULT OnCommandHelp(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()
};
