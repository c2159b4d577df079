// Fuzz target: the metadata export's walk of a program stream. The first input byte chooses the
// kind of export and its options; the rest, repeated up to the size the export needs, is the
// stream.

#include "core/export/testsupport/ExportFuzzInput.h"
#include "mpegps/PSMetaExport.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const fixtures::MemoryFile input("ps-export-input");
    static const fixtures::MemoryFile output("ps-export-output");
    return exportfuzz::RunInput<CPSMetaExport>(data, size, {3 * kPsBlockSize, 7, 4 * kPsPackSize, 60 * kPsPackSize},
                                               input, output);
}
