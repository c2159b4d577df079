#pragma once
// What the AVCHD export tests share: the camera table the fixture card's clips carry, the card
// itself (written once per test program), and running an export of a clip with chosen settings.

#include "avchd/AVCMetaExport.h"
#include "core/export/testsupport/ExportTestOwner.h"
#include "fixtures/AvchdCardWriter.h"

#include <filesystem>
#include <functional>
#include <string>
#include <vector>

namespace avcexport {

// The table: recording date 2024-05-17 14:30:00 (zone +1 h) and time code 01:02:03;04 advancing
// with the frames; gain 0 dB, 9 dB from frame 20; white balance AWB, HOLD from frame 40; a GPS fix
// at 51 30 26.4 N, 00 04 50.2 W, 35 m, 36 km/h, course 90 T with its UTC time and date, moving
// every 15 frames; with gpsGap, frames 24 to 35 (a GOP) carry GPS data without a position.
fixtures::CameraValues TableAt(int frame, int rateNum, int rateDen);
std::vector<fixtures::MdpmEntry> TableEntries(int frame, int rateNum, int rateDen, bool gpsGap);

// The card: clip 00001 at 29.97 frames a second in 192-byte packets (60 frames), clip 00002 at 25
// in 188-byte packets (50 frames, with the GPS gap); both with B pictures and dated in the playlist.
const fixtures::AvchdCard& TestCard();
const fixtures::PlaylistMark& CardDate(size_t clip);

// Opens the clip, applies the settings and runs the export as an owner does.
exporttest::ExportOutcome RunAvcExport(const std::filesystem::path& clip,
                                       const std::function<void(CAVCMetaExport&)>& settings,
                                       const std::string& outputName);

using exporttest::Fields;
using exporttest::TextLines;

} // namespace avcexport
