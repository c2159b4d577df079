// The deliverables start from the program folder and end cleanly; the codec libraries load by
// name from there and answer through their entry points.

#include "fixtures/Tools.h"
#include "win32/WinError.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <filesystem>

namespace {

std::filesystem::path ProgramFolder()
{
    return std::filesystem::read_symlink("/proc/self/exe").parent_path();
}

} // namespace

TEST(ProgramsIntegration, EveryProgramStartsAndEndsCleanly)
{
    for (const char* name : {"kobuplayer", "ekobu"}) {
        const auto path = ProgramFolder() / name;
        ASSERT_TRUE(std::filesystem::exists(path)) << path;
        auto r = fixtures::RunProgram({path.string()});
        EXPECT_EQ(r.exitCode, 0) << name << ": " << r.err;
    }
    // The burn-in program runs only a job it is given, and says so when it has none.
    const auto burnIn = ProgramFolder() / "kobubi-32";
    ASSERT_TRUE(std::filesystem::exists(burnIn));
    auto r = fixtures::RunProgram({burnIn.string()});
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("task N"), std::string::npos) << r.err;
}

TEST(ProgramsIntegration, CodecLibrariesLoadFromTheProgramFolder)
{
    using GetClassObject = HRESULT (*)(const CLSID&, const IID&, void**);
    for (const char* name : {"libkobu1-32.so", "libkobu2-32.so", "libkobu3-32.so", "libkobu4-32.so",
                             "libkobu5-32.so", "libkobu6-32.so", "libkobup-32.so", "libcodecbridge.so"}) {
        const auto path = ProgramFolder() / name;
        void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib, nullptr) << dlerror();
        auto get = reinterpret_cast<GetClassObject>(dlsym(lib, "DllGetClassObject"));
        ASSERT_NE(get, nullptr) << name;
        void* object = reinterpret_cast<void*>(1);
        EXPECT_EQ(get(GUID_NULL, GUID_NULL, &object), CLASS_E_CLASSNOTAVAILABLE) << name;
        EXPECT_EQ(object, nullptr);
        EXPECT_NE(dlsym(lib, "DllCanUnloadNow"), nullptr) << name;
        dlclose(lib);
    }
}
