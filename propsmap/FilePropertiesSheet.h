#pragma once
// The File > Properties sheet: "File properties", its only button "Close" where Cancel would be.

#include "ui/AfxDlgs.h"

class CFilePropertiesSheet : public CPropertySheet {
public:
    explicit CFilePropertiesSheet(CWnd* parent = nullptr);

protected:
    BOOL OnInitDialog() override;
};
