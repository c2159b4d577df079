#pragma once
// Runs a program of the build as a whole: with changes to its environment, its standard error
// read, and its end told apart (an exit code, or the signal that ended it).

#include <filesystem>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

struct ProgramRun {
    bool started = false;
    bool exited = false;
    int exitCode = -1;
    int signal = 0;
    std::string err;
};

// The folder of the test program, where the programs are built.
std::filesystem::path ProgramFolder();

// Runs the program with the arguments; environment values of nullopt are removed. While it runs,
// onErrLine is called with each line of its standard error, and may write to its standard input
// (a pipe the program reads; it is closed after the call that returns false). With leaveChildren,
// standard error goes to a file read once the program has ended, so programs it starts and leaves
// running do not hold the run open.
ProgramRun RunProgramWith(const std::filesystem::path& program, const std::vector<std::string>& args,
                          const std::map<std::string, std::optional<std::string>>& environment,
                          const std::function<bool(const std::string& line, int stdinFd)>& onErrLine = nullptr,
                          bool leaveChildren = false);
