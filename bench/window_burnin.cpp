// Tools > Burn-In Metadata from the main window, whole process, as a person runs it: the window
// opens the file, the command's sheet is confirmed, the output named, and the burn-in runs to
// "Burn-in complete." (DV in process, any other family through kobubi-32). With --still, File >
// Save Image with Metadata of the frame the window shows after opening.
//
//   bench_window_burnin FILE --out=OUT [--type=N]   burns FILE into OUT (N: the output type,
//                                                   "BurnFType", for the other families; 5 MP4)
//   bench_window_burnin --still FILE --out=OUT.png  saves the first frame with its metadata
//
// The items are the time code, the recording time and the recording date, drawn at full
// brightness without outline, as bench_dv_burnin draws them. Runs on Qt's offscreen platform with a
// configuration folder of its own; prints the time from the command to the window's report, and
// how long the window took to show and to open the file before it.

#include "ProcessPhases.h"
#include "WindowWait.h"

#include "app/KOBUApp.h"
#include "app/KOBUDlg.h"
#include "resources/ResourceIds.h"
#include "ui/UiTest.h"
#include "win32/MessageBox.h"
#include "win32/Messages.h"
#include "win32/RegistrySaveBatch.h"

#include <QApplication>

#include <chrono>
#include <functional>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

#include <unistd.h>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

struct Request {
    std::string file, out;
    int type = 5;
    bool still = false;
    Clock::time_point launched;
    processphases::Phases* phases = nullptr;
};

using windowwait::WaitFor;

int Run(const Request& r)
{
    CKOBUApp app;
    app.SetAppName("KOBU Pro 7");
    app.SetRegistryKey("KOBU");
    {
        KobuRegistrySaveBatch batch;
        app.WriteProfileInt("Options", "BurnItem", 0x31);
        app.WriteProfileInt("Options", "BurnTB", 100);
        app.WriteProfileInt("Options", "BurnOB", 0);
        app.WriteProfileInt("Options", "BurnTR", 0);
        app.WriteProfileInt("Options", "BurnTBG", 0);
        app.WriteProfileInt("Options", "BurnFType", r.type);
        app.WriteProfileInt("Options", "ImgTyp", 4);   // PNG
    }
    std::string report;
    double seconds = 0, startUp = 0, opening = 0;
    {
        CKOBUDlg dlg;
        app.m_pMainWnd = &dlg;
        KobuOnNextModal([&](HWND) {
            const auto shown = Clock::now();
            startUp = std::chrono::duration<double>(shown - r.launched).count();
            r.phases->Stamp("shown");
            dlg.SendMessage(WM_OPEN_PATH, 0, reinterpret_cast<LPARAM>(r.file.c_str()));
            if (!WaitFor([&] { return dlg.GraphReady(); }, std::chrono::seconds(30))) {
                report = "the file did not open";
                dlg.EndDialog(IDOK);
                return;
            }
            opening = std::chrono::duration<double>(Clock::now() - shown).count();
            r.phases->Stamp("opened");
            KobuClearUiTestRecords();
            if (!r.still)
                KobuOnNextModal([](HWND sheet) {
                    KobuUiPump();
                    KobuTestClick(GetDlgItem(sheet, IDOK));
                });
            KobuQueueFileDialogAnswer({r.out});
            const auto start = Clock::now();
            dlg.SendMessage(WM_COMMAND, r.still ? ID_FILE_SAVE_IMAGE_METADATA : ID_TOOLS_BURNIN_METADATA, 0);
            WaitFor([&] { return !KobuRecordedMessageBoxes().empty() && !dlg.m_pProgressWnd; },
                    std::chrono::seconds(3600));
            seconds = std::chrono::duration<double>(Clock::now() - start).count();
            r.phases->Stamp("done");
            const auto boxes = KobuRecordedMessageBoxes();
            report = boxes.empty() ? "no report" : boxes.back().text;
            dlg.OnFileClose();
            r.phases->Stamp("closed");
            dlg.EndDialog(IDOK);
        });
        dlg.DoModal();
        app.m_pMainWnd = nullptr;
    }
    r.phases->Stamp("window-gone");
    const char* expected = r.still ? "Image with Metadata saved" : "Burn-in complete.";
    if (report != expected) {
        std::fprintf(stderr, "%s\n", report.c_str());
        return 1;
    }
    std::printf("%s: %.2f s from the command to \"%s\" (window shown after %.2f s, file opened in %.2f s)\n",
                r.file.c_str(), seconds, expected, startUp, opening);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    processphases::Phases phases;
    Request r;
    r.phases = &phases;
    r.launched = Clock::now();
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--still")
            r.still = true;
        else if (a.rfind("--out=", 0) == 0 && a.size() > 6)
            r.out = fs::absolute(a.substr(6)).string();
        else if (a.rfind("--type=", 0) == 0)
            r.type = std::atoi(a.c_str() + 7);
        else if (!a.empty())
            r.file = fs::absolute(a).string();
    }
    if (r.file.empty() || r.out.empty()) {
        std::fprintf(stderr, "usage: bench_window_burnin [--still] FILE --out=OUT [--type=N]\n");
        return 2;
    }
    fs::remove(r.out);
    const std::string config = (fs::temp_directory_path() / ("kobu-window-burnin-" + std::to_string(getpid()))).string();
    fs::create_directories(config);
    setenv("KOBU_CONFIG_DIR", config.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    int result;
    {
        QApplication qt(argc, argv);
        phases.Stamp("qt");
        result = Run(r);
    }
    phases.Stamp("qt-gone");
    fs::remove_all(config);
    phases.Print();
    return result;
}
