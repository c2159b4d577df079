#pragma once
// The engine of the file and folder dialogs (the classic common dialogs, the shell's item dialogs
// and its folder browser are built on it): a dialog window with Qt's file browser inside, a place
// for the caller's own controls, OK (id 1) and Cancel (id 2). It checks the chosen names as the
// flags ask (missing files, missing folders, overwriting), then asks the caller.

#include "ui/WinUser.h"

#include <functional>
#include <string>
#include <utility>
#include <vector>

struct KobuFileDialogSpec {
    enum Kind { Open, Save, Folder };
    Kind kind = Open;
    HWND owner = nullptr;
    std::string title;
    std::string okLabel;
    std::string folder;              // where it starts
    std::string fileName;            // proposed name
    std::string defaultExtension;    // without the dot
    std::vector<std::pair<std::string, std::string>> filters;   // display name, patterns ("*.a;*.b")
    int filterIndex = 1;             // 1-based
    bool multiple = false;
    bool fileMustExist = false;
    bool pathMustExist = false;
    bool overwritePrompt = false;

    // The dialog's window exists: the caller adds its controls and answers the one to place in
    // the dialog below the browser (or null).
    std::function<HWND(HWND dialog)> created;
    // The dialog is ready, before it shows (CDN_INITDONE, the first folder change).
    std::function<void(HWND dialog)> initDone;
    // The browser's folder or selection moved (folders: the selected folder).
    std::function<void(HWND dialog, const std::string& path)> selectionChanged;
    // The chosen names, checked; false keeps the dialog open.
    std::function<bool(HWND dialog, const std::vector<std::string>& paths, int filterIndex)> fileOk;
    // Messages sent to the dialog that the engine does not answer itself.
    std::function<LRESULT(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam, bool& handled)> message;
};

struct KobuFileDialogResult {
    bool ok = false;
    std::vector<std::string> paths;
    int filterIndex = 1;
};

// Runs the dialog modally over the owner.
KobuFileDialogResult KobuRunFileDialog(KobuFileDialogSpec& request);

// While a dialog runs: what its browser shows (the folder, the selected or typed paths).
std::string KobuFileDialogFolder(HWND dialog);
std::vector<std::string> KobuFileDialogSelection(HWND dialog);
// Selects a folder (folder dialogs) or a folder and file; the OK button follows EnableWindow.
void KobuFileDialogSelect(HWND dialog, const std::string& path);
