#pragma once
// CMP4DVMetaExport: the camera data of DV stored in MOV or MP4 exported line for line as a DV AVI's
// (core/export/DVFrameMetaExport.h); other files are refused at Open.

#include "core/export/DVFrameMetaExport.h"

class CMP4DVMetaExport : public CDVFrameMetaExport {
public:
    CMP4DVMetaExport() : CDVFrameMetaExport({VideoFileDvMov}) {}
};
