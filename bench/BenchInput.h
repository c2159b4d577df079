#pragma once
// The input of a benchmark command: the file given on its command line, or one it makes (in the
// folder of --folder=DIR, else beside the program; kept for the next run) and announces on stdout
// as "input: PATH", so that bench/run hands the same file to the command and to its peer.

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <system_error>

namespace benchinput {

namespace fs = std::filesystem;

// A benchmark's command line: its FILE and the --name=value and --name options it knows.
struct CommandLine {
    fs::path file;
    std::map<std::string, std::string> values;

    // From argv[first] on; false, after the usage line on stderr, for an argument it does not know.
    bool Parse(int argc, char** argv, int first, std::initializer_list<const char*> names, const char* usage)
    {
        for (int i = first; i < argc; ++i) {
            const char* a = argv[i];
            if (a[0] != '-') {
                file = a;
                continue;
            }
            bool known = false;
            for (const char* name : names) {
                const size_t n = std::strlen(name);
                if (std::strncmp(a, name, n) == 0 && (a[n] == '\0' || a[n] == '=')) {
                    values[name] = a[n] == '=' ? a + n + 1 : "";
                    known = true;
                }
            }
            if (!known) {
                std::fprintf(stderr, "usage: %s\n", usage);
                return false;
            }
        }
        return true;
    }
    bool Has(const char* name) const { return values.count(name) != 0; }
    std::string Text(const char* name, const std::string& fallback = {}) const
    {
        auto it = values.find(name);
        return it == values.end() ? fallback : it->second;
    }
    double Number(const char* name, double fallback) const
    {
        auto it = values.find(name);
        return it == values.end() ? fallback : std::atof(it->second.c_str());
    }
};

// The file given, or name in the folder, made by make when it is not there yet; empty when it
// could not be made.
inline fs::path GivenOrMade(const fs::path& given, fs::path folder, const char* name,
                            const std::function<bool(const fs::path&)>& make)
{
    if (!given.empty())
        return given;
    std::error_code ec;
    if (folder.empty())
        folder = fs::canonical("/proc/self/exe", ec).parent_path();
    fs::create_directories(folder, ec);
    const fs::path path = folder / name;
    if (!fs::exists(path, ec) && !make(path)) {
        fs::remove(path, ec);
        return {};
    }
    std::printf("input: %s\n", path.c_str());
    std::fflush(stdout);
    return path;
}

}  // namespace benchinput
