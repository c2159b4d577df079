#pragma once
// What the MP4/MOV export tests share: movies of a placeholder video track beside a metadata track
// of GPS fixes, the fixes' table, and running an export.

#include "core/export/testsupport/ExportTestOwner.h"
#include "fixtures/GpsFixtures.h"
#include "mp4/MP4MetaExport.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace mp4export {

using exporttest::Fields;
using exporttest::TextLines;

// Fix i of the table: 51.5 + i/1000 N, 0.08 + i/1000 W, 35 + i m, 10 m/s, course 90, on
// 2021-06-15 at 10:20:(30 + i) UTC.
fixtures::GpsPoint TablePoint(int i);

enum class MetaKind { Nmea, Rtmd, Camm };
// A QuickTime movie made on 2021-06-08 12:26:40 UTC: frames of 1001/30000 s, and a metadata track
// of one fix of the table per second (per frame with fixPerFrame); written once per test program.
const std::filesystem::path& MetaMovie(MetaKind kind, int frames = 90, bool fixPerFrame = false);

// Opens the clip, applies the settings and runs the export as an owner does.
exporttest::ExportOutcome RunMp4Export(const std::filesystem::path& path,
                                       const std::function<void(CMP4MetaExport&)>& settings,
                                       const std::string& outputName);

} // namespace mp4export
