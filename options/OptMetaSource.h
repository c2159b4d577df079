#pragma once
// "Metadata Sources": for each file family, where the recording date and time is taken from
// (embedded metadata, a companion file, the file header or the file system's dates, as
// DateSourceMode codes), and one optional offset by which it is adjusted.
//
// The amounts are checked when the page is left only while the adjustment is switched on.

#include "options/DateAmountFields.h"
#include "ui/AfxDlgs.h"

class COptMetaSource : public CPropertyPage {
public:
    COptMetaSource();

    // Written by the caller before the sheet runs, read back after OK.
    int m_sourceDvAvi = 2;
    int m_sourceDvMov = 2;
    int m_sourceHdv = 2;
    int m_sourceMts = 9;
    int m_sourceM2ps = 9;
    int m_sourceMp4 = 9;
    bool m_adjust = false;
    DateAmounts m_amounts{}; // years, months, days, hours, minutes, seconds

protected:
    BOOL OnInitDialog() override;
    BOOL OnKillActive() override;
    void OnOK() override;
    void OnAdjust();
    void OnZeroDate();
    void OnZeroTime();
    HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT kind);
    LRESULT OnCommandHelp(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    int* SourceOf(size_t family);

    CBrush m_white;
    bool m_created = false;
};
