/*
 * Builds two modal dialogs from in-memory templates and runs them over a parent window. The About
 * box only shows text. The settings box loads the stored Motion JPEG quality when it opens and
 * stores a new one on OK, after checking its range. Each show function blocks until its dialog
 * procedure calls EndDialog, so the template can point at strings held in that function's locals.
 */
#include "vfw/CompressorDialogs.h"

#include "ui/Resources.h"
#include "ui/WinUser.h"
#include "vfw/CompressorDrivers.h"

extern "C" {
#include <libavcodec/avcodec.h>
}

#include <string>

namespace {

// Shared by the template and SettingsProc; if the two differ, the quality is neither shown nor
// read back.
constexpr UINT kQualityEdit = 1000;

INT_PTR CALLBACK AboutProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG)
        return TRUE;
    if (message == WM_COMMAND && (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL)) {
        EndDialog(dialog, LOWORD(wParam));
        return TRUE;
    }
    return FALSE;
}

INT_PTR CALLBACK SettingsProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    if (message == WM_INITDIALOG) {
        SetDlgItemInt(dialog, kQualityEdit, UINT(KobuMotionJpegQuality()), FALSE);
        return TRUE;
    }
    if (message != WM_COMMAND)
        return FALSE;
    if (LOWORD(wParam) == IDOK) {
        BOOL ok = FALSE;
        const UINT quality = GetDlgItemInt(dialog, kQualityEdit, &ok, FALSE);
        // ES_NUMBER limits the characters typed, not the value, so an empty field clears ok and 0
        // or 31 arrives here as a number. Returning without EndDialog keeps the dialog open for
        // another try.
        if (!ok || quality < 1 || quality > 30) {
            MessageBox(dialog, "Enter a quality from 1 to 30.", "Motion JPEG", MB_OK | MB_ICONEXCLAMATION);
            return TRUE;
        }
        KobuSetMotionJpegQuality(int(quality));
        EndDialog(dialog, IDOK);
        return TRUE;
    }
    if (LOWORD(wParam) == IDCANCEL) {
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    }
    return FALSE;
}

} // namespace

void KobuShowCompressorAbout(HWND parent, const char* description)
{
    // The layout keeps only c_str() pointers, so caption and version must stay unchanged until
    // DialogBoxIndirectParam returns.
    const std::string caption = std::string("About ") + description;
    const std::string version = std::string("Compresses every picture with libavcodec ") +
                                AV_STRINGIFY(LIBAVCODEC_VERSION_MAJOR) "." AV_STRINGIFY(LIBAVCODEC_VERSION_MINOR) ".";
    const KobuDialogTemplate layout{0, caption.c_str(), 0, 0, 220, 70,
                                    WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0, "MS Shell Dlg",
                                    8,
                                    {{1001, "Static", description, 10, 10, 200, 8, SS_LEFT},
                                     {1002, "Static", version.c_str(), 10, 22, 200, 16, SS_LEFT},
                                     {IDOK, "Button", "OK", 160, 48, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP}}};
    DialogBoxIndirectParam(nullptr, &layout, parent, AboutProc, 0);
}

void KobuShowMotionJpegSettings(HWND parent, const char* description)
{
    const std::string caption = std::string("Configure ") + description;
    const KobuDialogTemplate layout{
        0, caption.c_str(), 0, 0, 220, 76, WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT, 0,
        "MS Shell Dlg", 8,
        {{1001, "Static", "Quality (1-30):", 10, 12, 60, 8, SS_LEFT},
         {kQualityEdit, "Edit", "", 74, 10, 30, 12, ES_NUMBER | WS_BORDER | WS_TABSTOP},
         {1002, "Static", "Higher values keep more detail and make larger files.", 10, 30, 200, 8, SS_LEFT},
         {IDOK, "Button", "OK", 104, 54, 50, 14, BS_DEFPUSHBUTTON | WS_TABSTOP},
         {IDCANCEL, "Button", "Cancel", 160, 54, 50, 14, WS_TABSTOP}}};
    DialogBoxIndirectParam(nullptr, &layout, parent, SettingsProc, 0);
}
