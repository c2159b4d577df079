// Shared main of every test program.
//
// Each run gets a fresh, empty configuration folder (KOBU_CONFIG_DIR), so no test reads or writes
// the settings of the person running it, and a QApplication on the offscreen platform unless the
// caller chose another platform (a test that needs a real display runs under Xvfb).
//
// Started as "--kobu-zygote=<name>" (by tests/TestLauncher.cpp), the program waits for test runs
// and forks a child for each, which goes on from here as if it had been started for that run.

#include "TestZygote.h"
#include "ZygoteSocket.h"

#include <gtest/gtest.h>

#include <QApplication>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#if defined(KOBU_SANITIZED)
// A call that the abort guard leaves by a jump (another maker's code that aborted or faulted) skips
// every release on its way out: what it held cannot be freed and is no leak to report.
extern "C" const char* __lsan_default_suppressions() { return "leak:CallWithAbortGuard\n"; }
#endif

namespace {

bool ListingOnly(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i)
        if (std::strcmp(argv[i], "--gtest_list_tests") == 0)
            return true;
    return false;
}

std::filesystem::path MakeConfigDir()
{
    std::string templ = (std::filesystem::temp_directory_path() / "kobu-test-XXXXXX").string();
    if (!mkdtemp(templ.data()))
        return {};
    return templ;
}

} // namespace

int main(int argc, char** argv)
{
    static std::vector<std::string> run;   // the child's arguments, for the life of the process
    static std::vector<char*> runArgv;
    if (argc == 2 && std::strncmp(argv[1], zygote::kArgument, std::strlen(zygote::kArgument)) == 0) {
        run = ServeTestRuns(argv[1] + std::strlen(zygote::kArgument));
        for (std::string& a : run)
            runArgv.push_back(a.data());
        runArgv.push_back(nullptr);
        argc = static_cast<int>(run.size());
        argv = runArgv.data();
    }
    testing::InitGoogleTest(&argc, argv);
    if (ListingOnly(argc, argv))
        return RUN_ALL_TESTS();

    const std::filesystem::path configDir = MakeConfigDir();
    if (configDir.empty()) {
        std::fprintf(stderr, "cannot create a temporary configuration folder\n");
        return 2;
    }
    setenv("KOBU_CONFIG_DIR", configDir.c_str(), 1);
    setenv("QT_QPA_PLATFORM", "offscreen", 0);

    int result;
    {
        QApplication app(argc, argv);
        result = RUN_ALL_TESTS();
    }

    std::error_code ec;
    std::filesystem::remove_all(configDir, ec);
    return result;
}
