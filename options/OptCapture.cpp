/*
 * Moves one CaptureOptions value between the caller and the page's controls. SetCaptureOptions
 * fills m_values, OnInitDialog copies it into the controls, and OnOK reads the controls back so
 * that GetCaptureOptions can return them. The setter does not touch the controls, so it has to run
 * before the page is created. The stop buttons only enable the fields that belong to the chosen
 * stop, and OnKillActive checks those same fields. m_created guards both reads of the controls, so
 * a page that was not opened keeps the values it was given.
 */
#include "options/OptCapture.h"

#include "core/window/HelpPages.h"
#include "options/PageControls.h"
#include "options/PageFieldCheck.h"
#include "resources/OptCaptureIds.h"

namespace {

// The position in this array is the trigger value itself (0, 1, 2), so the order must match
// CaptureOptions::trigger.
constexpr UINT kTriggers[] = {IDC_CAPTURE_STOP_USER, IDC_CAPTURE_STOP_DURATION, IDC_CAPTURE_STOP_NOFRAMES};
// The AVI type is the position plus one, which is the number FirstCheckedButton gives.
constexpr UINT kAviTypes[] = {IDC_CAPTURE_AVI_TYPE1, IDC_CAPTURE_AVI_TYPE2};

} // namespace

BEGIN_MESSAGE_MAP(COptCapture, CPropertyPage)
    ON_BN_CLICKED(IDC_CAPTURE_STOP_USER, &COptCapture::OnStopUser)
    ON_BN_CLICKED(IDC_CAPTURE_STOP_DURATION, &COptCapture::OnStopDuration)
    ON_BN_CLICKED(IDC_CAPTURE_STOP_NOFRAMES, &COptCapture::OnStopNoFrames)
    ON_BN_CLICKED(IDC_CAPTURE_ZERO, &COptCapture::OnZero)
    ON_MESSAGE(WM_COMMANDHELP, &COptCapture::OnCommandHelp)
END_MESSAGE_MAP()

COptCapture::COptCapture() : CPropertyPage(IDD_OPT_CAPTURE) {}

// Only the trigger and the AVI type are normalised: a trigger of 5 is stored as 0 and an AVI type
// of 0 as 2. The times are stored as they come.
void COptCapture::SetCaptureOptions(int trigger, int hours, int minutes, int seconds, int noFramesSeconds, int aviType,
                                    bool useSplitter, bool slaveToCamera, bool currentDateTime)
{
    // The list is matched to CaptureOptions by position. Swapping two int members there would
    // still compile and would mix up the values here.
    m_values = {(trigger == 1 || trigger == 2) ? trigger : 0,
                hours,
                minutes,
                seconds,
                noFramesSeconds,
                (aviType == 1 || aviType == 2) ? aviType : 2,
                useSplitter,
                slaveToCamera,
                currentDateTime};
}

// Every pointer is written without a test, so the caller must pass nine valid ones.
void COptCapture::GetCaptureOptions(int* trigger, int* hours, int* minutes, int* seconds, int* noFramesSeconds,
                                    int* aviType, bool* useSplitter, bool* slaveToCamera, bool* currentDateTime) const
{
    *trigger = m_values.trigger;
    *hours = m_values.hours;
    *minutes = m_values.minutes;
    *seconds = m_values.seconds;
    *noFramesSeconds = m_values.noFramesSeconds;
    *aviType = m_values.aviType;
    *useSplitter = m_values.useSplitter;
    *slaveToCamera = m_values.slaveToCamera;
    *currentDateTime = m_values.currentDateTime;
}

// The two groups are switched independently, so passing false twice greys both, as the user stop
// needs neither.
void COptCapture::EnableStops(bool duration, bool noFrames)
{
    EnableControls(*this,
                   {IDC_CAPTURE_HOURS, IDC_CAPTURE_HOURS_SPIN, IDC_CAPTURE_MINUTES, IDC_CAPTURE_MINUTES_SPIN,
                    IDC_CAPTURE_SECONDS, IDC_CAPTURE_SECONDS_SPIN, IDC_CAPTURE_ZERO, IDC_CAPTURE_HOURS_LABEL,
                    IDC_CAPTURE_MINUTES_LABEL, IDC_CAPTURE_SECONDS_LABEL},
                   duration);
    EnableControls(*this, {IDC_CAPTURE_NOFRAMES, IDC_CAPTURE_NOFRAMES_SPIN}, noFrames);
}

BOOL COptCapture::OnInitDialog()
{
    // From here on OnKillActive and OnOK may read the controls.
    m_created = true;
    CPropertyPage::OnInitDialog();
    // Two digits are enough for the largest limits below: 23, 59 and 99.
    for (UINT id : {IDC_CAPTURE_HOURS, IDC_CAPTURE_MINUTES, IDC_CAPTURE_SECONDS, IDC_CAPTURE_NOFRAMES})
        static_cast<CEdit*>(GetDlgItem(static_cast<int>(id)))->SetLimitText(2);
    SetSpin(*this, IDC_CAPTURE_HOURS_SPIN, 0, 23, m_values.hours);
    SetSpin(*this, IDC_CAPTURE_MINUTES_SPIN, 0, 59, m_values.minutes);
    SetSpin(*this, IDC_CAPTURE_SECONDS_SPIN, 0, 59, m_values.seconds);
    // This range starts at 1, not 0, in line with the message in OnKillActive.
    SetSpin(*this, IDC_CAPTURE_NOFRAMES_SPIN, 1, 99, m_values.noFramesSeconds);

    // CheckDlgButton does not clear the other buttons of a group, so all three are cleared before
    // one is set.
    for (UINT id : kTriggers)
        CheckDlgButton(static_cast<int>(id), BST_UNCHECKED);
    // m_values is public and can be filled without the setter, so the index is tested before it is
    // used on kTriggers. A value outside 0 to 2 leaves no button checked, and OnOK then keeps the
    // stored trigger.
    if (m_values.trigger >= 0 && m_values.trigger <= 2) {
        CheckDlgButton(static_cast<int>(kTriggers[m_values.trigger]), BST_CHECKED);
        EnableStops(m_values.trigger == 1, m_values.trigger == 2);
    }
    CheckDlgButton(IDC_CAPTURE_AVI_TYPE1, m_values.aviType == 1 ? BST_CHECKED : BST_UNCHECKED);
    // Any type other than 1 is shown as type 2, so one of the two buttons is set in every case.
    CheckDlgButton(IDC_CAPTURE_AVI_TYPE2, m_values.aviType == 1 ? BST_UNCHECKED : BST_CHECKED);
    CheckDlgButton(IDC_CAPTURE_SPLIT, m_values.useSplitter ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_CAPTURE_SLAVE, m_values.slaveToCamera ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_CAPTURE_CURRENT_TOD, m_values.currentDateTime ? BST_CHECKED : BST_UNCHECKED);
    return TRUE;
}

// The three handlers change only which fields are enabled. The trigger itself is read from the
// buttons in OnOK.
void COptCapture::OnStopUser() { EnableStops(false, false); }
void COptCapture::OnStopDuration() { EnableStops(true, false); }
void COptCapture::OnStopNoFrames() { EnableStops(false, true); }

// The stored duration changes together with the spins, without waiting for OnOK.
void COptCapture::OnZero()
{
    m_values.hours = m_values.minutes = m_values.seconds = 0;
    for (UINT id : {IDC_CAPTURE_HOURS_SPIN, IDC_CAPTURE_MINUTES_SPIN, IDC_CAPTURE_SECONDS_SPIN})
        PageSpin(*this, id)->SetPos(0);
}

// Checks only what the chosen stop uses, so a bad value in a greyed field does not hold the user
// on the page. The first field that fails ends the check with its own message.
BOOL COptCapture::OnKillActive()
{
    if (m_created) {
        // FirstCheckedButton counts from 1 and gives 0 for none. With no button checked the
        // trigger is therefore -1 and both checks are skipped.
        const int trigger = FirstCheckedButton(*this, kTriggers) - 1;
        if (trigger == 1) {
            if (!SpinFieldValid(*this, IDC_CAPTURE_HOURS_SPIN, IDC_CAPTURE_HOURS))
                return RefuseField(*this, IDC_CAPTURE_HOURS, "Hours must be in the range 0 to 23");
            if (!SpinFieldValid(*this, IDC_CAPTURE_MINUTES_SPIN, IDC_CAPTURE_MINUTES))
                return RefuseField(*this, IDC_CAPTURE_MINUTES, "Minutes must be in the range 0 to 59");
            if (!SpinFieldValid(*this, IDC_CAPTURE_SECONDS_SPIN, IDC_CAPTURE_SECONDS))
                return RefuseField(*this, IDC_CAPTURE_SECONDS, "Secs must be in the range 0 to 59");
            // The positions go into locals, so a refused duration leaves m_values unchanged.
            int h = 0, m = 0, s = 0;
            TakeSpinPosition(*this, IDC_CAPTURE_HOURS_SPIN, h);
            TakeSpinPosition(*this, IDC_CAPTURE_MINUTES_SPIN, m);
            TakeSpinPosition(*this, IDC_CAPTURE_SECONDS_SPIN, s);
            // Each part may be 0 by itself, but not all three: 0, 0, 1 passes and 0, 0, 0 is
            // refused.
            if (h == 0 && m == 0 && s == 0)
                return RefuseField(*this, IDC_CAPTURE_SECONDS, "Duration must be greater than 00:00:00");
        }
        if (trigger == 2 && !SpinFieldValid(*this, IDC_CAPTURE_NOFRAMES_SPIN, IDC_CAPTURE_NOFRAMES))
            return RefuseField(*this, IDC_CAPTURE_NOFRAMES, "No frames delivered must be in the range 1 to 99 secs");
    }
    return CPropertyPage::OnKillActive();
}

void COptCapture::OnOK()
{
    if (m_created) {
        // All four numbers are taken whatever the trigger is, so the fields of a stop that is not
        // chosen are stored too.
        TakeSpinPosition(*this, IDC_CAPTURE_HOURS_SPIN, m_values.hours);
        TakeSpinPosition(*this, IDC_CAPTURE_MINUTES_SPIN, m_values.minutes);
        TakeSpinPosition(*this, IDC_CAPTURE_SECONDS_SPIN, m_values.seconds);
        TakeSpinPosition(*this, IDC_CAPTURE_NOFRAMES_SPIN, m_values.noFramesSeconds);
        // The result is the position plus one: the duration button gives 2, stored as trigger 1.
        // With 0, no button checked, the old trigger stays.
        if (const int t = FirstCheckedButton(*this, kTriggers))
            m_values.trigger = t - 1;
        // Nothing is subtracted here, because the AVI types themselves start at 1.
        if (const int a = FirstCheckedButton(*this, kAviTypes))
            m_values.aviType = a;
        m_values.useSplitter = IsDlgButtonChecked(IDC_CAPTURE_SPLIT) == BST_CHECKED;
        m_values.slaveToCamera = IsDlgButtonChecked(IDC_CAPTURE_SLAVE) == BST_CHECKED;
        m_values.currentDateTime = IsDlgButtonChecked(IDC_CAPTURE_CURRENT_TOD) == BST_CHECKED;
    }
    CPropertyPage::OnOK();
}

// In MFC a nonzero answer to WM_COMMANDHELP says that help was shown, so the parent windows are
// not asked.
LRESULT COptCapture::OnCommandHelp(WPARAM, LPARAM)
{
    ShowHelpPage(m_hWnd, "options_capture.html");
    return TRUE;
}
