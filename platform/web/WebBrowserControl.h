#pragma once
// The browser control: a child window of the class "KobuWebBrowser" holding a page view of the web
// engine module (web/WebEngineModule.h) on the program's profile. Its owner reaches the page
// through the view and hears of the main frame's navigation, loading, progress and title.

#include "web/WebEngineModule.h"
#include "win32/WinTypes.h"

constexpr char kWebBrowserClass[] = "KobuWebBrowser";

// Registers the window class (once).
void RegisterWebBrowserClass();

// The view of a window of the class; null for any other window, or when the module could not make
// one.
KobuWebView* WebBrowserView(HWND control);

void SetWebBrowserEvents(HWND control, WebBrowserEvents events);
