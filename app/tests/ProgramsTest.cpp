// The deliverables start from the program folder and end cleanly; what they do not take gets a
// clear word and an exit code other than 0; the codec libraries load by name from there and answer
// through their entry points.

#include "ProgramRun.h"

#include "fixtures/Tools.h"
#include "ui/UiTest.h"
#include "win32/WinError.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <sstream>

namespace {

// The main window closes itself once it has painted.
const std::map<std::string, std::optional<std::string>> kClosing{{"KOBU_TEST_AFTER_PAINT", "close"},
                                                                {"QT_QPA_PLATFORM", "offscreen"}};

} // namespace

// A plain start of the two programs: the player is told by its environment to close after
// painting, the burn-in program is run with no job.
TEST(ProgramsIntegration, EveryProgramStartsAndEndsCleanly)
{
    const ProgramRun player = RunProgramWith(ProgramFolder() / "kobuplayer", {}, kClosing);
    EXPECT_EQ(player.exitCode, 0) << player.err;
    // The exit code alone would also be 0 for a program that left before it had a window; the line
    // on standard error shows that it got as far as painting.
    EXPECT_NE(player.err.find("kobuplayer: main window painted"), std::string::npos) << player.err;
    // The burn-in program runs only a job it is given, and says so when it has none.
    const auto burnIn = ProgramFolder() / "kobubi-32";
    ASSERT_TRUE(std::filesystem::exists(burnIn));
    auto r = fixtures::RunProgram({burnIn.string()});
    // Exit code 1 together with the hint about its arguments tells a refusal from a crash, or from
    // a program that could not be loaded.
    EXPECT_EQ(r.exitCode, 1);
    EXPECT_NE(r.err.find("task N"), std::string::npos) << r.err;
}

// Runs one table of wrong or unusual starts through the same three checks: ended by itself, the
// exit code, and a piece of the message.
TEST(ProgramsIntegration, WhatTheProgramsDoNotTakeIsRefusedClearly)
{
    const auto player = ProgramFolder() / "kobuplayer";
    const auto ekobu = ProgramFolder() / "ekobu";
    // The Qt platform is removed as well as the display names, so that an offscreen setting
    // inherited from the test run cannot give the program a window after all.
    const std::map<std::string, std::optional<std::string>> noDisplay{
        {"QT_QPA_PLATFORM", std::nullopt}, {"DISPLAY", std::nullopt}, {"WAYLAND_DISPLAY", std::nullopt}};
    // The exit codes tell the cases apart: 2 for arguments refused, 3 when no window can be
    // opened, 1 for the report program without its fields, and 0 where the player goes on to its
    // window in spite of the argument.
    const struct {
        const char* name;
        std::filesystem::path program;
        std::vector<std::string> args;
        std::map<std::string, std::optional<std::string>> environment;
        int exitCode;
        const char* message;
    } cases[] = {
        {"an unknown option", player, {"--version"}, kClosing, 2, "kobuplayer: unknown option \"--version\""},
        // The window tells of a missing file in a box (answered off screen) and the program runs on.
        {"a missing file", player, {"no such clip.mts"}, kClosing, 0, "kobuplayer: main window painted"},
        {"two files", player, {"a.dv", "b.dv"}, kClosing, 2, "one media file at most"},
        {"no display", player, {}, noDisplay, 3, "kobuplayer: cannot open a window: no display"},
        {"a display that does not answer", player, {}, {{"QT_QPA_PLATFORM", "xcb"}, {"DISPLAY", ":9999"}}, 3,
         "kobuplayer: cannot open a window: the display could not be opened"},
        {"a switch is not opened", player, {"/x"}, kClosing, 0, "\"/x\" is not opened"},
        {"the report program without its fields", ekobu, {}, kClosing, 1, "ekobu: shows the report"},
        {"the report program without a display", ekobu, {"32", "m", "?", "c0000005", "0"}, noDisplay, 3,
         "ekobu: cannot open a window: no display"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const ProgramRun r = RunProgramWith(c.program, c.args, c.environment);
        // Asked for on its own because a program ended by a signal also returns here, with exited
        // false and exit code -1.
        EXPECT_TRUE(r.exited);
        EXPECT_EQ(r.exitCode, c.exitCode) << r.err;
        // The message is searched for within the whole of standard error, so other lines around it
        // do no harm.
        EXPECT_NE(r.err.find(c.message), std::string::npos) << r.err;
    }
}

// On a real display (ctest runs this under Xvfb) kobuplayer shows its window and ends with 0.
TEST(ProgramsOnDisplayIntegration, ThePlayerShowsItsWindowAndEndsCleanly)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !fixtures::HaveProgram("xwininfo") || !fixtures::HaveProgram("ffmpeg")) {
        // Where the variable is set, a missing display or tool fails the test instead of skipping
        // it, so a run meant to cover the display cannot pass without doing so.
        if (std::getenv("KOBU_REQUIRE_DISPLAY"))
            FAIL() << "no X display, xwininfo or ffmpeg";
        GTEST_SKIP() << "needs an X display";
    }
    std::string geometry;
    // The callback does the looking, since it is called while the program is still running; after
    // RunProgramWith returns there is no window left to find.
    const ProgramRun r = RunProgramWith(ProgramFolder() / "kobuplayer", {},
                                        {{"KOBU_TEST_AFTER_PAINT", "stdin"}, {"QT_QPA_PLATFORM", "xcb"}},
                                        [&](const std::string& line, int stdinFd) {
                                            // Returning true keeps the child's standard input open
                                            // for the line that matters, whatever the program
                                            // prints before it.
                                            if (line.find("main window painted") == std::string::npos)
                                                return true;
                                            // "0x... "KOBU Pro 7": (...)  362x381+0+0  +0+0"
                                            const auto tree = fixtures::RunProgram({"xwininfo", "-root", "-tree"});
                                            const size_t at = tree.out.find("\"KOBU Pro 7\"");
                                            if (at != std::string::npos) {
                                                // Reading starts after the bracket that closes the
                                                // window's class names, and the first field after it
                                                // is taken: "362x381+0+0" in the example above. If
                                                // the title is not in the tree, geometry stays empty
                                                // and the check after the run reports it.
                                                std::istringstream fields(tree.out.substr(tree.out.find(')', at) + 1));
                                                fields >> geometry;
                                            }
                                            const size_t x = geometry.find('x');
                                            const size_t plus = geometry.find('+');
                                            if (x != std::string::npos && plus != std::string::npos) {
                                                // From "362x381+0+0" the size is "362x381" and the
                                                // offset "0+0", which becomes "0,0". With a display
                                                // of ":99" ffmpeg is then given ":99+0,0", the form
                                                // in which x11grab takes the corner to start from.
                                                const std::string size = geometry.substr(0, plus);
                                                std::string offset = geometry.substr(plus + 1);
                                                std::replace(offset.begin(), offset.end(), '+', ',');
                                                fixtures::RunProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f",
                                                                      "x11grab", "-draw_mouse", "0", "-video_size", size, "-i",
                                                                      std::string(display) + "+" + offset, "-frames:v", "1",
                                                                      KobuScreenshotPath("kobuplayer-xvfb.png")});
                                            }
                                            (void)!write(stdinFd, "\n", 1);
                                            // False makes RunProgramWith close the child's
                                            // standard input, and later lines are no longer handed
                                            // to this callback. The newline goes out after the
                                            // capture, so the window is still up while ffmpeg
                                            // takes its picture.
                                            return false;
                                        });
    EXPECT_TRUE(r.exited);
    EXPECT_EQ(r.exitCode, 0) << r.err;
    EXPECT_FALSE(geometry.empty()) << r.err;
    EXPECT_TRUE(std::filesystem::exists(KobuScreenshotPath("kobuplayer-xvfb.png")));
}

// Chromium and its libraries are loaded only with the first page shown, from the web engine module
// beside the programs: none of them needs it to start.
TEST(ProgramsIntegration, TheProgramsStartWithoutTheWebEngine)
{
    // ldd lists what the loader would bring in at start, the libraries of libraries included, so
    // an indirect link to the web engine shows up here too.
    for (const char* name : {"kobuplayer", "kobubi-32", "ekobu"}) {
        const auto r = fixtures::RunProgram({"ldd", (ProgramFolder() / name).string()});
        ASSERT_EQ(r.exitCode, 0) << name << r.err;
        EXPECT_EQ(r.out.find("WebEngine"), std::string::npos) << name << "\n" << r.out;
    }
    // With -r ldd also carries out the relocations and reports symbols that no library supplies.
    // Both output streams are searched for such reports.
    const auto module = fixtures::RunProgram({"ldd", "-r", (ProgramFolder() / "libkobu_web_engine.so").string()});
    ASSERT_EQ(module.exitCode, 0) << module.err;
    EXPECT_NE(module.out.find("libQt6WebEngineCore"), std::string::npos) << module.out;
    EXPECT_EQ((module.out + module.err).find("undefined symbol"), std::string::npos) << module.out << module.err;
}

TEST(ProgramsIntegration, CodecLibrariesLoadFromTheProgramFolder)
{
    using GetClassObject = HRESULT (*)(const CLSID&, const IID&, void**);
    for (const char* name : {"libkobu1-32.so", "libkobu2-32.so", "libkobu3-32.so", "libkobu4-32.so",
                             "libkobu5-32.so", "libkobu6-32.so", "libkobup-32.so", "libcodecbridge.so"}) {
        const auto path = ProgramFolder() / name;
        // RTLD_NOW resolves the functions at once, so a library with a missing symbol fails here
        // and not at some later call. RTLD_LOCAL keeps its symbols from serving the libraries
        // loaded after it, which export the same entry point names.
        void* lib = dlopen(path.c_str(), RTLD_NOW | RTLD_LOCAL);
        ASSERT_NE(lib, nullptr) << dlerror();
        auto get = reinterpret_cast<GetClassObject>(dlsym(lib, "DllGetClassObject"));
        ASSERT_NE(get, nullptr) << name;
        // A pointer that is not null, so that the check for null below proves that the entry point
        // cleared it when refusing the class.
        void* object = reinterpret_cast<void*>(1);
        // The null GUID names no class, so this exercises the entry point without creating an
        // object that would have to be released before dlclose.
        EXPECT_EQ(get(GUID_NULL, GUID_NULL, &object), CLASS_E_CLASSNOTAVAILABLE) << name;
        EXPECT_EQ(object, nullptr);
        EXPECT_NE(dlsym(lib, "DllCanUnloadNow"), nullptr) << name;
        dlclose(lib);
    }
}
