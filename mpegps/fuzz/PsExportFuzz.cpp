// Fuzz target: the metadata export's walk of a program stream. The first input byte chooses the
// kind of export and its options; the rest, repeated up to the size the export needs, is the
// stream.

#include "core/base/FileHelpers.h"
#include "mpegps/PSMetaExport.h"
#include "tests/fixtures/MemoryFile.h"

#include <cstdint>
#include <thread>
#include <vector>

namespace {

constexpr size_t kMaxInput = 1u << 20;
constexpr size_t kStreamBytes = 3 * kPsBlockSize;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const fixtures::MemoryFile input("ps-export-input");
    static const fixtures::MemoryFile output("ps-export-output");
    if (size < 2 || size > kMaxInput)
        return 0;
    const uint8_t choice = data[0];
    std::vector<uint8_t> stream;
    while (stream.size() < kStreamBytes)
        stream.insert(stream.end(), data + 1, data + size);
    if (!input.Fill(stream.data(), stream.size()) || !output.Fill(nullptr, 0))
        return 0;
    CPSMetaExport e;
    e.mode = choice % 5;
    e.writeHeader = choice & 0x08;
    e.subtitleLayout = (choice >> 4) % 6;
    e.dateSource = choice & 0x80 ? 7 : 2;
    e.decimalDegrees = choice & 0x40;
    e.sceneMask = 0x17FF3;
    if (choice & 0x20) {
        e.range.startPosition = 4 * kPsPackSize;
        e.range.startFrame = 1;
        e.range.endPosition = 60 * kPsPackSize;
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
