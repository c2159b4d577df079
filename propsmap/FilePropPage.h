#pragma once
// The pattern every File > Properties page shares: dialog template 167 with one report list of
// "Property" and "Value" columns, filled with the rows the page probed from the open file.

#include "propsmap/PropertyRows.h"
#include "ui/AfxCmn.h"
#include "ui/AfxDlgs.h"

class CFilePropPage : public CPropertyPage {
public:
    CFilePropPage();
    // The tab shows the caption instead of the template's "General".
    void SetTabCaption(const char* caption);
    // The rows shown (after the page was initialised).
    const PropertyRows& Rows() const { return m_rows; }
    // The page's probe of the open file; labels with empty values where it found nothing. The
    // page's initialisation shows what it returns.
    virtual PropertyRows ProbeRows() = 0;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;

    CListCtrl m_list;

private:
    PropertyRows m_rows;
};
