// ekobu: shows the report of a fatal exception of the main program, whose crash handler starts it
// with the quoted fields of the report.

#include "crashreport/CrashReport.h"
#include "ui/ProgramStart.h"
#include "win32/Kernel.h"

#include <QApplication>

#include <cstdio>

int main(int argc, char** argv)
{
    // The arguments as the platform's command lines split them: quoted fields arrive whole.
    const std::vector<std::string> args = KobuSplitCommandLine(GetCommandLine());
    if (args.size() < 6) {
        std::fprintf(stderr,
                     "ekobu: shows the report of a fatal exception of KOBU Pro; kobuplayer starts it with the\n"
                     "arguments e 32 <module> <version> <exception code> <offset>\n");
        return 1;
    }
    const auto app = KobuStartWindowedProgram(argc, argv, "ekobu");
    if (!app)
        return kKobuExitNoDisplay;
    return ShowCrashReport(args);
}
