// Shell items, the item-based file dialogs with their customisation and events, and the folder
// browser, over the file-dialog engine of the windows layer.

#include "com/ComObject.h"
#include "shell/ShObjIdl.h"
#include "shell/ShellApi.h"
#include "ui/FileDialogs.h"
#include "ui/WinUser.h"

#include <algorithm>
#include <atomic>
#include <cstring>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

// Gives COM clients path-based shell items, open and save dialogs and a folder browser, with
// KobuRunFileDialog running the windows. A client gets a FileDialog from a registered factory,
// configures it and calls Show, which copies the settings into a KobuFileDialogSpec and blocks
// until the dialog ends. Meanwhile the spec's lambdas record the window, build the added controls
// and pass engine events to the advised sinks. Paths stay plain strings inside and become
// ShellItem or ShellItemArray at the COM boundary. SHBrowseForFolder uses the same engine but
// reports through the caller's callback function.
const GUID CLSID_FileOpenDialog{0xDC1C5A9C, 0xE88A, 0x4dde, {0xA5, 0xA1, 0x60, 0xF8, 0x2A, 0x20, 0xAE, 0xF7}};
const GUID CLSID_FileSaveDialog{0xC0B4E2F3, 0xBA21, 0x4773, {0x8D, 0xBA, 0x33, 0x5E, 0xC9, 0x46, 0xEB, 0x8B}};

namespace {

// Copies s with its terminator into task memory, which the receiver frees with CoTaskMemFree, as
// PathOfItem does. Null means the allocation failed, and the callers turn that into E_OUTOFMEMORY.
LPTSTR TaskString(const std::string& s)
{
    auto* p = static_cast<char*>(CoTaskMemAlloc(s.size() + 1));
    if (p)
        std::memcpy(p, s.c_str(), s.size() + 1);
    return p;
}

// Takes what follows the last separator of either kind: "/docs/a.txt" gives "a.txt" and a bare
// name comes back whole. A path that ends in a separator, such as "/", gives an empty string,
// which callers have to expect.
std::string NameOf(const std::string& path)
{
    const auto slash = path.find_last_of("/\\");
    return slash == std::string::npos ? path : path.substr(slash + 1);
}

// ---------------------------------------------------------------------------------------------
// Items

class ShellItem final : public KobuComObject<ShellItem, IShellItem> {
public:
    explicit ShellItem(std::string path) : m_path(std::move(path)) {}
    const std::string& Path() const { return m_path; }

    HRESULT QueryInterface(REFIID riid, void** ppv) override { return HandOut(riid, ppv, {IID_IShellItem}); }
    HRESULT BindToHandler(IBindCtx*, REFGUID, REFIID, void** ppv) override
    {
        if (ppv)
            *ppv = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetParent(IShellItem** ppsi) override
    {
        if (!ppsi)
            return E_POINTER;
        // The root is its own parent_path and a bare relative name has an empty one. Both count as
        // having no parent, so a caller walking upwards ends on E_FAIL instead of looping at the
        // root.
        const std::filesystem::path parent = std::filesystem::path(m_path).parent_path();
        if (parent.empty() || parent == std::filesystem::path(m_path)) {
            *ppsi = nullptr;
            return E_FAIL;
        }
        *ppsi = new ShellItem(parent.string());
        return S_OK;
    }
    HRESULT GetDisplayName(SIGDN sigdn, LPTSTR* ppszName) override
    {
        if (!ppszName)
            return E_POINTER;
        switch (sigdn) {
        // The root has nothing after its last separator, so the full path stands in for the
        // missing name.
        case SIGDN_NORMALDISPLAY:
        case SIGDN_PARENTRELATIVEPARSING:
        case SIGDN_PARENTRELATIVEEDITING:
        case SIGDN_PARENTRELATIVEFORADDRESSBAR:
        case SIGDN_PARENTRELATIVE:
            *ppszName = TaskString(NameOf(m_path).empty() ? m_path : NameOf(m_path));
            break;
        case SIGDN_URL:
            *ppszName = TaskString("file://" + m_path);
            break;
        // SIGDN_FILESYSPATH lands here and yields the full path. PathOfItem and Compare depend on
        // that.
        default:
            *ppszName = TaskString(m_path);
            break;
        }
        return *ppszName ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT GetAttributes(SFGAOF mask, SFGAOF* attributes) override
    {
        if (!attributes)
            return E_POINTER;
        std::error_code ec;
        // symlink_status looks at the link itself, while is_directory below follows it. A link to
        // a directory therefore gets both SFGAO_LINK and SFGAO_FOLDER. Errors are not reported: a
        // path that can't be read simply counts as a stream.
        const auto st = std::filesystem::symlink_status(m_path, ec);
        SFGAOF a = SFGAO_FILESYSTEM | SFGAO_CANCOPY | SFGAO_CANMOVE | SFGAO_CANRENAME | SFGAO_CANDELETE;
        if (std::filesystem::is_symlink(st))
            a |= SFGAO_LINK;
        if (std::filesystem::is_directory(m_path, ec))
            a |= SFGAO_FOLDER | SFGAO_FILESYSANCESTOR;
        else
            a |= SFGAO_STREAM;
        if (!NameOf(m_path).empty() && NameOf(m_path)[0] == '.')
            a |= SFGAO_HIDDEN;
        *attributes = a & mask;
        // S_OK means that every requested bit is set. Asking for SFGAO_FOLDER | SFGAO_HIDDEN on a
        // visible directory returns just SFGAO_FOLDER, with S_FALSE.
        return *attributes == mask ? S_OK : S_FALSE;
    }
    HRESULT Compare(IShellItem* other, SICHINTF, int* order) override
    {
        if (!other || !order)
            return E_INVALIDARG;
        // Asks through the interface instead of casting, since other may be a different
        // implementation of IShellItem. The paths are compared as text, so two spellings of the
        // same file differ; an item without a path gives order 1.
        LPTSTR path = nullptr;
        other->GetDisplayName(SIGDN_FILESYSPATH, &path);
        *order = path ? m_path.compare(path) : 1;
        CoTaskMemFree(path);
        return *order == 0 ? S_OK : S_FALSE;
    }

private:
    std::string m_path;
};

// Keeps only paths and builds a new ShellItem at each GetItemAt, so asking twice for one index
// gives two distinct objects. Callers walk it with GetCount and GetItemAt, as there is no
// enumerator.
class ShellItemArray final : public KobuComObject<ShellItemArray, IShellItemArray> {
public:
    explicit ShellItemArray(std::vector<std::string> paths) : m_paths(std::move(paths)) {}
    HRESULT QueryInterface(REFIID riid, void** ppv) override { return HandOut(riid, ppv, {IID_IShellItemArray}); }
    HRESULT BindToHandler(IBindCtx*, REFGUID, REFIID, void** ppv) override
    {
        if (ppv)
            *ppv = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetPropertyStore(int, REFIID, void** ppv) override
    {
        if (ppv)
            *ppv = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetPropertyDescriptionList(const void*, REFIID, void** ppv) override
    {
        if (ppv)
            *ppv = nullptr;
        return E_NOTIMPL;
    }
    HRESULT GetAttributes(SIATTRIBFLAGS flags, SFGAOF mask, SFGAOF* attributes) override
    {
        if (!attributes)
            return E_POINTER;
        // The AND result starts with all requested bits and loses some per item; the OR result
        // starts empty and gains some. An empty array therefore reports the whole mask for AND and
        // nothing for OR.
        SFGAOF all = mask, any = 0;
        for (const std::string& p : m_paths) {
            SFGAOF a = 0;
            // A temporary on the stack will do, because no reference to it is handed out.
            ShellItem item(p);
            item.GetAttributes(mask, &a);
            all &= a;
            any |= a;
        }
        *attributes = flags == SIATTRIBFLAGS_OR ? any : all;
        return *attributes == mask ? S_OK : S_FALSE;
    }
    HRESULT GetCount(DWORD* count) override
    {
        if (!count)
            return E_POINTER;
        *count = static_cast<DWORD>(m_paths.size());
        return S_OK;
    }
    HRESULT GetItemAt(DWORD index, IShellItem** ppsi) override
    {
        if (!ppsi)
            return E_POINTER;
        if (index >= m_paths.size()) {
            *ppsi = nullptr;
            return E_INVALIDARG;
        }
        *ppsi = new ShellItem(m_paths[index]);
        return S_OK;
    }
    HRESULT EnumItems(IEnumShellItems** ppenum) override
    {
        if (ppenum)
            *ppenum = nullptr;
        return E_NOTIMPL;
    }

private:
    std::vector<std::string> m_paths;
};

// Turns any IShellItem into a plain path and frees the task memory itself. An empty string stands
// for a null item, a failed call or a missing name alike.
std::string PathOfItem(IShellItem* item)
{
    if (!item)
        return std::string();
    LPTSTR path = nullptr;
    if (FAILED(item->GetDisplayName(SIGDN_FILESYSPATH, &path)) || !path)
        return std::string();
    std::string s = path;
    CoTaskMemFree(path);
    return s;
}

// ---------------------------------------------------------------------------------------------
// The dialogs

constexpr const char* kSinkClass = "FloatNotifySink";

// Registers the class of the strip that holds the custom controls. Controls notify their direct
// parent, which is this strip, so its procedure passes the messages up to the dialog; from there
// Show's message lambda brings them to ControlCommand. The once_flag keeps later dialogs from
// registering the name again.
void RegisterSinkClass()
{
    static std::once_flag once;
    std::call_once(once, [] {
        WNDCLASSEX wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = [](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
            // The controls' notifications go to the dialog.
            if (message == WM_COMMAND || message == WM_NOTIFY)
                return SendMessage(GetParent(hwnd), message, wParam, lParam);
            return DefWindowProc(hwnd, message, wParam, lParam);
        };
        wc.hCursor = LoadCursor(nullptr, IDC_ARROW);
        // A system colour used as a class brush must be given as its index plus one, so that index
        // 0 can't be mistaken for no brush.
        wc.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        wc.lpszClassName = kSinkClass;
        RegisterClassEx(&wc);
    });
}

// The record of one added control, which outlives its window. hwnd is set only while the dialog
// runs; setters write the record first and then the window if there is one, so the same calls work
// before, during and after Show.
struct CustomControl {
    DWORD id = 0;
    enum Kind { Edit, Text, Check, Push, Group, Separator } kind = Edit;
    std::string text;
    BOOL checked = FALSE;
    CDCONTROLSTATEF state = CDCS_ENABLEDVISIBLE;
    DWORD group = 0;   // the visual group it belongs to (0: none)
    HWND hwnd = nullptr;
};

// One class serves both dialogs, with m_save choosing which interface QueryInterface exposes and
// which options count. The expected order is to configure, add controls, Advise and then Show.
// m_hwnd marks the running state: while it is set, controls and file types can't be added and
// getters ask the live window.
class FileDialog final
    : public KobuComObject<FileDialog, IFileOpenDialog, IFileSaveDialog, IFileDialogCustomize, IOleWindow> {
public:
    explicit FileDialog(bool save) : m_save(save)
    {
        // These are only starting values. SetOptions replaces the whole set, so a client that
        // wants to add a flag should read them with GetOptions and OR it in.
        m_options = save ? (FOS_OVERWRITEPROMPT | FOS_NOREADONLYRETURN | FOS_PATHMUSTEXIST | FOS_NOCHANGEDIR)
                         : (FOS_PATHMUSTEXIST | FOS_FILEMUSTEXIST | FOS_NOCHANGEDIR);
    }

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (!ppv)
            return E_POINTER;
        void* p = nullptr;
        // IFileDialog is inherited twice, through the open and the save interface, so a direct
        // cast would be ambiguous. Taking the same branch each time also keeps the IUnknown
        // pointer constant, which COM uses as the object's identity.
        if (riid == IID_IUnknown || riid == IID_IModalWindow || riid == IID_IFileDialog)
            p = m_save ? static_cast<IFileDialog*>(static_cast<IFileSaveDialog*>(this))
                       : static_cast<IFileDialog*>(static_cast<IFileOpenDialog*>(this));
        else if (riid == IID_IFileOpenDialog && !m_save)
            p = static_cast<IFileOpenDialog*>(this);
        else if (riid == IID_IFileSaveDialog && m_save)
            p = static_cast<IFileSaveDialog*>(this);
        else if (riid == IID_IFileDialogCustomize)
            p = static_cast<IFileDialogCustomize*>(this);
        else if (riid == IID_IOleWindow)
            p = static_cast<IOleWindow*>(this);
        *ppv = p;
        if (!p)
            return E_NOINTERFACE;
        AddRef();
        return S_OK;
    }
    ULONG AddRef() override { return KobuComObject::AddRef(); }
    ULONG Release() override { return KobuComObject::Release(); }

    // ---- IModalWindow / IFileDialog
    HRESULT Show(HWND owner) override;
    HRESULT SetFileTypes(UINT count, const COMDLG_FILTERSPEC* specs) override
    {
        if (!specs && count)
            return E_INVALIDARG;
        // The filter list can be filled only once and not while the dialog is up. The strings are
        // copied, so the caller's array may go away after the call, and null entries become empty
        // strings.
        if (!m_types.empty() || m_hwnd)
            return E_UNEXPECTED;
        for (UINT i = 0; i < count; ++i)
            m_types.emplace_back(specs[i].pszName ? specs[i].pszName : "", specs[i].pszSpec ? specs[i].pszSpec : "");
        return S_OK;
    }
    HRESULT SetFileTypeIndex(UINT index) override
    {
        m_typeIndex = index;
        return S_OK;
    }
    // Filter indices count from 1, and 0 means that none was set, which is reported as the first
    // filter.
    HRESULT GetFileTypeIndex(UINT* index) override
    {
        if (!index)
            return E_POINTER;
        *index = m_typeIndex ? m_typeIndex : 1;
        return S_OK;
    }
    HRESULT Advise(IFileDialogEvents* sink, DWORD* cookie) override
    {
        if (!sink || !cookie)
            return E_INVALIDARG;
        // The list owns this reference, and Unadvise gives it back. Cookies come from a counter
        // that starts at 1 and isn't rewound, so removing one sink doesn't change the cookies of
        // the others.
        sink->AddRef();
        *cookie = ++m_nextCookie;
        m_sinks.emplace_back(*cookie, sink);
        return S_OK;
    }
    HRESULT Unadvise(DWORD cookie) override
    {
        for (auto it = m_sinks.begin(); it != m_sinks.end(); ++it)
            if (it->first == cookie) {
                it->second->Release();
                m_sinks.erase(it);
                return S_OK;
            }
        return E_INVALIDARG;
    }
    HRESULT SetOptions(FILEOPENDIALOGOPTIONS fos) override
    {
        m_options = fos;
        return S_OK;
    }
    HRESULT GetOptions(FILEOPENDIALOGOPTIONS* fos) override
    {
        if (!fos)
            return E_POINTER;
        *fos = m_options;
        return S_OK;
    }
    HRESULT SetDefaultFolder(IShellItem* psi) override
    {
        m_defaultFolder = PathOfItem(psi);
        return psi ? S_OK : E_INVALIDARG;
    }
    HRESULT SetFolder(IShellItem* psi) override
    {
        m_folder = PathOfItem(psi);
        return psi ? S_OK : E_INVALIDARG;
    }
    HRESULT GetFolder(IShellItem** ppsi) override
    {
        if (!ppsi)
            return E_POINTER;
        // A running dialog answers with the folder it is showing. Otherwise an explicit SetFolder
        // wins over the default folder, the same preference that Show applies.
        std::string f = m_hwnd ? KobuFileDialogFolder(m_hwnd) : (m_folder.empty() ? m_defaultFolder : m_folder);
        if (f.empty()) {
            *ppsi = nullptr;
            return E_FAIL;
        }
        *ppsi = new ShellItem(f);
        return S_OK;
    }
    HRESULT GetCurrentSelection(IShellItem** ppsi) override
    {
        if (!ppsi)
            return E_POINTER;
        const auto sel = m_hwnd ? KobuFileDialogSelection(m_hwnd) : std::vector<std::string>();
        // Inside OnFileOk the names being confirmed take precedence over what is highlighted in
        // the list, so that a sink sees the file about to be returned.
        const std::vector<std::string>& from = !m_pending.empty() ? m_pending : sel;
        if (from.empty()) {
            *ppsi = nullptr;
            return E_FAIL;
        }
        *ppsi = new ShellItem(from.front());
        return S_OK;
    }
    HRESULT SetFileName(LPCTSTR name) override
    {
        m_fileName = name ? name : "";
        return S_OK;
    }
    HRESULT GetFileName(LPTSTR* name) override
    {
        if (!name)
            return E_POINTER;
        std::string n = m_fileName;
        // During OnFileOk this reports the name being confirmed, without its folder; at other
        // times it is the name last set by the client.
        if (!m_pending.empty())
            n = NameOf(m_pending.front());
        *name = TaskString(n);
        return *name ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT SetTitle(LPCTSTR title) override
    {
        m_title = title ? title : "";
        if (m_hwnd)
            SetWindowText(m_hwnd, m_title.c_str());
        return S_OK;
    }
    HRESULT SetOkButtonLabel(LPCTSTR text) override
    {
        m_okLabel = text ? text : "";
        if (m_hwnd)
            SetDlgItemText(m_hwnd, IDOK, m_okLabel.c_str());
        return S_OK;
    }
    HRESULT SetFileNameLabel(LPCTSTR) override { return S_OK; }
    HRESULT GetResult(IShellItem** ppsi) override
    {
        if (!ppsi)
            return E_POINTER;
        // Works in two phases: inside OnFileOk it returns the candidate, and after a successful
        // Show the accepted file. Before either there is nothing to return, hence E_UNEXPECTED.
        const std::vector<std::string>& from = !m_pending.empty() ? m_pending : m_results;
        if (from.empty()) {
            *ppsi = nullptr;
            return E_UNEXPECTED;
        }
        *ppsi = new ShellItem(from.front());
        return S_OK;
    }
    HRESULT AddPlace(IShellItem*, FDAP) override { return S_OK; }
    HRESULT SetDefaultExtension(LPCTSTR ext) override
    {
        m_defaultExtension = ext ? ext : "";
        // Clients may pass "txt" or ".txt"; one leading dot is dropped so that the engine gets the
        // same form for both.
        if (!m_defaultExtension.empty() && m_defaultExtension[0] == '.')
            m_defaultExtension.erase(0, 1);
        return S_OK;
    }
    HRESULT Close(HRESULT hr) override
    {
        // Stored first, because Show returns this value once the dialog ends unaccepted. The
        // cancel command is posted, not sent, so a sink may call Close from inside an event and
        // the dialog ends only after that event has returned.
        m_closeResult = hr;
        if (m_hwnd)
            PostMessage(m_hwnd, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
        return S_OK;
    }
    HRESULT SetClientGuid(REFGUID) override { return S_OK; }
    HRESULT ClearClientData() override { return S_OK; }
    HRESULT SetFilter(IUnknown*) override { return S_OK; }

    // ---- IFileOpenDialog
    HRESULT GetResults(IShellItemArray** ppenum) override
    {
        if (!ppenum)
            return E_POINTER;
        const std::vector<std::string>& from = !m_pending.empty() ? m_pending : m_results;
        if (from.empty()) {
            *ppenum = nullptr;
            return E_UNEXPECTED;
        }
        *ppenum = new ShellItemArray(from);
        return S_OK;
    }
    // With no dialog running, or nothing selected, the result is an empty array and S_OK, unlike
    // GetResults, which fails when it has no names.
    HRESULT GetSelectedItems(IShellItemArray** ppsai) override
    {
        if (!ppsai)
            return E_POINTER;
        *ppsai = new ShellItemArray(m_hwnd ? KobuFileDialogSelection(m_hwnd) : std::vector<std::string>());
        return S_OK;
    }

    // ---- IFileSaveDialog
    HRESULT SetSaveAsItem(IShellItem* psi) override
    {
        // Splits the item into starting folder and proposed name: "/docs/a.txt" sets m_folder to
        // "/docs" and m_fileName to "a.txt". This overwrites earlier SetFolder and SetFileName
        // values.
        const std::string p = PathOfItem(psi);
        if (p.empty())
            return E_INVALIDARG;
        m_folder = std::filesystem::path(p).parent_path().string();
        m_fileName = NameOf(p);
        return S_OK;
    }
    HRESULT SetProperties(IUnknown*) override { return S_OK; }
    HRESULT SetCollectedProperties(IUnknown*, BOOL) override { return S_OK; }
    HRESULT GetProperties(IUnknown** pp) override
    {
        if (pp)
            *pp = nullptr;
        return E_NOTIMPL;
    }
    HRESULT ApplyProperties(IShellItem*, IUnknown*, HWND, IUnknown*) override { return E_NOTIMPL; }

    // ---- IFileDialogCustomize
    HRESULT EnableOpenDropDown(DWORD) override { return E_NOTIMPL; }
    // Menus, combo boxes and radio lists have no counterpart among the CustomControl kinds. They
    // report E_NOTIMPL, as do the item methods below, so a client can tell that the control won't
    // appear.
    HRESULT AddMenu(DWORD, LPCTSTR) override { return E_NOTIMPL; }
    HRESULT AddPushButton(DWORD id, LPCTSTR label) override { return Add(id, CustomControl::Push, label); }
    HRESULT AddComboBox(DWORD) override { return E_NOTIMPL; }
    HRESULT AddRadioButtonList(DWORD) override { return E_NOTIMPL; }
    HRESULT AddCheckButton(DWORD id, LPCTSTR label, BOOL checked) override
    {
        const HRESULT hr = Add(id, CustomControl::Check, label);
        // A successful Add guarantees that Find returns the new record, so its result needs no
        // null check here.
        if (SUCCEEDED(hr))
            Find(id)->checked = checked;
        return hr;
    }
    HRESULT AddEditBox(DWORD id, LPCTSTR text) override { return Add(id, CustomControl::Edit, text); }
    HRESULT AddSeparator(DWORD id) override { return Add(id, CustomControl::Separator, ""); }
    HRESULT AddText(DWORD id, LPCTSTR text) override { return Add(id, CustomControl::Text, text); }
    HRESULT SetControlLabel(DWORD id, LPCTSTR label) override
    {
        CustomControl* c = Find(id);
        if (!c)
            return E_INVALIDARG;
        c->text = label ? label : "";
        if (c->hwnd && c->kind != CustomControl::Edit)
            SetWindowText(c->hwnd, c->text.c_str());
        return S_OK;
    }
    HRESULT GetControlState(DWORD id, CDCONTROLSTATEF* state) override
    {
        CustomControl* c = Find(id);
        if (!c || !state)
            return E_INVALIDARG;
        *state = c->state;
        return S_OK;
    }
    HRESULT SetControlState(DWORD id, CDCONTROLSTATEF state) override
    {
        CustomControl* c = Find(id);
        if (!c)
            return E_INVALIDARG;
        // Kept in the record too, so a state set before Show is applied when MakeControls creates
        // the window.
        c->state = state;
        if (c->hwnd) {
            EnableWindow(c->hwnd, (state & CDCS_ENABLED) != 0);
            ShowWindow(c->hwnd, (state & CDCS_VISIBLE) ? SW_SHOW : SW_HIDE);
        }
        return S_OK;
    }
    HRESULT GetEditBoxText(DWORD id, LPTSTR* text) override
    {
        CustomControl* c = Find(id);
        if (!c || !text || c->kind != CustomControl::Edit)
            return E_INVALIDARG;
        // Reads the user's typing back into the record, so the value last read here is still
        // available once Show has cleared hwnd. The buffer takes at most 1023 characters and the
        // terminator.
        if (c->hwnd) {
            char buffer[1024] = {};
            GetWindowText(c->hwnd, buffer, sizeof buffer);
            c->text = buffer;
        }
        *text = TaskString(c->text);
        return *text ? S_OK : E_OUTOFMEMORY;
    }
    HRESULT SetEditBoxText(DWORD id, LPCTSTR text) override
    {
        CustomControl* c = Find(id);
        if (!c || c->kind != CustomControl::Edit)
            return E_INVALIDARG;
        c->text = text ? text : "";
        if (c->hwnd)
            SetWindowText(c->hwnd, c->text.c_str());
        return S_OK;
    }
    HRESULT GetCheckButtonState(DWORD id, BOOL* checked) override
    {
        CustomControl* c = Find(id);
        if (!c || !checked || c->kind != CustomControl::Check)
            return E_INVALIDARG;
        // The user may have clicked since the last call, so the window's state replaces the
        // recorded one.
        if (c->hwnd)
            c->checked = SendMessage(c->hwnd, BM_GETCHECK, 0, 0) == BST_CHECKED;
        *checked = c->checked;
        return S_OK;
    }
    HRESULT SetCheckButtonState(DWORD id, BOOL checked) override
    {
        CustomControl* c = Find(id);
        if (!c || c->kind != CustomControl::Check)
            return E_INVALIDARG;
        c->checked = checked;
        if (c->hwnd)
            SendMessage(c->hwnd, BM_SETCHECK, checked ? BST_CHECKED : BST_UNCHECKED, 0);
        return S_OK;
    }
    HRESULT AddControlItem(DWORD, DWORD, LPCTSTR) override { return E_NOTIMPL; }
    HRESULT RemoveControlItem(DWORD, DWORD) override { return E_NOTIMPL; }
    HRESULT RemoveAllControlItems(DWORD) override { return E_NOTIMPL; }
    HRESULT GetControlItemState(DWORD, DWORD, CDCONTROLSTATEF*) override { return E_NOTIMPL; }
    HRESULT SetControlItemState(DWORD, DWORD, CDCONTROLSTATEF) override { return E_NOTIMPL; }
    HRESULT GetSelectedControlItem(DWORD, DWORD*) override { return E_NOTIMPL; }
    HRESULT SetSelectedControlItem(DWORD, DWORD) override { return E_NOTIMPL; }
    HRESULT StartVisualGroup(DWORD id, LPCTSTR label) override
    {
        // Groups don't nest: the open one must be ended first. From here until EndVisualGroup,
        // each control added is tagged with this id and later shares the group's row.
        if (m_group)
            return E_UNEXPECTED;
        const HRESULT hr = Add(id, CustomControl::Group, label);
        if (SUCCEEDED(hr))
            m_group = id;
        return hr;
    }
    HRESULT EndVisualGroup() override
    {
        if (!m_group)
            return E_UNEXPECTED;
        m_group = 0;
        return S_OK;
    }
    HRESULT MakeProminent(DWORD) override { return S_OK; }
    HRESULT SetControlItemText(DWORD, DWORD, LPCTSTR) override { return E_NOTIMPL; }

    // ---- IOleWindow
    HRESULT GetWindow(HWND* phwnd) override
    {
        if (!phwnd)
            return E_POINTER;
        *phwnd = m_hwnd;
        return m_hwnd ? S_OK : E_FAIL;
    }
    HRESULT ContextSensitiveHelp(BOOL) override { return E_NOTIMPL; }

private:
    IFileDialog* Self() { return m_save ? static_cast<IFileDialog*>(static_cast<IFileSaveDialog*>(this)) : static_cast<IFileDialog*>(static_cast<IFileOpenDialog*>(this)); }

    // The pointer leads into m_controls and is valid only until the vector grows. Add is refused
    // while a dialog is up, so such pointers stay good throughout an event.
    CustomControl* Find(DWORD id)
    {
        for (CustomControl& c : m_controls)
            if (c.id == id && c.kind != CustomControl::Group)
                return &c;
        for (CustomControl& c : m_controls)
            if (c.id == id)
                return &c;
        return nullptr;
    }

    HRESULT Add(DWORD id, CustomControl::Kind kind, LPCTSTR text)
    {
        // The windows are built once, when the dialog is created, so a control added later would
        // never get one.
        if (m_hwnd)
            return E_UNEXPECTED;
        // Ids must be unique across all kinds, groups included, because the client addresses every
        // control by id alone.
        for (const CustomControl& c : m_controls)
            if (c.id == id)
                return E_INVALIDARG;
        CustomControl c;
        c.id = id;
        c.kind = kind;
        c.text = text ? text : "";
        // A group itself stays at top level, which is what gives it a row of its own.
        c.group = kind == CustomControl::Group ? 0 : m_group;
        m_controls.push_back(c);
        return S_OK;
    }

    HWND MakeControls(HWND dialog);
    void ControlCommand(HWND control, UINT code);

    bool m_save;
    FILEOPENDIALOGOPTIONS m_options = 0;
    std::vector<std::pair<std::string, std::string>> m_types;
    UINT m_typeIndex = 0;
    std::string m_folder, m_defaultFolder, m_fileName, m_title, m_okLabel, m_defaultExtension;
    std::vector<std::pair<DWORD, IFileDialogEvents*>> m_sinks;
    DWORD m_nextCookie = 0;
    std::vector<CustomControl> m_controls;
    DWORD m_group = 0;
    HWND m_hwnd = nullptr;
    HWND m_sink = nullptr;
    std::vector<std::string> m_pending;   // the names being offered to OnFileOk
    std::vector<std::string> m_results;
    // What Show returns for a dialog that ends without being accepted; S_OK here means that Close
    // set no particular result, and Show then reports a cancellation.
    HRESULT m_closeResult = S_OK;
    bool m_folderAnnounced = false;
};

// Builds the strip of custom controls inside the new dialog and returns it to the engine, or null
// when the client added none. The coordinates are fixed pixel values: a row is 26 high, and
// controls run from left to right with a gap of 4.
HWND FileDialog::MakeControls(HWND dialog)
{
    if (m_controls.empty())
        return nullptr;
    RegisterSinkClass();
    const int rowHeight = 26;
    int rows = 0;
    // Only top-level controls take a row, as grouped ones sit beside their label. A group with two
    // edit boxes plus one separate check box makes 2 rows, so the strip is 2 * 26 + 4 = 56 high.
    for (const CustomControl& c : m_controls)
        if (c.group == 0)
            ++rows;
    m_sink = CreateWindowEx(WS_EX_CONTROLPARENT, kSinkClass, "", WS_CHILD | WS_VISIBLE | WS_CLIPSIBLINGS, 0, 0, 600,
                            rows * rowHeight + 4, dialog, nullptr, nullptr, nullptr);
    // New child windows start with the system font, so each is given the dialog's own to match the
    // rest.
    HFONT font = reinterpret_cast<HFONT>(SendMessage(dialog, WM_GETFONT, 0, 0));
    int y = 2;
    // Takes y from the enclosing scope, so each control lands on the row being laid out at that
    // moment.
    auto make = [&](const char* cls, const char* text, DWORD style, int x, int w) {
        HWND h = CreateWindowEx(0, cls, text, WS_CHILD | WS_VISIBLE | style, x, y, w, rowHeight - 6, m_sink, nullptr,
                                nullptr, nullptr);
        SendMessage(h, WM_SETFONT, reinterpret_cast<WPARAM>(font), FALSE);
        return h;
    };
    for (CustomControl& row : m_controls) {
        if (row.group != 0)
            continue;
        int x = 4;
        // Creates one control at x and moves x past it. A group label starts at 4 and is 110 wide,
        // so the first edit box of the group begins at 118 and whatever follows it at 362.
        auto place = [&](CustomControl& c) {
            switch (c.kind) {
            case CustomControl::Group:
            case CustomControl::Text:
                c.hwnd = make("Static", c.text.c_str(), SS_LEFT | SS_CENTERIMAGE, x, 110);
                x += 114;
                break;
            case CustomControl::Edit:
                c.hwnd = make("Edit", c.text.c_str(), WS_BORDER | WS_TABSTOP | ES_AUTOHSCROLL, x, 240);
                x += 244;
                break;
            case CustomControl::Check:
                c.hwnd = make("Button", c.text.c_str(), WS_TABSTOP | BS_AUTOCHECKBOX, x, 160);
                SendMessage(c.hwnd, BM_SETCHECK, c.checked ? BST_CHECKED : BST_UNCHECKED, 0);
                x += 164;
                break;
            case CustomControl::Push:
                c.hwnd = make("Button", c.text.c_str(), WS_TABSTOP | BS_PUSHBUTTON, x, 100);
                x += 104;
                break;
            // A separator gets no window. At top level it still uses up a row, which leaves an
            // empty band between its neighbours.
            case CustomControl::Separator:
                break;
            }
            if (c.hwnd) {
                // The windows are created without a child id, so WM_COMMAND can't tell them apart
                // by number. This property carries the client's id to ControlCommand.
                SetProp(c.hwnd, "kobu.customId", reinterpret_cast<HANDLE>(static_cast<uintptr_t>(c.id)));
                EnableWindow(c.hwnd, (c.state & CDCS_ENABLED) != 0);
                if (!(c.state & CDCS_VISIBLE))
                    ShowWindow(c.hwnd, SW_HIDE);
            }
        };
        place(row);
        // Members are found by their group tag, and the outer loop skips them, so each is placed
        // exactly once, in the order it was added.
        if (row.kind == CustomControl::Group)
            for (CustomControl& c : m_controls)
                if (c.group == row.id)
                    place(c);
        y += rowHeight;
    }
    return m_sink;
}

// Runs the dialog modally and returns S_OK only if the user accepted. Settings are copied into the
// request up front, so most setters called during the run affect the next Show; title, button
// label and custom controls also update the live window. A nested call on the same object is
// refused.
HRESULT FileDialog::Show(HWND owner)
{
    if (m_hwnd)
        return E_UNEXPECTED;
    KobuFileDialogSpec request;
    // Picking folders takes precedence over the save or open kind.
    request.kind = (m_options & FOS_PICKFOLDERS) ? KobuFileDialogSpec::Folder
                : m_save                      ? KobuFileDialogSpec::Save
                                              : KobuFileDialogSpec::Open;
    request.owner = owner;
    request.title = m_title;
    request.okLabel = m_okLabel;
    request.folder = !m_folder.empty() ? m_folder : m_defaultFolder;
    request.fileName = m_fileName;
    request.defaultExtension = m_defaultExtension;
    request.filters = m_types;
    // An index that is unset or beyond the list falls back to the first filter: with three
    // filters, 0 and 5 both become 1.
    request.filterIndex = m_typeIndex >= 1 && m_typeIndex <= m_types.size() ? static_cast<int>(m_typeIndex) : 1;
    // Multiple selection and the must-exist check apply to open dialogs only, and the overwrite
    // prompt to save dialogs only, whatever flags the client set.
    request.multiple = (m_options & FOS_ALLOWMULTISELECT) && !m_save;
    request.fileMustExist = (m_options & FOS_FILEMUSTEXIST) && !m_save;
    request.pathMustExist = (m_options & FOS_PATHMUSTEXIST) != 0;
    request.overwritePrompt = m_save && (m_options & FOS_OVERWRITEPROMPT);
    // The lambdas below capture a bare this, and a sink may drop the client's last reference
    // during an event. This extra reference keeps the object alive while the engine runs.
    AddRef();
    // m_hwnd has to be set before any sink is called, since GetWindow, GetFolder and the setters
    // use it to recognise a running dialog.
    request.created = [this](HWND dialog) {
        m_hwnd = dialog;
        return MakeControls(dialog);
    };
    request.initDone = [this](HWND) {
        if (m_folderAnnounced)
            return;
        m_folderAnnounced = true;
        // Walks a copy of the list, because a sink may call Advise or Unadvise from within the
        // event and that would invalidate iterators into m_sinks. The other events do the same.
        for (auto [cookie, sink] : std::vector(m_sinks))
            sink->OnFolderChange(Self());
    };
    request.selectionChanged = [this](HWND, const std::string&) {
        for (auto [cookie, sink] : std::vector(m_sinks))
            sink->OnSelectionChange(Self());
    };
    request.fileOk = [this](HWND, const std::vector<std::string>& paths, int filterIndex) {
        // Filled before the sinks are asked, so that GetResult, GetResults, GetFileName and
        // GetFileTypeIndex already describe the choice being confirmed.
        m_pending = paths;
        m_typeIndex = static_cast<UINT>(filterIndex);
        for (auto [cookie, sink] : std::vector(m_sinks)) {
            // Anything but S_OK is a veto, S_FALSE included. The first veto ends the round without
            // asking later sinks, drops the candidates and keeps the dialog open.
            if (sink->OnFileOk(Self()) != S_OK) {
                m_pending.clear();
                return false;
            }
        }
        return true;
    };
    request.message = [this](HWND, UINT message, WPARAM wParam, LPARAM lParam, bool& handled) -> LRESULT {
        // Commands from menus and accelerators have no control handle in lParam, and the dialog's
        // own buttons have another parent. Both are left unhandled for the engine to process.
        if (message == WM_COMMAND && lParam && GetParent(reinterpret_cast<HWND>(lParam)) == m_sink) {
            handled = true;
            ControlCommand(reinterpret_cast<HWND>(lParam), HIWORD(wParam));
        }
        return 0;
    };
    const KobuFileDialogResult r = KobuRunFileDialog(request);
    // The windows are gone now, so all stored handles are cleared. The setters then change only
    // the records, and a later Show can build the controls afresh.
    m_hwnd = nullptr;
    m_sink = nullptr;
    for (CustomControl& c : m_controls)
        c.hwnd = nullptr;
    m_pending.clear();
    // Only an accepted dialog replaces the results and the filter index.
    if (r.ok) {
        m_results = r.paths;
        m_typeIndex = static_cast<UINT>(r.filterIndex);
    }
    Release();
    if (!r.ok)
        return m_closeResult != S_OK ? m_closeResult : HRESULT_FROM_WIN32(ERROR_CANCELLED);
    return S_OK;
}

void FileDialog::ControlCommand(HWND control, UINT code)
{
    // Yields 0 for a window without the property; if no control has that id, the notification is
    // dropped.
    const auto id = static_cast<DWORD>(reinterpret_cast<uintptr_t>(GetProp(control, "kobu.customId")));
    CustomControl* c = Find(id);
    if (!c)
        return;
    for (auto [cookie, sink] : std::vector(m_sinks)) {
        IFileDialogControlEvents* events = nullptr;
        // Control events are an optional interface of the same sink that was passed to Advise.
        // Sinks without it are skipped, and the reference obtained here is released after the
        // call.
        if (FAILED(sink->QueryInterface(IID_IFileDialogControlEvents, reinterpret_cast<void**>(&events))) || !events)
            continue;
        if (c->kind == CustomControl::Push && code == BN_CLICKED)
            events->OnButtonClicked(this, id);
        else if (c->kind == CustomControl::Check && code == BN_CLICKED)
            events->OnCheckButtonToggled(this, id, SendMessage(control, BM_GETCHECK, 0, 0) == BST_CHECKED);
        events->Release();
    }
}

// The new object starts with one reference and QueryInterface adds the caller's. Releasing the
// first leaves the caller as sole owner, or destroys the object if the interface was refused.
HRESULT CreateOpen(IUnknown* outer, REFIID riid, void** ppv)
{
    if (outer)
        return CLASS_E_NOAGGREGATION;
    auto* d = new FileDialog(false);
    const HRESULT hr = d->QueryInterface(riid, ppv);
    d->Release();
    return hr;
}

HRESULT CreateSave(IUnknown* outer, REFIID riid, void** ppv)
{
    if (outer)
        return CLASS_E_NOAGGREGATION;
    auto* d = new FileDialog(true);
    const HRESULT hr = d->QueryInterface(riid, ppv);
    d->Release();
    return hr;
}

// The initialiser runs during static initialisation, so both classes get registered without an
// explicit call; the variable exists only to trigger it.
const bool g_registered = [] {
    KobuRegisterShellDialogs();
    return true;
}();

} // namespace

void KobuRegisterShellDialogs()
{
    KobuRegisterClass(CLSID_FileOpenDialog, "File Open Dialog", CreateOpen);
    KobuRegisterClass(CLSID_FileSaveDialog, "File Save Dialog", CreateSave);
}

// Makes an item only for a path that exists at the time of the call; the bind context is ignored.
// *ppv is cleared first, so the early failures leave null behind.
HRESULT SHCreateItemFromParsingName(LPCTSTR pszPath, IBindCtx*, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    if (!pszPath || !*pszPath)
        return E_INVALIDARG;
    std::error_code ec;
    if (!std::filesystem::exists(pszPath, ec))
        return HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND);
    // Fixes the item to a full path, so later changes of the current directory don't affect it.
    // From "/home", "a/../b.txt" becomes "/home/b.txt". The normalising works on text alone and
    // doesn't resolve symbolic links.
    const std::filesystem::path absolute = std::filesystem::absolute(pszPath, ec);
    auto* item = new ShellItem(ec ? std::string(pszPath) : absolute.lexically_normal().string());
    const HRESULT hr = item->QueryInterface(riid, ppv);
    item->Release();
    return hr;
}

HRESULT SHCreateItemFromIDList(PCIDLIST_ABSOLUTE pidl, REFIID riid, void** ppv)
{
    if (!ppv)
        return E_POINTER;
    *ppv = nullptr;
    // Items hold paths of any length; only SHGetPathFromIDList is bound to MAX_PATH.
    const std::string path = KobuPathFromItemIdList(pidl);
    // An empty path is how an unusable id list shows up here. Unlike the parsing-name variant,
    // this one doesn't check that the path exists.
    if (path.empty())
        return E_INVALIDARG;
    auto* item = new ShellItem(path);
    const HRESULT hr = item->QueryInterface(riid, ppv);
    item->Release();
    return hr;
}

// ---------------------------------------------------------------------------------------------
// The folder browser

PIDLIST_ABSOLUTE SHBrowseForFolder(LPBROWSEINFO lpbi)
{
    if (!lpbi)
        return nullptr;
    KobuFileDialogSpec request;
    request.kind = KobuFileDialogSpec::Folder;
    request.owner = lpbi->hwndOwner;
    request.title = lpbi->lpszTitle ? lpbi->lpszTitle : "";
    char root[MAX_PATH] = {};
    // The root serves as the starting folder; if it has no file system path, the request keeps its
    // empty folder.
    if (lpbi->pidlRoot && SHGetPathFromIDList(lpbi->pidlRoot, root))
        request.folder = root;
    auto callback = [lpbi](HWND hwnd, UINT message, LPARAM lParam) {
        if (lpbi->lpfn)
            lpbi->lpfn(hwnd, message, lParam, lpbi->lParam);
    };
    // Runs for each new selection, whether made by the user or through BFFM_SETSELECTION. OK is
    // set before the callback is told, so a callback that sends BFFM_ENABLEOK has the last word.
    auto selected = [lpbi, callback](HWND hwnd, const std::string& path) {
        std::error_code ec;
        const bool usable = !(lpbi->ulFlags & BIF_RETURNONLYFSDIRS) || std::filesystem::is_directory(path, ec);
        EnableWindow(GetDlgItem(hwnd, IDOK), usable);
        PIDLIST_ABSOLUTE pidl = KobuItemIdListFromPath(path.c_str());
        callback(hwnd, BFFM_SELCHANGED, reinterpret_cast<LPARAM>(pidl));
        // The id list belongs to this function and is valid only during the callback, so a client
        // that wants to keep it must make a copy.
        ILFree(pidl);
    };
    request.initDone = [callback](HWND hwnd) { callback(hwnd, BFFM_INITIALIZED, 0); };
    request.selectionChanged = selected;
    // Answers the messages that a callback sends to the dialog window to control it. Anything else
    // leaves handled untouched, so that the engine deals with it.
    request.message = [selected](HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool& handled) -> LRESULT {
        switch (message) {
        case BFFM_ENABLEOK:
            handled = true;
            EnableWindow(GetDlgItem(hwnd, IDOK), lParam != 0);
            return 0;
        case BFFM_SETSELECTION: {
            handled = true;
            std::string path;
            // wParam tells the two forms of lParam apart: nonzero means a path string, zero an id
            // list.
            if (wParam)
                path = lParam ? reinterpret_cast<LPCTSTR>(lParam) : "";
            else {
                char buffer[MAX_PATH] = {};
                if (SHGetPathFromIDList(reinterpret_cast<PCIDLIST_ABSOLUTE>(lParam), buffer))
                    path = buffer;
            }
            // An empty path means a null string or an id list that can't be converted, and the
            // selection then stays as it was. Otherwise selected runs too, so the OK button and
            // the callback follow the new folder.
            if (!path.empty()) {
                KobuFileDialogSelect(hwnd, path);
                selected(hwnd, path);
            }
            return 0;
        }
        // Claimed but without effect, as no status line is shown.
        case BFFM_SETSTATUSTEXT:
            handled = true;
            return 0;
        default:
            return 0;
        }
    };
    const KobuFileDialogResult r = KobuRunFileDialog(request);
    if (!r.ok || r.paths.empty())
        return nullptr;
    // The buffer receives the folder's name, not its path, and is taken to hold MAX_PATH
    // characters. Longer names are cut to MAX_PATH - 1 to leave room for the terminator.
    if (lpbi->pszDisplayName) {
        const std::string name = NameOf(r.paths.front());
        const size_t n = std::min<size_t>(name.size(), MAX_PATH - 1);
        std::memcpy(lpbi->pszDisplayName, name.data(), n);
        lpbi->pszDisplayName[n] = 0;
    }
    return KobuItemIdListFromPath(r.paths.front().c_str());
}
