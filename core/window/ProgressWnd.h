#pragma once
// The progress window of long operations: a small modeless popup with the operation's text, a
// progress bar, the time remaining and a Cancel button. Made modal (BeginModal) it disables the
// application's top-level window until it is destroyed. The owner feeds it positions from a timer
// or pumps messages through it from inside a loop, and polls m_bCancelled; the window itself never
// stops anything.

#include "ui/AfxCmn.h"

#include <ctime>
#include <string>

class CProgressWnd : public CWnd {
public:
    CProgressWnd();
    // Made at once, owned by the parent (or the application's main window).
    CProgressWnd(CWnd* pParent, LPCTSTR pszTitle, BOOL bSmooth = FALSE);
    ~CProgressWnd() override;

    BOOL Create(CWnd* pParent, LPCTSTR pszTitle, BOOL bSmooth = FALSE);
    // Disables the highest enabled window of the owner chain, shows the window and starts the
    // clock of the remaining time. FALSE when the window cannot be made.
    BOOL BeginModal();
    // The bar always runs from 0 to 100 in steps of 1.
    void SetRange(int nLower, int nUpper, int nStep = 1);
    // Moves the bar, updates the caption ("title [n%]") and the time remaining. Answers the bar's
    // previous position, the upper bound once it is reached, or the stored position when the
    // window does not exist.
    int SetPos(int nPos);
    // printf-style; at most 511 characters are shown.
    void SetText(LPCTSTR fmt, ...);
    // Runs the messages waiting in the queue, stopping when it is empty or the user cancelled
    // (Esc, or a click on Cancel while modal).
    void PeekAndPump();
    // As PeekAndPump, for keyboard and mouse messages only.
    void PumpMessages();
    // Leaves the modal state (the disabled window is enabled again), then destroys the window.
    BOOL DestroyWindow() override;

    int m_bCancelled = 0;

protected:
    void CommonConstruct();
    void ResizeToFit(int nLines);
    void FocusForModal();
    void UpdateRemaining(int nPercent);
    bool TreatInput(const MSG& msg);
    void OnCancel();
    BOOL OnEraseBkgnd(CDC* pDC);

    HWND m_hWndDisabled = nullptr;
    BOOL m_bNewStyleBar = FALSE;
    int m_bModal = 0;
    int m_nPos = 0;
    int m_nPrevPos = -1;
    int m_nPrevPercent = -1;
    int m_nStep = 1;
    int m_nMaxValue = 100;
    int m_nMinValue = 0;
    int m_nNumTextLines = 2;
    time_t m_tStart = 0;
    time_t m_tLastUpdate = 0;
    CStatic m_Text;
    CProgressCtrl m_wndProgress;
    CButton m_CancelButton;
    CStatic m_TimeText;
    CString m_strTitle;
    CString m_strTimeRemaining;
    CString m_strCancelLabel;
    CFont m_font;

    DECLARE_MESSAGE_MAP()
};

#define IDC_PROGRESS_CANCEL 10
#define IDC_PROGRESS_TEXT 11
#define IDC_PROGRESS_BAR 12
#define IDC_PROGRESS_TIME 13
