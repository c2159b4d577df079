#pragma once
// The main window's seek slider: a track of 65536 positions that stands for a 64-bit length
// (frames or stream bytes), with an in mark and an out mark drawn as a band on the channel and two
// triangles that light up while the position stands on a mark. A click jumps straight to the
// point; dragging tells the parent with the ordinary scroll notifications, posted.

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
    void SetPositionIfAtMark(LONGLONG nValue);
    void SetPositionAtMark(LONGLONG nValue) { SetPositionIfAtMark(nValue); }
    // The kept value, or with bFromTrack the value of a thumb the user moved since.
    LONGLONG GetPosition(bool bFromTrack);
    // -1 for no mark.
    void SetMarks(LONGLONG nMarkIn, LONGLONG nMarkOut);

    int m_nMarkerTop = 0;      // where the triangles start: the thumb's bottom - 1
    int m_nHalfThumb = 0;      // (thumb width + 1) / 2
    BYTE m_bDragging = 0;      // the mouse is captured by a click on the control
    BYTE m_bMoved = 0;         // the position changed during the current drag
    COLORREF m_crBase;
    COLORREF m_crBand;         // the marked range and the lit triangles
    LONGLONG m_nLength = 0;
    LONGLONG m_nMarkIn = -1;
    LONGLONG m_nMarkOut = -1;
    LONGLONG m_nValue = 0;
    int m_nLastTrackPos = 0;
    BYTE m_bAtMarkIn = 0;
    BYTE m_bAtMarkOut = 0;

protected:
    void PreSubclassWindow() override;
    // Sets both flags for the kept value; true when either changed.
    bool RefreshMarkFlags();
    void RepaintMarks();
    void ReadThumbMetrics();
    // Moves the thumb under the point; true when the position changed.
    bool SetPosFromPoint(CPoint point);
    void NotifyParent(int nCode);
    void DrawMarkedRange(CDC* pDC, const CRect& channel);

    void OnLButtonDown(UINT nFlags, CPoint point);
    void OnMouseMove(UINT nFlags, CPoint point);
    void OnLButtonUp(UINT nFlags, CPoint point);
    void OnSize(UINT nType, int cx, int cy);
    void OnCustomDraw(NMHDR* pNMHDR, LRESULT* pResult);

    DECLARE_MESSAGE_MAP()
};
