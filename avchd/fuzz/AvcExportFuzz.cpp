// Fuzz target: the metadata export's walk of an AVCHD clip. The first input byte chooses the kind
// of export and its options; the rest, repeated up to the size the export needs, is the clip.

#include "avchd/AVCMetaExport.h"
#include "core/base/FileHelpers.h"
#include "tests/fixtures/MemoryFile.h"
#include "win32/Kernel.h"

#include <cstdint>
#include <thread>
#include <vector>

namespace {

constexpr size_t kMaxInput = 1u << 20;
constexpr size_t kClipBytes = 400000;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const fixtures::MemoryFile input("avchd-export-input");
    static const fixtures::MemoryFile output("avchd-export-output");
    if (size < 2 || size > kMaxInput)
        return 0;
    const uint8_t choice = data[0];
    std::vector<uint8_t> clip;
    while (clip.size() < kClipBytes)
        clip.insert(clip.end(), data + 1, data + size);
    if (!input.Fill(clip.data(), clip.size()) || !output.Fill(nullptr, 0))
        return 0;
    CAVCMetaExport e;
    e.mode = choice % 5;
    e.writeHeader = choice & 0x08;
    e.subtitleLayout = (choice >> 4) % 6;
    e.dateSource = choice & 0x80 ? 5 : 2;
    e.decimalDegrees = choice & 0x40;
    e.sceneMask = 0x17FF3;
    if (choice & 0x20) {
        e.range.startPosition = 192 * 300;
        e.range.startFrame = 1;
        e.range.endPosition = 192 * 1500;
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
