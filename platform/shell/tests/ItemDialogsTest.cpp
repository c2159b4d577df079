// The shell's item dialogs with a customised reel-name field and an events sink, shell items, and
// the folder browser, driven by the test hook.

#include "com/ComPtr.h"
#include "shell/ShObjIdl.h"
#include "shell/ShellApi.h"
#include "ui/UiTest.h"
#include "ui/WinUser.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>

namespace {

// An events sink like the system's: finds the reel-name edit when the folder first changes and
// refuses an empty reel name.
class ReelSink final : public IFileDialogEvents {
public:
    // Null until OnFolderChange finds the control; until then OnFileOk accepts without a check.
    HWND edit = nullptr;
    // The dialog's own window, asked for in OnFolderChange and used as owner of the warning box.
    HWND dialog = nullptr;
    std::string reel;
    int folderChanges = 0;

    HRESULT QueryInterface(REFIID riid, void** ppv) override
    {
        if (riid == IID_IUnknown || riid == IID_IFileDialogEvents) {
            *ppv = static_cast<IFileDialogEvents*>(this);
            return S_OK;
        }
        *ppv = nullptr;
        return E_NOINTERFACE;
    }
    // The count is fixed because the sink lives on the test's stack: Release must not delete it,
    // and QueryInterface needs no AddRef.
    ULONG AddRef() override { return 1; }
    ULONG Release() override { return 1; }
    // Reads the edit, trims blanks and tabs, and stores the name in reel. For an empty name it
    // shows a warning, clears the edit and returns S_FALSE, which keeps the dialog open.
    HRESULT OnFileOk(IFileDialog*) override
    {
        if (!edit)
            return S_OK;
        // Room for the 38 characters that OnFolderChange allows, plus the null.
        char text[39] = {};
        GetWindowText(edit, text, sizeof text);
        std::string s = text;
        // For text of blanks alone the search gives npos and this erases everything; in the next
        // line npos + 1 wraps to 0, which is harmless on the empty string.
        s.erase(0, s.find_first_not_of(" \t"));
        s.erase(s.find_last_not_of(" \t") + 1);
        if (!s.empty()) {
            reel = s;
            return S_OK;
        }
        MessageBox(dialog, "A Reel Name must be supplied.", "Owner", MB_ICONEXCLAMATION);
        SetWindowText(edit, "");
        return S_FALSE;
    }
    HRESULT OnFolderChanging(IFileDialog*, IShellItem*) override { return S_OK; }
    // Gets the dialog's window through IOleWindow, then searches its children for the reel-name
    // edit and stores it for OnFileOk and for the test's modal hook.
    HRESULT OnFolderChange(IFileDialog* pfd) override
    {
        ++folderChanges;
        IOleWindow* window = nullptr;
        if (SUCCEEDED(pfd->QueryInterface(IID_IOleWindow, reinterpret_cast<void**>(&window)))) {
            window->GetWindow(&dialog);
            window->Release();
        }
        EnumChildWindows(
            dialog,
            [](HWND child, LPARAM lParam) -> BOOL {
                char cls[64] = {}, parentCls[64] = {};
                GetClassName(child, cls, sizeof cls);
                GetClassName(GetParent(child), parentCls, sizeof parentCls);
                // The added edit is recognised by three things together: control id 0, class
                // "Edit" and a "FloatNotifySink" parent. This leaves out the file-name edit, which
                // would otherwise be taken for it. The search runs on after a match, so the last
                // match counts.
                if (GetDlgCtrlID(child) == 0 && strcasecmp(cls, "Edit") == 0 && strcasecmp(parentCls, "FloatNotifySink") == 0)
                    reinterpret_cast<ReelSink*>(lParam)->edit = child;
                return TRUE;
            },
            reinterpret_cast<LPARAM>(this));
        if (edit)
            SendMessage(edit, EM_LIMITTEXT, 38, 0);
        return S_OK;
    }
    HRESULT OnSelectionChange(IFileDialog*) override { return S_OK; }
    HRESULT OnShareViolation(IFileDialog*, IShellItem*, FDE_SHAREVIOLATION_RESPONSE*) override { return S_OK; }
    HRESULT OnTypeChange(IFileDialog*) override { return S_OK; }
    HRESULT OnOverwrite(IFileDialog*, IShellItem*, FDE_OVERWRITE_RESPONSE*) override { return S_OK; }
};

class ItemDialogsUi : public testing::Test {
protected:
    void SetUp() override
    {
        // Records outlive a test, and the tests count them exactly (one dialog, one message box),
        // so each starts with none.
        KobuClearUiTestRecords();
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // The process id keeps test processes that run at the same time out of each other's
        // folder.
        dir = std::filesystem::temp_directory_path() / ("kobu-items-" + std::to_string(::getpid()));
        std::filesystem::create_directories(dir / "folder");
        std::ofstream(dir / "a.mts") << "a";
        std::ofstream(dir / "b.mp4") << "b";
        // A link to a real folder, for the browser test that must refuse it.
        std::filesystem::create_directory_symlink(dir / "folder", dir / "link");
    }
    void TearDown() override
    {
        // remove_all deletes the link itself and does not follow it.
        std::filesystem::remove_all(dir);
        CoUninitialize();
    }

    // Sets up and shows a save dialog with a "Reel name" box, types reelText into it while it is
    // open, and returns Show's result. chosen is written only on S_OK. The caller must queue the
    // file answer first.
    HRESULT RunSplitDialog(ReelSink& sink, const std::string& reelText, std::string& chosen)
    {
        CComPtr<IFileSaveDialog> dlg;
        HRESULT hr = dlg.CoCreateInstance(CLSID_FileSaveDialog);
        if (FAILED(hr))
            return hr;
        const COMDLG_FILTERSPEC types[] = {{"AVI", "*.avi"}};
        dlg->SetOkButtonLabel("&Split");
        dlg->SetFileTypes(1, types);
        dlg->SetFileName((dir / "proposal.avi").c_str());
        dlg->SetTitle("Split to output file");
        dlg->SetFileTypeIndex(1);
        FILEOPENDIALOGOPTIONS fos = 0;
        dlg->GetOptions(&fos);
        // Drops the overwrite prompt from the default options and keeps the rest.
        dlg->SetOptions((fos | FOS_FORCEFILESYSTEM | FOS_NOCHANGEDIR) & ~FOS_OVERWRITEPROMPT);
        dlg->SetDefaultExtension("avi");
        CComPtr<IShellItem> folder;
        if (SUCCEEDED(SHCreateItemFromParsingName(dir.c_str(), nullptr, IID_PPV_ARGS(&folder))))
            dlg->SetFolder(folder);
        DWORD cookie = 0;
        // The sink must be attached before Show, since its events arrive while the dialog runs.
        EXPECT_EQ(dlg->Advise(&sink, &cookie), S_OK);
        CComQIPtr<IFileDialogCustomize> custom(dlg);
        EXPECT_TRUE(custom);
        EXPECT_EQ(custom->StartVisualGroup(2000, "Reel name"), S_OK);
        EXPECT_EQ(custom->AddEditBox(2001, "Tape 1"), S_OK);
        EXPECT_EQ(custom->EndVisualGroup(), S_OK);
        // sink is captured by reference because its edit is still null here; it is found once the
        // dialog is up. The text is copied.
        KobuOnNextModal([&sink, reelText](HWND) { SetWindowText(sink.edit, reelText.c_str()); });
        hr = dlg->Show(nullptr);
        // Ends the dialog's use of the sink, which belongs to the caller.
        dlg->Unadvise(cookie);
        if (hr == S_OK) {
            CComPtr<IShellItem> result;
            EXPECT_EQ(dlg->GetResult(&result), S_OK);
            LPTSTR path = nullptr;
            EXPECT_EQ(result->GetDisplayName(SIGDN_FILESYSPATH, &path), S_OK);
            chosen = path;
            // The path is task memory owned by the caller, so it is freed after the copy into
            // chosen.
            CoTaskMemFree(path);
        }
        return hr;
    }

    std::filesystem::path dir;
};

} // namespace

TEST_F(ItemDialogsUi, SaveDialogWithAReelNameField)
{
    ReelSink sink;
    std::string chosen;
    // Queued without an extension, so the "out.avi" expected below proves that the default
    // extension is added.
    KobuQueueFileDialogAnswer({(dir / "out").string()});
    EXPECT_EQ(RunSplitDialog(sink, "  Tape 9  ", chosen), S_OK);
    EXPECT_EQ(chosen, (dir / "out.avi").string());
    // The blanks typed around the name are gone, which shows that OnFileOk ran and trimmed it.
    EXPECT_EQ(sink.reel, "Tape 9");
    EXPECT_EQ(sink.folderChanges, 1);
    ASSERT_NE(sink.edit, nullptr);
    const auto records = KobuRecordedFileDialogs();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].kind, "save");
    EXPECT_EQ(records[0].okLabel, "&Split");
    EXPECT_EQ(records[0].title, "Split to output file");
    EXPECT_EQ(records[0].folder, dir.string());
}

TEST_F(ItemDialogsUi, AnEmptyReelNameKeepsTheDialogOpen)
{
    ReelSink sink;
    std::string chosen;
    // One answer is queued and the sink refuses it. With no second answer the dialog is expected
    // to end as cancelled.
    KobuQueueFileDialogAnswer({(dir / "out.avi").string()});
    EXPECT_EQ(RunSplitDialog(sink, "   ", chosen), HRESULT_FROM_WIN32(ERROR_CANCELLED));
    const auto boxes = KobuRecordedMessageBoxes();
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0].text, "A Reel Name must be supplied.");
    EXPECT_EQ(boxes[0].owner, sink.dialog);
}

TEST_F(ItemDialogsUi, OpenDialogWithSeveralFiles)
{
    CComPtr<IFileOpenDialog> dlg;
    ASSERT_EQ(dlg.CoCreateInstance(CLSID_FileOpenDialog), S_OK);
    FILEOPENDIALOGOPTIONS fos = 0;
    dlg->GetOptions(&fos);
    // An open dialog is expected to have this option set from the start, without the caller
    // asking.
    EXPECT_EQ(fos & FOS_FILEMUSTEXIST, FOS_FILEMUSTEXIST);
    dlg->SetOptions(fos | FOS_ALLOWMULTISELECT);
    KobuQueueFileDialogAnswer({(dir / "a.mts").string(), (dir / "b.mp4").string()});
    ASSERT_EQ(dlg->Show(nullptr), S_OK);
    CComPtr<IShellItemArray> items;
    ASSERT_EQ(dlg->GetResults(&items), S_OK);
    DWORD count = 0;
    items->GetCount(&count);
    ASSERT_EQ(count, 2u);
    CComPtr<IShellItem> second;
    // Indexes start at 0, so this is b.mp4, and the order of the queued answer is kept.
    items->GetItemAt(1, &second);
    LPTSTR path = nullptr;
    second->GetDisplayName(SIGDN_FILESYSPATH, &path);
    EXPECT_EQ(std::string(path), (dir / "b.mp4").string());
    CoTaskMemFree(path);
    // Cancelled.
    EXPECT_EQ(dlg->Show(nullptr), HRESULT_FROM_WIN32(ERROR_CANCELLED));
}

TEST_F(ItemDialogsUi, ShellItems)
{
    CComPtr<IShellItem> item;
    EXPECT_EQ(SHCreateItemFromParsingName((dir / "missing").c_str(), nullptr, IID_PPV_ARGS(&item)),
              HRESULT_FROM_WIN32(ERROR_FILE_NOT_FOUND));
    ASSERT_EQ(SHCreateItemFromParsingName((dir / "a.mts").c_str(), nullptr, IID_PPV_ARGS(&item)), S_OK);
    LPTSTR name = nullptr;
    item->GetDisplayName(SIGDN_NORMALDISPLAY, &name);
    EXPECT_STREQ(name, "a.mts");
    CoTaskMemFree(name);
    SFGAOF attributes = 0;
    // Asks for two bits and expects one back: a.mts is a file, so SFGAO_FOLDER stays clear, and
    // bits outside the mask are not reported.
    item->GetAttributes(SFGAO_FOLDER | SFGAO_FILESYSTEM, &attributes);
    EXPECT_EQ(attributes, SFGAO_FILESYSTEM);
}

namespace {

// Shared by the test and the callback through BROWSEINFO::lParam; it must outlive the
// SHBrowseForFolder call.
struct BrowseState {
    std::string initial;
    int selections = 0;
};

// Sends the start folder when the browser is ready, then counts each selection and disables OK for
// one that has no path or is a link.
int BrowseCallback(HWND hwnd, UINT message, LPARAM lParam, LPARAM data)
{
    auto* state = reinterpret_cast<BrowseState*>(data);
    if (message == BFFM_INITIALIZED)
        SendMessage(hwnd, BFFM_SETSELECTION, TRUE, reinterpret_cast<LPARAM>(state->initial.c_str()));
    if (message == BFFM_SELCHANGED) {
        ++state->selections;
        char path[MAX_PATH] = {};
        // Zeroed, so that dwAttributes reads as no link if SHGetFileInfo fails and writes nothing.
        SHFILEINFO info{};
        const bool hasPath = SHGetPathFromIDList(reinterpret_cast<PCIDLIST_ABSOLUTE>(lParam), path);
        // lParam is an item id list cast to a string pointer; SHGFI_PIDL is what makes the
        // function read it as a list.
        SHGetFileInfo(reinterpret_cast<LPCTSTR>(lParam), 0, &info, sizeof info, SHGFI_PIDL | SHGFI_ATTRIBUTES);
        if (!hasPath || (info.dwAttributes & SFGAO_LINK))
            EnableWindow(GetDlgItem(hwnd, IDOK), FALSE);
    }
    return 0;
}

} // namespace

TEST_F(ItemDialogsUi, FolderBrowserRefusesShortcuts)
{
    BrowseState state{dir.string()};
    char display[MAX_PATH] = {};
    BROWSEINFO bi{};
    bi.pszDisplayName = display;
    bi.ulFlags = BIF_RETURNONLYFSDIRS | BIF_NEWDIALOGSTYLE;
    bi.lpfn = BrowseCallback;
    bi.lParam = reinterpret_cast<LPARAM>(&state);
    // The link comes first and is refused by the disabled OK; the browser then goes on to the
    // second answer, the real folder.
    KobuQueueFileDialogAnswer({(dir / "link").string()});
    KobuQueueFileDialogAnswer({(dir / "folder").string()});
    PIDLIST_ABSOLUTE pidl = SHBrowseForFolder(&bi);
    ASSERT_NE(pidl, nullptr);
    char path[MAX_PATH] = {};
    ASSERT_TRUE(SHGetPathFromIDList(pidl, path));
    EXPECT_EQ(std::string(path), (dir / "folder").string());
    EXPECT_STREQ(display, "folder");
    // At least three: the start folder set by the callback, the refused link and the accepted
    // folder.
    EXPECT_GE(state.selections, 3);
    // The returned list belongs to the caller.
    ILFree(pidl);
    const auto records = KobuRecordedFileDialogs();
    // Two answers were used but one dialog was shown, so there is one record.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].kind, "folder");
}
