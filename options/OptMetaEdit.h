#pragma once
// "Modify Metadata": what a rewrite of DV metadata changes — the time code (start from a value or
// shift it), the recording date and time (start from, shift, or take the start from the file
// name), the user bits, the widescreen flag and the NTSC drop-frame flag. The values live for the
// run of the program only; the page holds, shows, checks and returns them.
//
// Only the groups the user chose to change are checked when the page is left, and the date and
// time amounts only when they are used (not when the start comes from the file name).

#include "options/DateAmountFields.h"
#include "ui/AfxDlgs.h"

class COptMetaEdit : public CPropertyPage {
public:
    COptMetaEdit();

    // Stored as given, without clamping.
    void SetTimecodeChange(bool enabled, int mode, int hours, int minutes, int seconds, int frames);
    void GetTimecodeChange(bool* enabled, int* mode, int* hours, int* minutes, int* seconds, int* frames) const;
    void SetDateTimeChange(bool enabled, int mode, int years, int months, int days, int hours, int minutes, int seconds);
    void GetDateTimeChange(bool* enabled, int* mode, int* years, int* months, int* days, int* hours, int* minutes,
                           int* seconds) const;
    void SetUserBitsChange(bool enabled, int b1, int b2, int b3, int b4);
    void GetUserBitsChange(bool* enabled, int* b1, int* b2, int* b3, int* b4) const;

    // Read and written by the callers directly.
    bool m_wideEnabled = false;
    int m_wideFlag = 0; // 0 "16:9", 1 "4:3"
    bool m_ntscEnabled = false;
    bool m_dropFrame = true;

protected:
    BOOL OnInitDialog() override;
    BOOL OnKillActive() override;
    void OnOK() override;
    void OnTimecodeEnable();
    void OnDateTimeEnable();
    void OnDateTimeValues();
    void OnDateTimeFromName();
    void OnUserBitsEnable();
    void OnWideEnable();
    void OnNtscEnable();
    void OnZeroTimecode();
    void OnZeroDate();
    void OnZeroTime();
    void OnUserBit1KillFocus();
    void OnUserBit2KillFocus();
    void OnUserBit3KillFocus();
    void OnUserBit4KillFocus();
    HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT kind);
    LRESULT OnCommandHelp(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    void EnableTimecode(bool enable);
    BOOL CheckTimecode();
    void ShowUserBitAgain(UINT id);

    bool m_tcEnabled = false;
    int m_tcMode = 2;
    int m_tc[4] = {};
    bool m_dtEnabled = false;
    int m_dtMode = 2;
    DateAmounts m_dt{};
    bool m_ubEnabled = false;
    int m_ub[4] = {};
    CBrush m_white;
    bool m_created = false;
};
