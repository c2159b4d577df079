// The AVI compressor choice's window: the list, Properties, OK and Cancel.

#include "options/OutputCompressorSelect.h"

#include "core/base/CompressorLookup.h"
#include "core/base/FileHelpers.h"
#include "resources/ResourceIds.h"

COutputCompressorSelect::COutputCompressorSelect(CWnd* pParent)
    : CCodecSearchDialog(IDD_AVI_COMPRESSOR_SELECT, pParent)
{
}

COutputCompressorSelect::~COutputCompressorSelect() { StopSearch(); }

void COutputCompressorSelect::ReleaseTestGraph()
{
    m_muxPin.Release();
    CCodecSearchDialog::ReleaseTestGraph();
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
    if (!SearchEnded(wParam, "Failed to examine installed compressors") || !TakeResults())
        return 0;
    std::vector<CString> texts;
    int selection = 0;
    for (size_t i = 0; i < m_candidateNames.size(); ++i) {
        texts.push_back(ItemText(i));
        if (m_candidateNames[i] == m_currentName)
            selection = static_cast<int>(i);
    }
    ShowResults(texts, selection);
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
    if (ShowPropertyPages(compressor, "Compressor does not have a properties dialog box",
                          "The third-party compressor failed to display its properties dialog. If reinstalling the "
                          "compressor and rebooting does not fix this problem, then the compressor may contain a "
                          "fatal bug that you may want to report to its creator.")) {
        // The changed settings may have made the compressor unsuitable.
        DWORD code = 0;
        const bool built = BuildTestGraph();
        const bool passed = built && TestCompressorFilter(compressor, &code);
        ReleaseTestGraph();
        if (passed) {
            m_candidateFourccs[index] = code;
            m_list.DeleteString(static_cast<UINT>(index));
            m_list.InsertString(index, ItemText(static_cast<size_t>(index)));
            m_list.SetCurSel(index);
        } else if (built) {
            m_candidateNames.erase(m_candidateNames.begin() + index);
            m_candidateFourccs.erase(m_candidateFourccs.begin() + index);
            RemoveEntry(index,
                        "The property changes you made have rendered the compressor no longer suitable as an output "
                        "AVI compressor in KOBU Pro. The compressor has therefore been removed from the list.",
                        "Compressor removed from list");
        }
    }
    compressor->Release();
}

void COutputCompressorSelect::OnOK()
{
    int index = -1;
    if (!OkChoice(m_candidateNames.size(), &index))
        return;
    if (index >= 0)
        m_currentName = m_candidateNames[index];
    EndDialog(IDOK);
}
