#pragma once
// kobuplayer's command line: an optional media file path, opened by the window ("~" stands for the
// home folder; a file that is not there is reported by the window in a box); a lone "/word" that
// names nothing is a switch of the platform the program comes from and is not opened, whatever
// follows it; an argument beginning with "-" is an option the program does not have.

#include <string>
#include <vector>

// Exit code of a command line the program does not take.
inline constexpr int kPlayerUsageError = 2;

// 0 when the program starts with these arguments (argv[1] on), else kPlayerUsageError with the
// message for standard error. note receives a word for standard error when the program starts
// but does not open what was given.
int CheckPlayerCommandLine(const std::vector<std::string>& args, std::string& message, std::string& note);

// The file the arguments ask to open, "~" expanded; empty when they ask for none.
std::string PlayerCommandLineFile(const std::vector<std::string>& args);
