/*
 * Registers the dialog and the title string of the compressor property page under the library's
 * own module handle, and returns that handle. The first call does the work under call_once; later
 * calls, from whatever thread, get the same handle. The resources can be found only after that
 * first call.
 */
#include "codecbridge/CodecBridgeResources.h"

#include "ui/Resources.h"
#include "ui/WinUser.h"
#include "win32/CString.h"
#include "win32/Kernel.h"

#include <mutex>

HINSTANCE CodecBridgeResources()
{
    static HINSTANCE module = nullptr;
    static std::once_flag once;
    std::call_once(once, [] {
        HMODULE self = nullptr;
        // The address of a function in this library selects the library's handle instead of the
        // main program's. The reference count is left alone, so the handle does not keep the
        // library loaded and needs no release.
        GetModuleHandleEx(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                          reinterpret_cast<LPCTSTR>(&CodecBridgeResources), &self);
        module = reinterpret_cast<HINSTANCE>(self);
        KobuRegisterModuleDialog(
            module, KobuDialogTemplate{IDD_VFW_PROPERTIES, "", 0, 0, 250, 88, WS_CHILD | DS_SETFONT | DS_FIXEDSYS, 0,
                                       "MS Shell Dlg", 8,
                                       {{UINT(-1), "Static", "Select VFW Video Compressor:", 18, 18, 160, 8,
                                         WS_VISIBLE | WS_GROUP | SS_LEFT},
                                        {IDC_VFW_COMPRESSOR, "ComboBox", "", 17, 34, 214, 30,
                                         WS_VISIBLE | CBS_DROPDOWNLIST | WS_VSCROLL | WS_TABSTOP},
                                        {IDC_VFW_ABOUT, "Button", "About", 84, 54, 68, 14, WS_VISIBLE | WS_TABSTOP},
                                        {IDC_VFW_CONFIGURE, "Button", "Configure", 162, 54, 68, 14,
                                         WS_VISIBLE | WS_TABSTOP}}});
        const KobuStringEntry strings[] = {{IDS_VFW_TITLE, "VFW Video Compressor"}};
        KobuRegisterModuleStrings(module, strings, std::size(strings));
    });
    return module;
}
