#pragma once
// What the families' export fuzz targets share: the first input byte chooses the kind of export and
// its options, the rest, repeated up to the size the export needs, is the recording, and the export
// walks it to its end.

#include "core/base/FileHelpers.h"
#include "tests/fixtures/MemoryFile.h"
#include "win32/Kernel.h"

#include <cstdint>
#include <thread>
#include <vector>

namespace exportfuzz {

struct Plan {
    size_t recordingBytes;           // the input repeated up to this size
    int32_t chosenDateSource;        // the date source of a set top bit (2 otherwise)
    int64_t rangeStart, rangeEnd;    // the positions of the range of bit 0x20 (frames 1 and 2)
};

// Runs one input through a new Exporter on the two memory files; always 0, as libFuzzer wants.
template <class Exporter>
int RunInput(const uint8_t* data, size_t size, const Plan& plan, const fixtures::MemoryFile& input,
             const fixtures::MemoryFile& output)
{
    if (size < 2 || size > (1u << 20))
        return 0;
    const uint8_t choice = data[0];
    std::vector<uint8_t> recording;
    while (recording.size() < plan.recordingBytes)
        recording.insert(recording.end(), data + 1, data + size);
    if (!input.Fill(recording.data(), recording.size()) || !output.Fill(nullptr, 0))
        return 0;
    Exporter e;
    e.mode = choice % 5;
    e.writeHeader = choice & 0x08;
    e.subtitleLayout = (choice >> 4) % 6;
    e.dateSource = choice & 0x80 ? plan.chosenDateSource : 2;
    e.decimalDegrees = choice & 0x40;
    e.sceneMask = 0x17FF3;
    if (choice & 0x20) {
        e.range.startPosition = plan.rangeStart;
        e.range.startFrame = 1;
        e.range.endPosition = plan.rangeEnd;
        e.range.endFrame = 2;
    }
    if (!e.Open(input.path.c_str()))
        return 0;
    e.outputFile = CreateWriteFile(output.path.c_str());
    if (!e.outputFile || !e.Start())
        return 0;
    while (e.IsRunning())
        std::this_thread::yield();
    return 0;
}

} // namespace exportfuzz
