#pragma once
// What the map window asks of the window that made it (the main window): to be forgotten when it
// closes, and to show the recording's position in the system's web browser.

class CWnd;

class IMapWindowOwner {
public:
    // The window is closing: the owner forgets it and stops the playback's GPS feed to it.
    virtual void DetachMapWindow() = 0;
    // Browser and Ctrl+W: the position in the system's web browser, messages owned by owner.
    virtual void OpenBrowserMap(CWnd* owner) = 0;

protected:
    ~IMapWindowOwner() = default;
};
