/*
 * Registers the taskbar button message once per process and lets it through a window's filter,
 * looking the filter function up at run time so that a system without it answers FALSE.
 */
#include "app/TaskbarMessage.h"

#include "ui/WinUser.h"
#include "win32/Kernel.h"

UINT TaskbarButtonCreatedMessage()
{
    static const UINT message = RegisterWindowMessage("TaskbarButtonCreated");
    return message;
}

BOOL AllowTaskbarMessage(HWND window)
{
    HMODULE user32 = LoadLibrary("user32.dll");
    if (!user32)
        return FALSE;
    using FilterFunction = BOOL (*)(HWND, UINT, DWORD, PCHANGEFILTERSTRUCT);
    BOOL result = FALSE;
    if (auto filter = reinterpret_cast<FilterFunction>(GetProcAddress(user32, "ChangeWindowMessageFilterEx"))) {
        // The call needs cbSize to be filled in beforehand.
        CHANGEFILTERSTRUCT change{};
        change.cbSize = sizeof change;
        result = filter(window, TaskbarButtonCreatedMessage(), MSGFLT_ALLOW, &change);
    }
    FreeLibrary(user32);
    return result;
}
