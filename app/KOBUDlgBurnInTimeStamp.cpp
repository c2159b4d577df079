// CKOBUDlg: the question of Burn-In New Time Stamp: the dialog starts from the recording's start as
// its date option finds it, and the chosen date and time become the base time of the burn-in.

#include "app/KOBUDlg.h"

#include "app/NewTimeStamp.h"
#include "app/UserDateTimeDialog.h"
#include "batch/BatchStartTime.h"

int64_t CKOBUDlg::NewTimeStampStart()
{
    // Only an open recording has a start to offer.
    if (!GraphOpen())
        return 0;
    return RecordingStartFileTime(m_szFilePath, m_nFileType, m_options);
}

bool CKOBUDlg::AskNewTimeStamp(int64_t& baseTime)
{
    baseTime = 0;
    CUserDateTimeDialog dialog(this);
    dialog.SetInitial(m_options.DateFormat, m_options.TimeFormat, NewTimeStampStart(),
                      m_nMarkInSlider >= 0 || m_nMarkIn >= 0 ? m_nMarkInTime : 0);
    if (dialog.DoModal() != IDOK)
        return false;
    int64_t chosen = 0;
    bool fromMarkIn = false;
    dialog.GetResult(&chosen, &fromMarkIn);
    baseTime = NewTimeStampBase(chosen, fromMarkIn, m_nMarkInTime);
    return true;
}
