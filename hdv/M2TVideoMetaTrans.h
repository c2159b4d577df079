#pragma once
// CM2TVideoMetaTrans: the metadata panel of the HDV 1080 player: the camera items of the
// demultiplexer's M2TMetaSample of each frame drawn below the video, the frame's own packs
// preferred over its pack's. It keeps the metadata of the first frame after every start, flush or
// seek for the still-image commands.

#include "hdv/HdvPanelFilter.h"

// {FAE56892-20AF-479D-AFCD-0D546896592F}
KOBU_DEFINE_GUID(CLSID_M2TVideoMetaTrans, 0xFAE56892, 0x20AF, 0x479D, 0xAF, 0xCD, 0x0D, 0x54, 0x68, 0x96, 0x59, 0x2F);

class CM2TVideoMetaTrans : public CHdvPanelFilter {
public:
    CM2TVideoMetaTrans();

    HRESULT Transform(IMediaSample* pIn, IMediaSample* pOut) override;

    // The position of the newest frame at or before the stream time; the map is not changed.
    bool FrameTimeAt(REFERENCE_TIME time, int64_t* position);
    // The first frame after the last start, flush or seek: its sample header, its pack tables, the
    // short-payload flag, the time-code rate and its date and time after the adjustment.
    void GetCurrentMetadata(M2TMetaHeader* header, DvPackTable* main, DvPackTable* frame, bool* shortPayload,
                            int32_t* rateType, SYSTEMTIME* dateTime);

protected:
    REFERENCE_TIME KeptBeforeFrame() const override { return 10000000; }
    bool ClearMapOnStop() const override { return false; }
    bool PositionFromLookups() const override { return true; }

private:
    M2TMetaHeader m_snapshotHeader{};
    DvPackTable m_snapshotMain{}, m_snapshotFrame{};
    bool m_snapshotShort = false;
    int32_t m_snapshotRate = 4;
    SYSTEMTIME m_snapshotTime{};
};
