#pragma once
// A property sheet whose pages are chosen from a tree beside the page area instead of a row of
// tabs. A page's caption is its place in the tree: "Burn-in::Appearance" is the child
// "Appearance" of the node "Burn-in" ("\::" is a literal "::", "\\" a backslash).

#include "PropPageFrame.h"

#include "ui/AfxCmn.h"
#include "ui/AfxDlgs.h"

#include <memory>
#include <utility>

namespace TreePropSheet {

class CTreePropSheet : public CPropertySheet {
    DECLARE_DYNAMIC(CTreePropSheet)
public:
    static constexpr UINT kTreeId = 32494;
    static constexpr UINT kFrameId = 0xFFFF;

    explicit CTreePropSheet(LPCTSTR pszCaption, CWnd* pParentWnd = nullptr, UINT iSelectPage = 0);
    explicit CTreePropSheet(UINT nIDCaption, CWnd* pParentWnd = nullptr, UINT iSelectPage = 0);
    ~CTreePropSheet() override;

    // Only before the window exists: false afterwards, and nothing changes.
    BOOL SetTreeMode();
    BOOL SetTreePaneWidth(int nWidth);

    BOOL OnInitDialog() override;
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override;

    CTreeCtrl* PageTree() const { return m_pwndPageTree.get(); }
    CPropPageFrame* PageFrame() const { return m_pFrame.get(); }
    int TreePaneWidth() const { return m_nPageTreeWidth; }
    void StepToNextPage();
    void StepToPreviousPage();

    // The first path segment and the rest ("" when there is no separator).
    static std::pair<CString, CString> TakeFirstPathSegment(const CString& path);

protected:
    virtual CString BuildEmptyPageText(LPCTSTR lpszEmptyPageMessage, LPCTSTR lpszCaption);
    virtual CTreeCtrl* NewPageTree();
    virtual CPropPageFrame* NewPageFrame();

    void RebuildPageTree();
    HTREEITEM FindOrAddTreePath(const CString& path, HTREEITEM parent);
    HTREEITEM FindPageItem(int nPage, HTREEITEM start = TVI_ROOT);
    void SelectActivePageItem();
    void RefreshCaptionBar();
    BOOL LeaveCurrentPage();
    HTREEITEM LastDisplayedItem(HTREEITEM item) const;

    CString m_strEmptyPageMessage;

private:
    bool TreeExists() const { return m_pwndPageTree && m_pwndPageTree->m_hWnd; }
    void StepByIndex(int delta);

    std::unique_ptr<CTreeCtrl> m_pwndPageTree;
    std::unique_ptr<CPropPageFrame> m_pFrame;
    bool m_bPageTreeSelChangedActive = false;
    BOOL m_bTreeViewMode = FALSE;
    int m_nPageTreeWidth = 150;
};

} // namespace TreePropSheet
