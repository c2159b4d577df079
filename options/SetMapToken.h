#pragma once
// "Enter your Mapbox Access Token": the modal box in which the user pastes the map service's access
// token. OK keeps the text with every space, tab and line break removed; the caller checks its
// length and form.

#include "ui/AfxWin.h"

class CSetMapToken : public CDialog {
public:
    explicit CSetMapToken(CWnd* pParent = nullptr);
    CString GetToken() const { return m_token; }

protected:
    void DoDataExchange(CDataExchange* pDX) override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnPaste();
    void OnHelpButton();
    BOOL OnHelpInfo(HELPINFO* info);
    DECLARE_MESSAGE_MAP()

private:
    CStatic m_comment;
    CEdit m_edit;
    CButton m_paste;
    CButton m_ok;
    CString m_token;
};

// The token as typed or pasted, without spaces, tabs, carriage returns and line feeds.
CString StripTokenWhitespace(const CString& text);
