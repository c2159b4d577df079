// The file and folder questions, answered through the test hook: what each dialog showed, the
// chosen paths (whole, however long), the reel-name field of the split and capture dialogs, several
// files at once, the folder browser, and the taskbar message filter.

#include "app/common/FileDialogs.h"
#include "com/ObjBase.h"
#include "ui/AfxWin.h"
#include "ui/UiTest.h"
#include "win32/Kernel.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <unistd.h>
#include <vector>

namespace fs = std::filesystem;

namespace {

// Every test that uses this fixture gets its own folder of small files, a visible owner window and
// an empty record list. The pattern is the same throughout: queue an answer with
// KobuQueueFileDialogAnswer, call the dialog function, which returns once the answer is used, then
// read what was shown through OnlyRecord. An answer with no paths is a cancel.
class FileDialogsUi : public testing::Test {
protected:
    void SetUp() override
    {
        KobuUiPump();
        // The records live outside the fixture object, so any left by an earlier test would upset
        // the count of one in OnlyRecord.
        KobuClearUiTestRecords();
        // The shell's file dialogs are COM objects that need a single-threaded apartment.
        // CoUninitialize in TearDown balances this call.
        CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED);
        // The process id keeps test processes that run side by side out of each other's folder.
        // Tests within one process follow each other and can share the name, because TearDown
        // removes the folder.
        dir = fs::temp_directory_path() / ("kobu-file-dialogs-" + std::to_string(::getpid()));
        fs::create_directories(dir / "out");
        // Each stream is a temporary that closes at the end of its statement, so the files are
        // complete on disk before a dialog looks for them.
        for (const char* name : {"a.mts", "b.mp4", "c.avi", "logo.png"})
            std::ofstream(dir / name) << "x";
        // A symbolic link to a real folder plays the shortcut that FolderBrowserRefusesShortcuts
        // tries to choose.
        fs::create_directory_symlink(dir / "out", dir / "link");
        // The caption is 42 characters long on purpose: AnEmptyReelNameIsRefused expects a message
        // box caption cut to the first 30 of them.
        ASSERT_TRUE(owner.CreateEx(0, nullptr, "KOBU Pro 7 - the main window of the player", WS_OVERLAPPEDWINDOW | WS_VISIBLE,
                                   0, 0, 300, 200, nullptr, nullptr));
    }
    void TearDown() override
    {
        owner.DestroyWindow();
        // The link is removed as a link, since remove_all does not follow symbolic links.
        fs::remove_all(dir);
        CoUninitialize();
    }

    // Returns the single dialog record since the last clear. The count check does not stop the
    // test, so an empty list gives a blank record instead of calling back() on nothing. Call it
    // before a second dialog is shown, or clear the records in between; otherwise the count is two
    // and the check fails.
    KobuFileDialogRecord OnlyRecord()
    {
        const auto records = KobuRecordedFileDialogs();
        EXPECT_EQ(records.size(), 1u);
        return records.empty() ? KobuFileDialogRecord{} : records.back();
    }
    // The name may hold a subfolder, as in "out/frame", and the file need not exist.
    std::string P(const char* name) const { return (dir / name).string(); }

    fs::path dir;
    CWnd owner;
};

// Compares the folders on disk and not their spelling, so a trailing slash makes no difference.
// With the error code passed, a missing or empty path gives false instead of an exception.
bool SameFolder(const std::string& a, const fs::path& b)
{
    std::error_code ec;
    return fs::equivalent(a, b, ec);
}

// The reel-name edit of a dialog with the customised field.
HWND ReelEdit(HWND dialog)
{
    HWND found = nullptr;
    EnumChildWindows(
        dialog,
        [](HWND child, LPARAM lParam) -> BOOL {
            // Longer class names would be cut to 31 characters, but the two compared below have 4
            // and 15.
            char cls[32] = {}, parent[32] = {};
            GetClassName(child, cls, sizeof cls);
            GetClassName(GetParent(child), parent, sizeof parent);
            // A file dialog can hold other edits, such as the one for the file name, so the class
            // alone is not enough; the parent's class picks out the added field. The handle goes
            // back through lParam because a lambda used as a callback cannot capture.
            if (std::string(cls) == "Edit" && std::string(parent) == "FloatNotifySink")
                *reinterpret_cast<HWND*>(lParam) = child;
            // The enumeration goes on after a match, so the last matching edit wins. Without a
            // match the result stays null.
            return TRUE;
        },
        reinterpret_cast<LPARAM>(&found));
    return found;
}

} // namespace

TEST_F(FileDialogsUi, OpenMediaFile)
{
    CString path;
    bool shown = true, chosen = true;
    KobuQueueFileDialogAnswer({P("a.mts")});
    EXPECT_EQ(ShowOpenMediaFileDialog(owner.m_hWnd, path, shown, chosen), S_OK);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(chosen);
    EXPECT_EQ(path, CString(P("a.mts")));
    // Read here, while the list still holds one record; the cancelled dialog below adds a second.
    const KobuFileDialogRecord r = OnlyRecord();
    EXPECT_EQ(r.kind, "open");
    EXPECT_EQ(r.owner, owner.m_hWnd);
    EXPECT_EQ(r.title, "Select DV, MPEG-2 PS, HDV, AVCHD, MP4 or MOV file to play");
    ASSERT_EQ(r.filters.size(), 8u);
    EXPECT_EQ(r.filters[0], (std::pair<std::string, std::string>{"All", "*.*"}));
    EXPECT_EQ(r.filters[1].first, "DV, MPEG-2 PS, HDV, AVCHD, MP4 & MOV");
    EXPECT_EQ(r.filters[1].second, "*.avi;*.dv;*.m2t;*.mpg;*.mpeg;*.vob;*.mod;*.mts;*.m2ts;*.mp4;*.mov");
    EXPECT_EQ(r.filters[7], (std::pair<std::string, std::string>{"MP4/MOV", "*.mp4;*.mov"}));
    // Filter indexes count from one while r.filters counts from zero, so 2 is r.filters[1], the
    // entry with all the media types together.
    EXPECT_EQ(r.filterIndex, 2);
    EXPECT_EQ(r.defaultExtension, "avi");
    EXPECT_FALSE(r.multiple);

    // Cancelled: shown, not chosen, S_OK; the path stays.
    KobuQueueFileDialogAnswer({});
    // The cancel goes through ShowOpenMediaDialog, where the choice above went through
    // ShowOpenMediaFileDialog, so both functions are exercised. Both flags are true from the first
    // call, so a false chosen shows that this call wrote it.
    EXPECT_EQ(ShowOpenMediaDialog(owner.m_hWnd, path, shown, chosen), S_OK);
    EXPECT_TRUE(shown);
    EXPECT_FALSE(chosen);
    EXPECT_EQ(path, CString(P("a.mts")));
}

TEST_F(FileDialogsUi, SaveOutputFileStartsInTheProposedFolder)
{
    // The path works both ways: going in, its folder is where the dialog starts; coming out, it
    // holds the chosen file.
    CString path = P("c.avi").c_str();
    bool shown = false, chosen = false;
    KobuQueueFileDialogAnswer({});
    EXPECT_EQ(ShowSaveFileDialog(owner.m_hWnd, "DV AVI", "*.avi", "avi", "Convert to AVI Type 2 file", "c-conv.avi", path,
                                 shown, chosen),
              S_OK);
    EXPECT_TRUE(shown);
    EXPECT_FALSE(chosen);
    // Cancelled: the buffer holds only the folder it was cut to.
    EXPECT_EQ(path, CString(dir.string() + "/"));
    KobuFileDialogRecord r = OnlyRecord();
    EXPECT_EQ(r.kind, "save");
    EXPECT_EQ(r.title, "Convert to AVI Type 2 file");
    // The proposed name comes from its own argument; the c.avi in the path gives only the folder.
    EXPECT_EQ(r.fileName, "c-conv.avi");
    EXPECT_TRUE(SameFolder(r.folder, dir));
    ASSERT_EQ(r.filters.size(), 1u);
    EXPECT_EQ(r.filters[0], (std::pair<std::string, std::string>{"DV AVI", "*.avi"}));
    EXPECT_EQ(r.filterIndex, 1);
    EXPECT_EQ(r.defaultExtension, "avi");

    // An existing file is taken without asking: the commands ask themselves.
    KobuClearUiTestRecords();
    // The cancelled call cut the path to its folder, so it is filled again before the next one.
    path = P("c.avi").c_str();
    KobuQueueFileDialogAnswer({P("c.avi")});
    EXPECT_EQ(ShowSaveFileDialog(owner.m_hWnd, "DV AVI", "*.avi", "avi", "Convert", "c-conv.avi", path, shown, chosen), S_OK);
    EXPECT_TRUE(chosen);
    EXPECT_EQ(path, CString(P("c.avi")));
    // SetUp created c.avi, so the chosen file does exist, and an overwrite question in a message
    // box would be recorded here.
    EXPECT_TRUE(KobuRecordedMessageBoxes().empty());

    // A proposal without a folder leaves the buffer and the dialog's own folder.
    KobuClearUiTestRecords();
    path = "clip.avi";
    KobuQueueFileDialogAnswer({});
    EXPECT_EQ(ShowSaveFileDialog(owner.m_hWnd, "DV AVI", "*.avi", "avi", "Convert", "clip-conv.avi", path, shown, chosen),
              S_OK);
    EXPECT_EQ(path, CString("clip.avi"));
    // With no separator in "clip.avi" there is no folder to hand to the dialog, so it must not
    // open in the test's folder.
    EXPECT_FALSE(SameFolder(OnlyRecord().folder, dir));
}

TEST_F(FileDialogsUi, PathsLongerThanTwoHundredSixtyCharactersStayWhole)
{
    fs::path deep = dir;
    // Each level adds 47 characters and a separator, so eight levels add 384. The file name with
    // its separator adds 55, which makes 439 before the temporary folder is counted, while each
    // single name stays short enough for usual file systems.
    for (int i = 0; i < 8; ++i)
        deep /= "a-rather-long-folder-name-of-a-camera-archive-" + std::to_string(i);
    // The folders have to exist, because SameFolder is false for a missing one. The output file
    // itself is never created.
    fs::create_directories(deep);
    const std::string chosenPath = (deep / "Holiday on the coast, second day, afternoon - burn.mp4").string();
    ASSERT_GT(chosenPath.size(), 400u);

    CString path = (deep / "source.mts").string().c_str();
    bool shown = false, chosen = false;
    KobuQueueFileDialogAnswer({chosenPath});
    EXPECT_EQ(ShowSaveFileDialog(owner.m_hWnd, "MP4", "*.mp4", "mp4", "Burn-in metadata to output file", "source-burn.mp4", path,
                                 shown, chosen),
              S_OK);
    EXPECT_TRUE(chosen);
    // Comparing the whole string would reveal a path cut at 260 characters, which the dialog's
    // flags alone would not.
    EXPECT_EQ(std::string(path.GetString()), chosenPath);
    EXPECT_TRUE(SameFolder(OnlyRecord().folder, deep));

    // The folder browser too.
    KobuClearUiTestRecords();
    KobuQueueFileDialogAnswer({deep.string()});
    CString folder;
    // The start folder is the short one, so the long path can only have come from the answer.
    EXPECT_TRUE(BrowseForFolder(owner.m_hWnd, dir.string().c_str(), folder));
    EXPECT_EQ(std::string(folder.GetString()), deep.string());
}

TEST_F(FileDialogsUi, SaveImageKeepsItsType)
{
    struct Case {
        int stored;
        int shownIndex;
    };
    // The dialog has four filters, so a stored index counts only from 1 to 4. The values 0, 5 and
    // -1 fall outside and become 2, while 1 and 4, the two ends of the range, are kept.
    for (const Case& c : {Case{0, 2}, Case{5, 2}, Case{-1, 2}, Case{1, 1}, Case{4, 4}}) {
        KobuClearUiTestRecords();
        CString path = P("c.avi").c_str();
        int index = c.stored;
        bool shown = false, chosen = false;
        KobuQueueFileDialogAnswer({P("out/frame")});
        EXPECT_EQ(ShowSaveImageDialog(owner.m_hWnd, "Save image with metadata", "c.jpg", path, &index, shown, chosen), S_OK);
        const KobuFileDialogRecord r = OnlyRecord();
        EXPECT_EQ(r.filterIndex, c.shownIndex) << c.stored;
        // The index is written back as well as read: a stored 5 comes back as 2, so the caller
        // ends up with a valid value.
        EXPECT_EQ(index, c.shownIndex);
        EXPECT_TRUE(chosen);
        ASSERT_EQ(r.filters.size(), 4u);
        EXPECT_EQ(r.filters[3], (std::pair<std::string, std::string>{"PNG", "*.png"}));
        // The default extension is jpg in every case, even when index 4 opens the dialog on PNG.
        EXPECT_EQ(r.defaultExtension, "jpg");
        EXPECT_EQ(r.fileName, "c.jpg");
    }
    // Without an index pointer the dialog starts on JPEG.
    KobuClearUiTestRecords();
    CString path = P("c.avi").c_str();
    bool shown = false, chosen = false;
    KobuQueueFileDialogAnswer({});
    EXPECT_EQ(ShowSaveImageDialog(owner.m_hWnd, "Save image", "c.jpg", path, nullptr, shown, chosen), S_OK);
    EXPECT_EQ(OnlyRecord().filterIndex, 2);
}

TEST_F(FileDialogsUi, SplitDialogTakesATrimmedReelName)
{
    // The reel name goes in as the proposal for the field and comes back as the text accepted
    // there.
    CString reel = "Tape 1";
    CString path = P("c.avi").c_str();
    bool shown = false, chosen = false;
    int limit = 0;
    std::string shownReel;
    // The dialog call blocks until the dialog closes, so the callback has to be registered first.
    // It runs while the window is open and before the queued answer is taken, which is why the
    // text it sets ends up in reel. Capturing locals by reference works because the call returns
    // within this test.
    KobuOnNextModal([&](HWND dialog) {
        HWND edit = ReelEdit(dialog);
        // A failed ASSERT leaves only the lambda, not the test; the checks after the call still
        // run.
        ASSERT_NE(edit, nullptr);
        char text[64] = {};
        GetWindowText(edit, text, sizeof text);
        shownReel = text;
        limit = static_cast<int>(SendMessage(edit, EM_GETLIMITTEXT, 0, 0));
        // Blanks at both ends check the trimming, while the one inside "Holiday 2011" has to
        // survive.
        SetWindowText(edit, "   Holiday 2011  ");
        KobuSaveWindowScreenshot(dialog, KobuScreenshotPath("split-save-dialog.png"));
    });
    // The answer has no extension; the default one, avi, turns it into "out/holiday.avi".
    KobuQueueFileDialogAnswer({P("out/holiday")});
    EXPECT_EQ(ShowSplitOutputFileDialog(owner.m_hWnd, reel, path, shown, chosen), S_OK);
    EXPECT_TRUE(shown);
    EXPECT_TRUE(chosen);
    EXPECT_EQ(path, CString(P("out/holiday.avi")));
    EXPECT_EQ(reel, CString("Holiday 2011"));
    EXPECT_EQ(shownReel, "Tape 1");
    EXPECT_EQ(limit, kReelNameMaxChars);
    const KobuFileDialogRecord r = OnlyRecord();
    EXPECT_EQ(r.okLabel, "&Split");
    EXPECT_EQ(r.title, "Split to output file");
    EXPECT_EQ(r.fileName, P("c.avi"));   // the whole proposed path
    EXPECT_TRUE(SameFolder(r.folder, dir));
    EXPECT_EQ(r.defaultExtension, "avi");
    ASSERT_EQ(r.filters.size(), 1u);
    EXPECT_EQ(r.filters[0], (std::pair<std::string, std::string>{"AVI", "*.avi"}));

    // A proposal longer than the field keeps its first 38 characters.
    reel = "0123456789012345678901234567890123456789ABCDEF";
    // No callback changes the field this time, so the result is the proposal as the dialog filled
    // it in. An edit control's limit holds back typing but not text set by the program, so this
    // checks the cut separately from the limit read above: of 46 characters the last eight go.
    path = P("c.avi").c_str();
    KobuQueueFileDialogAnswer({P("out/long")});
    EXPECT_EQ(ShowSplitOutputFileDialog(owner.m_hWnd, reel, path, shown, chosen), S_OK);
    EXPECT_EQ(reel, CString("01234567890123456789012345678901234567"));

    // The first share's name: the proposed file name goes into the path's folder.
    KobuClearUiTestRecords();
    path = P("c.avi").c_str();
    KobuQueueFileDialogAnswer({});
    // The arguments come in another order here: the proposed name first, then the path, then the
    // reel name. The name c-split.avi replaces c.avi in the path and the folder stays.
    EXPECT_EQ(ShowSplitSaveDialog(owner.m_hWnd, "c-split.avi", path, reel, shown, chosen), S_OK);
    EXPECT_EQ(OnlyRecord().fileName, P("c-split.avi"));
}

TEST_F(FileDialogsUi, AnEmptyReelNameIsRefused)
{
    // Nothing at all, spaces, and a tab with a space all count as empty, so the check follows the
    // trimming and tabs are trimmed too.
    for (const char* typed : {"", "    ", "\t "}) {
        KobuClearUiTestRecords();
        CString reel = "Tape 1";
        CString path = P("c.avi").c_str();
        bool shown = false, chosen = false;
        HWND dialogWindow = nullptr;
        KobuOnNextModal([&](HWND dialog) {
            // The handle is kept only for comparison with the owner of the message box; the window
            // is gone when the call returns.
            dialogWindow = dialog;
            SetWindowText(ReelEdit(dialog), typed);
        });
        KobuQueueFileDialogAnswer({P("out/x")});
        EXPECT_EQ(ShowSplitOutputFileDialog(owner.m_hWnd, reel, path, shown, chosen), S_OK);
        // Refused: the dialog stayed open and, with no other answer, was cancelled.
        EXPECT_TRUE(shown);
        EXPECT_FALSE(chosen);
        // The spaces typed into the field must not reach the caller's reel name when nothing was
        // chosen.
        EXPECT_EQ(reel, CString("Tape 1"));
        const auto boxes = KobuRecordedMessageBoxes();
        // The next checks read boxes[0], so a wrong count has to stop the test here.
        ASSERT_EQ(boxes.size(), 1u) << '"' << typed << '"';
        EXPECT_EQ(boxes[0].text, "A Reel Name must be supplied.");
        // The caption is the main window's title cut to 30 characters, although the box belongs to
        // the file dialog, as the next check shows.
        EXPECT_EQ(boxes[0].caption, "KOBU Pro 7 - the main window o");
        EXPECT_EQ(boxes[0].owner, dialogWindow);
        EXPECT_EQ(boxes[0].style & MB_ICONMASK, static_cast<UINT>(MB_ICONEXCLAMATION));
    }
}

TEST_F(FileDialogsUi, CaptureFileDialog)
{
    CString reel = "Wedding";
    // An empty path proposes nothing, which is why the recorded file name is empty below.
    CString path;
    bool shown = false, chosen = false;
    KobuQueueFileDialogAnswer({P("out/capture")});
    EXPECT_EQ(ShowCaptureFileDialog(owner.m_hWnd, reel, path, shown, chosen), S_OK);
    EXPECT_TRUE(chosen);
    EXPECT_EQ(path, CString(P("out/capture.avi")));
    EXPECT_EQ(reel, CString("Wedding"));
    const KobuFileDialogRecord r = OnlyRecord();
    EXPECT_EQ(r.okLabel, "&Set File");
    EXPECT_EQ(r.title, "Set capture file name");
    EXPECT_EQ(r.fileName, "");

    // Refused without a reel name, as the split dialog.
    KobuClearUiTestRecords();
    // The field is found by ReelEdit as in the split dialog, so both dialogs need the same parent
    // class around it.
    KobuOnNextModal([](HWND dialog) { SetWindowText(ReelEdit(dialog), " "); });
    KobuQueueFileDialogAnswer({P("out/capture2")});
    // The path still holds the first choice. Emptied here, it shows below that a refused dialog
    // writes nothing to it.
    path.Empty();
    EXPECT_EQ(ShowCaptureFileDialog(owner.m_hWnd, reel, path, shown, chosen), S_OK);
    EXPECT_FALSE(chosen);
    EXPECT_TRUE(path.IsEmpty());
    ASSERT_EQ(KobuRecordedMessageBoxes().size(), 1u);
}

TEST_F(FileDialogsUi, BatchOpenReturnsEveryFile)
{
    BatchOpenFilesChoice choice;
    LPTSTR* paths = nullptr;
    KobuQueueFileDialogAnswer({P("a.mts"), P("b.mp4"), P("c.avi")});
    EXPECT_EQ(ShowBatchOpenFilesDialog(choice, owner.m_hWnd, &paths), S_OK);
    EXPECT_TRUE(choice.bShown);
    ASSERT_TRUE(choice.bChosen);
    ASSERT_EQ(choice.dwCount, 3u);
    ASSERT_NE(paths, nullptr);
    // The files come back as whole paths and in the order of the answer.
    EXPECT_STREQ(paths[0], P("a.mts").c_str());
    EXPECT_STREQ(paths[1], P("b.mp4").c_str());
    EXPECT_STREQ(paths[2], P("c.avi").c_str());
    // The caller owns the result: each string and then the array are freed with CoTaskMemFree. The
    // strings go first because their addresses are stored in the array.
    for (DWORD i = 0; i < choice.dwCount; ++i)
        CoTaskMemFree(paths[i]);
    CoTaskMemFree(paths);
    const KobuFileDialogRecord r = OnlyRecord();
    EXPECT_TRUE(r.multiple);
    EXPECT_EQ(r.title, "Batch processing: Select DV AVI, Raw DV, HDV M2T, AVCHD M2TS/MTS, MPEG-2 PS, MP4 or MOV file");
    EXPECT_EQ(r.filters.size(), 2u);
    EXPECT_EQ(r.filterIndex, 2);

    // Cancelled: nothing comes back.
    KobuQueueFileDialogAnswer({});
    // Going in, paths still has the address of the freed array and dwCount is 3. The null and zero
    // expected below show that a cancel resets both, so a caller has nothing to free.
    EXPECT_EQ(ShowBatchOpenFilesDialog(choice, owner.m_hWnd, &paths), S_OK);
    EXPECT_TRUE(choice.bShown);
    EXPECT_FALSE(choice.bChosen);
    EXPECT_EQ(choice.dwCount, 0u);
    EXPECT_EQ(paths, nullptr);
}

TEST_F(FileDialogsUi, LogoImageAndFolderPicker)
{
    // There is no old-logo.png on disk; the path only supplies the folder, and the name shown
    // comes from the separate argument.
    CString path = P("old-logo.png").c_str();
    bool shown = false, chosen = false;
    KobuQueueFileDialogAnswer({P("logo.png")});
    EXPECT_EQ(ShowLogoImageOpenDialog(owner.m_hWnd, "old-logo.png", path, shown, chosen), S_OK);
    EXPECT_TRUE(chosen);
    EXPECT_EQ(path, CString(P("logo.png")));
    KobuFileDialogRecord r = OnlyRecord();
    EXPECT_EQ(r.title, "Select Logo Image File");
    ASSERT_EQ(r.filters.size(), 7u);
    EXPECT_EQ(r.filters[1].second, "*.bmp;*.jpg;*.;*.jpeg;*.gif;*.tif;*.tiff;*.png");
    EXPECT_EQ(r.filterIndex, 2);
    EXPECT_EQ(r.defaultExtension, "");
    EXPECT_EQ(r.fileName, "old-logo.png");
    EXPECT_TRUE(SameFolder(r.folder, dir));

    // Clears the logo dialog's record, so that OnlyRecord finds just the folder picker's.
    KobuClearUiTestRecords();
    FolderPickerChoice choice;
    CString folder;
    KobuQueueFileDialogAnswer({P("out")});
    EXPECT_EQ(ShowFolderPickerDialog(choice, owner.m_hWnd, folder), S_OK);
    EXPECT_TRUE(choice.bShown);
    EXPECT_TRUE(choice.bChosen);
    EXPECT_EQ(folder, CString(P("out")));
    r = OnlyRecord();
    EXPECT_EQ(r.kind, "folder");
    EXPECT_EQ(r.title, "Select Folder");
}

TEST_F(FileDialogsUi, FolderBrowserRefusesShortcuts)
{
    CString folder = "stale";
    // The link uses up the first answer and is refused, then the same dialog takes the second. The
    // single record checked below shows that it stayed open and was not shown again.
    KobuQueueFileDialogAnswer({P("link")});
    KobuQueueFileDialogAnswer({P("out")});
    EXPECT_TRUE(BrowseForFolder(owner.m_hWnd, dir.string().c_str(), folder));
    EXPECT_EQ(folder, CString(P("out")));
    EXPECT_EQ(OnlyRecord().kind, "folder");

    // A shortcut alone cannot be chosen; cancelling clears the output.
    KobuQueueFileDialogAnswer({P("link")});
    // The start folder may be null, and the call further down passes an empty one. The folder
    // still holds the earlier choice, so its being empty afterwards is the work of this call.
    EXPECT_FALSE(BrowseForFolder(owner.m_hWnd, nullptr, folder));
    EXPECT_TRUE(folder.IsEmpty());
    KobuQueueFileDialogAnswer({});
    folder = "stale";
    EXPECT_FALSE(BrowseForFolder(owner.m_hWnd, "", folder));
    EXPECT_TRUE(folder.IsEmpty());
}

TEST(FileDialogHelpers, CutToFolder)
{
    struct Case {
        const char* path;
        const char* cut;
        bool found;
    };
    // The cut falls behind the last separator of either kind, so "mixed/dir\clip.avi" keeps
    // "mixed/dir\". A path that already ends in a separator stays as it is and still counts as
    // found. Without a separator the text is untouched and the result is false.
    for (const Case& c : {Case{"/videos/2011/clip.avi", "/videos/2011/", true}, Case{"C:\\Videos\\clip.avi", "C:\\Videos\\", true},
                          Case{"mixed/dir\\clip.avi", "mixed/dir\\", true}, Case{"/", "/", true},
                          Case{"clip.avi", "clip.avi", false}, Case{"", "", false}, Case{"/videos/", "/videos/", true}}) {
        CString path = c.path;
        EXPECT_EQ(CutToFolder(path), c.found) << c.path;
        EXPECT_EQ(path, CString(c.cut)) << c.path;
    }
}

TEST(FileDialogHelpersUi, TaskbarMessageFilter)
{
    KobuUiPump();
    CWnd wnd;
    ASSERT_TRUE(wnd.CreateEx(0, nullptr, "Main", WS_OVERLAPPEDWINDOW, 0, 0, 100, 100, nullptr, nullptr));
    EXPECT_TRUE(AllowTaskbarButtonMessage(wnd.m_hWnd));
    EXPECT_TRUE(AllowTaskbarMessage(wnd.m_hWnd));
    // A system without the function: false, nothing done.
    HMODULE user32 = LoadLibrary("user32.dll");
    // The real address is fetched before the export is replaced, because it is needed to put the
    // function back.
    void* saved = reinterpret_cast<void*>(GetProcAddress(user32, "ChangeWindowMessageFilterEx"));
    KobuRegisterModuleExport("user32.dll", "ChangeWindowMessageFilterEx", nullptr);
    // This must look the function up anew: a result remembered from the first calls would still
    // give true. The last check shows the same in the other direction.
    EXPECT_FALSE(AllowTaskbarButtonMessage(wnd.m_hWnd));
    // The replacement is not tied to this test's objects, so it would stay in place for later
    // tests if it were not undone here.
    KobuRegisterModuleExport("user32.dll", "ChangeWindowMessageFilterEx", saved);
    FreeLibrary(user32);
    EXPECT_TRUE(AllowTaskbarButtonMessage(wnd.m_hWnd));
    wnd.DestroyWindow();
}

// The image type a typed name asks for by its extension, whatever its case; a folder's dot or a
// name of no image type asks for none.
TEST(ImageTypeOfName, TakesTheExtensionOfTheNameOnly)
{
    // The numbers agree with the filter indexes of ShowSaveImageDialog, where JPEG is 2 and PNG is
    // 4; 0 means no image type. In "/pictures.png/still" the only dot belongs to a folder, and in
    // "still.png.txt" only the last extension counts.
    const struct {
        const char* path;
        int type;
    } cases[] = {
        {"/home/me/still.bmp", 1}, {"still.JPG", 2},          {"still.jpeg", 2},     {"/a b/still.Tif", 3},
        {"still.tiff", 3},         {"still.png", 4},          {"still.PNG", 4},      {"still", 0},
        {"still.gif", 0},          {"/pictures.png/still", 0}, {"still.png.txt", 0}, {"", 0},
    };
    for (const auto& c : cases)
        EXPECT_EQ(ImageTypeOfName(c.path), c.type) << c.path;
    EXPECT_EQ(ImageTypeOfName(nullptr), 0);
}
