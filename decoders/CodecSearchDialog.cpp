/*
 * Runs a codec search on a worker thread and brings its outcome back to the dialog's thread.
 * OnInitDialog starts the worker, which builds the test graph, lets the derived class enumerate,
 * and posts the completion message. The derived handler then goes through SearchEnded, TakeResults
 * and ShowResults in that order. Cancelling only sets the atomic stop flag while a worker exists,
 * and a null thread handle means that none does.
 */
#include "decoders/CodecSearchDialog.h"

#include "core/base/FileHelpers.h"
#include "core/text/StatusText.h"
#include "resources/ResourceIds.h"
#include "win32/Kernel.h"

namespace {

// The short wait is for a worker that has already posted its completion; the long one is for a
// worker that may still be testing a candidate when the dialog is destroyed.
constexpr DWORD kDoneWaitMs = 8000;
constexpr DWORD kDestroyWaitMs = 20000;

// Waits for the thread at most the time given, terminates it after that, and closes the handle.
void EndSearchThread(HANDLE& thread, DWORD timeoutMs)
{
    if (!thread)
        return;
    if (WaitForSingleObject(thread, timeoutMs) == WAIT_TIMEOUT)
        TerminateThread(thread, 0);
    CloseHandle(thread);
    // OnCancel and StopSearch take a null handle to mean that no search is running.
    thread = nullptr;
}

} // namespace

BEGIN_MESSAGE_MAP(CCodecSearchDialog, CDialog)
    ON_MESSAGE(WM_DECODER_SEARCH_DONE, &CCodecSearchDialog::OnSearchDone)
    ON_BN_CLICKED(IDC_CODEC_PROPERTIES, &CCodecSearchDialog::OnProperties)
    ON_CBN_SELCHANGE(IDC_CODEC_LIST, &CCodecSearchDialog::UpdatePropertiesButton)
END_MESSAGE_MAP()

CCodecSearchDialog::CCodecSearchDialog(UINT templateId, CWnd* pParent) : CDialog(templateId, pParent) {}

// Does nothing if the derived destructor has already stopped the search, as the handle is null by
// then.
CCodecSearchDialog::~CCodecSearchDialog() { StopSearch(); }

void CCodecSearchDialog::StopSearch()
{
    if (m_workerThread) {
        m_stopRequested = true;
        EndSearchThread(m_workerThread, kDestroyWaitMs);
    }
}

void CCodecSearchDialog::ReleaseTestGraph()
{
    m_sourcePin.Release();
    m_graph.Release();
}

void CCodecSearchDialog::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_CODEC_LIST, m_list);
    DDX_Control(pDX, IDC_CODEC_PROPERTIES, m_properties);
    DDX_Control(pDX, IDOK, m_ok);
}

BOOL CCodecSearchDialog::OnInitDialog()
{
    CDialog::OnInitDialog();
    CRect listRect, button;
    m_list.GetWindowRect(&listRect);
    m_properties.GetWindowRect(&button);
    // MoveWindow places a child in its parent's client coordinates, while GetWindowRect answers in
    // screen coordinates.
    ScreenToClient(&listRect);
    ScreenToClient(&button);
    m_properties.MoveWindow(button.left, listRect.top, button.Width(), listRect.Height(), TRUE);

    m_properties.EnableWindow(FALSE);
    m_ok.EnableWindow(FALSE);
    m_list.AddString("Searching, please wait ...");
    m_list.SetCurSel(0);
    m_list.EnableWindow(FALSE);

    // Started last, when m_hWnd exists and the controls show the searching state.
    m_workerThread = CreateThread(nullptr, 0, &CCodecSearchDialog::SearchThreadStart, this, 0, nullptr);
    if (!m_workerThread)
        EndDialog(0);
    return TRUE;
}

DWORD WINAPI CCodecSearchDialog::SearchThreadStart(LPVOID dialog)
{
    return dialog ? static_cast<CCodecSearchDialog*>(dialog)->SearchWorker() : 1;
}

DWORD CCodecSearchDialog::SearchWorker()
{
    const HWND dialog = m_hWnd;
    // Stays 1 when COM or the test graph cannot be set up. A search that ran gives 0 even if it
    // found nothing.
    WPARAM result = 1;
    if (SUCCEEDED(CoInitialize(nullptr))) {
        if (BuildTestGraph()) {
            m_abortFaultCount = 0;
            EnumerateCandidates();
            // The graph's COM pointers must be released before CoUninitialize on this thread.
            ReleaseTestGraph();
            result = 0;
        }
        CoUninitialize();
    }
    ::PostMessage(dialog, WM_DECODER_SEARCH_DONE, result, 0);
    return 1;
}

bool CCodecSearchDialog::SearchEnded(WPARAM wParam, const char* failureText)
{
    // Waiting for the thread first makes its lists free to read and clears the handle, so a later
    // Cancel closes the dialog directly.
    EndSearchThread(m_workerThread, kDoneWaitMs);
    if (wParam == 0)
        return true;
    MessageBox(failureText, "Error", MB_ICONERROR | MB_OK);
    EndDialog(IDCANCEL);
    return false;
}

bool CCodecSearchDialog::TakeResults()
{
    // Set for a cancelled search too, since OkChoice refuses everything until then.
    m_resultsReady = true;
    m_list.ResetContent();
    if (!m_stopRequested)
        return true;
    EndDialog(IDCANCEL);
    return false;
}

void CCodecSearchDialog::ShowResults(const std::vector<CString>& texts, int selection)
{
    for (const CString& text : texts)
        m_list.AddString(text);
    if (m_list.GetCount() > 0)
        m_list.SetCurSel(selection);
    m_list.EnableWindow(TRUE);
    // Called directly because SetCurSel sends no CBN_SELCHANGE.
    UpdatePropertiesButton();
    m_ok.EnableWindow(TRUE);
}

bool CCodecSearchDialog::ShowPropertyPages(IBaseFilter* filter, const char* noPagesText, const char* failedText)
{
    const HRESULT hr = ShowFilterPropertyPages(m_hWnd, filter);
    if (hr == E_NOINTERFACE)
        MessageBox(noPagesText, "No properties dialog", MB_ICONERROR | MB_OK);
    else if (FAILED(hr))
        ShowHResultError(m_hWnd, "Error", failedText, hr);
    return SUCCEEDED(hr);
}

void CCodecSearchDialog::RemoveEntry(int index, const char* text, const char* caption)
{
    m_list.DeleteString(static_cast<UINT>(index));
    MessageBox(text, caption, MB_ICONWARNING | MB_OK);
    const int count = m_list.GetCount();
    // The entry that moved up into the gap is selected, or the new last one: removing index 2 of 3
    // selects 1, removing index 0 selects 0.
    if (count > 0)
        m_list.SetCurSel(index < count ? index : count - 1);
}

bool CCodecSearchDialog::OkChoice(size_t count, int* index)
{
    *index = -1;
    if (!m_resultsReady)
        return false;
    if (m_stopRequested)
        return true;
    *index = m_list.GetCurSel();
    // GetCurSel answers -1 without a selection; the upper bound protects the caller's parallel
    // list.
    return *index >= 0 && static_cast<size_t>(*index) < count;
}

void CCodecSearchDialog::OnCancel()
{
    m_stopRequested = true;
    // A running search ends the dialog when it completes.
    if (!m_workerThread)
        EndDialog(IDCANCEL);
}
