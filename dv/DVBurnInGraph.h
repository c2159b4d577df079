#pragma once
// CDVBurnInGraph: burns the camera data (and a free text and a logo) into the picture of a DV AVI
// file through the DV burn-in engine: the AVI splitter (or, in place, the AVI source on the file
// model) feeds it, and each frame lives where the AVI index puts it.

#include "dv/DvBurnEngine.h"

class CVideoFile;

class CDVBurnInGraph : public CDvBurnEngine {
public:
    CDVBurnInGraph();
    ~CDVBurnInGraph() override;

    // Null output: in place.
    HRESULT Build(const char* sourcePath, const char* outputPath, CVideoFile* videoFile);

protected:
    FrameSpot LocateFrame(int64_t n, int64_t* offset, uint32_t* size) override;

private:
    uint32_t m_expectedFrameSize = 0;
};
