#pragma once
// CMP4DVBurnGraph: burns the camera data (and a free text and a logo) into the picture of DV stored
// in MOV or MP4 through the DV burn-in engine. DV frames keep their size, so no box of the container
// changes: in a copy ("MOV Reader" feeds the engine) or in place (the handle source on the file
// model's handle), each frame lives where the movie's sample index puts it.

#include "dv/DvBurnEngine.h"
#include "core/mp4/Mp4RawReader.h"

class CVideoFile;

class CMP4DVBurnGraph : public CDvBurnEngine {
public:
    CMP4DVBurnGraph();
    ~CMP4DVBurnGraph() override;

    // Null output: in place.
    HRESULT Build(const char* sourcePath, const char* outputPath, CVideoFile* videoFile);

protected:
    FrameSpot LocateFrame(int64_t n, int64_t* offset, uint32_t* size) override;
    int64_t RecordingTime() override { return m_reader.RecordingTime(); }
    HRESULT EndBeforeRangeStop() override;

private:
    HRESULT AddCopySource(CComPtr<IBaseFilter>& source);
    HRESULT AddHandleSource(CComPtr<IBaseFilter>& source);

    Mpeg4DemuxNamespace::CMP4RawReader m_reader;
    int32_t m_frames = 0;
};
