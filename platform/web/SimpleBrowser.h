#pragma once
// SimpleBrowser: a child window that hosts the browser control (web/WebBrowserControl.h), loads a
// page into it, calls the page's script functions with string arguments, prints the page, and
// tells its parent of the control's events. Script calls fail until the main frame has loaded;
// frames inside the page never set that. Right clicks never reach the page.

#include "ui/AfxWin.h"

#include <string>
#include <vector>

// The event codes of the records the host sends its parent.
enum SimpleBrowserEventCode : UINT {
    SimpleBrowserBeforeNavigate = 0,
    SimpleBrowserDocumentComplete = 1,
    SimpleBrowserDownloadBegin = 2,
    SimpleBrowserProgressChange = 3,
    SimpleBrowserDownloadComplete = 4,
    SimpleBrowserNavigateComplete = 5,
    SimpleBrowserStatusTextChange = 6,
    SimpleBrowserTitleChange = 7,
    SimpleBrowserPrintTemplateInstantiation = 8,
    SimpleBrowserPrintTemplateTeardown = 9,
};

// Sent with WM_NOTIFY (wParam the host's id); valid only during the call. A non-zero answer to
// SimpleBrowserBeforeNavigate cancels the navigation.
struct SimpleBrowserEvent {
    NMHDR hdr{};
    std::string url;
    std::string frame;
    const BYTE* postData = nullptr;
    DWORD postDataSize = 0;
    std::string headers;
    LONG progress = 0;
    LONG progressMax = 0;
    std::string text;
};

class SimpleBrowser : public CWnd {
public:
    static constexpr UINT kHostId = 1286;
    static constexpr UINT kControlId = 0xE900;

    SimpleBrowser();
    ~SimpleBrowser() override;

    // A visible child of the parent at the rectangle (parent client coordinates), showing
    // "about:blank"; false (nothing left behind) when the browser cannot be made.
    bool Create(const RECT& rect, CWnd* parent);
    // In place of the dialog's child kHostId (a placeholder of its template).
    bool CreateInPlaceOf(CWnd* dialog);
    void Navigate(const char* url);
    // Calls the page's function with the arguments in order; false before the main frame has
    // loaded, without such a function, or when it throws. result: its value as text.
    bool CallScript(const char* function, const std::vector<std::string>& arguments = {},
                    std::string* result = nullptr);
    // The print dialog, then the page with the header at the top of each sheet and the date and
    // time at the bottom.
    void PrintWithHeader(const char* header);
    // The same into a PDF file without a dialog; false when it could not be written.
    bool PrintToFile(const char* header, const char* pdfPath);

    bool IsDocumentReady() const { return m_ready; }
    HWND ControlWindow() const { return m_control; }

    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    // One per control event; each sends its record to the parent. A derived class may override.
    virtual bool OnBeforeNavigate2(const std::string& url);   // true cancels
    virtual void OnDocumentComplete(const std::string& url);
    virtual void OnDownloadBegin();
    virtual void OnProgressChange(LONG progress, LONG progressMax);
    virtual void OnDownloadComplete();
    virtual void OnNavigateComplete2(const std::string& url);
    virtual void OnStatusTextChange(const std::string& text);
    virtual void OnTitleChange(const std::string& text);
    virtual void OnPrintTemplateInstantiation();
    virtual void OnPrintTemplateTeardown();

    void OnSize(UINT type, int cx, int cy);
    void OnDestroy();
    DECLARE_MESSAGE_MAP()

private:
    LRESULT SendEvent(UINT code, SimpleBrowserEvent& record);
    void Destroy();
    bool Print(const char* header, const char* pdfPath);

    HWND m_control = nullptr;
    bool m_ready = false;
};
