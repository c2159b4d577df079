#pragma once
// "Splitter": what starts a new output file when DV is split or captured (a time-code or date/time
// gap of at least some frames or seconds, a user-bits change, a tape index marker), how the new
// files are named, and the pre-roll delay.
//
// Only the gap that the chosen trigger uses is checked when the user leaves the page; a gap the
// trigger does not use keeps its value when its text is no number.

#include "ui/AfxDlgs.h"
#include "ui/AfxCmn.h"

class COptSplit : public CPropertyPage {
public:
    COptSplit();

    // Out-of-range values are clamped: format and trigger to 1, gaps to 1..999, pre-roll to 10.
    void SetSplitOptions(unsigned nameFormat, unsigned trigger, unsigned frameGap, unsigned secondGap, unsigned preRoll);
    void GetSplitOptions(int* nameFormat, int* trigger, int* frameGap, int* secondGap, int* preRoll) const;

protected:
    BOOL OnInitDialog() override;
    BOOL OnKillActive() override;
    void OnOK() override;
    void OnTriggerTimecode();
    void OnTriggerDateTime();
    void OnTriggerOther();
    LRESULT OnCommandHelp(WPARAM, LPARAM);
    DECLARE_MESSAGE_MAP()

private:
    void EnableGaps(bool frames, bool seconds);

    int m_nameFormat = 1;
    int m_trigger = 1;
    int m_frameGap = 0;
    int m_secondGap = 0;
    int m_preRoll = 0;
    bool m_created = false;
};
