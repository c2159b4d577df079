#pragma once
// Qt WebEngine (Chromium and the ~190 libraries it loads) lives in a module of its own,
// libkobu_web_engine.so beside the program, loaded the first time a page is shown: a program that
// never shows one never loads it. Only Qt's types cross between the two.

#include <chrono>
#include <functional>
#include <string>

class QVariant;
class QWidget;

// What the view tells its owner of the main frame; frames inside the page are not told.
struct WebBrowserEvents {
    std::function<bool(const std::string& url)> beforeNavigate;   // false: the navigation is cancelled
    std::function<void()> loadStarted;
    std::function<void(int percent)> progress;
    std::function<void(bool ok, const std::string& url)> loadFinished;
    std::function<void(const std::string& title)> titleChanged;
    std::function<void(const std::string& text)> statusText;
};

// A page view the module made. The view's widget is a child of the parent it was made in and
// goes with it; the object may outlive it.
class KobuWebView {
public:
    virtual ~KobuWebView() = default;
    virtual QWidget* Widget() = 0;
    virtual void Navigate(const std::string& url) = 0;
    virtual void SetEvents(WebBrowserEvents events) = 0;
    // Runs the script in the page and waits at most `wait` for its value, handling Qt's events but
    // not input meanwhile. False when no value came.
    virtual bool RunScript(const std::string& script, std::chrono::milliseconds wait, QVariant* value) = 0;
    // Prints the page into the PDF file, or where the print dialog says when pdfPath is null (false
    // when it is cancelled). prepare runs once the printer is chosen, before the page is printed.
    virtual bool Print(const char* pdfPath, const std::function<void()>& prepare, std::chrono::milliseconds wait) = 0;
};

// Whether a page may make a request (the address's scheme and the whole address); called on the
// engine's network thread.
using WebRequestFilter = bool (*)(const char* scheme, const char* url);

struct KobuWebEngineModule {
    int version = 0;
    // A view on the program's one profile (kept in memory only, its requests through the filter);
    // null when the engine cannot make one.
    KobuWebView* (*createView)(QWidget* parent, WebRequestFilter filter) = nullptr;
};

constexpr char kWebEngineModuleFile[] = "libkobu_web_engine.so";
constexpr char kWebEngineModuleEntry[] = "KobuWebEngineModuleEntry";
constexpr int kWebEngineModuleVersion = 1;
using WebEngineModuleEntryPoint = const KobuWebEngineModule* (*)();

// The module, loaded by the first call; null when it cannot be loaded, and WebEngineModuleError
// says why.
const KobuWebEngineModule* WebEngineModule();
std::string WebEngineModuleError();
// Where the module is looked for; empty: in the program's folder.
void KobuSetWebEngineModulePathForTesting(const std::string& path);
