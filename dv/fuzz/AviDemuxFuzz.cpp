// Fuzz target: a file loaded by the AVI demultiplexer (header, stream headers, OpenDML or idx1
// index and their checks), every indexed chunk of both streams read back through the chunk reader,
// and small files run through a graph without a clock, so that the delivery threads walk the maps,
// read the chunks, build the meta records and hand them through the queue; then a seek to the
// middle and a second run.

#include "dv/AVIDemultiplexor.h"
#include "tests/fixtures/MemoryFile.h"
#include "tests/NullRenderedSource.h"

#include <cstdlib>
#include <vector>

namespace {

constexpr size_t kMaxInput = 4u << 20;
constexpr size_t kMaxChunksRead = 512;
constexpr size_t kMaxFramesRun = 48;

void ReadChunks(AVIDemultiplexor* demux)
{
    for (int k = 0; k < 2; ++k) {
        CBasePin* pin = demux->GetPin(k);
        const LONG size = pin ? static_cast<AVIDemuxOutputPin*>(pin)->BufferSize() : 0;
        if (size <= 0)
            continue;
        std::vector<BYTE> buffer(static_cast<size_t>(size));
        size_t n = 0;
        for (const auto& [time, entry] : demux->GetStreamIndex(k).map) {
            if (++n > kMaxChunksRead)
                break;
            demux->ReadChunk(entry.offset, n % 3 == 0 ? 4 : 0, buffer.data(), DWORD(size));
        }
    }
}

void RunGraph(AVIDemultiplexor* demux)
{
    NullRenderedSource graph;
    if (!graph.Build(demux, "AVI Demux"))
        return;
    // A run that never ends is a hang.
    if (!graph.RunToEnd(30000))
        std::abort();
    graph.control->Stop();
    LONGLONG middle = demux->GetDuration() / 2;
    graph.seeking->SetPositions(&middle, AM_SEEKING_AbsolutePositioning, nullptr, AM_SEEKING_NoPositioning);
    if (!graph.RunToEnd(30000))
        std::abort();
    graph.control->Stop();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const fixtures::MemoryFile input("avi-demux-input");
    if (size > kMaxInput || !input.Fill(data, size))
        return 0;
    CComPtr<IBaseFilter> hold;
    auto* demux = new AVIDemultiplexor;
    hold = demux;
    int32_t reason = 0;
    if (FAILED(demux->Load(input.path.c_str(), &reason)))
        return 0;
    ReadChunks(demux);
    if (demux->GetStreamIndex(0).map.size() <= kMaxFramesRun && demux->GetStreamIndex(1).map.size() <= 4 * kMaxFramesRun)
        RunGraph(demux);
    return 0;
}
