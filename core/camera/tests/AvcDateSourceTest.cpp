/*
 * Checks where a clip's recording date comes from: the playlist on its card, camera data in the
 * stream, or the file's own times. Two of the tests share one card that is written on first use,
 * one looking up its two clips and the other a copy that has no playlist beside it. The others set
 * a write time by hand, or pass a date straight to SourceFrameDate. Dates travel as 64-bit
 * FILETIME values, and two helpers convert between these and calendar fields.
 */
#include "core/camera/AvcDateSource.h"
#include "core/base/ValueHelpers.h"
#include "fixtures/AvchdCardWriter.h"
#include "fixtures/Tools.h"
#include "win32/Kernel.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>

namespace fs = std::filesystem;

namespace {

fixtures::AvchdClipPlan SmallPlan(int packetSize)
{
    fixtures::AvchdClipPlan plan;
    plan.video = fixtures::AvchdVideo::Small;
    plan.packetSize = packetSize;
    plan.frames = 36;
    plan.mdpm = fixtures::DefaultCameraTable();
    return plan;
}

// FILETIME holds its count of 100 ns units in two 32-bit halves, so the value is split at bit 32.
// No zone is applied here.
SYSTEMTIME TimeOf(int64_t value)
{
    FILETIME ft;
    ft.dwLowDateTime = DWORD(uint64_t(value));
    ft.dwHighDateTime = DWORD(uint64_t(value) >> 32);
    SYSTEMTIME t{};
    FileTimeToSystemTime(&ft, &t);
    return t;
}

// The inverse of TimeOf. Milliseconds stay zero, so results are whole seconds and can be compared
// exactly.
int64_t ValueOf(int year, int month, int day, int hour, int minute, int second)
{
    SYSTEMTIME t{};
    t.wYear = WORD(year);
    t.wMonth = WORD(month);
    t.wDay = WORD(day);
    t.wHour = WORD(hour);
    t.wMinute = WORD(minute);
    t.wSecond = WORD(second);
    FILETIME ft{};
    SystemTimeToFileTime(&t, &ft);
    return int64_t((uint64_t(ft.dwHighDateTime) << 32) | ft.dwLowDateTime);
}

// A card of two clips with their playlist dates, and the second clip copied alone into a folder
// of its own.
struct Card {
    fixtures::AvchdCard card;
    fs::path lone;
};

// Writes the card once per process and hands out the same one afterwards. If writing fails, the
// clip list and the lone path stay empty, which is why the tests assert on these before using
// them.
const Card& TheCard()
{
    static Card c = [] {
        Card made;
        fixtures::AvchdCardClip first, second;
        first.plan = second.plan = SmallPlan(192);
        // The two dates differ in every field from the year down, so a lookup that mixed up the
        // clips would show. They also cover the last seconds of a year and a leap day.
        first.date = {0xFFFF, 0x5A, 2023, 12, 31, 23, 59, 50};
        second.date = {0xFFFF, 0x5A, 2024, 2, 29, 6, 0, 0};
        const auto card = fixtures::WriteAvchdCard(fixtures::ScratchDir("AvcDateCard"), {first, second});
        if (card) {
            made.card = *card;
            const fs::path folder = fixtures::ScratchDir("AvcDateLone");
            made.lone = folder / "00002.MTS";
            // Overwriting lets the copy succeed when an earlier run has left the file in the
            // scratch folder.
            fs::copy_file(card->clips[1].path, made.lone, fs::copy_options::overwrite_existing);
        }
        return made;
    }();
    return c;
}

} // namespace

TEST(AvcDateSourceTest, PlaylistOfTheCardDatesEachClip)
{
    // The skip returns before TheCard() is called, so no card is built on a machine without
    // ffmpeg.
    if (!fixtures::HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg missing";
    const Card& c = TheCard();
    ASSERT_EQ(c.card.clips.size(), 2u);
    const int64_t expected[] = {ValueOf(2023, 12, 31, 23, 59, 50), ValueOf(2024, 2, 29, 6, 0, 0)};
    for (size_t i = 0; i < 2; ++i) {
        SCOPED_TRACE(i);
        const std::string clip = c.card.clips[i].path.string();
        int64_t date = 0;
        std::string playlist;
        // The clips lie in STREAM, the playlist in ../PLAYLIST.
        ASSERT_TRUE(FindPlaylistDate(clip.c_str(), &date, &playlist));
        EXPECT_EQ(date, expected[i]);
        // Path comparison is by text, so the playlist path must come back already resolved, with
        // no ".." step left in it.
        EXPECT_EQ(fs::path(playlist), fs::canonical(c.card.playlist));

        // An explicit request for the playlist holds even though camera data is said to be
        // present; just the automatic mode weighs the two.
        const ClipDateSource playlistSource = LookUpDateSource(clip.c_str(), DateSourcePlaylist, true, 0);
        EXPECT_EQ(playlistSource.mode, DateSourcePlaylist);
        EXPECT_TRUE(playlistSource.valid);
        EXPECT_EQ(playlistSource.date, expected[i]);

        // The returned mode is the source that was picked, not the automatic code that was asked
        // for.
        const ClipDateSource automatic = LookUpDateSource(clip.c_str(), DateSourceAutomatic, false, 0);
        EXPECT_EQ(automatic.mode, DateSourcePlaylist);
        EXPECT_TRUE(automatic.valid);
        EXPECT_EQ(automatic.date, expected[i]);

        // Camera data wins over the playlist.
        const ClipDateSource embedded = LookUpDateSource(clip.c_str(), DateSourceAutomatic, true, 0);
        EXPECT_EQ(embedded.mode, DateSourceEmbedded);
        EXPECT_TRUE(embedded.valid);
        EXPECT_EQ(EffectiveDateSourceMode(embedded), DateSourceEmbedded);
    }
}

TEST(AvcDateSourceTest, ClipWithoutPlaylistFallsBack)
{
    if (!fixtures::HaveProgram("ffmpeg"))
        GTEST_SKIP() << "ffmpeg missing";
    const Card& c = TheCard();
    ASSERT_FALSE(c.lone.empty());
    const std::string clip = c.lone.string();
    int64_t date = 0;
    // The playlist path is optional: null is passed for it here.
    EXPECT_FALSE(FindPlaylistDate(clip.c_str(), &date, nullptr));
    // Each row gives a request and whether camera data exists, then the mode reported, whether a
    // date was found, and the mode in effect. Where valid is false the effective mode is
    // DateSourceNone, though mode still names the source that was tried.
    struct Case {
        const char* what;
        int32_t requested;
        bool camera;
        int32_t mode;
        bool valid;
        int32_t effective;
    };
    const Case cases[] = {
        {"playlist", DateSourcePlaylist, true, DateSourcePlaylist, false, DateSourceNone},
        {"automatic without camera data", DateSourceAutomatic, false, DateSourceEmbedded, false, DateSourceNone},
        {"automatic with camera data", DateSourceAutomatic, true, DateSourceEmbedded, true, DateSourceEmbedded},
        {"embedded without camera data", DateSourceEmbedded, false, DateSourceEmbedded, false, DateSourceNone},
        {"none", DateSourceNone, true, DateSourceNone, false, DateSourceNone},
        {"an unknown code", 3, true, 3, false, DateSourceNone},
        {"creation time", DateSourceCreation, false, DateSourceCreation, true, DateSourceCreation},
        {"a missing file's write time", DateSourceLastWrite, false, DateSourceLastWrite, false, DateSourceNone},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        // Only the last-write row needs a file that does not exist, so the suffix is added for
        // that row alone.
        const std::string path = k.requested == DateSourceLastWrite ? clip + ".gone" : clip;
        const ClipDateSource s = LookUpDateSource(path.c_str(), k.requested, k.camera, 0);
        EXPECT_EQ(s.mode, k.mode);
        EXPECT_EQ(s.valid, k.valid);
        EXPECT_EQ(EffectiveDateSourceMode(s), k.effective);
    }
}

TEST(AvcDateSourceTest, LastWriteTimeEndsTheRecording)
{
    const fs::path file = fixtures::ScratchDir("AvcDateWrite") / "00001.MTS";
    { std::FILE* f = std::fopen(file.c_str(), "wb"); ASSERT_TRUE(f); std::fclose(f); }
    // Written at 12:00:10 UTC, the clip lasting 10 s.
    const int64_t written = ValueOf(2024, 6, 1, 12, 0, 10);
    HANDLE h = CreateFile(file.c_str(), GENERIC_WRITE, FILE_SHARE_READ, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL,
                          nullptr);
    ASSERT_NE(h, INVALID_HANDLE_VALUE);
    FILETIME ft;
    ft.dwLowDateTime = DWORD(uint64_t(written));
    ft.dwHighDateTime = DWORD(uint64_t(written) >> 32);
    ASSERT_TRUE(SetFileTime(h, nullptr, nullptr, &ft));
    CloseHandle(h);

    // The length is given in 90 kHz ticks: 10 * 90000 is 10 s. Taken from a write time of 12:00:10
    // it puts the start of the clip at 12:00:00.
    const ClipDateSource s = LookUpDateSource(file.c_str(), DateSourceLastWrite, true, 10 * 90000);
    ASSERT_TRUE(s.valid);
    EXPECT_EQ(s.date, ValueOf(2024, 6, 1, 12, 0, 0));
    // With false as the last argument the length is not subtracted, and the write time comes back
    // as it is.
    const ClipDateSource whole = LookUpDateSource(file.c_str(), DateSourceLastWrite, true, 10 * 90000, false);
    EXPECT_EQ(whole.date, written);

    // Shown in local time; 2 s into the clip.
    SYSTEMTIME shown{}, expected{};
    // The offset counts 100 ns units, so 20000000 is 2 s. The hour depends on the machine's zone
    // and is therefore compared with a converted value.
    ASSERT_TRUE(SourceFrameDate(DateSourceLastWrite, s.date, 20000000, &shown));
    SystemTimeToLocal(TimeOf(ValueOf(2024, 6, 1, 12, 0, 2)), expected);
    EXPECT_EQ(shown.wHour, expected.wHour);
    EXPECT_EQ(shown.wMinute, 0);
    EXPECT_EQ(shown.wSecond, 2);
}

TEST(AvcDateSourceTest, PlaylistTimeIsNotShiftedByTheZone)
{
    SYSTEMTIME shown{};
    // 15000000 units are 1.5 s, giving second 1 and 500 ms. The hour stays 6 in any zone, since
    // playlist dates are already camera time.
    ASSERT_TRUE(SourceFrameDate(DateSourcePlaylist, ValueOf(2024, 2, 29, 6, 0, 0), 15000000, &shown));
    EXPECT_EQ(shown.wYear, 2024);
    EXPECT_EQ(shown.wMonth, 2);
    EXPECT_EQ(shown.wDay, 29);
    EXPECT_EQ(shown.wHour, 6);
    EXPECT_EQ(shown.wSecond, 1);
    EXPECT_EQ(shown.wMilliseconds, 500);
    // Embedded dates are not worked out from a start value plus an offset, so this mode yields no
    // frame date.
    EXPECT_FALSE(SourceFrameDate(DateSourceEmbedded, 0, 0, &shown));
}
