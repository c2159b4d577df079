#include "app/PlayerCommandLine.h"

#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>

namespace {

constexpr char kUsage[] = "usage: kobuplayer [media file]";

// "~" and "~/..." stand for the home folder, as a shell would have it; a launcher that quotes the
// argument leaves them to the program.
std::string ExpandHome(const std::string& arg)
{
    if (arg.empty() || arg[0] != '~' || (arg.size() > 1 && arg[1] != '/'))
        return arg;
    const char* home = std::getenv("HOME");
    if (!home || !*home) {
        const passwd* pw = getpwuid(getuid());
        home = pw ? pw->pw_dir : nullptr;
    }
    return home ? std::string(home) + arg.substr(1) : arg;
}

bool Exists(const std::string& path)
{
    struct stat st;
    return ::stat(path.c_str(), &st) == 0;
}

// A "/word" that names nothing on this machine is read as a switch; any other path is a path.
bool IsSwitch(const std::string& arg)
{
    return arg.size() > 1 && arg[0] == '/' && arg.find('/', 1) == std::string::npos && !Exists(arg);
}

} // namespace

int CheckPlayerCommandLine(const std::vector<std::string>& args, std::string& message, std::string& note)
{
    message.clear();
    note.clear();
    if (args.empty())
        return 0;
    const std::string& first = args[0];
    if (IsSwitch(first)) {
        note = "kobuplayer: \"" + first + "\" is not opened: it is neither a file nor a folder and is taken for a switch";
        return 0;
    }
    if (first.rfind('-', 0) == 0 && !Exists(first)) {
        message = "kobuplayer: unknown option \"" + first + "\"\n" + kUsage;
        return kPlayerUsageError;
    }
    if (args.size() > 1) {
        message = "kobuplayer: one media file at most, but " + std::to_string(args.size()) + " arguments were given\n" +
                  kUsage;
        return kPlayerUsageError;
    }
    // A file that is not there is the window's to report, in a box a user sees.
    return 0;
}

std::string PlayerCommandLineFile(const std::vector<std::string>& args)
{
    if (args.empty() || args[0].empty() || IsSwitch(args[0]))
        return {};
    return ExpandHome(args[0]);
}
