#pragma once
// CRawDVToAVIGraph: wraps a raw .dv file into a DV AVI of type 1 (the frames as one interleaved
// stream) or type 2 (through the DV splitter: DV video and PCM audio), with a 139-character
// "INFO/KoBu" placeholder that the owner later fills with camera chunks.

#include "dv/DVConvertGraphBase.h"

class CRawDVToAVIGraph : public CDVConvertGraphBase {
public:
    CRawDVToAVIGraph();
    ~CRawDVToAVIGraph();

    // targetType 2 writes type 2, any other value type 1.
    HRESULT Build(const char* sourcePath, const char* outputPath, int32_t targetType);
    // The graph's duration; 0 when it cannot be had.
    LONGLONG GetDuration();

    static std::string PlaceholderText();
};
