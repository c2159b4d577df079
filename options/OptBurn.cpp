/*
 * Moves the burn-in settings between the page's members and its controls. The setters limit
 * incoming values, OnInitDialog shows them, OnKillActive refuses numbers out of range and OnOK
 * reads the controls back. A property sheet creates a page's window only when the page is first
 * shown, so m_initialised tells OnOK and OnKillActive whether there are controls to read. The file
 * type and the time stamp mode decide which items can be ticked, and the layout choice is passed
 * on to the position and appearance pages when they are connected.
 */
#include "options/OptBurn.h"

#include "options/OptBurnAppearance.h"
#include "options/OptBurnUser.h"
#include "options/PageFieldCheck.h"

#include "core/window/HelpPages.h"
#include "families/FamilyTable.h"
#include "resources/OptBurnIds.h"
#include "win32/MessageBox.h"

#include <algorithm>
#include <iterator>

namespace {

// Pairs an item with its check box. The bit is a bit number, not a mask: 3 stands for the value 8.
struct ItemBox {
    int bit;
    UINT id;
};

// Both loading and saving walk this table. OnOK builds the mask from zero, so an item without a
// row here would lose its bit on every save. Bit numbers must stay below 32 to fit the mask.
constexpr ItemBox kItemBoxes[] = {
    {BurnItemTimecode, IDC_BURN_ITEM_TIMECODE},         {BurnItemUserBits, IDC_BURN_ITEM_USER_BITS},
    {BurnItemProgress, IDC_BURN_ITEM_PROGRESS},         {BurnItemFrameType, IDC_BURN_ITEM_FRAME_TYPE},
    {BurnItemRecTime, IDC_BURN_ITEM_REC_TIME},          {BurnItemRecDate, IDC_BURN_ITEM_REC_DATE},
    {BurnItemShutter, IDC_BURN_ITEM_SHUTTER},           {BurnItemIris, IDC_BURN_ITEM_IRIS},
    {BurnItemStabilizer, IDC_BURN_ITEM_STABILIZER},     {BurnItemGain, IDC_BURN_ITEM_GAIN},
    {BurnItemExposure, IDC_BURN_ITEM_EXPOSURE},         {BurnItemWhiteBalance, IDC_BURN_ITEM_WHITE_BALANCE},
    {BurnItemFocusMode, IDC_BURN_ITEM_FOCUS_MODE},      {BurnItemFocusDistance, IDC_BURN_ITEM_FOCUS_DISTANCE},
    {BurnItemAudio, IDC_BURN_ITEM_AUDIO},               {BurnItemLatitude, IDC_BURN_ITEM_LATITUDE},
    {BurnItemLongitude, IDC_BURN_ITEM_LONGITUDE},       {BurnItemAltitude, IDC_BURN_ITEM_ALTITUDE},
    {BurnItemSpeed, IDC_BURN_ITEM_SPEED},               {BurnItemTrack, IDC_BURN_ITEM_TRACK},
};

constexpr const char* kStampNote =
    "When burning-in a Time Stamp, the \"Rec time\" and \"Rec date\" items alone are always selected; all other "
    "items are de-selected. If you wish to burn-in more of the above items, use the \"Burn-in Metadata\" tool "
    "instead.";

} // namespace

// Tools > Options has no file: every item is offered there.
bool BurnFrameTypeOffered(uint32_t fileType)
{
    const int32_t type = static_cast<int32_t>(fileType);
    // The FindFileType test refuses an unknown type, which would otherwise count as one without DV
    // frames.
    return type == VideoFileNone || (FindFileType(type) && !FileTypeCan(type, kCanDvFrames));
}

bool BurnAudioOffered(uint32_t fileType)
{
    const int32_t type = static_cast<int32_t>(fileType);
    return type == VideoFileNone || FileTypeCan(type, kCanDvFrames);
}

uint32_t BurnItemsNotOffered(uint32_t fileType)
{
    // The result has a bit set for each item to leave out. A type that can hold DV frames gives
    // only the frame type bit, a known type that cannot gives only the audio bit, and no file
    // gives 0.
    return (BurnFrameTypeOffered(fileType) ? 0u : 1u << BurnItemFrameType) |
           (BurnAudioOffered(fileType) ? 0u : 1u << BurnItemAudio);
}

// The run-time class record is written out by hand: name, object size, schema, create function and
// base class. The null create function means that the page cannot be created dynamically; the base
// pointer lets IsKindOf reach CPropertyPage.
const CRuntimeClass COptBurn::classCOptBurn = {"COptBurn", sizeof(COptBurn), 0xFFFF, nullptr,
                                               &CPropertyPage::classCPropertyPage};
const CRuntimeClass* COptBurn::GetRuntimeClass() const { return &classCOptBurn; }

BEGIN_MESSAGE_MAP(COptBurn, CPropertyPage)
    ON_MESSAGE(WM_COMMANDHELP, &COptBurn::OnCommandHelp)
    ON_BN_CLICKED(IDC_BURN_ALL_FRAMES, &COptBurn::OnAllFrames)
    ON_BN_CLICKED(IDC_BURN_START_ONLY, &COptBurn::OnStartOnly)
    ON_BN_CLICKED(IDC_BURN_LAYOUT_ADVANCED, &COptBurn::OnAdvancedLayout)
    ON_BN_CLICKED(IDC_BURN_LAYOUT_FIXED80, &COptBurn::OnFixedLayout)
    ON_BN_CLICKED(IDC_BURN_LAYOUT_FIXED90, &COptBurn::OnFixedLayout)
END_MESSAGE_MAP()

COptBurn::COptBurn() : CPropertyPage(IDD_OPT_BURN) {}

COptBurn::~COptBurn() = default;

void COptBurn::SetBurnMode(uint32_t mode, uint32_t duration, uint32_t unit)
{
    // Values too large are brought to the upper limit: mode 5 becomes 1 and a duration of 1500
    // becomes 999. A duration of 0 is kept, although the spin control starts at 1.
    m_burnMode = std::min<uint32_t>(mode, 1);
    m_duration = std::min<uint32_t>(duration, 999);
    m_durationUnit = std::min<uint32_t>(unit, 1);
}

void COptBurn::SetTextLevels(uint32_t brightness, uint32_t outline, uint32_t transparency, uint32_t rectangular)
{
    m_textBrightness = std::min<uint32_t>(brightness, 100);
    m_outlineBrightness = std::min<uint32_t>(outline, 100);
    // Transparency ends at 99, not 100, which matches its spin range and its two-digit field.
    m_transparency = std::min<uint32_t>(transparency, 99);
    // Not limited like the others: only exactly 1 switches the background on, and 2 counts as off.
    m_rectangular = rectangular == 1 ? 1 : 0;
}

// All four pointers are written without a test, so none may be null.
void COptBurn::GetTextLevels(uint32_t* brightness, uint32_t* outline, uint32_t* transparency, uint32_t* rectangular) const
{
    *brightness = m_textBrightness;
    *outline = m_outlineBrightness;
    *transparency = m_transparency;
    *rectangular = static_cast<uint32_t>(m_rectangular);
}

void COptBurn::DoDataExchange(CDataExchange* pDX)
{
    // Only attaches the control members. The values themselves are moved in OnInitDialog and OnOK.
    CPropertyPage::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_BURN_DURATION_SPIN, m_durationSpin);
    DDX_Control(pDX, IDC_BURN_BRIGHTNESS_SPIN, m_brightnessSpin);
    DDX_Control(pDX, IDC_BURN_OUTLINE_SPIN, m_outlineSpin);
    DDX_Control(pDX, IDC_BURN_TRANSPARENCY_SPIN, m_transparencySpin);
    DDX_Control(pDX, IDC_BURN_DURATION_UNIT, m_unitList);
    DDX_Control(pDX, IDC_BURN_STAMP_NOTE, m_stampNote);
}

void COptBurn::EnableDuration(bool enable)
{
    for (UINT id : {IDC_BURN_DURATION, IDC_BURN_DURATION_SPIN, IDC_BURN_DURATION_UNIT})
        GetDlgItem(id)->EnableWindow(enable);
}

// Advanced layout and the 4:3 area exclude each other, while custom text and logo need the
// advanced layout. Disabling a box does not remove its tick, so OnOK still saves the tick of a
// disabled box.
void COptBurn::ApplyLayout(bool advanced)
{
    GetDlgItem(IDC_BURN_AREA_4_3)->EnableWindow(!advanced);
    GetDlgItem(IDC_BURN_CUSTOM_TEXT)->EnableWindow(advanced);
    GetDlgItem(IDC_BURN_LOGO)->EnableWindow(advanced);
    // Either page may be absent, so each pointer is tested on its own.
    if (m_positionPage)
        m_positionPage->SetAdvancedLayout(advanced);
    if (m_appearancePage)
        m_appearancePage->SetAdvancedLayout(advanced);
}

BOOL COptBurn::OnInitDialog()
{
    m_initialised = true;
    // Attaches the spin controls, the unit list and the note through DoDataExchange; they cannot
    // be used before this call.
    CPropertyPage::OnInitDialog();

    // The limit counts typed characters, not the value: three digits let 999 into a percentage
    // field, so OnKillActive still has to check the range.
    static_cast<CEdit*>(GetDlgItem(IDC_BURN_DURATION))->SetLimitText(3);
    static_cast<CEdit*>(GetDlgItem(IDC_BURN_BRIGHTNESS))->SetLimitText(3);
    static_cast<CEdit*>(GetDlgItem(IDC_BURN_OUTLINE))->SetLimitText(3);
    static_cast<CEdit*>(GetDlgItem(IDC_BURN_TRANSPARENCY))->SetLimitText(2);
    // Each range is set before its position, because the position is clipped to the range in force
    // at that moment.
    m_durationSpin.SetRange(1, 999);
    m_durationSpin.SetPos(static_cast<int>(m_duration));
    m_brightnessSpin.SetRange(0, 100);
    m_brightnessSpin.SetPos(static_cast<int>(m_textBrightness));
    m_outlineSpin.SetRange(0, 100);
    m_outlineSpin.SetPos(static_cast<int>(m_outlineBrightness));
    m_transparencySpin.SetRange(0, 99);
    m_transparencySpin.SetPos(static_cast<int>(m_transparency));
    // The up-down keeps its position in range; a stored duration of 0 is shown as it is.
    SetDlgItemInt(IDC_BURN_DURATION, m_duration, FALSE);

    // Filled only when empty, so that entries already in the list are not doubled. The order
    // matters: index 0 is Seconds and 1 is Frames, as in m_durationUnit.
    if (m_unitList.GetCount() == 0) {
        m_unitList.AddString("Seconds");
        m_unitList.AddString("Frames");
    }
    m_unitList.SetCurSel(m_durationUnit ? 1 : 0);

    CheckDlgButton(IDC_BURN_ALL_FRAMES, m_burnMode == 0 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_BURN_START_ONLY, m_burnMode == 0 ? BST_UNCHECKED : BST_CHECKED);
    EnableDuration(m_burnMode != 0);

    // 0 is the advanced layout, 1 the fixed 80 and 2 the fixed 90 one. Any other stored value
    // falls back to 2, so that one of the three buttons is always checked.
    if (m_textLayout != 0 && m_textLayout != 1)
        m_textLayout = 2;
    CheckDlgButton(IDC_BURN_LAYOUT_ADVANCED, m_textLayout == 0 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_BURN_LAYOUT_FIXED80, m_textLayout == 1 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_BURN_LAYOUT_FIXED90, m_textLayout == 2 ? BST_CHECKED : BST_UNCHECKED);
    if (m_textLayout == 0) {
        ApplyLayout(true);
    } else {
        // A fixed layout leaves "Always use 4:3 area" as the template made it: enabled.
        GetDlgItem(IDC_BURN_CUSTOM_TEXT)->EnableWindow(FALSE);
        GetDlgItem(IDC_BURN_LOGO)->EnableWindow(FALSE);
        if (m_positionPage)
            m_positionPage->SetAdvancedLayout(false);
        if (m_appearancePage)
            m_appearancePage->SetAdvancedLayout(false);
    }

    CheckDlgButton(IDC_BURN_AREA_4_3, m_area43 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_BURN_RECT_BACKGROUND, m_rectangular == 1 ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_BURN_CUSTOM_TEXT, m_customTextOn ? BST_CHECKED : BST_UNCHECKED);
    CheckDlgButton(IDC_BURN_LOGO, m_logoOn ? BST_CHECKED : BST_UNCHECKED);

    // The stored item mask is not shown in this mode: the two recording items are ticked, the rest
    // cleared, and all boxes locked. OnOK reads the boxes as they stand, so the mask it saves
    // holds just those two bits.
    if (m_timeStampMode) {
        for (const ItemBox& box : kItemBoxes) {
            const bool stamp = box.bit == BurnItemRecTime || box.bit == BurnItemRecDate;
            CheckDlgButton(box.id, stamp ? BST_CHECKED : BST_UNCHECKED);
            GetDlgItem(box.id)->EnableWindow(FALSE);
        }
        m_stampNote.SetWindowText(kStampNote);
    } else {
        // A mask of 5 ticks the boxes of bits 0 and 2.
        for (const ItemBox& box : kItemBoxes)
            CheckDlgButton(box.id, (m_itemMask >> box.bit) & 1 ? BST_CHECKED : BST_UNCHECKED);
        // The tick is removed as well as the box disabled, since OnOK would otherwise save an item
        // that this file type does not offer.
        if (!BurnFrameTypeOffered(m_fileType)) {
            CheckDlgButton(IDC_BURN_ITEM_FRAME_TYPE, BST_UNCHECKED);
            GetDlgItem(IDC_BURN_ITEM_FRAME_TYPE)->EnableWindow(FALSE);
        }
        if (!BurnAudioOffered(m_fileType)) {
            CheckDlgButton(IDC_BURN_ITEM_AUDIO, BST_UNCHECKED);
            GetDlgItem(IDC_BURN_ITEM_AUDIO)->EnableWindow(FALSE);
        }
        // Without the note the group ends below the last row of items.
        CRect note;
        // The height of the note decides how much the group box shrinks: a group 200 pixels high
        // with a note of 30 becomes 158. SWP_NOMOVE keeps the group's corner in place, so the zero
        // coordinates are ignored.
        m_stampNote.GetClientRect(&note);
        m_stampNote.ShowWindow(SW_HIDE);
        CWnd* group = GetDlgItem(IDC_BURN_ITEMS_GROUP);
        CRect box;
        group->GetWindowRect(&box);
        ScreenToClient(&box);
        group->SetWindowPos(nullptr, 0, 0, box.Width(), box.Height() - note.Height() - 12,
                            SWP_NOMOVE | SWP_NOZORDER | SWP_NOREDRAW);
    }
    return TRUE;
}

void COptBurn::OnOK()
{
    // A page that was never shown has no controls to read; its members keep the values they were
    // given.
    if (m_initialised) {
        m_burnMode = IsDlgButtonChecked(IDC_BURN_ALL_FRAMES) == BST_CHECKED ? 0 : 1;
        // The low word of GetPos is the position and the high word an error flag. The sheet calls
        // OnKillActive for the active page before OnOK, so the flag has been checked by then.
        m_duration = LOWORD(m_durationSpin.GetPos());
        m_durationUnit = m_unitList.GetCurSel() != 0 ? 1 : 0;
        m_textBrightness = LOWORD(m_brightnessSpin.GetPos());
        m_outlineBrightness = LOWORD(m_outlineSpin.GetPos());
        m_transparency = LOWORD(m_transparencySpin.GetPos());
        // With neither of the first two buttons checked the layout is 2, the same fallback as in
        // OnInitDialog.
        if (IsDlgButtonChecked(IDC_BURN_LAYOUT_ADVANCED) == BST_CHECKED)
            m_textLayout = 0;
        else
            m_textLayout = IsDlgButtonChecked(IDC_BURN_LAYOUT_FIXED80) == BST_CHECKED ? 1 : 2;
        m_area43 = IsDlgButtonChecked(IDC_BURN_AREA_4_3) == BST_CHECKED ? 1 : 0;
        m_rectangular = IsDlgButtonChecked(IDC_BURN_RECT_BACKGROUND) == BST_CHECKED ? 1 : 0;
        // Ticks at bits 0 and 3 give 1 | 8 = 9.
        uint32_t mask = 0;
        for (const ItemBox& box : kItemBoxes)
            if (IsDlgButtonChecked(box.id) == BST_CHECKED)
                mask |= 1u << box.bit;
        m_itemMask = mask;
        m_customTextOn = IsDlgButtonChecked(IDC_BURN_CUSTOM_TEXT) == BST_CHECKED ? 1 : 0;
        m_logoOn = IsDlgButtonChecked(IDC_BURN_LOGO) == BST_CHECKED ? 1 : 0;
    }
    CPropertyPage::OnOK();
}

BOOL COptBurn::OnKillActive()
{
    if (!m_initialised)
        return CPropertyPage::OnKillActive();
    // The high word is not zero when the text of the field is no number or lies outside the spin
    // range, for instance when it is blank.
    if (HIWORD(m_durationSpin.GetPos()) != 0)
        return RefuseField(*this, IDC_BURN_DURATION, "Duration must be in the range 1 to 999");
    // The fields are tested in turn and the first wrong one ends the check, so several wrong
    // values are refused one at a time.
    if (!SpinFieldValid(*this, IDC_BURN_BRIGHTNESS_SPIN, IDC_BURN_BRIGHTNESS))
        return RefuseField(*this, IDC_BURN_BRIGHTNESS, "Text Brightness must be a percentage in the range 0 to 100");
    if (!SpinFieldValid(*this, IDC_BURN_OUTLINE_SPIN, IDC_BURN_OUTLINE))
        return RefuseField(*this, IDC_BURN_OUTLINE,
                           "Text Outline Brightness must be a percentage in the range 0 to 100");
    if (!SpinFieldValid(*this, IDC_BURN_TRANSPARENCY_SPIN, IDC_BURN_TRANSPARENCY))
        return RefuseField(*this, IDC_BURN_TRANSPARENCY, "Text Transparency must be a percentage in the range 0 to 99");
    return CPropertyPage::OnKillActive();
}

LRESULT COptBurn::OnCommandHelp(WPARAM, LPARAM)
{
    ShowHelpPage(m_hWnd, "options_burn-in.html");
    return TRUE;
}

// The four click handlers only enable or disable controls. The members change in OnOK, so
// cancelling the sheet leaves the settings as they were.
void COptBurn::OnAllFrames() { EnableDuration(false); }

void COptBurn::OnStartOnly() { EnableDuration(true); }

void COptBurn::OnAdvancedLayout() { ApplyLayout(true); }

// Both fixed layouts share this handler because they enable the same controls; OnOK tells them
// apart by the checked button. Coming from the advanced layout, this also makes the 4:3 area box
// available again.
void COptBurn::OnFixedLayout() { ApplyLayout(false); }
