#pragma once
// Known folders (from the XDG folders of the desktop), item id lists, the folder browser and the
// shell's allocator.
//
// An item id list here carries one file-system path: SHILCreateFromPath and the folder browser
// make them, SHGetPathFromIDList reads them, ILFree (or the shell's allocator) frees them.

#include "com/ObjBase.h"
#include "com/Unknwn.h"
#include "win32/WinTypes.h"

#include <string>

// ---- item id lists

#pragma pack(push, 1)
struct SHITEMID {
    USHORT cb;
    BYTE abID[1];
};
struct ITEMIDLIST {
    SHITEMID mkid;
};
#pragma pack(pop)
using LPITEMIDLIST = ITEMIDLIST*;
using LPCITEMIDLIST = const ITEMIDLIST*;
using PIDLIST_ABSOLUTE = ITEMIDLIST*;
using PCIDLIST_ABSOLUTE = const ITEMIDLIST*;

// A new list for the path (made absolute); null for an empty path.
PIDLIST_ABSOLUTE KobuItemIdListFromPath(const char* path);
// The whole path a list holds (empty for none), however long.
std::string KobuPathFromItemIdList(PCIDLIST_ABSOLUTE pidl);
HRESULT SHILCreateFromPath(LPCTSTR pszPath, PIDLIST_ABSOLUTE* ppidl, DWORD* rgfInOut);
HRESULT SHParseDisplayName(LPCTSTR pszName, void* pbc, PIDLIST_ABSOLUTE* ppidl, ULONG sfgaoIn, ULONG* psfgaoOut);
// Copies the path (MAX_PATH characters) of a list; FALSE for a list that holds no path.
BOOL SHGetPathFromIDList(PCIDLIST_ABSOLUTE pidl, LPTSTR pszPath);
void ILFree(PIDLIST_ABSOLUTE pidl);
PIDLIST_ABSOLUTE ILClone(PCIDLIST_ABSOLUTE pidl);

struct IMalloc : IUnknown {
    virtual void* Alloc(SIZE_T cb) = 0;
    virtual void* Realloc(void* pv, SIZE_T cb) = 0;
    virtual void Free(void* pv) = 0;
    virtual SIZE_T GetSize(void* pv) = 0;
    virtual int DidAlloc(void* pv) = 0;
    virtual void HeapMinimize() = 0;
};
KOBU_INTERFACE_ID(IMalloc, 0x00000002, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
// The task allocator (CoTaskMemAlloc and CoTaskMemFree).
HRESULT SHGetMalloc(IMalloc** ppMalloc);

// ---- known folders

#define CSIDL_DESKTOP 0x0000
#define CSIDL_PERSONAL 0x0005
#define CSIDL_MYDOCUMENTS CSIDL_PERSONAL
#define CSIDL_MYMUSIC 0x000d
#define CSIDL_MYVIDEO 0x000e
#define CSIDL_DESKTOPDIRECTORY 0x0010
#define CSIDL_APPDATA 0x001a
#define CSIDL_LOCAL_APPDATA 0x001c
#define CSIDL_COMMON_APPDATA 0x0023
#define CSIDL_MYPICTURES 0x0027
#define CSIDL_PROFILE 0x0028
#define CSIDL_COMMON_DOCUMENTS 0x002e
#define CSIDL_FLAG_CREATE 0x8000
#define CSIDL_FLAG_DONT_VERIFY 0x4000
#define CSIDL_FLAG_MASK 0xFF00
#define SHGFP_TYPE_CURRENT 0
#define SHGFP_TYPE_DEFAULT 1

// CSIDL_COMMON_APPDATA and FOLDERID_ProgramData are the user's data folder too: nothing here
// writes for all users.
// The folder's path (MAX_PATH characters). E_INVALIDARG for an unknown folder; S_FALSE (path
// filled) when the folder does not exist and CSIDL_FLAG_CREATE was not given, as the platform
// answers for a folder that is missing.
HRESULT SHGetFolderPath(HWND hwnd, int csidl, HANDLE hToken, DWORD dwFlags, LPTSTR pszPath);
BOOL SHGetSpecialFolderPath(HWND hwnd, LPTSTR pszPath, int csidl, BOOL fCreate);

using KNOWNFOLDERID = GUID;
using REFKNOWNFOLDERID = const GUID&;
KOBU_DEFINE_GUID(FOLDERID_Desktop, 0xB4BFCC3A, 0xDB2C, 0x424C, 0xB0, 0x29, 0x7F, 0xE9, 0x9A, 0x87, 0xC6, 0x41);
KOBU_DEFINE_GUID(FOLDERID_Documents, 0xFDD39AD0, 0x238F, 0x46AF, 0xAD, 0xB4, 0x6C, 0x85, 0x48, 0x03, 0x69, 0xC7);
KOBU_DEFINE_GUID(FOLDERID_Downloads, 0x374DE290, 0x123F, 0x4565, 0x91, 0x64, 0x39, 0xC4, 0x92, 0x5E, 0x46, 0x7B);
KOBU_DEFINE_GUID(FOLDERID_Pictures, 0x33E28130, 0x4E1E, 0x4676, 0x83, 0x5A, 0x98, 0x39, 0x5C, 0x3B, 0xC3, 0xBB);
KOBU_DEFINE_GUID(FOLDERID_Videos, 0x18989B1D, 0x99B5, 0x455B, 0x84, 0x1C, 0xAB, 0x7C, 0x74, 0xE4, 0xDD, 0xFC);
KOBU_DEFINE_GUID(FOLDERID_Music, 0x4BD8D571, 0x6D19, 0x48D3, 0xBE, 0x97, 0x42, 0x22, 0x20, 0x08, 0x0E, 0x43);
KOBU_DEFINE_GUID(FOLDERID_Profile, 0x5E6C858F, 0x0E22, 0x4760, 0x9A, 0xFE, 0xEA, 0x33, 0x17, 0xB6, 0x71, 0x73);
KOBU_DEFINE_GUID(FOLDERID_RoamingAppData, 0x3EB685DB, 0x65F9, 0x4CF6, 0xA0, 0x3A, 0xE3, 0xEF, 0x65, 0x72, 0x9F, 0x3D);
KOBU_DEFINE_GUID(FOLDERID_LocalAppData, 0xF1B32785, 0x6FBA, 0x4FCF, 0x9D, 0x55, 0x7B, 0x8E, 0x7F, 0x15, 0x70, 0x91);
KOBU_DEFINE_GUID(FOLDERID_ProgramData, 0x62AB5D82, 0xFDC1, 0x4DC3, 0xA9, 0xDD, 0x07, 0x0D, 0x1D, 0x49, 0x5D, 0x97);
#define KF_FLAG_DEFAULT 0x00000000u
#define KF_FLAG_CREATE 0x00008000u
#define KF_FLAG_DONT_VERIFY 0x00004000u
// The folder's path in task memory (CoTaskMemFree); HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) for a
// folder that does not exist (unless KF_FLAG_DONT_VERIFY or KF_FLAG_CREATE), E_INVALIDARG for an
// unknown id.
HRESULT SHGetKnownFolderPath(REFKNOWNFOLDERID rfid, DWORD dwFlags, HANDLE hToken, LPSTR* ppszPath);

// Creates the folder and the missing folders above it: ERROR_SUCCESS, ERROR_ALREADY_EXISTS,
// ERROR_PATH_NOT_FOUND or ERROR_ACCESS_DENIED (also set as the last error).
int SHCreateDirectoryEx(HWND hwnd, LPCTSTR pszPath, const void* psa);

// ---- the folder browser

using BFFCALLBACK = int (*)(HWND hwnd, UINT uMsg, LPARAM lParam, LPARAM lpData);
struct BROWSEINFO {
    HWND hwndOwner;
    PCIDLIST_ABSOLUTE pidlRoot;
    LPTSTR pszDisplayName;
    LPCTSTR lpszTitle;
    UINT ulFlags;
    BFFCALLBACK lpfn;
    LPARAM lParam;
    int iImage;
};
using LPBROWSEINFO = BROWSEINFO*;
#define BIF_RETURNONLYFSDIRS 0x00000001u
#define BIF_DONTGOBELOWDOMAIN 0x00000002u
#define BIF_STATUSTEXT 0x00000004u
#define BIF_RETURNFSANCESTORS 0x00000008u
#define BIF_EDITBOX 0x00000010u
#define BIF_VALIDATE 0x00000020u
#define BIF_NEWDIALOGSTYLE 0x00000040u
#define BIF_USENEWUI (BIF_NEWDIALOGSTYLE | BIF_EDITBOX)
#define BIF_NONEWFOLDERBUTTON 0x00000200u
#define BFFM_INITIALIZED 1
#define BFFM_SELCHANGED 2
#define BFFM_VALIDATEFAILED 4
#define BFFM_ENABLEOK 0x0465u          // WM_USER + 101
#define BFFM_SETSELECTION 0x0467u      // WM_USER + 103
#define BFFM_SETSELECTIONW BFFM_SETSELECTION
#define BFFM_SETSTATUSTEXT 0x0464u     // WM_USER + 100

// Asks for a folder. The callback hears BFFM_INITIALIZED (it may send BFFM_SETSELECTION with a
// path in lParam) and BFFM_SELCHANGED with each chosen folder's list (it may send BFFM_ENABLEOK);
// the returned list (null on cancel) is freed with ILFree or the shell's allocator.
PIDLIST_ABSOLUTE SHBrowseForFolder(LPBROWSEINFO lpbi);
