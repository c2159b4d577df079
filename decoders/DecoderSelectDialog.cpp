// The decoder selection dialog's window: the list, Properties, OK, Cancel and Help.

#include "decoders/DecoderSelectDialog.h"

#include "core/base/FileHelpers.h"
#include "core/base/ProcessHelpers.h"
#include "core/codecs/MakerCodecs.h"
#include "core/text/StatusText.h"
#include "core/window/HelpPages.h"
#include "resources/ResourceIds.h"
#include "win32/Kernel.h"

#include <cstring>

namespace {

// Called by Windows when Help is chosen in a box from ShowDecoderMessage; dwContextId carries the
// topic given there. No dialog pointer reaches this function, so the focus window is passed on
// instead.
void MsgBoxHelpCallback(LPHELPINFO info)
{
    if (info)
        ShowHelpTopic(GetFocus(), static_cast<DWORD>(info->dwContextId));
}

} // namespace

// A lambda without captures converts to the plain function pointer. The pointer is static, so
// replacing it changes AddFirstEntry for every dialog.
DecoderSelectDialog::MakerCodecFactory DecoderSelectDialog::s_createMakerCodec = [](REFCLSID clsid,
                                                                                     IBaseFilter** filter) {
    return CreateMakerCodec(clsid, filter);
};

// Returns the id of the button pressed. A null owner gives a box without an owner window.
int ShowDecoderMessage(CWnd* owner, DWORD helpTopic, const char* text, const char* caption, UINT style)
{
    MSGBOXPARAMS params{};
    params.cbSize = sizeof params;
    params.hwndOwner = owner ? owner->GetSafeHwnd() : nullptr;
    params.lpszText = text;
    params.lpszCaption = caption;
    params.dwStyle = style | MB_HELP;
    params.dwContextHelpId = helpTopic;
    // Without a callback Windows would send the help request to the owner window as WM_HELP.
    params.lpfnMsgBoxCallback = MsgBoxHelpCallback;
    return MessageBoxIndirect(&params);
}

BEGIN_MESSAGE_MAP(DecoderSelectDialog, CCodecSearchDialog)
    ON_BN_CLICKED(IDHELP, &DecoderSelectDialog::OnHelpButton)
    ON_MESSAGE(WM_COMMANDHELP, &DecoderSelectDialog::OnCommandHelp)
    ON_WM_HELPINFO()
END_MESSAGE_MAP()

DecoderSelectDialog::DecoderSelectDialog(DecoderStreamKind kind, CWnd* pParent)
    : CCodecSearchDialog(DecoderKindOf(kind).dialogId, pParent), m_kind(DecoderKindOf(kind))
{
}

// The worker appends to this class's vectors, so it has to stop before they are destroyed; a base
// destructor would run too late for that.
DecoderSelectDialog::~DecoderSelectDialog() { StopSearch(); }

LRESULT DecoderSelectDialog::OnSearchDone(WPARAM wParam, LPARAM)
{
    if (!SearchEnded(wParam, m_kind.failureText))
        return 0;
    if (m_candidateNames.empty()) {
        if (m_kind.videoDialogRules)
            ShowDecoderMessage(this, kHelpDecoderRecommendations, m_kind.noDecoderText, "No decoders found",
                               MB_ICONERROR | MB_OK);
        else
            MessageBox(m_kind.noDecoderText, "No decoders found", MB_ICONERROR | MB_OK);
        // Closing as cancelled leaves m_currentClsid and m_currentName as the opener set them.
        EndDialog(IDCANCEL);
        return 0;
    }
    if (!TakeResults())
        return 0;
    // Entry 0 is preselected when the current decoder is not listed. The loop runs to the end, so
    // of equal ids the last wins: for A, B, A with A current, item 2 is selected.
    int selection = 0;
    for (size_t i = 0; i < m_candidateClsids.size(); ++i)
        if (m_candidateClsids[i] == m_currentClsid)
            selection = static_cast<int>(i);
    ShowResults(m_candidateNames, selection);
    return 0;
}

// Entries that AddFirstEntry added untested offer no properties, and so are never retested or
// removed; the flags therefore stay true of entry 0.
bool DecoderSelectDialog::IsSpecialFirst(int index) const
{
    return index == 0 && (m_firstIsBuiltIn || m_firstIsQuickSync);
}

// On success the caller owns one reference and has to release it.
HRESULT DecoderSelectDialog::CreateDecoder(const CLSID& clsid, IBaseFilter** filter) const
{
    *filter = nullptr;
    HRESULT hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IBaseFilter, reinterpret_cast<void**>(filter));
    // Only "class not registered" earns the second try; other errors are returned at once.
    if (hr == REGDB_E_CLASSNOTREG && m_kind.videoDialogRules)
        hr = CoCreateInstance(clsid, nullptr, CLSCTX_ALL, IID_IBaseFilter, reinterpret_cast<void**>(filter));
    // Lets callers rely on a non-null pointer after testing the result alone.
    if (SUCCEEDED(hr) && !*filter)
        hr = E_FAIL;
    return hr;
}

// Creates the selected decoder just to ask whether it has property pages, then releases it.
void DecoderSelectDialog::UpdatePropertiesButton()
{
    const int index = m_list.GetCurSel();
    if (index < 0 || static_cast<size_t>(index) >= m_candidateClsids.size())
        return;
    if (IsSpecialFirst(index)) {
        m_properties.EnableWindow(FALSE);
        return;
    }
    IBaseFilter* decoder = nullptr;
    if (SUCCEEDED(CreateDecoder(m_candidateClsids[index], &decoder))) {
        m_properties.EnableWindow(HasPropertyPages(m_hWnd, decoder));
        decoder->Release();
    } else if (m_kind.videoDialogRules) {
        // For AAC, AC-3 and MPEG-4 a decoder that cannot be created leaves the button in its
        // previous state.
        m_properties.EnableWindow(FALSE);
    }
}

void DecoderSelectDialog::OnProperties()
{
    const int index = m_list.GetCurSel();
    // An emptied list has no selection: nothing to show.
    if (index < 0 || static_cast<size_t>(index) >= m_candidateClsids.size() || IsSpecialFirst(index))
        return;
    IBaseFilter* decoder = nullptr;
    if (FAILED(CreateDecoder(m_candidateClsids[index], &decoder)))
        return;
    // The instance whose pages were shown is the one tested afterwards.
    if (ShowPropertyPages(decoder, "Decoder does not have a properties dialog box",
                          "The third-party decoder failed to display its properties dialog. If reinstalling the "
                          "decoder and rebooting does not fix this problem, then the decoder may contain a fatal "
                          "bug that you may want to report to its creator.")) {
        // The changed settings may have made the decoder unsuitable.
        bool passed = true;
        // When no test graph can be built nothing has been learned about the decoder, so passed
        // stays true and the entry is kept.
        if (BuildTestGraph()) {
            passed = TestDecoderConnection(decoder, nullptr);
            ReleaseTestGraph();
        }
        if (!passed) {
            // Names, class ids and combo items are matched by index, so all three drop the same
            // one: removing entry 1 of 3 makes the old entry 2 the new entry 1.
            m_candidateNames.erase(m_candidateNames.begin() + index);
            m_candidateClsids.erase(m_candidateClsids.begin() + index);
            RemoveEntry(index, m_kind.removalText, "Decoder removed from list");
        }
    }
    decoder->Release();
}

void DecoderSelectDialog::OnOK()
{
    int index = -1;
    if (!OkChoice(m_candidateClsids.size(), &index))
        return;
    // With a negative index the dialog still closes with OK, and the previous choice stands.
    if (index >= 0) {
        m_currentClsid = m_candidateClsids[index];
        m_list.GetLBText(index, m_currentName);
        // The list text ends in " (software)" or " (hardware)"; the name handed back is the plain
        // one. The warning about missing hardware support does not undo the choice.
        if (index == 0 && m_firstIsQuickSync) {
            m_currentName = m_kind.quickSyncName;
            if (!m_quickSyncHardware)
                ShowDecoderMessage(this, kHelpHardwareAcceleration, CheckQuickSyncCpu().c_str(),
                                   "Hardware Acceleration not available", MB_ICONWARNING | MB_OK);
        }
    }
    CDialog::OnOK();
}

void DecoderSelectDialog::OnHelpButton() { SendMessage(WM_COMMANDHELP); }

LRESULT DecoderSelectDialog::OnCommandHelp(WPARAM, LPARAM)
{
    ShowHelpPage(m_hWnd, m_kind.helpPage);
    return 0;
}

BOOL DecoderSelectDialog::OnHelpInfo(HELPINFO* info)
{
    if (info && info->iContextType == HELPINFO_WINDOW)
        ShowHelpPage(m_hWnd, m_kind.helpPage);
    return TRUE;
}

// The QuickSync id is accepted without being created, just as the search lists it untested. The
// built-in AC-3 decoder has no such exception and goes through the test connection.
bool DecoderSelectDialog::ValidateDecoder()
{
    if (m_currentClsid == GUID_NULL)
        return false;
    if (m_kind.quickSyncClsid && m_currentClsid == *m_kind.quickSyncClsid)
        return true;
    IBaseFilter* decoder = nullptr;
    if (FAILED(CreateDecoder(m_currentClsid, &decoder)))
        return false;
    bool passed = false;
    if (BuildTestGraph())
        passed = TestDecoderConnection(decoder, nullptr);
    // Runs after a failed build too, because BuildTestGraph can fail with m_graph already set.
    ReleaseTestGraph();
    decoder->Release();
    return passed;
}
