// The main window's DV tools from the menu command to their report, whole process, to pair with
// ffmpeg doing the same work and with the engine run alone (bench/run dv-tools):
//
//   bench_dv_tools convert FILE --out=OUT   "Convert to AVI Type 2 file" of a type 1 DV AVI, from the
//                                           command to "Conversion complete."
//   bench_dv_tools audio FILE --out=OUT     "Extract Audio" into a WAV, from the command to
//                                           "Audio extraction complete."
//   bench_dv_tools engine-audio FILE --out=OUT    the audio extraction graph alone
//   bench_dv_tools engine-convert FILE --out=OUT  the conversion graph alone (as bench_dv_sources convert)
//       --in-window: the engine run from the main window with the file open, as the command runs, so
//       that the pair with the command differs only by what the command adds to its engine
//   prints the seconds from the command to the report and the peak memory
//
// The window runs on Qt's offscreen platform with a configuration folder of its own; the file dialog
// and the report box are answered by the window tests' hook. The input is bench_dv_sources' 1 GB
// DV AVI of type 1.

#include "BenchInput.h"
#include "DemuxBench.h"
#include "DvEngines.h"
#include "ProcessPhases.h"
#include "WindowWait.h"

#include "app/KOBUApp.h"
#include "app/KOBUDlg.h"
#include "resources/ResourceIds.h"
#include "ui/UiTest.h"
#include "win32/MessageBox.h"

#include <QApplication>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <string>

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

// Opens the file in the main window and runs the job on it; the report box's text, empty when none came.
std::string RunInWindow(const std::string& file, const std::function<void(CKOBUDlg&)>& job,
                        processphases::Phases& phases)
{
    CKOBUApp app;
    app.SetAppName("KOBU Pro 7");
    app.SetRegistryKey("KOBU");
    std::string report;
    {
        CKOBUDlg dlg;
        app.m_pMainWnd = &dlg;
        KobuOnNextModal([&](HWND) {
            phases.Stamp("shown");
            dlg.SendMessage(WM_OPEN_PATH, 0, reinterpret_cast<LPARAM>(file.c_str()));
            if (windowwait::WaitFor([&] { return dlg.GraphReady(); }, std::chrono::seconds(30))) {
                phases.Stamp("opened");
                KobuClearRecordedMessageBoxes();
                job(dlg);
                phases.Stamp("done");
                const auto boxes = KobuRecordedMessageBoxes();
                if (!boxes.empty())
                    report = boxes.front().text;
            }
            dlg.OnFileClose();
            phases.Stamp("closed");
            dlg.EndDialog(IDOK);
        });
        dlg.DoModal();
        app.m_pMainWnd = nullptr;
    }
    phases.Stamp("window-gone");
    return report;
}

// The menu command, answering its file dialog with OUT, until its report box is up and its progress
// window gone.
void RunCommand(CKOBUDlg& dlg, const std::string& out, UINT command, double* seconds)
{
    KobuQueueFileDialogAnswer({out});
    const auto start = Clock::now();
    dlg.SendMessage(WM_COMMAND, MAKEWPARAM(command, 0), 0);
    windowwait::WaitFor([&] { return !KobuRecordedMessageBoxes().empty() && !dlg.m_pProgressWnd; },
                        std::chrono::minutes(10));
    *seconds = std::chrono::duration<double>(Clock::now() - start).count();
}

} // namespace

int main(int argc, char** argv)
{
    processphases::Phases phases;
    const char* usage = "bench_dv_tools convert|audio|engine-audio|engine-convert FILE --out=OUT [--in-window]";
    benchinput::CommandLine args;
    if (!args.Parse(argc, argv, 2, {"--out", "--in-window"}, usage))
        return 2;
    const std::string command = argc > 1 ? argv[1] : "", out = args.Text("--out");
    const bool engine = command == "engine-audio" || command == "engine-convert";
    if (args.file.empty() || out.empty() || (command != "convert" && command != "audio" && !engine) ||
        (args.Has("--in-window") && !engine)) {
        std::fprintf(stderr, "usage: %s\n", usage);
        return 2;
    }
    const std::string file = fs::absolute(args.file).string(), output = fs::absolute(out).string();
    std::error_code ignored;
    fs::remove(out, ignored);   // no overwrite question
    double seconds = 0;
    int result = 0;
    const auto runEngine = [&] {
        return command == "engine-audio" ? dvengines::ExtractAudio(file.c_str(), output.c_str(), &seconds) : dvengines::Convert(file.c_str(), output.c_str(), &seconds, true);
    };
    if (engine && !args.Has("--in-window")) {
        result = runEngine();
        phases.Stamp("done");
    } else {
        const fs::path config = fs::temp_directory_path() / ("kobu-tools-bench-" + std::to_string(getpid()));
        fs::create_directories(config);
        setenv("KOBU_CONFIG_DIR", config.c_str(), 1);
        setenv("QT_QPA_PLATFORM", "offscreen", 0);
        KobuSetUiTestHook(1);
        const bool convert = command == "convert";
        std::string report;
        bool ran = false;
        {
            QApplication qt(argc, argv);
            phases.Stamp("qt");
            report = RunInWindow(
                file,
                [&](CKOBUDlg& dlg) {
                    ran = true;
                    if (engine)
                        result = runEngine();
                    else
                        RunCommand(dlg, output, convert ? ID_TOOLS_CONVERT_TYPE2 : ID_TOOLS_EXTRACT_AUDIO, &seconds);
                },
                phases);
        }
        phases.Stamp("qt-gone");
        fs::remove_all(config, ignored);
        const char* expected = convert ? "Conversion complete." : "Audio extraction complete.";
        if (!ran) {
            std::fprintf(stderr, "the window did not open %s\n", file.c_str());
            result = 1;
        } else if (!engine && report != expected) {
            std::fprintf(stderr, "the report was \"%s\", not \"%s\"\n", report.c_str(), expected);
            result = 1;
        }
    }
    std::printf("%s in %.2f s, peak %.1f MB\n", command.c_str(), seconds, demuxbench::PeakMegabytes());
    phases.Print();
    return result;
}
