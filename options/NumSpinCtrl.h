#pragma once
// An up-down control that edits a real number shown in its buddy edit box: a minimum, a maximum
// and a step as doubles, its own stepping on every arrow click (wrapping with UDS_WRAP), the text
// formatted with a number of decimals or the owner's format, and read back as a number.

#include "ui/AfxCmn.h"

class CNumSpinCtrl : public CSpinButtonCtrl {
public:
    CNumSpinCtrl();

    void SetRangeAndDelta(double dMin, double dMax, double dDelta);
    // Writes the value into the buddy (nothing without one).
    void SetValue(double dValue);
    // The buddy's text as a number; 0.0 without a buddy, for text that is no number or has more
    // after it, and for a number outside the range.
    double GetValue();
    CString FormatValue(double dValue);

    double m_MinVal = 0.0;
    double m_MaxVal = 100.0;
    double m_Delta = 1.0;
    UINT m_IntRange = 100;
    // -1: the shortest form ("%g"); otherwise digits after the decimal point.
    int m_nDecimals = -1;
    // Formats the value instead of the decimals when not empty.
    CString m_strFormat;
    BOOL m_bTrimTrailingZeros = TRUE;
    char m_DecSymbol = '.';

protected:
    void PreSubclassWindow() override;
    int OnCreate(LPCREATESTRUCT lpCreateStruct);
    BOOL OnDeltapos(NMHDR* pNMHDR, LRESULT* pResult);

    DECLARE_MESSAGE_MAP()
};
