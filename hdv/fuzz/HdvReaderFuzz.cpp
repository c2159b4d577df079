// Fuzz target: a file loaded by both HDV demultiplexers (1080 and 720p), positioned by every
// operation the graph objects use (which scan single GOPs and search back for GOP starts), then
// played into three null renderers without a clock, from the start and again from the middle with
// a stop position set: the reader thread's packet walk, the pack pairing and the 720p triples.

#include "core/testsupport/NullRendererGraph.h"
#include "core/testsupport/TsPositioningCalls.h"
#include "hdv/M2TDemultiplexor.h"
#include "hdv/M2TDemultiplexor720.h"
#include "tests/fixtures/MemoryFile.h"

#include <cstdint>

namespace {

constexpr size_t kMaxInput = 4u << 20;
constexpr LONG kRunMilliseconds = 20000;

void Position(HdvDemultiplexor* demux)
{
    const int64_t length = demux->ClipLength();
    testsupport::MakeTsPositioningCalls(demux, length);
    int64_t at = 0;
    demux->GetCurrentPosition(&at);
    demux->GetStreamTime();
    demux->SetStartPosition(0, 0);
    demux->SetStopTime(length);
}

void Play(HdvDemultiplexor* demux, const char* path)
{
    CComPtr<IBaseFilter> ref(demux);
    int32_t reason = 0;
    demux->Load(path, &reason);
    if (reason != HdvLoaded)
        return;
    Position(demux);
    testsupport::NullRendererGraph graph;
    if (!graph.Build(demux, "M2T Reader", nullptr, nullptr, false))
        return;
    graph.RunToEnd(kRunMilliseconds);
    const int64_t length = demux->ClipLength();
    demux->SetStartPosition(length / 2, 2);
    demux->SetStopPosition(length * 3 / 4, 1);
    graph.RunToEnd(kRunMilliseconds);
    // A second load of the same filter replaces what the first learnt.
    demux->Load(path, &reason);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const fixtures::MemoryFile input("hdv-reader-input");
    if (size > kMaxInput || !input.Fill(data, size))
        return 0;
    Play(new M2TDemultiplexor(), input.path.c_str());
    Play(new M2TDemultiplexor720(), input.path.c_str());
    return 0;
}
