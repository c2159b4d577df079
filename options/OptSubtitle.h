#pragma once
// The options page "Export Subtitles": the layout of exported subtitles. The opener fills the
// member and reads it back after OK.

#include "ui/AfxDlgs.h"

class COptSubtitle : public CPropertyPage {
    DECLARE_DYNAMIC(COptSubtitle)

public:
    COptSubtitle();
    ~COptSubtitle() override;

    BOOL m_initialised = FALSE;
    // 0 all metadata without geotagging, 1 date above time, 2 time above date, 3 date then time,
    // 4 time then date, 5 date, time and geotagging
    int m_subtitleFormat = 0;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    LRESULT OnCommandHelp(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()
};
