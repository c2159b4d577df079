/*
 * Edits five independent metadata changes: timecode, date and time, user bits, the wide flag and
 * the drop-frame flag. Each has a check box that enables its controls and a flag that says whether
 * it applies. The setters store values before the page is created, OnInitDialog shows them,
 * OnKillActive checks the enabled groups and OnOK stores everything for the getters. The zero
 * buttons and the user-bit edits also update the stored values while the page is open. m_created
 * keeps the check and the store away from controls that do not exist.
 */
#include "options/OptMetaEdit.h"

#include "core/base/ValueHelpers.h"
#include "core/window/HelpPages.h"
#include "options/PageControls.h"
#include "options/PageFieldCheck.h"
#include "resources/OptMetaEditIds.h"

#include <cstdio>
#include <string>

namespace {

// The edits, spins and limits share one index with m_tc: hours, minutes, seconds, frames. A change
// of order must be made in all of them.
constexpr UINT kTcEdits[] = {IDC_META_TC_HOURS, IDC_META_TC_MINUTES, IDC_META_TC_SECONDS, IDC_META_TC_FRAMES};
constexpr UINT kTcSpins[] = {IDC_META_TC_HOURS_SPIN, IDC_META_TC_MINUTES_SPIN, IDC_META_TC_SECONDS_SPIN,
                             IDC_META_TC_FRAMES_SPIN};
// The highest value of each field. The lowest is its negative when adjusting and 0 when starting
// from a timecode.
constexpr int kTcHigh[] = {23, 59, 59, 29};
constexpr UINT kUserBits[] = {IDC_META_UB_1, IDC_META_UB_2, IDC_META_UB_3, IDC_META_UB_4};
// The position plus one is the value kept in m_dtMode: 1 start from, 2 adjust by, 3 from the file
// name.
constexpr UINT kDtModes[] = {IDC_META_DT_START, IDC_META_DT_ADJUST, IDC_META_DT_FROM_NAME};

// Passed to the date check for mode 1; mode 2 uses kAdjustAmountBounds instead.
constexpr DateAmountBounds kStartFromBounds{0, 1, 12, 1, 31, 0, 0, 0};

// A user-bit text as its byte: trimmed, empty reads as 0, else hexadecimal 00 to FF.
bool ReadUserBit(const CString& text, int& value)
{
    int32_t v = 0;
    std::string s(static_cast<const char*>(text));
    // Blank text is replaced before parsing, so an edit with only spaces in it counts as 0 and is
    // not an error.
    if (s.find_first_not_of(" \t\r\n") == std::string::npos)
        s = "0";
    // The output is written only after both tests pass. Callers hand in the stored byte directly
    // and rely on a failure leaving it as it was.
    if (!ParseHexValue(s.c_str(), v) || v < 0 || v > 255)
        return false;
    value = v;
    return true;
}

// Only the low byte is printed, in two digits: 10 gives "0A", 300 gives "2C" and -1 gives "FF".
std::string Hex2(int value)
{
    char text[8];
    std::snprintf(text, sizeof text, "%02X", static_cast<unsigned>(value) & 0xFFu);
    return text;
}

} // namespace

BEGIN_MESSAGE_MAP(COptMetaEdit, CPropertyPage)
    ON_BN_CLICKED(IDC_META_TC_ENABLE, &COptMetaEdit::OnTimecodeEnable)
    ON_BN_CLICKED(IDC_META_DT_ENABLE, &COptMetaEdit::OnDateTimeEnable)
    ON_BN_CLICKED(IDC_META_DT_START, &COptMetaEdit::OnDateTimeValues)
    ON_BN_CLICKED(IDC_META_DT_ADJUST, &COptMetaEdit::OnDateTimeValues)
    ON_BN_CLICKED(IDC_META_DT_FROM_NAME, &COptMetaEdit::OnDateTimeFromName)
    ON_BN_CLICKED(IDC_META_UB_ENABLE, &COptMetaEdit::OnUserBitsEnable)
    ON_BN_CLICKED(IDC_META_WIDE_ENABLE, &COptMetaEdit::OnWideEnable)
    ON_BN_CLICKED(IDC_META_NTSC_ENABLE, &COptMetaEdit::OnNtscEnable)
    ON_BN_CLICKED(IDC_META_TC_ZERO, &COptMetaEdit::OnZeroTimecode)
    ON_BN_CLICKED(IDC_AMOUNT_ZERO_DATE, &COptMetaEdit::OnZeroDate)
    ON_BN_CLICKED(IDC_AMOUNT_ZERO_TIME, &COptMetaEdit::OnZeroTime)
    ON_EN_KILLFOCUS(IDC_META_UB_1, &COptMetaEdit::OnUserBit1KillFocus)
    ON_EN_KILLFOCUS(IDC_META_UB_2, &COptMetaEdit::OnUserBit2KillFocus)
    ON_EN_KILLFOCUS(IDC_META_UB_3, &COptMetaEdit::OnUserBit3KillFocus)
    ON_EN_KILLFOCUS(IDC_META_UB_4, &COptMetaEdit::OnUserBit4KillFocus)
    ON_WM_CTLCOLOR()
    ON_MESSAGE(WM_COMMANDHELP, &COptMetaEdit::OnCommandHelp)
END_MESSAGE_MAP()

COptMetaEdit::COptMetaEdit() : CPropertyPage(IDD_OPT_META_EDIT) {}

// The values are stored without a check. Mode 1 is "Start from"; OnInitDialog shows anything else
// as "Adjust by".
void COptMetaEdit::SetTimecodeChange(bool enabled, int mode, int hours, int minutes, int seconds, int frames)
{
    m_tcEnabled = enabled;
    m_tcMode = mode;
    m_tc[0] = hours;
    m_tc[1] = minutes;
    m_tc[2] = seconds;
    m_tc[3] = frames;
}

void COptMetaEdit::GetTimecodeChange(bool* enabled, int* mode, int* hours, int* minutes, int* seconds, int* frames) const
{
    *enabled = m_tcEnabled;
    *mode = m_tcMode;
    *hours = m_tc[0];
    *minutes = m_tc[1];
    *seconds = m_tc[2];
    *frames = m_tc[3];
}

void COptMetaEdit::SetDateTimeChange(bool enabled, int mode, int years, int months, int days, int hours, int minutes,
                                     int seconds)
{
    m_dtEnabled = enabled;
    m_dtMode = mode;
    // This order of years, months, days, hours, minutes, seconds is the one GetDateTimeChange
    // reads by index.
    m_dt = {years, months, days, hours, minutes, seconds};
}

void COptMetaEdit::GetDateTimeChange(bool* enabled, int* mode, int* years, int* months, int* days, int* hours,
                                     int* minutes, int* seconds) const
{
    *enabled = m_dtEnabled;
    *mode = m_dtMode;
    *years = m_dt[0];
    *months = m_dt[1];
    *days = m_dt[2];
    *hours = m_dt[3];
    *minutes = m_dt[4];
    *seconds = m_dt[5];
}

// Each argument is meant as one byte. A larger number is stored whole, but the page shows only its
// low eight bits.
void COptMetaEdit::SetUserBitsChange(bool enabled, int b1, int b2, int b3, int b4)
{
    m_ubEnabled = enabled;
    m_ub[0] = b1;
    m_ub[1] = b2;
    m_ub[2] = b3;
    m_ub[3] = b4;
}

void COptMetaEdit::GetUserBitsChange(bool* enabled, int* b1, int* b2, int* b3, int* b4) const
{
    *enabled = m_ubEnabled;
    *b1 = m_ub[0];
    *b2 = m_ub[1];
    *b3 = m_ub[2];
    *b4 = m_ub[3];
}

// The enabling check box is not in the list, since greying it would leave no way to turn the group
// on again.
void COptMetaEdit::EnableTimecode(bool enable)
{
    EnableControls(*this,
                   {IDC_META_TC_START, IDC_META_TC_ADJUST, IDC_META_TC_HOURS, IDC_META_TC_MINUTES, IDC_META_TC_SECONDS,
                    IDC_META_TC_FRAMES, IDC_META_TC_HOURS_SPIN, IDC_META_TC_MINUTES_SPIN, IDC_META_TC_SECONDS_SPIN,
                    IDC_META_TC_FRAMES_SPIN, IDC_META_TC_ZERO, IDC_META_TC_HOURS_LABEL, IDC_META_TC_MINUTES_LABEL,
                    IDC_META_TC_SECONDS_LABEL, IDC_META_TC_FRAMES_LABEL},
                   enable);
}

// Fills every control before setting which groups are enabled, so a disabled group still shows its
// stored values.
BOOL COptMetaEdit::OnInitDialog()
{
    m_created = true;
    CPropertyPage::OnInitDialog();
    // One loop serves both groups because each has four fields.
    for (size_t i = 0; i < 4; ++i) {
        // Three characters leave room for a minus sign, as in "-23".
        static_cast<CEdit*>(GetDlgItem(static_cast<int>(kTcEdits[i])))->SetLimitText(3);
        // The spins accept negative numbers in both modes, because switching the mode does not
        // change their range. CheckTimecode refuses negatives for "Start from".
        SetSpin(*this, kTcSpins[i], static_cast<short>(-kTcHigh[i]), static_cast<short>(kTcHigh[i]), m_tc[i]);
        static_cast<CEdit*>(GetDlgItem(static_cast<int>(kUserBits[i])))->SetLimitText(2);
        SetDlgItemText(static_cast<int>(kUserBits[i]), Hex2(m_ub[i]).c_str());
    }
    InitDateAmountSpins(*this, m_dt, 12, 31);

    CheckDlgButton(m_tcMode == 1 ? IDC_META_TC_START : IDC_META_TC_ADJUST, BST_CHECKED);
    // A mode other than 1 or 2 is shown as taking the date from the file name.
    CheckDlgButton(m_dtMode == 1 ? IDC_META_DT_START : m_dtMode == 2 ? IDC_META_DT_ADJUST : IDC_META_DT_FROM_NAME,
                   BST_CHECKED);

    // The index in the list is the value of m_wideFlag, 0 for 16:9 and 1 for 4:3, and OnOK stores
    // it unchanged. The strings must stay in this order.
    auto* wide = static_cast<CComboBox*>(GetDlgItem(IDC_META_WIDE_LIST));
    wide->AddString("16:9");
    wide->AddString("4:3");
    wide->SetCurSel(m_wideFlag == 1 ? 1 : 0);
    // Drop frame has to be entry 0, because OnOK recognises it by that index.
    auto* ntsc = static_cast<CComboBox*>(GetDlgItem(IDC_META_NTSC_LIST));
    ntsc->AddString("drop frame");
    ntsc->AddString("non-drop frame");
    ntsc->SetCurSel(m_dropFrame ? 0 : 1);

    CheckDlgButton(IDC_META_TC_ENABLE, m_tcEnabled ? BST_CHECKED : BST_UNCHECKED);
    // CheckDlgButton sends no click message, so the enable handlers do not run here and each group
    // is switched explicitly.
    EnableTimecode(m_tcEnabled);
    CheckDlgButton(IDC_META_DT_ENABLE, m_dtEnabled ? BST_CHECKED : BST_UNCHECKED);
    EnableControls(*this, {IDC_META_DT_START, IDC_META_DT_ADJUST, IDC_META_DT_FROM_NAME}, m_dtEnabled);
    // Mode 3 takes the values from the file name, so the amount fields stay grey even when the
    // group is on.
    EnableDateAmountFields(*this, m_dtEnabled && m_dtMode != 3);
    CheckDlgButton(IDC_META_UB_ENABLE, m_ubEnabled ? BST_CHECKED : BST_UNCHECKED);
    EnableControls(*this, {IDC_META_UB_1, IDC_META_UB_2, IDC_META_UB_3, IDC_META_UB_4}, m_ubEnabled);
    CheckDlgButton(IDC_META_WIDE_ENABLE, m_wideEnabled ? BST_CHECKED : BST_UNCHECKED);
    EnableControls(*this, {IDC_META_WIDE_LIST}, m_wideEnabled);
    CheckDlgButton(IDC_META_NTSC_ENABLE, m_ntscEnabled ? BST_CHECKED : BST_UNCHECKED);
    EnableControls(*this, {IDC_META_NTSC_LIST}, m_ntscEnabled);
    return TRUE;
}

void COptMetaEdit::OnTimecodeEnable() { EnableTimecode(IsDlgButtonChecked(IDC_META_TC_ENABLE) == BST_CHECKED); }

// Turning the group on does not enable the amounts by itself; the selected mode decides that too.
void COptMetaEdit::OnDateTimeEnable()
{
    const bool on = IsDlgButtonChecked(IDC_META_DT_ENABLE) == BST_CHECKED;
    EnableControls(*this, {IDC_META_DT_START, IDC_META_DT_ADJUST, IDC_META_DT_FROM_NAME}, on);
    EnableDateAmountFields(*this, on && IsDlgButtonChecked(IDC_META_DT_FROM_NAME) != BST_CHECKED);
}

// The mode buttons are enabled only while the group is on, so a click on one needs no second look
// at the check box.
void COptMetaEdit::OnDateTimeValues() { EnableDateAmountFields(*this, true); }
void COptMetaEdit::OnDateTimeFromName() { EnableDateAmountFields(*this, false); }

void COptMetaEdit::OnUserBitsEnable()
{
    EnableControls(*this, {IDC_META_UB_1, IDC_META_UB_2, IDC_META_UB_3, IDC_META_UB_4},
                   IsDlgButtonChecked(IDC_META_UB_ENABLE) == BST_CHECKED);
}

void COptMetaEdit::OnWideEnable()
{
    EnableControls(*this, {IDC_META_WIDE_LIST}, IsDlgButtonChecked(IDC_META_WIDE_ENABLE) == BST_CHECKED);
}

void COptMetaEdit::OnNtscEnable()
{
    EnableControls(*this, {IDC_META_NTSC_LIST}, IsDlgButtonChecked(IDC_META_NTSC_ENABLE) == BST_CHECKED);
}

// Clears the stored parts along with the spins, before OK.
void COptMetaEdit::OnZeroTimecode()
{
    for (size_t i = 0; i < 4; ++i) {
        m_tc[i] = 0;
        PageSpin(*this, kTcSpins[i])->SetPos(0);
    }
}

// The last argument selects the half to clear, true for the date and false for the time.
void COptMetaEdit::OnZeroDate() { ZeroDateAmounts(*this, m_dt, true); }
void COptMetaEdit::OnZeroTime() { ZeroDateAmounts(*this, m_dt, false); }

// The focus message reaches its handler without a control id, so each edit has a handler of its
// own that supplies it.
void COptMetaEdit::OnUserBit1KillFocus() { ShowUserBitAgain(IDC_META_UB_1); }
void COptMetaEdit::OnUserBit2KillFocus() { ShowUserBitAgain(IDC_META_UB_2); }
void COptMetaEdit::OnUserBit3KillFocus() { ShowUserBitAgain(IDC_META_UB_3); }
void COptMetaEdit::OnUserBit4KillFocus() { ShowUserBitAgain(IDC_META_UB_4); }

// Stores a valid entry and rewrites it in two digits, so "a" becomes "0A" and blank text "00".
// Invalid text stays as typed, and OnKillActive refuses it if the group is enabled.
void COptMetaEdit::ShowUserBitAgain(UINT id)
{
    CString text;
    GetDlgItemText(static_cast<int>(id), text);
    for (size_t i = 0; i < 4; ++i)
        if (kUserBits[i] == id && ReadUserBit(text, m_ub[i]))
            SetDlgItemText(static_cast<int>(id), Hex2(m_ub[i]).c_str());
}

// A brush from NegativeAmountColour is final; with null the base class chooses the colours.
HBRUSH COptMetaEdit::OnCtlColor(CDC* dc, CWnd* control, UINT kind)
{
    if (HBRUSH brush = NegativeAmountColour(dc, control, kind, m_white))
        return brush;
    return CPropertyPage::OnCtlColor(dc, control, kind);
}

// Tests the four parts in order and stops at the first bad one. Its message names the mode,
// because the lower limit depends on it.
BOOL COptMetaEdit::CheckTimecode()
{
    const bool start = IsDlgButtonChecked(IDC_META_TC_START) == BST_CHECKED;
    const char* prefix = start ? "\"Start from\" " : "\"Adjust by\" ";
    // One format per field, in the order of kTcEdits. The upper limits are written out and must
    // agree with kTcHigh; only the lower one is filled in.
    const char* formats[] = {"Timecode Hours must be in the range %d to 23", "Timecode Minutes must be in the range %d to 59",
                             "Timecode Secs must be in the range %d to 59", "Timecode Frames must be in the range %d to 29"};
    for (size_t i = 0; i < 4; ++i) {
        // The result carries a refusal in its high word and the value as a signed 16-bit number in
        // its low word.
        const DWORD pos = CheckEditText(*this, kTcEdits[i], static_cast<DWORD>(PageSpin(*this, kTcSpins[i])->GetPos()));
        const int low = start ? 0 : -kTcHigh[i];
        // The cast to short restores the sign: 0xFFFB is -5. For hours that passes with "Adjust
        // by", where the limit is -23, and fails with "Start from", where it is 0.
        if (HIWORD(pos) != 0 || static_cast<short>(LOWORD(pos)) < low) {
            char text[96];
            std::snprintf(text, sizeof text, formats[i], low);
            return RefuseField(*this, kTcEdits[i], (std::string(prefix) + text).c_str());
        }
    }
    return TRUE;
}

// A group that is switched off is not checked, so its contents cannot hold the user on the page.
BOOL COptMetaEdit::OnKillActive()
{
    if (m_created) {
        if (IsDlgButtonChecked(IDC_META_TC_ENABLE) == BST_CHECKED && !CheckTimecode())
            return FALSE;
        // Mode 3, or 0 when no button is checked, has no amounts to check.
        const int dtMode = FirstCheckedButton(*this, kDtModes);
        if (IsDlgButtonChecked(IDC_META_DT_ENABLE) == BST_CHECKED && (dtMode == 1 || dtMode == 2)) {
            if (!CheckDateAmounts(*this, dtMode == 1 ? kStartFromBounds : kAdjustAmountBounds,
                                  dtMode == 1 ? "\"Start from\" " : "\"Adjust by\" "))
                return FALSE;
        }
        if (IsDlgButtonChecked(IDC_META_UB_ENABLE) == BST_CHECKED) {
            for (UINT id : kUserBits) {
                CString text;
                GetDlgItemText(static_cast<int>(id), text);
                int value = 0;
                // An empty edit is filled with "00" and accepted. For other text only validity
                // matters here: the parsed value is dropped, and OnOK parses again to store it.
                if (text.IsEmpty())
                    SetDlgItemText(static_cast<int>(id), "00");
                else if (!ReadUserBit(text, value))
                    return RefuseField(*this, id, "User bit values must be hexadecimal values in the range 00 to FF");
            }
        }
    }
    return CPropertyPage::OnKillActive();
}

// Takes the values of disabled groups as well, so they are still there when the group is switched
// on again later.
void COptMetaEdit::OnOK()
{
    if (m_created) {
        for (size_t i = 0; i < 4; ++i)
            TakeSpinPosition(*this, kTcSpins[i], m_tc[i]);
        m_tcMode = IsDlgButtonChecked(IDC_META_TC_START) == BST_CHECKED ? 1 : 2;
        m_tcEnabled = IsDlgButtonChecked(IDC_META_TC_ENABLE) == BST_CHECKED;
        TakeDateAmounts(*this, m_dt);
        const int dtMode = FirstCheckedButton(*this, kDtModes);
        // Having no button checked gives 0, which is stored as 3 like the file-name mode.
        m_dtMode = dtMode == 1 || dtMode == 2 ? dtMode : 3;
        m_dtEnabled = IsDlgButtonChecked(IDC_META_DT_ENABLE) == BST_CHECKED;
        for (size_t i = 0; i < 4; ++i) {
            CString text;
            GetDlgItemText(static_cast<int>(kUserBits[i]), text);
            // The result is ignored on purpose of keeping the old byte: a switched-off group was
            // not checked and may hold text that does not parse.
            ReadUserBit(text, m_ub[i]);
        }
        m_ubEnabled = IsDlgButtonChecked(IDC_META_UB_ENABLE) == BST_CHECKED;
        m_wideFlag = static_cast<CComboBox*>(GetDlgItem(IDC_META_WIDE_LIST))->GetCurSel();
        m_wideEnabled = IsDlgButtonChecked(IDC_META_WIDE_ENABLE) == BST_CHECKED;
        m_dropFrame = static_cast<CComboBox*>(GetDlgItem(IDC_META_NTSC_LIST))->GetCurSel() == 0;
        m_ntscEnabled = IsDlgButtonChecked(IDC_META_NTSC_ENABLE) == BST_CHECKED;
    }
    CPropertyPage::OnOK();
}

// The nonzero answer ends MFC's search for a window that shows help.
LRESULT COptMetaEdit::OnCommandHelp(WPARAM, LPARAM)
{
    ShowHelpPage(m_hWnd, "options_modify_metadata.html");
    return TRUE;
}
