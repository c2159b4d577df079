#pragma once
// CCodecSearchDialog: the base of the dialogs whose list a search worker fills (the decoder
// selections and the AVI compressor choice). On opening, "Properties" moves level with the closed
// list, it and OK are disabled and the disabled list says it is searching while a worker builds the
// test graph, lists what passes and posts WM_DECODER_SEARCH_DONE as its last act. The dialog reads
// the results only in the completion handler, after the thread has ended. Cancel while the search
// runs asks the worker to stop; its completion ends the dialog.

#include "com/ComPtr.h"
#include "dshow/base/DShow.h"
#include "ui/AfxWin.h"

#include <atomic>
#include <vector>

// The completion message of a search: wParam 1 when it did not run, 0 when it ran.
inline constexpr UINT WM_DECODER_SEARCH_DONE = WM_APP + 1;

class CCodecSearchDialog : public CDialog {
public:
    CCodecSearchDialog(UINT templateId, CWnd* pParent);
    ~CCodecSearchDialog() override;

    // The test graph the worker builds, tests each candidate against and releases.
    virtual bool BuildTestGraph() = 0;
    virtual void ReleaseTestGraph();

    CComPtr<IGraphBuilder> m_graph;
    CComPtr<IPin> m_sourcePin;
    uint32_t m_abortFaultCount = 0;
    std::atomic<bool> m_stopRequested{false};
    HANDLE m_workerThread = nullptr;
    bool m_resultsReady = false;

    CComboBox m_list;
    CButton m_properties;
    CButton m_ok;

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnCancel() override;

    // Run by the worker inside the test graph: fills the candidate lists.
    virtual void EnumerateCandidates() = 0;
    virtual LRESULT OnSearchDone(WPARAM wParam, LPARAM lParam) = 0;
    virtual void OnProperties() = 0;
    virtual void UpdatePropertiesButton() = 0;

    // For the derived destructor: the worker stops before the lists it fills go.
    void StopSearch();
    // The first steps of the completion: false when the dialog ended instead, because the search
    // did not run (failureText is shown) or was cancelled.
    bool SearchEnded(WPARAM wParam, const char* failureText);
    bool TakeResults();
    // Fills the list, selects an entry and lets the user choose.
    void ShowResults(const std::vector<CString>& texts, int selection);
    // Shows the filter's property pages; one without pages or one that fails to show them is
    // reported. Whether they were shown.
    bool ShowPropertyPages(IBaseFilter* filter, const char* noPagesText, const char* failedText);
    // An entry whose new settings failed the test leaves the list (its parallel lists are the
    // caller's); the user is told and a neighbour selected.
    void RemoveEntry(int index, const char* text, const char* caption);
    // What OK takes: false while the search runs or with no entry selected; *index -1 after a
    // cancelled search (the dialog closes without a choice).
    bool OkChoice(size_t count, int* index);

    DECLARE_MESSAGE_MAP()

private:
    static DWORD WINAPI SearchThreadStart(LPVOID dialog);
    DWORD SearchWorker();
};
