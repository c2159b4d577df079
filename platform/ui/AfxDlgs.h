/*
 * Wraps Win32 property sheets and common dialogs in classes that each hold the API's own structure
 * as a public member, so a caller can adjust its fields between construction and the call that
 * shows the dialog. A sheet collects page pointers through AddPage and builds from them an array
 * of PROPSHEETPAGE. The pages in turn answer the sheet's notifications through virtual functions
 * such as OnSetActive and OnApply. The file, colour and font dialogs run in DoModal, and their
 * getters are meant to be read after it has returned IDOK.
 */
#pragma once
// The class library's property sheets and pages, and its common dialogs.

#include "ui/AfxCmn.h"
#include "ui/CommDlg.h"
#include "ui/Prsht.h"

#include <vector>

class CPropertySheet;

class CPropertyPage : public CDialog {
public:
    CPropertyPage();
    explicit CPropertyPage(UINT nIDTemplate, UINT nIDCaption = 0, DWORD dwSize = sizeof(PROPSHEETPAGE));
    explicit CPropertyPage(LPCTSTR lpszTemplateName, UINT nIDCaption = 0, DWORD dwSize = sizeof(PROPSHEETPAGE));
    // Second step for a page made with the default constructor, for instance an element of an
    // array, which gets no constructor arguments.
    void Construct(UINT nIDTemplate, UINT nIDCaption = 0);
    void Construct(LPCTSTR lpszTemplateName, UINT nIDCaption = 0);

    PROPSHEETPAGE m_psp{};
    CString m_strCaption;
    // Tells the first activation from later ones, since only a page that is shown again has to
    // reload its controls.
    BOOL m_bFirstSetActive = TRUE;

    // The sheet's Apply button follows the pages' modified flags.
    void SetModified(BOOL bChanged = TRUE);
    void CancelToClose();
    LRESULT QuerySiblings(WPARAM wParam, LPARAM lParam);
    CPropertySheet* GetParentSheet();

    // PSN_SETACTIVE: a page shown again reloads its controls (UpdateData(FALSE)).
    virtual BOOL OnSetActive();
    // PSN_KILLACTIVE: the page's values are taken and checked (UpdateData); FALSE keeps it shown.
    virtual BOOL OnKillActive();
    // PSN_APPLY: OnOK.
    virtual BOOL OnApply();
    // PSN_RESET: OnCancel.
    virtual void OnReset();
    void OnOK() override;
    void OnCancel() override;
    virtual BOOL OnQueryCancel();
    BOOL OnNotify(WPARAM wParam, LPARAM lParam, LRESULT* pResult) override;
    BOOL PreTranslateMessage(MSG* pMsg) override;

    static const CRuntimeClass classCPropertyPage;
    const CRuntimeClass* GetRuntimeClass() const override;

protected:
    void CommonConstruct(LPCTSTR lpszTemplateName, UINT nIDCaption);
};

class CPropertySheet : public CWnd {
public:
    CPropertySheet();
    explicit CPropertySheet(UINT nIDCaption, CWnd* pParentWnd = nullptr, UINT iSelectPage = 0);
    explicit CPropertySheet(LPCTSTR pszCaption, CWnd* pParentWnd = nullptr, UINT iSelectPage = 0);
    void Construct(UINT nIDCaption, CWnd* pParentWnd = nullptr, UINT iSelectPage = 0);
    void Construct(LPCTSTR pszCaption, CWnd* pParentWnd = nullptr, UINT iSelectPage = 0);

    PROPSHEETHEADER m_psh{};
    CString m_strCaption;
    CWnd* m_pParentWnd = nullptr;
    // EnableStackedTabs only stores this flag and does not touch a tab control that already
    // exists, so it has to be set before the sheet is shown.
    BOOL m_bStacked = TRUE;
    BOOL m_bModeless = FALSE;

    // Runs the sheet: IDOK or IDCANCEL (the button that ended it), -1 when it could not be made.
    virtual INT_PTR DoModal();
    // Modeless.
    virtual BOOL Create(CWnd* pParentWnd = nullptr, DWORD dwStyle = static_cast<DWORD>(-1), DWORD dwExStyle = 0);

    void AddPage(CPropertyPage* pPage);
    void RemovePage(CPropertyPage* pPage);
    void RemovePage(int nPage);
    int GetPageCount() const;
    CPropertyPage* GetPage(int nPage) const;
    int GetPageIndex(CPropertyPage* pPage);
    int GetActiveIndex() const;
    CPropertyPage* GetActivePage() const;
    BOOL SetActivePage(int nPage);
    BOOL SetActivePage(CPropertyPage* pPage);
    void SetTitle(LPCTSTR lpszText, UINT nStyle = 0);
    CTabCtrl* GetTabControl() const;
    void EnableStackedTabs(BOOL bStacked) { m_bStacked = bStacked; }
    // nButton is one of the PSBTN_ values, not a command ID such as IDOK. The request goes out as
    // a window message, so the sheet's window must already exist.
    void PressButton(int nButton) { SendMessage(PSM_PRESSBUTTON, static_cast<WPARAM>(nButton)); }
    void EndDialog(int nEndID);
    void MapDialogRect(LPRECT r) const;

    virtual BOOL OnInitDialog();
    BOOL PreTranslateMessage(MSG* pMsg) override;
    BOOL OnCommand(WPARAM wParam, LPARAM lParam) override;
    BOOL ContinueModal() override;

    static const CRuntimeClass classCPropertySheet;
    const CRuntimeClass* GetRuntimeClass() const override;
    static const AFX_MSGMAP* GetThisMessageMap();
    const AFX_MSGMAP* GetMessageMap() const override;

protected:
    // Plain pointers: destroying the vector does not destroy the pages, and a page has to stay
    // alive for as long as the sheet uses it.
    std::vector<CPropertyPage*> m_pages;
    // The structures lie by value in one contiguous block, the form in which a PROPSHEETHEADER
    // takes its pages. Growing the vector can move that block, which makes earlier pointers into
    // it invalid.
    std::vector<PROPSHEETPAGE> m_pageArray;
    void BuildPropPageArray();
    void CommonConstruct(CWnd* pParentWnd, UINT iSelectPage);
    LRESULT HandleInitDialog(WPARAM wParam, LPARAM lParam);
    LRESULT OnCommandHelp(WPARAM wParam, LPARAM lParam);
    void OnClose();
    // The property sheet API calls back a plain function, not a method; friendship lets that
    // function reach protected members such as HandleInitDialog.
    friend int KobuSheetCallback(HWND, UINT, LPARAM);
};

// The classic open and save dialogs. The filter separates names and patterns with '|' and ends
// with "||" ("Text (*.txt)|*.txt|All (*.*)|*.*||").
class CFileDialog : public CDialog {
public:
    // A caller's dwFlags replace the default flags instead of adding to them, so a save dialog
    // with its own flags must repeat OFN_OVERWRITEPROMPT to keep the question before overwriting.
    explicit CFileDialog(BOOL bOpenFileDialog, LPCTSTR lpszDefExt = nullptr, LPCTSTR lpszFileName = nullptr,
                         DWORD dwFlags = OFN_HIDEREADONLY | OFN_OVERWRITEPROMPT, LPCTSTR lpszFilter = nullptr,
                         CWnd* pParentWnd = nullptr);
    OPENFILENAME m_ofn{};
    BOOL m_bOpenFileDialog;
    // IDOK or IDCANCEL.
    INT_PTR DoModal() override;
    CString GetPathName() const;
    CString GetFileName() const;
    CString GetFileExt() const;
    CString GetFileTitle() const;
    CString GetFolderPath() const;
    // Walks a multiple selection: start here, then call GetNextPathName, which moves pos on
    // through the reference, until pos is null.
    POSITION GetStartPosition() const;
    CString GetNextPathName(POSITION& pos) const;

protected:
    // OPENFILENAME holds only pointers, so the text and buffers behind them need storage that
    // lives as long as the dialog. The API separates filter parts with NUL characters, which a
    // std::string can contain.
    std::string m_filter;
    std::string m_defExt;
    std::vector<char> m_file;
    std::vector<char> m_fileTitle;
};

class CColorDialog : public CDialog {
public:
    explicit CColorDialog(COLORREF clrInit = 0, DWORD dwFlags = 0, CWnd* pParentWnd = nullptr);
    CHOOSECOLOR m_cc{};
    INT_PTR DoModal() override;
    COLORREF GetColor() const { return m_cc.rgbResult; }
    // Only writes the structure, the same field that GetColor reads; a dialog already on screen is
    // not told.
    void SetCurrentColor(COLORREF c) { m_cc.rgbResult = c; }

protected:
    // CHOOSECOLOR needs room for exactly 16 custom colours. They belong to the object, so another
    // dialog object does not share them.
    COLORREF m_custom[16]{};
};

class CFontDialog : public CDialog {
public:
    explicit CFontDialog(const LOGFONT* lplfInitial = nullptr, DWORD dwFlags = CF_EFFECTS | CF_SCREENFONTS,
                         CDC* pdcPrinter = nullptr, CWnd* pParentWnd = nullptr);
    CHOOSEFONT m_cf{};
    // Face, weight and style are read from here, while size and text colour come from m_cf.
    LOGFONT m_lf{};
    INT_PTR DoModal() override;
    void GetCurrentFont(LOGFONT* lplf) const { *lplf = m_lf; }
    CString GetFaceName() const { return CString(m_lf.lfFaceName); }
    // In tenths of a point: 120 means 12 points.
    int GetSize() const { return m_cf.iPointSize; }
    COLORREF GetColor() const { return m_cf.rgbColors; }
    int GetWeight() const { return m_lf.lfWeight; }
    // The limit is FW_SEMIBOLD (600), so weights 600 and 700 count as bold and 500 does not.
    BOOL IsBold() const { return m_lf.lfWeight >= FW_SEMIBOLD; }
    BOOL IsItalic() const { return m_lf.lfItalic != 0; }
    BOOL IsUnderline() const { return m_lf.lfUnderline != 0; }
    BOOL IsStrikeOut() const { return m_lf.lfStrikeOut != 0; }
};
