// How long the main program waits for a burn-in job to run: from CBurnInJob::Start to the end of
// the second hand-shake (the burn-in program's graph running), over 20 jobs; then the period of
// the progress reports that follow. The burner is the tests' own (a source of frames and an
// overlay that draws into them), since only the hand-shake is measured.
//
//   bench_burnin_handshake [--jobs=N] [--period] [--spawn-only] [script]
//
// --period also times the progress reports of the first job (about 2 s more).
// --spawn-only times the bare start and end of kobubi-32 instead (the floor to pair it with):
//   paired-bench -- 'build/bin/bench_burnin_handshake --spawn-only' 'build/bin/bench_burnin_handshake'

#include "app/common/BurnInJob.h"

#include "win32/Kernel.h"

#include <QGuiApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

namespace {

using Clock = std::chrono::steady_clock;

std::string ProgramFolder()
{
    char self[4096];
    const DWORD n = GetModuleFileName(nullptr, self, sizeof self);
    const std::string path(self, n);
    return path.substr(0, path.find_last_of('/'));
}

void Report(const char* what, std::vector<double> ms)
{
    std::sort(ms.begin(), ms.end());
    std::printf("%s: min %.1f ms, median %.1f ms, max %.1f ms (%zu runs)\n", what, ms.front(), ms[ms.size() / 2],
                ms.back(), ms.size());
}

int SpawnOnly(int jobs)
{
    const std::string program = ProgramFolder() + "/kobubi-32";
    std::vector<double> times;
    for (int i = 0; i < jobs; ++i) {
        std::string line = program;
        STARTUPINFO startup{};
        startup.cb = sizeof startup;
        PROCESS_INFORMATION info{};
        const auto t0 = Clock::now();
        if (!CreateProcess(program.c_str(), line.data(), nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &info))
            return 1;
        WaitForSingleObject(info.hProcess, INFINITE);
        times.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        CloseHandle(info.hProcess);
        CloseHandle(info.hThread);
    }
    Report("kobubi-32 start and end", times);
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    int jobs = 20;
    bool spawnOnly = false;
    bool period = false;
    std::string script = "testburn:frames=100000;delay=5";
    for (int i = 1; i < argc; ++i) {
        if (std::strncmp(argv[i], "--jobs=", 7) == 0)
            jobs = std::max(1, std::atoi(argv[i] + 7));
        else if (std::strcmp(argv[i], "--spawn-only") == 0)
            spawnOnly = true;
        else if (std::strcmp(argv[i], "--period") == 0)
            period = true;
        else
            script = argv[i];
    }
    if (spawnOnly)
        return SpawnOnly(jobs);
    if (!std::getenv("KOBU_BURNER_LIBRARY"))
        setenv("KOBU_BURNER_LIBRARY", (ProgramFolder() + "/libkobu_test_burner.so").c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    QGuiApplication app(argc, argv);

    COptionValues options;
    options.BurnTB = 100;
    options.BurnUFN = "Arial";
    std::vector<double> handshakes, periods;
    for (int i = 0; i < jobs; ++i) {
        CBurnInJob job;
        if (FAILED(job.SetJobData(script.c_str(), VideoFileAvchd, "", 0, options)))
            return 2;
        const auto t0 = Clock::now();
        if (FAILED(job.Start()) || FAILED(job.WaitGraphBuilt()) || FAILED(job.Run())) {
            std::fprintf(stderr, "job %d: %s\n", i, job.GetErrorText().c_str());
            return 3;
        }
        handshakes.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
        if (i == 0 && period) {
            // The progress reports of the first job, for their period.
            int64_t last = 0, position = 0;
            job.PollProgress(&last);
            std::vector<Clock::time_point> changes;
            const auto giveUp = Clock::now() + std::chrono::seconds(5);
            while (changes.size() < 9 && Clock::now() < giveUp &&
                   WaitForSingleObject(job.ProcessHandle(), 0) == WAIT_TIMEOUT) {
                job.PollProgress(&position);
                if (position != last) {
                    changes.push_back(Clock::now());
                    last = position;
                }
                Sleep(2);
            }
            for (size_t c = 1; c < changes.size(); ++c)
                periods.push_back(std::chrono::duration<double, std::milli>(changes[c] - changes[c - 1]).count());
        }
        job.RequestStop();
    }
    Report("start to graph running", handshakes);
    if (!periods.empty())
        Report("progress report period", periods);
    return 0;
}
