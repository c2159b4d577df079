// CFileDialog, CColorDialog and CFontDialog over the common dialogs.

#include "ui/AfxDlgs.h"

#include <cstring>

// Wraps the system's file, colour and font dialogs: a constructor fills the system structure,
// DoModal picks the owner window and runs the dialog, and the result is then read from that
// structure. The structures point into members of the same object, so those buffers must stay in
// place as long as the object is used. For files, the name, extension, title and folder are all
// cut from GetPathName, while a multiple selection is walked with GetStartPosition and
// GetNextPathName until the position becomes null.
CFileDialog::CFileDialog(BOOL bOpenFileDialog, LPCTSTR lpszDefExt, LPCTSTR lpszFileName, DWORD dwFlags, LPCTSTR lpszFilter,
                         CWnd* pParentWnd)
    : m_bOpenFileDialog(bOpenFileDialog), m_file(4096, '\0'), m_fileTitle(260, '\0')
{
    m_pParentWnd = pParentWnd;
    m_ofn.lStructSize = sizeof m_ofn;
    m_ofn.Flags = dwFlags | OFN_EXPLORER | OFN_ENABLESIZING;
    if (lpszDefExt) {
        m_defExt = lpszDefExt;
        m_ofn.lpstrDefExt = m_defExt.c_str();
    }
    if (lpszFileName)
        std::strncpy(m_file.data(), lpszFileName, m_file.size() - 1);
    if (lpszFilter) {
        m_filter = lpszFilter;
        for (char& c : m_filter)
            if (c == '|')
                c = '\0';
        // The system expects the filter list to end in two NULs. This one and the string's own
        // terminator supply them even when the text has no closing bar: "Text|*.txt" becomes Text,
        // NUL, *.txt, NUL, NUL.
        m_filter.push_back('\0');
        m_ofn.lpstrFilter = m_filter.c_str();
    }
    m_ofn.lpstrFile = m_file.data();
    m_ofn.nMaxFile = static_cast<DWORD>(m_file.size());
    m_ofn.lpstrFileTitle = m_fileTitle.data();
    m_ofn.nMaxFileTitle = static_cast<DWORD>(m_fileTitle.size());
}

INT_PTR CFileDialog::DoModal()
{
    if (!m_ofn.hwndOwner)
        m_ofn.hwndOwner = m_pParentWnd ? m_pParentWnd->GetSafeHwnd() : AfxGetMainWnd()->GetSafeHwnd();
    const BOOL ok = m_bOpenFileDialog ? ::GetOpenFileName(&m_ofn) : ::GetSaveFileName(&m_ofn);
    // A failure of the dialog and a cancel by the user both come back as IDCANCEL.
    return ok ? IDOK : IDCANCEL;
}

CString CFileDialog::GetPathName() const
{
    // With several files the buffer holds the folder, a NUL, then the names, so a NUL stands just
    // before nFileOffset. With one file a separator stands there and the buffer is already the
    // full path.
    if ((m_ofn.Flags & OFN_ALLOWMULTISELECT) && m_ofn.nFileOffset > 0 && m_ofn.lpstrFile[m_ofn.nFileOffset - 1] == 0) {
        POSITION pos = GetStartPosition();
        return GetNextPathName(pos);
    }
    return CString(m_ofn.lpstrFile);
}

CString CFileDialog::GetFileName() const
{
    const CString path = GetPathName();
    // Both separators count, because GetNextPathName joins folder and name with "/". With neither
    // found, slash is -1 and Mid(0) returns everything.
    const int slash = std::max(path.ReverseFind('/'), path.ReverseFind('\\'));
    return path.Mid(slash + 1);
}

CString CFileDialog::GetFileExt() const
{
    const CString name = GetFileName();
    const int dot = name.ReverseFind('.');
    return dot < 0 ? CString() : name.Mid(dot + 1);
}

CString CFileDialog::GetFileTitle() const
{
    const CString name = GetFileName();
    // Only the last dot splits: "a.tar.gz" has the title "a.tar" and the extension "gz".
    const int dot = name.ReverseFind('.');
    return dot < 0 ? name : name.Left(dot);
}

CString CFileDialog::GetFolderPath() const
{
    const CString path = GetPathName();
    const int slash = std::max(path.ReverseFind('/'), path.ReverseFind('\\'));
    return slash < 0 ? CString() : path.Left(slash);
}

POSITION CFileDialog::GetStartPosition() const
{
    return m_ofn.lpstrFile[0] ? reinterpret_cast<POSITION>(m_ofn.lpstrFile) : nullptr;
}

// The position is a pointer into the file buffer, so it must not be null here and is good only
// while that buffer is unchanged.
CString CFileDialog::GetNextPathName(POSITION& pos) const
{
    const char* p = reinterpret_cast<const char*>(pos);
    const bool multi = (m_ofn.Flags & OFN_ALLOWMULTISELECT) && m_ofn.nFileOffset > 0 && m_ofn.lpstrFile[m_ofn.nFileOffset - 1] == 0;
    if (!multi) {
        pos = nullptr;
        return CString(p);
    }
    // The first string is the folder, not a file, so the walk starts at the one after it.
    if (p == m_ofn.lpstrFile)
        p += std::strlen(p) + 1;
    CString path = CString(m_ofn.lpstrFile) + "/" + p;
    const char* next = p + std::strlen(p) + 1;
    pos = *next ? reinterpret_cast<POSITION>(const_cast<char*>(next)) : nullptr;
    return path;
}

CColorDialog::CColorDialog(COLORREF clrInit, DWORD dwFlags, CWnd* pParentWnd)
{
    m_pParentWnd = pParentWnd;
    m_cc.lStructSize = sizeof m_cc;
    m_cc.rgbResult = clrInit;
    // Black is 0 and needs no flag, since the dialog starts on black without CC_RGBINIT.
    m_cc.Flags = dwFlags | (clrInit ? CC_RGBINIT : 0);
    m_cc.lpCustColors = m_custom;
}

INT_PTR CColorDialog::DoModal()
{
    m_cc.hwndOwner = m_pParentWnd ? m_pParentWnd->GetSafeHwnd() : AfxGetMainWnd()->GetSafeHwnd();
    return ::ChooseColor(&m_cc) ? IDOK : IDCANCEL;
}

CFontDialog::CFontDialog(const LOGFONT* lplfInitial, DWORD dwFlags, CDC*, CWnd* pParentWnd)
{
    m_pParentWnd = pParentWnd;
    m_cf.lStructSize = sizeof m_cf;
    m_cf.lpLogFont = &m_lf;
    m_cf.Flags = dwFlags;
    if (lplfInitial) {
        // The dialog writes the chosen font into this copy, so the caller's structure stays as it
        // was.
        m_lf = *lplfInitial;
        m_cf.Flags |= CF_INITTOLOGFONTSTRUCT;
    }
}

INT_PTR CFontDialog::DoModal()
{
    m_cf.hwndOwner = m_pParentWnd ? m_pParentWnd->GetSafeHwnd() : AfxGetMainWnd()->GetSafeHwnd();
    return ::ChooseFont(&m_cf) ? IDOK : IDCANCEL;
}
