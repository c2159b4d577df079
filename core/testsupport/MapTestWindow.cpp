/*
 * Makes a message-only window whose messages wait in the creating thread's queue until a test
 * drains the WM_GPS_FIX ones, so both functions belong on the same thread.
 */
#include "core/testsupport/MapTestWindow.h"

#include "ui/WinUser.h"
#include "win32/Messages.h"

namespace testsupport {

namespace {

LRESULT CALLBACK QuietProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return DefWindowProc(hwnd, message, wParam, lParam);
}

} // namespace

HWND MapTestWindow()
{
    WNDCLASSEX wc{};
    wc.cbSize = sizeof wc;
    wc.lpfnWndProc = QuietProc;
    wc.lpszClassName = "KobuTestMapWindow";
    RegisterClassEx(&wc);
    return CreateWindowEx(0, "KobuTestMapWindow", "map", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
}

std::vector<GpsFixMessage> TakeGpsFixes(HWND window)
{
    std::vector<GpsFixMessage> fixes;
    MSG msg;
    while (PeekMessage(&msg, window, WM_GPS_FIX, WM_GPS_FIX, PM_REMOVE)) {
        // The message carries ownership of its record, so each one removed is copied and then
        // deleted here.
        auto* fix = reinterpret_cast<GpsFixMessage*>(msg.wParam);
        fixes.push_back(*fix);
        delete fix;
    }
    return fixes;
}

} // namespace testsupport
