#pragma once
// The report of a fatal exception of the main program, as the crash report program shows it.
// Its arguments, as the program's command line splits: "e", the bitness, the faulting module's
// file name, its version ("?" for none), the exception code and the offset in the module (both
// hexadecimal); further arguments are ignored.

#include <string>
#include <vector>

struct CrashReportText {
    std::string text;      // the explanation and the four fields
    std::string caption;
};

// False with fewer than 6 arguments. Each field is cut to its length in characters: the module
// name to 256, the version to 32, the code to 10, the offset to 20, the bitness to 3.
bool FormatCrashReport(const std::vector<std::string>& args, CrashReportText& report);

// The program's work: shows the report in a message box with the error icon and no owner. The
// exit code: 1 (and nothing shown) with fewer than 6 arguments, else 0.
int ShowCrashReport(const std::vector<std::string>& args);
