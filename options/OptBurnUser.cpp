/*
 * Runs the options page that sets the position of each burned-in item, as X and Y percentages, and
 * the orientation. The rows come from kBurnPositionRows, and m_x and m_y hold their values in the
 * same order. SetPositions unpacks the caller's table, OnInitDialog copies the rows to the spin
 * controls, OnKillActive checks them, OnOK reads them back and GetPositions packs them again. The
 * advanced flag switches the page's controls on or off, and in advanced mode the time stamp flag
 * and the file type decide which rows are usable.
 */
#include "options/OptBurnUser.h"

#include "options/OptBurn.h"
#include "options/PageFieldCheck.h"

#include "core/base/FileHelpers.h"
#include "core/window/HelpPages.h"
#include "resources/OptBurnUserIds.h"

#include <iterator>

static_assert(std::size(kBurnPositionRows) == COptBurnUser::kRows);

namespace {

// The stored value is not the list position: "Landscape 180°" sits at index 2 but has the value 3,
// so the value is kept as item data.
struct Orientation {
    const char* text;
    int value;
};

constexpr Orientation kOrientations[] = {
    {"Automatic (recommended)", 0}, {"Landscape", 1},       {"Landscape 180°", 3},
    {"Portrait 90° CCW", 2},        {"Portrait 90° CW", 4},
};

// The check goes through the rows in this order: frame type comes before file progress.
constexpr size_t kCheckOrder[] = {0, 1, 3, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 20, 21};
// Checks only the length; a row listed twice would leave another one unchecked.
static_assert(std::size(kCheckOrder) == COptBurnUser::kRows);

// Indexes into kBurnPositionRows, so reordering that table means changing these as well.
constexpr size_t kRecTimeRow = 4, kRecDateRow = 5, kFrameTypeRow = 3, kAudioRow = 14;

// The rows that stay usable in time stamp mode. Custom text and logo are found by their bit code,
// the other two by index.
bool IsTimeStampRow(size_t row)
{
    const int bit = kBurnPositionRows[row].bit;
    return row == kRecTimeRow || row == kRecDateRow || bit == kBurnPositionCustomText || bit == kBurnPositionLogo;
}

} // namespace

const CRuntimeClass COptBurnUser::classCOptBurnUser = {"COptBurnUser", sizeof(COptBurnUser), 0xFFFF, nullptr,
                                                       &CPropertyPage::classCPropertyPage};
const CRuntimeClass* COptBurnUser::GetRuntimeClass() const { return &classCOptBurnUser; }

BEGIN_MESSAGE_MAP(COptBurnUser, CPropertyPage)
    ON_MESSAGE(WM_COMMANDHELP, &COptBurnUser::OnCommandHelp)
END_MESSAGE_MAP()

COptBurnUser::COptBurnUser() : CPropertyPage(IDD_OPT_BURN_USER) {}

COptBurnUser::~COptBurnUser() = default;

void COptBurnUser::SetAdvancedLayout(bool advanced)
{
    m_advanced = advanced;
    // Without a window the flag is only remembered; OnInitDialog applies it.
    if (!m_hWnd)
        return;
    if (advanced)
        EnableAdvancedControls();
    else
        DisableAdvancedControls();
}

// Rows with a bit of 0 or more take two table bytes, X then Y: bit 3 uses entries 6 and 7. The
// other rows take a word with X in the second byte and Y in the lowest, so 0x0A5A gives X 10 and Y
// 90.
void COptBurnUser::SetPositions(const std::array<uint8_t, 64>& table, uint32_t customTextWord, uint32_t logoWord)
{
    for (size_t row = 0; row < kRows; ++row) {
        const int bit = kBurnPositionRows[row].bit;
        if (bit >= 0) {
            m_x[row] = table[2 * bit];
            m_y[row] = table[2 * bit + 1];
        } else {
            const uint32_t word = bit == kBurnPositionCustomText ? customTextWord : logoWord;
            m_x[row] = (word >> 8) & 0xFF;
            m_y[row] = word & 0xFF;
        }
    }
}

// Reverses SetPositions: X 10 and Y 90 give 10 * 256 + 90 = 2650, which is 0x0A5A. Table entries
// without a row keep the caller's values.
void COptBurnUser::GetPositions(std::array<uint8_t, 64>& table, uint32_t* customTextWord, uint32_t* logoWord) const
{
    for (size_t row = 0; row < kRows; ++row) {
        const int bit = kBurnPositionRows[row].bit;
        const uint32_t word = (m_x[row] & 0xFF) * 256 + (m_y[row] & 0xFF);
        if (bit >= 0) {
            table[2 * bit] = static_cast<uint8_t>(m_x[row]);
            table[2 * bit + 1] = static_cast<uint8_t>(m_y[row]);
        } else if (bit == kBurnPositionCustomText) {
            *customTextWord = word;
        } else {
            *logoWord = word;
        }
    }
}

void COptBurnUser::DoDataExchange(CDataExchange* pDX)
{
    CPropertyPage::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_BURNPOS_ORIENTATION, m_orientationList);
}

void COptBurnUser::EnableRow(size_t row, bool enable)
{
    const BurnPositionRow& r = kBurnPositionRows[row];
    for (UINT id : {r.label, r.xEdit, r.xSpin, r.yEdit, r.ySpin})
        GetDlgItem(static_cast<int>(id))->EnableWindow(enable);
}

void COptBurnUser::EnableAdvancedControls()
{
    for (UINT id : {IDC_BURNPOS_HEAD_X_LEFT, IDC_BURNPOS_HEAD_Y_LEFT, IDC_BURNPOS_HEAD_X_RIGHT, IDC_BURNPOS_HEAD_Y_RIGHT,
                    IDC_BURNPOS_ORIENTATION_LABEL, IDC_BURNPOS_ORIENTATION})
        GetDlgItem(id)->EnableWindow(TRUE);
    for (size_t row = 0; row < kRows; ++row) {
        bool enable = true;
        // Time stamp mode comes first: while it is on, the file type is not asked.
        if (m_timeStampMode)
            enable = IsTimeStampRow(row);
        else if (row == kFrameTypeRow)
            enable = BurnFrameTypeOffered(m_fileType);
        else if (row == kAudioRow)
            enable = BurnAudioOffered(m_fileType);
        EnableRow(row, enable);
    }
}

void COptBurnUser::DisableAdvancedControls()
{
    for (UINT id : {IDC_BURNPOS_HEAD_X_LEFT, IDC_BURNPOS_HEAD_Y_LEFT, IDC_BURNPOS_HEAD_X_RIGHT, IDC_BURNPOS_HEAD_Y_RIGHT,
                    IDC_BURNPOS_ORIENTATION_LABEL, IDC_BURNPOS_ORIENTATION})
        GetDlgItem(id)->EnableWindow(FALSE);
    for (size_t row = 0; row < kRows; ++row)
        EnableRow(row, false);
}

BOOL COptBurnUser::OnInitDialog()
{
    m_created = true;
    CPropertyPage::OnInitDialog();
    for (size_t row = 0; row < kRows; ++row) {
        const BurnPositionRow& r = kBurnPositionRows[row];
        for (auto [edit, spin, value] : {std::tuple{r.xEdit, r.xSpin, m_x[row]}, std::tuple{r.yEdit, r.ySpin, m_y[row]}}) {
            GetDlgItem(static_cast<int>(edit))->SendMessage(EM_LIMITTEXT, 2);
            CWnd* updown = GetDlgItem(static_cast<int>(spin));
            // MAKELPARAM takes the upper limit first. The range is set before the position so that
            // the position is limited by it.
            updown->SendMessage(UDM_SETRANGE, 0, MAKELPARAM(99, 0));
            updown->SendMessage(UDM_SETPOS, 0, MAKELPARAM(value, 0));
        }
    }
    for (const Orientation& o : kOrientations) {
        const int item = m_orientationList.AddString(o.text);
        m_orientationList.SetItemData(item, static_cast<DWORD_PTR>(o.value));
    }
    // An unknown stored orientation falls back to the first entry, automatic.
    if (SelectComboItemByData(&m_orientationList, static_cast<DWORD_PTR>(m_orientation)) < 0)
        m_orientationList.SetCurSel(0);
    if (m_advanced)
        EnableAdvancedControls();
    else
        DisableAdvancedControls();
    return TRUE;
}

void COptBurnUser::OnOK()
{
    if (m_created) {
        for (size_t row = 0; row < kRows; ++row) {
            const BurnPositionRow& r = kBurnPositionRows[row];
            // The high word can carry an error flag, so only the low word is the position.
            m_x[row] = LOWORD(GetDlgItem(static_cast<int>(r.xSpin))->SendMessage(UDM_GETPOS));
            m_y[row] = LOWORD(GetDlgItem(static_cast<int>(r.ySpin))->SendMessage(UDM_GETPOS));
        }
        const int selected = m_orientationList.GetCurSel();
        m_orientation = static_cast<int32_t>(m_orientationList.GetItemData(selected < 0 ? 0 : selected));
    }
    CPropertyPage::OnOK();
}

BOOL COptBurnUser::OnKillActive()
{
    if (!m_created)
        return CPropertyPage::OnKillActive();
    // Goes through the X fields, then the Y fields, and stops at the first bad one. Disabled rows
    // are checked too.
    for (bool x : {true, false}) {
        for (size_t row : kCheckOrder) {
            const BurnPositionRow& r = kBurnPositionRows[row];
            const UINT edit = x ? r.xEdit : r.yEdit;
            if (!SpinFieldValid(*this, x ? r.xSpin : r.ySpin, edit))
                return RefuseField(*this, edit, "Text positions must be a percentage in the range 0 to 99");
        }
    }
    return CPropertyPage::OnKillActive();
}

LRESULT COptBurnUser::OnCommandHelp(WPARAM, LPARAM)
{
    ShowHelpPage(m_hWnd, "options_burn-in_positioning.html");
    return TRUE;
}
