#pragma once
// What the program-stream export tests share: the camera records of the fixture recording (one per
// GOP), the recording itself, the GOP each of its frames belongs to, and running an export.

#include "core/export/testsupport/ExportTestOwner.h"
#include "fixtures/PsWriter.h"
#include "mpegps/PSMetaExport.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace psexport {

using exporttest::Fields;
using exporttest::TextLines;

// The record of GOP g: 2010-07-15 14:30:00 + g seconds (zone +1 h); iris f1.8, shutter 1/60, auto
// exposure, gain 0 dB and 3 dB from GOP 2, white balance AWB and HOLD from GOP 3, focus 3.0 m (auto);
// GPS 51 30 26.4 N, 00 04 50.2 W (GOP 1 at 30.0" N), 35 m, 36 km/h, course 90 T, its UTC time
// and date; GOP 2 has a GPS block without a position.
fixtures::AriRecordValues RecordAt(int gop);

// ffmpeg's 2-second PAL recording (GOPs of 15, two B pictures) with a record before each GOP.
const std::filesystem::path& Recording();
// The recording's frames in display order, each with the number of the GOP (in stream order, as
// ffprobe reads the packets) it belongs to.
const std::vector<int>& FrameGops();

// Opens the recording, applies the settings and runs the export as an owner does.
exporttest::ExportOutcome RunPsExport(const std::filesystem::path& path,
                                      const std::function<void(CPSMetaExport&)>& settings,
                                      const std::string& outputName);

} // namespace psexport
