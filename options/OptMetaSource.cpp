/*
 * Fills one drop-down list per file family from a constant table, keeps each source code as the
 * item data of its entry, and writes the selected codes back to the page's members on OK. Rows of
 * kFamilies and the pointers in SourceOf run in parallel, so a family has to be added to both at
 * the same position. The offset fields are left to the shared date amount helpers, with the adjust
 * box deciding whether they are enabled and checked. Until OnInitDialog has set m_created, the
 * leave and OK handlers do not touch the controls.
 */
#include "options/OptMetaSource.h"

#include "core/base/FileHelpers.h"
#include "core/window/HelpPages.h"
#include "resources/OptMetaSourceIds.h"

namespace {

struct SourceItem {
    const char* text;
    int code;
};

constexpr SourceItem kCreated{"Filesystem \"Date Created\"", 7};
constexpr SourceItem kModified{"Filesystem \"Date Modified\"", 8};
// Code 2 has two captions, but a family lists only one of them, so looking up an entry by its code
// stays unambiguous.
constexpr SourceItem kEmbeddedRecommended{"Embedded metadata (recommended)", 2};
constexpr SourceItem kEmbedded{"Embedded metadata", 2};
constexpr SourceItem kHeader{"File header", 3};
constexpr SourceItem kThm{"THM file", 6};

// Slots left out of a row are zeroed, and the null text ends the list. The IDC_MSRC_M2PS row fills
// all six slots and ends at the array bound instead.
struct FamilyList {
    UINT list;
    SourceItem items[6];
};

// In the order of COptMetaSource::SourceOf.
const FamilyList kFamilies[] = {
    {IDC_MSRC_DVAVI, {kEmbeddedRecommended, kCreated, kModified}},
    {IDC_MSRC_DVMOV, {kEmbeddedRecommended, kHeader, kCreated, kModified}},
    {IDC_MSRC_HDV, {kEmbeddedRecommended, kCreated, kModified}},
    {IDC_MSRC_MTS, {{"Embedded metadata > MPL file (recommended)", 9}, kEmbedded, {"MPL file", 5}, kCreated, kModified}},
    {IDC_MSRC_M2PS,
     {{"Embedded metadata > THM file > MOI file (recommended)", 9}, kEmbedded, kThm, {"MOI file", 4}, kCreated, kModified}},
    {IDC_MSRC_MP4, {{"THM file > File header (recommended)", 9}, kThm, kHeader, kCreated, kModified}},
};

} // namespace

BEGIN_MESSAGE_MAP(COptMetaSource, CPropertyPage)
    ON_BN_CLICKED(IDC_MSRC_ADJUST, &COptMetaSource::OnAdjust)
    ON_BN_CLICKED(IDC_AMOUNT_ZERO_DATE, &COptMetaSource::OnZeroDate)
    ON_BN_CLICKED(IDC_AMOUNT_ZERO_TIME, &COptMetaSource::OnZeroTime)
    ON_WM_CTLCOLOR()
    ON_MESSAGE(WM_COMMANDHELP, &COptMetaSource::OnCommandHelp)
END_MESSAGE_MAP()

COptMetaSource::COptMetaSource() : CPropertyPage(IDD_OPT_META_SOURCE) {}

int* COptMetaSource::SourceOf(size_t family)
{
    // The index must be below 6, the number of rows in kFamilies.
    int* const sources[] = {&m_sourceDvAvi, &m_sourceDvMov, &m_sourceHdv, &m_sourceMts, &m_sourceM2ps, &m_sourceMp4};
    return sources[family];
}

BOOL COptMetaSource::OnInitDialog()
{
    m_created = true;
    CPropertyPage::OnInitDialog();
    for (size_t f = 0; f < std::size(kFamilies); ++f) {
        auto* list = static_cast<CComboBox*>(GetDlgItem(static_cast<int>(kFamilies[f].list)));
        for (const SourceItem& item : kFamilies[f].items) {
            if (!item.text)
                break;
            // AddString returns the position where the entry landed, so the code stays with its
            // text even if the list sorts itself.
            list->SetItemData(list->AddString(item.text), static_cast<DWORD_PTR>(item.code));
        }
        // A code that the family does not offer, such as 3 for IDC_MSRC_DVAVI with its 2, 7 and 8,
        // falls back to the first entry, and OK then stores that entry's code.
        if (SelectComboItemByData(list, static_cast<DWORD_PTR>(*SourceOf(f))) < 0)
            list->SetCurSel(0);
    }
    InitDateAmountSpins(*this, m_amounts, 11, 30);
    CheckDlgButton(IDC_MSRC_ADJUST, m_adjust ? BST_CHECKED : BST_UNCHECKED);
    EnableDateAmountFields(*this, m_adjust);
    SetDlgItemText(IDC_MSRC_EXPLANATION,
                   "These controls allow you to choose the source of the Metadata (including Rec date and Rec time) for "
                   "each supported file type. Generally, embedded metadata is the most reliable if the file type contains "
                   "it. If in doubt, choose the source marked \"recommended\". Click help for more details.");
    return TRUE;
}

// Follows the check box, because m_adjust changes only on OK.
void COptMetaSource::OnAdjust() { EnableDateAmountFields(*this, IsDlgButtonChecked(IDC_MSRC_ADJUST) == BST_CHECKED); }
void COptMetaSource::OnZeroDate() { ZeroDateAmounts(*this, m_amounts, true); }
void COptMetaSource::OnZeroTime() { ZeroDateAmounts(*this, m_amounts, false); }

HBRUSH COptMetaSource::OnCtlColor(CDC* dc, CWnd* control, UINT kind)
{
    // A null brush means the helper has no colour for this control, and the base class decides.
    if (HBRUSH brush = NegativeAmountColour(dc, control, kind, m_white))
        return brush;
    return CPropertyPage::OnCtlColor(dc, control, kind);
}

BOOL COptMetaSource::OnKillActive()
{
    // Returning FALSE keeps the page active, so the user can correct the amounts.
    if (m_created && IsDlgButtonChecked(IDC_MSRC_ADJUST) == BST_CHECKED && !CheckDateAmounts(*this, kAdjustAmountBounds, ""))
        return FALSE;
    return CPropertyPage::OnKillActive();
}

void COptMetaSource::OnOK()
{
    if (m_created) {
        for (size_t f = 0; f < std::size(kFamilies); ++f) {
            auto* list = static_cast<CComboBox*>(GetDlgItem(static_cast<int>(kFamilies[f].list)));
            const int selected = list->GetCurSel();
            // With no selection GetCurSel gives a negative index, and the member keeps its former
            // code.
            if (selected >= 0)
                *SourceOf(f) = static_cast<int>(list->GetItemData(selected));
        }
        // The amounts are taken even with the adjustment off, so m_adjust alone says whether they
        // apply.
        TakeDateAmounts(*this, m_amounts);
        m_adjust = IsDlgButtonChecked(IDC_MSRC_ADJUST) == BST_CHECKED;
    }
    CPropertyPage::OnOK();
}

LRESULT COptMetaSource::OnCommandHelp(WPARAM, LPARAM)
{
    ShowHelpPage(m_hWnd, "options_metadata_sources.html");
    return TRUE;
}
