/*
 * Shows one picker for the time and one for the date, and merges what they hold into a single
 * SYSTEMTIME. SetInitial has to run before the dialog opens, because OnInitDialog takes the
 * formats, the start value and the usability of the mark from the members it fills. OnOK copies
 * the controls into m_result and m_bFromMarkIn while the windows still exist, so GetResult can
 * convert them later without touching a control.
 */
#include "app/UserDateTimeDialog.h"

#include "core/window/HelpPages.h"
#include "resources/UserDateTimeIds.h"
#include "ui/DateTimePick.h"

#include <algorithm>

namespace {

constexpr char kHelpPage[] = "tools_burn-in_new_time_stamp.html";

struct DateFormatText {
    const char* picker;
    const char* label;
};

// The picker needs MM for the month, as mm means minutes in its format language; the label is only
// read by the user and can show lower case.
DateFormatText DateFormatOf(int32_t code)
{
    switch (code) {
    case 1: return {" dd / MM / yyyy ", " dd / mm / yyyy "};
    case 3: return {" yyyy / MM / dd ", " yyyy / mm / dd "};
    default: return {" MM / dd / yyyy ", " mm / dd / yyyy "};
    }
}

} // namespace

BEGIN_MESSAGE_MAP(CUserDateTimeDialog, CDialog)
    ON_WM_HELPINFO()
    ON_COMMAND(ID_HELP, &CUserDateTimeDialog::OnHelpCommand)
END_MESSAGE_MAP()

CUserDateTimeDialog::CUserDateTimeDialog(CWnd* pParent) : CDialog(IDD_USER_DATE_TIME, pParent) {}

void CUserDateTimeDialog::SetInitial(int32_t dateFormat, int32_t timeFormat, int64_t initial, int64_t markIn)
{
    m_nDateFormat = dateFormat;
    m_nTimeFormat = timeFormat;
    m_bInitialKnown = false;
    if (initial > 0) {
        // The count is split into its 32-bit halves: 0x0000000100000002 gives a low part of 2 and
        // a high part of 1.
        FILETIME ft{static_cast<DWORD>(initial), static_cast<DWORD>(static_cast<uint64_t>(initial) >> 32)};
        // A count that cannot be converted leaves the flag false, and OnInitDialog then does not
        // set the pickers.
        m_bInitialKnown = FileTimeToSystemTime(&ft, &m_initial) != FALSE;
    }
    m_nMarkIn = markIn;
    m_bMarkInUsable = markIn > 0;
}

void CUserDateTimeDialog::GetResult(int64_t* fileTime, bool* fromMarkIn) const
{
    *fileTime = 0;
    FILETIME ft{};
    // A year of 0 means OnOK has not stored a choice yet, since m_result starts zeroed.
    if (m_result.wYear == 0 || !SystemTimeToFileTime(&m_result, &ft))
        return;
    *fileTime = static_cast<int64_t>((static_cast<uint64_t>(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
    *fromMarkIn = m_bFromMarkIn;
}

BOOL CUserDateTimeDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    m_hTimePicker = ::GetDlgItem(m_hWnd, IDC_UDT_TIME);
    m_hDatePicker = ::GetDlgItem(m_hWnd, IDC_UDT_DATE);
    SetDlgItemText(IDC_UDT_DESCRIPTION,
                   "This tool is exactly the same as \"Burn-In Time Stamp\" except that you use the controls below to "
                   "choose a completely NEW date and time to stamp onto the video file. It overrides the date and time "
                   "that may have been stored by the camera, and ignores the \"Adjust Date and Time\" setting.");
    DateTime_SetFormat(m_hTimePicker, m_nTimeFormat == 2 ? " hh : mm : ss tt " : " HH : mm : ss ");
    SetDlgItemText(IDC_UDT_TIME_FORMAT, " hh : mm : ss ");
    const DateFormatText date = DateFormatOf(m_nDateFormat);
    DateTime_SetFormat(m_hDatePicker, date.picker);
    SetDlgItemText(IDC_UDT_DATE_FORMAT, date.label);
    if (m_bInitialKnown) {
        DateTime_SetSystemtime(m_hTimePicker, GDT_VALID, &m_initial);
        DateTime_SetSystemtime(m_hDatePicker, GDT_VALID, &m_initial);
    }
    LayOutPickers();
    CheckRadioButton(IDC_UDT_FROM_START, IDC_UDT_FROM_MARK_IN, IDC_UDT_FROM_START);
    // The two buttons' ids are not in order: each is set on its own.
    CheckDlgButton(IDC_UDT_FROM_START, BST_CHECKED);
    CheckDlgButton(IDC_UDT_FROM_MARK_IN, BST_UNCHECKED);
    ::EnableWindow(::GetDlgItem(m_hWnd, IDC_UDT_FROM_MARK_IN), m_bMarkInUsable);
    return TRUE;
}

void CUserDateTimeDialog::LayOutPickers()
{
    SIZE time{}, date{};
    DateTime_GetIdealSize(m_hTimePicker, &time);
    DateTime_GetIdealSize(m_hDatePicker, &date);
    // Only row.top is used below: ScreenToClient converts just the first point of the rectangle,
    // so its right and bottom stay in screen coordinates.
    RECT client{}, row{};
    ::GetClientRect(m_hWnd, &client);
    ::GetWindowRect(m_hTimePicker, &row);
    ::ScreenToClient(m_hWnd, reinterpret_cast<POINT*>(&row));
    const int height = std::max(time.cy, date.cy);
    // Both pickers and the 10 pixel gap are centred as one block: a client width of 400 with
    // pickers of 100 and 150 gives (400 - 260) / 2 = 70, and the date starts at 180.
    const int left = (client.right - (time.cx + 10 + date.cx)) / 2;
    ::MoveWindow(m_hTimePicker, left, row.top, time.cx, height, TRUE);
    ::MoveWindow(m_hDatePicker, left + time.cx + 10, row.top, date.cx, height, TRUE);
    auto placeLabel = [&](int id, int pickerLeft) {
        HWND label = ::GetDlgItem(m_hWnd, id);
        RECT rc{};
        ::GetWindowRect(label, &rc);
        const int labelHeight = rc.bottom - rc.top;
        ::MoveWindow(label, pickerLeft - 2, row.top - 4 - labelHeight, rc.right - rc.left, labelHeight, TRUE);
    };
    placeLabel(IDC_UDT_TIME_FORMAT, left);
    placeLabel(IDC_UDT_DATE_FORMAT, left + time.cx + 10);
}

void CUserDateTimeDialog::OnOK()
{
    // The time picker fills a whole SYSTEMTIME, date included, so its date fields are then
    // replaced by those of the date picker.
    SYSTEMTIME date{};
    DateTime_GetSystemtime(m_hTimePicker, &m_result);
    DateTime_GetSystemtime(m_hDatePicker, &date);
    m_result.wYear = date.wYear;
    m_result.wMonth = date.wMonth;
    m_result.wDayOfWeek = date.wDayOfWeek;
    m_result.wDay = date.wDay;
    m_bFromMarkIn = IsDlgButtonChecked(IDC_UDT_FROM_MARK_IN) == BST_CHECKED && m_bMarkInUsable;
    EndDialog(IDOK);
}

BOOL CUserDateTimeDialog::OnHelpInfo(HELPINFO* info)
{
    // Help asked for on a menu item opens no page, but still counts as handled.
    if (info && info->iContextType == HELPINFO_WINDOW)
        ShowHelpPage(GetParent() ? GetParent()->m_hWnd : m_hWnd, kHelpPage);
    return TRUE;
}

void CUserDateTimeDialog::OnHelpCommand() { ShowHelpPage(GetParent() ? GetParent()->m_hWnd : m_hWnd, kHelpPage); }
