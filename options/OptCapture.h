#pragma once
// "Capture": when a DV capture stops by itself (never, after a duration, or when no frames arrive
// for some seconds), the AVI type of the captured files, and whether the splitter, the camera and
// the current date and time take part.
//
// The duration is checked when the user leaves the page only while the capture stops at it, the
// time-out only while the capture stops on it.

#include "ui/AfxDlgs.h"

struct CaptureOptions {
    int trigger = 0;   // 0 the user stops, 1 duration reached, 2 no frames delivered
    int hours = 1;
    int minutes = 0;
    int seconds = 0;
    int noFramesSeconds = 10;
    int aviType = 2;
    bool useSplitter = true;
    bool slaveToCamera = false;
    bool currentDateTime = false;
    bool operator==(const CaptureOptions&) const = default;
};

class COptCapture : public CPropertyPage {
public:
    COptCapture();

    // A trigger other than 1 or 2 becomes 0, an AVI type other than 1 or 2 becomes 2.
    void SetCaptureOptions(int trigger, int hours, int minutes, int seconds, int noFramesSeconds, int aviType,
                           bool useSplitter, bool slaveToCamera, bool currentDateTime);
    void GetCaptureOptions(int* trigger, int* hours, int* minutes, int* seconds, int* noFramesSeconds, int* aviType,
                           bool* useSplitter, bool* slaveToCamera, bool* currentDateTime) const;

    CaptureOptions m_values;

protected:
    BOOL OnInitDialog() override;
    BOOL OnKillActive() override;
    void OnOK() override;
    void OnStopUser();
    void OnStopDuration();
    void OnStopNoFrames();
    void OnZero();
    LRESULT OnCommandHelp(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    void EnableStops(bool duration, bool noFrames);
    bool m_created = false;
};
