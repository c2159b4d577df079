// Qt's application object for a windowed program, with a clear message instead of Qt's fatal
// error when the display cannot be reached.

#include "ui/ProgramStart.h"

#include "ui/UiInternal.h"

#include <QApplication>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace {

const char* g_programName = "";
std::string g_qtWords;

void Say(const char* reason)
{
    std::fprintf(stderr, "%s: cannot open a window: %s\n", g_programName, reason);
}

// While the application object is made, Qt's fatal error (the display does not answer, no
// platform plug-in) ends the program with the message and exit code of this layer; Qt's own
// warnings are kept to say why.
void StartMessages(QtMsgType type, const QMessageLogContext&, const QString& text)
{
    if (type != QtFatalMsg) {
        if (!g_qtWords.empty())
            g_qtWords += "; ";
        g_qtWords += text.toStdString();
        return;
    }
    const std::string reason = g_qtWords.empty() ? text.toStdString() : g_qtWords;
    Say(("the display could not be opened (" + reason + ")").c_str());
    std::fflush(stderr);
    _exit(kKobuExitNoDisplay);
}

bool Empty(const char* s) { return !s || !*s; }

} // namespace

std::unique_ptr<QApplication> KobuStartWindowedProgram(int& argc, char** argv, const char* programName)
{
    g_programName = programName ? programName : "";
    const char* platform = std::getenv("QT_QPA_PLATFORM");
    const bool needsDisplay = Empty(platform) || std::strncmp(platform, "xcb", 3) == 0 ||
                              std::strncmp(platform, "wayland", 7) == 0;
    if (needsDisplay && Empty(std::getenv("DISPLAY")) && Empty(std::getenv("WAYLAND_DISPLAY"))) {
        Say("no display (neither DISPLAY nor WAYLAND_DISPLAY is set)");
        return nullptr;
    }
    g_qtWords.clear();
    const QtMessageHandler previous = qInstallMessageHandler(StartMessages);
    // Qt's options stay the program's arguments; Qt keeps references to these two.
    static int qtArgc;
    static char* qtArgv[2];
    qtArgc = argc > 0 ? 1 : 0;
    qtArgv[0] = argc > 0 ? argv[0] : const_cast<char*>(g_programName);
    qtArgv[1] = nullptr;
    auto app = std::make_unique<QApplication>(qtArgc, qtArgv);
    qInstallMessageHandler(previous);
    kobu::ui::EnsureUi();
    return app;
}
