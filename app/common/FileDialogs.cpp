/*
 * Turns a question about a file or folder into a modal shell dialog and the answer into a path.
 * Most questions fill a DialogSetup and pass it to AskOpen, AskSave or AskSaveWithReelName, which
 * create the dialog, apply the setup, show it and read the result. The image and batch questions
 * run those steps themselves, because they still need the dialog object after it closes. The
 * reel-name route also adds an edit box and connects a CDlgEventHandler, which has to read the
 * field while the dialog is still open. BrowseForFolder stands apart: it uses the older folder
 * browser, steered by BrowseCallback.
 */
#include "app/common/FileDialogs.h"

#include "com/ComPtr.h"
#include "shell/ShellApi.h"
#include "shell/ShlObj.h"
#include "win32/Kernel.h"

#include <cstring>
#include <string>
#include <strings.h>
#include <vector>

namespace {

// The order matters: dialogs count types from 1 and start on 2, the combined entry, and the batch
// dialog passes only the first two entries.
const COMDLG_FILTERSPEC kMediaTypes[] = {
    {"All", "*.*"},
    {"DV, MPEG-2 PS, HDV, AVCHD, MP4 & MOV", "*.avi;*.dv;*.m2t;*.mpg;*.mpeg;*.vob;*.mod;*.mts;*.m2ts;*.mp4;*.mov"},
    {"DV AVI", "*.avi"},
    {"Raw DV", "*.dv"},
    {"MPEG-2 PS", "*.mpg;*.vob;*.mod"},
    {"HDV", "*.m2t;*.mpg;*.mpeg"},
    {"AVCHD", "*.mts;*.m2ts"},
    {"MP4/MOV", "*.mp4;*.mov"},
};
// An entry's position, counted from 1, is the type number that ImageTypeOfName returns and
// ShowSaveImageDialog takes and gives back, so a reordering here must be matched there.
const COMDLG_FILTERSPEC kImageTypes[] = {{"Bitmap", "*.bmp"}, {"JPEG", "*.jpg"}, {"TIFF", "*.tif"}, {"PNG", "*.png"}};
const COMDLG_FILTERSPEC kAviType[] = {{"AVI", "*.avi"}};
const COMDLG_FILTERSPEC kLogoTypes[] = {
    {"All files", "*.*"},
    {"All supported image files", "*.bmp;*.jpg;*.;*.jpeg;*.gif;*.tif;*.tiff;*.png"},
    {"Bitmap files", "*.bmp"},
    {"JPEG", "*.jpg;*.jpeg"},
    {"GIF", "*.gif"},
    {"TIFF", "*.tif;*.tiff"},
    {"PNG", "*.png"},
};

// FOS_FORCEFILESYSTEM limits the choice to items with a file-system path, which TakeResult asks
// for; FOS_NOCHANGEDIR keeps the process's current directory where it was.
constexpr FILEOPENDIALOGOPTIONS kSaveAdd = FOS_FORCEFILESYSTEM | FOS_NOCHANGEDIR;
constexpr FILEOPENDIALOGOPTIONS kOpenAdd = FOS_FILEMUSTEXIST | FOS_PATHMUSTEXIST | FOS_FORCEFILESYSTEM | FOS_NOCHANGEDIR;

// What one question sets on its dialog, in the order it is set.
struct DialogSetup {
    // Null or zero in any field means that SetUp leaves the dialog's own value alone. The pointers
    // are borrowed, so what they point to must live until SetUp returns.
    const char* okLabel = nullptr;
    const COMDLG_FILTERSPEC* types = nullptr;
    UINT typeCount = 0;
    const char* fileName = nullptr;
    const char* title = nullptr;
    // Counted from 1, which leaves 0 free to mean "not set".
    UINT typeIndex = 0;
    // Flags merged into the options the dialog already has; they do not replace them.
    FILEOPENDIALOGOPTIONS add = 0;
    FILEOPENDIALOGOPTIONS remove = 0;
    const char* defaultExtension = nullptr;
    // The path buffer the starting folder comes from (cut to it), or null.
    CString* folderFrom = nullptr;
};

template <class Dialog>
HRESULT CreateItemDialog(REFCLSID clsid, CComPtr<Dialog>& dialog)
{
    const HRESULT hr = dialog.CoCreateInstance(clsid, nullptr, CLSCTX_INPROC_SERVER);
    if (FAILED(hr))
        return hr;
    // Success without an object becomes a failure, so callers need only test FAILED before using
    // the dialog.
    return dialog ? S_OK : REGDB_E_CLASSNOTREG;
}

// Applies the setup in a fixed order and stops at the first failure. The types go in before the
// type index, because the index refers to that list.
HRESULT SetUp(IFileDialog* dialog, const DialogSetup& s)
{
    HRESULT hr = S_OK;
    if (s.okLabel && FAILED(hr = dialog->SetOkButtonLabel(s.okLabel)))
        return hr;
    if (s.typeCount && FAILED(hr = dialog->SetFileTypes(s.typeCount, s.types)))
        return hr;
    if (s.fileName && FAILED(hr = dialog->SetFileName(s.fileName)))
        return hr;
    if (s.title && FAILED(hr = dialog->SetTitle(s.title)))
        return hr;
    if (s.typeIndex && FAILED(hr = dialog->SetFileTypeIndex(s.typeIndex)))
        return hr;
    FILEOPENDIALOGOPTIONS options = 0;
    if (FAILED(hr = dialog->GetOptions(&options)))
        return hr;
    // Removal comes last, so a flag present in both masks ends up cleared. The save questions use
    // this to drop FOS_OVERWRITEPROMPT, which a save dialog has by default, while its other
    // defaults stay.
    if (FAILED(hr = dialog->SetOptions((options | s.add) & ~s.remove)))
        return hr;
    if (s.defaultExtension && FAILED(hr = dialog->SetDefaultExtension(s.defaultExtension)))
        return hr;
    // This shortens the caller's own buffer, even if the folder is then not found. After a cancel
    // the caller is left with the folder, not with the path it passed in.
    if (s.folderFrom && CutToFolder(*s.folderFrom)) {
        CComPtr<IShellItem> folder;
        // A folder that cannot be found is skipped: the dialog opens in its own.
        if (SUCCEEDED(SHCreateItemFromParsingName(*s.folderFrom, nullptr, IID_PPV_ARGS(&folder))) && folder &&
            FAILED(hr = dialog->SetFolder(folder)))
            return hr;
    }
    return S_OK;
}

// Call this only after Show returned S_OK. The chosen flag is set last, so a failure at an earlier
// step leaves it as it was.
HRESULT TakeResult(IFileDialog* dialog, CString& path, bool& chosen)
{
    CComPtr<IShellItem> item;
    HRESULT hr = dialog->GetResult(&item);
    if (FAILED(hr))
        return hr;
    if (!item)
        return E_UNEXPECTED;
    LPTSTR name = nullptr;
    if (FAILED(hr = item->GetDisplayName(SIGDN_FILESYSPATH, &name)))
        return hr;
    path = name;
    // GetDisplayName hands the string over to its caller, so it is freed here once path has been
    // assigned.
    CoTaskMemFree(name);
    chosen = true;
    return S_OK;
}

// Shows the dialog and takes the chosen path; S_OK also when the user cancelled.
HRESULT ShowAndTake(IFileDialog* dialog, HWND owner, CString& path, bool& shown, bool& chosen)
{
    const HRESULT hr = dialog->Show(owner);
    // Tested against S_OK and not with SUCCEEDED: any other code is passed back unchanged with
    // shown still false.
    if (hr == S_OK) {
        // Set before the result is read. If reading fails, the caller gets an error together with
        // shown true and can tell that the user already saw a dialog.
        shown = true;
        return TakeResult(dialog, path, chosen);
    }
    // The dialog reports a cancel as a failure code; it becomes S_OK with chosen left false.
    if (hr == HRESULT_FROM_WIN32(ERROR_CANCELLED)) {
        shown = true;
        return S_OK;
    }
    return hr;
}

HRESULT AskSave(HWND owner, const DialogSetup& setup, CString& path, bool& shown, bool& chosen)
{
    // Cleared first, so a failure to create or set up the dialog reports neither shown nor chosen.
    shown = chosen = false;
    CComPtr<IFileSaveDialog> dialog;
    HRESULT hr = CreateItemDialog(CLSID_FileSaveDialog, dialog);
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = SetUp(dialog, setup)))
        return hr;
    return ShowAndTake(dialog, owner, path, shown, chosen);
}

HRESULT AskOpen(HWND owner, const DialogSetup& setup, CString& path, bool& shown, bool& chosen)
{
    shown = chosen = false;
    CComPtr<IFileOpenDialog> dialog;
    HRESULT hr = CreateItemDialog(CLSID_FileOpenDialog, dialog);
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = SetUp(dialog, setup)))
        return hr;
    return ShowAndTake(dialog, owner, path, shown, chosen);
}

// The first characters (not bytes) of a UTF-8 text.
CString FirstChars(const CString& text, int count)
{
    const std::string s = text.GetString();
    size_t i = 0;
    // Each turn takes one byte and then the continuation bytes (10xxxxxx) after it, so the cut
    // never splits a character. For "é1", bytes C3 A9 31, and a count of 1, i goes to 1, then past
    // A9 to 2, and the result is "é".
    for (int n = 0; i < s.size() && n < count; ++n) {
        ++i;
        while (i < s.size() && (static_cast<unsigned char>(s[i]) & 0xC0) == 0x80)
            ++i;
    }
    return CString(s.substr(0, i));
}

CString WindowText(HWND hwnd)
{
    const int length = GetWindowTextLength(hwnd);
    // One byte more than the length leaves room for the terminator; an empty window text gives a
    // buffer of a single zero byte.
    std::string text(static_cast<size_t>(length) + 1, '\0');
    GetWindowText(hwnd, text.data(), length + 1);
    // GetWindowTextLength may report more than the real length, so the string is cut at the
    // terminator; otherwise the spare zero bytes would count as text.
    text.resize(std::strlen(text.c_str()));
    return CString(text);
}

// The save dialog with the reel-name field (split and capture).
HRESULT AskSaveWithReelName(HWND owner, const DialogSetup& setup, CString& reelName, CString& path, bool& shown,
                            bool& chosen)
{
    shown = chosen = false;
    CComPtr<IFileSaveDialog> dialog;
    HRESULT hr = CreateItemDialog(CLSID_FileSaveDialog, dialog);
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = SetUp(dialog, setup)))
        return hr;
    // Lives on this stack frame, so the dialog must let go of it before the function returns.
    CDlgEventHandler handler;
    DWORD cookie = 0;
    // A failed Advise is tolerated: the dialog still runs, but nothing checks the field and
    // reelName keeps its value.
    const bool advised = SUCCEEDED(dialog->Advise(&handler, &cookie));
    // Has to run on every way out from here on, since the dialog holds a pointer to the local
    // handler.
    auto unadvise = [&] {
        if (advised)
            dialog->Unadvise(cookie);
    };
    CComPtr<IFileDialogCustomize> custom;
    hr = dialog->QueryInterface(IID_PPV_ARGS(&custom));
    if (SUCCEEDED(hr) && !custom)
        hr = E_NOINTERFACE;
    if (SUCCEEDED(hr))
        hr = custom->StartVisualGroup(IDC_REEL_NAME_GROUP, "Reel name");
    // The caller's reel name is the text the field starts with.
    if (SUCCEEDED(hr))
        hr = custom->AddEditBox(IDC_REEL_NAME_EDIT, reelName);
    if (SUCCEEDED(hr))
        hr = custom->EndVisualGroup();
    if (FAILED(hr)) {
        unadvise();
        return hr;
    }
    const HRESULT shownHr = dialog->Show(owner);
    // Disconnecting loses nothing: OnFileOk has already stored the field's text in the handler,
    // which is read further down.
    unadvise();
    if (shownHr == HRESULT_FROM_WIN32(ERROR_CANCELLED)) {
        shown = true;
        return S_OK;
    }
    if (shownHr != S_OK)
        return shownHr;
    shown = true;
    // reelName is touched only after this succeeds, so a cancel or a failed result leaves the
    // caller's reel name unchanged.
    if (FAILED(hr = TakeResult(dialog, path, chosen)))
        return hr;
    // Only a reel name the field gave: a handler that never found it leaves the caller's.
    if (advised && handler.m_hwndReelEdit)
        reelName = FirstChars(handler.m_strReelName, kReelNameMaxChars);
    return S_OK;
}

// The file-system path of an item id list, whole.
bool PathOfIdList(PCIDLIST_ABSOLUTE pidl, CString& path)
{
    // The list is only borrowed; freeing it stays with its owner.
    if (!pidl)
        return false;
    CComPtr<IShellItem> item;
    if (FAILED(SHCreateItemFromIDList(pidl, IID_PPV_ARGS(&item))) || !item)
        return false;
    LPTSTR name = nullptr;
    // Virtual places have an item but no file-system path, so this is where they are turned down.
    if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &name)) || !name)
        return false;
    path = name;
    CoTaskMemFree(name);
    return !path.IsEmpty();
}

// Runs inside SHBrowseForFolder. lpData is the text BrowseForFolder put into bi.lParam, valid as
// long as that call lasts.
int BrowseCallback(HWND hwnd, UINT uMsg, LPARAM lParam, LPARAM lpData)
{
    switch (uMsg) {
    case BFFM_INITIALIZED: {
        // Only the context-help bits are cleared in the two styles; the rest is written back as
        // read.
        SetWindowLong(hwnd, GWL_STYLE, static_cast<LONG>(static_cast<DWORD>(GetWindowLong(hwnd, GWL_STYLE)) & ~DS_CONTEXTHELP));
        SetWindowLong(hwnd, GWL_EXSTYLE,
                      static_cast<LONG>(static_cast<DWORD>(GetWindowLong(hwnd, GWL_EXSTYLE)) & ~WS_EX_CONTEXTHELP));
        // An empty start folder sends nothing, and the browser opens in its own place. TRUE in the
        // message says that the parameter is a path and not an item id list.
        const auto* initial = reinterpret_cast<const char*>(lpData);
        if (initial && *initial)
            SendMessage(hwnd, BFFM_SETSELECTIONW, TRUE, lpData);
        break;
    }
    case BFFM_SELCHANGED: {
        auto pidl = reinterpret_cast<PCIDLIST_ABSOLUTE>(lParam);
        CString path;
        // Refuses places without a file-system path and paths whose attributes cannot be read,
        // such as a folder that has gone.
        bool refuse = !PathOfIdList(pidl, path) || GetFileAttributes(path) == INVALID_FILE_ATTRIBUTES;
        if (!refuse) {
            // With SHGFI_PIDL the first argument is the item id list itself, hence the cast to a
            // string type. If the query fails, the folder is not refused on that account.
            SHFILEINFO info{};
            if (SHGetFileInfo(reinterpret_cast<LPCTSTR>(pidl), 0, &info, sizeof info, SHGFI_PIDL | SHGFI_ATTRIBUTES) &&
                (info.dwAttributes & SFGAO_LINK))
                refuse = true;
        }
        // This only ever disables OK; for an accepted folder the button is left as the browser set
        // it.
        if (refuse)
            EnableWindow(GetDlgItem(hwnd, IDOK), FALSE);
        break;
    }
    default:
        break;
    }
    return 0;
}

} // namespace

// ---------------------------------------------------------------------------------------------
// CDlgEventHandler

CDlgEventHandler::CDlgEventHandler() = default;
CDlgEventHandler::~CDlgEventHandler() = default;

// Both bases derive from IUnknown and sit at different addresses, so each answer needs its own
// cast. IUnknown is always answered through IFileDialogEvents, because COM compares that pointer
// to decide whether two interfaces belong to one object.
HRESULT CDlgEventHandler::QueryInterface(REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    if (riid == IID_IUnknown || riid == IID_IFileDialogEvents) {
        *ppv = static_cast<IFileDialogEvents*>(this);
        // No AddRef is needed before handing out the pointer, as the count is a constant.
        return S_OK;
    }
    if (riid == IID_IFileDialogControlEvents) {
        *ppv = static_cast<IFileDialogControlEvents*>(this);
        return S_OK;
    }
    *ppv = nullptr;
    return E_NOINTERFACE;
}

ULONG CDlgEventHandler::AddRef() { return 1; }
ULONG CDlgEventHandler::Release() { return 1; }

// Called when the user confirms, before the dialog closes. The reel name must be read here,
// because the edit window no longer exists once Show has returned.
HRESULT CDlgEventHandler::OnFileOk(IFileDialog*)
{
    // Without the field there is nothing to check; m_strReelName stays empty and
    // AskSaveWithReelName does not use it.
    if (!m_hwndReelEdit)
        return S_OK;
    // The cut comes before the trim, and trimming can only shorten, so the limit holds. Two
    // leading spaces and 38 letters are cut to the spaces and 36 letters, and 36 letters remain.
    CString text = FirstChars(WindowText(m_hwndReelEdit), kReelNameMaxChars);
    text.Trim();
    if (!text.IsEmpty()) {
        m_strReelName = text;
        return S_OK;
    }
    // GetParent gives null for a top-level window that is not a popup, so the owner is asked for
    // next. That window's title, cut to 30 characters, becomes the message's caption.
    HWND parent = GetParent(m_hwndDialog);
    if (!parent)
        parent = GetWindow(m_hwndDialog, GW_OWNER);
    const CString caption = parent ? FirstChars(WindowText(parent), 30) : CString();
    MessageBox(m_hwndDialog, "A Reel Name must be supplied.", caption, MB_ICONEXCLAMATION);
    // Removes text that was only blanks, so the user starts from an empty field.
    SetWindowText(m_hwndReelEdit, "");
    SetFocus(m_hwndReelEdit);
    // S_FALSE keeps the dialog open; S_OK would let it close without a reel name.
    return S_FALSE;
}

// The dialog raises this event as it opens, when its child windows can be searched; before Show
// there would be none to find.
HRESULT CDlgEventHandler::OnFolderChange(IFileDialog* pfd)
{
    if (m_bSearched)
        return S_OK;
    CComPtr<IOleWindow> window;
    if (pfd && SUCCEEDED(pfd->QueryInterface(IID_PPV_ARGS(&window))) && window)
        window->GetWindow(&m_hwndDialog);
    if (m_hwndDialog) {
        // The enumeration covers nested children and goes on after a match, so the last matching
        // edit would win.
        EnumChildWindows(
            m_hwndDialog,
            [](HWND child, LPARAM lParam) -> BOOL {
                char cls[64] = {}, parentCls[64] = {};
                GetClassName(child, cls, sizeof cls);
                GetClassName(GetParent(child), parentCls, sizeof parentCls);
                // The field is recognised by its window class, its parent's class and a control id
                // of 0, not by IDC_REEL_NAME_EDIT. If these window classes differ, nothing is
                // found and the reel name goes unchecked.
                if (GetDlgCtrlID(child) == 0 && strcasecmp(cls, "Edit") == 0 && strcasecmp(parentCls, "FloatNotifySink") == 0)
                    reinterpret_cast<CDlgEventHandler*>(lParam)->m_hwndReelEdit = child;
                return TRUE;
            },
            reinterpret_cast<LPARAM>(this));
    }
    // This limits typing only and does not shorten text already in the field, so OnFileOk cuts
    // again.
    if (m_hwndReelEdit)
        SendMessage(m_hwndReelEdit, EM_LIMITTEXT, kReelNameMaxChars, 0);
    // Set even when nothing was found: the search happens once, and later folder changes skip it.
    m_bSearched = TRUE;
    return S_OK;
}

// S_OK lets the navigation go ahead; the events below need no action either.
HRESULT CDlgEventHandler::OnFolderChanging(IFileDialog*, IShellItem*) { return S_OK; }
HRESULT CDlgEventHandler::OnSelectionChange(IFileDialog*) { return S_OK; }
HRESULT CDlgEventHandler::OnShareViolation(IFileDialog*, IShellItem*, FDE_SHAREVIOLATION_RESPONSE*) { return S_OK; }
HRESULT CDlgEventHandler::OnTypeChange(IFileDialog*) { return S_OK; }
HRESULT CDlgEventHandler::OnOverwrite(IFileDialog*, IShellItem*, FDE_OVERWRITE_RESPONSE*) { return S_OK; }
HRESULT CDlgEventHandler::OnItemSelected(IFileDialogCustomize*, DWORD, DWORD) { return S_OK; }
HRESULT CDlgEventHandler::OnButtonClicked(IFileDialogCustomize*, DWORD) { return S_OK; }
HRESULT CDlgEventHandler::OnCheckButtonToggled(IFileDialogCustomize*, DWORD, BOOL) { return S_OK; }
HRESULT CDlgEventHandler::OnControlActivating(IFileDialogCustomize*, DWORD) { return S_OK; }

// ---------------------------------------------------------------------------------------------
// The questions

HRESULT ShowOpenMediaFileDialog(HWND hwndOwner, CString& strPath, bool& bShown, bool& bChosen)
{
    // Without folderFrom, strPath is output only and the dialog picks its own starting folder.
    DialogSetup s;
    s.types = kMediaTypes;
    s.typeCount = static_cast<UINT>(std::size(kMediaTypes));
    s.title = "Select DV, MPEG-2 PS, HDV, AVCHD, MP4 or MOV file to play";
    s.typeIndex = 2;
    s.add = kOpenAdd;
    s.defaultExtension = "avi";
    return AskOpen(hwndOwner, s, strPath, bShown, bChosen);
}

HRESULT ShowSaveFileDialog(HWND hwndOwner, LPCTSTR pszFilterName, LPCTSTR pszPattern, LPCTSTR pszDefaultExtension,
                           LPCTSTR pszTitle, LPCTSTR pszFileName, CString& strPath, bool& bShown, bool& bChosen)
{
    // A null pattern shows every file. The array is local, which is enough because AskSave has
    // finished with it before this function returns.
    const COMDLG_FILTERSPEC type[] = {{pszFilterName ? pszFilterName : "", pszPattern ? pszPattern : "*.*"}};
    DialogSetup s;
    s.types = type;
    s.typeCount = 1;
    s.fileName = pszFileName;
    s.title = pszTitle;
    s.typeIndex = 1;
    s.add = kSaveAdd;
    // Without the prompt an existing file is returned like a new name, so a caller that must not
    // replace one has to check strPath itself.
    s.remove = FOS_OVERWRITEPROMPT;
    s.defaultExtension = pszDefaultExtension;
    s.folderFrom = &strPath;
    return AskSave(hwndOwner, s, strPath, bShown, bChosen);
}

int ImageTypeOfName(LPCTSTR pszPath)
{
    const char* name = pszPath ? pszPath : "";
    const char* slash = std::strrchr(name, '/');
    // The dot is searched for from the last slash on, so a folder's dot does not count:
    // "/a.png/shot" leaves "/shot", which has no dot and gives 0.
    const char* dot = std::strrchr(slash ? slash : name, '.');
    if (!dot)
        return 0;
    static const struct {
        const char* extension;
        int type;
    } kNamed[] = {{"bmp", 1}, {"dib", 1}, {"jpg", 2}, {"jpeg", 2}, {"jpe", 2},
                  {"tif", 3}, {"tiff", 3}, {"png", 4}};
    // The whole extension has to match, ignoring case: "x.TIFF" gives 3, while "x." has an empty
    // extension and gives 0.
    for (const auto& n : kNamed)
        if (strcasecmp(dot + 1, n.extension) == 0)
            return n.type;
    return 0;
}

HRESULT ShowSaveImageDialog(HWND hwndOwner, LPCTSTR pszTitle, LPCTSTR pszFileName, CString& strPath, int* pnTypeIndex,
                            bool& bShown, bool& bChosen)
{
    bShown = bChosen = false;
    DialogSetup s;
    s.types = kImageTypes;
    s.typeCount = static_cast<UINT>(std::size(kImageTypes));
    s.fileName = pszFileName;
    s.title = pszTitle;
    s.typeIndex = pnTypeIndex && *pnTypeIndex >= 1 && *pnTypeIndex <= 4 ? static_cast<UINT>(*pnTypeIndex) : 2;
    s.add = kSaveAdd;
    s.remove = FOS_OVERWRITEPROMPT;
    s.defaultExtension = "jpg";
    s.folderFrom = &strPath;
    // Held here instead of inside AskSave, because the type index can only be asked of the dialog
    // after it has closed.
    CComPtr<IFileSaveDialog> dialog;
    HRESULT hr = CreateItemDialog(CLSID_FileSaveDialog, dialog);
    if (FAILED(hr))
        return hr;
    if (FAILED(hr = SetUp(dialog, s)))
        return hr;
    if (FAILED(hr = ShowAndTake(dialog, hwndOwner, strPath, bShown, bChosen)))
        return hr;
    // A cancel leaves the caller's type alone. With the list on JPEG and the name "x.png", the
    // index is first 2 and then 4; with an extension that names no type, the list's 2 stands.
    if (bChosen && pnTypeIndex) {
        UINT index = 0;
        if (SUCCEEDED(dialog->GetFileTypeIndex(&index)))
            *pnTypeIndex = static_cast<int>(index);
        // A name typed with an image extension is written in that format, whatever the list shows.
        if (const int named = ImageTypeOfName(strPath))
            *pnTypeIndex = named;
    }
    return S_OK;
}

HRESULT ShowSplitOutputFileDialog(HWND hwndOwner, CString& strReelName, CString& strPath, bool& bShown, bool& bChosen)
{
    // A separate copy keeps the full proposed path for the file name, while strPath itself is cut
    // to its folder by SetUp.
    const CString proposal = strPath;
    DialogSetup s;
    s.okLabel = "&Split";
    s.types = kAviType;
    s.typeCount = 1;
    s.fileName = proposal;
    s.title = "Split to output file";
    s.typeIndex = 1;
    s.add = kSaveAdd;
    s.remove = FOS_OVERWRITEPROMPT;
    s.defaultExtension = "avi";
    s.folderFrom = &strPath;
    return AskSaveWithReelName(hwndOwner, s, strReelName, strPath, bShown, bChosen);
}

HRESULT ShowSplitSaveDialog(HWND hwndOwner, LPCTSTR pszFileName, CString& strPath, CString& strReelName, bool& bShown,
                            bool& bChosen)
{
    // With "D:\tapes\old.avi" and "new.avi", strPath becomes "D:\tapes\" and then
    // "D:\tapes\new.avi". This needs strPath to be empty or to contain a separator. Without a file
    // name the proposed path is used as it is.
    if (pszFileName && *pszFileName) {
        CutToFolder(strPath);
        strPath += pszFileName;
    }
    return ShowSplitOutputFileDialog(hwndOwner, strReelName, strPath, bShown, bChosen);
}

HRESULT ShowCaptureFileDialog(HWND hwndOwner, CString& strReelName, CString& strPath, bool& bShown, bool& bChosen)
{
    DialogSetup s;
    s.okLabel = "&Set File";
    s.types = kAviType;
    s.typeCount = 1;
    s.title = "Set capture file name";
    s.typeIndex = 1;
    s.add = kSaveAdd;
    s.remove = FOS_OVERWRITEPROMPT;
    s.defaultExtension = "avi";
    return AskSaveWithReelName(hwndOwner, s, strReelName, strPath, bShown, bChosen);
}

HRESULT ShowBatchOpenFilesDialog(BatchOpenFilesChoice& choice, HWND hwndOwner, LPTSTR** pppszPaths)
{
    // Both outputs are cleared first, so an early return leaves the caller nothing to free.
    choice = BatchOpenFilesChoice{};
    if (pppszPaths)
        *pppszPaths = nullptr;
    CComPtr<IFileOpenDialog> dialog;
    HRESULT hr = CreateItemDialog(CLSID_FileOpenDialog, dialog);
    if (FAILED(hr))
        return hr;
    DialogSetup s;
    s.types = kMediaTypes;
    // Offers only "All" and the combined entry of kMediaTypes.
    s.typeCount = 2;
    s.title = "Batch processing: Select DV AVI, Raw DV, HDV M2T, AVCHD M2TS/MTS, MPEG-2 PS, MP4 or MOV file";
    s.typeIndex = 2;
    // Multiple selection is why the results are read below with GetResults and not through
    // ShowAndTake.
    s.add = kOpenAdd | FOS_ALLOWMULTISELECT | FOS_NOVALIDATE;
    s.defaultExtension = "avi";
    if (FAILED(hr = SetUp(dialog, s)))
        return hr;
    hr = dialog->Show(hwndOwner);
    if (hr == HRESULT_FROM_WIN32(ERROR_CANCELLED)) {
        choice.bShown = true;
        return S_OK;
    }
    if (hr != S_OK)
        return hr;
    choice.bShown = true;
    CComPtr<IShellItemArray> items;
    if (FAILED(hr = dialog->GetResults(&items)))
        return hr;
    DWORD count = 0;
    if (!items || FAILED(hr = items->GetCount(&count)))
        return FAILED(hr) ? hr : E_UNEXPECTED;
    if (count == 0)
        return S_OK;
    // Sized for every selected item; slots at the end stay unused when items are skipped.
    auto* paths = static_cast<LPTSTR*>(CoTaskMemAlloc(sizeof(LPTSTR) * count));
    if (!paths)
        return E_OUTOFMEMORY;
    DWORD stored = 0;
    for (DWORD i = 0; i < count; ++i) {
        CComPtr<IShellItem> item;
        LPTSTR path = nullptr;
        // Items without a path are skipped and the rest packed together: of three items with the
        // second failing, slots 0 and 1 are filled and dwCount is 2. The strings stay the shell's
        // own allocations, now owned by the array.
        if (SUCCEEDED(items->GetItemAt(i, &item)) && item && SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) && path)
            paths[stored++] = path;
    }
    choice.dwCount = stored;
    choice.bChosen = true;
    if (pppszPaths) {
        *pppszPaths = paths;
    } else {
        // A caller that passed no pointer learns only the count, so the paths are released here.
        for (DWORD i = 0; i < stored; ++i)
            CoTaskMemFree(paths[i]);
        CoTaskMemFree(paths);
    }
    return S_OK;
}

HRESULT ShowLogoImageOpenDialog(HWND hwndOwner, LPCTSTR pszFileName, CString& strPath, bool& bShown, bool& bChosen)
{
    DialogSetup s;
    s.types = kLogoTypes;
    s.typeCount = static_cast<UINT>(std::size(kLogoTypes));
    s.fileName = pszFileName;
    s.title = "Select Logo Image File";
    s.typeIndex = 2;
    s.add = kOpenAdd;
    s.folderFrom = &strPath;
    return AskOpen(hwndOwner, s, strPath, bShown, bChosen);
}

HRESULT ShowFolderPickerDialog(FolderPickerChoice& choice, HWND hwndOwner, CString& strPath)
{
    DialogSetup s;
    s.title = "Select Folder";
    // FOS_PICKFOLDERS makes the open dialog choose folders instead of files, so the file checks in
    // kOpenAdd are left out.
    s.add = FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM;
    return AskOpen(hwndOwner, s, strPath, choice.bShown, choice.bChosen);
}

bool BrowseForFolder(HWND hwndOwner, LPCTSTR pszInitialFolder, CString& strPath)
{
    strPath.Empty();
    // Must outlive SHBrowseForFolder, because BrowseCallback reads it through bi.lParam.
    const std::string initial = pszInitialFolder ? pszInitialFolder : "";
    // The browser requires MAX_PATH characters here, but writes only the folder's display name;
    // the full path comes from the returned list.
    char display[MAX_PATH] = {};
    BROWSEINFO bi{};
    bi.hwndOwner = hwndOwner;
    bi.pszDisplayName = display;
    bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    bi.lpfn = BrowseCallback;
    bi.lParam = reinterpret_cast<LPARAM>(initial.c_str());
    PIDLIST_ABSOLUTE pidl = SHBrowseForFolder(&bi);
    // Null on a cancel; strPath is already empty then.
    if (!pidl)
        return false;
    const bool found = PathOfIdList(pidl, strPath);
    if (!found)
        strPath.Empty();
    // The returned list belongs to this function and is freed only after its path was read, by the
    // shell's allocator or, failing that, by ILFree.
    CComPtr<IMalloc> malloc;
    if (SUCCEEDED(SHGetMalloc(&malloc)) && malloc)
        malloc->Free(pidl);
    else
        ILFree(pidl);
    return found;
}

BOOL AllowTaskbarButtonMessage(HWND hwnd)
{
    // The number is fixed by the system when the name is first registered, so one lookup serves
    // every call.
    static const UINT taskbarButtonCreated = RegisterWindowMessage("TaskbarButtonCreated");
    HMODULE user32 = LoadLibrary("user32.dll");
    if (!user32)
        return FALSE;
    using Filter = BOOL (*)(HWND, UINT, DWORD, PCHANGEFILTERSTRUCT);
    // Looked up by name because older systems lack it; result then stays FALSE.
    auto filter = reinterpret_cast<Filter>(GetProcAddress(user32, "ChangeWindowMessageFilterEx"));
    BOOL result = FALSE;
    if (filter) {
        CHANGEFILTERSTRUCT cfs{};
        // The size of the structure, two DWORDs of 4 bytes.
        cfs.cbSize = 8;
        // In an elevated process, Windows holds back messages from less privileged ones such as
        // the taskbar's unless the window allows them.
        result = filter(hwnd, taskbarButtonCreated, MSGFLT_ALLOW, &cfs);
    }
    FreeLibrary(user32);
    return result;
}

bool CutToFolder(CString& strPath)
{
    std::string path = strPath.GetString();
    const size_t slash = path.find_last_of("\\/");
    if (slash == std::string::npos)
        return false;
    // The separator stays: in "C:\a\b.avi" the last one is at 4, so 5 characters remain, "C:\a\".
    // A path already ending in a separator is unchanged and still gives true.
    path.resize(slash + 1);
    strPath = path;
    return true;
}
