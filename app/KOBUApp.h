#pragma once
// CKOBUApp: the application object of kobuplayer. InitInstance prepares the process (crash
// handling, error mode, common controls, the registry root "Software\KOBU\KOBU Pro 7", the
// recent-file list, the settings of installed decoder packages), tells the user when the settings
// cannot be used, runs the main window modally and returns FALSE, so the process ends with the
// main window.

#include "ui/AfxWin.h"

class CKOBUApp : public CWinApp {
public:
    CKOBUApp();

    BOOL InitInstance() override;
    // 500 when the main window ended with 500, else the framework's exit code.
    int ExitInstance() override;
    // A recent file: the main window is sent WM_OPEN_PATH with the path. Never null ("handled").
    CDocument* OpenDocumentFile(LPCTSTR lpszFileName) override;

    // The preparations of InitInstance before the main window runs.
    void PrepareProcess();
    // When the settings store cannot be used as it is (it cannot be read, is not a store of this
    // program, or a write to it failed), one message box that names the file, says what follows
    // and what the user can do; nothing otherwise.
    void TellUnusableSettings();

    BYTE m_bExitCodeSet = 0;
    int m_nExitCode = 0;

    DECLARE_MESSAGE_MAP()
};
