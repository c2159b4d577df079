/*
 * Files a private copy of each frame record; null is ignored.
 */
#include "core/videofile/FrameMetaMap.h"

void FrameMetaMap::Add(const AvcFrameRecord* record)
{
    if (record)
        Insert(record->streamTime, std::make_unique<AvcFrameRecord>(*record));
}
