#pragma once
// IVideoForWindowsFilter: how a program (or the filter's property page) chooses the installed Video
// for Windows compressor of the "codecbridge" filter by its description, and opens that
// compressor's About box and configuration dialog. Descriptions compare without regard to case.

#include "com/Unknwn.h"
#include "win32/WinTypes.h"

struct IVideoForWindowsFilter : IUnknown {
    // Opens the compressor of that description for the filter, in place of the open one. False
    // (nothing changed) for a null name or while the filter is not stopped; false with no
    // compressor left open when none has that description (the name is still kept).
    virtual bool SetCompressor(LPCWSTR name) = 0;
    // The name last set (empty before): valid until the next SetCompressor.
    virtual LPCWSTR GetCompressor() = 0;
    // Whether the compressor of that description (or the open one) has an About box.
    virtual bool CanAbout(LPCWSTR name) = 0;
    virtual bool CanAbout() = 0;
    // Whether it has a configuration dialog.
    virtual bool CanConfigure(LPCWSTR name) = 0;
    virtual bool CanConfigure() = 0;
    // Shows the dialog, owned by the window, when the compressor has one.
    virtual void About(LPCWSTR name, HWND parent) = 0;
    virtual void About(HWND parent) = 0;
    virtual void Configure(LPCWSTR name, HWND parent) = 0;
    virtual void Configure(HWND parent) = 0;
};
KOBU_INTERFACE_ID(IVideoForWindowsFilter, 0x91E373C5, 0xC386, 0x457B, 0xAF, 0x06, 0x2E, 0xCB, 0xEC, 0xCD, 0x3E, 0x12);

KOBU_DEFINE_GUID(CLSID_VideoForWindowsFilter, 0xEFE52A34, 0xFF3F, 0x475E, 0xAE, 0xA5, 0xE6, 0x7C, 0xD0, 0x4A, 0x97, 0x15);
KOBU_DEFINE_GUID(CLSID_VideoForWindowsPropertyPage, 0xB09C43F2, 0x65CC, 0x476D, 0xA4, 0xB5, 0x7C, 0x1E, 0xA0, 0x71, 0x90,
                 0x5B);
