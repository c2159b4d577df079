/*
 * Makes the AVCHD card the export tests read and runs exports on clips. TableAt computes a frame's
 * camera values, TableEntries turns them into tagged entries, and TestCard hands that table to the
 * card writer. The card is written on the first call and then shared, so tests must not change its
 * files.
 */
#include "AvcExportTestSupport.h"

#include "fixtures/MdpmWriter.h"
#include "fixtures/Tools.h"

#include <gtest/gtest.h>

#include <cmath>
#include <mutex>
#include <optional>

namespace avcexport {

namespace {

// Numerator and denominator take 16 bits each, high byte first: 300/10 becomes 01 2C 00 0A after
// the tag.
fixtures::MdpmEntry Rational(uint8_t tag, uint32_t num, uint32_t den)
{
    return {tag, uint8_t(num >> 8), uint8_t(num), uint8_t(den >> 8), uint8_t(den)};
}

// Needs a list sorted by tag and keeps it so: an entry with the same tag is replaced, otherwise
// the new one goes in before the first higher tag.
void Put(std::vector<fixtures::MdpmEntry>& entries, const fixtures::MdpmEntry& e)
{
    auto at = std::find_if(entries.begin(), entries.end(), [&](const fixtures::MdpmEntry& x) { return x[0] >= e[0]; });
    if (at != entries.end() && (*at)[0] == e[0])
        *at = e;
    else
        entries.insert(at, e);
}

} // namespace

fixtures::CameraValues TableAt(int frame, int rateNum, int rateDen)
{
    fixtures::CameraValues start;
    start.tcHours = 1;
    start.tcMinutes = 2;
    start.tcSeconds = 3;
    start.tcFrames = 4;
    start.gps = fixtures::MdpmGps{51 + 30 / 60.0 + 26.4 / 3600, -(4 / 60.0 + 50.2 / 3600), 35, 36, 90};
    fixtures::CameraValues v = fixtures::CameraValuesAt(start, frame, rateNum, rateDen);
    v.gainDb = frame < 20 ? 0 : 9;
    v.focus = 0x20;
    v.whiteBalance = frame < 40 ? 0 : 1;
    // The position moves in steps, not with each frame: frames 30 to 44 are step 2, 0.001 degrees
    // north and west of the start and 2 m higher.
    const int step = frame / 15;
    v.gps = start.gps;
    v.gps->latitude += 0.0005 * step;
    v.gps->longitude -= 0.0005 * step;
    v.gps->altitude += step;
    return v;
}

std::vector<fixtures::MdpmEntry> TableEntries(int frame, int rateNum, int rateDen, bool gpsGap)
{
    const fixtures::CameraValues v = TableAt(frame, rateNum, rateDen);
    std::vector<fixtures::MdpmEntry> entries = fixtures::MdpmEntries(v);
    // The fix's UTC time and date: the camera's local time less its zone.
    const int utcHour = v.hour - v.zoneMinutes / 60;
    // 14:30 at +1 h becomes 13:30. No day is borrowed, so the table has to stay within one UTC
    // date.
    Put(entries, Rational(0xBB, uint32_t(utcHour), 1));
    Put(entries, Rational(0xBC, uint32_t(v.minute), 1));
    Put(entries, Rational(0xBD, uint32_t(v.second * 10), 10));
    Put(entries, {0xCA, '2', '0', '2', '4'});
    Put(entries, {0xCB, ':', '0', '5', ':'});
    Put(entries, {0xCC, '1', '7', 0, 0});
    if (gpsGap && frame >= 24 && frame < 36)
        entries.erase(std::remove_if(entries.begin(), entries.end(),
                                     [](const fixtures::MdpmEntry& e) { return e[0] >= 0xB1 && e[0] <= 0xB8; }),
                      entries.end());
    return entries;
}

const fixtures::AvchdCard& TestCard()
{
    static std::mutex lock;
    static std::optional<fixtures::AvchdCard> card;
    std::lock_guard<std::mutex> guard(lock);
    if (card)
        return *card;
    fixtures::AvchdCardClip ntsc, pal;
    ntsc.plan.video = pal.plan.video = fixtures::AvchdVideo::Small;
    ntsc.plan.gop = pal.plan.gop = 12;
    ntsc.plan.bFrames = pal.plan.bFrames = 2;
    ntsc.plan.frames = 60;
    ntsc.plan.packetSize = 192;
    ntsc.plan.nullPacketsPerFrame = 40;
    ntsc.plan.mdpm = [](int frame) { return TableEntries(frame, 30000, 1001, false); };
    ntsc.date = CardDate(0);
    pal.plan.frames = 50;
    pal.plan.rateNum = 25;
    pal.plan.rateDen = 1;
    pal.plan.packetSize = 188;
    pal.plan.nullPacketsPerFrame = 48;
    pal.plan.mdpm = [](int frame) { return TableEntries(frame, 25, 1, true); };
    pal.date = CardDate(1);
    std::string error;
    card = fixtures::WriteAvchdCard(fixtures::ScratchDir("AvcExportCard"), {ntsc, pal}, &error);
    if (!card) {
        ADD_FAILURE() << "the card could not be written: " << error;
        // An empty card is stored so that later calls return it without trying again; only the
        // first caller records the failure.
        card = fixtures::AvchdCard{};
    }
    return *card;
}

const fixtures::PlaylistMark& CardDate(size_t clip)
{
    // Neither date is the table's 2024-05-17, so an exported date shows which source it came from.
    // Only indexes 0 and 1 are valid.
    static const fixtures::PlaylistMark dates[] = {{0xFFFF, 0x5A, 2023, 12, 31, 23, 59, 59},
                                                   {0xFFFF, 0x5A, 2024, 2, 29, 6, 0, 0}};
    return dates[clip];
}

exporttest::ExportOutcome RunAvcExport(const std::filesystem::path& clip,
                                       const std::function<void(CAVCMetaExport&)>& settings,
                                       const std::string& outputName)
{
    static const std::filesystem::path folder = fixtures::ScratchDir("AvcExportOutput");
    return exporttest::OpenAndRunExport<CAVCMetaExport>(clip, settings, folder / outputName);
}

} // namespace avcexport
