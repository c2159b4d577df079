// The 4:3/16:9 fix: the copy says the aspect asked for (as ffprobe reads it), differs from the
// source in exactly the flag bytes and nothing else, and any failure or cancel leaves the source and
// what was at the output path as they were, with no new file left behind.

#include "fixtures/FileSizeLimit.h"
#include "fixtures/PsWriter.h"
#include "fixtures/Tools.h"
#include "mpegps/PSAspectFixer.h"
#include "mpegps/tests/PsTestSupport.h"
#include "win32/Kernel.h"
#include "win32/Messages.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <set>
#include <thread>

namespace {

namespace fs = std::filesystem;
using fixtures::PsBytes;

constexpr UINT kEndMessage = WM_APP + 8;
constexpr char kOwnerClass[] = "KobuAspectFixOwner";

// What OwnerProc noted of the end message; wParam is 0 for success and nonzero for failure.
struct End {
    bool arrived = false;
    WPARAM wParam = 0;
};
// A window procedure receives no test object, so the current Owner leaves its End here. Windows
// call their procedure on the thread that created them, which is why one pointer per thread is
// enough, with one Owner at a time.
thread_local End* g_end = nullptr;

LRESULT OwnerProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kEndMessage && g_end) {
        g_end->arrived = true;
        g_end->wParam = wParam;
        return 0;
    }
    return DefWindowProc(hwnd, message, wParam, lParam);
}

// Empties the queue and returns without waiting for new messages.
void Pump()
{
    MSG msg;
    while (PeekMessage(&msg, nullptr, 0, 0, PM_REMOVE)) {
        TranslateMessage(&msg);
        DispatchMessage(&msg);
    }
}

// The owner window that takes the fixer's end message.
class Owner {
public:
    Owner()
    {
        WNDCLASSEX wc{};
        wc.cbSize = sizeof wc;
        wc.lpfnWndProc = OwnerProc;
        wc.lpszClassName = kOwnerClass;
        // The class stays registered for the process, so later Owners find it in place and the
        // result is not checked.
        RegisterClassEx(&wc);
        hwnd = CreateWindowEx(0, kOwnerClass, "fix owner", 0, 0, 0, 0, 0, HWND_MESSAGE, nullptr, nullptr, nullptr);
        g_end = &end;
    }
    ~Owner()
    {
        // Cleared before the window goes, so that no message handled during destruction writes to
        // an End about to disappear.
        g_end = nullptr;
        DestroyWindow(hwnd);
    }
    // Pumps until the end message arrives (or a long time passed); false when it did not.
    bool WaitEnd()
    {
        // The limit turns a fixer that posts nothing into a failed expectation instead of a test
        // that hangs.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
        while (!end.arrived && std::chrono::steady_clock::now() < deadline) {
            Pump();
            if (!end.arrived)
                std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        return end.arrived;
    }
    HWND hwnd = nullptr;
    End end;
};

// Outcome of one Fix call. When opened or started is false the later fields keep their defaults or
// show the state at that point, so tests check these two or ended first.
struct FixResult {
    bool opened = false, started = false, ended = false, failed = false, noVideo = false;
    int32_t kind = 0;
    int64_t packsDone = 0, packsTotal = 0;
};

// Runs a whole fix and blocks until its end message. afterOpen runs between Open and Start, which
// lets a test change the source once the fixer has accepted it.
FixResult Fix(const fs::path& source, const fs::path& output, bool wide,
              const std::function<void()>& afterOpen = nullptr)
{
    FixResult r;
    // Declared before the fixer and so destroyed after it: the window outlives whatever might
    // still post to it.
    Owner owner;
    CPSAspectFixer fixer;
    r.opened = fixer.Open(source.c_str());
    r.kind = fixer.GetErrorKind();
    if (!r.opened)
        return r;
    if (afterOpen)
        afterOpen();
    // Direction, owner window and message number are set before Start, because the work begins
    // there.
    fixer.m_wide = wide;
    fixer.m_hOwner = owner.hwnd;
    fixer.m_uMessage = kEndMessage;
    r.packsTotal = fixer.GetPacksTotal();
    r.started = fixer.Start(output.c_str());
    if (r.started) {
        r.ended = owner.WaitEnd();
        r.failed = owner.end.wParam != 0;
    }
    // Read again, since the value taken after Open says nothing about the run.
    r.kind = fixer.GetErrorKind();
    r.noVideo = fixer.FoundNoVideo();
    r.packsDone = fixer.GetPacksDone();
    return r;
}

// Files the fixer left beside the output while writing.
int LeftoverCopies(const fs::path& folder)
{
    int n = 0;
    for (const auto& entry : fs::directory_iterator(folder))
        n += entry.path().filename().string().find(".kobu-new") != std::string::npos;
    return n;
}

// Returns the first field of ffprobe's first line, or an empty string when it prints nothing,
// which then fails the comparison in the test.
std::string Probe(const fs::path& path, const std::string& entry)
{
    const auto r = fixtures::RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0", "-show_entries",
                                         "stream=" + entry, "-of", "csv=p=0", path.string()});
    const auto lines = fixtures::OutputLines(r.out);
    return lines.empty() ? std::string() : fixtures::CsvFields(lines.front()).front();
}

// A 720x480 stream whose headers say 4:3 with a 540-wide display window, a camera 'P' packet in
// front, and one sequence header in a video packet without time stamps.
PsBytes SyntheticStream(fixtures::PsSyntheticLayout* layout, int untimedGop)
{
    fixtures::PsSyntheticPlan s;
    s.width = 720;
    s.height = 480;
    s.frameRateCode = 4;
    s.displayWidth = 540;
    s.displayHeight = 480;
    for (int g = 0; g < 8; ++g) {
        // Each group lasts 15 * 3003 = 45045 ticks, so the groups follow one another without a gap
        // from 90000 on.
        auto gop = fixtures::IbbpGop(15, 90000 + g * 15 * 3003, 3003, g > 0);
        // A time of -1 leaves the stamps out of that group's first packet. Passing -1 as
        // untimedGop matches no group and keeps them all timed.
        if (g == untimedGop)
            gop[0].pts = gop[0].dts = -1;
        s.pictures.insert(s.pictures.end(), gop.begin(), gop.end());
    }
    s.packsBefore[0] = fixtures::BuildPrivateStream2NamePack("HDR-CX", 0);
    return fixtures::BuildSyntheticPs(s, layout);
}

// Returns the offset of the first match that lies wholly before to, or npos.
size_t Find(const PsBytes& b, size_t from, size_t to, std::initializer_list<uint8_t> code)
{
    const std::vector<uint8_t> c(code);
    for (size_t i = from; i + c.size() <= to; ++i)
        if (std::memcmp(b.data() + i, c.data(), c.size()) == 0)
            return i;
    return std::string::npos;
}

// What the fix must make of the synthetic stream, worked out from its layout.
PsBytes ExpectedFix(PsBytes b, const fixtures::PsSyntheticLayout& layout, int untimedGop, bool wide)
{
    for (size_t g = 0; g < layout.sequencePacks.size(); ++g) {
        // The header in a packet without time stamps is expected to stay as it was.
        if (int(g) == untimedGop)
            continue;
        const size_t pack = size_t(layout.sequencePacks[g]);
        const size_t header = Find(b, pack, pack + fixtures::kPsPack, {0, 0, 1, 0xB3});
        EXPECT_NE(header, std::string::npos);
        // The aspect code is the high half of byte 7; the frame rate code in the low half must
        // survive.
        b[header + 7] = uint8_t(((wide ? 3 : 2) << 4) | (b[header + 7] & 0x0F));
        // In 0x2A the high half is the display extension's id, 2, and the clear low bit says that
        // no colour description follows, so the sizes begin five bytes after the start code.
        const size_t display = Find(b, header, pack + fixtures::kPsPack, {0, 0, 1, 0xB5, 0x2A});
        EXPECT_NE(display, std::string::npos);
        // Both directions expect the full coded size in place of the 540-wide window: 0x0B420F00,
        // stored with the highest byte first.
        const uint32_t bits = (720u << 18) | (1u << 17) | (480u << 3);
        for (int i = 0; i < 4; ++i)
            b[display + 5 + i] = uint8_t(bits >> (24 - 8 * i));
    }
    const size_t p = Find(b, 0, b.size(), {0, 0, 1, 0xBF});
    EXPECT_NE(p, std::string::npos);
    // The camera's packet changes too: this bit is set in both directions, and the high half of
    // the next byte becomes 1 for 16:9 and 0 for 4:3, with its low half kept.
    b[p + 28] |= 0x40;
    b[p + 29] = uint8_t((wide ? 0x10 : 0) | (b[p + 29] & 0x0F));
    return b;
}

// Checks real encoder output from three sides: ffprobe's reading of the whole file, a byte
// comparison with the source, and the aspect of every decoded frame.
TEST(PsAspectFixer, FfmpegClipsChangeTheirDisplayAspectBothWays)
{
    if (!fixtures::HaveProgram("ffprobe"))
        GTEST_SKIP() << "ffprobe is not installed";
    struct Case {
        const char* name;
        int width, height;
        const char* rate;
        const char* aspect;
        bool wide;
        const char* expected;
    };
    const Case cases[] = {
        {"pal 4:3 to 16:9", 720, 576, "25", "4:3", true, "16:9"},
        {"ntsc 16:9 to 4:3", 720, 480, "30000/1001", "16:9", false, "4:3"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        fixtures::PsClipPlan plan;
        plan.width = c.width;
        plan.height = c.height;
        plan.rate = c.rate;
        plan.aspect = c.aspect;
        std::string error;
        const auto clip = fixtures::PsClip(plan, &error);
        ASSERT_TRUE(clip) << error;
        const fs::path dir = fixtures::ScratchDir("PsAspectFixerClip");
        const fs::path out = dir / "fixed.mpg";
        const FixResult r = Fix(*clip, out, c.wide);
        ASSERT_TRUE(r.ended);
        EXPECT_FALSE(r.failed) << "kind " << r.kind;
        EXPECT_EQ(r.packsDone, r.packsTotal);
        // Confirms that the source had the other aspect, without which the next check would prove
        // nothing.
        EXPECT_EQ(Probe(*clip, "display_aspect_ratio"), c.aspect);
        EXPECT_EQ(Probe(out, "display_aspect_ratio"), c.expected);
        EXPECT_EQ(fs::file_size(out), fs::file_size(*clip));
        // cmp lists every byte that differs: each is byte 7 of a sequence header, its frame rate kept.
        const PsBytes before = fixtures::LoadBytes(*clip), after = fixtures::LoadBytes(out);
        const auto cmp = fixtures::RunProgram({"cmp", "-l", clip->string(), out.string()});
        const auto lines = fixtures::OutputLines(cmp.out);
        // Without a difference the loop below would pass without checking a byte.
        EXPECT_FALSE(lines.empty());
        for (const std::string& line : lines) {
            // stoull stops after the position and ignores the two byte values that cmp prints
            // behind it.
            const size_t at = std::stoull(line) - 1;   // cmp counts from 1
            // Keeps the look back to the start code, seven bytes earlier, inside the buffer.
            ASSERT_GE(at, 7u);
            EXPECT_EQ(std::memcmp(before.data() + at - 7, "\x00\x00\x01\xB3", 4), 0) << "byte " << at;
            EXPECT_EQ(after[at] >> 4, c.wide ? 3 : 2);
            EXPECT_EQ(after[at] & 0x0F, before[at] & 0x0F);
        }
        // Every group's header, not only the first: ffmpeg packs most behind the end of the previous
        // picture, and a decoder takes each header's aspect for the pictures after it.
        int headers = 0;
        for (size_t at = Find(after, 0, after.size(), {0, 0, 1, 0xB3}); at != std::string::npos;
             at = Find(after, at + 4, after.size(), {0, 0, 1, 0xB3}), ++headers)
            EXPECT_EQ(after[at + 7] >> 4, c.wide ? 3 : 2) << "header at " << at;
        // More than two headers means that the loop went beyond the first group.
        EXPECT_GT(headers, 2);
        const auto frames = fixtures::RunProgram({"ffprobe", "-v", "error", "-select_streams", "v:0",
                                                  "-show_entries", "frame=sample_aspect_ratio", "-of",
                                                  "csv=p=0", out.string()});
        std::set<std::string> ratios;
        // The set collapses equal ratios, so one entry means that the whole copy plays with a
        // single shape.
        for (const std::string& line : fixtures::OutputLines(frames.out))
            if (!line.empty())
                ratios.insert(fixtures::CsvFields(line).front());
        EXPECT_EQ(ratios.size(), 1u) << "the display aspect changes within the copy";
    }
}

TEST(PsAspectFixer, RewritesExactlyTheFlagBytes)
{
    for (const bool wide : {true, false}) {
        SCOPED_TRACE(wide ? "16:9" : "4:3");
        // The fourth group's header sits in a packet without time stamps, so each run holds
        // headers that must change and one that must not.
        const int untimedGop = 3;
        fixtures::PsSyntheticLayout layout;
        PsBytes source = SyntheticStream(&layout, untimedGop);
        // A last partial pack holding a sequence header stays as it is.
        const PsBytes tail(source.begin() + layout.sequencePacks[1],
                           source.begin() + layout.sequencePacks[1] + 1500);
        source.insert(source.end(), tail.begin(), tail.end());
        // Open refuses files below 98304 bytes, so a smaller stream would fail for the wrong
        // reason.
        ASSERT_GE(source.size(), size_t(98304));
        const fs::path path = pstest::SaveStream("PsAspectFixerBytes", "MOV001.MOD", source);
        const fs::path out = path.parent_path() / "MOV001-fixed.MOD";
        const FixResult r = Fix(path, out, wide);
        ASSERT_TRUE(r.ended);
        EXPECT_FALSE(r.failed) << "kind " << r.kind;
        // The division drops the partial pack, which counts neither in the total nor in the packs
        // done.
        EXPECT_EQ(r.packsTotal, int64_t(source.size() / fixtures::kPsPack));
        EXPECT_EQ(r.packsDone, r.packsTotal);
        const PsBytes fixed = fixtures::LoadBytes(out);
        ASSERT_EQ(fixed.size(), source.size());
        // Whole buffers are compared, so a single stray byte anywhere fails the test.
        EXPECT_TRUE(fixed == ExpectedFix(source, layout, untimedGop, wide));
        EXPECT_TRUE(fixtures::LoadBytes(path) == source);
        EXPECT_EQ(LeftoverCopies(path.parent_path()), 0);
    }
}

// With one path for both, the content must be the fixed stream afterwards and no temporary copy
// may remain beside it.
TEST(PsAspectFixer, FixesTheSourceItselfWhenChosenAsTheOutput)
{
    fixtures::PsSyntheticLayout layout;
    const PsBytes source = SyntheticStream(&layout, -1);
    const fs::path path = pstest::SaveStream("PsAspectFixerInPlace", "MOV002.MOD", source);
    const FixResult r = Fix(path, path, true);
    ASSERT_TRUE(r.ended);
    EXPECT_FALSE(r.failed) << "kind " << r.kind;
    EXPECT_TRUE(fixtures::LoadBytes(path) == ExpectedFix(source, layout, -1, true));
    EXPECT_EQ(LeftoverCopies(path.parent_path()), 0);
}

TEST(PsAspectFixer, OpenRefusesWhatCannotBeFixed)
{
    const fs::path dir = fixtures::ScratchDir("PsAspectFixerOpen");
    fixtures::PsSyntheticLayout layout;
    PsBytes stream = SyntheticStream(&layout, -1);
    // One byte below the smallest size that Open takes, to pin the exact limit.
    stream.resize(98303);
    ASSERT_TRUE(fixtures::SaveBytes(dir / "short.MOD", stream));
    struct Case {
        const char* name;
        fs::path path;
        int32_t kind;
    };
    const Case cases[] = {
        {"missing", dir / "none.MOD", 1},
        {"one byte short of a block", dir / "short.MOD", 6},
        {"a folder", dir, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        CPSAspectFixer fixer;
        EXPECT_FALSE(fixer.Open(c.path.c_str()));
        EXPECT_EQ(fixer.GetErrorKind(), c.kind);
        // After a failed Open, Start must refuse as well; the check after the loop shows that it
        // created no output.
        EXPECT_FALSE(fixer.Start((dir / "out.MOD").c_str()));
    }
    EXPECT_FALSE(fs::exists(dir / "out.MOD"));
}

// Every failure ends with the end message's wParam 1 and its kind; the source and the file that was
// at the output path stay as they were.
TEST(PsAspectFixer, FailuresKeepTheSourceAndTheEarlierOutput)
{
    fixtures::PsSyntheticLayout layout;
    const PsBytes stream = SyntheticStream(&layout, -1);
    // The cases damage the third block or cut the file just behind the second, so the stream has
    // to be longer than three blocks.
    ASSERT_GT(stream.size(), size_t(3 * 98304));
    const PsBytes earlier(5000, 0x5A);
    // damage changes the bytes before they are saved, afterOpen changes the file once Open has
    // accepted it, and limitWrites makes the output run out of room.
    struct Case {
        const char* name;
        int32_t kind;
        std::function<void(PsBytes&)> damage;
        std::function<void(const fs::path& source)> afterOpen;
        bool limitWrites;
    };
    // The first case fails at the very beginning, while the third-block, cut and write cases fail
    // after two good blocks, when part of the copy may already exist.
    const Case cases[] = {
        {"garbage in the first pack", 6, [](PsBytes& b) { std::memset(b.data(), 0x47, 100); }, nullptr, false},
        {"garbage pack in the third block", 6,
         [](PsBytes& b) { std::memset(b.data() + 2 * 98304 + 5 * 2048, 0xFF, 2048); }, nullptr, false},
        {"source cut after Open", 2, nullptr,
         [](const fs::path& source) { fs::resize_file(source, 2 * 98304 + 1000); }, false},
        {"write fails", 4, nullptr, nullptr, true},
        // Nothing to set: a copy identical to the source is not a fixed recording.
        {"no sequence header", 6,
         [](PsBytes& b) {
             // Turns each B3 start code into B2, so the packs stay readable but no sequence header
             // is left to find.
             for (size_t at = 0; at + 4 <= b.size(); ++at)
                 if (b[at] == 0 && b[at + 1] == 0 && b[at + 2] == 1 && b[at + 3] == 0xB3)
                     b[at + 3] = 0xB2;
         },
         nullptr, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        PsBytes source = stream;
        if (c.damage)
            c.damage(source);
        const fs::path path = pstest::SaveStream("PsAspectFixerFailures", "MOV003.MOD", source);
        const fs::path out = path.parent_path() / "MOV003-16x9.MOD";
        // Gives the output path a file whose loss or change would show.
        ASSERT_TRUE(fixtures::SaveBytes(out, earlier));
        FixResult r;
        {
            // The limit is set after both files are written and lifted at the end of this scope,
            // so it acts on the fixer and not on the test's own files.
            std::optional<fixtures::FileSizeLimit> limit;
            if (c.limitWrites)
                limit.emplace(2 * 98304 + 100);
            r = Fix(path, out, true, c.afterOpen ? [&] { c.afterOpen(path); } : std::function<void()>());
        }
        // Even a damaged source must open and start: these failures belong to the run and are
        // reported through the end message.
        ASSERT_TRUE(r.opened);
        ASSERT_TRUE(r.started);
        EXPECT_TRUE(r.ended);
        EXPECT_TRUE(r.failed);
        EXPECT_EQ(r.kind, c.kind);
        EXPECT_EQ(r.noVideo, std::string(c.name) == "no sequence header");
        EXPECT_TRUE(fixtures::LoadBytes(out) == earlier);
        // In the cut case the test itself shortened the source, so it no longer equals the saved
        // bytes.
        if (!c.afterOpen) {
            EXPECT_TRUE(fixtures::LoadBytes(path) == source);
        }
        EXPECT_EQ(LeftoverCopies(path.parent_path()), 0);
    }
}

TEST(PsAspectFixer, DeletedMidwayPostsNothingAndKeepsTheOutput)
{
    // A large copy, so that the fixer is still at work when it is deleted.
    fixtures::PsSyntheticLayout layout;
    const PsBytes stream = SyntheticStream(&layout, -1);
    const fs::path dir = fixtures::ScratchDir("PsAspectFixerCancel");
    const fs::path path = dir / "MOV004.MOD";
    // Trimmed to whole packs of 2048 bytes, so that the repeated copies below stay on pack
    // boundaries.
    const PsBytes whole(stream.begin(), stream.begin() + (stream.size() / 2048) * 2048);
    {
        std::ofstream f(path, std::ios::binary);
        // Writes whole repetitions until at least 64 MiB are reached.
        for (int64_t written = 0; written < 64ll << 20; written += int64_t(whole.size()))
            f.write(reinterpret_cast<const char*>(whole.data()), std::streamsize(whole.size()));
    }
    const fs::path out = dir / "MOV004-4x3.MOD";
    const PsBytes earlier(3000, 0x33);
    const auto sourceSize = fs::file_size(path);

    // On a loaded machine this thread may sleep through the whole copy: such a try shows a finished
    // copy, not a cancelled one, and the case is tried again.
    bool cancelled = false;
    for (int attempt = 0; attempt < 5 && !cancelled; ++attempt) {
        SCOPED_TRACE("attempt " + std::to_string(attempt));
        // Restored on each attempt, because a try that ran to its end has replaced the output.
        ASSERT_TRUE(fixtures::SaveBytes(out, earlier));
        Owner owner;
        auto fixer = std::make_unique<CPSAspectFixer>();
        ASSERT_TRUE(fixer->Open(path.c_str()));
        fixer->m_wide = false;
        fixer->m_hOwner = owner.hwnd;
        fixer->m_uMessage = kEndMessage;
        ASSERT_TRUE(fixer->Start(out.c_str()));
        // 96 packs are two blocks of 98304 bytes, so writing is under way before the deletion.
        // IsRunning ends the wait if the fixer has already stopped.
        while (fixer->GetPacksDone() < 96 && fixer->IsRunning())
            std::this_thread::yield();
        // Deletes the fixer while the window still exists; the Pump after it collects a message
        // that was posted before the deletion.
        fixer.reset();
        Pump();
        EXPECT_EQ(fs::file_size(path), sourceSize);
        EXPECT_EQ(LeftoverCopies(dir), 0);
        // An end message means that the copy finished first. It must then be a success with a
        // full-size output, and the attempt does not count as a cancel.
        if (owner.end.arrived) {
            EXPECT_EQ(owner.end.wParam, 0u);
            EXPECT_EQ(fs::file_size(out), sourceSize);
            continue;
        }
        cancelled = true;
        // Without an end message the earlier output must still be there, byte for byte.
        EXPECT_TRUE(fixtures::LoadBytes(out) == earlier);
    }
    // Fails the test if no attempt reached the cancel, which would otherwise go unnoticed.
    EXPECT_TRUE(cancelled) << "every copy ended before the fixer was deleted";
}

} // namespace
