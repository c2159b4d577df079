#include "app/PlayerCommandLine.h"

#include <sys/stat.h>

namespace {

constexpr char kUsage[] = "usage: kobuplayer [media file]";

} // namespace

int CheckPlayerCommandLine(const std::vector<std::string>& args, std::string& message, std::string& note)
{
    message.clear();
    note.clear();
    if (args.empty())
        return 0;
    const std::string& first = args[0];
    if (first.rfind('/', 0) == 0) {
        note = "kobuplayer: \"" + first +
               "\" is not opened: a first argument beginning with \"/\" is a switch; give the file's path relative "
               "to the current folder";
        return 0;
    }
    if (first.rfind('-', 0) == 0) {
        message = "kobuplayer: unknown option \"" + first + "\"\n" + kUsage;
        return kPlayerUsageError;
    }
    if (args.size() > 1) {
        message = "kobuplayer: one media file at most, but " + std::to_string(args.size()) + " arguments were given\n" +
                  kUsage;
        return kPlayerUsageError;
    }
    struct stat st;
    if (::stat(first.c_str(), &st) != 0) {
        message = "kobuplayer: \"" + first + "\": no such file";
        return kPlayerUsageError;
    }
    return 0;
}
