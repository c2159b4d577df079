/*
 * Declares the COM contracts between a program, the shell's items and the file dialogs, with the
 * flags and class ids they use. A program sets up an IFileDialog, calls the inherited Show, which
 * blocks until the dialog closes, and then takes an IShellItem or, for several files, an
 * IShellItemArray. Callbacks go the other way, to a sink registered with Advise. Method order
 * fixes the vtables, so callers and implementers have to be built from the same declarations.
 * Interface pointers that come back through out parameters carry a reference, which the receiver
 * gives up with Release.
 */
#pragma once
// The shell's items and its item-based file dialogs (CLSID_FileOpenDialog, CLSID_FileSaveDialog):
// IFileDialog with IFileOpenDialog / IFileSaveDialog, the events sink, the customisation of the
// dialog (IFileDialogCustomize) and the dialog's window (IOleWindow). Strings are UTF-8; strings
// the dialogs hand out are task memory (CoTaskMemFree).
//
// The dialogs are the file dialogs of the windows layer (ui/FileDialogs.h); the controls added
// through IFileDialogCustomize live in a "FloatNotifySink" window below the browser, each with
// control id 0, as the platform's dialogs have them.

#include "com/ObjBase.h"
#include "com/ObjIdl.h"
#include "shell/ShlObj.h"
#include "win32/WinError.h"

using SFGAOF = ULONG;

// The casts are needed because values above 0x7fffffff don't fit an int enumerator. They turn
// negative, SIGDN_FILESYSPATH for one into -2147123200, so compare these for equality and not by
// sign or order.
enum SIGDN : int {
    SIGDN_NORMALDISPLAY = 0,
    SIGDN_PARENTRELATIVEPARSING = static_cast<int>(0x80018001),
    SIGDN_DESKTOPABSOLUTEPARSING = static_cast<int>(0x80028000),
    SIGDN_PARENTRELATIVEEDITING = static_cast<int>(0x80031001),
    SIGDN_DESKTOPABSOLUTEEDITING = static_cast<int>(0x8004c000),
    SIGDN_FILESYSPATH = static_cast<int>(0x80058000),
    SIGDN_URL = static_cast<int>(0x80068000),
    SIGDN_PARENTRELATIVEFORADDRESSBAR = static_cast<int>(0x8007c001),
    SIGDN_PARENTRELATIVE = static_cast<int>(0x80080001),
};
using SICHINTF = DWORD;

struct IShellItem : IUnknown {
    virtual HRESULT BindToHandler(IBindCtx* pbc, REFGUID bhid, REFIID riid, void** ppv) = 0;
    virtual HRESULT GetParent(IShellItem** ppsi) = 0;
    virtual HRESULT GetDisplayName(SIGDN sigdnName, LPTSTR* ppszName) = 0;
    virtual HRESULT GetAttributes(SFGAOF sfgaoMask, SFGAOF* psfgaoAttribs) = 0;
    virtual HRESULT Compare(IShellItem* psi, SICHINTF hint, int* piOrder) = 0;
};
// QueryInterface picks an interface by comparing these 16 bytes, so one changed digit makes the
// request fail. The id also stands for this exact method list; a different list needs an id of its
// own.
KOBU_INTERFACE_ID(IShellItem, 0x43826d1e, 0xe718, 0x42ee, 0xbc, 0x55, 0xa1, 0xe2, 0x61, 0xc3, 0x7b, 0xfe);

struct IEnumShellItems : IUnknown {
    // Follows the usual COM enumerator rules: asking for 10 with 3 left gives 3 in pceltFetched
    // and S_FALSE, which marks the end. The caller releases the items it received.
    virtual HRESULT Next(ULONG celt, IShellItem** rgelt, ULONG* pceltFetched) = 0;
    virtual HRESULT Skip(ULONG celt) = 0;
    virtual HRESULT Reset() = 0;
    virtual HRESULT Clone(IEnumShellItems** ppenum) = 0;
};
KOBU_INTERFACE_ID(IEnumShellItems, 0x70629033, 0xe363, 0x4a28, 0xa5, 0x67, 0x0d, 0xb7, 0x80, 0x06, 0xe6, 0xd7);

// SIATTRIBFLAGS_APPCOMPAT equals the other two together (0x1 | 0x2 = 0x3), so compare whole
// values; a test of the AND bit would match it as well.
enum SIATTRIBFLAGS { SIATTRIBFLAGS_AND = 0x1, SIATTRIBFLAGS_OR = 0x2, SIATTRIBFLAGS_APPCOMPAT = 0x3 };

struct IShellItemArray : IUnknown {
    virtual HRESULT BindToHandler(IBindCtx* pbc, REFGUID bhid, REFIID riid, void** ppvOut) = 0;
    virtual HRESULT GetPropertyStore(int flags, REFIID riid, void** ppv) = 0;
    virtual HRESULT GetPropertyDescriptionList(const void* keyType, REFIID riid, void** ppv) = 0;
    virtual HRESULT GetAttributes(SIATTRIBFLAGS AttribFlags, SFGAOF sfgaoMask, SFGAOF* psfgaoAttribs) = 0;
    virtual HRESULT GetCount(DWORD* pdwNumItems) = 0;
    // Valid indexes run from 0 to one less than GetCount reports.
    virtual HRESULT GetItemAt(DWORD dwIndex, IShellItem** ppsi) = 0;
    virtual HRESULT EnumItems(IEnumShellItems** ppenumShellItems) = 0;
};
KOBU_INTERFACE_ID(IShellItemArray, 0xb63ea76d, 0x1f85, 0x456f, 0xa1, 0x9c, 0x48, 0x15, 0x9e, 0xfa, 0x85, 0x8b);

// A shell item for an existing file or folder (HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND) else).
HRESULT SHCreateItemFromParsingName(LPCTSTR pszPath, IBindCtx* pbc, REFIID riid, void** ppv);
// The list is passed as const and stays the caller's, who still frees it with ILFree.
HRESULT SHCreateItemFromIDList(PCIDLIST_ABSOLUTE pidl, REFIID riid, void** ppv);
// Both names take UTF-8 char strings here, so code written for the wide name must not pass wchar_t
// text.
#define SHCreateItemFromParsingNameW SHCreateItemFromParsingName

#ifndef KOBU_IOLEWINDOW_DEFINED
#define KOBU_IOLEWINDOW_DEFINED
struct IOleWindow : IUnknown {
    virtual HRESULT GetWindow(HWND* phwnd) = 0;
    virtual HRESULT ContextSensitiveHelp(BOOL fEnterMode) = 0;
};
KOBU_INTERFACE_ID(IOleWindow, 0x00000114, 0x0000, 0x0000, 0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46);
#endif

// Owns neither string, so whoever fills it keeps both alive at least for the call that receives
// it. pszSpec can name several patterns, such as "*.png;*.jpg", the form that PathMatchSpec splits
// at ";".
struct COMDLG_FILTERSPEC {
    LPCTSTR pszName;
    LPCTSTR pszSpec;
};

using FILEOPENDIALOGOPTIONS = DWORD;
// These are single bits, combined with |: FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM is 0x60.
// SetOptions takes the whole set, so to add one flag a caller reads GetOptions first and writes
// back the union; otherwise the other flags are lost.
#define FOS_OVERWRITEPROMPT 0x00000002u
#define FOS_STRICTFILETYPES 0x00000004u
#define FOS_NOCHANGEDIR 0x00000008u
#define FOS_PICKFOLDERS 0x00000020u
#define FOS_FORCEFILESYSTEM 0x00000040u
#define FOS_ALLNONSTORAGEITEMS 0x00000080u
#define FOS_NOVALIDATE 0x00000100u
#define FOS_ALLOWMULTISELECT 0x00000200u
#define FOS_PATHMUSTEXIST 0x00000800u
#define FOS_FILEMUSTEXIST 0x00001000u
#define FOS_CREATEPROMPT 0x00002000u
#define FOS_SHAREAWARE 0x00004000u
#define FOS_NOREADONLYRETURN 0x00008000u
#define FOS_NOTESTFILECREATE 0x00010000u
#define FOS_HIDEMRUPLACES 0x00020000u
#define FOS_HIDEPINNEDPLACES 0x00040000u
#define FOS_NODEREFERENCELINKS 0x00100000u
#define FOS_DONTADDTORECENT 0x02000000u
#define FOS_FORCESHOWHIDDEN 0x10000000u
#define FOS_DEFAULTNOMINIMODE 0x20000000u
#define FOS_FORCEPREVIEWPANEON 0x40000000u

enum FDAP { FDAP_BOTTOM = 0, FDAP_TOP = 1 };
enum FDE_SHAREVIOLATION_RESPONSE { FDESVR_DEFAULT = 0, FDESVR_ACCEPT = 1, FDESVR_REFUSE = 2 };
using FDE_OVERWRITE_RESPONSE = FDE_SHAREVIOLATION_RESPONSE;
// Overwrite answers share the type of the sharing answers, so these are second names for the same
// values, and a switch can't list FDEOR_ACCEPT and FDESVR_ACCEPT as separate cases.
#define FDEOR_DEFAULT FDESVR_DEFAULT
#define FDEOR_ACCEPT FDESVR_ACCEPT
#define FDEOR_REFUSE FDESVR_REFUSE

// Declared ahead because the dialog's Advise names the sink while the sink's callbacks name the
// dialog, so neither could come first in full.
struct IFileDialogEvents;
struct IFileDialogCustomize;

struct IModalWindow : IUnknown {
    // S_OK after OK, HRESULT_FROM_WIN32(ERROR_CANCELLED) after Cancel.
    virtual HRESULT Show(HWND hwndOwner) = 0;
};
KOBU_INTERFACE_ID(IModalWindow, 0xb4db1657, 0x70d7, 0x485e, 0x8e, 0x3e, 0x6f, 0xcb, 0x5a, 0x5c, 0x18, 0x02);

struct IFileDialog : IModalWindow {
    virtual HRESULT SetFileTypes(UINT cFileTypes, const COMDLG_FILTERSPEC* rgFilterSpec) = 0;
    // By the platform's contract the index counts from 1: with two filters, 1 and 2 are valid, and
    // 0 is not the first. GetFileTypeIndex counts the same way.
    virtual HRESULT SetFileTypeIndex(UINT iFileType) = 0;
    virtual HRESULT GetFileTypeIndex(UINT* piFileType) = 0;
    // Unadvise knows the sink only by the cookie written here, so the caller has to keep it as
    // long as the sink is registered.
    virtual HRESULT Advise(IFileDialogEvents* pfde, DWORD* pdwCookie) = 0;
    virtual HRESULT Unadvise(DWORD dwCookie) = 0;
    virtual HRESULT SetOptions(FILEOPENDIALOGOPTIONS fos) = 0;
    virtual HRESULT GetOptions(FILEOPENDIALOGOPTIONS* pfos) = 0;
    virtual HRESULT SetDefaultFolder(IShellItem* psi) = 0;
    virtual HRESULT SetFolder(IShellItem* psi) = 0;
    virtual HRESULT GetFolder(IShellItem** ppsi) = 0;
    virtual HRESULT GetCurrentSelection(IShellItem** ppsi) = 0;
    virtual HRESULT SetFileName(LPCTSTR pszName) = 0;
    virtual HRESULT GetFileName(LPTSTR* pszName) = 0;
    virtual HRESULT SetTitle(LPCTSTR pszTitle) = 0;
    virtual HRESULT SetOkButtonLabel(LPCTSTR pszText) = 0;
    virtual HRESULT SetFileNameLabel(LPCTSTR pszLabel) = 0;
    // Yields a single item; a dialog opened with FOS_ALLOWMULTISELECT is read through
    // IFileOpenDialog::GetResults instead.
    virtual HRESULT GetResult(IShellItem** ppsi) = 0;
    virtual HRESULT AddPlace(IShellItem* psi, FDAP fdap) = 0;
    virtual HRESULT SetDefaultExtension(LPCTSTR pszDefaultExtension) = 0;
    virtual HRESULT Close(HRESULT hr) = 0;
    virtual HRESULT SetClientGuid(REFGUID guid) = 0;
    virtual HRESULT ClearClientData() = 0;
    virtual HRESULT SetFilter(IUnknown* pFilter) = 0;
};
KOBU_INTERFACE_ID(IFileDialog, 0x42f85136, 0xdb7e, 0x439c, 0x85, 0xf1, 0xe4, 0x07, 0x5d, 0x13, 0x5f, 0xc8);

struct IFileOpenDialog : IFileDialog {
    // Meant for after OK, while GetSelectedItems reads the choice as it stands with the dialog
    // still open.
    virtual HRESULT GetResults(IShellItemArray** ppenum) = 0;
    virtual HRESULT GetSelectedItems(IShellItemArray** ppsai) = 0;
};
KOBU_INTERFACE_ID(IFileOpenDialog, 0xd57c7288, 0xd4ad, 0x4768, 0xbe, 0x02, 0x9d, 0x96, 0x95, 0x32, 0xd9, 0x60);

struct IFileSaveDialog : IFileDialog {
    virtual HRESULT SetSaveAsItem(IShellItem* psi) = 0;
    // Property stores and lists travel as plain IUnknown, so this header needs no property
    // interfaces and an implementer asks for them with QueryInterface.
    virtual HRESULT SetProperties(IUnknown* pStore) = 0;
    virtual HRESULT SetCollectedProperties(IUnknown* pList, BOOL fAppendDefault) = 0;
    virtual HRESULT GetProperties(IUnknown** ppStore) = 0;
    virtual HRESULT ApplyProperties(IShellItem* psi, IUnknown* pStore, HWND hwnd, IUnknown* pSink) = 0;
};
KOBU_INTERFACE_ID(IFileSaveDialog, 0x84bccd23, 0x5fde, 0x4cdb, 0xae, 0xa4, 0xaf, 0x64, 0xb8, 0x3d, 0x78, 0xab);

// OnFileOk: S_FALSE (or a failure) keeps the dialog open.
struct IFileDialogEvents : IUnknown {
    virtual HRESULT OnFileOk(IFileDialog* pfd) = 0;
    virtual HRESULT OnFolderChanging(IFileDialog* pfd, IShellItem* psiFolder) = 0;
    virtual HRESULT OnFolderChange(IFileDialog* pfd) = 0;
    virtual HRESULT OnSelectionChange(IFileDialog* pfd) = 0;
    // The answer goes back through pResponse, not through the HRESULT; OnOverwrite works the same
    // way.
    virtual HRESULT OnShareViolation(IFileDialog* pfd, IShellItem* psi, FDE_SHAREVIOLATION_RESPONSE* pResponse) = 0;
    virtual HRESULT OnTypeChange(IFileDialog* pfd) = 0;
    virtual HRESULT OnOverwrite(IFileDialog* pfd, IShellItem* psi, FDE_OVERWRITE_RESPONSE* pResponse) = 0;
};
KOBU_INTERFACE_ID(IFileDialogEvents, 0x973510db, 0x7d7f, 0x452b, 0x89, 0x75, 0x74, 0xa8, 0x58, 0x28, 0xd3, 0x54);

// Two independent bits: 0x1 | 0x2 = 0x3 is a control that can be seen and used, while 0x1 alone is
// enabled but hidden.
enum CDCONTROLSTATEF { CDCS_INACTIVE = 0, CDCS_ENABLED = 0x1, CDCS_VISIBLE = 0x2, CDCS_ENABLEDVISIBLE = 0x3 };

// dwIDCtl is a number the program chooses and the key for later calls on that control. It isn't a
// window's control id, so a window lookup by it doesn't find the control.
struct IFileDialogCustomize : IUnknown {
    virtual HRESULT EnableOpenDropDown(DWORD dwIDCtl) = 0;
    virtual HRESULT AddMenu(DWORD dwIDCtl, LPCTSTR pszLabel) = 0;
    virtual HRESULT AddPushButton(DWORD dwIDCtl, LPCTSTR pszLabel) = 0;
    virtual HRESULT AddComboBox(DWORD dwIDCtl) = 0;
    virtual HRESULT AddRadioButtonList(DWORD dwIDCtl) = 0;
    virtual HRESULT AddCheckButton(DWORD dwIDCtl, LPCTSTR pszLabel, BOOL bChecked) = 0;
    virtual HRESULT AddEditBox(DWORD dwIDCtl, LPCTSTR pszText) = 0;
    virtual HRESULT AddSeparator(DWORD dwIDCtl) = 0;
    virtual HRESULT AddText(DWORD dwIDCtl, LPCTSTR pszText) = 0;
    virtual HRESULT SetControlLabel(DWORD dwIDCtl, LPCTSTR pszLabel) = 0;
    virtual HRESULT GetControlState(DWORD dwIDCtl, CDCONTROLSTATEF* pdwState) = 0;
    virtual HRESULT SetControlState(DWORD dwIDCtl, CDCONTROLSTATEF dwState) = 0;
    virtual HRESULT GetEditBoxText(DWORD dwIDCtl, LPTSTR* ppszText) = 0;
    virtual HRESULT SetEditBoxText(DWORD dwIDCtl, LPCTSTR pszText) = 0;
    virtual HRESULT GetCheckButtonState(DWORD dwIDCtl, BOOL* pbChecked) = 0;
    virtual HRESULT SetCheckButtonState(DWORD dwIDCtl, BOOL bChecked) = 0;
    // An item is known by the pair of control id and item id, so two lists can both have an item
    // 1.
    virtual HRESULT AddControlItem(DWORD dwIDCtl, DWORD dwIDItem, LPCTSTR pszLabel) = 0;
    virtual HRESULT RemoveControlItem(DWORD dwIDCtl, DWORD dwIDItem) = 0;
    virtual HRESULT RemoveAllControlItems(DWORD dwIDCtl) = 0;
    virtual HRESULT GetControlItemState(DWORD dwIDCtl, DWORD dwIDItem, CDCONTROLSTATEF* pdwState) = 0;
    virtual HRESULT SetControlItemState(DWORD dwIDCtl, DWORD dwIDItem, CDCONTROLSTATEF dwState) = 0;
    virtual HRESULT GetSelectedControlItem(DWORD dwIDCtl, DWORD* pdwIDItem) = 0;
    virtual HRESULT SetSelectedControlItem(DWORD dwIDCtl, DWORD dwIDItem) = 0;
    // Controls added from here until EndVisualGroup belong to this group; the end call takes no id
    // and closes the group that is open.
    virtual HRESULT StartVisualGroup(DWORD dwIDCtl, LPCTSTR pszLabel) = 0;
    virtual HRESULT EndVisualGroup() = 0;
    virtual HRESULT MakeProminent(DWORD dwIDCtl) = 0;
    virtual HRESULT SetControlItemText(DWORD dwIDCtl, DWORD dwIDItem, LPCTSTR pszLabel) = 0;
};
KOBU_INTERFACE_ID(IFileDialogCustomize, 0xe6fdd21a, 0x163f, 0x4975, 0x9c, 0x8c, 0xa6, 0x9f, 0x1b, 0xa3, 0x70, 0x34);

// Advise accepts only an IFileDialogEvents pointer, so a sink that wants these callbacks
// implements both interfaces on one object and is asked for this one through QueryInterface.
struct IFileDialogControlEvents : IUnknown {
    virtual HRESULT OnItemSelected(IFileDialogCustomize* pfdc, DWORD dwIDCtl, DWORD dwIDItem) = 0;
    virtual HRESULT OnButtonClicked(IFileDialogCustomize* pfdc, DWORD dwIDCtl) = 0;
    virtual HRESULT OnCheckButtonToggled(IFileDialogCustomize* pfdc, DWORD dwIDCtl, BOOL bChecked) = 0;
    virtual HRESULT OnControlActivating(IFileDialogCustomize* pfdc, DWORD dwIDCtl) = 0;
};
KOBU_INTERFACE_ID(IFileDialogControlEvents, 0x36116642, 0xd713, 0x4b97, 0x9b, 0x83, 0x74, 0x84, 0xa9, 0xd0, 0x04, 0x33);

// Defined with the dialogs, so a program that names them links them, and they register their
// classes with the class table when the program starts.
extern const GUID CLSID_FileOpenDialog;
extern const GUID CLSID_FileSaveDialog;
// Registers the two dialog classes (again, when the class table was reset).
void KobuRegisterShellDialogs();

// The taskbar button's progress. No desktop here offers the taskbar object: creating
// CLSID_TaskbarList fails and the registered message "TaskbarButtonCreated" is never sent, so
// callers keep a null pointer and show their progress in their own windows only.
enum TBPFLAG { TBPF_NOPROGRESS = 0, TBPF_INDETERMINATE = 0x1, TBPF_NORMAL = 0x2, TBPF_ERROR = 0x4, TBPF_PAUSED = 0x8 };

struct ITaskbarList : IUnknown {
    virtual HRESULT HrInit() = 0;
    virtual HRESULT AddTab(HWND hwnd) = 0;
    virtual HRESULT DeleteTab(HWND hwnd) = 0;
    virtual HRESULT ActivateTab(HWND hwnd) = 0;
    virtual HRESULT SetActiveAlt(HWND hwnd) = 0;
};
KOBU_INTERFACE_ID(ITaskbarList, 0x56FDF342, 0xFD6D, 0x11D0, 0x95, 0x8A, 0x00, 0x60, 0x97, 0xC9, 0xA0, 0x90);

struct ITaskbarList2 : ITaskbarList {
    virtual HRESULT MarkFullscreenWindow(HWND hwnd, BOOL fFullscreen) = 0;
};
KOBU_INTERFACE_ID(ITaskbarList2, 0x602D4995, 0xB13A, 0x429B, 0xA6, 0x6E, 0x19, 0x35, 0xE4, 0x4F, 0x43, 0x17);

// The new methods come after the inherited slots, so a pointer to this interface also serves
// wherever ITaskbarList2 or ITaskbarList is expected.
struct ITaskbarList3 : ITaskbarList2 {
    // Only the ratio matters: 25 of 200 is one eighth of the bar. The 64-bit counts let callers
    // pass byte totals above 4 GB unscaled.
    virtual HRESULT SetProgressValue(HWND hwnd, ULONGLONG ullCompleted, ULONGLONG ullTotal) = 0;
    virtual HRESULT SetProgressState(HWND hwnd, TBPFLAG tbpFlags) = 0;
};
KOBU_INTERFACE_ID(ITaskbarList3, 0xEA1AFB91, 0x9E28, 0x4B86, 0x90, 0xE9, 0x9E, 0x9F, 0x8A, 0x5E, 0xEF, 0xAF);

// Defined inline here, unlike the dialogs' class ids, so naming it needs no definition from
// another object file.
inline constexpr GUID CLSID_TaskbarList{0x56FDF344, 0xFD6D, 0x11D0, {0x95, 0x8A, 0x00, 0x60, 0x97, 0xC9, 0xA0, 0x90}};
