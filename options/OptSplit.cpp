/*
 * Edits the choice of split trigger, the frame and second gaps, the preroll delay and the name
 * format. Values are brought into range by SetSplitOptions, shown when the page opens, checked
 * when it is left and taken over on OK. Trigger and name format are codes counted from 1 that
 * select a button in kTriggers or kNames. Only the gap belonging to the selected trigger is
 * enabled and checked.
 */
#include "options/OptSplit.h"

#include "core/window/HelpPages.h"
#include "options/PageControls.h"
#include "options/PageFieldCheck.h"
#include "resources/OptSplitIds.h"

namespace {

// The order defines the stored codes: position 0 is code 1. Moving an entry changes the meaning of
// values already held by callers.
constexpr UINT kTriggers[] = {IDC_SPLIT_TRIG_TIMECODE, IDC_SPLIT_TRIG_DATETIME, IDC_SPLIT_TRIG_USERBITS, IDC_SPLIT_TRIG_INDEX};
constexpr UINT kNames[] = {IDC_SPLIT_NAME_SEQUENCE, IDC_SPLIT_NAME_TIMECODE, IDC_SPLIT_NAME_DATETIME, IDC_SPLIT_NAME_USERBITS};

} // namespace

BEGIN_MESSAGE_MAP(COptSplit, CPropertyPage)
    ON_BN_CLICKED(IDC_SPLIT_TRIG_TIMECODE, &COptSplit::OnTriggerTimecode)
    ON_BN_CLICKED(IDC_SPLIT_TRIG_DATETIME, &COptSplit::OnTriggerDateTime)
    ON_BN_CLICKED(IDC_SPLIT_TRIG_USERBITS, &COptSplit::OnTriggerOther)
    ON_BN_CLICKED(IDC_SPLIT_TRIG_INDEX, &COptSplit::OnTriggerOther)
    ON_MESSAGE(WM_COMMANDHELP, &COptSplit::OnCommandHelp)
END_MESSAGE_MAP()

COptSplit::COptSplit() : CPropertyPage(IDD_OPT_SPLIT) {}

void COptSplit::SetSplitOptions(unsigned nameFormat, unsigned trigger, unsigned frameGap, unsigned secondGap, unsigned preRoll)
{
    // Limits a gap to 1 to 999: 0 becomes 1 and 1500 becomes 999. The comparison is unsigned, so a
    // negative number passed by a caller arrives as a huge value and also becomes 999.
    auto gap = [](unsigned g) { return g == 0 ? 1 : g > 999 ? 999 : static_cast<int>(g); };
    // An unknown code goes back to 1 instead of the nearest valid one, so 7 gives 1, not 4.
    m_nameFormat = (nameFormat >= 1 && nameFormat <= 4) ? static_cast<int>(nameFormat) : 1;
    m_trigger = (trigger >= 1 && trigger <= 4) ? static_cast<int>(trigger) : 1;
    m_frameGap = gap(frameGap);
    m_secondGap = gap(secondGap);
    // Unlike the gaps, the delay may be 0.
    m_preRoll = preRoll > 10 ? 10 : static_cast<int>(preRoll);
}

void COptSplit::GetSplitOptions(int* nameFormat, int* trigger, int* frameGap, int* secondGap, int* preRoll) const
{
    *nameFormat = m_nameFormat;
    *trigger = m_trigger;
    *frameGap = m_frameGap;
    *secondGap = m_secondGap;
    *preRoll = m_preRoll;
}

void COptSplit::EnableGaps(bool frames, bool seconds)
{
    EnableControls(*this, {IDC_SPLIT_FRAMES, IDC_SPLIT_FRAMES_SPIN}, frames);
    EnableControls(*this, {IDC_SPLIT_SECONDS, IDC_SPLIT_SECONDS_SPIN}, seconds);
}

BOOL COptSplit::OnInitDialog()
{
    m_created = true;
    CPropertyPage::OnInitDialog();
    // The text limits only restrict the number of digits. Two digits still allow 99 in the preroll
    // field, so OnKillActive has to check the range as well.
    static_cast<CEdit*>(GetDlgItem(IDC_SPLIT_FRAMES))->SetLimitText(3);
    static_cast<CEdit*>(GetDlgItem(IDC_SPLIT_SECONDS))->SetLimitText(3);
    static_cast<CEdit*>(GetDlgItem(IDC_SPLIT_PREROLL))->SetLimitText(2);
    SetSpin(*this, IDC_SPLIT_FRAMES_SPIN, 1, 999, m_frameGap);
    SetSpin(*this, IDC_SPLIT_SECONDS_SPIN, 1, 999, m_secondGap);
    SetSpin(*this, IDC_SPLIT_PREROLL_SPIN, 0, 10, m_preRoll);

    // CheckDlgButton does not clear the other buttons of a group, so they are all cleared before
    // one is set.
    for (UINT id : kTriggers)
        CheckDlgButton(static_cast<int>(id), BST_UNCHECKED);
    if (m_trigger >= 1 && m_trigger <= 4) {
        CheckDlgButton(static_cast<int>(kTriggers[m_trigger - 1]), BST_CHECKED);
        // Triggers 3 and 4 use no gap and leave both fields disabled.
        EnableGaps(m_trigger == 1, m_trigger == 2);
    }
    for (UINT id : kNames)
        CheckDlgButton(static_cast<int>(id), BST_UNCHECKED);
    if (m_nameFormat >= 1 && m_nameFormat <= 4)
        CheckDlgButton(static_cast<int>(kNames[m_nameFormat - 1]), BST_CHECKED);
    return TRUE;
}

void COptSplit::OnTriggerTimecode()
{
    EnableGaps(true, false);
    GetDlgItem(IDC_SPLIT_FRAMES_LABEL)->EnableWindow(TRUE);
}

void COptSplit::OnTriggerDateTime()
{
    EnableGaps(false, true);
    GetDlgItem(IDC_SPLIT_SECONDS_LABEL)->EnableWindow(TRUE);
}

void COptSplit::OnTriggerOther() { EnableGaps(false, false); }

BOOL COptSplit::OnKillActive()
{
    if (m_created) {
        // Asks the buttons, because m_trigger still holds the former choice until OK.
        const int trigger = FirstCheckedButton(*this, kTriggers);
        // A bad value in the gap field of a trigger that is not selected does not hold the user on
        // the page.
        if (trigger == 1 && !SpinFieldValid(*this, IDC_SPLIT_FRAMES_SPIN, IDC_SPLIT_FRAMES))
            return RefuseField(*this, IDC_SPLIT_FRAMES, "Timecode trigger must be in the range 1 to 999 frames");
        if (trigger == 2 && !SpinFieldValid(*this, IDC_SPLIT_SECONDS_SPIN, IDC_SPLIT_SECONDS))
            return RefuseField(*this, IDC_SPLIT_SECONDS, "Date/Time trigger must be in the range 1 to 999 seconds");
        // The preroll delay is checked whichever trigger is selected.
        if (!SpinFieldValid(*this, IDC_SPLIT_PREROLL_SPIN, IDC_SPLIT_PREROLL))
            return RefuseField(*this, IDC_SPLIT_PREROLL, "Preroll delay must be in the range 0 to 10 seconds");
    }
    return CPropertyPage::OnKillActive();
}

void COptSplit::OnOK()
{
    if (m_created) {
        TakeSpinPosition(*this, IDC_SPLIT_FRAMES_SPIN, m_frameGap);
        TakeSpinPosition(*this, IDC_SPLIT_SECONDS_SPIN, m_secondGap);
        TakeSpinPosition(*this, IDC_SPLIT_PREROLL_SPIN, m_preRoll);
        // A result of 0 means that no button is checked, and the former code is kept.
        if (const int n = FirstCheckedButton(*this, kNames))
            m_nameFormat = n;
        if (const int t = FirstCheckedButton(*this, kTriggers))
            m_trigger = t;
    }
    CPropertyPage::OnOK();
}

LRESULT COptSplit::OnCommandHelp(WPARAM, LPARAM)
{
    ShowHelpPage(m_hWnd, "options_splitter.html");
    return TRUE;
}
