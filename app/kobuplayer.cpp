// kobuplayer: the main program.

#include "app/KOBUApp.h"
#include "app/PlayerCommandLine.h"
#include "ui/ProgramStart.h"

#include <QApplication>

#include <cstdio>

// Checks the command line, starts the windowed program and hands control to the application
// object, a global so that it exists before AfxWinMain runs.
CKOBUApp theApp;

int main(int argc, char** argv)
{
    std::string message;
    std::string note;
    // Leaves out the program name; an argc of 0 gives an empty list.
    const int usage = CheckPlayerCommandLine(std::vector<std::string>(argv + (argc > 0 ? 1 : 0), argv + argc), message, note);
    if (usage != 0) {
        std::fprintf(stderr, "%s\n", message.c_str());
        return usage;
    }
    if (!note.empty())
        std::fprintf(stderr, "%s\n", note.c_str());
    const auto app = KobuStartWindowedProgram(argc, argv, "kobuplayer");
    if (!app)
        return kKobuExitNoDisplay;
    return AfxWinMain(argc, argv);
}
