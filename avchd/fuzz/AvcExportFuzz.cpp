// Fuzz target: the metadata export's walk of an AVCHD clip. The first input byte chooses the kind
// of export and its options; the rest, repeated up to the size the export needs, is the clip.

#include "avchd/AVCMetaExport.h"
#include "core/export/testsupport/ExportFuzzInput.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const fixtures::MemoryFile input("avchd-export-input");
    static const fixtures::MemoryFile output("avchd-export-output");
    return exportfuzz::RunInput<CAVCMetaExport>(data, size, {400000, 5, 192 * 300, 192 * 1500}, input, output);
}
