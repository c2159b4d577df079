// kobuplayer's command line: an optional media file; what it does not take is refused clearly.

#include "app/PlayerCommandLine.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>

// Writes real files into a temporary folder, runs a table of argument lists through
// CheckPlayerCommandLine, then gives several of the same lists to PlayerCommandLineFile to see
// which path comes out. The files must stay on disk until the last of these checks, as one of them
// compares files, not strings.
TEST(PlayerCommandLine, TakesOneFileAndRefusesTheRest)
{
    const auto dir = std::filesystem::temp_directory_path() / "kobu-command-line";
    std::filesystem::create_directories(dir);
    const std::string file = (dir / "clip.dv").string();
    std::ofstream(file) << "x";
    // Relative to the folder the test is run from, so this names the same clip by another route.
    const auto relative = std::filesystem::relative(file).string();
    const auto blanks = dir / "Urlaub März" / "Ölberg am Abend.mts";
    std::filesystem::create_directories(blanks.parent_path());
    std::ofstream(blanks) << "x";
    const std::string home = std::getenv("HOME");
    // The path may climb out of the home folder: with home /home/u and the clip under /tmp it
    // becomes "~/../../tmp/kobu-command-line/clip.dv".
    const std::string fromHome = "~/" + std::filesystem::relative(file, home).string();
    // An empty message or note in a row is itself an expectation: that string must come back
    // empty.
    const struct {
        const char* name;
        std::vector<std::string> args;
        int code;
        const char* message;   // part of it
        const char* note;
    } cases[] = {
        {"nothing", {}, 0, "", ""},
        {"a file", {relative}, 0, "", ""},
        {"an absolute path", {file}, 0, "", ""},
        {"blanks and non-ASCII", {blanks.string()}, 0, "", ""},
        {"from home", {fromHome}, 0, "", ""},
        {"a folder", {dir.string()}, 0, "", ""},
        // A missing file starts the program, whose window says it cannot open it.
        {"a missing absolute path", {"/no/such/clip.mts"}, 0, "", ""},
        {"a missing absolute path and more", {"/no/such/clip.mts", "x"}, kPlayerUsageError, "one media file at most", ""},
        {"a missing file", {"no such clip.dv"}, 0, "", ""},
        {"an unknown option", {"--help"}, kPlayerUsageError, "unknown option \"--help\"", ""},
        {"a short option", {"-x", relative}, kPlayerUsageError, "unknown option \"-x\"", ""},
        {"two files", {relative, relative}, kPlayerUsageError, "one media file at most", ""},
        {"a switch", {"/x"}, 0, "", "\"/x\" is not opened"},
        {"a switch and more", {"/x", "-y", "z"}, 0, "", "is not opened"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Both start with leftover text, so a call that does not clear them fails the checks for
        // empty strings.
        std::string message = "old";
        std::string note = "old";
        EXPECT_EQ(CheckPlayerCommandLine(c.args, message, note), c.code);
        if (*c.message) {
            EXPECT_NE(message.find(c.message), std::string::npos) << message;
        } else {
            EXPECT_TRUE(message.empty()) << message;
        }
        if (*c.note) {
            EXPECT_NE(note.find(c.note), std::string::npos) << note;
        } else {
            EXPECT_TRUE(note.empty()) << note;
        }
        // Arguments the program does not take are answered with its usage.
        if (c.code) {
            EXPECT_NE(message.find("usage: kobuplayer [media file]"), std::string::npos);
        }
    }
    // What the window is asked to open: the path as given, "~" expanded; a switch asks for nothing.
    EXPECT_EQ(PlayerCommandLineFile({file}), file);
    EXPECT_EQ(PlayerCommandLineFile({relative}), relative);
    EXPECT_EQ(PlayerCommandLineFile({blanks.string()}), blanks.string());
    // Compared as files, because the expanded path may still hold ".." steps and so differ from
    // the plain path as text.
    EXPECT_TRUE(std::filesystem::equivalent(PlayerCommandLineFile({fromHome}), file));
    // The argument after the switch looks like a media file, yet it is not taken in the switch's
    // place.
    EXPECT_EQ(PlayerCommandLineFile({"/x", "clip.dv"}), "");
    EXPECT_EQ(PlayerCommandLineFile({"no such clip.dv"}), "no such clip.dv");
    EXPECT_EQ(PlayerCommandLineFile({}), "");
    std::filesystem::remove_all(dir);
}
