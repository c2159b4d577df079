#pragma once
// The test hook of the windows layer. While it is active (see win32/MessageBox.h: on by itself
// under Qt's offscreen platform) message boxes, common dialogs, popup menus and ShellExecute do not
// wait for a person: each is recorded, and answered from a queue of answers (or dismissed when the
// queue is empty). Tests also pump the queue and Qt's events, act when a modal dialog starts, read
// the widget of a window and save screenshots.

#include "ui/CommCtrl.h"

#include <functional>
#include <optional>
#include <string>
#include <vector>

class QWidget;

// Processes Qt's events and the thread's messages until nothing is pending (or maxRounds passed).
void KobuUiPump(int maxRounds = 50);
// Runs the action once, inside the modal loop of the next modal dialog, message box loop or
// common dialog that starts on this thread (the dialog's window is given).
void KobuOnNextModal(std::function<void(HWND)> action);

// A shown popup window of its own class (registered at the first call) over the procedure, with
// its widgets made; null when it cannot be made.
HWND KobuMakeTestWindow(const char* className, WNDPROC proc, int width, int height);
// The first window below parent (at any depth) with that control id, null when none has it.
HWND KobuFindChildById(HWND parent, UINT id);
// The widget of a window (its client area), null when it has none.
QWidget* KobuWidgetOf(HWND hwnd);
// Saves a picture of the window (with its children and a drawn caption bar for top-level
// windows) as PNG; false when the window has no widget or the file cannot be written.
bool KobuSaveWindowScreenshot(HWND hwnd, const std::string& pngPath);
// Input as a person gives it, for tests of areas without Qt's test library: a left click (at the
// client point, the centre by default), a key press and release (virtual key, with Ctrl and
// Shift), and a drag with the left button through a few moves. Qt's events are delivered (and
// become queued messages); with pump the queue is then pumped after each event.
void KobuTestClick(HWND hwnd, int x = -1, int y = -1, bool pump = true);
void KobuTestKey(HWND hwnd, int vk, bool ctrl = false, bool shift = false, bool pump = true);
void KobuTestDrag(HWND hwnd, POINT from, POINT to, int steps = 4, bool pump = true);
// Files dragged from the desktop and dropped on the window at the client point.
void KobuTestDropFiles(HWND hwnd, const std::vector<std::string>& paths, POINT at, bool pump = true);
// Where a test puts a screenshot for a person to look at: <build>/screenshots/<name> (the build
// folder being the parent of the programs' folder); the folder is made.
std::string KobuScreenshotPath(const std::string& name);
// The key state GetKeyState reports, for tests that send key messages themselves.
void KobuSetKeyStateForTesting(int vk, bool down);

// Popup menus (TrackPopupMenu and the system menu): the command chosen, 0 dismisses.
void KobuQueueMenuAnswer(UINT command);
std::vector<HMENU> KobuRecordedMenus();

// Common dialogs.
struct KobuFileDialogRecord {
    HWND owner = nullptr;
    std::string kind;   // "open", "save" or "folder"
    std::string title;
    std::vector<std::pair<std::string, std::string>> filters;   // display name, pattern
    int filterIndex = 0;                                          // 1-based, as the dialogs take it
    std::string folder;
    std::string fileName;
    std::string defaultExtension;
    std::string okLabel;
    bool multiple = false;
};
// The paths chosen by the next dialog; an empty list cancels it. A dialog that refuses the paths
// (a hook, a missing file, a disabled OK button) takes the next answer in the queue, or cancels.
void KobuQueueFileDialogAnswer(std::vector<std::string> paths);
std::vector<KobuFileDialogRecord> KobuRecordedFileDialogs();
// The colour and font chosen by the next colour or font dialog; nullopt cancels it.
void KobuQueueColorAnswer(std::optional<COLORREF> color);
void KobuQueueFontAnswer(std::optional<LOGFONT> font);
int KobuRecordedColorDialogs();
int KobuRecordedFontDialogs();
// Forgets the recorded dialogs and menus and the queued answers (message boxes too).
void KobuClearUiTestRecords();

namespace kobu::ui {
UINT TakeMenuAnswer(HMENU menu);
std::optional<std::vector<std::string>> TakeFileDialogAnswer(const KobuFileDialogRecord& record);
// The answer tried after a dialog refused the previous one (not recorded as a new dialog).
std::optional<std::vector<std::string>> TakeNextFileDialogAnswer();
// Whether the next file dialog is answered from the queue with nothing waiting to look at it.
bool FileDialogAnsweredUnseen();
std::optional<COLORREF> TakeColorAnswer();
std::optional<LOGFONT> TakeFontAnswer();
void NotifyModalStarted(HWND hwnd);
} // namespace kobu::ui
