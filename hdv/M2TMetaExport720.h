#pragma once
// CM2TMetaExport720: the metadata export of an HDV 720p tape transfer, through the 720p reader. Its
// owners follow the count of bytes read (GetBytesProcessed), divided by 256.

#include "hdv/M2TMetaExport.h"

class CM2TMetaExport720 : public CM2TMetaExport {
public:
    CM2TMetaExport720() : CM2TMetaExport(true) {}

    int64_t GetFollowedProgress() const override { return GetBytesProcessed(); }
};
