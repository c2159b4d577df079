#pragma once
// The dialogs of a Video for Windows compressor wrapped as a filter: whether it has a
// configuration or about box, and showing them.

#include "com/Unknwn.h"

enum VfwCompressDialogs {
    VfwCompressDialog_Config = 0x01,
    VfwCompressDialog_About = 0x02,
    VfwCompressDialog_QueryConfig = 0x04,   // S_OK when the compressor has a configuration box
    VfwCompressDialog_QueryAbout = 0x08,    // S_OK when it has an about box
};

struct IAMVfwCompressDialogs : IUnknown {
    virtual HRESULT ShowDialog(int iDialog, HWND hwnd) = 0;
    virtual HRESULT GetState(LPVOID pState, int* pcbState) = 0;
    virtual HRESULT SetState(LPVOID pState, int cbState) = 0;
    virtual HRESULT SendDriverMessage(int uMsg, LONG dw1, LONG dw2) = 0;
};
KOBU_INTERFACE_ID(IAMVfwCompressDialogs, 0xD8D715A3, 0x6E5E, 0x11D0, 0xB3, 0xF0, 0x00, 0xAA, 0x00, 0x37, 0x61, 0xC5);
