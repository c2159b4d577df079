#pragma once
// The last step of an up-down control's position check on the options pages: the control reports 0
// for an empty buddy edit without an error, so an empty edit is marked invalid here.

#include "ui/AfxWin.h"

// result: what the control's get-position request returned (low word the position, high word
// nonzero on error). When it is exactly 0 and the edit holds no text, bit 16 is set. Callers treat
// a result with any of the high 16 bits set as invalid.
void CheckEditText(CWnd* edit, LRESULT* result);

// Shows the message of a bad field (exclamation icon, the application's title as caption) and puts
// the focus into the edit with all its text selected and the caret in view.
void ShowBadEditValue(CWnd* edit, LPCTSTR message);
