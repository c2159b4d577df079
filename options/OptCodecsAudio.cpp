/*
 * Keeps two decoder choices in parallel arrays, where index 0 is AC-3 and index 1 is AAC, as the
 * accessors in the header expect. A Select button changes the working entry and its edit, and OnOK
 * copies both entries to the committed array.
 */
#include "options/OptCodecsAudio.h"

#include "core/window/HelpPages.h"
#include "resources/OptCodecsIds.h"

BEGIN_MESSAGE_MAP(COptCodecsAudio, CPropertyPage)
    ON_BN_CLICKED(IDC_CODECS_AC3_SELECT, &COptCodecsAudio::OnSelectAc3)
    ON_BN_CLICKED(IDC_CODECS_AAC_SELECT, &COptCodecsAudio::OnSelectAac)
    ON_MESSAGE(WM_COMMANDHELP, &COptCodecsAudio::OnCommandHelp)
END_MESSAGE_MAP()

COptCodecsAudio::COptCodecsAudio() : CPropertyPage(IDD_OPT_CODECS_AUDIO) {}

// Null ids and names become an all-zero CLSID and empty text. Both copies are set, so OK without a
// selection changes nothing.
void COptCodecsAudio::SetDecoders(const CLSID* ac3, LPCTSTR ac3Name, const CLSID* aac, LPCTSTR aacName)
{
    m_committed[0] = {ac3 ? *ac3 : CLSID{}, ac3Name ? ac3Name : ""};
    m_committed[1] = {aac ? *aac : CLSID{}, aacName ? aacName : ""};
    m_working[0] = m_committed[0];
    m_working[1] = m_committed[1];
}

BOOL COptCodecsAudio::OnInitDialog()
{
    m_created = true;
    CPropertyPage::OnInitDialog();
    // No Select button can have been used yet, so the committed names equal the working ones here.
    SetDlgItemText(IDC_CODECS_AC3_NAME, m_committed[0].name);
    SetDlgItemText(IDC_CODECS_AAC_NAME, m_committed[1].name);
    return TRUE;
}

void COptCodecsAudio::OnSelectAc3()
{
    CAC3DecoderSelect dialog(this);
    // The edit is rewritten only when the dialog delivered a choice.
    if (SelectDecoder(dialog, m_working[0]))
        SetDlgItemText(IDC_CODECS_AC3_NAME, m_working[0].name);
}

void COptCodecsAudio::OnSelectAac()
{
    CAACDecoderSelect dialog(this);
    if (SelectDecoder(dialog, m_working[1]))
        SetDlgItemText(IDC_CODECS_AAC_NAME, m_working[1].name);
}

void COptCodecsAudio::OnOK()
{
    // A page that was not created keeps the choices from SetDecoders.
    if (m_created) {
        m_committed[0] = m_working[0];
        m_committed[1] = m_working[1];
    }
    CPropertyPage::OnOK();
}

LRESULT COptCodecsAudio::OnCommandHelp(WPARAM, LPARAM)
{
    ShowHelpPage(m_hWnd, "options_audio_decoders.html");
    return TRUE;
}
