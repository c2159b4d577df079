#pragma once
// The start of a windowed program: Qt's application object, or a clear word on standard error
// when no window can be opened (no display, or a display that does not answer).

#include <memory>

class QApplication;

// The application object with the windows layer bound to it, or null after the message
// "<program>: cannot open a window: ..." was written to standard error. Qt's own options in argv are not taken out: the program's command
// line is its own.
std::unique_ptr<QApplication> KobuStartWindowedProgram(int& argc, char** argv, const char* programName);

// The exit code of a program that could not open a window.
inline constexpr int kKobuExitNoDisplay = 3;
