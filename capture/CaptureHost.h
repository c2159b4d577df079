#pragma once
// What the capture window asks of the main window that opened it: its volume and mute applied
// through its own controls and mixer, its options saved, and being told that the window is gone.
// The main window implements it; the capture window holds it by pointer for the window's life.

class ICaptureHost {
public:
    virtual ~ICaptureHost() = default;

    // The main window's volume slider and mixer take the position, while its controls are enabled.
    virtual void SetCaptureVolume(int position) = 0;
    // The main window's mute button and mixer take the state, while its controls are enabled.
    virtual void SetCaptureMute(int muted) = 0;
    // Every option value into the registry.
    virtual void SaveCaptureOptions() = 0;
    // The capture window is closing: the host forgets it.
    virtual void CaptureWindowClosed() = 0;
};
