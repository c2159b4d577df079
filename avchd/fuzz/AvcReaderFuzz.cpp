// Fuzz target: the reader thread's packet walk. A file that loads as an AVCHD clip is played into
// three null renderers without a clock (video, audio and camera data all connected), from the start
// and again from the middle of the clip with a stop position set.

#include "avchd/AvcDemultiplexor.h"
#include "core/testsupport/NullRendererGraph.h"
#include "tests/fixtures/MemoryFile.h"

#include <cstdint>

namespace {

constexpr size_t kMaxInput = 4u << 20;
constexpr LONG kRunMilliseconds = 20000;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const fixtures::MemoryFile input("avchd-reader-input");
    if (size > kMaxInput || !input.Fill(data, size))
        return 0;
    auto* demux = new AVCDemultiplexor();
    CComPtr<IBaseFilter> demuxRef(demux);
    if (demux->Load(input.path.c_str()) != AvcLoaded)
        return 0;
    testsupport::NullRendererGraph graph;
    if (!graph.Build(demux, "AVC Demultiplexor", nullptr, nullptr, false))
        return 0;
    graph.RunToEnd(kRunMilliseconds);
    const int64_t length = demux->ClipLength();
    demux->SetStartPosition(length / 2, 2);
    demux->SetStopPosition(length * 3 / 4, 1);
    graph.RunToEnd(kRunMilliseconds);
    return 0;
}
