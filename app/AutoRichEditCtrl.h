#pragma once
// A rich edit control that takes its text as RTF.

#include "ui/AfxCmn.h"
#include "ui/AfxWin.h"

class CAutoRichEditCtrl : public CRichEditCtrl {
public:
    // Streams the text in as RTF.
    void SetRTF(CString text);
    // The stream callback: hands out the cookie's text (a CString) piece by piece, emptying it.
    static DWORD StreamInCallback(DWORD_PTR cookie, LPBYTE buffer, LONG size, LONG* written);

    CStringArray m_strings;
};
