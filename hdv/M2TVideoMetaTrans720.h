#pragma once
// CM2TVideoMetaTrans720: the metadata panel of the HDV 720p player: the camera items of the
// demultiplexer's M2TMetaSample of each frame drawn below the video, the time code counted from the
// GOP's pack.

#include "hdv/HdvPanelFilter.h"

// {F1D230CA-B722-11DD-8FBC-728755D89593}
KOBU_DEFINE_GUID(CLSID_M2TVideoMetaTrans720, 0xF1D230CA, 0xB722, 0x11DD, 0x8F, 0xBC, 0x72, 0x87, 0x55, 0xD8, 0x95, 0x93);

class CM2TVideoMetaTrans720 : public CHdvPanelFilter {
public:
    CM2TVideoMetaTrans720();

    HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut) override;

protected:
    REFERENCE_TIME KeptBeforeFrame() const override { return 0; }
    bool ClearMapOnStop() const override { return true; }
    bool PositionFromLookups() const override { return false; }
};
