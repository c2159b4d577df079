#pragma once
// A report-style list whose rows the user reorders by dragging (several at once, with a drag
// image and scrolling at the edges), selects all with Ctrl+A and drops files onto. A list that is
// not editable is frozen: no drags, keys, selection changes or drops, and a grey background.

#include "ui/AfxCmn.h"

class CDragDropListCtrl : public CListCtrl {
public:
    CDragDropListCtrl();
    ~CDragDropListCtrl() override;

    // Turns editing and file drops on or off; answers the previous setting.
    BOOL AcceptFiles(BOOL bOn);
    // Whether a row's first column equals the text, ignoring case.
    BOOL ContainsItem(LPCTSTR lpszText);
    void SelectAll();

    int m_bEditable = 1;
    // The owner's handler of dropped files (it frees the drop); null for none.
    void (*m_pfnDropFiles)(HDROP hDropInfo) = nullptr;

protected:
    enum { kScrollNone = 0, kScrollUp = 1, kScrollDown = 2 };
    static constexpr UINT_PTR kScrollTimer = 1;

    CImageList* CreateDragImageEx(LPPOINT lpPoint);
    void SetDropTarget(int nIndex);
    void RestorePrevDropItemState();
    void SetScrollTimer(int nDirection);
    void KillScrollTimer();
    void MoveDraggedItems();

    void OnBeginDrag(NMHDR* pNMHDR, LRESULT* pResult);
    void OnItemChanging(NMHDR* pNMHDR, LRESULT* pResult);
    void OnMouseMove(UINT nFlags, CPoint point);
    void OnLButtonUp(UINT nFlags, CPoint point);
    void OnTimer(UINT_PTR nIDEvent);
    void OnDropFiles(HDROP hDropInfo);
    BOOL OnEraseBkgnd(CDC* pDC);
    void PreSubclassWindow() override;
    BOOL PreTranslateMessage(MSG* pMsg) override;

    CDWordArray m_anDragIndexes;
    int m_nDropIndex = -1;
    CImageList* m_pDragImage = nullptr;
    int m_nPrevDropIndex = -1;
    UINT m_uPrevDropState = 0;
    DWORD m_dwStyle = 0;
    int m_nScrollDirection = kScrollNone;
    UINT_PTR m_uScrollTimer = 0;
    int m_nLastX = 0;
    int m_nLastY = 0;

    DECLARE_MESSAGE_MAP()
};
