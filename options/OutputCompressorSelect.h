#pragma once
// "Select AVI Video Compressor": the modal choice of the installed video compressor with which a
// burn-in writes the video of an AVI file. On opening, a worker lists every compressor of the
// video compressor category that takes the burn-in's 1920 x 1080 picture and hands "AVI Mux" a
// picture of full height (each is placed between the test source and "AVI Mux" to see); the list
// begins with "Uncompressed", which is not tested. OK hands back the chosen friendly name.
//
// The opener sets m_currentName before DoModal; after IDOK it holds the choice (without the code
// that the list shows). Cancel while the search runs stops it before its next candidate.
//
// The worker fills the lists without a lock and posts WM_APP + 1 as its last act; the dialog reads
// them only in the completion handler, after the thread has ended.

#include "com/ComPtr.h"
#include "dshow/base/DShow.h"
#include "ui/AfxWin.h"

#include <atomic>
#include <vector>

// The four-character code of a subtype of the form XXXXXXXX-0000-0010-8000-00AA00389B71, else 0.
DWORD FourccFromSubtype(const GUID& subtype);

class COutputCompressorSelect : public CDialog {
public:
    explicit COutputCompressorSelect(CWnd* pParent = nullptr);
    ~COutputCompressorSelect() override;

    // The test graph: source, the candidate and "AVI Mux". The candidate passes when both
    // connections succeed and the multiplexer gets a VIDEOINFOHEADER picture of 1080 lines; *code
    // is then the four-character code of what it gets.
    bool BuildTestGraph();
    bool TestCompressor(IMoniker* moniker, DWORD* code);
    bool TestCompressorFilter(IBaseFilter* filter, DWORD* code);
    void ReleaseTestGraph();

    CString m_currentName = "Uncompressed";

    // The listed entries, parallel: entry 0 is "Uncompressed"; index i is list item i.
    std::vector<CString> m_candidateNames;
    std::vector<DWORD> m_candidateFourccs;

    CComPtr<IGraphBuilder> m_graph;
    CComPtr<IPin> m_sourcePin;
    CComPtr<IPin> m_muxPin;
    uint32_t m_abortFaultCount = 0;
    bool m_resultsReady = false;
    std::atomic<bool> m_stopRequested{false};
    HANDLE m_workerThread = nullptr;

    CComboBox m_list;
    CButton m_properties;
    CButton m_ok;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

    LRESULT OnSearchDone(WPARAM wParam, LPARAM lParam);
    void OnProperties();
    void UpdatePropertiesButton();

    DECLARE_MESSAGE_MAP()

private:
    static DWORD WINAPI SearchThreadStart(LPVOID dialog);
    DWORD CompressorSearchWorker();
    void EnumerateCompressors();
    CString ItemText(size_t index) const;
};
