#pragma once
// What the read-back tests of the DV burn-ins share: a recording whose date, time and time code
// all turn in its middle, the items drawn so that tesseract reads them, the lines the DV table
// export writes for each frame, and the lines read back from ffmpeg's decode of a burned file.

#include "dv/DvBurnInOverlay.h"
#include "dv/tests/DvBurnInTestSupport.h"

#include "core/camera/AvcDateSource.h"
#include "core/export/DVFrameMetaExport.h"
#include "core/export/testsupport/ExportTestOwner.h"
#include "core/testsupport/BurnedLines.h"
#include "tests/fixtures/DvFrameWriter.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

namespace dvreadback {

// Percent of the picture: the items' left edge and each line's foot, counted from the bottom.
inline constexpr int kLeft = 4;
inline constexpr struct {
    DvOverlaySlot slot;   // these items' slots are their selection bits
    int y;
    const char* column;   // the export's
} kLines[] = {{DvSlotTimecode, 74, "Timecode"},
              {DvSlotRecDate, 56, "Rec Date"},
              {DvSlotRecTime, 38, "Rec Time"},
              {DvSlotShutter, 20, "Shutter Speed"}};
// Year-month-day, as the export writes it.
inline constexpr int kDateOrderYearFirst = 3;

// Two seconds of a recording from 2004-07-01 23:59:59, time code 10:59:59:00: the second, the day
// and the time code's hour all turn in the middle.
inline std::vector<std::vector<uint8_t>> TurningRecording(fixtures::DvSystem system)
{
    const bool pal = system == fixtures::DvSystem::Pal;
    std::vector<std::vector<uint8_t>> frames;
    for (int n = 0; n < (pal ? 50 : 60); ++n)
        frames.push_back(
            fixtures::MakeDvFrame(fixtures::RecordingFrame(system, n, {10, 59, 59, 0, !pal}, 2004, 7, 1, 23, 59, 59)));
    return frames;
}

// The items one under the other at the left, large, bold, white with a black edge, in the formats
// the export is given.
inline void DrawReadableItems(CDvBurnInOverlay& overlay)
{
    BYTE table[32] = {};
    uint32_t items = 0;
    for (const auto& line : kLines) {
        items |= 1u << line.slot;
        table[2 * line.slot] = BYTE(kLeft);
        table[2 * line.slot + 1] = BYTE(line.y);
    }
    overlay.SetItemPositions(0, table, false);
    overlay.SetItems(items, false);
    overlay.SetOpacity(100, 0, 0, false);
    overlay.SetFont("Arial", 100, 1);   // permille of the picture's height, bold
    overlay.SetDateSourceMode(DateSourceEmbedded);
    overlay.SetDateOrder(kDateOrderYearFirst);
    overlay.SetTwelveHour(false);
}

// The lines of each frame's items as the DV table export (Export: a CDVFrameMetaExport of the
// source's types) writes their values; the table is saved in dir.
template <class Export>
std::vector<std::vector<std::string>> ExportedLines(const std::filesystem::path& source,
                                                    const std::filesystem::path& dir)
{
    const auto o = exporttest::OpenAndRunExport<Export>(
        source,
        [](Export& e) {
            e.mode = ExportCsvEveryFrame;
            e.writeHeader = true;
            e.dateSource = DateSourceEmbedded;
            e.dateFormat = kDateOrderYearFirst;
            e.twelveHour = false;
        },
        dir / (source.filename().string() + ".csv"));
    EXPECT_TRUE(o.completed && !o.failed) << o.kind;
    const std::vector<std::string> rows = exporttest::TextLines(o.text);
    std::vector<std::vector<std::string>> frames;
    if (rows.empty())
        return frames;
    const std::vector<std::string> names = exporttest::Fields(rows[0]);
    for (size_t r = 1; r < rows.size(); ++r) {
        const std::vector<std::string> cells = exporttest::Fields(rows[r]);
        std::map<std::string, std::string> byName;
        for (size_t c = 0; c < cells.size() && c < names.size(); ++c)
            byName[names[c]] = cells[c];
        std::vector<std::string>& lines = frames.emplace_back();
        for (const auto& line : kLines)
            lines.push_back(byName[line.column]);
    }
    return frames;
}

// The items' lines read back from ffmpeg's decode of frame of a burned 4:3 file; the decoded
// picture and the page tesseract reads are kept as screenshots named after stem.
inline std::vector<std::string> ReadItemsBack(const std::filesystem::path& burned, int frame, const std::string& stem)
{
    const QImage picture = burnedlines::DecodedFrame(burned, frame, burnin::ScreenshotPath(stem + "-frame.png"));
    EXPECT_FALSE(picture.isNull()) << burned;
    if (picture.isNull())
        return {};
    // The stored pixels' shape: a 4:3 picture in 720 columns.
    const double pixelAspect = 4.0 / 3.0 * picture.height() / picture.width();
    std::vector<int> feet;
    for (const auto& line : kLines)
        feet.push_back(line.y);
    return burnedlines::ReadBurnedLines(picture, pixelAspect, feet, burnin::ScreenshotPath(stem));
}

} // namespace dvreadback
