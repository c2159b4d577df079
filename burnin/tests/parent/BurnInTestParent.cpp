// A stand-in main program for the tests that kill the parent of a burn-in job: it starts the job
// given by the script, gives go once the graph is built, writes the burn-in program's process id
// into the file named first once the graph runs, and then waits until it is killed.
//
//   kobu_burnin_testparent <pid file> <script>

#include "JobParent.h"

#include "win32/Kernel.h"

#include <cstdio>
#include <string>

int main(int argc, char** argv)
{
    if (argc != 3)
        return 2;
    burnintest::JobParent parent(VideoFileAvchd, argv[2]);
    if (!parent.Start() || !parent.WaitFor(parent.built(), 20000))
        return 3;
    parent.Go();
    if (!parent.WaitFor(parent.running(), 20000))
        return 4;
    const std::string pidFile = argv[1];
    const std::string partial = pidFile + ".part";
    if (FILE* f = std::fopen(partial.c_str(), "w")) {
        std::fprintf(f, "%lu\n", static_cast<unsigned long>(parent.processId()));
        std::fclose(f);
        std::rename(partial.c_str(), pidFile.c_str());
    }
    for (;;)
        Sleep(1000);
}
