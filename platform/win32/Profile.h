#pragma once
// The class library's application object as far as the registry goes: its registry key, the
// profile functions and the recent-file list.
//
// After SetRegistryKey("Company") the profile values live in HKEY_CURRENT_USER under
// "Software\Company\<profile name>\<section>", the profile name being the application's name.
// Integers are REG_DWORD, strings REG_SZ, byte blocks REG_BINARY. Without a registry key the
// profile functions read their defaults and write nothing.

#include "win32/CString.h"
#include "win32/Registry.h"

#include <string>
#include <vector>

#ifndef AFX_IDS_APP_TITLE
#define AFX_IDS_APP_TITLE 0xE000
#endif
#define _AFX_MRU_COUNT 4
#define _AFX_MRU_MAX_COUNT 16
#define AFX_ABBREV_FILENAME_LEN 30

// The most recently used files, most recent first, kept in one profile section as the entries
// made from the entry format ("File%d") numbered from 1.
class CRecentFileList {
public:
    CRecentFileList(UINT nStart, LPCTSTR lpszSection, LPCTSTR lpszEntryFormat, int nSize,
                    int nMaxDispLen = AFX_ABBREV_FILENAME_LEN);
    virtual ~CRecentFileList();

    int GetSize() const { return m_nSize; }
    CString& operator[](int nIndex);
    const CString& operator[](int nIndex) const;

    // Puts the file (as an absolute path) first; a file already on the list moves up; the last
    // one drops off a full list. An empty name changes nothing.
    virtual void Add(LPCTSTR lpszPathName);
    // Removes the entry; the ones after it move up.
    virtual void Remove(int nIndex);
    virtual void ReadList();
    // Writes the entries that are set and removes the others from the section.
    virtual void WriteList();

    // The entry as a menu shows it: relative to the current folder when it lies there, and cut to
    // the display length ("first/.../name"); with bAtLeastName the file name is kept whole.
    // FALSE for an empty entry.
    virtual BOOL GetDisplayName(CString& strName, int nIndex, LPCTSTR lpszCurDir, int nCurDir,
                                BOOL bAtLeastName = TRUE) const;

protected:
    CString EntryName(int nIndex) const;

    int m_nSize;
    std::vector<CString> m_arrNames;
    CString m_strSectionName;
    CString m_strEntryFormat;
    UINT m_nStart;
    int m_nMaxDisplayLength;
};

class CWinApp {
public:
    // Without a name the application is named after its executable file.
    explicit CWinApp(LPCTSTR lpszAppName = nullptr);
    CWinApp(const CWinApp&) = delete;
    CWinApp& operator=(const CWinApp&) = delete;
    virtual ~CWinApp();

    LPCTSTR m_pszAppName = nullptr;
    LPCTSTR m_pszExeName = nullptr;
    LPCTSTR m_pszProfileName = nullptr;
    LPCTSTR m_pszRegistryKey = nullptr;
    CRecentFileList* m_pRecentFileList = nullptr;
    UINT m_nNumPreviewPages = 0;

    // Profile values go under HKEY_CURRENT_USER\Software\<key>\<application name> from now on.
    void SetRegistryKey(LPCTSTR lpszRegistryKey);
    // Renames the application (and so the profile, when SetRegistryKey follows).
    void SetAppName(LPCTSTR lpszAppName);

    // The application's key and a section's key, created when missing; the caller closes them.
    // Null without a registry key or when the key cannot be made.
    HKEY GetAppRegistryKey();
    HKEY GetSectionKey(LPCTSTR lpszSection);

    // A REG_DWORD of 4 bytes, else nDefault.
    UINT GetProfileInt(LPCTSTR lpszSection, LPCTSTR lpszEntry, int nDefault);
    // A REG_SZ or REG_EXPAND_SZ value (up to its first NUL), else the default (empty for null).
    CString GetProfileString(LPCTSTR lpszSection, LPCTSTR lpszEntry, LPCTSTR lpszDefault = nullptr);
    // A REG_BINARY value copied into new BYTE[] that the caller frees with delete[]; FALSE (with
    // *ppData null and *pBytes 0) when there is none.
    BOOL GetProfileBinary(LPCTSTR lpszSection, LPCTSTR lpszEntry, LPBYTE* ppData, UINT* pBytes);

    BOOL WriteProfileInt(LPCTSTR lpszSection, LPCTSTR lpszEntry, int nValue);
    // A null entry deletes the whole section; a null value deletes the entry.
    BOOL WriteProfileString(LPCTSTR lpszSection, LPCTSTR lpszEntry, LPCTSTR lpszValue);
    BOOL WriteProfileBinary(LPCTSTR lpszSection, LPCTSTR lpszEntry, LPBYTE pData, UINT nBytes);

    // Makes the recent-file list of nMaxMRU entries (none for 0) from the section
    // "Recent File List" and reads "PreviewPages" of the section "Settings".
    void LoadStdProfileSettings(UINT nMaxMRU = _AFX_MRU_COUNT);
    // Writes the recent-file list and the preview page count back.
    void SaveStdProfileSettings();
    virtual void AddToRecentFileList(LPCTSTR lpszPathName);

    // Deletes a key with everything below it.
    BOOL DelRegTree(HKEY hParentKey, const CString& strKeyName);

protected:
    std::string m_appName;
    std::string m_exeName;
    std::string m_profileName;
    std::string m_registryKey;
};

// The one application object constructed (null when there is none).
CWinApp* AfxGetApp();
LPCTSTR AfxGetAppName();
