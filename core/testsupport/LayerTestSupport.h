#pragma once
// What the tests of the families' layer filters and still pictures share: a layer run in a graph as
// the burn-in program runs it (scripted RGB frames with their times, the layer, a renderer that
// keeps what it receives), the rows two pictures differ in, and a drawn still saved as PNG and JPEG
// and read back by ffprobe, exiftool and Qt.

#include "core/graph/LayerOverlayTrans.h"
#include "core/testsupport/OverlayAviChecks.h"
#include "dshow/testsupport/ScriptedFilters.h"

#include <QImage>

#include <filesystem>
#include <utility>
#include <vector>

namespace testsupport {

struct LayerRun {
    std::vector<scripted::Received> frames;
    LONG end = 0;   // the event that ended the run (0: none in time)
    OverlayBand band;
};

using LayerTimes = std::vector<std::pair<REFERENCE_TIME, REFERENCE_TIME>>;

// The frames (of the subtype, cycled) stamped with the times, or one frame duration each when none
// are given, through the layer; the graph holds the layer while it runs.
LayerRun RunLayerGraph(CLayerOverlayTrans* layer, const RawFrames& d, const GUID& subtype, REFERENCE_TIME frameDuration,
                       LayerTimes times = {});

// The first and last rows in which two pictures of one size and 32 bits differ; -1 for none.
std::pair<int, int> ChangedRows(const QImage& a, const QImage& b);

// Saves the drawn top-down 32-bit picture as PNG and JPEG into the folder and checks each with
// ffprobe (codec and size), exiftool (type and size, when it runs) and, for the PNG, Qt (the same
// pixels).
void ExpectStillSavesAsPngAndJpeg(const QImage& drawn, const std::filesystem::path& dir);

} // namespace testsupport
