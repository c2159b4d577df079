// The crash handler: the command line it hands the report program, the versions it names, and
// deliberate crashes of the program as a whole (in its own code, in a loaded library whose path
// has blanks, outside every module), each reported by the report program beside it and dumped
// into the home folder.

#include "ProgramRun.h"

#include "fixtures/Tools.h"
#include "ui/UiTest.h"

#include "app/CrashHandler.h"
#include "core/base/ModuleVersion.h"
#include "crash/DbgHelp.h"
#include "resources/VersionInfo.h"
#include "win32/Kernel.h"

#include <gtest/gtest.h>

#include <dlfcn.h>
#include <sys/stat.h>

#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <cstring>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace {

// Crashes the player in a child process and compares the signal it died of, the arguments its
// report program received and the exception stored in the dump. CrashFolder builds the folder for
// such a run, and its script leaves one argument per line for Lines to read back; ReadDump takes
// code and address from the minidump. Both files are read only after the run has ended and while
// the CrashFolder still exists, since its destructor deletes them. Other tests call the command
// line formatter, the version reader and the report program directly. The display test uses the
// real report program and finds its window through xwininfo.
std::vector<std::string> Lines(const std::filesystem::path& path)
{
    std::vector<std::string> lines;
    std::ifstream in(path);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// Copies the stream buffer as it is, so zero bytes and line ends survive, which a binary dump
// needs. A file that cannot be opened gives an empty string, which ReadDump turns into code 0.
std::string ReadAll(const std::filesystem::path& path)
{
    std::ifstream in(path);
    std::stringstream s;
    s << in.rdbuf();
    return s.str();
}

// A program folder of its own: kobuplayer, and in place of the report program a script that
// writes down the arguments it was given.
struct CrashFolder {
    std::filesystem::path dir;
    std::filesystem::path home;
    // Exists only after the script has run; until then Lines gives an empty list, and the argument
    // count checks fail.
    std::filesystem::path arguments;

    // Without the report program the folder holds no ekobu at all, so a test can crash without one
    // or put the real one there.
    explicit CrashFolder(const std::string& name, bool withReportProgram = true)
    {
        // The name must differ between tests that may run at the same time, because the next line
        // deletes whatever already stands under it, such as the remains of an interrupted run.
        dir = ProgramFolder().parent_path() / ("crash-test-" + name);
        std::filesystem::remove_all(dir);
        std::filesystem::create_directories(dir);
        std::error_code ec;
        // A hard link gives the program a path of its own in this folder without copying it. Where
        // linking fails, as it does across file systems, the copy below takes over.
        std::filesystem::create_hard_link(ProgramFolder() / "kobuplayer", dir / "kobuplayer", ec);
        if (ec)
            std::filesystem::copy_file(ProgramFolder() / "kobuplayer", dir / "kobuplayer");
        // The blanks make the path of the dump one that has to be handled whole.
        home = dir / "home of the user";
        std::filesystem::create_directories(home);
        arguments = dir / "report-arguments";
        if (withReportProgram) {
            std::ofstream script(dir / "ekobu");
            // One line per argument keeps a name with blanks on a single line, while a name split
            // on the way would raise the line count. The output goes beside the script itself,
            // whatever the working directory is.
            script << "#!/bin/sh\nfor a in \"$@\"; do printf '%s\\n' \"$a\"; done > \"$(dirname \"$0\")/report-arguments\"\n";
            script.close();
            ::chmod((dir / "ekobu").c_str(), 0755);
        }
    }
    ~CrashFolder() { std::filesystem::remove_all(dir); }

    // The tests pass "program", "nowhere" or "library:" followed by a path. HOME has to lie inside
    // the folder, because Dump() looks for the file there.
    ProgramRun Crash(const std::string& how) const
    {
        return RunProgramWith(dir / "kobuplayer", {},
                              {{"KOBU_TEST_CRASH", how},
                               {"HOME", home.string()},
                               {"USERPROFILE", std::nullopt},
                               {"QT_QPA_PLATFORM", "offscreen"},
                               {"KOBU_CONFIG_DIR", (dir / "config").string()}});
    }

    // The literals are joined by the compiler, so KOBU_VERSION_TEXT has to remain a string
    // literal. The name carries the version without the ".0" that the report argument adds.
    std::filesystem::path Dump() const { return home / ("kobu-pro-" KOBU_VERSION_TEXT "-32.mdmp"); }
};

// Takes digits without a prefix: "1a2b" gives 6699. Text that does not start with a number makes
// stoull throw, which fails the test.
uint64_t Hex(const std::string& text) { return std::stoull(text, nullptr, 16); }

// The exception code and address of a minidump's exception stream; code 0 when there is none.
struct DumpedException {
    uint32_t code = 0;
    uint64_t address = 0;
};

// Walks the stream directory: the header holds the number of streams at byte 8 and the directory's
// offset at byte 12. Each entry has 12 bytes, with the type first and the offset of the data at
// byte 8. With the directory at 32, the second entry starts at 44 and its data offset is read at
// 52.
DumpedException ReadDump(const std::filesystem::path& path)
{
    const std::string d = ReadAll(path);
    // Copied rather than cast, since an offset in the file need not be aligned. A word that would
    // pass the end reads as 0.
    auto word = [&](size_t at) {
        uint32_t v = 0;
        if (at + 4 <= d.size())
            std::memcpy(&v, d.data() + at, 4);
        return v;
    };
    DumpedException e;
    // The header takes 32 bytes. A missing, shorter or foreign file leaves here with code 0, which
    // no test accepts as the expected exception.
    if (d.size() < 32 || word(0) != kMiniDumpSignature)
        return e;
    for (uint32_t i = 0; i < word(8); ++i) {
        const size_t entry = word(12) + 12 * i;
        if (word(entry) != kMiniDumpExceptionStream)
            continue;
        const size_t record = word(entry + 8) + 8;   // after the thread id and its alignment
        e.code = word(record);
        std::memcpy(&e.address, d.data() + record + 16, 8);   // code, flags, nested record
    }
    return e;
}

} // namespace

TEST(CrashReportCommandLine, QuotesEveryArgumentSoNamesArriveWhole)
{
    // The last two texts are the expected forms of code and offset: the code is padded to eight
    // hex digits, the offset is not. Code 5 becomes "00000005", while offset 0x10 becomes just
    // "10".
    const struct {
        const char* name;
        std::string module;
        std::string version;
        DWORD code;
        uint64_t offset;
        std::string codeText;
        std::string offsetText;
    } cases[] = {
        {"plain", "libavcodec.so.59", "59.37.100.0", 0xC0000005, 0x1A2B, "c0000005", "1a2b"},
        {"blanks", "libkobu crash probe.so", "?", 0xC0000094, 0, "c0000094", "0"},
        {"quotes", "lib \"quoted\" name.so", "?", 0x40000015, 0xFFFFFFFFFFFFull, "40000015", "ffffffffffff"},
        {"backslashes", "back\\slash\\\\", "1.2.3.4", 5, 0x10, "00000005", "10"},
        {"empty", "", "", 0, 1, "00000000", "1"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        char line[1024];
        ASSERT_TRUE(FormatCrashReportCommandLine(line, sizeof line, c.module.c_str(), c.version.c_str(), c.code, c.offset));
        // The formatted line holds arguments only, so a program name goes in front before it is
        // split. Getting the same fields back shows that blanks, quotes, trailing backslashes and
        // empty names survive.
        EXPECT_EQ(KobuSplitCommandLine(std::string("ekobu ") + line),
                  (std::vector<std::string>{"ekobu", "e", "32", c.module, c.version, c.codeText, c.offsetText}))
            << line;
    }
    char line[1024];
    // The round trip above would accept other ways of quoting too; this fixes the exact text once.
    ASSERT_TRUE(FormatCrashReportCommandLine(line, sizeof line, "m", "?", 0xC0000005, 0x1A2B));
    EXPECT_STREQ(line, "\"e\" \"32\" \"m\" \"?\" \"c0000005\" \"1a2b\"");
}

TEST(CrashReportCommandLine, RefusesWhatDoesNotFit)
{
    // The full line would need 49 characters and its terminator, far more than 24. The "x" is
    // there so that the empty string afterwards shows that the function cleared the buffer.
    char line[24] = "x";
    EXPECT_FALSE(FormatCrashReportCommandLine(line, sizeof line, "a-module-name.so", "?", 0xC0000005, 0x1A2B));
    EXPECT_STREQ(line, "");
    EXPECT_FALSE(FormatCrashReportCommandLine(nullptr, 0, "m", "?", 0, 0));
}

TEST(ModuleFileVersion, TheProgramsCarryTheirVersion)
{
    uint16_t v[4] = {};
    for (const char* program : {"kobuplayer", "ekobu"}) {
        ASSERT_TRUE(GetModuleFileVersion((ProgramFolder() / program).c_str(), &v[0], &v[1], &v[2], &v[3])) << program;
        EXPECT_EQ(v[0], KOBU_VERSION_MAJOR);
        EXPECT_EQ(v[1], KOBU_VERSION_MINOR);
        EXPECT_EQ(v[2], KOBU_VERSION_BUILD);
        EXPECT_EQ(v[3], KOBU_VERSION_REVISION);
    }
    // The probe library carries no version, which is why the library crash below expects "?" in
    // that field.
    EXPECT_FALSE(GetModuleFileVersion((ProgramFolder() / "libkobu_crash_probe.so").c_str(), &v[0], &v[1], &v[2], &v[3]));
}

TEST(CrashIntegration, AFaultInTheProgramIsReportedAndDumped)
{
    const CrashFolder folder("program");
    const ProgramRun run = folder.Crash("program");
    ASSERT_TRUE(run.started);
    // The process must still die of the signal after the report and the dump, rather than exit
    // with a code.
    EXPECT_FALSE(run.exited) << run.err;
    EXPECT_EQ(run.signal, SIGSEGV);

    const auto args = Lines(folder.arguments);
    // Five, although the formatter writes six fields: the leading "e" is not among the arguments
    // the script sees.
    ASSERT_EQ(args.size(), 5u) << run.err;
    EXPECT_EQ(args[0], "32");
    EXPECT_EQ(args[1], "kobuplayer");
    EXPECT_EQ(args[2], KOBU_VERSION_TEXT ".0");
    EXPECT_EQ(args[3], "c0000005");
    EXPECT_EQ(ReadDump(folder.Dump()).code, EXCEPTION_ACCESS_VIOLATION);
}

TEST(CrashIntegration, AFaultInALibraryWithBlanksInItsPathNamesItWhole)
{
    const CrashFolder folder("library");
    // Both the folder and the file name have blanks; the report is expected to carry the file name
    // alone.
    const auto library = folder.dir / "codecs of another maker" / "libkobu crash probe.so";
    std::filesystem::create_directories(library.parent_path());
    std::filesystem::copy_file(ProgramFolder() / "libkobu_crash_probe.so", library);

    // Where the faulting function lies in the library.
    void* handle = dlopen(library.c_str(), RTLD_NOW | RTLD_LOCAL);
    ASSERT_NE(handle, nullptr) << dlerror();
    Dl_info info{};
    ASSERT_TRUE(dladdr(dlsym(handle, "KobuCrashProbe"), &info));
    // A library is moved as one piece when loaded, so the distance from its base holds in the
    // crashing process as well. A function at 0x11120 in a library based at 0x10000 gives 0x1120.
    const auto function = reinterpret_cast<uintptr_t>(info.dli_saddr) - reinterpret_cast<uintptr_t>(info.dli_fbase);
    dlclose(handle);

    const ProgramRun run = folder.Crash("library:" + library.string());
    EXPECT_EQ(run.signal, SIGSEGV) << run.err;
    const auto args = Lines(folder.arguments);
    ASSERT_EQ(args.size(), 5u) << run.err;
    EXPECT_EQ(args[0], "32");
    EXPECT_EQ(args[1], "libkobu crash probe.so");
    EXPECT_EQ(args[2], "?");
    EXPECT_EQ(args[3], "c0000005");
    const uint64_t offset = Hex(args[4]);
    // The fault comes at some instruction inside the function, not necessarily its first, so 32
    // bytes are allowed: for 0x1120 that is 0x1120 to 0x113f.
    EXPECT_GE(offset, function);
    EXPECT_LT(offset, function + 32);
    EXPECT_EQ(ReadDump(folder.Dump()).code, EXCEPTION_ACCESS_VIOLATION);
}

TEST(CrashIntegration, AFaultOutsideEveryModuleIsStillReportedAndDumped)
{
    const CrashFolder folder("nowhere");
    const ProgramRun run = folder.Crash("nowhere");
    EXPECT_EQ(run.signal, SIGSEGV) << run.err;
    // No module contains the faulting address, so the placeholder name and "?" stand in, and the
    // offset is 0.
    EXPECT_EQ(Lines(folder.arguments), (std::vector<std::string>{"32", kUnknownModule, "?", "c0000005", "0"}));
    const DumpedException e = ReadDump(folder.Dump());
    EXPECT_EQ(e.code, EXCEPTION_ACCESS_VIOLATION);
    EXPECT_EQ(e.address, 0u);
}

TEST(CrashIntegration, WithoutTheReportProgramTheDumpIsStillWritten)
{
    const CrashFolder folder("alone", false);
    const ProgramRun run = folder.Crash("program");
    EXPECT_EQ(run.signal, SIGSEGV) << run.err;
    // Shows that no report script ran, so the dump cannot depend on one.
    EXPECT_FALSE(std::filesystem::exists(folder.arguments));
    EXPECT_EQ(ReadDump(folder.Dump()).code, EXCEPTION_ACCESS_VIOLATION);
}

TEST(CrashIntegration, TheReportProgramTakesTheFieldsItIsHanded)
{
    const auto ekobu = ProgramFolder() / "ekobu";
    const std::map<std::string, std::optional<std::string>> env{{"QT_QPA_PLATFORM", "offscreen"}};
    EXPECT_EQ(RunProgramWith(ekobu, {"32", "libkobu crash probe.so", "?", "c0000005", "1a2b"}, env).exitCode, 0);
    // The offset is left out here: four fields are refused with 1, as is an empty command line,
    // which also prints the usage.
    EXPECT_EQ(RunProgramWith(ekobu, {"32", "libkobu crash probe.so", "?", "c0000005"}, env).exitCode, 1);
    const ProgramRun none = RunProgramWith(ekobu, {}, env);
    EXPECT_EQ(none.exitCode, 1);
    EXPECT_NE(none.err.find("e 32 <module> <version>"), std::string::npos);
    // Without a display the report cannot be shown, and the program says so.
    const ProgramRun blind = RunProgramWith(ekobu, {"32", "m", "?", "c0000005", "0"},
                                            {{"QT_QPA_PLATFORM", std::nullopt}, {"DISPLAY", std::nullopt},
                                             {"WAYLAND_DISPLAY", std::nullopt}});
    EXPECT_EQ(blind.exitCode, 3);
    EXPECT_NE(blind.err.find("ekobu: cannot open a window"), std::string::npos) << blind.err;
}

namespace {

// A top-level window of the display by its title: its id and "WxH+X+Y", empty when there is none.
std::pair<std::string, std::string> FindWindow(const std::string& title)
{
    // Each window has a line with its id, quoted title, class names in brackets and geometry.
    // Searching with the quotes keeps a longer title from matching.
    const auto tree = fixtures::RunProgram({"xwininfo", "-root", "-tree"});
    const size_t at = tree.out.find("\"" + title + "\"");
    if (at == std::string::npos)
        return {};
    // On the first line rfind finds nothing, and npos + 1 wraps to 0, the start of the text.
    const size_t lineStart = tree.out.rfind('\n', at) + 1;
    std::istringstream id(tree.out.substr(lineStart, at - lineStart));
    std::string window;
    id >> window;
    // After the title come the class names in brackets, then the geometry.
    std::istringstream fields(tree.out.substr(tree.out.find(')', at + title.size() + 2) + 1));
    // The search for the bracket starts behind the closing quote, because the title itself may
    // contain one, as "(32 bit)" does. Only the first word after the class names is taken.
    std::string geometry;
    fields >> geometry;
    return {window, geometry};
}

} // namespace

// On a real display (ctest runs this under Xvfb) the whole road: the program faults in a library,
// the crash handler starts the report program beside it, and the report is on the screen.
TEST(CrashOnDisplayIntegration, TheReportProgramShowsTheReport)
{
    const char* display = std::getenv("DISPLAY");
    if (!display || !fixtures::HaveProgram("xwininfo") || !fixtures::HaveProgram("xprop") || !fixtures::HaveProgram("ffmpeg")) {
        // With this variable set, a missing display or tool fails the test, so a run meant to
        // cover it cannot pass by skipping.
        if (std::getenv("KOBU_REQUIRE_DISPLAY"))
            FAIL() << "no X display, xwininfo, xprop or ffmpeg";
        GTEST_SKIP() << "needs an X display";
    }
    const CrashFolder folder("display", false);
    std::filesystem::create_hard_link(ProgramFolder() / "ekobu", folder.dir / "ekobu");
    const auto library = folder.dir / "codecs of another maker" / "libkobu crash probe.so";
    std::filesystem::create_directories(library.parent_path());
    std::filesystem::copy_file(ProgramFolder() / "libkobu_crash_probe.so", library);

    const ProgramRun run = RunProgramWith(folder.dir / "kobuplayer", {},
                                          {{"KOBU_TEST_CRASH", "library:" + library.string()},
                                           {"HOME", folder.home.string()},
                                           {"USERPROFILE", std::nullopt},
                                           {"QT_QPA_PLATFORM", "xcb"},
                                           {"KOBU_CONFIG_DIR", (folder.dir / "config").string()}},
                                          nullptr, true);
    EXPECT_EQ(run.signal, SIGSEGV) << run.err;
    EXPECT_EQ(ReadDump(folder.Dump()).code, EXCEPTION_ACCESS_VIOLATION);

    // The report program outlives the crashed program; it is closed once its box is on the screen.
    std::pair<std::string, std::string> box;
    // Up to 300 looks with a tenth of a second between them, so about 30 seconds plus the time
    // xwininfo takes.
    for (int tries = 0; tries < 300 && box.first.empty(); ++tries) {
        box = FindWindow("Fatal Exception in KOBU Pro 7 (32 bit)");
        if (box.first.empty())
            usleep(100000);
    }
    ASSERT_FALSE(box.first.empty()) << "the report did not show";
    // A window can be listed before its contents are drawn, so the picture waits half a second.
    usleep(500000);
    // "640x200+10+20" is split into the size "640x200" and the offset "10,20"; with display ":99"
    // the grab input becomes ":99+10,20".
    const size_t plus = box.second.find('+');
    std::string offset = box.second.substr(plus + 1);
    std::replace(offset.begin(), offset.end(), '+', ',');
    const auto shot = KobuScreenshotPath("crash-report-program-xvfb.png");
    const auto grab = fixtures::RunProgram({"ffmpeg", "-hide_banner", "-loglevel", "error", "-y", "-f", "x11grab",
                                            "-draw_mouse", "0", "-video_size", box.second.substr(0, plus), "-i",
                                            std::string(display) + "+" + offset, "-frames:v", "1", shot});
    EXPECT_TRUE(std::filesystem::exists(shot)) << box.first << " " << box.second << ": " << grab.err;
    // The crashed program started the report program, so its process id is known only from the
    // window. The missing picture above is no ASSERT, since stopping there would leave that
    // program running.
    const auto pid = fixtures::RunProgram({"xprop", "-id", box.first, "_NET_WM_PID"});
    const size_t equals = pid.out.find("= ");
    ASSERT_NE(equals, std::string::npos) << pid.out;
    EXPECT_EQ(kill(std::stoi(pid.out.substr(equals + 2)), SIGTERM), 0);
}
