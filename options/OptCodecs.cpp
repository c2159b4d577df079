/*
 * Handles four decoder kinds with one set of code, using Kind as the index into the stored choices
 * and the tables of controls. SetDecoders fills both copies of each choice, a Select button lets
 * its dialog change the working copy, and OnOK copies the working choices over the committed ones
 * that GetDecoders returns. ShowChoice writes a name into its edit and adds a support mark when
 * the choice is the QuickSync decoder of that kind.
 */
#include "options/OptCodecs.h"

#include "core/codecs/MakerCodecInterfaces.h"
#include "core/window/HelpPages.h"
#include "resources/OptCodecsIds.h"

namespace {

// Indexed by Kind, like kQuickSync below, so both must keep the order of the enum.
constexpr UINT kNameEdits[] = {IDC_CODECS_MPEG2_NAME, IDC_CODECS_AVC_NAME, IDC_CODECS_HEVC_NAME, IDC_CODECS_MPEG4_NAME};
// The maker's QuickSync decoder of each kind, where it has one.
const CLSID* const kQuickSync[] = {&CLSID_QsvMpeg2Decoder, &CLSID_QsvAvcDecoder, nullptr, nullptr};

} // namespace

BEGIN_MESSAGE_MAP(COptCodecs, CPropertyPage)
    ON_BN_CLICKED(IDC_CODECS_MPEG2_SELECT, &COptCodecs::OnSelectMpeg2)
    ON_BN_CLICKED(IDC_CODECS_AVC_SELECT, &COptCodecs::OnSelectAvc)
    ON_BN_CLICKED(IDC_CODECS_HEVC_SELECT, &COptCodecs::OnSelectHevc)
    ON_BN_CLICKED(IDC_CODECS_MPEG4_SELECT, &COptCodecs::OnSelectMpeg4)
    ON_MESSAGE(WM_COMMANDHELP, &COptCodecs::OnCommandHelp)
END_MESSAGE_MAP()

COptCodecs::COptCodecs() : CPropertyPage(IDD_OPT_CODECS) {}

// A null id is stored as the all-zero CLSID and a null name as empty text. Both copies start out
// equal, so OK without any selection commits what was given.
void COptCodecs::SetDecoders(const CLSID* mpeg2, LPCTSTR mpeg2Name, const CLSID* avc, LPCTSTR avcName, const CLSID* hevc,
                             LPCTSTR hevcName, const CLSID* mpeg4, LPCTSTR mpeg4Name)
{
    const CLSID* ids[] = {mpeg2, avc, hevc, mpeg4};
    LPCTSTR names[] = {mpeg2Name, avcName, hevcName, mpeg4Name};
    for (int k = 0; k < Count; ++k) {
        m_committed[k].clsid = ids[k] ? *ids[k] : CLSID{};
        m_committed[k].name = names[k] ? names[k] : "";
        m_working[k] = m_committed[k];
    }
}

// All output pointers are written without a test and must be valid.
void COptCodecs::GetDecoders(int* dvResolution, CLSID* mpeg2, CString* mpeg2Name, CLSID* avc, CString* avcName,
                             CLSID* hevc, CString* hevcName, CLSID* mpeg4, CString* mpeg4Name) const
{
    *dvResolution = 0;
    CLSID* ids[] = {mpeg2, avc, hevc, mpeg4};
    CString* names[] = {mpeg2Name, avcName, hevcName, mpeg4Name};
    for (int k = 0; k < Count; ++k) {
        *ids[k] = m_committed[k].clsid;
        *names[k] = m_committed[k].name;
    }
}

BOOL COptCodecs::OnInitDialog()
{
    m_created = true;
    CPropertyPage::OnInitDialog();
    return TRUE;
}

// The mark is added only to the text in the edit, not to the stored name, so GetDecoders returns
// the name without it. A kind with a null entry in kQuickSync gets no mark.
void COptCodecs::ShowChoice(Kind kind, const std::string& mark)
{
    const bool quickSync = kQuickSync[kind] && m_working[kind].clsid == *kQuickSync[kind];
    const std::string shown = std::string(m_working[kind].name.GetString()) + (quickSync ? mark : std::string());
    SetDlgItemText(static_cast<int>(kNameEdits[kind]), shown.c_str());
}

// Fills the edits each time the page becomes active. The first activation follows OnInitDialog,
// which therefore writes no names itself.
BOOL COptCodecs::OnSetActive()
{
    std::string mark;
    // QuickSync is queried at most once per activation, and only if one of the two choices uses
    // it. Otherwise the mark stays empty.
    if (m_working[Avc].clsid == CLSID_QsvAvcDecoder || m_working[Mpeg2].clsid == CLSID_QsvMpeg2Decoder)
        mark = QuickSyncSupportMark(g_queryQuickSync());
    for (int k = 0; k < Count; ++k)
        ShowChoice(static_cast<Kind>(k), mark);
    return CPropertyPage::OnSetActive();
}

void COptCodecs::Select(Kind kind, DecoderSelectDialog& dialog)
{
    // On false the edit keeps its text.
    if (!SelectDecoder(dialog, m_working[kind]))
        return;
    // Tested before the query, so choosing another decoder does not cause one.
    const bool quickSync = kQuickSync[kind] && m_working[kind].clsid == *kQuickSync[kind];
    ShowChoice(kind, quickSync ? QuickSyncSupportMark(g_queryQuickSync()) : std::string());
}

void COptCodecs::OnSelectMpeg2()
{
    CMpegDecoderSelect dialog(this);
    Select(Mpeg2, dialog);
}

void COptCodecs::OnSelectAvc()
{
    CAVCDecoderSelect dialog(this);
    Select(Avc, dialog);
}

void COptCodecs::OnSelectHevc()
{
    CHEVCDecoderSelect dialog(this);
    Select(Hevc, dialog);
}

void COptCodecs::OnSelectMpeg4()
{
    CMPEG4DecoderSelect dialog(this);
    Select(Mpeg4, dialog);
}

void COptCodecs::OnOK()
{
    // The working copies change only through the Select buttons, so without a created page there
    // is nothing to take over.
    if (m_created)
        for (int k = 0; k < Count; ++k)
            m_committed[k] = m_working[k];
    CPropertyPage::OnOK();
}

LRESULT COptCodecs::OnCommandHelp(WPARAM, LPARAM)
{
    ShowHelpPage(m_hWnd, "options_video_decoders.html");
    return TRUE;
}
