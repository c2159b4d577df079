#pragma once
// The main window's seek slider: a track of 65536 positions that stands for a 64-bit length
// (frames or stream time), with an in mark and an out mark. Its drawing belongs to the main
// window's look; here are its data and its positions.

#include "ui/AfxCmn.h"

class CNiceSliderCtrl : public CSliderCtrl {
public:
    CNiceSliderCtrl();
    ~CNiceSliderCtrl() override;

    // The value the right end of the track stands for; the track spans 0 to 65535.
    void SetLength(LONGLONG nLength);
    // Keeps the value and moves the thumb to value x 65535 / length (the value itself for a
    // length of 0).
    void SetPosition(LONGLONG nValue);
    // SetPosition, only for a value at the in mark, at the out mark, or (without an out mark) at or
    // beyond the length.
    void SetPositionAtMark(LONGLONG nValue);
    // The kept value, or with bFromTrack the value of a thumb the user moved since.
    LONGLONG GetPosition(bool bFromTrack);
    // -1 for no mark.
    void SetMarks(LONGLONG nMarkIn, LONGLONG nMarkOut);

    BYTE m_bDragging = 0;
    COLORREF m_crBase;
    COLORREF m_crLighter;   // +500
    COLORREF m_crShade1;    // -210
    COLORREF m_crShade2;    // -333
    COLORREF m_crDarker;    // -500
    LONGLONG m_nLength = 0;
    LONGLONG m_nMarkIn = -1;
    LONGLONG m_nMarkOut = -1;
    LONGLONG m_nValue = 0;
    int m_nLastTrackPos = 0;
    BYTE m_bAtMarkIn = 0;
    BYTE m_bAtMarkOut = 0;

protected:
    void RefreshMarkFlags();
};
