#pragma once
// Time stamps of a whole-process benchmark's phases, printed on stderr as one line when asked:
//   phases: start->main 48 ms (cpu 41 ms), main->shown 62 ms, shown->opened 71 ms, ...
// The start is the kernel's start time of the process (to its 10 ms tick); the CPU before main is
// the loading and the libraries' constructors. What follows the last stamp (static destructors,
// the libraries' own exit) is the process's wall time less the stamps' total.

#include <sys/resource.h>

#include <chrono>
#include <cstdio>
#include <ctime>
#include <fstream>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace processphases {

class Phases {
public:
    // Call first thing in main.
    Phases()
    {
        m_last = std::chrono::steady_clock::now();
        rusage usage{};
        getrusage(RUSAGE_SELF, &usage);
        m_cpuBeforeMain = double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) * 1e3 +
                          double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e3;
        m_startToMain = SinceProcessStart();
    }
    void Stamp(const char* name)
    {
        const auto now = std::chrono::steady_clock::now();
        m_stamps.emplace_back(name, std::chrono::duration<double, std::milli>(now - m_last).count());
        m_last = now;
    }
    void Print(const char* first = "main") const
    {
        std::string line = "phases: start->" + std::string(first) + " " + Ms(m_startToMain) + " (cpu " +
                           Ms(m_cpuBeforeMain) + ")";
        const char* from = first;
        for (const auto& [name, ms] : m_stamps) {
            line += ", " + std::string(from) + "->" + name + " " + Ms(ms);
            from = name;
        }
        std::fprintf(stderr, "%s\n", line.c_str());
    }

private:
    static std::string Ms(double ms) { return std::to_string(long(ms + 0.5)) + " ms"; }
    // Milliseconds since the kernel started the process; negative when unknown.
    static double SinceProcessStart()
    {
        std::ifstream stat("/proc/self/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const size_t close = text.rfind(')');
        if (close == std::string::npos)
            return -1;
        std::istringstream fields(text.substr(close + 2));
        std::string field;
        for (int i = 3; i <= 22 && fields >> field; ++i) {
            if (i == 22) {
                timespec now{};
                clock_gettime(CLOCK_BOOTTIME, &now);
                const double ticks = double(sysconf(_SC_CLK_TCK));
                return (double(now.tv_sec) + double(now.tv_nsec) / 1e9 - std::stod(field) / ticks) * 1e3;
            }
        }
        return -1;
    }

    std::chrono::steady_clock::time_point m_last;
    double m_cpuBeforeMain = 0, m_startToMain = 0;
    std::vector<std::pair<const char*, double>> m_stamps;
};

} // namespace processphases
