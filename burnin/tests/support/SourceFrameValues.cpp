/*
 * Gets the expected values of each source frame by running the metadata export of the source's
 * family and reading its CSV back. SourceFrameValues picks the exporter by kind, ExportEveryFrame
 * gives them all the same settings, and LongEnoughClip first pads an AVCHD clip that is too short.
 * The header row supplies the keys of each frame's map, and the first cell of each row must be the
 * frame's index counted from 0.
 */
#include "SourceFrameValues.h"

#include "avchd/AVCMetaExport.h"
#include "core/base/VideoFileType.h"
#include "core/camera/AvcDateSource.h"
#include "core/export/testsupport/ExportTestOwner.h"
#include "hdv/M2TMetaExport.h"
#include "hdv/M2TMetaExport720.h"
#include "mp4/MP4MetaExport.h"
#include "mpegps/PSMetaExport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "fixtures/FileContents.h"

namespace fs = std::filesystem;

namespace burnintest {

namespace {

// The exporters need no common base for this: the template asks only that each has these five
// fields. They are set in the callback, before the export runs.
template <class Exporter>
exporttest::ExportOutcome ExportEveryFrame(const fs::path& source, const fs::path& output, int32_t dateSource)
{
    return exporttest::OpenAndRunExport<Exporter>(
        source,
        [=](Exporter& e) {
            e.mode = ExportCsvEveryFrame;
            e.writeHeader = true;
            e.dateSource = dateSource;
            e.dateFormat = kReadableDateOrder;
            e.twelveHour = false;
        },
        output);
}

// The AVCHD export reads a clip of some 400 KB at least; a shorter test clip is exported from a
// copy ended by null packets, which every reader skips.
fs::path LongEnoughClip(const fs::path& source, const fs::path& dir)
{
    constexpr size_t kLeast = 400000;
    std::string bytes = fixtures::FileContents(source);
    // A file under 400 bytes is handed on as it is, which also keeps the looks at bytes 4 and 196
    // below inside the string.
    if (bytes.size() >= kLeast || bytes.size() < 400)
        return source;
    // Sync bytes at 4 and 196 mean packets of 192 bytes, each with a 4-byte prefix before the 188
    // of the transport packet; otherwise the packets are taken as plain 188.
    const size_t packet = bytes[4] == 0x47 && bytes[196] == 0x47 ? 192 : 188;
    std::string null(packet, char(0xFF));
    const size_t sync = packet - 188;
    null.replace(0, sync, bytes.substr(bytes.size() - packet, sync));   // the last arrival time again
    // The four header bytes give packet id 0x1FFF, the null packet of MPEG transport streams, with
    // payload only. They follow the copied prefix when there is one.
    null.replace(sync, 4, "\x47\x1F\xFF\x10");
    // Whole packets are added until the least size is reached: a clip of 192,000 bytes in 192-byte
    // packets gets 1,084 of them and ends at 400,128.
    while (bytes.size() < kLeast)
        bytes += null;
    const fs::path padded = dir / (source.stem().string() + "-padded.MTS");
    // The stream is a temporary, so the file is written out and closed by the end of this
    // statement, before the exporter opens it.
    std::ofstream(padded, std::ios::binary) << bytes;
    return padded;
}

} // namespace

std::vector<std::map<std::string, std::string>> SourceFrameValues(int32_t kind, const fs::path& source,
                                                                  const fs::path& dir)
{
    const fs::path csv = dir / (source.filename().string() + ".csv");
    exporttest::ExportOutcome o;
    switch (kind) {
    case VideoFileAvchd:
        o = ExportEveryFrame<CAVCMetaExport>(LongEnoughClip(source, dir), csv, DateSourceEmbedded);
        break;
    case VideoFileHdv1080:
        o = ExportEveryFrame<CM2TMetaExport>(source, csv, DateSourceEmbedded);
        break;
    case VideoFileHdv720:
        o = ExportEveryFrame<CM2TMetaExport720>(source, csv, DateSourceEmbedded);
        break;
    case VideoFileMpeg2Ps:
        o = ExportEveryFrame<CPSMetaExport>(source, csv, DateSourceEmbedded);
        break;
    case VideoFileMp4:
        o = ExportEveryFrame<CMP4MetaExport>(source, csv, kMp4MovieDate);
        break;
    default:
        ADD_FAILURE() << "no export for kind " << kind;
        return {};
    }
    // A failed export is recorded but doesn't stop the function; whatever text there is gets
    // parsed, and no text gives an empty list.
    EXPECT_TRUE(o.completed && !o.failed) << source << ": kind " << o.kind;
    const std::vector<std::string> lines = exporttest::TextLines(o.text);
    if (lines.empty())
        return {};
    const std::vector<std::string> names = exporttest::Fields(lines[0]);
    std::vector<std::map<std::string, std::string>> frames;
    for (size_t row = 1; row < lines.size(); ++row) {
        const std::vector<std::string> cells = exporttest::Fields(lines[row]);
        // Checked before the new map is added, so row 1 must carry 0, row 2 must carry 1, and a
        // skipped or repeated frame shows up here.
        EXPECT_EQ(std::atoi(cells[0].c_str()), int(frames.size())) << source << ": row " << row;
        std::map<std::string, std::string>& values = frames.emplace_back();
        // Stops at the shorter of row and header: a short row leaves its last columns out of the
        // map, and cells beyond the header are dropped.
        for (size_t c = 0; c < cells.size() && c < names.size(); ++c)
            values[names[c]] = cells[c];
    }
    return frames;
}

} // namespace burnintest
