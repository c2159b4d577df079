#pragma once
// Burn-In New Time Stamp (dialog 249): the user picks the date and time to stamp, and whether it is
// that of the beginning of the file or of the In mark. The caller sets the start with SetInitial,
// runs DoModal and, after IDOK, reads the FILETIME with GetResult.

#include "ui/AfxWin.h"

#include <cstdint>

class CUserDateTimeDialog : public CDialog {
public:
    explicit CUserDateTimeDialog(CWnd* pParent = nullptr);

    // Date format code (1 day first, 3 year first, any other month first), time format code (2:
    // 12 hours), the starting FILETIME (counts above 0) and the In mark's stream time (usable
    // above 0).
    void SetInitial(int32_t dateFormat, int32_t timeFormat, int64_t initial, int64_t markIn);
    // The chosen FILETIME; 0, with the flag untouched, when there is none.
    void GetResult(int64_t* fileTime, bool* fromMarkIn) const;

    HWND m_hTimePicker = nullptr;
    HWND m_hDatePicker = nullptr;
    bool m_bInitialKnown = false;
    SYSTEMTIME m_initial{};
    int32_t m_nDateFormat = 2;
    int32_t m_nTimeFormat = 1;
    bool m_bMarkInUsable = false;
    int64_t m_nMarkIn = 0;
    SYSTEMTIME m_result{};
    bool m_bFromMarkIn = false;

protected:
    BOOL OnInitDialog() override;
    void OnOK() override;
    BOOL OnHelpInfo(HELPINFO* info);
    void OnHelpCommand();
    // The pickers side by side at their ideal sizes, centred, each label just above its picker.
    void LayOutPickers();

    DECLARE_MESSAGE_MAP()
};
