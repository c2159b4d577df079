#pragma once
// The browser control: a child window of the class "KobuWebBrowser" whose widget views a web page on
// the program's profile (web/WebEngineSetup.h). Its owner reaches the page through the window and
// hears of the main frame's navigation, loading, progress and title; frames inside the page are
// not told.

#include "win32/WinTypes.h"

#include <functional>
#include <string>

class QWebEngineView;

constexpr char kWebBrowserClass[] = "KobuWebBrowser";

// Registers the window class (once).
void RegisterWebBrowserClass();

// The view of a window of the class; null for any other window.
QWebEngineView* WebBrowserView(HWND control);

struct WebBrowserEvents {
    std::function<bool(const std::string& url)> beforeNavigate;   // false: the navigation is cancelled
    std::function<void()> loadStarted;
    std::function<void(int percent)> progress;
    std::function<void(bool ok, const std::string& url)> loadFinished;
    std::function<void(const std::string& title)> titleChanged;
    std::function<void(const std::string& text)> statusText;
};
void SetWebBrowserEvents(HWND control, WebBrowserEvents events);
