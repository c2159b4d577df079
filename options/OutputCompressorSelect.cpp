// The AVI compressor choice's window: the list, Properties, OK and Cancel.

#include "options/OutputCompressorSelect.h"

#include "core/base/CompressorLookup.h"
#include "core/base/FileHelpers.h"
#include "core/text/StatusText.h"
#include "decoders/CodecSearchDialog.h"
#include "decoders/DecoderSelectDialog.h"
#include "resources/ResourceIds.h"
#include "win32/Kernel.h"

namespace {

constexpr DWORD kDoneWaitMs = 8000;
constexpr DWORD kDestroyWaitMs = 20000;

} // namespace

BEGIN_MESSAGE_MAP(COutputCompressorSelect, CDialog)
    ON_MESSAGE(WM_DECODER_SEARCH_DONE, &COutputCompressorSelect::OnSearchDone)
    ON_BN_CLICKED(IDC_CODEC_PROPERTIES, &COutputCompressorSelect::OnProperties)
    ON_CBN_SELCHANGE(IDC_CODEC_LIST, &COutputCompressorSelect::UpdatePropertiesButton)
END_MESSAGE_MAP()

COutputCompressorSelect::COutputCompressorSelect(CWnd* pParent) : CDialog(IDD_AVI_COMPRESSOR_SELECT, pParent) {}

COutputCompressorSelect::~COutputCompressorSelect()
{
    if (m_workerThread) {
        m_stopRequested = true;
        EndSearchThread(m_workerThread, kDestroyWaitMs);
    }
    m_candidateNames.clear();
    m_candidateFourccs.clear();
    ReleaseTestGraph();
}

void COutputCompressorSelect::ReleaseTestGraph()
{
    m_muxPin.Release();
    m_sourcePin.Release();
    m_graph.Release();
}

void COutputCompressorSelect::DoDataExchange(CDataExchange* pDX)
{
    CDialog::DoDataExchange(pDX);
    DDX_Control(pDX, IDC_CODEC_LIST, m_list);
    DDX_Control(pDX, IDOK, m_ok);
    DDX_Control(pDX, IDC_CODEC_PROPERTIES, m_properties);
}

BOOL COutputCompressorSelect::OnInitDialog()
{
    CDialog::OnInitDialog();
    ShowSearchStarted(*this, m_list, m_properties, m_ok);
    m_workerThread = CreateThread(nullptr, 0, &COutputCompressorSelect::SearchThreadStart, this, 0, nullptr);
    if (!m_workerThread)
        EndDialog(0);
    return TRUE;
}

DWORD WINAPI COutputCompressorSelect::SearchThreadStart(LPVOID dialog)
{
    return dialog ? static_cast<COutputCompressorSelect*>(dialog)->CompressorSearchWorker() : 1;
}

CString COutputCompressorSelect::ItemText(size_t index) const
{
    CString text = m_candidateNames[index];
    const DWORD code = m_candidateFourccs[index];
    if (code) {
        const char fourcc[5] = {char(code & 0xFF), char((code >> 8) & 0xFF), char((code >> 16) & 0xFF),
                                char((code >> 24) & 0xFF), 0};
        text += " [";
        text += fourcc;
        text += "]";
    }
    return text;
}

LRESULT COutputCompressorSelect::OnSearchDone(WPARAM wParam, LPARAM)
{
    EndSearchThread(m_workerThread, kDoneWaitMs);
    if (wParam != 0) {
        MessageBox("Failed to examine installed compressors", "Error", MB_ICONERROR | MB_OK);
        EndDialog(IDCANCEL);
        return 0;
    }
    m_resultsReady = true;
    m_list.ResetContent();
    if (m_stopRequested) {
        EndDialog(IDCANCEL);
        return 0;
    }
    int selection = 0;
    for (size_t i = 0; i < m_candidateNames.size(); ++i) {
        m_list.AddString(ItemText(i));
        if (m_candidateNames[i] == m_currentName)
            selection = static_cast<int>(i);
    }
    if (m_list.GetCount() > 0)
        m_list.SetCurSel(selection);
    m_list.EnableWindow(TRUE);
    UpdatePropertiesButton();
    m_ok.EnableWindow(TRUE);
    return 0;
}

void COutputCompressorSelect::UpdatePropertiesButton()
{
    const int index = m_list.GetCurSel();
    IBaseFilter* compressor = nullptr;
    bool pages = false;
    if (index > 0 && static_cast<size_t>(index) < m_candidateNames.size() &&
        CreateVideoCompressorByName(m_candidateNames[index].GetString(), &compressor)) {
        pages = HasPropertyPages(m_hWnd, compressor);
        compressor->Release();
    }
    m_properties.EnableWindow(pages);
}

void COutputCompressorSelect::OnProperties()
{
    const int index = m_list.GetCurSel();
    IBaseFilter* compressor = nullptr;
    if (index <= 0 || static_cast<size_t>(index) >= m_candidateNames.size() ||
        !CreateVideoCompressorByName(m_candidateNames[index].GetString(), &compressor))
        return;
    const HRESULT hr = ShowFilterPropertyPages(m_hWnd, compressor);
    if (hr == E_NOINTERFACE) {
        MessageBox("Compressor does not have a properties dialog box", "No properties dialog", MB_ICONERROR | MB_OK);
    } else if (FAILED(hr)) {
        ShowHResultError(m_hWnd, "Error",
                         "The third-party compressor failed to display its properties dialog. If reinstalling the "
                         "compressor and rebooting does not fix this problem, then the compressor may contain a "
                         "fatal bug that you may want to report to its creator.",
                         hr);
    } else if (BuildTestGraph()) {
        // The changed settings may have made the compressor unsuitable.
        DWORD code = 0;
        const bool passed = TestCompressorFilter(compressor, &code);
        ReleaseTestGraph();
        if (passed) {
            m_candidateFourccs[index] = code;
            m_list.DeleteString(static_cast<UINT>(index));
            m_list.InsertString(index, ItemText(static_cast<size_t>(index)));
            m_list.SetCurSel(index);
        } else {
            m_candidateNames.erase(m_candidateNames.begin() + index);
            m_candidateFourccs.erase(m_candidateFourccs.begin() + index);
            m_list.DeleteString(static_cast<UINT>(index));
            MessageBox("The property changes you made have rendered the compressor no longer suitable as an output "
                       "AVI compressor in KOBU Pro. The compressor has therefore been removed from the list.",
                       "Compressor removed from list", MB_ICONWARNING | MB_OK);
            const int count = m_list.GetCount();
            if (count > 0)
                m_list.SetCurSel(index < count ? index : count - 1);
        }
    } else {
        ReleaseTestGraph();
    }
    compressor->Release();
}

void COutputCompressorSelect::OnOK()
{
    if (!m_resultsReady)
        return;
    if (!m_stopRequested) {
        const int index = m_list.GetCurSel();
        if (index < 0 || static_cast<size_t>(index) >= m_candidateNames.size())
            return;
        m_currentName = m_candidateNames[index];
    }
    EndDialog(IDOK);
}

void COutputCompressorSelect::OnCancel()
{
    m_stopRequested = true;
    if (!m_workerThread)
        EndDialog(IDCANCEL);
}
