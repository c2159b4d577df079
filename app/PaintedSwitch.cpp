/*
 * Acts at most once per process: the static flag is set before anything is reported or posted, so
 * later paints return at once.
 */
#include "app/PaintedSwitch.h"

#include "ui/WinUser.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <thread>

void OnMainWindowPainted(HWND mainWindow)
{
    static bool done = false;
    const char* mode = std::getenv("KOBU_TEST_AFTER_PAINT");
    if (done || !mode || !*mode)
        return;
    done = true;
    std::fprintf(stderr, "kobuplayer: main window painted\n");
    std::fflush(stderr);
    if (std::strcmp(mode, "close") == 0) {
        ::PostMessage(mainWindow, WM_CLOSE, 0, 0);
    } else if (std::strcmp(mode, "stdin") == 0) {
        // The blocking read gets its own detached thread, so the calling thread can go on handling
        // messages.
        std::thread([mainWindow] {
            char line[64];
            (void)std::fgets(line, sizeof line, stdin);
            ::PostMessage(mainWindow, WM_CLOSE, 0, 0);
        }).detach();
    }
}
