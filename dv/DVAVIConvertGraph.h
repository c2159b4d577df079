#pragma once
// CDVAVIConvertGraph: rewrites a DV AVI file as one of the other type without decoding the video:
// type 1 to type 2 through the DV splitter, type 2 to type 1 through the DV multiplexer; the AVI
// multiplexer writes the new file with an "INFO/KoBu" placeholder that the owner later fills with
// the source's camera chunks.

#include "dv/DVConvertGraphBase.h"

class CDVAVIConvertGraph : public CDVConvertGraphBase {
public:
    CDVAVIConvertGraph();
    ~CDVAVIConvertGraph();

    // targetType 1 or 2; chunksSize is the size of the source's gathered camera chunks (the
    // placeholder keeps room for them; none when 16 or less).
    HRESULT Build(const char* sourcePath, const char* outputPath, int32_t targetType, int64_t chunksSize);

    LONGLONG GetDuration() const { return m_rtDuration; }

    // The placeholder text for that many bytes of camera chunks; empty when there is none.
    static std::string PlaceholderText(int64_t chunksSize);

private:
    LONGLONG m_rtDuration = 0;
};
