// The opt-in "MP4Mux.txt": found in Documents before the root, never created, appended in UTF-16LE
// lines that begin with the milliseconds since the start; and the two programs that write their
// "Started" line to it.

#include "mp4/Mp4MuxLog.h"

#include "fixtures/FileContents.h"
#include "fixtures/Tools.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cctype>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>
#include <thread>
#include <vector>

namespace {

namespace fs = std::filesystem;

std::string Bytes(const fs::path& path)
{
    return fixtures::FileContents(path);
}

// The UTF-16LE file as UTF-8 (the tests write BMP text only).
std::string Text(const fs::path& path)
{
    // Decodes by hand, so that what the log wrote is not judged by its own conversion.
    const std::string b = Bytes(path);
    EXPECT_EQ(b.size() % 2, 0u);
    std::u16string units;
    // The low byte comes first. The casts to uint8_t are needed because char may be signed: a byte
    // from 0x80 up would otherwise become negative and fill the upper bits.
    for (size_t i = 0; i + 1 < b.size(); i += 2)
        units.push_back(char16_t(uint8_t(b[i]) | uint8_t(b[i + 1]) << 8));
    std::string out;
    for (char16_t u : units) {
        // The limits are those of UTF-8 for one, two and three bytes: U+00F6 becomes C3 B6 and
        // U+20AC becomes E2 82 AC. A surrogate pair would come out as two wrong three-byte groups,
        // hence the limit to BMP text.
        if (u < 0x80) {
            out += char(u);
        } else if (u < 0x800) {
            out += char(0xC0 | u >> 6);
            out += char(0x80 | (u & 0x3F));
        } else {
            out += char(0xE0 | u >> 12);
            out += char(0x80 | (u >> 6 & 0x3F));
            out += char(0x80 | (u & 0x3F));
        }
    }
    return out;
}

std::vector<std::string> Lines(const std::string& text)
{
    // Text after the last CR LF is not returned, so a line that was not finished shows as a
    // missing one.
    std::vector<std::string> lines;
    size_t at = 0;
    for (size_t end; (end = text.find("\r\n", at)) != std::string::npos; at = end + 2)
        lines.push_back(text.substr(at, end - at));
    return lines;
}

// Group 1 is the milliseconds. The tests use regex_match, so the line must hold nothing else.
const std::regex kStarted(R"((\d+):\tStarted \d{4}-\d\d-\d\d \d\d:\d\d:\d\d)");

struct Folders {
    fs::path documents, root;
    explicit Folders(const std::string& name)
    {
        // The folders are made without a log file in them; each test creates the file where it
        // needs it, since the log does not do so.
        const fs::path dir = fixtures::ScratchDir("mp4muxlog-" + name);
        documents = dir / "Documents";
        root = dir / "root";
        fs::create_directories(documents);
        fs::create_directories(root);
    }
};

TEST(Mp4MuxLog, WithoutTheFileNothingIsCreated)
{
    Folders f("none");
    Mp4MuxLog log;
    EXPECT_FALSE(log.OpenIn(f.documents, f.root));
    // Writing to a log that did not open must be harmless, as callers need not ask IsOn first.
    log.WriteLine("nothing %d", 1);
    EXPECT_FALSE(log.IsOn());
    EXPECT_TRUE(fs::is_empty(f.documents));
    EXPECT_TRUE(fs::is_empty(f.root));
    Mp4MuxLog noDocuments;
    EXPECT_FALSE(noDocuments.OpenIn("", f.root));
    EXPECT_TRUE(fs::is_empty(f.root));
}

TEST(Mp4MuxLog, DocumentsComesBeforeTheRoot)
{
    struct Case {
        bool inDocuments, atRoot;
        const char* usedFolder;
    } cases[] = {{true, true, "documents"}, {false, true, "root"}, {true, false, "documents"}};
    int n = 0;
    for (const Case& c : cases) {
        // The counter gives each case its own folders, so no file of an earlier case is found.
        Folders f("where" + std::to_string(n++));
        if (c.inDocuments)
            std::ofstream(f.documents / "MP4Mux.txt");
        if (c.atRoot)
            std::ofstream(f.root / "MP4Mux.txt");
        {
            // The inner block ends the log before its file is read.
            Mp4MuxLog log;
            // The root is passed with a slash at its end, which must lead to the same file.
            ASSERT_TRUE(log.OpenIn(f.documents, f.root.string() + "/"));
        }
        const fs::path used = std::string(c.usedFolder) == "root" ? f.root : f.documents;
        const fs::path other = used == f.root ? f.documents : f.root;
        const auto lines = Lines(Text(used / "MP4Mux.txt"));
        ASSERT_EQ(lines.size(), 1u) << c.usedFolder;
        EXPECT_TRUE(std::regex_match(lines[0], kStarted)) << lines[0];
        // With a file in both places, the one not used must stay empty: lines go to one file, not
        // to both.
        if (fs::exists(other / "MP4Mux.txt")) {
            EXPECT_EQ(fs::file_size(other / "MP4Mux.txt"), 0u);
        }
    }
}

TEST(Mp4MuxLog, RunsAppendTheirLines)
{
    Folders f("append");
    std::ofstream(f.documents / "MP4Mux.txt");
    for (int run = 0; run < 2; ++run) {
        Mp4MuxLog log;
        ASSERT_TRUE(log.OpenIn(f.documents, f.root));
        // The format and the argument both hold UTF-8 beyond ASCII, so this covers the conversion
        // of the finished line.
        log.WriteLine("run %d: K\xC3\xB6ln %s", run, "\xE2\x82\xAC");
    }
    const std::string text = Text(f.documents / "MP4Mux.txt");
    const auto lines = Lines(text);
    ASSERT_EQ(lines.size(), 4u) << text;
    std::smatch m;
    for (int run = 0; run < 2; ++run) {
        ASSERT_TRUE(std::regex_match(lines[size_t(2 * run)], m, kStarted)) << lines[size_t(2 * run)];
        // The milliseconds count from the start; a time of day or a date in that place would be
        // far larger.
        EXPECT_LT(std::stoi(m[1]), 1000);
        EXPECT_TRUE(std::regex_match(lines[size_t(2 * run + 1)],
                                     std::regex(R"(\d+:\trun )" + std::to_string(run) + ": K\xC3\xB6ln \xE2\x82\xAC")))
            << lines[size_t(2 * run + 1)];
    }
    // No byte-order mark: the file starts with the first digit.
    const std::string head = Bytes(f.documents / "MP4Mux.txt").substr(0, 2);
    // A digit followed by a zero byte is that digit in UTF-16LE; a byte-order mark would put FF FE
    // here.
    EXPECT_TRUE(std::isdigit(uint8_t(head[0])) && head[1] == '\0');
}

TEST(Mp4MuxLog, ALineLongerThanTheBufferIsCutWithoutABreak)
{
    Folders f("long");
    std::ofstream(f.documents / "MP4Mux.txt");
    // Gives the file's size after the "Started" line. It is read while the log is still open, so
    // that line must have reached the file by then; the log is closed when the function returns.
    const size_t startBytes = [&] {
        Mp4MuxLog log;
        EXPECT_TRUE(log.OpenIn(f.documents, f.root));
        const size_t before = fs::file_size(f.documents / "MP4Mux.txt");
        // As UTF-16 the text needs 20000 bytes, more than the line buffer holds.
        log.WriteLine("%s", std::string(10000, 'x').c_str());
        return before;
    }();
    const size_t written = fs::file_size(f.documents / "MP4Mux.txt") - startBytes;
    // The buffer less its terminator, no CR LF.
    EXPECT_EQ(written, Mp4MuxLog::kLineBytes - 2);
    const std::string tail = Bytes(f.documents / "MP4Mux.txt").substr(startBytes + written - 4);
    // The length is given because the text contains zero bytes and would otherwise end at the
    // first. It shows that the cut falls between whole characters and no line break follows.
    EXPECT_EQ(tail, std::string("x\0x\0", 4));
}

TEST(Mp4MuxLog, LinesFromManyThreadsStayWhole)
{
    Folders f("threads");
    std::ofstream(f.documents / "MP4Mux.txt");
    {
        Mp4MuxLog log;
        ASSERT_TRUE(log.OpenIn(f.documents, f.root));
        std::vector<std::thread> threads;
        for (int t = 0; t < 4; ++t)
            threads.emplace_back([&log, t] {
                for (int i = 0; i < 200; ++i)
                    log.WriteLine("thread %d line %d %s", t, i, std::string(100, char('a' + t)).c_str());
            });
        for (auto& t : threads)
            t.join();
    }
    const auto lines = Lines(Text(f.documents / "MP4Mux.txt"));
    // 4 threads of 200 lines and the "Started" line, which the loop below skips by beginning at 1.
    ASSERT_EQ(lines.size(), 801u);
    const std::regex line(R"(\d+:\tthread (\d) line \d+ ([a-d]{100}))");
    for (size_t i = 1; i < lines.size(); ++i) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(lines[i], m, line)) << lines[i];
        // The thread number in the line must match its letter, 2 with 'c' for example. The order
        // of lines between threads is left open.
        EXPECT_EQ(m[2].str(), std::string(100, char('a' + std::stoi(m[1]))));
    }
}

// Both programs open the log while they start: nothing without the file, a "Started" line per run
// with it.
TEST(Mp4MuxLogIntegration, EachProgramRunWritesItsStartedLine)
{
    char self[4096] = {};
    // readlink adds no terminator, so the length it returns is used to build the path.
    const ssize_t n = readlink("/proc/self/exe", self, sizeof self - 1);
    ASSERT_GT(n, 0);
    // Both programs are expected in the folder of the test program itself.
    const fs::path folder = fs::path(std::string(self, size_t(n))).parent_path();
    const fs::path home = fixtures::ScratchDir("mp4muxlog-home");
    const fs::path documents = home / "Documents";
    fs::create_directories(documents);
    fs::create_directories(home / "config");
    auto run = [&](const std::string& program) {
        // The home and settings folders point into the scratch folder, and an inherited Documents
        // setting is removed, so the programs look in the folder made above and not in the user's
        // own. The offscreen platform needs no display.
        return fixtures::RunProgram({"env", "-u", "XDG_DOCUMENTS_DIR", "HOME=" + home.string(),
                                     "XDG_CONFIG_HOME=" + (home / "config").string(), "QT_QPA_PLATFORM=offscreen",
                                     "KOBU_TEST_AFTER_PAINT=close", (folder / program).string()});
    };
    auto runBoth = [&] {
        const auto player = run("kobuplayer");
        EXPECT_EQ(player.exitCode, 0) << player.err;
        const auto burnIn = run("kobubi-32");
        // The run must write its line even though the program ends with an error.
        EXPECT_EQ(burnIn.exitCode, 1) << burnIn.err;   // no job given
    };
    // The first round runs without the file and must not create it. After the file is made, two
    // rounds of two programs give the four lines expected below.
    runBoth();
    EXPECT_FALSE(fs::exists(documents / "MP4Mux.txt"));
    std::ofstream(documents / "MP4Mux.txt");
    runBoth();
    runBoth();
    const auto lines = Lines(Text(documents / "MP4Mux.txt"));
    ASSERT_EQ(lines.size(), 4u);
    for (const std::string& l : lines) {
        std::smatch m;
        ASSERT_TRUE(std::regex_match(l, m, kStarted)) << l;
        EXPECT_LT(std::stoi(m[1]), 1000);
    }
}

} // namespace
