#pragma once
// CCaptureDialog: the modeless "Capture DV" window, as far as the main window relies on it while
// the window is open: the main window holds its pointer, refuses to close while it is set, and
// hands it the mute state and the volume slider's position.

#include "ui/AfxWin.h"

class CCaptureDialog : public CDialog {
public:
    // Keeps the state; the window repaints when it differs from the one it shows.
    void SetMute(int muted);

    int m_bMuted = 0;
};
