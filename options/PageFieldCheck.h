#pragma once
// The checks that the options pages make of their numeric fields when the user leaves a page, by
// the page and a control id (over options/CheckEditText.h).

#include "ui/AfxWin.h"

// An up-down's position as the pages read it: the high word is non-zero when the buddy's text is
// no number in range, and also when the edit is empty (which the up-down would read as 0).
DWORD CheckEditText(CWnd& page, UINT editId, DWORD position);

// True when the field of the up-down (spinId) and its edit (editId) holds a valid number.
bool SpinFieldValid(CWnd& page, UINT spinId, UINT editId);

// Tells the user, puts the focus into the edit with its whole text selected and returns FALSE,
// so the sheet stays on the page.
BOOL RefuseField(CWnd& page, UINT editId, LPCTSTR message);
