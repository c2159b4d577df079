/*
 * Decides by the output type's container whether a finished burn-in file has the placeholder, and
 * has CVideoFile turn it into the video properties chunk.
 */
#include "BurnInAviPlaceholder.h"

#include "VideoFile.h"
#include "core/base/BurnInOutputTypes.h"

#include <algorithm>

bool BurnInOutputIsAvi(int32_t outputType)
{
    // AVI file and AVI file with Cineform video: the same multiplexer, the same placeholder.
    return BurnInOutputTypeOf(outputType).container == BurnInContainer::Avi;
}

bool FillBurnInAviPlaceholder(const char* path, int32_t outputType, int32_t aspectX, int32_t aspectY,
                              bool interlaced)
{
    if (!BurnInOutputIsAvi(outputType))
        return true;
    CVideoFile output;
    if (!output.OpenForWriting(path))
        return false;
    // Negative aspects become 0 before the cast, which would turn -1 into 4294967295.
    const bool filled =
        output.InsertVideoPropertiesChunk(uint32_t(std::max(aspectX, 0)), uint32_t(std::max(aspectY, 0)), interlaced);
    output.Close();
    return filled;
}
