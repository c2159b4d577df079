#pragma once
// The questions for file and folder names, asked with the shell's item dialogs: a media file to
// play, the output file of a tool, an image to save, a logo image, the split and capture files with
// their reel name, files for the batch list and a folder; the folder browser; and letting the
// taskbar's button message through the message filter.
//
// Each item-dialog function shows its dialog modally over the owner and answers an HRESULT: a
// failure to create or set up the dialog (the caller then falls back to its classic dialog), or
// S_OK with the shown flag set and, when the user chose, the chosen flag and the path. Paths are
// carried whole, whatever their length. A path buffer that is also an input holds a path whose
// folder the dialog opens in; it is cut to that folder before the dialog shows.

#include "shell/ShObjIdl.h"
#include "ui/WinUser.h"
#include "win32/CString.h"

// The reel-name field of the split and capture save dialogs.
#define IDC_REEL_NAME_GROUP 2000
#define IDC_REEL_NAME_EDIT 2001
constexpr int kReelNameMaxChars = 38;

// The events sink of the split and capture save dialogs: finds the reel-name edit when the folder
// first changes, and refuses an empty reel name. It lives on the caller's stack: references do
// nothing.
class CDlgEventHandler : public IFileDialogEvents, public IFileDialogControlEvents {
public:
    CDlgEventHandler();
    virtual ~CDlgEventHandler();

    HRESULT QueryInterface(REFIID riid, void** ppv) override;
    ULONG AddRef() override;
    ULONG Release() override;

    HRESULT OnFileOk(IFileDialog* pfd) override;
    HRESULT OnFolderChanging(IFileDialog* pfd, IShellItem* psiFolder) override;
    HRESULT OnFolderChange(IFileDialog* pfd) override;
    HRESULT OnSelectionChange(IFileDialog* pfd) override;
    HRESULT OnShareViolation(IFileDialog* pfd, IShellItem* psi, FDE_SHAREVIOLATION_RESPONSE* pResponse) override;
    HRESULT OnTypeChange(IFileDialog* pfd) override;
    HRESULT OnOverwrite(IFileDialog* pfd, IShellItem* psi, FDE_OVERWRITE_RESPONSE* pResponse) override;

    HRESULT OnItemSelected(IFileDialogCustomize* pfdc, DWORD dwIDCtl, DWORD dwIDItem) override;
    HRESULT OnButtonClicked(IFileDialogCustomize* pfdc, DWORD dwIDCtl) override;
    HRESULT OnCheckButtonToggled(IFileDialogCustomize* pfdc, DWORD dwIDCtl, BOOL bChecked) override;
    HRESULT OnControlActivating(IFileDialogCustomize* pfdc, DWORD dwIDCtl) override;

    HWND m_hwndReelEdit = nullptr;
    BOOL m_bSearched = FALSE;
    HWND m_hwndDialog = nullptr;
    // At most 38 characters.
    CString m_strReelName;
};

HRESULT ShowOpenMediaFileDialog(HWND hwndOwner, CString& strPath, bool& bShown, bool& bChosen);
// One file type (display name, pattern), type 1; never prompts before overwriting.
HRESULT ShowSaveFileDialog(HWND hwndOwner, LPCTSTR pszFilterName, LPCTSTR pszPattern, LPCTSTR pszDefaultExtension,
                           LPCTSTR pszTitle, LPCTSTR pszFileName, CString& strPath, bool& bShown, bool& bChosen);
// The image type (1 Bitmap, 2 JPEG, 3 TIFF, 4 PNG) that a file name's extension names; 0 for any other name.
int ImageTypeOfName(LPCTSTR pszPath);
// Image types as above; *pnTypeIndex (may be null) starts the dialog (other
// values start on JPEG) and receives the chosen type: the one the chosen name's extension names
// (".png" is PNG whatever type was shown), else the type chosen in the list.
HRESULT ShowSaveImageDialog(HWND hwndOwner, LPCTSTR pszTitle, LPCTSTR pszFileName, CString& strPath, int* pnTypeIndex,
                            bool& bShown, bool& bChosen);
// strPath: in the proposed path, out the chosen one. The reel name is the field's text in and out.
HRESULT ShowSplitOutputFileDialog(HWND hwndOwner, CString& strReelName, CString& strPath, bool& bShown, bool& bChosen);
// strPath is out only.
HRESULT ShowCaptureFileDialog(HWND hwndOwner, CString& strReelName, CString& strPath, bool& bShown, bool& bChosen);

struct BatchOpenFilesChoice {
    DWORD dwCount = 0;
    bool bShown = false;
    bool bChosen = false;
};
// With a choice, *pppszPaths is an array (CoTaskMemAlloc) of dwCount paths (each CoTaskMemAlloc);
// the caller frees every path and the array with CoTaskMemFree.
HRESULT ShowBatchOpenFilesDialog(BatchOpenFilesChoice& choice, HWND hwndOwner, LPTSTR** pppszPaths);
HRESULT ShowLogoImageOpenDialog(HWND hwndOwner, LPCTSTR pszFileName, CString& strPath, bool& bShown, bool& bChosen);

struct FolderPickerChoice {
    bool bShown = false;
    bool bChosen = false;
};
HRESULT ShowFolderPickerDialog(FolderPickerChoice& choice, HWND hwndOwner, CString& strPath);

// The folder browser, starting at the initial folder (may be null or empty). True with a folder
// of the file system in strPath; shortcuts and places without a path cannot be chosen.
bool BrowseForFolder(HWND hwndOwner, LPCTSTR pszInitialFolder, CString& strPath);

// Lets the registered "TaskbarButtonCreated" message reach the window; false when the platform
// has no message filter to change.
BOOL AllowTaskbarButtonMessage(HWND hwnd);

// Ends the path right after its last "\" or "/"; false (path unchanged) when it has none.
bool CutToFolder(CString& strPath);

// The names the main window's first share calls these by.
inline HRESULT ShowOpenMediaDialog(HWND hwndOwner, CString& strPath, bool& bShown, bool& bChosen)
{
    return ShowOpenMediaFileDialog(hwndOwner, strPath, bShown, bChosen);
}
// The proposed file name goes into the proposed path's folder.
HRESULT ShowSplitSaveDialog(HWND hwndOwner, LPCTSTR pszFileName, CString& strPath, CString& strReelName, bool& bShown,
                            bool& bChosen);
inline BOOL AllowTaskbarMessage(HWND hwnd) { return AllowTaskbarButtonMessage(hwnd); }
