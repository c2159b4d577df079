#pragma once
// The property frame: a modal property sheet with one tab for each page class, each page an
// IPropertyPage object created from its class id, given the objects and drawing itself into the
// sheet's page window. OK and Apply apply the pages that have changes; Cancel leaves them.

#include "com/OCIdl.h"
#include "ui/WinUser.h"

// The frame's caption is "<caption> Properties". S_OK once the frame was closed (by OK or Cancel),
// also when no page was given (nothing is shown); E_POINTER for missing arrays; the failure of
// creating the pages when none of them could be made. x, y, lcid and the reserved values are
// accepted as the platform takes them (the frame is centred on its owner).
HRESULT OleCreatePropertyFrame(HWND hwndOwner, UINT x, UINT y, LPCSTR lpszCaption, ULONG cObjects, LPUNKNOWN* ppUnk,
                               ULONG cPages, LPCLSID pPageClsID, LCID lcid, DWORD dwReserved, LPVOID pvReserved);
