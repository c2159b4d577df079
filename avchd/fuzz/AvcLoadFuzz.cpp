// Fuzz target: a file loaded as an AVCHD clip, then positioned by every operation the graph objects
// use (which scan single GOPs and search back for GOP starts), without running the reader.

#include "avchd/AvcDemultiplexor.h"
#include "core/testsupport/TsPositioningCalls.h"
#include "tests/fixtures/MemoryFile.h"

#include <cstdint>

namespace {

constexpr size_t kMaxInput = 4u << 20;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const fixtures::MemoryFile input("avchd-load-input");
    if (size > kMaxInput || !input.Fill(data, size))
        return 0;
    auto* demux = new AVCDemultiplexor();
    demux->AddRef();
    if (demux->Load(input.path.c_str()) == AvcLoaded) {
        const int64_t length = demux->ClipLength();
        testsupport::MakeTsPositioningCalls(demux, length);
        demux->StepFrame(true);
        int64_t at = 0;
        demux->GetCurrentPosition(&at);
        demux->GetElapsedTime();
        // A second load of the same filter replaces what the first learnt.
        demux->Load(input.path.c_str());
    }
    demux->Release();
    return 0;
}
