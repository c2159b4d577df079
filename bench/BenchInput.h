#pragma once
// The input of a benchmark command: the file given on its command line, or one it makes (in the
// folder of --folder=DIR, else beside the program; kept for the next run) and announces on stdout
// as "input: PATH", so that bench/run hands the same file to the command and to its peer.

#include <cstdio>
#include <filesystem>
#include <functional>
#include <system_error>

namespace benchinput {

namespace fs = std::filesystem;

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
