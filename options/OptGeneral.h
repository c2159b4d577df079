#pragma once
// The options page "General": how the main window shows a file's dates, times and geotagging data,
// whether it remembers its placement, and the JPEG quality of saved pictures. The opener fills the
// page through SetGeneralOptions and, after OK, reads the value members.

#include "ui/AfxCmn.h"
#include "ui/AfxDlgs.h"

class COptGeneral : public CPropertyPage {
    DECLARE_DYNAMIC(COptGeneral)

public:
    COptGeneral();
    ~COptGeneral() override;

    // timeFormat 2 is 12-hour time; out-of-range values are brought into range.
    void SetGeneralOptions(int dateFormat, int centuryThreshold, int timeFormat, int dropNotation, BOOL frameProgress,
                           BOOL decimalLocations, BOOL imperialDistances, BOOL showGeotagging, BOOL rememberWindow,
                           int jpegQuality);

    BOOL m_initialised = FALSE;
    int m_dateFormat = 1;          // 1 dd/mm/yyyy, 2 mm/dd/yyyy, 3 yyyy-mm-dd
    int m_centuryThreshold = 0;    // two-digit years of at least this are 19yy
    BYTE m_time12Hour = FALSE;
    int m_dropNotation = 0;        // 0 hh:mm:ss;ff, 1 hh;mm;ss;ff
    BYTE m_frameProgress = FALSE;
    BYTE m_showGeotagging = FALSE;
    BYTE m_decimalLocations = FALSE;
    BYTE m_imperialDistances = FALSE;
    BYTE m_rememberWindow = FALSE;
    int m_jpegQuality = 70;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL OnKillActive() override;
    void OnHScroll(UINT code, UINT pos, CScrollBar* bar);
    LRESULT OnCommandHelp(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    void ShowQuality(int quality);

    CEdit m_centuryEdit;
    CSpinButtonCtrl m_centurySpin;
    CSliderCtrl m_jpegSlider;
    CStatic m_jpegValue;
};
