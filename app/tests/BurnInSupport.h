#pragma once
// What the burn-in command tests of the main window share: the window with ffmpeg and ffprobe at
// hand, the confirmation sheet answered, a command run from the menu to its report, and ffprobe's
// count of what was written.

#include "PlayerSupport.h"

#include "core/testsupport/OverlayAviChecks.h"
#include "fixtures/Tools.h"

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace burnintest {

// The sheet closed with OK when it comes (its caption kept when asked).
inline void ConfirmSheet(std::string* caption = nullptr)
{
    KobuOnNextModal([caption](HWND sheet) {
        KobuUiPump();
        if (caption) {
            char text[128] = {};
            ::GetWindowText(sheet, text, sizeof text);
            *caption = text;
        }
        KobuTestClick(GetDlgItem(sheet, IDOK));
    });
}

inline void CancelSheet()
{
    KobuOnNextModal([](HWND sheet) {
        KobuUiPump();
        KobuTestClick(GetDlgItem(sheet, IDCANCEL));
    });
}

// The pictures ffprobe reads of the first video stream (-1 when it cannot).
inline int Frames(const std::filesystem::path& path)
{
    const std::string probe = testsupport::ProbeStream(path, "v:0", "stream=nb_read_frames");
    const size_t at = probe.find("nb_read_frames=");
    return at == std::string::npos ? -1 : std::atoi(probe.c_str() + at + 15);
}

// The command chosen from the menu of the open file with the records cleared, the sheet confirmed
// and the output named; it returns once the command has started (or stopped with a box).
inline void StartFromMenu(TestMainDlg& dlg, UINT command, const std::filesystem::path& output)
{
    KobuClearUiTestRecords();
    ConfirmSheet();
    KobuQueueFileDialogAnswer({output.string()});
    playertest::SendCommand(dlg, command);
}

// The same, run to its end: the boxes of its report, once the progress window has gone.
inline std::vector<KobuMessageBox> BurnFromMenu(TestMainDlg& dlg, UINT command, const std::filesystem::path& output)
{
    StartFromMenu(dlg, command, output);
    return playertest::WaitForReport(dlg);
}

// The file opened in the window and its player ready.
inline bool OpenAndSettle(TestMainDlg& dlg, const std::filesystem::path& path)
{
    playertest::OpenPath(dlg, path);
    return playertest::WaitFor([&] { return dlg.GraphReady(); }, playertest::kSettle);
}

class BurnInUi : public playertest::PlayerWindowUi {
protected:
    void SetUp() override
    {
        PlayerWindowUi::SetUp();
        if (!fixtures::HaveProgram("ffmpeg") || !fixtures::HaveProgram("ffprobe"))
            GTEST_SKIP() << "ffmpeg and ffprobe are needed";
    }
};

} // namespace burnintest
